/*
 * Turns media durations into whole-frame PCM byte counts and moves item times onto the timeline,
 * in pure integer arithmetic with no shared state.
 */
#include "ROVivazevazo/Common/TimeUtility.h"

#include "ROVivazevazo/Storage/Item/InputMediaItem.h"

namespace ROVivazevazo {

namespace {
constexpr int64_t kUsPerMs = 1000;
constexpr uint64_t kUsPerSecond = 1000000;
}

size_t TimeUtility::pcmBytesOfUs(int32_t sampleRate, size_t frameSize, int64_t timeUs, size_t maxBytes) {
    if (timeUs < 1 || frameSize == 0 || sampleRate <= 0) return 0;
    // The product is taken in 128 bits because it can outgrow 64; 48000 Hz, 4-byte frames and 10
    // µs give 1.92, cut to 1, then rounded up to 4.
    const unsigned __int128 raw = static_cast<unsigned __int128>(static_cast<uint32_t>(sampleRate)) * frameSize *
                                  static_cast<uint64_t>(timeUs) / kUsPerSecond;
    const unsigned __int128 whole = (raw + frameSize - 1) / frameSize * frameSize;
    return whole > maxBytes ? maxBytes : static_cast<size_t>(whole);
}

int64_t TimeUtility::adjustAbsoluteTimeUs(const std::shared_ptr<InputMediaItem>& item, int64_t adjustedTimeUs) {
    if (!item) return adjustedTimeUs;
    return adjustedTimeUs - item->getStartContentTimeUs() + item->getAbsoluteTimeUs() + item->getPadding() * kUsPerMs;
}

}  // namespace ROVivazevazo
