// A source over exactly one platform track (see Source.h for threads), and its video and audio kinds.
#pragma once

#include <mutex>
#include <set>
#include <string>

#include "ROVivazevazo/Media/Track/Source.h"

namespace ROVivazevazo {

class SingleMediaSource : public Source {
public:
    SingleMediaSource(const std::vector<android::sp<android::IMediaSource>>& tracks,
                      const std::shared_ptr<InputMediaItem>& item);

    android::status_t start() override;
    android::status_t stop() override;
    android::status_t read(android::MediaBufferBase** buffer, android::MediaTrack::ReadOptions* options) override;
    android::sp<android::MetaData> getFormat() override;
    void setSpeedTimeGenerator(const std::shared_ptr<SpeedTimeGenerator>& generator) override {
        mSpeedTimeGenerator = generator;
    }
    int64_t getStartOffsetTimeUs() override { return mStartOffsetTimeUs; }
    void setContainerDurationUs(int64_t durationUs) override { mContainerDurationUs = durationUs; }

    virtual bool isEos(int64_t /*adjustedTimeUs*/, android::MediaBufferBase** /*buffer*/) { return false; }
    virtual bool isDropNegativeTime() { return false; }

protected:
    android::status_t startCommon();
    // Reads the first sync sample's time into mStartOffsetTimeUs.
    void setStartOffsetTimeUs();

    int64_t mStartOffsetTimeUs = 0;
    std::shared_ptr<InputMediaItem> mItem;
    std::shared_ptr<SpeedTimeGenerator> mSpeedTimeGenerator;
    android::sp<android::IMediaSource> mSource;
    android::sp<android::MetaData> mFormat;
    std::string mMime;
    int64_t mLastReadTimeUs = 0;
    bool mIsPortraitVideo = false;

private:
    // Notes where a sample read from the track ends (content time).
    void noteSampleEnd(int64_t timeUs, android::MetaDataBase& meta);
    // How far (µs) the samples read since start or the last seek stop short of the item's end content time
    // (negative past it); INT64_MIN before the first sample or without an end.
    int64_t shortOfItemEndUs() const;
    // Whether the duration the file states ends more than a sample before the item's end content time (true when
    // the file states none).
    bool fileEndsBeforeItem() const;

    // Since start or the last seek (content time, µs): the latest end of a sample read (INT64_MIN before the
    // first), the time of the sample read last, and the longest sample or step from one sample to the next.
    int64_t mReadEndUs = INT64_MIN;
    int64_t mPreviousSampleUs = INT64_MIN;
    int64_t mLongestSampleUs = 0;
    int64_t mContainerDurationUs = -1;
};

class SingleVideoSource : public SingleMediaSource {
public:
    SingleVideoSource(const std::vector<android::sp<android::IMediaSource>>& tracks,
                      const std::shared_ptr<InputMediaItem>& item);

    android::status_t start() override;
    android::status_t read(android::MediaBufferBase** buffer, android::MediaTrack::ReadOptions* options) override;
    // Also called from the player's thread while the decoder reads: the sync-time set is locked.
    int64_t getPreviousSyncFrameTimeUs(int64_t timeUs) override;
    int64_t getSyncFrameAvgIntervalUs() override { return mSyncFrameAvgIntervalUs; }

private:
    std::mutex mSyncLock;
    std::set<int64_t> mSyncFrameTimes;  // guarded by mSyncLock
    int64_t mSyncFrameAvgIntervalUs = -1;
};

class SingleAudioSource : public SingleMediaSource {
public:
    using SingleMediaSource::SingleMediaSource;
    android::status_t start() override;
    bool isDropNegativeTime() override { return true; }
};

}  // namespace ROVivazevazo
