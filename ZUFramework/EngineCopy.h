// Copies of stored edit-model elements for the engine threads, which read what they are handed while the
// controller thread goes on changing the stored objects.
#pragma once

#include <memory>

namespace ZUCore {
class Element;
}

namespace ZUFramework {

// A copy that later changes of the stored element do not reach: ZUCore::copyElement, plus, for a doodle item,
// its own copy of the current stroke (the one that draws append to). Managers and the context cannot be
// copied and are handed as they are; null stays null.
std::shared_ptr<ZUCore::Element> engineCopy(const std::shared_ptr<ZUCore::Element>& stored);

}  // namespace ZUFramework
