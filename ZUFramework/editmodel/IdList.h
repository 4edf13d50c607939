// The id lists the edit model's elements keep of their children and animations.
#pragma once

#include <algorithm>
#include <vector>

namespace ZUCore {

// True when index names an entry of ids.
inline bool isIdIndex(int index, const std::vector<int>& ids) {
    return index >= 0 && index < static_cast<int>(ids.size());
}

// Position of the first entry of id, -1 when not listed.
inline int indexOfId(const std::vector<int>& ids, int id) {
    auto found = std::find(ids.begin(), ids.end(), id);
    return found == ids.end() ? -1 : static_cast<int>(found - ids.begin());
}

// Clears the first target of every animation of the list the animation manager holds (the list is kept).
void clearFirstTargets(const std::vector<int>& animationIds);

}  // namespace ZUCore
