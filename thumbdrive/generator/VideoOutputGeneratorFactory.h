// Picks the output generator of a run: the sync-frame path or the codec path, and for the codec path whether a
// hardware codec may be used.
#pragma once

#include <media/stagefright/foundation/AMessage.h>

#include "generator/VideoOutputGeneratorBase.h"

namespace android {

struct VideoOutputGeneratorFactory {
    enum class Kind { kSyncFrame, kCodec };
    struct Choice {
        Kind kind;
        // Meaningful for the codec path only.
        bool useHwCodec;
    };

    // `capability` is the thumbnail codec's capability answer for the format (0: it can decode the video).
    // The property "qormm.avfd.vog.prefer_pivco", when set, overrides the computed default. The format must
    // carry "mime".
    static Choice Choose(int32_t seekOption, int32_t preferredCodec, bool nonRealTime, bool hwCodecAvailable,
                         const sp<AMessage>& format, int32_t capability);

    // The run's generator: the capability answer from the thumbnail codec check, then the choice above. Always
    // a generator; *err is left as the caller set it.
    static sp<VideoOutputGeneratorBase> Create(const sp<AMessage>& notify, const sp<FrameSource>& source,
                                               const sp<OutputBufferQueue>& queue, int32_t seekOption,
                                               int32_t preferredCodec, bool nonRealTime, bool hwCodecAvailable,
                                               const sp<AMessage>& format, status_t* err);
};

}  // namespace android
