// Gathers PCM in the caller's output over repeated calls and decides when that output is complete.
// init reads the formats from the meta and refuses an unusable input format before the rest of the
// chain sees it. work moves input into the output and returns kResultIncomplete until the output
// is full or the last item has ended, so the caller must pass the same output again with its
// contents intact.
#define LOG_TAG "AssembleAudioPipe"
#include "ROVivazevazo/Media/Processor/AudioPipe/AssembleAudioPipe.h"

#include <log/log.h>
#include <media/stagefright/foundation/ADebug.h>

#include "ROVivazevazo/Storage/Item/InputMediaItem.h"
#include "VUVurevoruvo/Task.h"
#include "VUVurevoruvo/TaskBuffer.h"

namespace ROVivazevazo {

namespace {
constexpr const char* kModule = "ZU M/M";

// Only the front segment is asked. An empty segment queue counts as no end of stream, which keeps
// front() off an empty queue.
inline bool firstSegmentEos(const std::shared_ptr<VUVurevoruvo::TaskBuffer>& buffer) {
    return buffer->segmentCount() > 0 && buffer->getSegmentInfoQueue().front()->isEOS;
}
}  // namespace

AssembleAudioPipe::AssembleAudioPipe(const std::weak_ptr<MultimediaContext>& context,
                                     const std::shared_ptr<AudioPipe>& next)
    : AudioPipe(context, next, "AssembleAudioPipe") {}

int AssembleAudioPipe::init(const std::shared_ptr<VUVurevoruvo::Task>& meta) {
    ALOGI("[%s] %s", kModule, "init");
    CHECK(meta->findInt("inSampleRate", &mInSampleRate));
    CHECK(meta->findInt("outSampleRate", &mOutSampleRate));
    CHECK(meta->findInt("inChannelCount", &mInChannelCount));
    CHECK(meta->findInt("outChannelCount", &mOutChannelCount));
    CHECK(meta->findInt("inAudioFormat", &mInAudioFormat));
    CHECK(meta->findInt("outAudioFormat", &mOutAudioFormat));
    meta->findInt("layerId", &mLayerId);
    const int32_t frameSize = validFrameSize(mInSampleRate, mInChannelCount, mInAudioFormat);
    if (frameSize == 0) return kResultUnsupportedFormat;
    mFrameSize = frameSize;
    return AudioPipe::init(meta);
}

int AssembleAudioPipe::work(const std::shared_ptr<VUVurevoruvo::TaskBuffer>& input,
                            const std::shared_ptr<VUVurevoruvo::TaskBuffer>& output) {
    const bool withoutInput = input == nullptr || !input->available();
    // Called on turns with input too, since such a turn ends a stretch and lets the next one be
    // logged.
    if (startsTurnsWithoutInput(withoutInput)) ALOGI("[%s] %s input is not available", kModule, "work");
    if (withoutInput) return AudioPipe::work(input, output);
    ALOGD("[%s] %s IN : input (size %u, time %ld, eos %d) output (available size %u, time %ld, eos %d)", kModule,
          "work", input->size(), static_cast<long>(input->timeUs()), firstSegmentEos(input),
          output->availableConcatSize(), static_cast<long>(output->timeUs()), firstSegmentEos(output));
    CHECK(output->capacity() >= output->size());

    input->splitFrontTo(output, input->size());

    // PCM without an item cannot end the layer: it is treated as not the last item's.
    const InputMediaItem* item = firstItemOf(*output);
    const bool isLast = item != nullptr && item->isLastItem();
    const bool outputEos = firstSegmentEos(output);
    // The sum is widened to 64 bits so that it cannot wrap. With a capacity of 4096 and offset 0,
    // a range of 4096 bytes is full; 4000 bytes are not, and only the last item's end completes
    // them.
    const bool full = static_cast<uint64_t>(output->offset()) + output->rangeLength() >= output->capacity();
    if (!full && !(isLast && outputEos)) {
        ALOGE("[%s] %s NO : input (size %u, time %ld, eos %d) output (size %u, time %ld, eos %d), isLastItem %d",
              kModule, "work", input->size(), static_cast<long>(input->timeUs()), firstSegmentEos(input),
              output->size(), static_cast<long>(output->timeUs()), outputEos, isLast);
        return kResultIncomplete;
    }
    // A full output can carry the end of stream of an item that is not the last. Left in place,
    // the mark would read as the end of the layer.
    if (full && !isLast && outputEos) output->setEOS(false, 0);
    ALOGI("[%s] %s OK : input (size %u, time %ld, eos %d) output (size %u, time %ld, eos %d), isLastItem %d", kModule,
          "work", input->size(), static_cast<long>(input->timeUs()), firstSegmentEos(input), output->size(),
          static_cast<long>(output->timeUs()), firstSegmentEos(output), isLast);
    return AudioPipe::work(input, output);
}

int AssembleAudioPipe::flush() {
    return AudioPipe::flush();
}

}  // namespace ROVivazevazo
