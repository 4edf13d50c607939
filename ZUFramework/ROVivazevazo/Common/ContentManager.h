// Registry of the timeline's contents by content id. Changed on the "RoVivazevazo" thread by the converter and
// the engine front; guarded by its own lock so that other threads may look contents up.
#pragma once

#include <map>
#include <memory>
#include <mutex>

namespace ROVivazevazo {

class Content;
class MultimediaContext;

class ContentManager {
public:
    explicit ContentManager(const std::weak_ptr<MultimediaContext>& context);

    // Inserts under the content's id; an entry already there stays and content is dropped.
    void add(const std::shared_ptr<Content>& content);
    // Null when no content has that id.
    std::shared_ptr<Content> get(int id) const;
    // True when an entry was erased.
    bool remove(int id);

private:
    std::weak_ptr<MultimediaContext> mContext;
    mutable std::mutex mLock;
    std::map<int, std::shared_ptr<Content>> mContents;
};

}  // namespace ROVivazevazo
