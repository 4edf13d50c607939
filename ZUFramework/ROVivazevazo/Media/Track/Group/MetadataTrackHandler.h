// Queues the next metadata sample of a MetadataTrack into the portrait post-processor of its item each time it
// receives its event ('hdev', posted by the bokeh handler). Runs on its own looper "MetadataTrackHandlerLooper".
#pragma once

#include <memory>

#include <media/stagefright/foundation/AHandler.h>
#include <media/stagefright/foundation/ALooper.h>
#include <media/stagefright/foundation/AMessage.h>

namespace ROVivazevazo {

class MediaTrack;
class MediaTrackInfo;
class MultimediaContext;
class Source;

class MetadataTrackHandler : public android::AHandler {
public:
    static constexpr uint32_t kWhatHandleEvent = 'hdev';

    MetadataTrackHandler(const std::weak_ptr<MultimediaContext>& context, const std::shared_ptr<Source>& source,
                         const std::shared_ptr<MediaTrackInfo>& trackInfo, int32_t zebId);

    void initialize();
    void finalize();
    android::sp<android::AMessage> getObserver();
    void setMediaTrack(const std::weak_ptr<MediaTrack>& track) { mMediaTrack = track; }

protected:
    ~MetadataTrackHandler() override;
    void onMessageReceived(const android::sp<android::AMessage>& msg) override;

private:
    void onHandleEvent();

    std::shared_ptr<MediaTrackInfo> mTrackInfo;
    std::shared_ptr<Source> mSource;
    std::weak_ptr<MultimediaContext> mContext;
    android::sp<android::ALooper> mLooper;
    std::weak_ptr<MediaTrack> mMediaTrack;
    const int32_t mZebId;
};

}  // namespace ROVivazevazo
