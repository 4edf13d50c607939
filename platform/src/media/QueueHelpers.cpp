// Stands in for the platform's playlist time and H.264 IDR test that packet queues use when they trim.
// Both are computed for real: HLSTime from the unit's metadata, IsIDR by walking the start codes.
#include <httplive/HLSTime.h>
#include <media/stagefright/foundation/avc_utils.h>

namespace android {

namespace {
constexpr uint8_t kNalTypeMask = 0x1f;
constexpr uint8_t kNalTypeIdr = 5;
}  // namespace

HLSTime::HLSTime(const sp<AMessage>& meta) : mSeq(-1), mTimeUs(-1), mMeta(meta) {
    if (meta == nullptr) return;
    if (!meta->findInt32("discontinuitySeq", &mSeq)) mSeq = 0;
    if (!meta->findInt64("timeUs", &mTimeUs)) mTimeUs = -1;
}

bool operator<(const HLSTime& t0, const HLSTime& t1) {
    return t0.mSeq < t1.mSeq || (t0.mSeq == t1.mSeq && t0.mTimeUs < t1.mTimeUs);
}

bool IsIDR(const uint8_t* data, size_t size) {
    if (data == nullptr) return false;
    // Every NAL unit starts after 00 00 01 (a four-byte start code ends the same way).
    for (size_t i = 0; i + 3 < size; ++i) {
        if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1) {
            if ((data[i + 3] & kNalTypeMask) == kNalTypeIdr) return true;
            i += 2;
        }
    }
    return false;
}

}  // namespace android
