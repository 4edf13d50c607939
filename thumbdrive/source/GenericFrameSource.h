// The frame source over the platform extractor: opens a descriptor window, a path or a URL, selects the first
// usable video track and keeps a small read-ahead of its access units.
// The frame decoder's looper sets it up; the generators' threads start, seek and take units; all extractor work
// runs on its own looper, "GenericFrameSourceLooper".
#pragma once

#include <media/DataSource.h>
#include <media/IMediaExtractor.h>
#include <media/IMediaHTTPService.h>
#include <media/IMediaSource.h>
#include <media/stagefright/HTTPBase.h>
#include <media/stagefright/NuCachedSource2.h>
#include <media/stagefright/foundation/ALooper.h>
#include <media/stagefright/foundation/AString.h>
#include <utils/KeyedVector.h>
#include <utils/String8.h>

#include <atomic>
#include <cstdio>
#include <mutex>
#include <vector>

#include "source/AnotherPacketSource.h"
#include "source/FrameSource.h"

namespace android {

enum media_track_type : int32_t {
    MEDIA_TRACK_TYPE_UNKNOWN = 0,
    MEDIA_TRACK_TYPE_VIDEO = 1,
    MEDIA_TRACK_TYPE_AUDIO = 2,
};

struct GenericFrameSource : public FrameSource {
    explicit GenericFrameSource(const sp<AMessage>& notify);

    // Keeps a duplicate of the descriptor; the caller keeps its own.
    status_t setDataSource(int fd, int64_t offset, int64_t length);
    status_t setDataSource(const sp<IMediaHTTPService>& httpService, const char* url,
                           const KeyedVector<String8, String8>* headers);
    status_t setDataSource(const sp<DataSource>& source);

    void prepareAsync() override;
    void start() override;
    void stop() override;
    void pause() override;
    void resume() override;
    void disconnect() override;
    status_t feedMoreTSData() override;
    sp<MetaData> getFormatMeta() override;
    sp<MetaData> getFileFormatMeta() const override;
    // Never blocks: -11 while nothing is ready.
    status_t dequeueAccessUnit(sp<ABuffer>* accessUnit) override;
    status_t getDuration(int64_t* durationUs) override;
    status_t seekTo(int64_t seekTimeUs, MediaTrack::ReadOptions::SeekMode mode) override;
    int64_t getPrevSyncFrameTime(int64_t timeUs) override;

    int64_t getLastReadPosition();
    status_t doSeek(int64_t seekTimeUs, MediaTrack::ReadOptions::SeekMode mode);
    status_t startSources();

    // A read-only stream over the source's window of the descriptor (the descriptor's offset is not used), or
    // null.
    FILE* getFilePointer(int fd);

protected:
    ~GenericFrameSource() override;
    void onMessageReceived(const sp<AMessage>& msg) override;

private:
    enum {
        kWhatPrepareAsync = 0,
        kWhatGetFormat = 1,
        kWhatSeek = 2,
        kWhatReadBuffer = 3,
        kWhatGetPrevSyncFrameTime = 4,
    };

    struct Track {
        size_t mIndex = 0;
        sp<IMediaSource> mSource;
        sp<AnotherPacketSource> mPackets;
    };

    void resetDataSource();
    void onPrepareAsync();
    status_t initFromDataSource();
    // The maker's slow-motion data handed to the video track; fails only when the position cannot be restored.
    status_t handOverZmfData(const sp<IMediaExtractor>& extractor, int64_t originalDurationUs);
    void finishPrepareAsync();
    void notifyPreparedAndCleanup(status_t err);
    void notifyPrepared(status_t err);
    sp<MetaData> doGetFormatMeta() const;
    void onGetFormatMeta(const sp<AMessage>& msg);
    void onSeek(const sp<AMessage>& msg);
    void onReadBuffer(const sp<AMessage>& msg);
    void onGetPrevSyncFrameTime(const sp<AMessage>& msg);
    void postReadBuffer(media_track_type trackType);
    void readBuffer(media_track_type trackType, int64_t seekTimeUs, MediaTrack::ReadOptions::SeekMode mode,
                    int64_t* actualTimeUs, bool formatChange);
    void queueDiscontinuityIfNeeded(bool seeking, bool formatChange, media_track_type trackType, Track* track);
    sp<ABuffer> mediaBufferToABuffer(MediaBufferBase* mb, media_track_type trackType);

    std::vector<sp<IMediaSource>> mSources;
    Track mVideoTrack;
    std::atomic<int64_t> mLastReadTimeUs{0};
    std::atomic<int> mPendingSeeks{0};
    int64_t mDurationUs = -1;
    sp<IMediaHTTPService> mHTTPService;
    AString mUri;
    KeyedVector<String8, String8> mUriHeaders;
    int mFd = -1;
    int64_t mOffset = 0;
    int64_t mLength = 0;
    sp<DataSource> mDataSource;
    sp<NuCachedSource2> mCachedSource;
    sp<HTTPBase> mHttpSource;
    sp<MetaData> mFileMeta;
    std::atomic<bool> mStarted{false};
    std::atomic<bool> mNeverStarted{true};
    uint32_t mPendingReadBufferTypes = 0;
    std::mutex mLock;
    std::mutex mReadBufferLock;
    std::mutex mDisconnectLock;
    sp<ALooper> mLooper;
    int mZmfFd = -1;
};

}  // namespace android
