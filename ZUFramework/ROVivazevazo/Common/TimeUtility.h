// Time helpers shared by the decoders, tracks and audio pipes. Static; any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace ROVivazevazo {

// The arithmetic of speed conversions: IEEE 754 quadruple precision on every processor, so that the speed-time
// map, the frame dropper, the seekers and the audio pipes of one item all get the same microseconds.
using SpeedDouble = __float128;

// Truncates toward zero.
inline int64_t truncToUs(SpeedDouble v) { return static_cast<int64_t>(v); }

class InputMediaItem;

class TimeUtility {
public:
    // A speed-adjusted time of the item placed on the timeline: minus the item's start in its content, plus its
    // absolute time and its padding. No speed is applied.
    static int64_t adjustAbsoluteTimeUs(const std::shared_ptr<InputMediaItem>& item, int64_t adjustedTimeUs);
    // PCM bytes of a media duration: rate x frame size x time / 1e6 (truncated), rounded up to whole frames, at most
    // maxBytes; 0 below 1 µs or without a format.
    static size_t pcmBytesOfUs(int32_t sampleRate, size_t frameSize, int64_t timeUs, size_t maxBytes);
};

}  // namespace ROVivazevazo
