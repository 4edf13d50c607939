/*
 * Draws a texture through a crop, with the model's flip, premultiplication and opacity applied.
 * The fragment shader is put together once, in init, from constant pieces of text, and the static
 * getters hand some of those pieces to other materials so that they compute the same coordinates.
 * What varies between draws goes through uniforms, which render fills from the model and the
 * texture it holds. The three predicates before render repeat the shader's colour arithmetic on
 * the CPU, so a change to the shader body has to be carried over to them.
 */
#include "TextureMaterial.h"

#include "ZUGraphics/engine/Model.h"
#include "ZUGraphics/engine/Texture.h"

#include <cmath>

#define LOG_TAG "TextureMaterial"
#include "ZUGraphics/engine/GraphicsLog.h"

namespace ZUGraphics {

namespace {

const char* precisionLine(Precision precision) {
    switch (precision) {
        case PRECISION_LOW: return "precision lowp float;";
        case PRECISION_MEDIUM: return "precision mediump float;";
        case PRECISION_HIGH: return "precision highp float;";
    }
    // A value outside the enum gives null, and setPrecision then leaves the precision line as it
    // was.
    return nullptr;
}

const char kTextureDeclarations[] =
    "uniform sampler2D uTexture;"
    "uniform float uOpacity;"
    "uniform mat4 uUVMatrix;"
    "uniform bool uFlipY;";

const char kPerspectiveDeclarations[] =
    "uniform highp mat4 uPerspectiveMatrix;"
    "uniform bool uIsPerspective;";

// A macro, because the prologue joins it to its neighbours as a literal while perspectiveWarp()
// returns the same text alone. GLSL indexes a matrix by column first, so each f is a column of p
// dotted with (x, y, 0, 1), and f3 is the divisor of the projection.
#define CUTLINE_PERSPECTIVE_WARP                                                                              \
    "if (uIsPerspective) {"                                                                                    \
    "highp mat4 p = uPerspectiveMatrix;"                                                                       \
    "highp float f0 = p[0][0] * vUV.x + p[0][1] * vUV.y + p[0][3];"                                            \
    "highp float f1 = p[1][0] * vUV.x + p[1][1] * vUV.y + p[1][3];"                                            \
    "highp float f3 = p[3][0] * vUV.x + p[3][1] * vUV.y + p[3][3];"                                            \
    "workUV = vec2(f0 / f3, f1 / f3);"                                                                         \
    "if (workUV.x < 0.0 || workUV.x > 1.0 || workUV.y < 0.0 || workUV.y > 1.0) discard;"                       \
    "}"

const char kPerspectiveWarp[] = CUTLINE_PERSPECTIVE_WARP;

// The flip mirrors inside the crop, not the whole texture: with a matrix that just scales v by
// 0.9, v = 0.2 becomes 0.18 and flips to 0.9 - 0.18 = 0.72.
const char kCroppedUVPrologue[] =
    "highp vec2 workUV = vUV;"
    CUTLINE_PERSPECTIVE_WARP
    "highp float cropRangeV = (uUVMatrix * vec4(1.0, 1.0, 1.0, 1.0)).y;"
    "highp vec2 croppedUV = (uUVMatrix * vec4(workUV, 0.0, 1.0)).xy;"
    "if (uFlipY) croppedUV.y = cropRangeV - croppedUV.y;";

const char kTextureBody[] =
    "outColor = texture(uTexture, croppedUV);"
    "if (uEnablePreMultipliedAlpha) outColor.rgb *= outColor.a;"
    "outColor.rgb *= uOpacity;"
    "outColor.a *= uOpacity;";

}  // namespace

const char* TextureMaterial::perspectiveDeclarations() { return kPerspectiveDeclarations; }

const char* TextureMaterial::croppedUVPrologue() { return kCroppedUVPrologue; }

const char* TextureMaterial::perspectiveWarp() { return kPerspectiveWarp; }

std::shared_ptr<TextureMaterial> TextureMaterial::create(const std::weak_ptr<Context>& context, Precision precision) {
    auto material = std::make_shared<TextureMaterial>(context);
    material->mName = "TextureMaterial" + std::to_string(static_cast<int>(precision));
    // Has to come before init, which generates the shader source.
    material->setPrecision(precision);
    material->init();
    return material;
}

TextureMaterial::TextureMaterial(const std::weak_ptr<Context>& context) : Material(context) {
    mMaterialType = MATERIAL_TYPE_TEXTURE;
}

void TextureMaterial::setPrecision(Precision precision) {
    if (const char* line = precisionLine(precision)) mFragShaderSource.part(FragShaderSource::PRECISION) = line;
}

void TextureMaterial::init() {
    mTexture.setName("uTexture");
    mTexture.setUnit(0);
    mUVMatrix.setName("uUVMatrix");
    mUVMatrix.setValue(ZUMath::Matrix::IDENTITY);
    mOpacityUniform.setName("uOpacity");
    mFlipY.setName("uFlipY");
    mEnablePreMultipliedAlpha.setName("uEnablePreMultipliedAlpha");
    mOpacity = 1.0f;
    std::string declarations =
        std::string(kTextureDeclarations) + kPerspectiveDeclarations + "uniform bool uEnablePreMultipliedAlpha;";
    std::string body = std::string(kCroppedUVPrologue) + kTextureBody;
    mFragShaderSource.init(declarations, body);
    mFragShaderSource.generateFragSource(false);
}

void TextureMaterial::setTexture(const std::shared_ptr<Texture>& texture) {
    ZUG_LOGD("[%s] %s id : %d", texture ? static_cast<int>(texture->getId()) : -1);
    // A texture that is not a Texture2D is stored as null, and render then skips the sampler and
    // the crop matrix.
    mTexture.setValue(std::dynamic_pointer_cast<Texture2D>(texture));
}

std::shared_ptr<Texture> TextureMaterial::getTexture() { return mTexture.getValue(); }

Texture* TextureMaterial::getMappedTexture() { return mTexture.getValue().get(); }

bool TextureMaterial::copiesTexels(const Model& model) {
    const std::shared_ptr<Texture2D>& texture = mTexture.getValue();
    // Multiplying by an alpha of 1 changes nothing, so premultiplication does not matter for an
    // opaque texture.
    return texture && model.getOpacity() * mOpacity == 1.0f &&
           (!model.isEnablePreMultipliedAlpha() || texture->isOpaque());
}

bool TextureMaterial::writesZeroOverZeroTexels(const Model& model) {
    // Zero times infinity or NaN is NaN, so a zero texel stays zero just for a finite product.
    return std::isfinite(model.getOpacity() * mOpacity);
}

bool TextureMaterial::writesZero(const Model& model) { return model.getOpacity() * mOpacity == 0.0f; }

void TextureMaterial::render(Model* model, const std::shared_ptr<ShaderProgram>& program) {
    ZUG_LOGD("[%s] %s : name : %s", model->getName().c_str());
    if (const std::shared_ptr<Texture2D>& texture = mTexture.getValue()) {
        ZUG_LOGD("[%s] %s : mTexture : %d %d %d %d, id : %d", texture->getWidth(), texture->getHeight(),
                 texture->getCropWidth(), texture->getCropHeight(), static_cast<int>(texture->getId()));
        mTexture.setUnit(0);
        mTexture.render(program);
        // Taken from the texture at draw time, since setTexture may have put in one with another
        // crop.
        mUVMatrix.setValue(texture->getCropMatrix());
        mUVMatrix.render(program);
    }
    mEnablePreMultipliedAlpha.setValue(model->isEnablePreMultipliedAlpha());
    mEnablePreMultipliedAlpha.render(program);
    mFlipY.setValue(model->isFlipY());
    mFlipY.render(program);
    // The model's and the material's opacities multiply: 0.5 and 0.5 draw at 0.25.
    mOpacityUniform.setValue(model->getOpacity() * mOpacity);
    mOpacityUniform.render(program);
    ZUG_LOGD("[%s] %s mOpacity : %f, flipY : %d", mOpacityUniform.getValue(), mFlipY.getValue() ? 1 : 0);
}

}  // namespace ZUGraphics
