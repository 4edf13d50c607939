/*
 * Creates both queues empty and sets the semaphores to match: no filled tokens and kFreePlaces (5)
 * free ones per medium.
 */
#include "pipe/SharedContext.h"

namespace MediaContextAnalyzer {

SharedContext::SharedContext()
    : videoQueue(new MediaQueue<FrameBufferType>()),
      audioQueue(new MediaQueue<FrameBufferType>()),
      videoFilled(new Semaphore(0)),
      videoFree(new Semaphore(kFreePlaces)),
      audioFilled(new Semaphore(0)),
      audioFree(new Semaphore(kFreePlaces)),
      audioDone(new Semaphore(0)) {}

// The threads using these objects must have ended before this runs.
SharedContext::~SharedContext() {
    delete videoQueue;
    delete audioQueue;
    delete videoFilled;
    delete videoFree;
    delete audioFilled;
    delete audioFree;
    delete audioDone;
}

}  // namespace MediaContextAnalyzer
