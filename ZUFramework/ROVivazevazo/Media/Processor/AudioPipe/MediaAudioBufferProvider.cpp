// Grants frames from a fixed block in two steps: getNextBuffer lends a stretch without moving the
// read position, and releaseBuffer advances it by the frames really used. Frames lent but not
// released are therefore lent again. The PCM is not copied, so the block must outlive this
// object's use.
#define LOG_TAG "MediaAudioBufferProvider"
#include "ROVivazevazo/Media/Processor/AudioPipe/MediaAudioBufferProvider.h"

#include <log/log.h>

#include <algorithm>
#include <cstdint>

namespace ROVivazevazo {

namespace {
constexpr const char* kModule = "ZU M/M";
}

MediaAudioBufferProvider::MediaAudioBufferProvider(const void* data, size_t frameCount, size_t frameSizeBytes)
    : mData(data), mFrameCount(frameCount), mFrameSizeBytes(frameSizeBytes) {
    ALOGD("[%s] MediaAudioBufferProvider", kModule);
}

MediaAudioBufferProvider::~MediaAudioBufferProvider() {
    ALOGD("[%s] ~MediaAudioBufferProvider", kModule);
}

int32_t MediaAudioBufferProvider::getNextBuffer(Buffer* buffer) {
    const size_t available = mFrameCount - mConsumedFrames;
    const size_t requested = buffer->frameCount;
    // With 1000 frames in the block and 600 consumed, a request for 512 is granted 400, starting
    // at frame 600. A grant of zero signals the end of the block.
    const size_t granted = std::min(requested, available);
    ALOGD("[%s] getNextBuffer() requested %zu frames out of %zu frames available, and returned %zu frames", kModule,
          requested, available, granted);
    mPendingFrames = granted;
    buffer->frameCount = granted;
    if (granted == 0) {
        buffer->raw = nullptr;
        return NOT_ENOUGH_DATA;
    }
    buffer->raw = const_cast<uint8_t*>(static_cast<const uint8_t*>(mData) + mFrameSizeBytes * mConsumedFrames);
    return 0;
}

void MediaAudioBufferProvider::releaseBuffer(Buffer* buffer) {
    const size_t released = buffer->frameCount;
    if (released <= mPendingFrames) {
        ALOGD("[%s] releaseBuffer() released %zu frames out of %zu frames available to release\n", kModule, released,
              mPendingFrames);
        mConsumedFrames += released;
        mPendingFrames -= released;
    } else {
        // A release larger than the grant is cut down to it, so the position cannot run past the
        // end of the block.
        ALOGI("releaseBuffer() released %zu frames but only %zu available to release", released, mPendingFrames);
        mConsumedFrames += mPendingFrames;
        mPendingFrames = 0;
    }
    buffer->raw = nullptr;
    buffer->frameCount = 0;
}

}  // namespace ROVivazevazo
