// The deep copy of the edit model's keyed maps (audio segments, speaker infos): values held by shared pointer,
// each filed under its own getKey().
#pragma once

#include <memory>
#include <string>
#include <unordered_map>

namespace ZUCore {

// Clears target and fills it with new copies of the non-null values of source, each under the copy's own key
// (the first of two values with one key stays). A null map on either side is treated as empty; target ==
// source is left as it is.
template <typename Value>
void deepCopyKeyedMap(std::unordered_map<std::string, std::shared_ptr<Value>>* target,
                      const std::unordered_map<std::string, std::shared_ptr<Value>>* source) {
    if (target == nullptr || target == source) {
        return;
    }
    target->clear();
    if (source == nullptr) {
        return;
    }
    for (const auto& entry : *source) {
        if (!entry.second) {
            continue;
        }
        auto copy = std::make_shared<Value>(*entry.second);
        const std::string key = copy->getKey();
        target->emplace(key, std::move(copy));
    }
}

}  // namespace ZUCore
