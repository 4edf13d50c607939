// Stands in for the phone driver's YUV sampling in shader texts (see ShaderRewrite.h), and glShaderSource
// applying it.
#include "EglInternal.h"

#include <platform/ShaderRewrite.h>
#include <algorithm>
#include <cstring>
#include <cctype>
#include <sstream>
#include <vector>

namespace platform {
namespace {

// Rewrites shader texts so that external samplers deliver YUV to the shader's own conversion or
// get a default one. cutline_glShaderSource() joins the source strings and passes them to
// rewriteShaderForPlatform(), which notes the plain external samplers, puts helper functions after
// the last directive, renames the Y2Y sampler type and wraps the samples of the plain ones.
// Samples through a Y2Y sampler stay unwrapped, so the shader converts them itself, for instance
// with yuv_2_rgb.
constexpr const char* kY2YSampler = "__samplerExternal2DY2YEXT";
constexpr const char* kExternalSampler = "samplerExternalOES";
// Must match the function name in kDefaultRgb, as wrapDefaultSamples() writes calls to it.
constexpr const char* kDefaultConversion = "cutline_defaultExternalRgb";

// yuv_2_rgb of GL_EXT_YUV_target on normalised 8-bit codes.
constexpr const char* kYuvToRgb = R"(#define yuvCscStandardEXT int
const int itu_601 = 0;
const int itu_601_full_range = 1;
const int itu_709 = 2;
highp vec3 yuv_2_rgb(highp vec3 yuv, int standard) {
    highp float y = yuv.x;
    highp float u = yuv.y - 128.0 / 255.0;
    highp float v = yuv.z - 128.0 / 255.0;
    if (standard != itu_601_full_range) {
        y = (y - 16.0 / 255.0) * (255.0 / 219.0);
        u *= 255.0 / 224.0;
        v *= 255.0 / 224.0;
    }
    if (standard == itu_709) return vec3(y + 1.5748 * v, y - 0.187324 * u - 0.468124 * v, y + 1.8556 * u);
    return vec3(y + 1.402 * v, y - 0.344136 * u - 0.714136 * v, y + 1.772 * u);
}
)";

// What a phone driver returns for a plain external sample of a YUV buffer: BT.601 limited range.
constexpr const char* kDefaultRgb = R"(highp vec4 cutline_defaultExternalRgb(highp vec4 yuva) {
    highp float y = (yuva.x - 16.0 / 255.0) * (255.0 / 219.0);
    highp float u = (yuva.y - 128.0 / 255.0) * (255.0 / 224.0);
    highp float v = (yuva.z - 128.0 / 255.0) * (255.0 / 224.0);
    return vec4(clamp(vec3(y + 1.402 * v, y - 0.344136 * u - 0.714136 * v, y + 1.772 * u), 0.0, 1.0), yuva.w);
}
)";


// The cast matters because isalnum is undefined for negative values, which a plain char can hold.
bool isIdentifierChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

size_t skipSpace(const std::string& t, size_t at) {
    while (at < t.size() && std::isspace(static_cast<unsigned char>(t[at]))) ++at;
    return at;
}

// Position of the next whole-word occurrence of `word` from `from`, or npos.
size_t findWord(const std::string& t, const std::string& word, size_t from) {
    for (size_t at = t.find(word, from); at != std::string::npos; at = t.find(word, at + 1)) {
        const bool startOk = at == 0 || !isIdentifierChar(t[at - 1]);
        const size_t end = at + word.size();
        if (startOk && (end >= t.size() || !isIdentifierChar(t[end]))) return at;
    }
    return std::string::npos;
}

// The identifier starting at `at` (empty when none).
std::string identifierAt(const std::string& t, size_t at) {
    size_t end = at;
    while (end < t.size() && isIdentifierChar(t[end])) ++end;
    return t.substr(at, end - at);
}

// Wraps every texture(NAME, ...) / texture2D(NAME, ...) call in the default conversion.
std::string wrapDefaultSamples(const std::string& text, const std::string& name) {
    std::string out;
    size_t from = 0;
    for (size_t at = 0; at < text.size(); ++at) {
        // Only the start of an identifier is considered, so the end of mytexture( does not match.
        if (!(at == 0 || !isIdentifierChar(text[at - 1]))) continue;
        const std::string word = identifierAt(text, at);
        if (word != "texture" && word != "texture2D") continue;
        const size_t open = skipSpace(text, at + word.size());
        // The first argument must be exactly this sampler: for tex, texture(tex, uv) becomes
        // cutline_defaultExternalRgb(texture(tex, uv)).
        if (open >= text.size() || text[open] != '(' || identifierAt(text, skipSpace(text, open + 1)) != name) continue;
        int depth = 0;
        size_t close = open;
        for (; close < text.size(); ++close) {
            if (text[close] == '(') ++depth;
            // Depth finds the call's own closing parenthesis: in texture(tex, f(uv)) the first one
            // only brings it back to 1.
            if (text[close] == ')' && --depth == 0) break;
        }
        // With no matching parenthesis, the rest of the text is copied unchanged.
        if (close >= text.size()) break;
        out.append(text, from, at - from);
        out += kDefaultConversion;
        out += '(';
        out.append(text, at, close + 1 - at);
        out += ')';
        from = close + 1;
        at = close;
    }
    out.append(text, from, std::string::npos);
    return out;
}

}  // namespace

std::string rewriteShaderForPlatform(const std::string& text) {
    const bool y2y = text.find(kY2YSampler) != std::string::npos || text.find("GL_EXT_YUV_target") != std::string::npos;
    // Texts without external sampling come back untouched, which the caller detects by comparing.
    if (!y2y && text.find(kExternalSampler) == std::string::npos) return text;

    // Names of the plain external samplers, before the Y2Y ones take the same type.
    std::vector<std::string> defaultSamplers;
    for (size_t at = findWord(text, kExternalSampler, 0); at != std::string::npos;
         at = findWord(text, kExternalSampler, at + 1)) {
        const std::string name = identifierAt(text, skipSpace(text, at + strlen(kExternalSampler)));
        // A precision statement has a semicolon after the type and so gives no name.
        if (!name.empty()) defaultSamplers.push_back(name);
    }

    std::istringstream in(text);
    std::vector<std::string> lines;
    std::string line;
    size_t lastDirective = std::string::npos;
    bool hasExternalExtension = false;
    while (std::getline(in, line)) {
        // A blank line finds no character; min() then makes the start the line's size, as substr
        // throws beyond it.
        const std::string trimmed = line.substr(std::min(line.find_first_not_of(" \t"), line.size()));
        // This directive is dropped because the prelude supplies the conversion function and the
        // sampler type is replaced.
        if (trimmed.rfind("#extension", 0) == 0 && trimmed.find("GL_EXT_YUV_target") != std::string::npos) continue;
        if (trimmed.rfind("#extension", 0) == 0 && trimmed.find("GL_OES_EGL_image_external") != std::string::npos) {
            hasExternalExtension = true;
        }
        // Taken before push_back, so it is the index of this very line among those kept.
        if (trimmed.rfind("#version", 0) == 0 || trimmed.rfind("#extension", 0) == 0) lastDirective = lines.size();
        lines.push_back(line);
    }
    std::string prelude;
    // Comes first in the prelude, since GLSL wants #extension lines ahead of other code. For the
    // same reason the prelude goes right after the last directive.
    if (!hasExternalExtension) prelude += "#extension GL_OES_EGL_image_external_essl3 : require\n";
    if (y2y) prelude += kYuvToRgb;
    if (!defaultSamplers.empty()) prelude += kDefaultRgb;

    std::string out;
    for (size_t i = 0; i < lines.size(); ++i) {
        // With no directive at all, the prelude goes before the first line.
        if (i == 0 && lastDirective == std::string::npos) out += prelude;
        out += lines[i];
        out += '\n';
        if (i == lastDirective) out += prelude;
    }
    // Searching on from the same position ends, as the replacement does not contain the name
    // searched for.
    for (size_t at = out.find(kY2YSampler); at != std::string::npos; at = out.find(kY2YSampler, at)) {
        out.replace(at, strlen(kY2YSampler), kExternalSampler);
    }
    // Done last, on the finished text; the inserted helpers contain no texture calls, so they are
    // not wrapped.
    for (const std::string& name : defaultSamplers) out = wrapDefaultSamples(out, name);
    return out;
}

}  // namespace platform

// Joins the strings before rewriting, because a sampler's declaration and its use may be in
// different ones. As in GL, a missing or negative length means the string ends at its null
// character.
extern "C" void cutline_glShaderSource(unsigned int shader, int count, const char* const* strings, const int* lengths) {
    std::string text;
    for (int i = 0; i < count && strings != nullptr; ++i) {
        if (strings[i] == nullptr) continue;
        if (lengths != nullptr && lengths[i] >= 0) {
            text.append(strings[i], static_cast<size_t>(lengths[i]));
        } else {
            text.append(strings[i]);
        }
    }
    const std::string rewritten = platform::rewriteShaderForPlatform(text);
    // Nothing to change: the caller's strings and lengths go on as they came.
    if (rewritten == text) {
        glShaderSource(shader, count, strings, lengths);
        return;
    }
    // The pointer needs to live only for the call, as glShaderSource copies the text.
    const char* source = rewritten.c_str();
    glShaderSource(shader, 1, &source, nullptr);
}
