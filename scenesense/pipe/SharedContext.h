// The file-mode queues and counting semaphores shared by the decoder threads and the analysis threads.
#pragma once

#include "pipe/FrameBufferType.h"
#include "pipe/MediaQueue.h"
#include "pipe/Semaphore.h"

#include <cstdint>

namespace MediaContextAnalyzer {

struct SharedContext {
    static constexpr uint64_t kFreePlaces = 5;  // per medium

    SharedContext();
    ~SharedContext();
    SharedContext(const SharedContext&) = delete;
    SharedContext& operator=(const SharedContext&) = delete;

    MediaQueue<FrameBufferType>* videoQueue;
    MediaQueue<FrameBufferType>* audioQueue;
    Semaphore* videoFilled;  // frames waiting in videoQueue
    Semaphore* videoFree;    // free places for the video decoder
    Semaphore* audioFilled;  // buffers waiting in audioQueue
    Semaphore* audioFree;    // free places for the audio decoder
    Semaphore* audioDone;    // posted by the audio analysis thread when it ends
};

}  // namespace MediaContextAnalyzer
