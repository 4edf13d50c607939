/*
 * Draws a texture with its coordinates shifted by a travelling wave. init() names the uniforms and
 * assembles the shader; the setters store the wave in model units, degrees and milliseconds.
 * render() converts these into the shader's units on each draw, using the model's current size,
 * and switches the shift off when no valid wave can be formed.
 */
#include "WaveMaterial.h"

#include "ZUGraphics/engine/Model.h"
#include "ZUGraphics/engine/Texture.h"
#include "math/Vector2.h"

#define LOG_TAG "WaveMaterial"
#include "ZUGraphics/engine/GraphicsLog.h"

namespace ZUGraphics {

namespace {

constexpr float kPi = 3.1415927f;
constexpr float kDegreesPerHalfTurn = 180.0f;

// The projection of a coordinate on the wave direction is scaled by 1/√2 so that the unit square's diagonal
// spans one cycle at 45 degrees.
const char kWaveDeclarations[] =
    "uniform sampler2D uTexture;"
    "uniform mat4 uUVMatrix;"
    "uniform bool uFlipY;"
    "uniform float uSpeed;"
    "uniform float uWidth;"
    "uniform float uHeight;"
    "uniform float uRadian;"
    "uniform bool uEnable;"
    "const float PI = 3.141592;"
    "const float K = 0.70710678118;"
    "vec2 calculateWave(vec2 uv) {"
    "float position = K * (uv.x * cos(uRadian) + uv.y * sin(uRadian));"
    "float cycle = PI * (2.0 * position - 1.0);"
    "return vec2(cos(uWidth * cycle + uSpeed) * uHeight, sin(uWidth * cycle + uSpeed) * uHeight);"
    "}";

// The coordinate is cropped first, then flipped within the crop, then displaced. If the matrix
// scales v by 0.75, a vUV.y of 0.25 becomes 0.1875 and flips to 0.5625, which stays inside the
// cropped range.
const char kWaveBody[] =
    "highp float cropRangeV = (uUVMatrix * vec4(1.0, 1.0, 1.0, 1.0)).y;"
    "highp vec2 croppedUV = (uUVMatrix * vec4(vUV, 0.0, 1.0)).xy;"
    "if (uFlipY) croppedUV.y = cropRangeV - croppedUV.y;"
    "highp vec2 finalUV = uEnable ? croppedUV + calculateWave(croppedUV) : croppedUV;"
    "outColor = texture(uTexture, finalUV);";

}  // namespace

std::shared_ptr<WaveMaterial> WaveMaterial::create(const std::weak_ptr<Context>& context) {
    auto material = std::make_shared<WaveMaterial>(context);
    material->init();
    return material;
}

WaveMaterial::WaveMaterial(const std::weak_ptr<Context>& context) : Material(context) {
    mMaterialType = MATERIAL_TYPE_TEXTURE;
    ZUG_LOGD_M("[%s] %s", "WaveMaterial");
}

WaveMaterial::~WaveMaterial() { ZUG_LOGD_M("[%s] %s", "~WaveMaterial"); }

void WaveMaterial::init() {
    mName = "WaveMaterial";
    mTexture.init();
    mFlipY.setName("uFlipY");
    mSpeedUniform.setName("uSpeed");
    mWidthUniform.setName("uWidth");
    mHeightUniform.setName("uHeight");
    mRadian.setName("uRadian");
    mEnable.setName("uEnable");
    // A zero width counts as no wave in render(), so the texture is drawn undisplaced until
    // setWidth() supplies a wavelength.
    mWidth = mHeight = mSpeed = mDegree = 0.0f;
    mEnable.setValue(true);
    std::string declarations = kWaveDeclarations;
    std::string body = kWaveBody;
    mFragShaderSource.init(declarations, body);
    mFragShaderSource.part(FragShaderSource::PRECISION) = "precision highp float;";
    mFragShaderSource.generateFragSource(false);
}

void WaveMaterial::setTexture(const std::shared_ptr<Texture>& texture) {
    ZUG_LOGD("[%s] %s wave id : %d", texture ? static_cast<int>(texture->getId()) : -1);
    mTexture.setTexture(texture);
}

// An invalid size or wavelength does not end the method early: the uniforms are still sent, with
// finite values, and only uEnable turns the displacement off. The amplitude is half the wave
// height as a fraction of the model height, so height 100 on a model 1000 high gives 0.05.
void WaveMaterial::render(Model* model, const std::shared_ptr<ShaderProgram>& program) {
    ZUG_LOGD("[%s] %s : name : %s", model->getName().c_str());
    if (std::shared_ptr<Texture> texture = mTexture.getTexture()) {
        ZUG_LOGD("[%s] %s : waveMaterial mTexture : %d %d %d %d", texture->getWidth(), texture->getHeight(),
                 texture->getCropWidth(), texture->getCropHeight());
    }
    mTexture.render(program);
    const ZUMath::Vector2 resolution(model->getWidth(), model->getHeight());
    bool enable = true;
    if (resolution.x == 0.0f || resolution.y == 0.0f) {
        ZUG_LOGE("[%s] %s : Invalid Resolution size : %s", resolution.toString().c_str());
        enable = false;
    }
    if (mWidth == 0.0f) {
        ZUG_LOGI("[%s] %s : Invalid Width size : %f", mWidth);
        mWidthUniform.setValue(0.0f);
        enable = false;
    } else {
        // The number of wavelengths that fit the model's width: 1000 with a wavelength of 250
        // gives 4, so the phase makes four turns along the diagonal at 45 degrees.
        mWidthUniform.setValue(resolution.x / mWidth);
    }
    mWidthUniform.render(program);
    // A zero height would make the amplitude infinite; it is unused then, so keep the uniform finite.
    mHeightUniform.setValue(resolution.y != 0.0f ? mHeight / (2.0f * resolution.y) : 0.0f);
    mHeightUniform.render(program);
    // Phase in radians: a speed of 0.01 at 500 ms gives 5. The cast keeps the product in float.
    mSpeedUniform.setValue(mSpeed * static_cast<float>(mTime));
    mSpeedUniform.render(program);
    mRadian.setValue(mDegree * kPi / kDegreesPerHalfTurn);
    mRadian.render(program);
    // Set on each draw, because the value is stored in the uniform and an earlier invalid draw may
    // have left it false.
    mEnable.setValue(enable);
    mEnable.render(program);
    mFlipY.setValue(model->isFlipY());
    mFlipY.render(program);
    ZUG_LOGD("[%s] %s : Resolution : %s, width : %f, height : %f, speed : %f, degree : %f, time : %ld, enable %d",
             resolution.toString().c_str(), mWidth, mHeight, mSpeed, mDegree, mTime, enable ? 1 : 0);
}

}  // namespace ZUGraphics
