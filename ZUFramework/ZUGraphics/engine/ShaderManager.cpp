/*
 * Keeps compiled shaders by name: a name already stored returns its shader without compiling, even
 * when the source or stage passed in differs.
 */
#include "Shader.h"

#define LOG_TAG "ShaderManager"
#include "GraphicsLog.h"

namespace ZUGraphics {

std::shared_ptr<Shader> ShaderManager::request(const std::string& name, ShaderType) {
    auto it = mShaders.find(name);
    return it == mShaders.end() ? nullptr : it->second;
}

std::shared_ptr<Shader> ShaderManager::request(const std::string& name, const std::string& source, ShaderType type) {
    if (std::shared_ptr<Shader> cached = request(name, type)) return cached;
    auto shader = std::make_shared<Shader>(type);
    if (!shader->compileSource(source)) {
        ZUG_LOGE("[%s] %s Shader Compile error");
        // Nothing was stored, so the next request compiles again.
        return nullptr;
    }
    mShaders[name] = shader;
    ZUG_LOGD("[%s] %s Shader Created : %s", name.c_str());
    return shader;
}

// Programs that hold the shader keep it alive.
bool ShaderManager::release(const std::string& name) { return mShaders.erase(name) != 0; }

}  // namespace ZUGraphics
