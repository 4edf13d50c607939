#include "ROVivazevazo/Common/ContentManager.h"

#include "ROVivazevazo/Storage/Content.h"

namespace ROVivazevazo {

ContentManager::ContentManager(const std::weak_ptr<MultimediaContext>& context) : mContext(context) {}

void ContentManager::add(const std::shared_ptr<Content>& content) {
    if (!content) return;
    std::lock_guard<std::mutex> l(mLock);
    mContents.emplace(content->getID(), content);
}

std::shared_ptr<Content> ContentManager::get(int id) const {
    std::lock_guard<std::mutex> l(mLock);
    auto it = mContents.find(id);
    return it == mContents.end() ? nullptr : it->second;
}

bool ContentManager::remove(int id) {
    std::lock_guard<std::mutex> l(mLock);
    return mContents.erase(id) > 0;
}

}  // namespace ROVivazevazo
