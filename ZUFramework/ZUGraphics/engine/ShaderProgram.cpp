/*
 * Links shaders into one GL program, remembers the locations looked up in it, and stores programs
 * by key. Both linkProgram() forms check their shaders, drop the old program, store the new
 * shaders and leave the rest to link(). Locations may be asked for only after a link, since they
 * belong to the program id.
 */
#include "ShaderProgram.h"

#include "Context.h"

#include <GLES3/gl32.h>
#include <vector>

#define LOG_TAG "ShaderProgram"
#include "GraphicsLog.h"

namespace ZUGraphics {

ShaderProgram::~ShaderProgram() { deleteShaderProgram(); }

void ShaderProgram::useProgram() {
    glUseProgram(mId);
    // The context is told each time, so its record of the program in use matches GL's.
    if (std::shared_ptr<Context> context = mContext.lock()) context->setLastProgramId(mId);
}

bool ShaderProgram::link() {
    mId = glCreateProgram();
    // Attaches whichever of the three members are set, so one method serves compute and drawing
    // programs.
    for (const auto& shader : {mVertexShader, mFragmentShader, mComputeShader}) {
        if (shader) glAttachShader(mId, shader->getShaderId());
    }
    glLinkProgram(mId);
    GLint linked = 0;
    glGetProgramiv(mId, GL_LINK_STATUS, &linked);
    if (linked != 0) return true;
    GLint length = 0;
    glGetProgramiv(mId, GL_INFO_LOG_LENGTH, &length);
    if (length >= 1) {
        std::vector<char> log(static_cast<size_t>(length) + 1, '\0');
        glGetProgramInfoLog(mId, length, nullptr, log.data());
        ZUG_LOGE_M("[%s] %s", log.data());
    } else {
        ZUG_LOGE_M("[%s] Failed to link a shader program");
    }
    // Leaves id 0 and no shaders, as if never linked.
    deleteShaderProgram();
    return false;
}

bool ShaderProgram::linkProgram(const std::shared_ptr<Shader>& compute) {
    if (!compute || compute->getShaderId() == 0 || compute->getShaderType() != SHADER_TYPE_COMPUTE) return false;
    // Must precede the assignment, since it also resets the shader members.
    deleteShaderProgram();
    mComputeShader = compute;
    return link();
}

bool ShaderProgram::linkProgram(const std::shared_ptr<Shader>& vertex, const std::shared_ptr<Shader>& fragment) {
    ZUG_LOGD("[%s] %s start");
    if (!vertex || vertex->getShaderId() == 0 || vertex->getShaderType() != SHADER_TYPE_VERTEX || !fragment ||
        fragment->getShaderId() == 0 || fragment->getShaderType() != SHADER_TYPE_FRAGMENT) {
        ZUG_LOGD("[%s] %s error");
        return false;
    }
    deleteShaderProgram();
    mVertexShader = vertex;
    mFragmentShader = fragment;
    return link();
}

void ShaderProgram::deleteShaderProgram() {
    if (mId != 0) glDeleteProgram(mId);
    mId = 0;
    mVertexShader.reset();
    mFragmentShader.reset();
    mComputeShader.reset();
    // A new program may place the same names elsewhere.
    mLocations.clear();
}

int ShaderProgram::cachedLocation(const std::string& name, int (*lookUp)(unsigned, const char*)) {
    auto it = mLocations.find(name);
    if (it != mLocations.end()) return it->second;
    // A missing name gives -1, which is stored too, so GL is asked once per name.
    const int location = lookUp(mId, name.c_str());
    mLocations[name] = location;
    return location;
}

int ShaderProgram::getUniformLocation(const std::string& name) {
    return cachedLocation(name, [](unsigned id, const char* n) { return glGetUniformLocation(id, n); });
}

int ShaderProgram::getAttributeLocation(const std::string& name) {
    return cachedLocation(name, [](unsigned id, const char* n) { return glGetAttribLocation(id, n); });
}

std::shared_ptr<ShaderProgram> ShaderProgramManager::request(const std::string& key) {
    auto it = mPrograms.find(key);
    return it == mPrograms.end() ? nullptr : it->second;
}

bool ShaderProgramManager::attach(const std::string& key, const std::shared_ptr<ShaderProgram>& program) {
    // emplace() leaves an existing entry alone and reports false in second.
    return mPrograms.emplace(key, program).second;
}

bool ShaderProgramManager::detach(const std::string& key) {
    mPrograms.erase(key);
    return true;
}

}  // namespace ZUGraphics
