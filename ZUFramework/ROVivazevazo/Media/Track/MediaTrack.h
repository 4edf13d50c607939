// The producer behind one item of the timeline for one medium. Its decoder runs on the track's own looper and calls
// the notifications from there; each notification posts a copy of the owner's observer task, or is passed to the
// track group that contains the track. Made with make_shared only.
#pragma once

#include <cstdint>
#include <memory>
#include <media/stagefright/MetaData.h>
#include <media/stagefright/foundation/ALooper.h>
#include <media/stagefright/foundation/AMessage.h>

#include "ROVivazevazo/Media/Track/FrameOutputGenerator.h"

namespace VUVurevoruvo {
class Task;
}

namespace ROVivazevazo {

class InputMediaItem;
class MediaDecoder;
class MediaExtractorWrapper;
class MultimediaContext;
class Source;
class SpeedTimeGenerator;

class MediaTrack : public FrameOutputGenerator, public std::enable_shared_from_this<MediaTrack> {
public:
    // Observer task "type" codes.
    static constexpr int32_t kWhatFormatChanged = 'mfcg';
    static constexpr int32_t kWhatError = 'mErr';
    static constexpr int32_t kWhatPrepareNextItem = 'mPsd';
    static constexpr int32_t kWhatPrepareTransition = 'mPtr';

    MediaTrack(const std::weak_ptr<MultimediaContext>& context, const std::shared_ptr<VUVurevoruvo::Task>& notify);
    ~MediaTrack() override;

    // Keeps the format and reports 'mfcg' with "format" and "targetTrack".
    virtual void notifyFormatChanged(const android::sp<android::AMessage>& format);
    // Reports 'mErr' with "err".
    virtual void notifyError(int err);
    // Report 'mPsd' / 'mPtr' with "itemId".
    virtual void notifyPrepareNextItem();
    virtual void notifyPrepareTransition();
    virtual void handleFormatChanged(const android::sp<android::AMessage>& /*format*/) {}

    std::shared_ptr<InputMediaItem> getMediaItem() const { return mMediaItem; }
    void setContainerTrack(const std::weak_ptr<MediaTrack>& container) { mContainerTrack = container; }
    android::sp<android::AMessage> getFormat() const { return mFormat; }

protected:
    // A copy of the observer task with "type" set, or null without one.
    std::shared_ptr<VUVurevoruvo::Task> makeNotification(int32_t type) const;
    std::shared_ptr<MediaTrack> container() const { return mContainerTrack.lock(); }
    const char* kindName() const { return mIsVideo ? "Video" : "Audio"; }

    std::shared_ptr<MediaExtractorWrapper> mExtractor;
    std::shared_ptr<Source> mSource;
    android::sp<MediaDecoder> mDecoder;
    android::sp<android::ALooper> mLooper;
    android::sp<android::AMessage> mTrackFormat;
    android::sp<android::AMessage> mFormat;
    const char* mMime = nullptr;
    std::shared_ptr<InputMediaItem> mMediaItem;
    android::sp<android::MetaData> mTrackMeta;
    std::shared_ptr<VUVurevoruvo::Task> mNotify;
    std::weak_ptr<MultimediaContext> mContext;
    std::shared_ptr<SpeedTimeGenerator> mSpeedTimeGenerator;
    bool mIsVideo = false;
    std::shared_ptr<OutputChunk> mFirstFrameOutput;
    std::shared_ptr<OutputChunk> mLastFrameOutput;
    int64_t mStartSyncTime = 0;
    std::weak_ptr<MediaTrack> mContainerTrack;
};

}  // namespace ROVivazevazo
