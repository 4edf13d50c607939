// A compiled GL shader of one stage, and the per-context cache of shaders by name. Graphics thread only.
#pragma once

#include <map>
#include <memory>
#include <string>

namespace ZUGraphics {

class Context;

enum ShaderType : uint32_t {
    SHADER_TYPE_VERTEX = 35633,
    SHADER_TYPE_FRAGMENT = 35632,
    SHADER_TYPE_COMPUTE = 37305,
};

class Shader {
public:
    explicit Shader(ShaderType type) : mType(type) {}
    virtual ~Shader();
    virtual ShaderType getShaderType() const { return mType; }
    virtual unsigned getShaderId() const { return mId; }
    virtual void load() {}
    virtual void unload() {}

    void deleteShader();
    // Compiles the source; false (logged, no shader kept) on failure.
    bool compileSource(const std::string& source);

private:
    ShaderType mType;
    unsigned mId = 0;
};

class ShaderManager {
public:
    explicit ShaderManager(const std::weak_ptr<Context>& context) : mContext(context) {}
    virtual ~ShaderManager() = default;
    // The cached shader of that name, or null; the stage plays no part.
    virtual std::shared_ptr<Shader> request(const std::string& name, ShaderType type);
    // The cached shader, else a new one compiled from the source (null, nothing cached, on failure).
    virtual std::shared_ptr<Shader> request(const std::string& name, const std::string& source, ShaderType type);
    virtual bool release(const std::string& name);

private:
    std::weak_ptr<Context> mContext;
    std::map<std::string, std::shared_ptr<Shader>> mShaders;
};

}  // namespace ZUGraphics
