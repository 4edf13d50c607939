/*
 * Fixes the loop bounds and counts the unrolled frames in advance, so that the template can refuse
 * an oversized loop before it makes any frame.
 */
#include "KeyFrameConverter.h"

#include <algorithm>

namespace ZUGraphics {

KeyFrameConverter::Range KeyFrameConverter::loopRange(const ZUCore::Animation& animation, int frameCount) {
    auto clamp = [frameCount](int index) { return index < 0 ? 0 : std::min(index, frameCount - 1); };
    Range range{clamp(animation.getFromLoop()), clamp(animation.getToLoop()), animation.getRepeatCount()};
    // Without repeats the whole list is the range, which leaves the parts before and after it
    // empty.
    if (range.repeat == 0) {
        range.from = 0;
        range.to = frameCount - 1;
    }
    return range;
}

int64_t KeyFrameConverter::unrolledCount(const Range& range, int frameCount) {
    auto span = [frameCount](int begin, int end) -> int64_t {
        return (begin < 0 || begin >= end || end >= frameCount) ? 0 : int64_t(end) - begin + 1;
    };
    const int64_t runs = range.repeat < 0 ? 0 : int64_t(range.repeat) + 1;
    // With 5 frames, from 1, to 3 and repeat 2 this is 2 + 3 * 3 + 2 = 13, since the boundary
    // frames count in both neighbouring parts.
    return span(0, range.from) + runs * span(range.from, range.to) + span(range.to, frameCount - 1);
}

}  // namespace ZUGraphics
