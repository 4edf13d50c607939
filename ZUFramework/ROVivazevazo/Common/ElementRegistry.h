// The shape shared by the element managers: an ordered map from key to shared element, an insert that never
// replaces, and a lock of its own so that audio and processor threads may look elements up while the
// "RoVivazevazo" thread adds and removes them.
#pragma once

#include <map>
#include <memory>
#include <mutex>

namespace ROVivazevazo {

class MultimediaContext;

template <typename Key, typename Value>
class ElementRegistry {
public:
    explicit ElementRegistry(const std::weak_ptr<MultimediaContext>& context) : mContext(context) {}

    // Null when nothing is stored under the key.
    std::shared_ptr<Value> get(const Key& key) const {
        std::lock_guard<std::mutex> l(mLock);
        auto it = mElements.find(key);
        return it == mElements.end() ? nullptr : it->second;
    }
    // True when an entry was erased.
    bool remove(const Key& key) {
        std::lock_guard<std::mutex> l(mLock);
        return mElements.erase(key) > 0;
    }

protected:
    // An entry already under the key stays; false then.
    bool insert(const Key& key, const std::shared_ptr<Value>& value) {
        std::lock_guard<std::mutex> l(mLock);
        return mElements.emplace(key, value).second;
    }

private:
    std::weak_ptr<MultimediaContext> mContext;
    mutable std::mutex mLock;
    std::map<Key, std::shared_ptr<Value>> mElements;
};

}  // namespace ROVivazevazo
