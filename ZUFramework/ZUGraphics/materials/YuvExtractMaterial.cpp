#include "YuvExtractMaterial.h"

#define LOG_TAG "FragShaderSource"
#include "ZUGraphics/engine/GraphicsLog.h"

namespace ZUGraphics {

namespace {

// BT.2020 non-constant luminance, 10-bit limited range, each component a code / 1023.
const char kDeclarations[] =
    "uniform sampler2D uTexture;"
    "vec3 rgb_to_yuv(vec3 rgb){"
    "float Y=0.2627*rgb.r+0.6780*rgb.g+0.0593*rgb.b;"
    "float Cb=(rgb.b-Y)*0.531519;"
    "float Cr=(rgb.r-Y)*0.678104;"
    "return vec3((Y*876.0+64.0)*0.000977517,(Cb*896.0+512.0)*0.000977517,(Cr*896.0+512.0)*0.000977517);}";

// Codes are truncated; 0.001 of a code keeps the float error of code · 0.000977517 · 1023 from dropping an exact
// code by one (neutral chroma 512, white luma 940).
// 5-6-5: hi·2048 + 2·lo·32 = y·64.
const char kLumaBody[] =
    "vec3 yuv = rgb_to_yuv(texture(uTexture, vUV).rgb);"
    "int y = int(yuv.x * 1023.0 + 0.001);"
    "int hi = y / 32;"
    "int lo = y - 32 * hi;"
    "outColor = vec4(float(hi) / 31.0, float(2 * lo) / 63.0, 0.0, 1.0);";

// Bytes of the little-endian words u·64 and v·64.
const char kChromaBody[] =
    "vec3 yuv = rgb_to_yuv(texture(uTexture, vUV).rgb);"
    "int u = int(yuv.y * 1023.0 + 0.001);"
    "int v = int(yuv.z * 1023.0 + 0.001);"
    "outColor = vec4(float((u % 4) * 64) / 255.0, float(u / 4) / 255.0, float((v % 4) * 64) / 255.0,"
    " float(v / 4) / 255.0);";

}  // namespace

std::shared_ptr<YuvExtractMaterial> YuvExtractMaterial::create(const std::weak_ptr<Context>& context,
                                                               YuvExtractType type) {
    auto material = std::make_shared<YuvExtractMaterial>(context, type);
    material->init();
    return material;
}

YuvExtractMaterial::YuvExtractMaterial(const std::weak_ptr<Context>& context, YuvExtractType type)
    : HdrOutputMaterial(context), mExtractType(type) {}

void YuvExtractMaterial::init() {
    ZUG_LOGD("[%s] %s %d", static_cast<int>(mExtractType));
    if (mExtractType == YUV_EXTRACT_Y) {
        initY();
    } else {
        initUV();
    }
}

void YuvExtractMaterial::initY() {
    mName = "YuvExtractMaterialY";
    assemble(kDeclarations, kLumaBody);
}

void YuvExtractMaterial::initUV() {
    mName = "YuvExtractMaterialUV";
    assemble(kDeclarations, kChromaBody);
}

void YuvExtractMaterial::render(Model*, const std::shared_ptr<ShaderProgram>& program) {
    ZUG_LOGD("[%s] %s");
    bindTexture(program);
}

}  // namespace ZUGraphics
