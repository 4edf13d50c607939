// Portrait-video test media: an MP4 muxed by ffmpeg with the main video at track 2 (wider than 640 pixels) and
// the depth video at 3 after an audio and another video stream, and a timed-metadata ("application/meta") track
// that the platform extractor serves while a PortraitMetadataTrack is alive (libavformat writes none).
#pragma once

#include <cstdint>
#include <string>

namespace testsupport {

// The clip (made once per process): 1 s at 30 fps, main 672x96, depth 160x96.
const std::string& portraitClip();

// While alive, every extractor made gets one more track: "application/meta" samples at 0, 1/30 s, ... of
// `count` samples, sample i holding the bytes "meta" and i as one byte.
class PortraitMetadataTrack {
public:
    static constexpr int64_t kSampleIntervalUs = 33333;
    static constexpr size_t kSampleBytes = 5;

    explicit PortraitMetadataTrack(int32_t count = 30);
    ~PortraitMetadataTrack();
    PortraitMetadataTrack(const PortraitMetadataTrack&) = delete;
    PortraitMetadataTrack& operator=(const PortraitMetadataTrack&) = delete;
};

}  // namespace testsupport
