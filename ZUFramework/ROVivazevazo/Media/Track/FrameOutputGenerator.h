// The pull interface of every producer of output chunks (the tracks); called on the consumer's thread.
#pragma once

#include <cstdint>
#include <memory>

#include "ROVivazevazo/Media/Track/OutputChunk.h"

namespace android {
struct BufferItem;
}

namespace VUVurevoruvo {
class Task;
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
    // The chunk the next getFrameOutput hands out, left in place (empty when none is ready, or for a generator
    // that cannot keep one). Pulling and keeping are one step: a consumer pulling meanwhile never gets a later
    // chunk before the kept one.
    virtual std::shared_ptr<OutputChunk> peekFrameOutput() { return nullptr; }
    // Frames the decoding side has produced so far, handed out or passed over (a seek's frames before its
    // target): a consumer that finds no chunk tells a busy source from a stuck one by it changing. 0 for a
    // generator that does not count.
    virtual uint64_t decodedFrameCount() { return 0; }
    // Keeps `task` and posts it once a chunk is ready to be pulled (at once when one is), from the producer's
    // thread; an empty task forgets the kept one. False when this generator cannot tell: the consumer then pulls
    // and asks again after a delay.
    virtual bool wakeOnNextFrame(const std::shared_ptr<VUVurevoruvo::Task>& /*task*/) { return false; }
};

}  // namespace ROVivazevazo
