/*
 * Joins a fragment shader from its parts and derives two cheaper variants of it by exact text
 * search: one without the perspective warp, and one that also takes its crop from a varying. Parts
 * and feature names have to be set before generateFragSource, which rebuilds all three texts;
 * specialise later rewrites the block of #define lines in any of them. A variant whose expected
 * statements are not found stays empty.
 */
#include "Material.h"

#include "TextureMaterial.h"

#include <cstdio>
#include <cstring>
#include <ctime>

#define LOG_TAG "Material"
#include "ZUGraphics/engine/GraphicsLog.h"

namespace ZUGraphics {

namespace {

constexpr size_t kMaxFeatures = 32;
constexpr const char* kDumpPrefix = "/storage/emulated/0/Download/Shader_";
// cropFromVertex looks for this text character by character, so a shader that writes the same crop
// differently gets no vertex-crop variant from this form.
constexpr const char* kCropPrologue =
    "highp float rangeV = (uUVMatrix * vec4(1.0, 1.0, 1.0, 1.0)).y;"
    "highp vec2 croppedUV = (uUVMatrix * vec4(vUV, 0.0, 1.0)).xy;"
    "if (uFlipY) croppedUV.y = rangeV - croppedUV.y;";
constexpr const char* kUVInput = "in highp vec2 vUV;";
constexpr const char* kCroppedUVInput = "in highp vec2 vCroppedUV;";
constexpr const char* kCropFromVertex = "highp vec2 croppedUV = vCroppedUV;";
constexpr const char* kCropUniformDeclarations[] = {"uniform mat4 uUVMatrix;", "uniform highp mat4 uUVMatrix;",
                                                    "uniform bool uFlipY;"};

// Replaces the first match only; without a match it returns false and leaves the text as it was.
bool replaceOnce(std::string& text, const std::string& from, const std::string& to) {
    const size_t at = text.find(from);
    if (at == std::string::npos) return false;
    text.replace(at, from.size(), to);
    return true;
}

// `text` (without perspective) with its crop statements replaced by the varying; empty when it has none of the
// known forms or still reads the crop uniforms after them.
std::string cropFromVertex(std::string text) {
    // The texture material's prologue, its warp taken out: the same crop of workUV = vUV.
    std::string textureCrop = TextureMaterial::croppedUVPrologue();
    const std::string warp = TextureMaterial::perspectiveWarp();
    // The prologue has to contain the warp: erase throws when find returns npos.
    textureCrop.erase(textureCrop.find(warp), warp.size());
    const std::string workUV = "highp vec2 workUV = vUV;";
    // The second form declares workUV again, so that later statements reading it still compile.
    if (!replaceOnce(text, kCropPrologue, kCropFromVertex) &&
        !replaceOnce(text, textureCrop, workUV + kCropFromVertex)) {
        return std::string();
    }
    // A shader holds only some of these forms, so a failed replacement is ignored here. The search
    // below then rejects a text in which either name is still used.
    for (const char* declaration : kCropUniformDeclarations) replaceOnce(text, declaration, "");
    if (text.find("uUVMatrix") != std::string::npos || text.find("uFlipY") != std::string::npos ||
        !replaceOnce(text, kUVInput, std::string(kUVInput) + kCroppedUVInput)) {
        return std::string();
    }
    return text;
}

}  // namespace

const char* FragShaderSource::cropPrologue() { return kCropPrologue; }

FragShaderSource::FragShaderSource() {
    mParts[VERSION] = "#version 320 es\n";
    mParts[PRECISION] = "precision mediump float;";
    mParts[STAGE] = "in highp vec2 vUV;in highp vec4 outPosition;layout(location = 0) out vec4 finalColor;";
    // The body writes outColor, and the END part copies it to finalColor, the output at location
    // 0.
    mParts[MAIN_HEAD] = "void main(){vec4 outColor;";
    mParts[END] = "finalColor = outColor;}";
}

void FragShaderSource::init(std::string& declarations, std::string& body) {
    // A caller may pass the stored parts themselves, obtained through part(); those are left
    // alone.
    if (&declarations != &mParts[DECLARATIONS]) mParts[DECLARATIONS] = declarations;
    if (&body != &mParts[BODY]) mParts[BODY] = body;
}

uint32_t FragShaderSource::featureMask() const {
    const size_t count = mFeatureNames.size();
    // Three features give (1 << 3) − 1 = 7. At 32 the shift would be as wide as the type, which is
    // undefined, so the full mask is returned directly.
    return count >= kMaxFeatures ? ~0u : (1u << count) - 1u;
}

std::string FragShaderSource::defines(uint32_t features) const {
    std::string text;
    for (size_t i = 0; i < mFeatureNames.size() && i < kMaxFeatures; ++i) {
        text += "#define " + mFeatureNames[i] + ((features >> i) & 1u ? " 1\n" : " 0\n");
    }
    return text;
}

std::string FragShaderSource::specialise(const std::string& text, uint32_t features) const {
    // generateFragSource wrote this block with every switch at 1, and it is found again by
    // rebuilding it. The names must therefore not change between the two calls, or the text comes
    // back unspecialised. With names A and B, features = 1 turns the block into A 1 and B 0.
    const std::string all = defines(featureMask());
    const size_t at = text.find(all);
    if (all.empty() || at == std::string::npos) return text;
    return std::string(text).replace(at, all.size(), defines(features));
}

void FragShaderSource::generateFragSource(bool dump) {
    mSource.clear();
    for (const std::string& part : mParts) {
        mSource += part;
        // GLSL wants #version first, so the switches follow that part, which has to end in a
        // newline for the first #define to start its own line.
        if (&part == &mParts[VERSION]) mSource += defines(featureMask());
    }
    const char* warp = TextureMaterial::perspectiveWarp();
    const size_t at = mSource.find(warp);
    mFlatSource.clear();
    // An empty flat text means there was no warp; the vertex-crop variant is then made from the
    // full text.
    if (at != std::string::npos) mFlatSource = std::string(mSource).erase(at, std::strlen(warp));
    mVertexCropSource = cropFromVertex(mFlatSource.empty() ? mSource : mFlatSource);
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
