/*
 * Draws a mosaic pen stroke in one of two ways, fixed at construction: the normal variant samples
 * a texture at block centres, and the mask variant writes only constants made from the strength.
 * init names the uniforms of the chosen variant and builds its text. In the normal variant, render
 * climbs from the stroke to its doodle model and on to the layer, which supply the size, scale and
 * background matrix the blocks depend on.
 */
#include "MosaicPenMaterial.h"

#include "ZUGraphics/doodle/DoodleStroke.h"
#include "ZUGraphics/engine/Context.h"
#include "ZUGraphics/engine/FrameBuffer.h"
#include "ZUGraphics/engine/Texture.h"
#include "ZUGraphics/scene/Layer.h"

#include <algorithm>

#define LOG_TAG "MosaicPenMaterial"
#include "ZUGraphics/engine/GraphicsLog.h"

namespace ZUGraphics {

namespace {
constexpr float kBlocksPerStrength = 12.0f;

const char kNormalDeclarations[] =
    "uniform sampler2D uTexture;"
    "uniform int uPreviewWidth;"
    "uniform int uPreviewHeight;"
    "uniform float uBlockNumber;"
    "uniform mat4 uBackgroundMatrix;"
    "uniform vec2 uPixelPercentage;";

// Each fragment samples the middle of its cell. At 1080 pixels wide and uBlockNumber 60 there are
// 60 cells across, 18 pixels each; t.x = 0.51 falls at 30.6, and (30 + 31) / 120 gives 0.508. The
// vertical count follows the aspect ratio, which keeps the blocks square. The clamp keeps samples
// inside the background, drawn in by uPixelPercentage on each side.
const char kNormalBody[] =
    "vec2 minUV = (uBackgroundMatrix * vec4(0.0, 0.0, 0.0, 1.0)).xy + uPixelPercentage;"
    "vec2 maxUV = (uBackgroundMatrix * vec4(1.0, 1.0, 0.0, 1.0)).xy - uPixelPercentage;"
    "vec2 t = vUV;"
    "vec2 resolution = vec2(float(uPreviewWidth), float(uPreviewHeight));"
    "float m1 = uBlockNumber * resolution.x / 1080.0;"
    "vec2 cells = vec2(m1, m1 * resolution.y / resolution.x);"
    "vec2 uv = (floor(t * cells) + ceil(t * cells)) / (2.0 * cells);"
    "uv = clamp(uv, minUV, maxUV);"
    "outColor = texture(uTexture, uv);";

const char kMaskDeclarations[] = "uniform int uMosaicStrength; layout(location = 1) out vec4 outMosaicMask;";

// Strength 5 writes alpha 105 / 255 and mask 0.75. The clamped strengths 3 to 6 keep the mask
// value between 0.25 and 1.
const char kMaskBody[] =
    "outColor = vec4(0.0, 0.0, 0.0, float(uMosaicStrength - 3 + 103) / 255.0);"
    "outMosaicMask = vec4(float(uMosaicStrength - 2) / 4.0, 0.0, 0.0, 0.0);";
}  // namespace

std::shared_ptr<MosaicPenMaterial> MosaicPenMaterial::create(const std::weak_ptr<Context>& context, MosaicType type) {
    auto material = std::make_shared<MosaicPenMaterial>(context, type);
    material->init();
    return material;
}

MosaicPenMaterial::MosaicPenMaterial(const std::weak_ptr<Context>& context, MosaicType type)
    : PenMaterial(context, PEN_MATERIAL_MOSAIC), mMosaicType(type) {}

int MosaicPenMaterial::clampStrength(int strength) { return std::clamp(strength, kMinStrength, kMaxStrength); }

void MosaicPenMaterial::init() {
    // The variants need separate names because a material's name keys its compiled shader, and
    // their texts differ.
    if (mMosaicType == MOSAIC_TYPE_MASK) {
        mName = "MosaicPenMaterial_Mask";
        mMosaicStrength.setName("uMosaicStrength");
        build(kMaskDeclarations, kMaskBody);
        return;
    }
    mName = "MosaicPenMaterial_Normal";
    mTexture.setName("uTexture");
    mTexture.setUnit(0);
    mPreviewWidth.setName("uPreviewWidth");
    mPreviewHeight.setName("uPreviewHeight");
    mBlockNumber.setName("uBlockNumber");
    mBackgroundMatrix.setName("uBackgroundMatrix");
    mPixelPercentage.setName("uPixelPercentage");
    build(kNormalDeclarations, kNormalBody);
}

void MosaicPenMaterial::setTexture(const std::shared_ptr<Texture>& texture) {
    mTexture.setValue(std::dynamic_pointer_cast<Texture2D>(texture));
}

void MosaicPenMaterial::render(Model* model, const std::shared_ptr<ShaderProgram>& program) {
    ZUG_LOGD("[%s] %s");
    auto* stroke = dynamic_cast<DoodleStroke*>(model);
    // A model that is not a DoodleStroke is drawn at the lowest strength, 3.
    const int strength = clampStrength(stroke ? stroke->getMosaicStrength() : kMinStrength);
    ZUG_LOGD("[%s] %s mosaicStrength %d", strength);
    if (mMosaicType == MOSAIC_TYPE_MASK) {
        ZUG_LOGD("[%s] %s [MASK mode] mosaicStrength : %d ", strength);
        mMosaicStrength.setValue(strength);
        mMosaicStrength.render(program);
        // The mask shader reads no other uniform, so it needs neither the context nor the parents.
        return;
    }
    std::shared_ptr<Context> context = mContext.lock();
    if (!context) return;
    if (mTexture.getValue()) {
        mTexture.setUnit(0);
        mTexture.render(program);
    }
    std::shared_ptr<Node> doodleModel = model->getParent().lock();
    // The layer is the stroke's grandparent. An export cannot go on without it, as it gives the
    // size; on screen the size comes from the screen buffer, and a missing layer only leaves out
    // the matrix below.
    std::shared_ptr<Layer> layer =
        doodleModel ? std::dynamic_pointer_cast<Layer>(doodleModel->getParent().lock()) : nullptr;
    const bool exporting = context->getViewMode() == VIEW_MODE_EXPORT;
    int w, h;
    if (exporting) {
        if (!doodleModel) {
            ZUG_LOGE("[%s] %s doodleModel is nullptr");
            return;
        }
        if (!layer) {
            ZUG_LOGE("[%s] %s layer is nullptr");
            return;
        }
        w = static_cast<int>(layer->getWidth());
        h = static_cast<int>(layer->getHeight());
        // An export samples right up to the background's edge, while the screen path below holds
        // the samples one pixel inside it.
        mPixelPercentage.setValue(ZUMath::Vector2(0.0f, 0.0f));
    } else {
        w = context->getScreenBuffer()->getWidth();
        h = context->getScreenBuffer()->getHeight();
        mPixelPercentage.setValue(ZUMath::Vector2(1.0f / static_cast<float>(w), 1.0f / static_cast<float>(h)));
    }
    mPixelPercentage.render(program);
    ZUG_LOGD("[%s] %s preview size : %d %d", w, h);
    mPreviewWidth.setValue(w);
    mPreviewHeight.setValue(h);
    mPreviewWidth.render(program);
    mPreviewHeight.render(program);
    if (exporting) {
        // An export uses the plain count: strength 5 gives 60 blocks for each 1080 pixels of layer
        // width.
        mBlockNumber.setValue(strength * kBlocksPerStrength);
        ZUG_LOGD("[%s] %s blockNumber : %f ", mBlockNumber.getValue());
    } else {
        std::shared_ptr<Node> parent = layer ? layer->getParent().lock() : nullptr;
        // The world scale of the layer's parent becomes a divisor, hence the call that keeps it
        // from being zero. Without a parent it is 1.
        const float x = nonZeroLayerScale(parent ? parent->getScale(TRANSFORM_SPACE_WORLD).x : 1.0f);
        // At scale 2, strength 5 gives 60 / 2 = 30 blocks across the screen, each twice as wide,
        // so the blocks grow with the enlarged scene.
        mBlockNumber.setValue(strength * kBlocksPerStrength / x);
        ZUG_LOGD("[%s] %s blockSizeRatio : %f blockNumber : %f", x, mBlockNumber.getValue());
    }
    mBlockNumber.render(program);
    if (!layer || !doodleModel) return;
    // The layer writes the matrix into the scratch member, and it is passed on only when the call
    // reports success.
    if (layer->calculateBackgroundCoordination(mScratchMatrix, doodleModel->getScale(TRANSFORM_SPACE_LOCAL), -1, -1)) {
        mBackgroundMatrix.setValue(mScratchMatrix);
        mBackgroundMatrix.render(program);
    }
}

}  // namespace ZUGraphics
