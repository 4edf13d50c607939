#define LOG_TAG "FrameDecoderComponents"
#include "FrameDecoderComponents.h"

#include <log/log.h>

#include <mutex>

namespace android {

namespace {

// The library's own components. The frame source, the output stage and the generators plug in here; until
// they do, every request is refused.
struct LibraryComponents : public FrameDecoderComponents {
    sp<FrameSource> createFrameSource(const sp<AMessage>&, int, int64_t, int64_t, status_t* err) override {
        *err = ERROR_UNSUPPORTED_SOURCE;
        return nullptr;
    }
    sp<FrameSource> createFrameSource(const sp<AMessage>&, const sp<IMediaHTTPService>&, const char*,
                                      const KeyedVector<String8, String8>*, status_t* err) override {
        *err = ERROR_UNSUPPORTED_SOURCE;
        return nullptr;
    }
    sp<OutputBufferQueue> createOutputBufferQueue() override { return nullptr; }
    sp<VideoOutputGeneratorBase> createOutputGenerator(const sp<AMessage>&, const sp<FrameSource>&,
                                                       const sp<OutputBufferQueue>&, int32_t, int32_t, bool, bool,
                                                       const sp<AMessage>&, status_t*) override {
        return nullptr;
    }
    sp<OutputBufferHandler> createOutputBufferHandler(const sp<AMessage>&, const sp<OutputBufferQueue>&) override {
        return nullptr;
    }

    static constexpr status_t ERROR_UNSUPPORTED_SOURCE = INT32_MIN;
};

std::mutex gComponentsLock;
sp<FrameDecoderComponents> gInstalled;

}  // namespace

void FrameDecoderComponents::install(const sp<FrameDecoderComponents>& components) {
    std::lock_guard<std::mutex> lock(gComponentsLock);
    gInstalled = components;
}

sp<FrameDecoderComponents> FrameDecoderComponents::current() {
    std::lock_guard<std::mutex> lock(gComponentsLock);
    if (gInstalled == nullptr) return new LibraryComponents;
    return gInstalled;
}

}  // namespace android
