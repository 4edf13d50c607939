// A linked GL program with its shaders and a cache of uniform and attribute locations, and the per-context
// cache of programs by key. Graphics thread only.
#pragma once

#include "Shader.h"

#include <map>
#include <memory>
#include <string>

namespace ZUGraphics {

class ShaderProgram {
public:
    explicit ShaderProgram(const std::weak_ptr<Context>& context) : mContext(context) {}
    virtual ~ShaderProgram();
    virtual void useProgram();
    virtual bool linkProgram(const std::shared_ptr<Shader>& compute);
    virtual bool linkProgram(const std::shared_ptr<Shader>& vertex, const std::shared_ptr<Shader>& fragment);
    virtual std::shared_ptr<Shader> getVertexShader() const { return mVertexShader; }
    virtual std::shared_ptr<Shader> getFragmentShader() const { return mFragmentShader; }
    virtual std::shared_ptr<Shader> getComputeShader() const { return mComputeShader; }

    void deleteShaderProgram();
    // Cached after the first look-up (also -1); one cache serves uniforms and attributes.
    int getUniformLocation(const std::string& name);
    int getAttributeLocation(const std::string& name);
    unsigned getProgramId() const { return mId; }

private:
    bool link();
    int cachedLocation(const std::string& name, int (*lookUp)(unsigned, const char*));

    std::weak_ptr<Context> mContext;
    unsigned mId = 0;
    std::shared_ptr<Shader> mVertexShader;
    std::shared_ptr<Shader> mFragmentShader;
    std::shared_ptr<Shader> mComputeShader;
    std::map<std::string, int> mLocations;
};

class ShaderProgramManager {
public:
    explicit ShaderProgramManager(const std::weak_ptr<Context>& context) : mContext(context) {}
    virtual ~ShaderProgramManager() = default;
    virtual std::shared_ptr<ShaderProgram> request(const std::string& key);
    virtual std::map<std::string, std::shared_ptr<ShaderProgram>>& requestAll() { return mPrograms; }
    // False, keeping the stored program, when the key is taken.
    virtual bool attach(const std::string& key, const std::shared_ptr<ShaderProgram>& program);
    virtual bool detach(const std::string& key);

private:
    std::weak_ptr<Context> mContext;
    std::map<std::string, std::shared_ptr<ShaderProgram>> mPrograms;
};

}  // namespace ZUGraphics
