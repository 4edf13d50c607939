// Test rig of the video track tests: a context, an item over a test clip, a video track that counts its
// notifications, and pulls that read each frame's index back from the picture.
#pragma once

#include <gui/BufferItem.h>
#include <ui/GraphicBuffer.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "ROVivazevazo/Common/MultimediaContext.h"
#include "ROVivazevazo/Media/Track/MediaDecoder.h"
#include "ROVivazevazo/Media/Track/VideoOutputChunk.h"
#include "ROVivazevazo/Media/Track/VideoTrack.h"
#include "ROVivazevazo/Storage/Content.h"
#include "ROVivazevazo/Storage/Item/InputVideoItem.h"
#include "support/TestSupport.h"

namespace ROVivazevazo::testing {

class CountingVideoTrack : public VideoTrack {
public:
    using VideoTrack::VideoTrack;
    void notifyPrepareNextItem() override { nextItem.fetch_add(1); }
    void notifyError(int err) override {
        errors.fetch_add(1);
        lastError.store(err);
    }
    void notifyFormatChanged(const android::sp<android::AMessage>& format) override {
        formats.fetch_add(1);
        mFormat = format;
        handleFormatChanged(format);
    }
    using VideoTrack::decoder;
    std::atomic<int> nextItem{0};
    std::atomic<int> errors{0};
    std::atomic<int> lastError{0};
    std::atomic<int> formats{0};
};

// One pulled chunk as the consumer saw it.
struct Frame {
    int64_t timeUs = -1;
    int64_t absoluteTimeMs = -1;
    int64_t durationUs = 0;
    uint32_t flags = 0;
    int index = -1;  // from the picture; -1 without one
};

// The index drawn by scripts/make-test-media: ten 16-pixel blocks in the top rows, bit 0 leftmost.
inline int readFrameIndex(const std::shared_ptr<VideoOutputChunk>& chunk) {
    if (chunk->bufferItem == nullptr || chunk->bufferItem->mGraphicBuffer == nullptr) return -1;
    const android::sp<android::GraphicBuffer>& gb = chunk->bufferItem->mGraphicBuffer;
    android_ycbcr ycbcr{};
    if (gb->lockYCbCr(android::GraphicBuffer::USAGE_SW_READ_OFTEN, &ycbcr) != android::OK) return -1;
    const bool tenBit = ycbcr.chroma_step == 4;
    int index = 0;
    for (int bit = 0; bit < 10; ++bit) {
        const size_t x = static_cast<size_t>(16 * bit + 8);
        const auto* row = static_cast<const uint8_t*>(ycbcr.y) + 16 * ycbcr.ystride;
        const int luma = tenBit ? (row[2 * x] | (row[2 * x + 1] << 8)) >> 8 : row[x];
        if (luma > 128) index |= 1 << bit;
    }
    gb->unlock();
    return index;
}

class VideoRig {
public:
    explicit VideoRig(int graphicBuffers = 4) {
        context->setNumOfGraphicBuffers(graphicBuffers);
    }
    ~VideoRig() { close(); }

    // An item playing [startMs, startMs + durationMs) of the clip, at 0 on the timeline.
    std::shared_ptr<InputVideoItem> makeItem(const std::string& clip, int64_t startMs, int64_t durationMs) {
        item = std::make_shared<InputVideoItem>(context);
        auto content = std::make_shared<Video>();
        content->setFilePath(testsupport::testMedia(clip));
        item->setContent(content);
        item->setID(11);
        item->setStartContentTimeMs(startMs);
        item->setEndContentTimeMs(startMs + durationMs);
        item->setDuration(durationMs);
        item->updateAbsoluteTime(0);
        return item;
    }

    int prepare() {
        track = std::make_shared<CountingVideoTrack>(context, nullptr);
        return track->prepare(item, -1);
    }

    bool open(const std::string& clip, int64_t startMs, int64_t durationMs) {
        makeItem(clip, startMs, durationMs);
        return prepare() == 0;
    }

    void close() {
        if (track) track->stop();
        track.reset();
    }

    // The next chunk, waiting for it.
    std::shared_ptr<VideoOutputChunk> pull() {
        std::shared_ptr<OutputChunk> chunk;
        testsupport::waitUntil([&] { return (chunk = track->getFrameOutput()) != nullptr || track->errors > 0; },
                               std::chrono::milliseconds(20000));
        return std::static_pointer_cast<VideoOutputChunk>(chunk);
    }

    static Frame take(const std::shared_ptr<VideoOutputChunk>& chunk) {
        Frame f;
        f.timeUs = chunk->timeUs;
        f.absoluteTimeMs = chunk->absoluteTimeMs;
        f.durationUs = chunk->durationUs;
        f.flags = chunk->flags;
        f.index = readFrameIndex(chunk);
        return f;
    }

    // Pulls (each chunk dropped after reading) until the end of stream or the bound.
    std::vector<Frame> drain(size_t max = 1000) {
        std::vector<Frame> frames;
        while (frames.size() < max) {
            std::shared_ptr<VideoOutputChunk> chunk = pull();
            if (!chunk) break;
            frames.push_back(take(chunk));
            if (chunk->flags == OutputChunk::kFlagEos) break;
        }
        return frames;
    }

    std::shared_ptr<MultimediaContext> context = std::make_shared<MultimediaContext>();
    std::shared_ptr<InputVideoItem> item;
    std::shared_ptr<CountingVideoTrack> track;
};

}  // namespace ROVivazevazo::testing
