// The context analyzer's file mode on an arbitrary file: its video and audio decoders open the file by path, read
// the track formats and decode the samples on their own threads into the shared queues, which are emptied as the
// manager's analysis threads empty them (a decoder that delivers a frame limit is asked to end, as after an
// analysis error). First byte: bit 0 the video decoder, bit 1 the audio decoder (neither bit: both), bits 2-5 the
// frames taken from each before it is stopped (1 to 16); the rest is the file.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "FuzzFile.h"
#include "filemode/AudioDecoder.h"
#include "filemode/VideoDecoder.h"
#include "pipe/SharedContext.h"

using namespace MediaContextAnalyzer;

namespace {

void deleteQueued(MediaQueue<FrameBufferType>* queue) {
    while (FrameBufferType* frame = queue->front()) {
        queue->pop();
        delete frame;
    }
}

// As the video analysis thread takes frames: up to the end-of-stream frame, or the limit.
void takeVideo(SharedContext& shared, VideoDecoder& decoder, int limit) {
    for (int taken = 0;;) {
        shared.videoFilled->wait();
        FrameBufferType* frame = shared.videoQueue->front();
        if (frame == nullptr) continue;
        const bool eos = frame->mIsEos;
        shared.videoQueue->pop();
        delete frame;
        shared.videoFree->post();
        if (eos) break;
        if (++taken >= limit) {
            decoder.requestStop();
            shared.videoFree->release();
            break;
        }
    }
    decoder.stopDecoder();
}

// As the audio analysis thread takes buffers: up to the end-of-stream buffer, the last buffer of a decoder that
// ended without one, or the limit.
void takeAudio(SharedContext& shared, AudioDecoder& decoder, int limit) {
    for (int taken = 0;;) {
        shared.audioFilled->wait();
        FrameBufferType* frame = shared.audioQueue->front();
        if (frame == nullptr) {
            if (!decoder.isRunning()) break;
            continue;
        }
        const bool eos = frame->mIsEos;
        shared.audioQueue->pop();
        delete frame;
        shared.audioFree->post();
        if (eos || (!decoder.isRunning() && shared.audioQueue->front() == nullptr) || ++taken >= limit) break;
    }
    // The decoder may wait for a free place: it goes on and sees the stop.
    shared.audioFree->release();
    decoder.stopDecoder();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    constexpr int kLimitBits = 0xF;
    if (size < 1) return 0;
    const uint8_t choice = data[0];
    const bool both = (choice & 3) == 0;
    const int limit = 1 + ((choice >> 2) & kLimitBits);
    const fuzzfile::Fd file{fuzzfile::memoryFile("fuzz-file-mode", data + 1, size - 1)};
    if (file.fd < 0) return 0;
    // The decoders open the file by its path, as the analyzer is given it.
    const std::string path = "/proc/self/fd/" + std::to_string(file.fd);
    const int pathLength = static_cast<int>(path.size()) + 1;
    SharedContext shared;
    if (both || (choice & 1) != 0) {
        VideoDecoder video(&shared, path.c_str(), pathLength);
        if (video.initDecoder() == VideoDecoder::kInitOk && video.startDecoder()) {
            video.run();
            takeVideo(shared, video, limit);
        }
        video.closeDecoder();
        deleteQueued(shared.videoQueue);
    }
    if (both || (choice & 2) != 0) {
        AudioDecoder audio(&shared, path.c_str(), pathLength);
        if (audio.startDecoder() && audio.run() == 0) takeAudio(shared, audio, limit);
        audio.closeDecoder();
        deleteQueued(shared.audioQueue);
    }
    return 0;
}
