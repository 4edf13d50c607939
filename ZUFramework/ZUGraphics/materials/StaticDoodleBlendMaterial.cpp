/*
 * Composes finished doodle strokes and mosaic blocks over the background texture, smoothing the
 * result with five samples. init joins the shared mosaic functions with the blend functions below
 * and assembles the shader. render binds the textures, sizes the sampling for an export or for the
 * screen, and pushes the matrix that maps doodle coordinates to the background. uHasCapturedMask
 * selects whether mosaic blocks are found through the mask texture or through marks in the
 * doodle's alpha.
 */
#include "StaticDoodleBlendMaterial.h"

#include "DoodleCompositionMaterial.h"
#include "PenMaterial.h"
#include "ZUGraphics/engine/Context.h"
#include "ZUGraphics/engine/Model.h"
#include "ZUGraphics/engine/Texture.h"
#include "ZUGraphics/scene/Layer.h"

#define LOG_TAG "StaticDoodleBlendMaterial"
#include "ZUGraphics/engine/GraphicsLog.h"

namespace ZUGraphics {

namespace {

const char kDeclarations[] =
    "uniform sampler2D uTexture;"
    "uniform sampler2D uBlendTexture;"
    "uniform sampler2D uBlendMaskTexture;"
    "uniform vec2 uResolution;"
    "uniform mat4 uBackgroundMatrix;"
    "uniform vec2 uPixelPercentage;"
    "uniform float uBlockRatio;"
    "uniform bool uHasCapturedMask;";

// With a mask, red 0.5 gives k = 2 and a mosaic, over which an unmarked doodle colour is mixed by
// its alpha; k = 0 means no mosaic. Without one, a marked alpha byte of 104 passes 2 to
// blockCount. antialias hashes the loop indices, not the pixel, so every pixel uses the same four
// offsets within half a pixel: indices (0, 0) hash to 0 and shift by -0.5 pixel on both axes.
const char kBlendFunctions[] =
    "vec2 backgroundUV(vec2 uv){return (uBackgroundMatrix * vec4(uv, 0.0, 1.0)).xy;}"
    "vec4 getDoodleColor(vec2 uv){"
    "vec4 colour = texture(uBlendTexture, uv);"
    "int k = int(round(texture(uBlendMaskTexture, uv).r * 4.0));"
    "vec2 b = backgroundUV(uv);"
    "if (k >= 1 && k <= 4) {"
    "vec4 mosaic = mosaicSample(b, blockCount(k));"
    "if (!isLegacyMark(colour)) mosaic.rgb = mix(mosaic.rgb, colour.rgb, colour.a);"
    "return mosaic;"
    "}"
    "if (colour.a != 0.0) return colour;"
    "return texture(uTexture, b);"
    "}"
    "vec4 getDoodleColorWithoutCapturedMask(vec2 uv){"
    "vec4 colour = texture(uBlendTexture, uv);"
    "vec2 b = backgroundUV(uv);"
    "if (isLegacyMark(colour)) return mosaicSample(b, blockCount(int(round(colour.a * 255.0)) - 102));"
    "if (colour.a != 0.0) return colour;"
    "return texture(uTexture, b);"
    "}"
    "vec4 doodleColor(vec2 uv){"
    "return uHasCapturedMask ? getDoodleColor(uv) : getDoodleColorWithoutCapturedMask(uv);"
    "}"
    "vec2 noiseHash22(vec2 p){"
    "vec3 q = fract(vec3(p.x, p.y, p.x) * vec3(0.1031, 0.1030, 0.0973));"
    "q += dot(q, q.yzx + 33.33);"
    "return fract((q.xx + q.yz) * q.zy);"
    "}"
    "vec4 antialias(vec2 uv){"
    "vec4 sum = doodleColor(uv);"
    "for (int y = 0; y < 2; ++y) {"
    "for (int x = 0; x < 2; ++x) {"
    "vec2 jitter = 0.5 * (2.0 * noiseHash22(vec2(float(x), float(y))) - 1.0) / uResolution;"
    "sum += doodleColor(uv + jitter);"
    "}"
    "}"
    "return sum / 5.0;"
    "}";

}  // namespace

std::shared_ptr<StaticDoodleBlendMaterial> StaticDoodleBlendMaterial::create(const std::weak_ptr<Context>& context) {
    auto material = std::make_shared<StaticDoodleBlendMaterial>(context);
    material->init();
    return material;
}

void StaticDoodleBlendMaterial::initAntiAliasFunc() {
    // The mosaic functions go first because GLSL needs a function declared before it is called,
    // and the blend functions call mosaicSample, blockCount and isLegacyMark.
    mFunctionText = std::string(DoodleCompositionMaterial::mosaicFunctions()) + kBlendFunctions;
}

void StaticDoodleBlendMaterial::init() {
    mHasCapturedMask.setName("uHasCapturedMask");
    // Fills mFunctionText, so it has to precede initShader.
    initAntiAliasFunc();
    initShader("StaticDoodleBlendMaterial", kDeclarations);
}

void StaticDoodleBlendMaterial::render(Model* model, const std::shared_ptr<ShaderProgram>& program) {
    ZUG_LOGD("[%s] %s staticDoodleMat");
    std::shared_ptr<Context> context = mContext.lock();
    if (!context) return;
    bindTextures(program, mHasCapturedMask.getValue());
    // Null when the model has no live parent or the parent is not a Layer; the block ratio then
    // falls back to 1 and the background matrix is not pushed.
    std::shared_ptr<Layer> layer = std::dynamic_pointer_cast<Layer>(model->getParent().lock());
    if (context->getViewMode() == VIEW_MODE_EXPORT) {
        // An export is sized by the model itself, without the viewport or the layer's scale.
        mResolution.setValue(ZUMath::Vector2(model->getWidth(), model->getHeight()));
        mPixelPercentage.setValue(ZUMath::Vector2(0.0f, 0.0f));
        mBlockRatio.setValue(1.0f);
    } else {
        const RectInt& viewport = context->getLastViewport();
        const float w = static_cast<float>(viewport.width), h = static_cast<float>(viewport.height);
        mResolution.setValue(ZUMath::Vector2(w, h));
        mPixelPercentage.setValue(ZUMath::Vector2(1.0f / w, 1.0f / h));
        std::shared_ptr<Node> parent = layer ? layer->getParent().lock() : nullptr;
        // Uses the world scale of the layer's parent, kept away from 0 because a scale animation
        // may pass through it.
        mBlockRatio.setValue(nonZeroLayerScale(parent ? parent->getScale(TRANSFORM_SPACE_WORLD).x : 1.0f));
    }
    mPixelPercentage.render(program);
    // The check avoids building the string when debug logging is off.
    if (ZUG_DEBUG_ON()) ZUG_LOGD("[%s] %s resolution : %s", mResolution.getValue().toString().c_str());
    mResolution.render(program);
    mBlockRatio.render(program);
    mHasCapturedMask.render(program);
    const std::shared_ptr<Texture2D>& blend = mColourTexture.getValue();
    // If a condition fails, the program keeps the background matrix from an earlier push, since GL
    // uniforms persist between draws. The blend test comes first because its size is read in the
    // call.
    if (blend && layer &&
        layer->calculateBackgroundCoordination(mScratchMatrix, mDoodleScale, blend->getWidth(), blend->getHeight())) {
        mBackgroundMatrix.setValue(mScratchMatrix);
        mBackgroundMatrix.render(program);
    }
}

}  // namespace ZUGraphics
