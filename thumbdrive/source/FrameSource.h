// The frame source's interface: compressed access units of one video track with its format.
#pragma once

#include <media/MediaTrack.h>
#include <media/stagefright/MetaData.h>
#include <media/stagefright/foundation/ABuffer.h>
#include <media/stagefright/foundation/AHandler.h>
#include <media/stagefright/foundation/AMessage.h>

namespace android {

struct FrameSource : public AHandler {
    enum {
        kWhatPrepared = 0,
        kWhatFlagsChanged = 1,
        kWhatVideoSizeChanged = 2,
    };

    explicit FrameSource(const sp<AMessage>& notify) : mNotify(notify) {}

    void onMessageReceived(const sp<AMessage>& msg) override;
    // Ends with a notification "what" kWhatPrepared carrying "err".
    virtual void prepareAsync() = 0;
    virtual void start() = 0;
    virtual void stop() {}
    virtual void pause() {}
    virtual void resume() {}
    virtual void disconnect() {}
    virtual status_t feedMoreTSData() = 0;
    // The track format as a message, or null.
    virtual sp<AMessage> getFormat();
    virtual sp<MetaData> getFormatMeta() { return nullptr; }
    virtual sp<MetaData> getFileFormatMeta() const { return nullptr; }
    virtual status_t dequeueAccessUnit(sp<ABuffer>* accessUnit) = 0;
    virtual status_t getDuration(int64_t* durationUs);
    virtual status_t seekTo(int64_t seekTimeUs, MediaTrack::ReadOptions::SeekMode mode);
    virtual int64_t getPrevSyncFrameTime(int64_t timeUs);

protected:
    ~FrameSource() override = default;
    sp<AMessage> dupNotify() const { return mNotify->dup(); }

    sp<AMessage> mNotify;
};

}  // namespace android
