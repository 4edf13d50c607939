#include "Material.h"

#include "TextureMaterial.h"

#include <cstdio>
#include <cstring>
#include <ctime>

#define LOG_TAG "Material"
#include "ZUGraphics/engine/GraphicsLog.h"

namespace ZUGraphics {

namespace {
constexpr const char* kDumpPrefix = "/storage/emulated/0/Download/Shader_";
}

FragShaderSource::FragShaderSource() {
    mParts[VERSION] = "#version 320 es\n";
    mParts[PRECISION] = "precision mediump float;";
    mParts[STAGE] = "in highp vec2 vUV;in highp vec4 outPosition;layout(location = 0) out vec4 finalColor;";
    mParts[MAIN_HEAD] = "void main(){vec4 outColor;";
    mParts[END] = "finalColor = outColor;}";
}

void FragShaderSource::init(std::string& declarations, std::string& body) {
    if (&declarations != &mParts[DECLARATIONS]) mParts[DECLARATIONS] = declarations;
    if (&body != &mParts[BODY]) mParts[BODY] = body;
}

void FragShaderSource::generateFragSource(bool dump) {
    mSource.clear();
    for (const std::string& part : mParts) mSource += part;
    const char* warp = TextureMaterial::perspectiveWarp();
    const size_t at = mSource.find(warp);
    mFlatSource.clear();
    if (at != std::string::npos) mFlatSource = std::string(mSource).erase(at, std::strlen(warp));
    if (!dump) return;
    // A debug aid only: a file that cannot be opened is skipped.
    const std::string path = kDumpPrefix + std::to_string(static_cast<long long>(std::time(nullptr))) + ".glsl";
    if (FILE* file = std::fopen(path.c_str(), "w")) {
        std::fwrite(mSource.data(), 1, mSource.size(), file);
        std::fclose(file);
    }
}

Material::Material(const std::weak_ptr<Context>& context) : mContext(context) { ZUG_LOGD_M("[%s] %s", "Material"); }

Material::~Material() { ZUG_LOGD_M("[%s] %s", "~Material"); }

}  // namespace ZUGraphics
