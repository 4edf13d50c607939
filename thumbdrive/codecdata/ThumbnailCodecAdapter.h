// Stand-in for the maker's thumbnail codec adapter: whether the sync-frame decoding service can decode a video.
// It answers from the platform's decoder list (decoders backed by libavcodec) and the track's sample depth;
// the service converts 8-bit 4:2:0 pictures only.
#pragma once

#include <media/stagefright/MetaData.h>

namespace android {

// 0 when `mime` is a video type with a decoder and the track is 8-bit (no depth recorded counts as 8), else 1.
int32_t checkCodecCapabilities(const char* mime, const sp<MetaData>& meta);

}  // namespace android
