/*
 * Turns the input points of one stroke into vertices and draws them with the material of its pen
 * type. A point passes through take() to the pen, whose answer replaces mGeneratedPointLists;
 * calculateGeneratedPointList() then counts the vertices in those lists, and render() converts
 * them to world coordinates and draws. mLastFedPointIndex records how far the stored points have
 * reached the pen, which lets update() feed only new ones or start over when time runs backwards.
 * bind(true) and unbind() enclose a draw into the layer's container, where blending, textures and
 * mask writing differ from those on screen.
 */
#include "DoodleStroke.h"

#include "AutoPen.h"
#include "CalligraphyPen.h"
#include "EraserPen.h"
#include "NormalPen.h"
#include "PatternPen.h"
#include "ZUGraphics/engine/Context.h"
#include "ZUGraphics/engine/DoodleRenderer.h"
#include "ZUGraphics/engine/FrameBuffer.h"
#include "ZUGraphics/engine/Texture.h"
#include "ZUGraphics/engine/TextureManager.h"
#include "ZUGraphics/materials/CalligraphyPenMaterial.h"
#include "ZUGraphics/materials/EraserPenMaterial.h"
#include "ZUGraphics/materials/MaterialManager.h"
#include "ZUGraphics/materials/MosaicPenMaterial.h"
#include "ZUGraphics/materials/NormalPenMaterial.h"
#include "ZUGraphics/materials/PatternPenMaterial.h"

#include <GLES3/gl32.h>

#define LOG_TAG "DoodleStroke"
#include "ZUGraphics/engine/GraphicsLog.h"

namespace ZUGraphics {

namespace {
constexpr const char* kMaterialKeyPrefix = "PenMaterial_";
constexpr const char* kMaskKeySuffix = "Mask";
// Never destroyed: the GL thread draws while exit() runs the destructors.
const std::string& kBackgroundFrameBuffer = *new std::string("DoodleBackgroundFrameBuffer");
const std::string kTransparentTexture = "Transparent";
constexpr const char* kPatternTextureSuffix = "Texture";
// The container's draw buffer that holds the mask, as the index glColorMaski() takes.
constexpr GLuint kMaskAttachment = 1;

// Strokes with the same pen type get the same key and so share one material: a type of value 3
// gives "PenMaterial_3". The mosaic's second material adds "Mask" to its key.
std::string materialKey(PenType type) { return kMaterialKeyPrefix + std::to_string(static_cast<int>(type)); }

// The eraser and the mosaic write the container's mask; the other pens keep it.
bool writesMask(PenType type) { return type == PenType::ERASER || type == PenType::MOSAIC; }
}  // namespace

std::shared_ptr<DoodleStroke> DoodleStroke::create(const std::weak_ptr<Context>& context, const std::string& name,
                                                   PenType penType, const ZUMath::Color4& color, int size,
                                                   float diagonal, bool isAuto) {
    auto stroke = std::make_shared<DoodleStroke>(context, name, penType, color, size, diagonal, isAuto);
    stroke->init();
    // The constructor only stores the type. This call supplies the pen and the material, without
    // which render() draws nothing.
    stroke->setPenType(penType);
    return stroke;
}

DoodleStroke::DoodleStroke(const std::weak_ptr<Context>& context, const std::string& name, PenType penType,
                           const ZUMath::Color4& color, int size, float diagonal, bool isAuto)
    : Model(context, name),
      mPenType(penType),
      mStrokeSize(size),
      mAuto(isAuto),
      mDiagonal(diagonal),
      mPatternTexture(std::make_shared<Texture2D>()) {
    setColor(color);
    setInitialBlend();
    enableCullFace(true);
    mModelType = MODEL_TYPE_DOODLE_STROKE;
}

DoodleStroke::~DoodleStroke() = default;

void DoodleStroke::createRenderer() {
    ZUG_LOGD("[%s] %s");
    // The renderer is held by a raw pointer, so the old one is freed here before it is replaced;
    // on the first call this deletes null, which does nothing.
    delete mRenderer;
    mRenderer = DoodleRenderer::create(mContext, mPenType);
}

std::shared_ptr<Material> DoodleStroke::requestMaterial(const std::string& key) {
    std::shared_ptr<Context> context = mContext.lock();
    return context ? context->getMaterialManager()->request(key) : nullptr;
}

// Always starts a fresh pen that knows no earlier points, even for an unchanged type;
// updatePoints() relies on this to replay a stroke. The stored points stay. If the context is gone
// the stroke is left without a pen, and points are then stored but not fed.
void DoodleStroke::setPenType(PenType type) {
    ZUG_LOGD("[%s] %s");
    mPenType = type;
    mPen.reset();
    std::shared_ptr<Context> context = mContext.lock();
    if (!context) return;
    const std::shared_ptr<MaterialManager>& materials = context->getMaterialManager();
    const std::string key = materialKey(type);
    std::shared_ptr<Material> material = materials->request(key);
    // Noted before the switch, because the cases assign material and a later null test could not
    // tell a new one from one already attached.
    const bool missing = !material;
    switch (type) {
        case PenType::NORMAL:
            mPen = std::make_shared<NormalPen>(mStylus, mDiagonal, mAuto);
            ZUG_LOGD("[%s] %s PenType::NORMAL");
            if (missing) {
                material = NormalPenMaterial::create(mContext);
                ZUG_LOGD("[%s] %s PenType::NORMAL is created");
            }
            break;
        case PenType::CALLIGRAPHY:
            mPen = std::make_shared<CalligraphyPen>(mStylus, mAuto);
            ZUG_LOGD("[%s] %s PenType::CALLIGRAPHY");
            if (missing) {
                material = CalligraphyPenMaterial::create(mContext);
                ZUG_LOGD("[%s] %s PenType::CALLIGRAPHY is created");
            }
            break;
        case PenType::ERASER:
            // The flag stays set if the stroke is later given another pen type.
            mAuto = true;
            mPen = std::make_shared<EraserPen>(mStylus, mDiagonal, true);
            if (missing) material = EraserPenMaterial::create(mContext);
            break;
        case PenType::PATTERN:
            mPen = std::make_shared<PatternPen>(mStylus, false, mDiagonal, mAuto);
            if (missing) material = PatternPenMaterial::create(mContext);
            break;
        case PenType::AUTO:
            mPen = std::make_shared<AutoPen>(mStylus, mDiagonal);
            // Uses the same material class as the normal pen but keeps its own instance, since the
            // key differs by type.
            if (missing) material = NormalPenMaterial::create(mContext);
            break;
        case PenType::MOSAIC:
            mPen = std::make_shared<PatternPen>(mStylus, true, mDiagonal, mAuto);
            if (missing) {
                material = MosaicPenMaterial::create(mContext, MOSAIC_TYPE_NORMAL);
                // Made together with the on-screen material, so finding that one in the manager
                // implies this one was attached too. render() picks between them by mOffscreen.
                materials->attach(key + kMaskKeySuffix, MosaicPenMaterial::create(mContext, MOSAIC_TYPE_MASK));
            }
            break;
        default: break;
    }
    if (missing && material) materials->attach(key, material);
    setMaterial(material);
}

// Needs a pen, which take() checks. The first point is set as its own predecessor and gets a zero
// tangent, so the stroke starts there without a segment leading in from elsewhere.
void DoodleStroke::feed(const DoodlePoint& p, bool first) {
    if (first) mPen->setPrev(p.getPointX(), p.getPointY(), p.getTimeStampUS());
    const float tanX = first ? 0.0f : p.getTanX(), tanY = first ? 0.0f : p.getTanY();
    // Assigned, not appended: the pen's latest answer is all that gets drawn.
    mGeneratedPointLists = mPen->addPoint(p.getPointX(), p.getPointY(), 0.0f, tanX, tanY, mStrokeSize,
                                          p.getPressure(), p.getTimeStampUS());
}

void DoodleStroke::addFirstPoint(const std::shared_ptr<DoodlePoint>& point, bool store) {
    take(point, store, true, __func__);
}

void DoodleStroke::addPoint(const std::shared_ptr<DoodlePoint>& point, bool store) {
    take(point, store, false, __func__);
}

// Null and non-finite points are dropped before storing, so the loops over mPointList can use its
// entries without checking them.
void DoodleStroke::take(const std::shared_ptr<DoodlePoint>& point, bool store, bool first, const char* caller) {
    ZUG_LOGD_M("[%s] %s", caller);
    if (!point) return;
    if (!point->isFinite()) {
        ZUG_LOGE_M("[%s] %s point with a non-finite value is skipped", caller);
        return;
    }
    if (store) {
        mPointList.push_back(point);
        // The index moves only for new points. Replays pass store as false, as their points are
        // already in the list, and updatePoints() sets the index itself.
        mLastFedPointIndex = static_cast<int>(mPointList.size()) - 1;
    }
    if (!mPen) {
        ZUG_LOGE_M("[%s] %s Pen is nullptr", caller);
        return;
    }
    feed(*point, first);
}

void DoodleStroke::dropGeneratedLists() {
    mGeneratedPointLists.clear();
}

// Each list is flat with three floats per vertex, so 12 floats count as 4 vertices. One list holds
// the normal vertices, a second the circle vertices; with any other number both counts stay 0 and
// render() draws nothing.
void DoodleStroke::calculateGeneratedPointList() {
    mNormalVerticesCount = 0;
    mCircleVerticesCount = 0;
    switch (mGeneratedPointLists.size()) {
        // With nothing generated, no point counts as fed, so the next update starts again from the
        // first stored one.
        case 0: mLastFedPointIndex = -1; break;
        case 1:
            mNormalVerticesCount = static_cast<int>(getGeneratedList(0).size() / 3);
            ZUG_LOGD("[%s] %s : PointList.size() == 1, %d", mNormalVerticesCount);
            break;
        case 2:
            mNormalVerticesCount = static_cast<int>(getGeneratedList(0).size() / 3);
            mCircleVerticesCount = static_cast<int>(getGeneratedList(1).size() / 3);
            ZUG_LOGD("[%s] %s : PointList.size() == 2, %d %d", mNormalVerticesCount, mCircleVerticesCount);
            break;
        default:
            ZUG_LOGE("[%s] %s else PointList == %zu, unsupported pen type", mGeneratedPointLists.size());
            break;
    }
}

// Gives the index of the last point to show, or -1 for none. With stamps 0, 100 and 200, a live
// stroke at time 150 has two points due and gives 1; a stamp equal to the time is due. Time and
// stamps must share a unit, and the stamps must ascend, as the loop stops at the first later one.
int DoodleStroke::checkActivePointer(long time, DoodleType type) const {
    if (type != DOODLE_TYPE_LIVE) return static_cast<int>(mPointList.size()) - 1;
    int due = 0;
    for (const auto& point : mPointList) {
        if (point->getTimeStampUS() > time) break;
        ++due;
    }
    return due - 1;
}

// Returns true once the last stored point is reached, and false for a stroke without points.
bool DoodleStroke::update(long time, DoodleType type) {
    ZUG_LOGD("[%s] %s %ld PointList size : %zu", time, mPointList.size());
    if (mPointList.empty()) return false;
    const int last = static_cast<int>(mPointList.size()) - 1;
    const int target = checkActivePointer(time, type);
    if (type == DOODLE_TYPE_EDIT && mLastFedPointIndex == last) return true;
    updatePoints(target);
    return target == last;
}

void DoodleStroke::updatePoints(int target) {
    if (target == mLastFedPointIndex) return;
    // A pen cannot take points back, so going from point 9 to point 4 means a new pen that is fed
    // points 0 to 4 again. A target of -1 just leaves the stroke empty.
    if (target == -1 || target < mLastFedPointIndex) {
        ZUG_LOGD("[%s] %s [Re-draw] : currentIndex : %d, targetIndex : %d", mLastFedPointIndex, target);
        mLastFedPointIndex = target;
        dropGeneratedLists();
        setPenType(mPenType);
        if (target >= 0) {
            addFirstPoint(mPointList[0], false);
            for (int i = 1; i <= target; ++i) addPoint(mPointList[static_cast<size_t>(i)], false);
        }
    } else {
        ZUG_LOGD("[%s] %s [Add] : currentIndex : %d, targetIndex : %d", mLastFedPointIndex, target);
        // Going forward feeds only what is new: from 4 to 7 it adds points 5, 6 and 7. Index 0
        // comes up only when nothing was fed yet, and needs addFirstPoint() to set the pen's
        // start.
        for (int i = mLastFedPointIndex + 1; i <= target; ++i) {
            if (i == 0) {
                addFirstPoint(mPointList[0], false);
            } else {
                addPoint(mPointList[static_cast<size_t>(i)], false);
            }
        }
        mLastFedPointIndex = target;
    }
    calculateGeneratedPointList();
}

void DoodleStroke::clearPointList() {
    mPointList.clear();
    dropGeneratedLists();
    mNormalVerticesCount = 0;
    mCircleVerticesCount = 0;
}

void DoodleStroke::buildGeometry() {
    ZUG_LOGD("[%s] %s");
    clearGeometry();
    buildStroke();
}

void DoodleStroke::buildStroke() {
    mVertices.clear();
    if (mGeneratedPointLists.empty()) {
        mNormalVerticesCount = 0;
        mCircleVerticesCount = 0;
        return;
    }
    std::shared_ptr<Context> context = mContext.lock();
    if (!context) return;
    auto append = [&](const std::vector<float>& list, int count) {
        // Feeding replaces the lists before they are counted again, so the count may be out of
        // date. It is held to what the list contains: a count of 10 over 24 floats copies 8
        // vertices.
        const size_t vertices = std::min(static_cast<size_t>(count < 0 ? 0 : count), list.size() / 3);
        for (size_t i = 0; i < vertices; ++i) {
            const float* v = list.data() + 3 * i;
            // The pens work in pixels; x and y are converted here, while the third value passes
            // through unchanged.
            mVertices.emplace_back(context->worldCoordX(v[0]), context->worldCoordY(v[1]), v[2]);
        }
    };
    // The circle vertices must directly follow the normal ones, as both share mVertices and are
    // told apart by the two counts.
    append(getGeneratedList(0), mNormalVerticesCount);
    if (mGeneratedPointLists.size() == 2) append(getGeneratedList(1), mCircleVerticesCount);
}

// Ignores the time: what a live stroke shows is governed by the points fed to it, and hiding the
// whole doodle is left to the model.
bool DoodleStroke::checkActive(long) {
    setActive(true);
    return true;
}

void DoodleStroke::render(const std::shared_ptr<Material>& material, bool, ModelRenderType renderType,
                          DisplayColorType) {
    if (!mRenderer) {
        ZUG_LOGD("[%s] %s renderer is null");
        return;
    }
    if (!mPen) {
        ZUG_LOGE("[%s] %s Pen is nullptr");
        return;
    }
    if (!isVisible()) {
        ZUG_LOGE("[%s] %s Stroke is not visible");
        return;
    }
    // Has to precede the count test, since it resets the counts when there are no generated lists.
    buildGeometry();
    if (mNormalVerticesCount == 0) {
        ZUG_LOGE("[%s] %s There is no point to be rendered");
        return;
    }
    if (!mMaterial) return;
    applyBlend();
    // Set at each draw, because the material is shared and may still hold the texture of another
    // stroke. The eraser and mosaic branches below come later so that their own texture can
    // replace it.
    mMaterial->setTexture(mPatternTexture);
    if (material) mRenderer->setMaterial(material);
    if (mPenType == PenType::ERASER) {
        // The container holds strokes only, so there the eraser takes a transparent texture; on
        // screen it takes the scene behind the doodle.
        if (mOffscreen) {
            activateTransParentTexture(mRenderer->getMaterial().lock());
        } else {
            activateBackgroundTexture(mRenderer->getMaterial().lock());
        }
    } else if (mPenType == PenType::MOSAIC) {
        const std::string key = materialKey(mPenType);
        setMaterial(requestMaterial(mOffscreen ? key + kMaskKeySuffix : key));
        if (!mOffscreen) activateBackgroundTexture(mRenderer->getMaterial().lock());
    }
    // The other pens write no mask: it stays as it is under them.
    const bool keepMask = mOffscreen && !writesMask(mPenType);
    if (keepMask) glColorMaski(kMaskAttachment, GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
    ZUG_LOGD("[%s] %s start %s", mName.c_str());
    mRenderer->render(this, renderType);
    // The colour mask is GL state that outlives this draw. Left off, it would also stop later
    // strokes and clears from reaching the mask.
    if (keepMask) glColorMaski(kMaskAttachment, GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    // Undoes a material passed in by the caller, which is meant for this one draw.
    if (mRenderer->getMaterial().lock() != mMaterial) mRenderer->setMaterial(mMaterial);
    disableBlend();
}

void DoodleStroke::bind(bool offscreen) {
    mOffscreen = offscreen;
    if (!offscreen) return;
    // ONE and ZERO with ADD replace the stored colour. GL_MAX ignores the factors and keeps the
    // larger alpha, so a faint stroke cannot thin an opaque one. The eraser must be able to lower
    // alpha: writing 0 over 0.8 gives 0 with ADD, but would stay 0.8 with GL_MAX.
    setBlendEquationSeparate(GL_FUNC_ADD, writesMask(mPenType) ? GL_FUNC_ADD : GL_MAX);
    setBlendFunctionSeparate(GL_ONE, GL_ZERO, GL_ONE, GL_ZERO);
}

void DoodleStroke::unbind() {
    mOffscreen = false;
    setInitialBlend();
}

// On screen colours mix by the source alpha: at 0.25 the result is a quarter new and three
// quarters old. The alpha keeps the larger of the two values.
void DoodleStroke::setInitialBlend() {
    setBlendEquationSeparate(GL_FUNC_ADD, GL_MAX);
    setBlendFunctionSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ZERO);
}

void DoodleStroke::setPatternUri(std::string& uri) {
    mPatternUri = uri;
    if (uri.empty()) return;
    std::shared_ptr<Context> context = mContext.lock();
    if (!context) return;
    // Strokes with the same uri ask for the same key. If no texture comes back, the stroke keeps
    // the one it had.
    std::shared_ptr<Texture2D> texture = context->getTextureManager()->request2DTexture(uri + kPatternTextureSuffix, uri);
    if (!texture) return;
    mPatternTexture = texture;
    // Repeats the image, so a stroke longer than the pattern is tiled with it.
    texture->setWrapParam(GL_REPEAT);
    texture->setFilterParam(GL_LINEAR);
    if (mMaterial) mMaterial->setTexture(texture);
}

void DoodleStroke::activateBackgroundTexture(const std::shared_ptr<Material>& material) {
    std::shared_ptr<Context> context = mContext.lock();
    if (!context || !material) return;
    if (std::shared_ptr<FrameBuffer> background = context->getFrameBufferManager()->request(kBackgroundFrameBuffer)) {
        material->setTexture(background->getFrameBufferTexture());
    }
}

// Makes a single transparent pixel on first use and finds it by name afterwards. The repeat wrap
// lets any texture coordinate land on it.
void DoodleStroke::activateTransParentTexture(const std::shared_ptr<Material>& material) {
    std::shared_ptr<Context> context = mContext.lock();
    if (!context) return;
    const std::shared_ptr<TextureManager>& textures = context->getTextureManager();
    std::shared_ptr<Texture2D> texture = textures->request2DTexture(kTransparentTexture);
    if (!texture) {
        uint8_t pixel[4] = {0, 0, 0, 0};
        texture = textures->request2DTexture(kTransparentTexture, 1, 1, true, pixel);
        if (texture) texture->setWrapParam(GL_REPEAT);
    }
    if (material && texture) material->setTexture(texture);
}

}  // namespace ZUGraphics
