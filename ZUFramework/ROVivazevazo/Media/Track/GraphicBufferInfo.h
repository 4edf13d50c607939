// A video frame after conversion into a render target of the graphics engine,
// as the layer's video pool keeps it for the renderer. It no longer depends on
// the chunk it was built from. Built on a dispatcher looper and read-only once
// queued.
#pragma once

#include <cstdint>
#include <memory>

namespace ROVivazevazo {

class InputMediaItem;
class PVFrameInfo;
class VideoOutputChunk;

class GraphicBufferInfo {
public:
    static constexpr float kDefaultFrameRate = 30.0f;

    virtual ~GraphicBufferInfo() = default;

    // A new record of the chunk's times, flags, layer and item, and a private
    // copy of its portrait-video information; the frame rate is the chunk's
    // target rate when that is above 0, else 30.
    static std::shared_ptr<GraphicBufferInfo> BuildFromOutputChunk(const std::shared_ptr<VideoOutputChunk>& chunk,
                                                                   int graphicBufferIndex, bool seekCompleted);
    // Fills this record the same way (the chunk may be null).
    void fillFrom(const VideoOutputChunk* chunk, int graphicBufferIndex, bool seekCompleted);

    int graphicBufferIndex = -1;
    int64_t seekTimeMs = -1;
    int64_t durationUs = 0;
    bool mIsEos = false;
    int layerIndex = -1;
    bool seekCompleted = false;
    bool mIsError = false;
    std::weak_ptr<InputMediaItem> mediaItem;
    float frameRate = kDefaultFrameRate;
    std::shared_ptr<PVFrameInfo> pvFrameInfo;
};

}  // namespace ROVivazevazo
