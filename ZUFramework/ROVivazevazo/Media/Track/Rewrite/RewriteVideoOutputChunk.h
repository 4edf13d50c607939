// One compressed video sample handed out for pass-through export (or its codec configuration, its end of stream
// or a read error). The sample bytes are shared read-only with the pool record built from the chunk.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "ROVivazevazo/Media/Track/OutputChunk.h"
#include "ROVivazevazo/Storage/MediaTrackInfo.h"

namespace ROVivazevazo {

class InputMediaItem;

class RewriteVideoOutputChunk : public OutputChunk {
public:
    // Flag bits; every pass-through chunk carries kFlagRewrite.
    static constexpr uint32_t kFlagSync = 1;
    static constexpr uint32_t kFlagCsd = 2;
    static constexpr uint32_t kFlagRewrite = 1024;

    int getOutputChunkType() const override { return kTypeRewriteVideo; }

    std::shared_ptr<const uint8_t[]> streamData;
    size_t streamSize = 0;
    std::weak_ptr<InputMediaItem> mediaItem;
    int32_t codecType = CODEC_TYPE_NONE;
};

}  // namespace ROVivazevazo
