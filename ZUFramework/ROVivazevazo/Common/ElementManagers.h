// Registries of the timeline's clips (key "I" + id), layers ("L" + id) and transitions (id); threads as
// ElementRegistry.
#pragma once

#include <memory>
#include <string>

#include "ROVivazevazo/Common/ElementRegistry.h"

namespace ROVivazevazo {

class Animation;
class InputMediaItem;
class InputMediaLayer;

class ItemManager : public ElementRegistry<std::string, InputMediaItem> {
public:
    using ElementRegistry::ElementRegistry;
    void add(const std::string& key, const std::shared_ptr<InputMediaItem>& item);
};

class LayerManager : public ElementRegistry<std::string, InputMediaLayer> {
public:
    using ElementRegistry::ElementRegistry;
    void add(const std::string& key, const std::shared_ptr<InputMediaLayer>& layer);
};

class AnimationManager : public ElementRegistry<int, Animation> {
public:
    using ElementRegistry::ElementRegistry;
    // Under the animation's own id.
    void add(const std::shared_ptr<Animation>& animation);
};

}  // namespace ROVivazevazo
