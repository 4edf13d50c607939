// The platform media framework's transport-stream parser, here only its discontinuity kinds.
#pragma once

#include <cstdint>

namespace android {

struct ATSParser {
    enum DiscontinuityType : int32_t {
        DISCONTINUITY_NONE = 0,
        DISCONTINUITY_TIME = 1,
        DISCONTINUITY_AUDIO_FORMAT = 2,
        DISCONTINUITY_VIDEO_FORMAT = 4,
        DISCONTINUITY_ABSOLUTE_TIME = 8,
        DISCONTINUITY_TIME_OFFSET = 16,
        // Flush for seek: handled apart by the packet queues.
        DISCONTINUITY_SEEK = 64,
        DISCONTINUITY_FORMATCHANGE = DISCONTINUITY_AUDIO_FORMAT | DISCONTINUITY_VIDEO_FORMAT | DISCONTINUITY_TIME,
        DISCONTINUITY_FORMAT_ONLY = DISCONTINUITY_AUDIO_FORMAT | DISCONTINUITY_VIDEO_FORMAT,
    };
};

}  // namespace android
