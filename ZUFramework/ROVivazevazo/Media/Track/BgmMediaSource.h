// Fragment background music as one stream: intro, the body fragments in cycles, a last partial cycle and the outro,
// each from its own platform track, with sample times on the item's time line. Asks its decoder for a flush
// (kInfoFlushNeeded) at every fragment boundary. Read on the decoder's looper; start reads the item under its lock.
#pragma once

#include <memory>
#include <vector>

#include "ROVivazevazo/Media/Track/Source.h"

namespace ROVivazevazo {

class InputFragmentAudioItem;

class BgmMediaSource : public Source {
public:
    BgmMediaSource(const std::vector<android::sp<android::IMediaSource>>& tracks,
                   const std::shared_ptr<InputMediaItem>& item);
    ~BgmMediaSource() override;

    // The first failure of the fragments' starts, or BAD_VALUE (logged) for an item whose playback rule cannot be
    // built (no positive duration, fewer durations than body fragments, fewer than two fragments).
    android::status_t start() override;
    android::status_t stop() override;
    android::status_t read(android::MediaBufferBase** buffer, android::MediaTrack::ReadOptions* options) override;
    android::sp<android::MetaData> getFormat() override;

    // The fragment being read and the rule's counters (for tests and logs).
    int32_t getCurrentIndex() const { return mCurrentIndex; }
    int32_t getCurrentBodyCycle() const { return mCurrentBodyCycle; }
    int32_t getGuaranteeBodyCycleIndex() const { return mGuaranteeBodyCycleIndex; }
    int64_t getOffsetTimeUs() const { return mOffsetTimeUs; }
    int64_t getBodyEndTimeUs() const { return mBodyEndTimeUs; }

private:
    bool createPlaybackRule();
    android::status_t internalSeek(int64_t seekTimeUs);
    void seekInBody(int64_t seekTimeUs);
    int32_t determineNextSource();
    // Moves to fragment j whose start lies `durationUs` after the current one's.
    int32_t goTo(int32_t j, int64_t durationUs);
    int64_t bodyDurationUs(int32_t bodyIndex) const;
    int32_t sourceCount() const { return static_cast<int32_t>(mSources.size()); }
    void armSeek(int64_t timeUs);

    int64_t mOffsetTimeUs = 0;
    std::vector<android::sp<android::IMediaSource>> mSources;
    android::sp<android::IMediaSource> mCurrentSource;
    std::shared_ptr<InputFragmentAudioItem> mItem;
    int32_t mCurrentIndex = 0;
    int32_t mBodyCycle = 0;
    int32_t mCurrentBodyCycle = 0;
    int32_t mLastBodyIndex = 0;
    int32_t mGuaranteeBodyCycleIndex = -1;
    bool mNoBodyFragment = false;
    int64_t mBodyEndTimeUs = 0;
    int64_t mTotalDurationUs = 0;
    int64_t mIntroDurationUs = 0;
    int32_t mBodyFragmentCount = 0;
    bool mOutroEnabled = false;
    std::shared_ptr<std::vector<int64_t>> mBodyDurationList;
    android::MediaTrack::ReadOptions mReadOptions;
    bool mRuleValid = false;
};

}  // namespace ROVivazevazo
