// The pull interface of every producer of output chunks (the tracks); called on the consumer's thread.
#pragma once

#include <memory>

#include "ROVivazevazo/Media/Track/OutputChunk.h"

namespace android {
struct BufferItem;
}

namespace ROVivazevazo {

class FrameOutputGenerator {
public:
    virtual ~FrameOutputGenerator() = default;
    // The next chunk, or empty when none is ready yet.
    virtual std::shared_ptr<OutputChunk> getFrameOutput() = 0;
    virtual std::shared_ptr<OutputChunk> getFirstFrameOutput() { return nullptr; }
    virtual std::shared_ptr<OutputChunk> getLastFrameOutput() { return nullptr; }
    virtual void releaseBufferItem(android::BufferItem* /*item*/) {}
    // Takes back a chunk that getFrameOutput handed out and its taker did not use, so that the next
    // getFrameOutput hands it out again; a generator that cannot drops it.
    virtual void putBackFrameOutput(const std::shared_ptr<OutputChunk>& /*chunk*/) {}
};

}  // namespace ROVivazevazo
