// Holds one process-wide set of component factories behind a mutex and supplies a default set when
// none is installed. The default builds sources, queues and handlers, but gives no generator.
#define LOG_TAG "FrameDecoderComponents"
#include "FrameDecoderComponents.h"

#include <log/log.h>

#include <mutex>

#include "source/GenericFrameSource.h"

namespace android {

namespace {

// The library's own components. The generators plug in here; until they do, a run is refused.
struct LibraryComponents : public FrameDecoderComponents {
    sp<FrameSource> createFrameSource(const sp<AMessage>& notify, int fd, int64_t offset, int64_t length,
                                      status_t* err) override {
        sp<GenericFrameSource> source = new GenericFrameSource(notify);
        *err = source->setDataSource(fd, offset, length);
        // On a refusal the reason stays in *err and the local reference to the source is dropped.
        return *err == OK ? source : nullptr;
    }
    sp<FrameSource> createFrameSource(const sp<AMessage>& notify, const sp<IMediaHTTPService>& httpService,
                                      const char* url, const KeyedVector<String8, String8>* headers,
                                      status_t* err) override {
        sp<GenericFrameSource> source = new GenericFrameSource(notify);
        *err = source->setDataSource(httpService, url, headers);
        return *err == OK ? source : nullptr;
    }
    sp<OutputBufferQueue> createOutputBufferQueue() override { return new OutputBufferQueue; }
    sp<VideoOutputGeneratorBase> createOutputGenerator(const sp<AMessage>&, const sp<FrameSource>&,
                                                       const sp<OutputBufferQueue>&, int32_t, int32_t, bool, bool,
                                                       const sp<AMessage>&, status_t*) override {
        // Leaves *err untouched, so the caller sees null together with the value it put there
        // itself.
        return nullptr;
    }
    sp<OutputBufferHandler> createOutputBufferHandler(const sp<AMessage>& notify,
                                                      const sp<OutputBufferQueue>& queue) override {
        return new OutputBufferHandler(notify, queue);
    }
};

std::mutex gComponentsLock;
// Guarded by gComponentsLock; null stands for the default set.
sp<FrameDecoderComponents> gInstalled;

}  // namespace

void FrameDecoderComponents::install(const sp<FrameDecoderComponents>& components) {
    std::lock_guard<std::mutex> lock(gComponentsLock);
    // Whoever already holds the previous set keeps it through its own reference. If this was the
    // last reference, the old set is destroyed under the lock, so its destructor must not call
    // install or current.
    gInstalled = components;
}

sp<FrameDecoderComponents> FrameDecoderComponents::current() {
    std::lock_guard<std::mutex> lock(gComponentsLock);
    // Each call makes a new object; it has no fields, so one serves as well as another.
    if (gInstalled == nullptr) return new LibraryComponents;
    return gInstalled;
}

}  // namespace android
