/*
 * Keeps the contents by id and decides which pictures stay loaded, using one cache for media and
 * one for decorations. Loading a content also enters or refreshes it in the chosen cache;
 * unloading frees it only once that cache no longer holds its id. The caches thus act as a record
 * of recent use, while the textures remain with the contents. Both paths work on the context's
 * input colour type, and contents other than images and animated images pass through them
 * untouched.
 */
#include "ContentManager.h"

#include "Content.h"
#include "ZUGraphics/engine/Context.h"

#define LOG_TAG "ContentManager"
#include "ZUGraphics/engine/GraphicsLog.h"

namespace ZUGraphics {

namespace {
constexpr int kPreviewMediaCacheEntries = 60;
constexpr int kExportMediaCacheEntries = 5;
constexpr int kDecorationCacheEntries = 100;

bool cacheable(const std::shared_ptr<Content>& content) {
    return content && (content->getContentType() == CONTENT_KIND_IMAGE ||
                       content->getContentType() == CONTENT_KIND_ANIMATED_IMAGE);
}
}  // namespace

// The raw pointer is taken once and does not keep the context alive, so it may be used only after
// checking that the weak pointer has not expired.
ContentManager::ContentManager(const std::weak_ptr<Context>& context)
    : mContext(context), mContextOnThread(context.lock().get()) {
    std::shared_ptr<Context> locked = context.lock();
    // An expired context counts as preview and gets the larger media cache.
    const bool preview = !locked || locked->getViewMode() == VIEW_MODE_PREVIEW;
    mMediaCache = std::make_shared<ImageCache>(CACHE_TYPE_COUNT,
                                               preview ? kPreviewMediaCacheEntries : kExportMediaCacheEntries);
    mDecorationCache = std::make_shared<ImageCache>(CACHE_TYPE_COUNT, kDecorationCacheEntries);
}

void ContentManager::add(const std::shared_ptr<Content>& content) {
    // emplace() does not overwrite: a second content with an id already present is ignored, so the
    // old one has to be removed first.
    if (content) mContents.emplace(content->getId(), content);
}

// Drops only the map's reference; the entries in the two caches are not touched.
bool ContentManager::remove(int id) { return mContents.erase(id) != 0; }

std::shared_ptr<Content> ContentManager::get(int id) const {
    auto found = mContents.find(id);
    return found == mContents.end() ? nullptr : found->second;
}

bool ContentManager::isValidContent(const std::shared_ptr<Content>& content) const { return cacheable(content); }

void ContentManager::loadMediaCache(const std::shared_ptr<Content>& content) {
    loadCache(content, *mMediaCache, "loadMediaCache");
}

void ContentManager::loadDecorationCache(const std::shared_ptr<Content>& content) {
    loadCache(content, *mDecorationCache, "loadDecorationCache");
}

void ContentManager::unloadMediaCache(const std::shared_ptr<Content>& content) {
    unloadCache(content, *mMediaCache, "unloadMediaCache");
}

void ContentManager::unloadDecorationCache(const std::shared_ptr<Content>& content) {
    unloadCache(content, *mDecorationCache, "unloadDecorationCache");
}

DisplayColorType ContentManager::inputColorType() const {
    DisplayColorType input = DISPLAY_COLOR_SDR, output = DISPLAY_COLOR_SDR;
    // Once the context is gone, both types keep their SDR defaults and the caller works on SDR.
    if (mContextOnThread && !mContext.expired()) mContextOnThread->getDisplayColorType(input, output);
    return input;
}

void ContentManager::loadCache(const std::shared_ptr<Content>& content, ImageCache& cache, const char* function) {
    // A content whose source failed is reported by its layer and stays unloaded until the source changes.
    if (!cacheable(content) || content->hasFailedToLoad()) return;
    const int id = content->getId();
    const DisplayColorType type = inputColorType();
    // Loading comes before the size is read, since the cache size is defined for a loaded content.
    // A failed load returns early and leaves no new cache entry.
    if (!content->isLoaded(type)) {
        content->load(type);
        if (!content->isLoaded(type)) {
            __android_log_print(ANDROID_LOG_ERROR, LOG_TAG, "[%s] %s : id -> %d is not loaded", kLogModule, function,
                                id);
            return;
        }
        __android_log_print(ANDROID_LOG_DEBUG, LOG_TAG, "[%s] %s : id -> %d", kLogModule, function, id);
    }
    const int size = content->getCacheTargetSize();
    // Refreshing an entry of unchanged size only moves it to the front, so a steady frame allocates nothing.
    const std::shared_ptr<CacheValue>& cached = cache.get(id);
    if (cached && cached->getMemorySize() == size) return;
    // Reached for a new id or a changed size. The entry is built from the id and size alone, so
    // putting it in the cache hands over no textures.
    cache.put(id, std::make_shared<CacheValue>(id, size));
}

void ContentManager::unloadCache(const std::shared_ptr<Content>& content, const ImageCache& cache,
                                 const char* function) {
    if (!cacheable(content)) return;
    const int id = content->getId();
    // A content still in the cache stays loaded despite the request, so showing it again soon
    // needs no decoding. It is freed by a later call, after its entry has left the cache.
    if (cache.contains(id)) return;
    const DisplayColorType type = inputColorType();
    if (!content->isLoaded(type)) return;
    __android_log_print(ANDROID_LOG_DEBUG, LOG_TAG, "[%s] %s : id -> %d", kLogModule, function, id);
    content->unload(type);
}

}  // namespace ZUGraphics
