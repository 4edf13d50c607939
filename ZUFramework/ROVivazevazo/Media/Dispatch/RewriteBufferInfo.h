// The pool record of one pass-through sample: the frame record's times and flags plus the sample bytes, shared
// read-only with the chunk they came from. Built on a dispatcher looper and read-only once queued.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "ROVivazevazo/Media/Track/GraphicBufferInfo.h"
#include "ROVivazevazo/Storage/MediaTrackInfo.h"

namespace ROVivazevazo {

class RewriteVideoOutputChunk;

class RewriteBufferInfo : public GraphicBufferInfo {
public:
    // A new record of the chunk; its render-target index is always -1.
    static std::shared_ptr<RewriteBufferInfo> BuildFromRewriteOutputChunk(
        const std::shared_ptr<RewriteVideoOutputChunk>& chunk, int graphicBufferIndex, bool seekCompleted);
    // Fills this record from the chunk (the chunk may be null).
    void fillFrom(const RewriteVideoOutputChunk* chunk, bool seekCompleted);

    std::shared_ptr<const uint8_t[]> streamData;
    int streamSize = 0;
    bool isCsd = false;
    int codecType = CODEC_TYPE_NONE;
    int64_t bufferTimeUS = -1;
};

}  // namespace ROVivazevazo
