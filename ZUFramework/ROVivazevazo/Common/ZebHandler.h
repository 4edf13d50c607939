// One instance of the video post-processing client with what the engine attaches to it: the two input
// surfaces, the output buffer queue the client renders into and the notification message of its callbacks.
// Used by the portrait-video handler, the video decoder and the metadata track on their own threads: the fields
// are guarded by one mutex, the client is called outside it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>

#include <gui/Surface.h>
#include <media/stagefright/foundation/AMessage.h>
#include <zeb/ZebWrapper.h>

#include "ROVivazevazo/Media/Track/BufferQueueController.h"

namespace ROVivazevazo {

class MultimediaContext;

class ZebHandler {
public:
    static constexpr size_t kParameterTypeBytes = 4;

    explicit ZebHandler(const std::weak_ptr<MultimediaContext>& context);
    ~ZebHandler();
    ZebHandler(const ZebHandler&) = delete;
    ZebHandler& operator=(const ZebHandler&) = delete;

    // Makes the client (null on failure) and, with withInputSurfaces, its two input surfaces.
    android::sp<android::ZebWrapper> create(android::ZebWrapper::ProcessingType type, bool withInputSurfaces);
    android::sp<android::ZebWrapper> getZebWrapper() const;
    // Made and initialised on first request; null when its init fails (asked again next time).
    android::sp<BufferQueueController> getZebBufferQueueController();
    void setNotify(const android::sp<android::AMessage>& notify);
    android::sp<android::AMessage> getNotify() const;
    // Initialises the client to render into the output queue: false on success, true on failure.
    bool init(const android::sp<android::AMessage>& params);
    // The depth surface for a non-zero type, the main one for 0; null when not made.
    android::sp<android::Surface> getInputSurface(int videoType);
    // Sends a block of the 32-bit type followed by size bytes of data; the client's status (-19 without client).
    int setParameter(android::ZebWrapper::ZebParameterKey key, uint32_t type, const void* data, size_t size);
    // Flushes, resets and releases the client.
    void destory();

private:
    mutable std::mutex mLock;
    std::weak_ptr<MultimediaContext> mContext;
    android::sp<android::ZebWrapper> mZebWrapper;
    android::sp<BufferQueueController> mBufferQueue;
    android::sp<android::AMessage> mNotify;
    android::sp<android::Surface> mInputSurface;
    android::sp<android::Surface> mDepthInputSurface;
};

}  // namespace ROVivazevazo
