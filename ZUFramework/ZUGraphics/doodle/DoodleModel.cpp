/*
 * Keeps a doodle's strokes as child nodes and draws them in a way chosen by mDoodleType. Edit
 * drawing rests on two indices: mCurrentStrokeIndex names the newest stroke to show and
 * mRenderedStrokeIndex the last one already in the layer's container, so a draw adds just the
 * strokes between them. mStrokeGeneration tells that draw when removed or replaced strokes have
 * made the container stale. update() comes before render() in a frame, since it feeds the strokes
 * the points that are due. A live stroke runs from startDoodle() through drawDoodle() to
 * finishDoodle(), and enters the container at the next edit draw.
 */
#include "DoodleModel.h"

#include "DoodleLayer.h"
#include "DoodleStroke.h"
#include "PenType.h"
#include "ZUGraphics/contents/Doodle.h"
#include "ZUGraphics/engine/Context.h"
#include "ZUGraphics/engine/FrameBuffer.h"
#include "ZUGraphics/engine/Texture.h"
#include "ZUGraphics/materials/DoodleCompositionMaterial.h"
#include "ZUGraphics/materials/MaterialManager.h"
#include "ZUGraphics/materials/StaticDoodleBlendMaterial.h"

#include <cmath>

#define LOG_TAG "DoodleModel"
#include "ZUGraphics/engine/GraphicsLog.h"

namespace ZUGraphics {

namespace {
constexpr int kDoodleShapeObjectType = 1;
// Never destroyed: the GL thread draws while exit() runs the destructors.
const std::string& kCompositionMaterialKey = *new std::string("DoodleCompositionMaterial");
const std::string& kStaticBlendMaterialKey = *new std::string("StaticDoodleBlendMaterial");
// DoodleStroke.cpp spells out the same name for its own look-up, so the two must change together.
const std::string& kBackgroundFrameBuffer = *new std::string("DoodleBackgroundFrameBuffer");
constexpr const char* kStaticShapeName = "staticDoodleModel";

// The lengths of the matrix's first three columns.
ZUMath::Vector3 matrixScale(const ZUMath::Matrix& m) {
    // Column c starts at element 4 * c. A rotation leaves these lengths alone: scaled by 2 and
    // turned by 90 degrees, the first column is (0, 2, 0) and still gives 2. The sign of a
    // mirroring is lost.
    auto length = [&m](int c) {
        const float* v = m.m + 4 * c;
        return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    };
    return {length(0), length(1), length(2)};
}
}  // namespace

std::shared_ptr<DoodleModel> DoodleModel::create(const std::weak_ptr<Context>& context, const std::string& name,
                                                 float width, float height) {
    auto model = std::make_shared<DoodleModel>(context, name, width, height);
    model->init();
    return model;
}

DoodleModel::DoodleModel(const std::weak_ptr<Context>& context, const std::string& name, float width, float height)
    : Shape(context, name, SHAPE_TYPE_PLANE, width, height) {
    mWidth = width;
    mHeight = height;
    mShapeObjectType = kDoodleShapeObjectType;
}

DoodleModel::~DoodleModel() = default;

// Gives null for a child that is no DoodleStroke and for an index past the end; a negative int
// cast to size_t lands there too. The pointer is borrowed from mChildren and ends with the child.
DoodleStroke* DoodleModel::strokeAt(size_t index) const {
    return index < mChildren.size() ? dynamic_cast<DoodleStroke*>(mChildren[index].get()) : nullptr;
}

// Leaves mStrokeGeneration alone: a new stroke goes on top of the cached ones, which stay valid.
void DoodleModel::addStroke(const std::shared_ptr<DoodleStroke>& stroke) {
    attach(stroke, -1);
    ++mCurrentStrokeIndex;
    ZUG_LOGD("[%s] %s : CurrentStrokeIndex : %d", mCurrentStrokeIndex);
}

void DoodleModel::removeStroke() {
    ZUG_LOGD("[%s] %s");
    if (mChildren.empty()) return;
    detach(mChildren.back());
    --mCurrentStrokeIndex;
    // The indices alone can miss a change. With strokes 0 to 2 cached, removing one and adding
    // another before the next draw brings mCurrentStrokeIndex back to 2, equal to
    // mRenderedStrokeIndex, and only the generation shows that stroke 2 is a different one.
    ++mStrokeGeneration;
}

// mRenderedStrokeIndex keeps its old value here; the new generation makes the next edit draw reset
// it and clear the container.
void DoodleModel::clearStrokeList() {
    mChildren.clear();
    mCurrentStrokeIndex = -1;
    ++mStrokeGeneration;
}

void DoodleModel::setDoodleType(DoodleType type) {
    ZUG_LOGD("[%s] %s : %d", static_cast<int>(type));
    mDoodleType = type;
}

void DoodleModel::startDoodle(const std::shared_ptr<DoodleStroke>& stroke) {
    ZUG_LOGD("[%s] %s");
    // While this is set, the newest stroke is drawn straight to the screen and kept out of the
    // container, because its shape still changes.
    mDrawing = true;
    addStroke(stroke);
}

void DoodleModel::drawDoodle(const std::shared_ptr<PointBatch>& points) {
    ZUG_LOGD("[%s] %s");
    if (!mDrawing) {
        ZUG_LOGE("[%s] %s IsDrawing is false");
        return;
    }
    DoodleStroke* stroke =
        mCurrentStrokeIndex >= 0 ? strokeAt(static_cast<size_t>(mCurrentStrokeIndex)) : nullptr;
    if (!stroke) {
        ZUG_LOGE("[%s] %s mCurrentStrokeIndex is invalid");
        return;
    }
    if (points) {
        for (const auto& point : *points) {
            // Storing the point also marks it as fed, so DoodleStroke::update() does not feed it
            // to the pen a second time in edit type.
            if (point) stroke->addPoint(point, true);
        }
    }
    // Once per batch is enough: each point replaces the generated lists, and only the counts of
    // the final ones are drawn.
    stroke->calculateGeneratedPointList();
}

// Draws nothing itself. With the flag down, saveStrokeToContainer() no longer stops at the newest
// stroke and caches it at the next edit draw.
void DoodleModel::finishDoodle() {
    ZUG_LOGD("[%s] %s");
    mDrawing = false;
}

// -1 means that no stroke counts as cached, so saving starts again at stroke 0. The container's
// pixels are not touched here.
void DoodleModel::resetRenderedStrokeIndex() {
    mRenderedStrokeIndex = -1;
    ZUG_LOGD("[%s] %s ");
}

bool DoodleModel::isBackgroundUsed() {
    if (mDoodleType == DOODLE_TYPE_STATIC) return true;
    for (size_t i = 0; i < mChildren.size(); ++i) {
        const DoodleStroke* stroke = strokeAt(i);
        if (stroke && (stroke->getPenType() == PenType::ERASER || stroke->getPenType() == PenType::MOSAIC)) {
            return true;
        }
    }
    return false;
}

void DoodleModel::saveDoodle() {
    auto doodle = std::dynamic_pointer_cast<Doodle>(mContent);
    if (!doodle) {
        ZUG_LOGE("[%s] %s doodle content is nullptr");
        return;
    }
    // Emptied first, so that saving twice does not list the strokes twice.
    doodle->clearStrokeList();
    for (const auto& child : mChildren) {
        if (auto stroke = std::dynamic_pointer_cast<DoodleStroke>(child)) doodle->addStroke(stroke);
    }
}

void DoodleModel::loadDoodle() {
    auto doodle = std::dynamic_pointer_cast<Doodle>(mContent);
    if (!doodle) {
        ZUG_LOGE("[%s] %s doodle content is nullptr");
        return;
    }
    // A copy, so the loop does not walk the content's own list while strokes are being attached.
    const Doodle::StrokeList strokes = doodle->getStrokeList();
    // Sets the index back to -1, so that loading three strokes ends at index 2, and bumps the
    // generation, so that a cache of equally many old strokes is not taken for the new ones.
    clearStrokeList();
    for (const auto& stroke : strokes) addStroke(stroke);
}

void DoodleModel::update(long time) {
    ZUG_LOGD("[%s] %s start : %s, updateTime : %ld DoodleType : %d", mName.c_str(), time,
             static_cast<int>(mDoodleType));
    mFrameAnimationTypes.clear();
    for (const auto& animation : mAnimations) animation->animate(time, mFrameAnimationTypes);
    checkActive(time);
    // Must follow checkActive(), whose verdict for this time it overrides: a doodle being edited
    // is shown at any time.
    if (mDoodleType == DOODLE_TYPE_EDIT) setActive(true);
    // Strokes of a hidden doodle are left behind; they catch up by point index at the first update
    // after it shows again.
    if (!isVisible()) return;
    for (size_t i = 0; i < mChildren.size(); ++i) {
        if (DoodleStroke* stroke = strokeAt(i)) stroke->update(time, mDoodleType);
        ZUG_LOGD("[%s] %s update Stroke index %d, mRenderedStrokeIndex %d", static_cast<int>(i), mRenderedStrokeIndex);
    }
}

void DoodleModel::resetGeometry() {
    ZUG_LOGD("[%s] %s ");
    resetRenderedStrokeIndex();
    Node::resetGeometry();
}

// Lists the model alone, without its strokes: render() draws those itself, and listing them as
// well would draw them twice.
void DoodleModel::collectRenderModels(std::shared_ptr<NodeList> list) {
    if (isVisible()) list->push_back(shared_from_this());
}

void DoodleModel::render(const std::shared_ptr<Material>& material, bool force, ModelRenderType renderType,
                         DisplayColorType displayColorType) {
    ZUG_LOGD("[%s] %s");
    switch (mDoodleType) {
        case DOODLE_TYPE_EDIT: renderEdit(material, force, renderType, displayColorType); break;
        case DOODLE_TYPE_LIVE:
            for (size_t i = 0; i < mChildren.size(); ++i) {
                ZUG_LOGD("[%s] %s LIVE : draw full");
                if (DoodleStroke* stroke = strokeAt(i)) stroke->render(material, force, renderType, displayColorType);
            }
            break;
        case DOODLE_TYPE_STATIC: renderStatic(material, force, renderType, displayColorType); break;
        default: break;
    }
}

void DoodleModel::renderAllStrokes(const std::shared_ptr<Material>& material, bool force, ModelRenderType renderType,
                                   DisplayColorType displayColorType) {
    for (size_t i = 0; i < mChildren.size(); ++i) {
        if (DoodleStroke* stroke = strokeAt(i)) stroke->render(material, force, renderType, displayColorType);
    }
}

// Draws in three layers from bottom to top: missing finished strokes go into the container, the
// container goes to the screen, and the live stroke goes over it. This keeps the strokes in the
// order they were added.
void DoodleModel::renderEdit(const std::shared_ptr<Material>& material, bool force, ModelRenderType renderType,
                             DisplayColorType displayColorType) {
    std::shared_ptr<DoodleLayer> layer = std::dynamic_pointer_cast<DoodleLayer>(mParent.lock());
    std::shared_ptr<Context> context = mContext.lock();
    if (!layer || !context) {
        ZUG_LOGE("[%s] %s %s has no doodle layer", mName.c_str());
        return;
    }
    const std::shared_ptr<FrameBuffer> screen = context->getScreenBuffer();
    setSize(static_cast<float>(screen->getWidth()), static_cast<float>(screen->getHeight()), 0.0f);
    // Has to come before saving, as it may attach other textures, which do not hold the strokes
    // counted as cached.
    if (layer->updateContainer()) resetRenderedStrokeIndex();
    // A removal or replacement of strokes throws the cache away even while a new stroke is drawn.
    const bool strokesReplaced = mStrokeGeneration != mCachedGeneration;
    // Without a replacement the cache is dropped only between strokes. With strokes 0 to 3 cached
    // and the current index set to 1, 1 < 3 holds, so the container is cleared and strokes 0 and 1
    // are drawn again; pixels of 2 and 3 cannot be taken out singly.
    if (strokesReplaced ||
        (!mDrawing && (mCurrentStrokeIndex < mRenderedStrokeIndex || mRenderedStrokeIndex == -1))) {
        layer->clearContainer();
        resetRenderedStrokeIndex();
        mCachedGeneration = mStrokeGeneration;
    }
    saveStrokeToContainer(*layer, material, force, renderType, displayColorType);
    renderContainer(*layer, displayColorType);
    if (mDrawing && mCurrentStrokeIndex >= 0) {
        if (DoodleStroke* stroke = strokeAt(static_cast<size_t>(mCurrentStrokeIndex))) {
            stroke->render(material, force, renderType, displayColorType);
            ZUG_LOGD("[%s] %s EDIT : draw onscreen %d", mCurrentStrokeIndex);
        }
    }
    ZUG_LOGD("[%s] %s End currentStrokeIndex %d, renderedStrokeIndex %d, isDrawing %d", mCurrentStrokeIndex,
             mRenderedStrokeIndex, mDrawing ? 1 : 0);
}

// Caches the strokes after mRenderedStrokeIndex. With 1 rendered, 4 current and a stroke in
// progress, it draws 2 and 3 and stops with 3 rendered; the first call after finishDoodle() adds
// 4.
void DoodleModel::saveStrokeToContainer(DoodleLayer& layer, const std::shared_ptr<Material>& material, bool force,
                                        ModelRenderType renderType, DisplayColorType displayColorType) {
    if (mCurrentStrokeIndex <= mRenderedStrokeIndex || !layer.getContainer()) return;
    layer.bindContainer();
    for (int i = mRenderedStrokeIndex + 1; i <= mCurrentStrokeIndex; ++i) {
        // The live stroke is never cached.
        if (i == mCurrentStrokeIndex && mDrawing) break;
        ZUG_LOGD("[%s] %s draw offscreen %d", i);
        if (DoodleStroke* stroke = strokeAt(static_cast<size_t>(i))) {
            // Switches the stroke to its container blending and materials; unbind() must follow,
            // or its next draw on screen would use them too.
            stroke->bind(true);
            stroke->render(material, force, renderType, displayColorType);
            stroke->unbind();
        }
        // Moves on even when the slot holds no stroke, so an empty slot is not tried again at each
        // draw.
        mRenderedStrokeIndex = i;
    }
    layer.getContainer()->unbind();
}

void DoodleModel::renderContainer(DoodleLayer& layer, DisplayColorType displayColorType) {
    if (mRenderedStrokeIndex == -1) return;
    std::shared_ptr<Context> context = mContext.lock();
    if (!context) return;
    // Set only when it changes: choosing a renderer's program costs a look-up by name.
    std::shared_ptr<Material> composition = context->getMaterialManager()->request(kCompositionMaterialKey);
    if (composition != mMaterial) setMaterial(composition);
    if (auto material = std::dynamic_pointer_cast<DoodleCompositionMaterial>(mMaterial)) {
        // Handed over at each draw, because the layer may have replaced its textures since the
        // last one.
        material->setContainerTexture(layer.getColorTexture());
        material->setMaskTexture(layer.getMaskTexture());
        activateBackgroundTexture(mMaterial);
    }
    // Named with Model:: on purpose: a plain render() would come back to this class's override and
    // recurse through renderEdit().
    Model::render(nullptr, false, MODEL_RENDER_LOCAL, displayColorType);
    ZUG_LOGD("[%s] %s doodleModel size : %f %f", mWidth, mHeight);
}

void DoodleModel::renderStatic(const std::shared_ptr<Material>& material, bool force, ModelRenderType renderType,
                               DisplayColorType displayColorType) {
    auto doodle = std::dynamic_pointer_cast<Doodle>(mContent);
    std::shared_ptr<Context> context = mContext.lock();
    if (!doodle || !context) return;
    // Without a capture the strokes themselves are drawn, so the result does not depend on any
    // stored image.
    if (doodle->getCapturedImagePath().empty()) {
        ZUG_LOGD("[%s] %s full re-draw for export");
        renderAllStrokes(material, force, renderType, displayColorType);
        return;
    }
    std::shared_ptr<Texture2D> texture = doodle->getStaticDoodleTexture();
    if (!texture) {
        ZUG_LOGE("[%s] %s staticDoodleTexture is nullptr");
        return;
    }
    // A capture without a mask carries its mosaic areas in the colour alone.
    std::shared_ptr<Texture2D> mask = doodle->getStaticDoodleMaskTexture();
    // A capture that claims a mask is not drawn until the mask texture is there, rather than shown
    // without it.
    if (!mask && doodle->hasCapturedMask()) {
        ZUG_LOGE("[%s] %s staticDoodleMaskTexture is nullptr");
        return;
    }
    const std::shared_ptr<MaterialManager>& materials = context->getMaterialManager();
    // One material is shared through the manager by the static doodles, so its textures, scale and
    // mask flag have to be set anew before each draw.
    auto blend = std::dynamic_pointer_cast<StaticDoodleBlendMaterial>(materials->request(kStaticBlendMaterialKey));
    if (!blend) {
        blend = StaticDoodleBlendMaterial::create(mContext);
        materials->attach(kStaticBlendMaterialKey, blend);
    }
    // Undoes the scale the image was captured at, so that only the change since then applies:
    // captured at 2 and now at 3, the factor is 3 * 0.5 = 1.5. Needs three columns of non-zero
    // length.
    ZUMath::Vector3 inverse = matrixScale(doodle->getCapturedImageMatrix());
    inverse = ZUMath::Vector3(1.0f / inverse.x, 1.0f / inverse.y, 1.0f / inverse.z);
    if (ZUG_DEBUG_ON()) ZUG_LOGD("[%s] %s STATIC : staticDoodleScale invert %s", inverse.toString().c_str());
    std::shared_ptr<Node> parent = mParent.lock();
    const float width = parent ? parent->getWidth() : mWidth, height = parent ? parent->getHeight() : mHeight;
    std::shared_ptr<Shape> shape = Shape::create(mContext, kStaticShapeName, SHAPE_TYPE_PLANE, width, height);
    if (parent) shape->setParent(parent);
    shape->setMaterial(blend);
    // Brings the plane from the parent's size to the texture's: a 500 pixel wide texture on a 1000
    // wide parent gives 0.5. Multiplied by the 1.5 above, the plane is drawn at 0.75 of the
    // parent's width.
    const ZUMath::Vector3 adjust(static_cast<float>(texture->getWidth()) / shape->getWidth(),
                                 static_cast<float>(texture->getHeight()) / shape->getHeight(), 1.0f);
    const ZUMath::Vector3 localScale = getScale(TRANSFORM_SPACE_LOCAL);
    shape->scale(adjust * localScale * inverse, TRANSFORM_ORDER_LOCAL);
    blend->setBlendTexture(texture);
    blend->setBlendMaskTexture(mask);
    blend->setDoodleScale(localScale * inverse);
    blend->setHasCapturedMask(doodle->hasCapturedMask() && mask);
    activateBackgroundTexture(blend);
    shape->render(material, force, renderType, displayColorType);
    ZUG_LOGD("[%s] %s layerWidth = %f, layerHeight = %f, staticDoodleTexture width = %d, height %d adjustRatio %s, "
             "DoodleModel Scale %s, hasCapturedMask : %d",
             shape->getWidth(), shape->getHeight(), texture->getWidth(), texture->getHeight(),
             adjust.toString().c_str(), localScale.toString().c_str(), doodle->hasCapturedMask() ? 1 : 0);
    ZUG_LOGD("[%s] %s STATIC : draw onscreen");
}

void DoodleModel::activateBackgroundTexture(const std::shared_ptr<Material>& material) {
    std::shared_ptr<Context> context = mContext.lock();
    if (!context || !material) return;
    // If no such frame buffer exists, the material keeps the texture it has.
    if (std::shared_ptr<FrameBuffer> background = context->getFrameBufferManager()->request(kBackgroundFrameBuffer)) {
        material->setTexture(background->getFrameBufferTexture());
    }
}

}  // namespace ZUGraphics
