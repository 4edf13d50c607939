// Last pipe of a chain: packs the PCM that reaches it into the caller's output and says whether the output is
// complete. Runs on the chain owner's looper.
#pragma once

#include "ROVivazevazo/Media/Processor/AudioPipe/AudioPipe.h"

namespace ROVivazevazo {

class AssembleAudioPipe : public AudioPipe {
public:
    AssembleAudioPipe(const std::weak_ptr<MultimediaContext>& context, const std::shared_ptr<AudioPipe>& next);

    int init(const std::shared_ptr<VUVurevoruvo::Task>& meta) override;
    // 0 when the output is full or ends the layer's last item with end of stream; kResultIncomplete otherwise.
    int work(const std::shared_ptr<VUVurevoruvo::TaskBuffer>& input,
             const std::shared_ptr<VUVurevoruvo::TaskBuffer>& output) override;
    int flush() override;

private:
    int32_t mLayerId = -1;
};

}  // namespace ROVivazevazo
