/*
 * Copies a stored element, then gives a copied doodle a new object for its current stroke, since
 * points appended to the shared stroke would otherwise show in the copy.
 */
#include "EngineCopy.h"

#include "editmodel/DoodleItem.h"
#include "editmodel/DoodleStroke.h"
#include "editmodel/ElementFactory.h"

namespace ZUFramework {

std::shared_ptr<ZUCore::Element> engineCopy(const std::shared_ptr<ZUCore::Element>& stored) {
    if (!stored) return nullptr;
    std::shared_ptr<ZUCore::Element> copy = ZUCore::copyElement(stored);
    if (!copy) return stored;
    auto doodle = std::dynamic_pointer_cast<ZUCore::DoodleItem>(copy);
    if (doodle) {
        auto strokes = doodle->getStrokeList();
        const int current = doodle->getCurrentStrokeIndex();
        // A negative index, one past the end or an empty slot leaves the stroke list as copied.
        if (strokes && current >= 0 && static_cast<size_t>(current) < strokes->size() && (*strokes)[current]) {
            (*strokes)[current] = std::make_shared<ZUCore::DoodleStroke>(*(*strokes)[current]);
        }
    }
    return copy;
}

}  // namespace ZUFramework
