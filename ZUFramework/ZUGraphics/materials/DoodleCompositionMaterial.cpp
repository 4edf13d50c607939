/*
 * Composes the doodle container with a mosaic of the scene behind it, all in one fragment shader.
 * init joins the shared mosaic functions with this material's own and hands them to the base
 * class. Each render then binds the three textures and derives the resolution, block ratio and
 * background matrix from the screen buffer and the model's layer.
 */
#include "DoodleCompositionMaterial.h"

#include "PenMaterial.h"
#include "ZUGraphics/engine/Context.h"
#include "ZUGraphics/engine/FrameBuffer.h"
#include "ZUGraphics/engine/Model.h"
#include "ZUGraphics/engine/Texture.h"
#include "ZUGraphics/scene/Layer.h"

#define LOG_TAG "DoodleCompositionMaterial"
#include "ZUGraphics/engine/GraphicsLog.h"

namespace ZUGraphics {

namespace {

const char kDeclarations[] =
    "uniform sampler2D uTexture;"
    "uniform sampler2D uContainerTexture;"
    "uniform sampler2D uMaskTexture;"
    "uniform vec2 uResolution;"
    "uniform mat4 uBackgroundMatrix;"
    "uniform vec2 uPixelPercentage;"
    "uniform float uBlockRatio;";

// Blocks are square in pixels because the vertical cell count follows the aspect ratio: 36 blocks
// at ratio 1 on 1080 by 2160 give 36 by 72 cells of 30 pixels across UV 0 to 1. Averaging floor
// and ceil finds the cell's centre: 0.51 * 36 = 18.36 gives 37 / 72, about 0.514. The clamp holds
// the sample one pixel inside the background area, so edge blocks don't pull in colour from beyond
// it.
const char kMosaicFunctions[] =
    "bool isLegacyMark(vec4 c){"
    "int j = int(round(c.a * 255.0)) - 103;"
    "return j >= 0 && j <= 3 && c.r == 0.0 && c.g == 0.0 && c.b == 0.0;"
    "}"
    "float blockCount(int k){return 24.0 + 12.0 * float(k);}"
    "vec4 mosaicSample(vec2 b, float blocks){"
    "vec2 minUV = (uBackgroundMatrix * vec4(0.0, 0.0, 0.0, 1.0)).xy + uPixelPercentage;"
    "vec2 maxUV = (uBackgroundMatrix * vec4(1.0, 1.0, 0.0, 1.0)).xy - uPixelPercentage;"
    "float m1 = (blocks / uBlockRatio) * uResolution.x / 1080.0;"
    "vec2 cells = vec2(m1, m1 * uResolution.y / uResolution.x);"
    "vec2 c = (floor(b * cells) + ceil(b * cells)) / (2.0 * cells);"
    "return texture(uTexture, clamp(c, minUV, maxUV));"
    "}";

// The container and mask are read at the fragment itself, so the anti-alias samples would all be equal: one
// sample stands for them.
const char kCompositionFunctions[] =
    "vec4 getDoodleColor(vec2 uv){"
    "vec2 f = gl_FragCoord.xy / uResolution;"
    "vec4 colour = texture(uContainerTexture, f);"
    "int k = int(round(texture(uMaskTexture, f).r * 4.0));"
    "if (k >= 1 && k <= 4) {"
    "vec4 mosaic = mosaicSample(uv, blockCount(k));"
    "if (!isLegacyMark(colour)) mosaic.rgb = mix(mosaic.rgb, colour.rgb, colour.a);"
    "return mosaic;"
    "}"
    "return colour;"
    "}"
    "vec4 antialias(vec2 uv){return getDoodleColor(uv);}";

}  // namespace

const char* DoodleCompositionMaterial::mosaicFunctions() { return kMosaicFunctions; }

std::shared_ptr<DoodleCompositionMaterial> DoodleCompositionMaterial::create(const std::weak_ptr<Context>& context) {
    auto material = std::make_shared<DoodleCompositionMaterial>(context);
    material->init();
    return material;
}

void DoodleCompositionMaterial::initAntiAliasFunc() {
    // The mosaic functions come first because getDoodleColor calls them.
    mFunctionText = std::string(kMosaicFunctions) + kCompositionFunctions;
}

void DoodleCompositionMaterial::init() {
    // Has to run before initShader, which reads mFunctionText.
    initAntiAliasFunc();
    initShader("DoodleCompositionMaterial", kDeclarations);
}

void DoodleCompositionMaterial::render(Model* model, const std::shared_ptr<ShaderProgram>& program) {
    ZUG_LOGD("[%s] %s");
    std::shared_ptr<Context> context = mContext.lock();
    if (!context) return;
    bindTextures(program, true);
    const std::shared_ptr<FrameBuffer> screen = context->getScreenBuffer();
    const float w = static_cast<float>(screen->getWidth()), h = static_cast<float>(screen->getHeight());
    mResolution.setValue(ZUMath::Vector2(w, h));
    if (ZUG_DEBUG_ON()) ZUG_LOGD("[%s] %s screenBuffer : %s", mResolution.getValue().toString().c_str());
    mResolution.render(program);
    std::shared_ptr<Layer> layer = std::dynamic_pointer_cast<Layer>(model->getParent().lock());
    std::shared_ptr<Node> parent = layer ? layer->getParent().lock() : nullptr;
    // The shader divides by this ratio: a parent scale of 2 halves the block count across the
    // quad. Without a layer or a parent the scale is taken as 1.
    mBlockRatio.setValue(nonZeroLayerScale(parent ? parent->getScale(TRANSFORM_SPACE_WORLD).x : 1.0f));
    mBlockRatio.render(program);
    // One screen pixel in UV units, the margin mosaicSample keeps from the edges.
    mPixelPercentage.setValue(ZUMath::Vector2(1.0f / w, 1.0f / h));
    mPixelPercentage.render(program);
    if (!layer) return;
    if (ZUG_DEBUG_ON()) {
        ZUG_LOGD("[%s] %s screenBuffer : %s layer name : %s, layer size : %f %f, blockSizeRatio : %f",
                 mResolution.getValue().toString().c_str(), layer->getName().c_str(), layer->getWidth(),
                 layer->getHeight(), mBlockRatio.getValue());
    }
    // The matrix is uploaded only when the layer reports success; otherwise the program keeps the
    // value it had.
    if (layer->calculateBackgroundCoordination(mScratchMatrix, model->getScale(TRANSFORM_SPACE_LOCAL), -1, -1)) {
        if (ZUG_DEBUG_ON()) ZUG_LOGD("[%s] %s mBackgroundMatrix : %s", mScratchMatrix.toString().c_str());
        mBackgroundMatrix.setValue(mScratchMatrix);
        mBackgroundMatrix.render(program);
    }
}

}  // namespace ZUGraphics
