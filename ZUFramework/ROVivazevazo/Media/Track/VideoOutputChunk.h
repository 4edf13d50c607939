// One video frame handed out by a track: a decoded picture that still lives in
// the decoder's buffer queue, or a frame without a picture of its own (padding,
// end padding, end of stream, error marker). Dropping the last reference posts
// the release message, which gives the decoder's buffer back on the decoder's
// looper, whichever thread drops it.
#pragma once

#include <media/stagefright/foundation/AMessage.h>
#include <memory>

#include "ROVivazevazo/Media/Track/OutputChunk.h"

namespace android {
class BufferItem;
}
namespace ZUCommon {
struct ColorAspect;
}

namespace ROVivazevazo {

class InputMediaItem;
class PVFrameInfo;

class VideoOutputChunk : public OutputChunk {
public:
    static constexpr float kDefaultFrameRate = 30.0f;
    static constexpr int kDefaultBitDepth = 8;

    VideoOutputChunk() = default;
    ~VideoOutputChunk() override;
    VideoOutputChunk(const VideoOutputChunk&) = delete;
    VideoOutputChunk& operator=(const VideoOutputChunk&) = delete;

    int getOutputChunkType() const override { return kTypeVideo; }

    // The decoder's output buffer (not owned); null for frames without a picture.
    android::BufferItem* bufferItem = nullptr;
    // Posted once when the chunk dies; null for frames without a picture.
    android::sp<android::AMessage> mReleaseMessage;
    int width = 0;
    int height = 0;
    int cropWidth = 0;
    int cropHeight = 0;
    int orientation = 0;
    int bitDepth = kDefaultBitDepth;
    int64_t durationUs = 0;
    std::weak_ptr<ZUCommon::ColorAspect> colorAspect;
    std::weak_ptr<InputMediaItem> mediaItem;
    float targetFrameRate = kDefaultFrameRate;
    std::shared_ptr<PVFrameInfo> pvFrameInfo;
};

}  // namespace ROVivazevazo
