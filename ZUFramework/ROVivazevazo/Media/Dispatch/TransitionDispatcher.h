// Fetches the one frame of the other item that a transition needs (the incoming item's first frame or the
// outgoing item's last), converts it into the secondary render-target pool and stores it in the layer's pool as
// the start- or end-transition frame. Requests come from the video processor's thread; each makes earlier ones
// stale and is handled on the dispatcher's own looper. While the other track has no frame for it, a request retries
// after a delay that doubles from 1 ms to 8 ms; the frames an end request drops are pulled one after the other.
#pragma once

#include "ROVivazevazo/Media/Dispatch/Dispatcher.h"

namespace ROVivazevazo {

// 0 while playing, 1 while seeking or showing a position.
enum DispatchMode : int32_t {
    DISPATCH_MODE_PLAYING = 0,
    DISPATCH_MODE_SEEKING = 1,
};

class TransitionDispatcher : public Dispatcher {
public:
    enum : uint32_t {
        kWhatDispatchStartTransition = 'tDst',
        kWhatDispatchEndTransition = 'tDet',
    };

    TransitionDispatcher(const std::shared_ptr<MultimediaContext>& context, const std::weak_ptr<VideoBufferPool>& pool,
                         const std::shared_ptr<VUVurevoruvo::Task>& notify,
                         const std::weak_ptr<ZUGraphics::IGraphics>& graphics);
    ~TransitionDispatcher() override;

    void dispatchStartTransition(DispatchMode mode, int64_t timeMs);
    void dispatchEndTransition(DispatchMode mode, int64_t timeMs);

protected:
    void onTaskReceived(const std::shared_ptr<VUVurevoruvo::Task>& task) override;

private:
    bool hasGenerator() const;
    void request(uint32_t what, DispatchMode mode, int64_t timeMs);
    // Posts the request again, at once after progress, else after the next delay, and counts its retries.
    void retry(const std::shared_ptr<VUVurevoruvo::Task>& task, bool progressed);
    void onDispatchStartTransition(const std::shared_ptr<VUVurevoruvo::Task>& task, int64_t timeMs);
    void onDispatchEndTransition(const std::shared_ptr<VUVurevoruvo::Task>& task, int64_t timeMs);
};

}  // namespace ROVivazevazo
