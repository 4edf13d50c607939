/*
 * Draws one node of the scene and keeps its geometry, blend settings, material, content and
 * animations. create() builds the model and init() makes it drawable; after that update() settles
 * activity and animated values for a time, and render() draws the result. mMaterial is the model's
 * lasting material: a filter, tone mapping or a caller may lend the renderer another for one draw,
 * and render() then hands mMaterial back. Texture and tone materials are shared between models
 * through the context's material manager. ModelManager looks models up by name.
 */
#include "Model.h"

#include "Context.h"
#include "FrameBuffer.h"
#include "Renderer.h"
#include "Texture.h"
#include "ZUGraphics/contents/Content.h"
#include "ZUGraphics/contents/Filter.h"
#include "ZUGraphics/materials/MaterialManager.h"
#include "ZUGraphics/materials/TextureMaterial.h"
#include "ZUGraphics/materials/ToneMaterial.h"
#include "ZUGraphics/scene/Shape.h"

#include <GLES3/gl32.h>
#include <algorithm>

#define LOG_TAG "Model"
#include "GraphicsLog.h"

#define MANAGER_LOGD(fmt, ...) \
    __android_log_print(ANDROID_LOG_DEBUG, "ModelManager", fmt, ::ZUGraphics::kLogModule, __func__, ##__VA_ARGS__)

namespace ZUGraphics {

namespace {
constexpr const char* kVideoMaterialKey = "VideoMaterial1";
constexpr const char* kVideoMaterialMediumKey = "VideoMaterial1_MediumPrecision";
constexpr const char* kBlurFrameBufferPrefix = "BlurFrameBuffer";
constexpr int kShapeTypeSphere = 1;
}  // namespace

// The constructor alone gives a model without geometry or base material, so objects made another
// way need their own init() call.
std::shared_ptr<Model> Model::create(const std::weak_ptr<Context>& context, const std::string& name) {
    auto model = std::make_shared<Model>(context, name);
    model->init();
    return model;
}

Model::Model(const std::weak_ptr<Context>& context, const std::string& name)
    : Node(context, name),
      mPrimitiveType(GL_TRIANGLE_STRIP),
      mBlendEquationRGB(GL_FUNC_ADD),
      mBlendEquationAlpha(GL_FUNC_ADD),
      mBlendSrcRGB(GL_SRC_ALPHA),
      mBlendSrcAlpha(GL_SRC_ALPHA),
      mBlendDstRGB(GL_ONE_MINUS_SRC_ALPHA),
      mBlendDstAlpha(GL_ONE_MINUS_SRC_ALPHA),
      mCullFaceMode(GL_BACK) {
    mNodeType = 1;
    ZUG_LOGD_M("[%s] %s", "Model");
}

// glDeleteBuffers needs the GL context to be current, so a model with vertex buffers must be
// released on the thread that owns it.
Model::~Model() {
    ZUG_LOGD_M("[%s] %s", "~Model");
    if (mVboCreated) deleteVbo();
    delete mRenderer;
    mRenderer = nullptr;
    clearGeometry();
}

void Model::init() {
    buildGeometry();
    // The renderer comes before the material, because setBaseMaterial() passes the material on
    // only when a renderer exists.
    createRenderer();
    setBaseMaterial();
}

void Model::setRenderFilter(RenderFilterType type, bool on) {
    // The range check keeps the shift below within the bits of the mask. Type 2, for example, is
    // held as the value 4.
    if (type < 0 || type >= kRenderFilterBits) return;
    if (on) {
        mRenderFilters |= 1u << type;
    } else {
        mRenderFilters &= ~(1u << type);
    }
}

void Model::setWidth(float width) {
    if (width == mWidth) return;
    mWidth = width;
    buildGeometry();
}

void Model::setHeight(float height) {
    if (height == mHeight) return;
    mHeight = height;
    buildGeometry();
}

void Model::setSize(float width, float height, float depth) {
    if (width == mWidth && height == mHeight) return;
    mWidth = width;
    mHeight = height;
    mDepth = depth;
    ZUG_LOGD("[%s] %s, %f %f", width, height);
    buildGeometry();
}

void Model::setBaseMaterial() {
    ZUG_LOGD("[%s] %s start");
    // Created once and then kept, as setMaterial() falls back to it when given null.
    if (!mBaseMaterial) mBaseMaterial = TextureMaterial::create(mContext, PRECISION_HIGH);
    mMaterial = mBaseMaterial;
    if (mRenderer) mRenderer->setMaterial(mMaterial);
}

void Model::setMaterial(const std::shared_ptr<Material>& material) {
    mMaterial = material ? material : mBaseMaterial;
    if (mRenderer) mRenderer->setMaterial(mMaterial);
}

// Models with the same precision share one material, created on first request and stored in the
// manager under its key. Sphere shapes use medium precision, the rest high. A null result, when
// the context or its manager is gone, makes setMaterial() choose the base material.
std::shared_ptr<Material> Model::sharedTextureMaterial() {
    std::shared_ptr<Context> context = mContext.lock();
    if (!context || !context->getMaterialManager()) return nullptr;
    const Shape* shape = mModelType == MODEL_TYPE_SHAPE ? dynamic_cast<const Shape*>(this) : nullptr;
    const bool medium = shape && shape->getShapeType() == kShapeTypeSphere;
    const char* key = medium ? kVideoMaterialMediumKey : kVideoMaterialKey;
    std::shared_ptr<Material> material = context->getMaterialManager()->request(key);
    if (!material) {
        material = TextureMaterial::create(mContext, medium ? PRECISION_MEDIUM : PRECISION_HIGH);
        context->getMaterialManager()->attach(key, material);
    }
    return material;
}

std::shared_ptr<Material> Model::sharedToneMaterial(DisplayColorType type) {
    std::shared_ptr<Context> context = mContext.lock();
    if (!context || !context->getMaterialManager()) return nullptr;
    // Each colour type has its own key, so models drawing the same type get the same object.
    // Values set on it for one model are seen by the next, so render() sets the blur texture anew
    // before drawing.
    const std::string& key = ToneMaterial::nameOf(type);
    std::shared_ptr<Material> material = context->getMaterialManager()->request(key);
    if (!material) {
        material = ToneMaterial::create(mContext, type);
        context->getMaterialManager()->attach(key, material);
        ZUG_LOGD("[%s] %s %s::create", key.c_str());
    }
    return material;
}

void Model::setFilter(const std::shared_ptr<Filter>& filter) {
    mFilter = filter;
    if (filter) {
        // A filter without a material yet takes the one of the context's first colour type, as tone does, so the
        // draws find it current instead of lending it every frame.
        if (filter->getMaterial().expired()) {
            DisplayColorType input = DISPLAY_COLOR_SDR, output = DISPLAY_COLOR_SDR;
            if (std::shared_ptr<Context> context = mContext.lock()) context->getDisplayColorType(input, output);
            filter->setMaterial(input);
        }
        // The filter holds its material weakly; if lock() yields null, setMaterial() takes the
        // base material.
        setMaterial(filter->getMaterial().lock());
        ZUG_LOGI("[%s] %s FilterMaterial Added");
        return;
    }
    setMaterial(sharedTextureMaterial());
    ZUG_LOGI("[%s] %s TextureMaterial Added");
}

void Model::setEnableTone(bool on) {
    ZUG_LOGI("[%s] %s enableTone : %d", on ? 1 : 0);
    mEnableTone = on;
    // A filter takes precedence over tone mapping: the flag is stored, but the filter's material
    // stays in place.
    if (mFilter) return;
    if (on) {
        DisplayColorType input = DISPLAY_COLOR_SDR, output = DISPLAY_COLOR_SDR;
        if (std::shared_ptr<Context> context = mContext.lock()) context->getDisplayColorType(input, output);
        setMaterial(sharedToneMaterial(input));
        return;
    }
    setMaterial(sharedTextureMaterial());
    ZUG_LOGI("[%s] %s TextureMaterial Added");
}

void Model::applyBlend() {
    // Constant alpha overrides the model's own blend settings. The result is source · alpha +
    // destination · (1 − alpha), so 0.25 shows a quarter of this model over three quarters of what
    // is below.
    if (mConstantAlpha != kNoConstantAlpha) {
        glEnable(GL_BLEND);
        glBlendEquation(GL_FUNC_ADD);
        glBlendColor(0.0f, 0.0f, 0.0f, mConstantAlpha);
        glBlendFunc(GL_CONSTANT_ALPHA, GL_ONE_MINUS_CONSTANT_ALPHA);
    } else if (mEnableBlend) {
        enableBlend();
    } else {
        disableBlend();
    }
}

void Model::render(const std::shared_ptr<Material>& material, bool force, ModelRenderType renderType,
                   DisplayColorType displayColorType) {
    if (!mRenderer) {
        ZUG_LOGE("[%s] %s renderer is null");
        return;
    }
    if (!isVisible() && !force) return;
    // The premultiplied factors are stored before the blend state is applied, so they reach GL this frame.
    if (mPreMultipliedAlpha) {
        setBlendFunction(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
        setBlendEquation(GL_FUNC_ADD);
    }
    applyBlend();
    if (mMaterial) {
        // Changes the renderer's material but not mMaterial, and skips the call when the renderer
        // already holds the one wanted.
        auto lend = [this](const std::shared_ptr<Material>& m) {
            if (mRenderer->getMaterial().lock() != m) mRenderer->setMaterial(m);
        };
        if (mFilter) {
            mFilter->setMaterial(displayColorType);
            lend(mFilter->getMaterial().lock());
        } else if (mEnableTone) {
            lend(sharedToneMaterial(displayColorType));
        }
        // A material given by the caller comes last and so replaces the one lent for the filter or
        // tone.
        if (material) {
            lend(material);
        } else if (mEnableTone) {
            std::shared_ptr<Context> context = mContext.lock();
            if (mBlurFrameBufferName.empty()) mBlurFrameBufferName = kBlurFrameBufferPrefix + mName;
            std::shared_ptr<FrameBuffer> blur =
                context ? context->getFrameBufferManager()->request(mBlurFrameBufferName) : nullptr;
            // The tone material is shared: without a blurred copy of its own, a model must not read another's.
            auto tone = std::dynamic_pointer_cast<ToneMaterial>(mRenderer->getMaterial().lock());
            if (tone) tone->setBlurTexture(blur ? blur->getFrameBufferTexture() : nullptr);
        }
        if (mContent) {
            // Must follow the lending above, since the content is rendered into whichever material
            // the renderer now holds.
            mContent->render(mRenderer->getMaterial().lock(), mRenderTargetPool, displayColorType);
            // A content whose source cannot be read draws nothing: its place keeps what is under it.
            if (mContent->hasFailedToLoad()) {
                if (mRenderer->getMaterial().lock() != mMaterial) mRenderer->setMaterial(mMaterial);
                disableBlend();
                return;
            }
            // Set again so that the draw below does not depend on the GL blend state left by the
            // content's render.
            applyBlend();
        }
        if (mEnableCullFace) {
            glEnable(GL_CULL_FACE);
            glCullFace(mCullFaceMode);
        }
        // Blending an opaque source over the destination gives just the source, so it can be left
        // out. The test reads the renderer's current material and the content's texture, so it has
        // to come after both are in place. Constant alpha is excluded because it needs the
        // destination.
        if (mEnableBlend && mConstantAlpha == kNoConstantAlpha && coversOpaquely()) glDisable(GL_BLEND);
        ZUG_LOGD("[%s] %s start %s", mName.c_str());
        mRenderer->render(this, renderType);
        if (mEnableCullFace) glDisable(GL_CULL_FACE);
        // Hands the lasting material back after the draw; drawsOpaquely() returns false while the
        // renderer holds a different one.
        if (mRenderer->getMaterial().lock() != mMaterial) mRenderer->setMaterial(mMaterial);
    }
    disableBlend();
}

// Draws even an invisible model, as force is true. The alpha must return to kNoConstantAlpha
// afterwards, or later render() calls would keep blending with it.
void Model::renderWithConstantAlpha(float alpha, ModelRenderType renderType, DisplayColorType displayColorType) {
    mConstantAlpha = alpha;
    render(nullptr, true, renderType, displayColorType);
    mConstantAlpha = kNoConstantAlpha;
}

// Answers before the draw, so it turns down the cases where render() would lend another material
// or cull faces. The content is rendered into the material first, because the answer depends on
// the texture it supplies; a call therefore does real work.
bool Model::drawsOpaquely(DisplayColorType displayColorType) {
    if (!mRenderer || !mMaterial || mFilter || mEnableTone || mEnableCullFace || isPerspective()) return false;
    if (mRenderer->getMaterial().lock() != mMaterial) return false;
    if (mContent) {
        mContent->render(mMaterial, mRenderTargetPool, displayColorType);
        if (mContent->hasFailedToLoad()) return false;
    }
    return coversOpaquely();
}

// True when the drawn pixels fully replace those below. With source alpha 1, both accepted source
// factors give source · 1 + destination · 0. A material that writes opaque output passes at once;
// otherwise the product of both opacities must be exactly 1 and the texture opaque. Callers must
// have checked mRenderer.
bool Model::coversOpaquely() const {
    auto sourceOver = [](unsigned source, unsigned destination) {
        return (source == GL_SRC_ALPHA || source == GL_ONE) && destination == GL_ONE_MINUS_SRC_ALPHA;
    };
    if (mBlendEquationRGB != GL_FUNC_ADD || mBlendEquationAlpha != GL_FUNC_ADD ||
        !sourceOver(mBlendSrcRGB, mBlendDstRGB) || !sourceOver(mBlendSrcAlpha, mBlendDstAlpha)) {
        return false;
    }
    std::shared_ptr<Material> drawn = mRenderer->getMaterial().lock();
    if (drawn && drawn->writesOpaque()) return true;
    auto material = std::dynamic_pointer_cast<TextureMaterial>(drawn);
    if (!material || getOpacity() * material->getOpacity() != 1.0f) return false;
    std::shared_ptr<Texture> texture = material->getTexture();
    return texture && texture->isOpaque();
}

void Model::update(long time) {
    ZUG_LOGI("[%s] %s start : %s, updateTime : %ld", mName.c_str(), time);
    mUsingFBORender = false;
    // Activity is settled before isVisible() decides whether the content advances.
    checkActive(time);
    if (isVisible() && mContent) mContent->update(time);
    // Cleared each time so that the collection passed to the animations starts empty for this
    // frame.
    mFrameAnimationTypes.clear();
    // The model's own animations run before its children update, so children find the parent's
    // values for this time already set.
    for (const auto& animation : mAnimations) animation->animate(time, mFrameAnimationTypes);
    for (const auto& child : mChildren) child->update(time);
    if (mFilter) mFilter->setGrainOffset(time);
}

// With a duration of 1000 the model is active from 0 to 999, and at 1000 only if mEndsTimeline is
// set. A duration of 0 is never active.
bool Model::checkActive(long relativeTime) {
    // An item covers its start up to, not including, its end: at its end time the next item (or nothing) shows.
    // At the end of the timeline there is no next item, and the items that end there keep showing.
    const bool atTimelineEnd = mEndsTimeline && mDuration > 0 && relativeTime == mDuration;
    const bool active = relativeTime >= 0 && (relativeTime < mDuration || atTimelineEnd);
    setActive(active);
    ZUG_LOGI("[%s] %s : relativeTime %ld, isActive : %d, duration : %ld", relativeTime, active ? 1 : 0, mDuration);
    return active;
}

void Model::collectRenderModels(std::shared_ptr<NodeList> list) {
    // A hidden model is still collected while its transition filter bit is set. Otherwise the
    // return also skips the Node part of the collection.
    if (!isVisible() && !getRenderFilter(RENDER_FILTER_TRANSITION)) return;
    list->push_back(shared_from_this());
    Node::collectRenderModels(list);
}

void Model::setContent(const std::shared_ptr<Content>& content) {
    // A different content gets a fresh start, while setting the same one again keeps its failure
    // mark.
    if (content != mContent) mContentFailed = false;
    mContent = content;
    if (content) mFlipY = content->isFlipY();
}

void Model::setFlipY(bool flip) {
    if (flip == mFlipY) return;
    mFlipY = flip;
    buildGeometry();
}

void Model::enableBlend() {
    glEnable(GL_BLEND);
    glBlendEquationSeparate(mBlendEquationRGB, mBlendEquationAlpha);
    glBlendFuncSeparate(mBlendSrcRGB, mBlendDstRGB, mBlendSrcAlpha, mBlendDstAlpha);
}

// Also restores the equation and factors to plain source-over, so the next draw does not inherit
// this model's settings.
void Model::disableBlend() {
    glDisable(GL_BLEND);
    glBlendEquation(GL_FUNC_ADD);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
}

void Model::setBlendFunction(unsigned src, unsigned dst) { setBlendFunctionSeparate(src, dst, src, dst); }

// Only stores the factors; they reach GL when applyBlend() next takes the model's own settings.
void Model::setBlendFunctionSeparate(unsigned srcRGB, unsigned dstRGB, unsigned srcAlpha, unsigned dstAlpha) {
    mBlendSrcRGB = srcRGB;
    mBlendDstRGB = dstRGB;
    mBlendSrcAlpha = srcAlpha;
    mBlendDstAlpha = dstAlpha;
}

void Model::setBlendEquation(unsigned mode) { setBlendEquationSeparate(mode, mode); }

void Model::setBlendEquationSeparate(unsigned rgb, unsigned alpha) {
    mBlendEquationRGB = rgb;
    mBlendEquationAlpha = alpha;
}

// Copies the geometry into GL buffers, so later changes to the vectors need resetVbo(). Needs a
// current GL context and no buffers from an earlier call, whose names would be overwritten and
// lost. Without UVs no UV buffer is generated. Indices are 16 bits wide, so they reach vertices up
// to 65535.
void Model::createVbo() {
    glGenBuffers(1, &mVertexVbo);
    glBindBuffer(GL_ARRAY_BUFFER, mVertexVbo);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(mVertices.size() * sizeof(ZUMath::Vector3)),
                 mVertices.data(), GL_STATIC_DRAW);
    if (!mUVs.empty()) {
        glGenBuffers(1, &mUVVbo);
        glBindBuffer(GL_ARRAY_BUFFER, mUVVbo);
        glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(mUVs.size() * sizeof(ZUMath::Vector2)), mUVs.data(),
                     GL_STATIC_DRAW);
    }
    glGenBuffers(1, &mIndexVbo);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, mIndexVbo);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(mIndices.size() * sizeof(uint16_t)),
                 mIndices.data(), GL_STATIC_DRAW);
    // Unbinding keeps later calls that pass client memory from having their pointers read as
    // offsets into these buffers.
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    mVboCreated = true;
}

void Model::deleteVbo() {
    for (unsigned* buffer : {&mVertexVbo, &mUVVbo, &mIndexVbo}) {
        // Setting each name to 0 makes a second call harmless, which the destructor relies on when
        // clearGeometry() may delete again.
        if (*buffer != 0) glDeleteBuffers(1, buffer);
        *buffer = 0;
    }
    mVboCreated = false;
}

// Repeating the same setting does nothing, as buffers are created or deleted only when mVboCreated
// disagrees.
void Model::setVbo(bool on) {
    mUseVbo = on;
    if (on && !mVboCreated) {
        createVbo();
    } else if (!on && mVboCreated) {
        deleteVbo();
    }
}

// Deletes before creating, so the old buffers are not leaked and the new ones hold the current
// geometry.
void Model::resetVbo() {
    if (!mUseVbo) return;
    if (mVboCreated) deleteVbo();
    createVbo();
}

void Model::clearGeometry() {
    mVertices.clear();
    mUVs.clear();
    mIndices.clear();
    if (isVbo()) deleteVbo();
}

void Model::attachAnimation(const std::shared_ptr<Animation>& animation) {
    mAnimations.push_back(animation);
    ZUG_LOGD("[%s] %s success id : (%d)", animation ? animation->getId() : -1);
}

void Model::detachAnimation(const std::shared_ptr<Animation>& animation) {
    // Removes the first match only, so an animation attached twice keeps running once.
    auto it = std::find(mAnimations.begin(), mAnimations.end(), animation);
    if (it == mAnimations.end()) return;
    mAnimations.erase(it);
    ZUG_LOGD("[%s] %s success id : (%d)", animation ? animation->getId() : -1);
}

void ModelManager::add(const std::string& name, const std::shared_ptr<Model>& model) {
    mModels.emplace(name, model);
    MANAGER_LOGD("[%s] %s key : %s", name.c_str());
}

bool ModelManager::remove(const std::string& name) {
    mModels.erase(name);
    MANAGER_LOGD("[%s] %s key : %s", name.c_str());
    // The result is true whether or not the name was present.
    return true;
}

std::shared_ptr<Model> ModelManager::get(const std::string& name) {
    MANAGER_LOGD("[%s] %s key : %s", name.c_str());
    auto it = mModels.find(name);
    // An unknown name gives null, so callers must check before use.
    return it == mModels.end() ? nullptr : it->second;
}

}  // namespace ZUGraphics
