// Registry of the timeline's contents by content id; threads as ElementRegistry.
#pragma once

#include <memory>

#include "ROVivazevazo/Common/ElementRegistry.h"

namespace ROVivazevazo {

class Content;

class ContentManager : public ElementRegistry<int, Content> {
public:
    using ElementRegistry::ElementRegistry;

    // Inserts under the content's id; an entry already there stays and content is dropped.
    void add(const std::shared_ptr<Content>& content);
};

}  // namespace ROVivazevazo
