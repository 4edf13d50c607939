/*
 * Turns a filter's settings into what a draw needs: textures from load, a grain offset from
 * setGrainOffset and a shared material from setMaterial. load reads the paths and switches as they
 * stand, so a later change to them shows only after another load. The material is chosen apart
 * from the textures, by filter type and output colour type, and is looked up by a key string
 * cached in this object.
 */
#include "Filter.h"

#include "ImageLoader.h"
#include "ZUGraphics/engine/Context.h"
#include "ZUGraphics/engine/Texture.h"
#include "ZUGraphics/engine/TextureManager.h"
#include "ZUGraphics/materials/FilterMaterial.h"
#include "ZUGraphics/materials/MaterialManager.h"

#include <GLES3/gl32.h>
#include <cstdlib>
#include <cutils/properties.h>
#include <memory>

#define LOG_TAG "Filter"
#include "ZUGraphics/engine/GraphicsLog.h"

namespace ZUGraphics {

namespace {

// Times 0 to 99 share seed 0, 100 to 199 seed 1, and so on.
constexpr long kGrainBucketLength = 100;
// Brings rand(), at most 2^31 - 1 here, into 0 to 1. The largest values round up to 2^31 as
// floats, so exactly 1.0 can occur.
constexpr float kRandScale = 4.656613e-10f;  // 2^-31
constexpr int kVignetteSize = 256;
constexpr int kVignetteChannels = 1;
// Shared textures are keyed by their paths, so filters with different images each get their own.
constexpr const char* kGrainTexturePrefix = "Grain:";
constexpr const char* kAiGrainTexturePrefix = "AiGrain:";

std::string preloadedFolder() {
    char value[PROPERTY_VALUE_MAX] = {};
    property_get(Filter::kPreloadedFolderProperty, value, "");
    std::string folder(value);
    // Both "/a/b" and "/a/b/" end as "/a/b/", ready for a file name to be appended. An empty
    // folder stays empty instead of becoming the root.
    if (!folder.empty() && folder.back() != '/') folder += '/';
    return folder;
}

}  // namespace

// The text is appended, so the caller passes an empty key: MY with HLG gives
// "MYFilterMaterial_HLG". Both tables are indexed by the enum value, so their order has to follow
// the enums.
void getMaterialKey(FilterType type, DisplayColorType outputType, std::string& key) {
    static const char* const kTypeNames[] = {"LUT", "NOISE", "MY", "AI_MY"};
    static const char* const kOutputNames[] = {"_SDR", "_HDR", "_HLG"};
    if (type >= FILTER_TYPE_LUT && type <= FILTER_TYPE_AI_MY) key += kTypeNames[type];
    key += "FilterMaterial";
    if (outputType >= DISPLAY_COLOR_SDR && outputType <= DISPLAY_COLOR_HLG) key += kOutputNames[outputType];
}

Filter::Filter(const std::weak_ptr<Context>& context) : mContext(context) {
    ZUG_LOGD("[%s] %s");
    const std::string folder = preloadedFolder();
    // The position in this list is the AI grain texture index: 0 is the strong patch, 1 the weak
    // one. setAiGrainPathList replaces the whole list.
    mAiGrainPaths = std::make_shared<std::vector<std::string>>(
        std::vector<std::string>{folder + kStrongGrainPatch, folder + kWeakGrainPatch});
}

Filter::~Filter() = default;

void Filter::setFilterType(FilterType type) {
    mFilterType = type;
    // The cached keys contain the type's name, so they are rebuilt on the next setMaterial. The
    // material already held stays until then.
    for (std::string& key : mMaterialKeys) key.clear();
}

void Filter::load() {
    std::shared_ptr<Context> context = mContext.lock();
    std::shared_ptr<TextureManager> textures = context ? context->getTextureManager() : nullptr;

    // One decode for both forms of the table.
    mLookUpTexture = std::make_shared<Texture2D>();
    // Dropped first, so a failed read cannot leave the volume of an earlier table beside an empty
    // picture.
    mLookUpVolume.reset();
    uint8_t* decoded = nullptr;
    int width = 0, height = 0;
    const bool read = ImageLoader::loadImage(decoded, mPath, width, height);
    // Owns the decoded pixels whether or not the read succeeded. They have to live until both the
    // picture and the volume are made from them.
    const std::unique_ptr<uint8_t[]> table(decoded);
    if (read && mLookUpTexture->loadTexture(width, height, true, table.get())) {
        mLookUpTexture->setFilterParam(GL_LINEAR);
        // Clamping keeps linear filtering at the border from mixing in entries of the opposite
        // edge.
        mLookUpTexture->setWrapParam(GL_CLAMP_TO_EDGE);
        mLookUpVolume = FilterMaterial::lookUpVolume(table.get(), width, height);
        ZUG_LOGD("[%s] %s LutTexture is Loaded : %s", mPath.c_str());
    } else {
        mLookUpTexture.reset();
        ZUG_LOGE("[%s] %s LutTexture is Failed : %s", mPath.c_str());
    }

    if (mEnableGrain) {
        mGrainTexture = textures ? textures->request2DTexture(kGrainTexturePrefix + mGrainPath, mGrainPath) : nullptr;
        if (mGrainTexture) {
            mGrainTexture->setFilterParam(GL_LINEAR);
            mGrainTexture->setWrapParam(GL_CLAMP_TO_EDGE);
            ZUG_LOGD("[%s] %s GrainTexture is Loaded : %s", mGrainPath.c_str());
        } else {
            ZUG_LOGE("[%s] %s GrainTexture is Failed : %s", mGrainPath.c_str());
        }
    }

    if (mEnableVignette) {
        // Created here rather than requested from the texture manager, so unlike the grain
        // textures it is not shared by path.
        mVignetteTexture = std::make_shared<Texture2D>();
        if (mVignetteTexture->loadTexture(kVignetteSize, kVignetteSize, kVignetteChannels, mAuxPath, 0, true)) {
            mVignetteTexture->setFilterParam(GL_LINEAR);
            mVignetteTexture->setWrapParam(GL_MIRRORED_REPEAT);
            ZUG_LOGD("[%s] %s AuxTexture is Loaded : %s", mAuxPath.c_str());
        } else {
            mVignetteTexture.reset();
            ZUG_LOGE("[%s] %s AuxTexture is Failed : %s", mAuxPath.c_str());
        }
    }

    if (mEnableAiGrain && mAiGrainPaths) {
        // Without this a second load would append to the old slots: two paths would give four
        // entries, and the new textures would sit at 2 and 3.
        mAiGrainTextures.clear();
        for (size_t i = 0; i < mAiGrainPaths->size(); ++i) {
            const std::string& path = (*mAiGrainPaths)[i];
            std::shared_ptr<Texture2D> texture =
                textures ? textures->request2DTexture(kAiGrainTexturePrefix + path, path) : nullptr;
            if (texture) {
                texture->setFilterParam(GL_NEAREST);
                // The patch tiles when coordinates pass 1, and nearest filtering keeps its grains
                // unblended.
                texture->setWrapParam(GL_REPEAT);
                ZUG_LOGD("[%s] %s AiGrainTexture[%d] is Loaded : %s, width %d, height %d", static_cast<int>(i),
                         path.c_str(), texture->getWidth(), texture->getHeight());
            } else {
                ZUG_LOGE("[%s] %s AiGrainTexture[%d] load Failed : %s", static_cast<int>(i), path.c_str());
            }
            // A failed image keeps its slot, so the style index still picks its own pattern.
            mAiGrainTextures.push_back(texture);
        }
    }
    mLoaded = true;
}

// Drops this filter's own references. The optional textures are dropped by the same switches load
// used, so the switches should not change in between. The material goes too, so setMaterial has to
// be called again before getMaterial yields one; the cached keys remain valid.
void Filter::unLoad() {
    mLookUpTexture.reset();
    mLookUpVolume.reset();
    if (mEnableGrain) mGrainTexture.reset();
    if (mEnableVignette) mVignetteTexture.reset();
    if (mEnableAiGrain) mAiGrainTextures.clear();
    mMaterial.reset();
    mLoaded = false;
}

std::shared_ptr<Texture2D> Filter::getAiGrainTexture(int index) const {
    if (index < 0 || index >= static_cast<int>(mAiGrainTextures.size())) return nullptr;
    return mAiGrainTextures[static_cast<size_t>(index)];
}

void Filter::setGrainOffset(long time) {
    // Seeding on every call makes the offset depend on the time alone: 250 and 299 both use seed 2
    // and give the same pair, however often a frame is redrawn. Both rand() calls have to follow
    // directly, x before y.
    srand(static_cast<unsigned>(time / kGrainBucketLength));
    const float x = static_cast<float>(rand()) * kRandScale;
    const float y = static_cast<float>(rand()) * kRandScale;
    mGrainOffset = ZUMath::Vector2(x, y);
}

void Filter::setMaterial(DisplayColorType outputType) {
    std::shared_ptr<Context> context = mContext.lock();
    // Without a context or material manager the material held so far is kept.
    if (!context || !context->getMaterialManager()) return;
    // The key of each colour type is built once per filter type, so a frame's look-up allocates nothing.
    const int slot = outputType >= DISPLAY_COLOR_SDR && outputType <= DISPLAY_COLOR_HLG ? outputType : kOtherOutputSlot;
    std::string& key = mMaterialKeys[slot];
    if (key.empty()) getMaterialKey(mFilterType, outputType, key);
    std::shared_ptr<Material> material = context->getMaterialManager()->request(key);
    if (!material) {
        material = FilterMaterial::create(mContext, mFilterType, outputType);
        // Only a created material is registered. After a failure the filter holds none, and the
        // next call tries again.
        if (material) {
            context->getMaterialManager()->attach(key, material);
            ZUG_LOGD("[%s] %s %s::create", key.c_str());
        }
    }
    ZUG_LOGD("[%s] %s %s is loaded", key.c_str());
    mMaterial = material;
}

}  // namespace ZUGraphics
