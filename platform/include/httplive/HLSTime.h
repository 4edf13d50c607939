// The platform media framework's playlist time of an access unit: its sequence number of the segment
// ("discontinuitySeq", 0 when absent) and its "timeUs", ordered by sequence and then time.
#pragma once

#include <cstdint>
#include <media/stagefright/foundation/AMessage.h>

namespace android {

struct HLSTime {
    int32_t mSeq;
    int64_t mTimeUs;
    sp<AMessage> mMeta;

    explicit HLSTime(const sp<AMessage>& meta = nullptr);
    int64_t getSegmentTimeUs() const { return mTimeUs; }
};

bool operator<(const HLSTime& t0, const HLSTime& t1);

}  // namespace android
