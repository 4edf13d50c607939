// Turns an edit-model key-frame list into one flat graphics list: the loop range is unrolled into repeated copies
// with shifted times, each value goes through the caller's mapping, and the easing of every frame is carried over.
// Stateless; "ZuGraphics" thread only.
#pragma once

#include "KeyFrame.h"
#include "editmodel/Animation.h"

#include <android/log.h>
#include <cstdint>
#include <memory>

namespace ZUGraphics {

class Context;

class KeyFrameConverter {
public:
    // An unrolled list longer than this is refused: the caller keeps the animation's previous frames.
    static constexpr int64_t kMaxFrames = 100000;

    // Loop bounds as the unrolling uses them.
    struct Range {
        int from;
        int to;
        int repeat;
    };
    static Range loopRange(const ZUCore::Animation& animation, int frameCount);
    // The number of frames the unrolling appends for this list size and loop range.
    static int64_t unrolledCount(const Range& range, int frameCount);

    // The mapping returns a new frame holding the converted value, or nothing for an edit-model frame without a
    // usable value; such a frame is skipped. False, with nothing appended, when the unrolled list would exceed
    // kMaxFrames.
    template <typename T, typename U>
    using Mapping = std::shared_ptr<KeyFrame<T>> (*)(const std::weak_ptr<Context>&,
                                                     const std::shared_ptr<ZUCore::KeyFrame<U>>&);

    template <typename T, typename U>
    static bool convert(const std::weak_ptr<Context>& context, Mapping<T, U> mapping,
                        const std::shared_ptr<KeyFrameList<T>>& out,
                        const std::shared_ptr<ZUCore::KeyFrameList<U>>& in, const ZUCore::Animation& animation) {
        const char* name = animation.getName().c_str();
        __android_log_print(ANDROID_LOG_INFO, kTag, "[%s] %s KeyFrameConverter start", kModule, "convert");
        const int n = static_cast<int>(in->size());
        const Range range = loopRange(animation, n);
        if (unrolledCount(range, n) > kMaxFrames) {
            __android_log_print(ANDROID_LOG_ERROR, kTag, "[%s] %s too many key frames : %d, from : %d, to : %d, repeatCount : %d",
                                kModule, name, n, range.from, range.to, range.repeat);
            return false;
        }
        auto step = [&](int64_t offset, int begin, int end, int iteration) -> int64_t {
            __android_log_print(ANDROID_LOG_INFO, kTag, "[%s] %s KeyFrame from : %d, to : %d, repeatCount : %d", kModule,
                                name, begin, end, iteration);
            if (begin < 0 || begin >= end || end >= n) return 0;
            for (int i = begin; i <= end; ++i) {
                const auto& source = (*in)[i];
                auto frame = source ? mapping(context, source) : nullptr;
                if (!frame) {
                    __android_log_print(ANDROID_LOG_ERROR, kTag, "[%s] %s KeyFrame %d has no value", kModule, name, i);
                    continue;
                }
                frame->setTime(static_cast<long>(source->time + offset));
                frame->setInterpolationType(static_cast<ZUUtils::InterpolationType>(source->interpolationType));
                if (frame->getInterpolationType() == ZUUtils::INTERPOLATION_BEZIER) {
                    frame->setBezierControlPoint(source->x1, source->y1, source->x2, source->y2);
                }
                out->push_back(frame);
            }
            return timeOf(*in, end) - timeOf(*in, begin);
        };
        step(0, 0, range.from, 0);
        int64_t offset = 0;
        for (int i = 0; i <= range.repeat; ++i) {
            const int64_t span = step(offset, range.from, range.to, i);
            if (i < range.repeat) offset += span;
        }
        step(offset, range.to, n - 1, 0);
        for (size_t i = 0; i < out->size(); ++i) {
            __android_log_print(ANDROID_LOG_INFO, kTag, "[%s] %s KeyFrame %d : %ld, interpolationType : %d", kModule, name,
                                static_cast<int>(i), (*out)[i]->getTime(), static_cast<int>((*out)[i]->getInterpolationType()));
        }
        __android_log_print(ANDROID_LOG_INFO, kTag, "[%s] %s KeyFrameConverter end", kModule, "convert");
        return true;
    }

private:
    static constexpr const char* kTag = "ZuCore";
    static constexpr const char* kModule = "ZU Graphics";

    template <typename U>
    static int64_t timeOf(const ZUCore::KeyFrameList<U>& list, int i) {
        return list[i] ? list[i]->time : 0;
    }
};

}  // namespace ZUGraphics
