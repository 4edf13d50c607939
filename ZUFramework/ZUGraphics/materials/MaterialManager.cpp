/*
 * Looks up, adds and removes shared materials in one ordered map, whose entries keep a material
 * alive for as long as it is stored under a key.
 */
#include "MaterialManager.h"

#include "Material.h"

namespace ZUGraphics {

MaterialManager::~MaterialManager() = default;

std::shared_ptr<Material> MaterialManager::request(const std::string& key) {
    auto it = mMaterials.find(key);
    return it == mMaterials.end() ? nullptr : it->second;
}

bool MaterialManager::attach(const std::string& key, const std::shared_ptr<Material>& material) {
    return mMaterials.emplace(key, material).second;
}

bool MaterialManager::detach(const std::string& key) {
    mMaterials.erase(key);
    return true;
}

}  // namespace ZUGraphics
