// The per-context registry through which models share materials by key (the key is the caller's choice, not
// the material's name). "ZuGraphics" thread only.
#pragma once

#include <map>
#include <memory>
#include <string>

namespace ZUGraphics {

class Context;
class Material;

class MaterialManager {
public:
    explicit MaterialManager(const std::weak_ptr<Context>& context) : mContext(context) {}
    virtual ~MaterialManager();
    // The stored material, or empty.
    virtual std::shared_ptr<Material> request(const std::string& key);
    virtual std::map<std::string, std::shared_ptr<Material>>& requestAllMaterials() { return mMaterials; }
    // False, keeping the stored material, when the key is taken.
    virtual bool attach(const std::string& key, const std::shared_ptr<Material>& material);
    // True whether or not the key was present.
    virtual bool detach(const std::string& key);

private:
    std::weak_ptr<Context> mContext;
    std::map<std::string, std::shared_ptr<Material>> mMaterials;
};

}  // namespace ZUGraphics
