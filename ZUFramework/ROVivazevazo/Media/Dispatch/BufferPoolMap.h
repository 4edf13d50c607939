// The player's pools of one kind by layer id: the player inserts and erases entries under the mutex, the
// renderers hold the record weakly and read it under the same mutex, visiting layers in ascending id.
#pragma once

#include <map>
#include <memory>
#include <mutex>

namespace ROVivazevazo {

template <typename Key, typename Pool>
struct BufferPoolMap {
    std::mutex mLock;
    std::map<Key, Pool> mPools;
};

}  // namespace ROVivazevazo
