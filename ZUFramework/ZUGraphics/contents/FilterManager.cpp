/*
 * Keeps a shared reference to each registered filter until its id is removed.
 */
#include "FilterManager.h"

#include "Filter.h"

namespace ZUGraphics {

void FilterManager::add(const std::shared_ptr<Filter>& filter) {
    // The id is read once here; a later setId does not move the entry.
    if (filter) mFilters.emplace(filter->getId(), filter);
}

bool FilterManager::remove(int id) { return mFilters.erase(id) != 0; }

std::shared_ptr<Filter> FilterManager::get(int id) const {
    auto it = mFilters.find(id);
    return it == mFilters.end() ? nullptr : it->second;
}

}  // namespace ZUGraphics
