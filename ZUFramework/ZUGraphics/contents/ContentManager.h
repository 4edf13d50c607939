// Every content of the graphics engine by its id, and the two least-recently-used caches (media and decoration
// layers) that decide which image contents stay loaded while the timeline moves: a content that leaves the screen
// is freed only once it has also dropped out of its cache. Made by Context::initialize; "ZuGraphics" thread only.
#pragma once

#include "ImageCache.h"
#include "ZUGraphics/Interface/ZuGraphicsTypes.h"

#include <map>
#include <memory>

namespace ZUGraphics {

class Content;
class Context;

class ContentManager {
public:
    // Media cache of 60 entries in preview, 5 in export; decoration cache of 100.
    explicit ContentManager(const std::weak_ptr<Context>& context);

    // Keeps the earlier content when the id is taken.
    void add(const std::shared_ptr<Content>& content);
    bool remove(int id);
    std::shared_ptr<Content> get(int id) const;

    // Loads the content for the context's input colour type when needed and records it as used.
    void loadMediaCache(const std::shared_ptr<Content>& content);
    void loadDecorationCache(const std::shared_ptr<Content>& content);
    // Frees the content unless its cache still holds it.
    void unloadMediaCache(const std::shared_ptr<Content>& content);
    void unloadDecorationCache(const std::shared_ptr<Content>& content);
    // Only image and animated image contents are cached.
    bool isValidContent(const std::shared_ptr<Content>& content) const;

    std::shared_ptr<ImageCache> getMediaCache() const { return mMediaCache; }
    std::shared_ptr<ImageCache> getDecorationCache() const { return mDecorationCache; }

private:
    void loadCache(const std::shared_ptr<Content>& content, ImageCache& cache, const char* function);
    void unloadCache(const std::shared_ptr<Content>& content, const ImageCache& cache, const char* function);
    DisplayColorType inputColorType() const;

    std::weak_ptr<Context> mContext;
    // The same context, read on every cache call without taking a reference: while the weak reference has not
    // expired it is alive, since the manager and its context are used on the graphics thread only.
    Context* mContextOnThread;
    std::map<int, std::shared_ptr<Content>> mContents;
    std::shared_ptr<ImageCache> mMediaCache;
    std::shared_ptr<ImageCache> mDecorationCache;
};

}  // namespace ZUGraphics
