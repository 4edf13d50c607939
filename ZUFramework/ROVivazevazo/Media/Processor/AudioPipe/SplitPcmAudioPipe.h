// Cuts inputs larger than the next pipe's maximum capacity into pieces of that capacity, handed on one per call.
// Runs on the chain owner's looper.
#pragma once

#include "ROVivazevazo/Media/Processor/AudioPipe/AudioPipe.h"

namespace ROVivazevazo {

class SplitPcmAudioPipe : public AudioPipe {
public:
    SplitPcmAudioPipe(const std::weak_ptr<MultimediaContext>& context, const std::shared_ptr<AudioPipe>& next);

    int init(const std::shared_ptr<VUVurevoruvo::Task>& meta) override;
    int work(const std::shared_ptr<VUVurevoruvo::TaskBuffer>& input,
             const std::shared_ptr<VUVurevoruvo::TaskBuffer>& output) override;
    int flush() override;
    bool getInternalBufferAvailable() override;

    uint64_t nextCapacity() const { return mNextCapacity; }

private:
    // Follows a change of the next pipe's capacity; true when the buffers were replaced.
    bool refreshNextCapacity();

    std::shared_ptr<VUVurevoruvo::TaskBuffer> mBuffer;
    std::shared_ptr<VUVurevoruvo::TaskBuffer> mBufferHolder;
    uint64_t mNextCapacity = 0;
};

}  // namespace ROVivazevazo
