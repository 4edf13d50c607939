/*
 * Registers a content under its own id, set beforehand; null is ignored.
 */
#include "ROVivazevazo/Common/ContentManager.h"

#include "ROVivazevazo/Storage/Content.h"

namespace ROVivazevazo {

void ContentManager::add(const std::shared_ptr<Content>& content) {
    if (content) insert(content->getID(), content);
}

}  // namespace ROVivazevazo
