/*
 * Draws a texture only where its coordinates fall inside a window around the crop centre, and
 * writes transparent black elsewhere. `init` joins the crop and perspective text borrowed from
 * TextureMaterial to the window test and generates the shader once. After that the clip type and
 * half-width are plain uniforms, so animating them needs no new shader. The half-width starts at
 * 0, which shows nothing until `setInterpolatedClip` is called.
 */
#include "ClipMaterial.h"

#include "TextureMaterial.h"
#include "ZUGraphics/engine/Model.h"
#include "ZUGraphics/engine/Texture.h"

#define LOG_TAG "ClipMaterial"
#include "ZUGraphics/engine/GraphicsLog.h"

namespace ZUGraphics {

namespace {

const char kClipDeclarations[] =
    "uniform sampler2D uTexture;"
    "uniform mat4 uUVMatrix;"
    "uniform bool uFlipY;";

const char kClipUniforms[] =
    "uniform float uClipPercentage;"
    "uniform int uClipType;";

// The centre goes through the crop matrix but the half-width does not, so it is measured in
// whole-texture coordinates. With an identity matrix 0.2 shows 0.3 < u < 0.7 and 0.5 shows the
// full width; a crop half as wide is already full at 0.25.
const char kClipBody[] =
    "highp vec2 clipCenter = (uUVMatrix * vec4(0.5, 0.5, 0.0, 1.0)).xy;"
    "highp vec2 minUV = clipCenter - uClipPercentage;"
    "highp vec2 maxUV = clipCenter + uClipPercentage;"
    "bool insideU = croppedUV.x > minUV.x && croppedUV.x < maxUV.x;"
    "bool insideV = croppedUV.y > minUV.y && croppedUV.y < maxUV.y;"
    "bool inside = uClipType == 0 ? insideU : (uClipType == 2 ? (insideU && insideV) : insideV);"
    "outColor = inside ? texture(uTexture, croppedUV) : vec4(0.0);";

}  // namespace

std::shared_ptr<ClipMaterial> ClipMaterial::create(const std::weak_ptr<Context>& context) {
    auto material = std::make_shared<ClipMaterial>(context);
    material->init();
    return material;
}

ClipMaterial::ClipMaterial(const std::weak_ptr<Context>& context) : Material(context) {
    mMaterialType = MATERIAL_TYPE_TEXTURE;
    ZUG_LOGD_M("[%s] %s", "ClipMaterial");
}

ClipMaterial::~ClipMaterial() { ZUG_LOGD_M("[%s] %s", "~ClipMaterial"); }

void ClipMaterial::init() {
    mName = "ClipMaterial";
    mTexture.init();
    mFlipY.setName("uFlipY");
    mClipPercentage.setName("uClipPercentage");
    mClipType.setName("uClipType");
    std::string declarations =
        std::string(kClipDeclarations) + TextureMaterial::perspectiveDeclarations() + kClipUniforms;
    // The prologue has to come first because the window test reads the croppedUV it declares.
    std::string body = std::string(TextureMaterial::croppedUVPrologue()) + kClipBody;
    mFragShaderSource.init(declarations, body);
    mFragShaderSource.part(FragShaderSource::PRECISION) = "precision highp float;";
    mFragShaderSource.generateFragSource(false);
}

void ClipMaterial::setTexture(const std::shared_ptr<Texture>& texture) {
    ZUG_LOGD("[%s] %s id : %d", texture ? static_cast<int>(texture->getId()) : -1);
    mTexture.setTexture(texture);
}

void ClipMaterial::render(Model* model, const std::shared_ptr<ShaderProgram>& program) {
    ZUG_LOGD("[%s] %s : name : %s", model->getName().c_str());
    // This lookup serves the log line only; the draw calls below run with or without a texture.
    if (std::shared_ptr<Texture> texture = mTexture.getTexture()) {
        ZUG_LOGD("[%s] %s : clipMaterial mTexture : %d %d %d %d, id : %d", texture->getWidth(), texture->getHeight(),
                 texture->getCropWidth(), texture->getCropHeight(), static_cast<int>(texture->getId()));
    }
    mTexture.render(program);
    mFlipY.setValue(model->isFlipY());
    mFlipY.render(program);
    mClipType.render(program);
    mClipPercentage.setValue(mInterpolatedClip);
    mClipPercentage.render(program);
}

}  // namespace ZUGraphics
