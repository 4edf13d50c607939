/*
 * Owns one GL shader object, whose id is 0 while there is none: compiling replaces the object held
 * before, and a failed compile leaves the id at 0.
 */
#include "Shader.h"

#include <GLES3/gl32.h>
#include <vector>

#define LOG_TAG "Shader"
#include "GraphicsLog.h"

namespace ZUGraphics {

Shader::~Shader() { deleteShader(); }

void Shader::deleteShader() {
    if (mId != 0) glDeleteShader(mId);
    // Zeroed so that the next delete, the destructor's for instance, does nothing.
    mId = 0;
}

bool Shader::compileSource(const std::string& source) {
    deleteShader();
    mId = glCreateShader(mType);
    const char* text = source.c_str();
    glShaderSource(mId, 1, &text, nullptr);
    glCompileShader(mId);
    GLint compiled = 0;
    glGetShaderiv(mId, GL_COMPILE_STATUS, &compiled);
    if (compiled != 0) return true;
    GLint length = 0;
    glGetShaderiv(mId, GL_INFO_LOG_LENGTH, &length);
    if (length >= 1) {
        // One byte more than GL reports, filled with zeros, so the text ends even if the driver
        // fills its whole length.
        std::vector<char> log(static_cast<size_t>(length) + 1, '\0');
        glGetShaderInfoLog(mId, length, nullptr, log.data());
        ZUG_LOGE_M("[%s] %s", log.data());
    } else if (mType == SHADER_TYPE_VERTEX) {
        ZUG_LOGE_M("[%s] Failed to compile a vertex shader");
    } else if (mType == SHADER_TYPE_FRAGMENT) {
        ZUG_LOGE_M("[%s] Failed to compile a fragment shader");
    } else if (mType == SHADER_TYPE_COMPUTE) {
        ZUG_LOGE_M("[%s] Failed to compile a compute shader");
    }
    deleteShader();
    return false;
}

}  // namespace ZUGraphics
