/*
 * Stores clips, layers and animations through ElementRegistry::insert, which takes the lock and
 * keeps an entry already under the key. A second add under the same key therefore leaves the first
 * element in place.
 */
#include "ROVivazevazo/Common/ElementManagers.h"

#include <android/log.h>

#include "ROVivazevazo/Common/MultimediaLog.h"
#include "ROVivazevazo/Storage/Animation.h"

namespace ROVivazevazo {

namespace {
void logAdded(const char* tag, const std::string& key) {
    __android_log_print(ANDROID_LOG_DEBUG, tag, "[%s] %s item [%s] is added.", kLogModule, "add", key.c_str());
}
}  // namespace

void ItemManager::add(const std::string& key, const std::shared_ptr<InputMediaItem>& item) {
    insert(key, item);
    logAdded("MediaItemManager", key);
}

void LayerManager::add(const std::string& key, const std::shared_ptr<InputMediaLayer>& layer) {
    insert(key, layer);
    logAdded("MediaLayerManager", key);
}

void AnimationManager::add(const std::shared_ptr<Animation>& animation) {
    // The key is read from the animation itself, so null cannot be stored.
    if (animation) insert(animation->getId(), animation);
}

}  // namespace ROVivazevazo
