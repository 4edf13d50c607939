// The output bitrate the video encoder chooses when the export settings leave it at 0: a base rate by output
// pixel count and input kind, raised when the source (or a caller's reference stream) was richer than expected,
// scaled for high input frame rates, HEVC and B-frame encoding, and capped at a device recording's own bitrate.
// Rates in bits per second, sizes in pixels. Pure functions of the descriptions given.
#pragma once

#include <cstdint>

namespace ROVivazevazo {

class VideoTrackInfo;

class VideoEncoderBitrate {
public:
    VideoEncoderBitrate(const VideoTrackInfo& output, const VideoTrackInfo& input, int frameworkType,
                        bool enableBframe)
        : mOutput(output), mInput(input), mFrameworkType(frameworkType), mEnableBframe(enableBframe) {}

    // Linear interpolation through (x1, y1) and (x2, y2) in kbit/s, as bits per second.
    static int calculateBitrate(double y2, double y1, double x2, double x1, double x);
    // The recording and editing table, and the 10-bit HEVC table, at a pixel count.
    static int recordingRate(uint32_t pixels);
    static int tenBitRate(uint32_t pixels);

    // The source's own bitrate can be kept: AVC to AVC of the same rate, depth and 32-aligned area.
    bool keepOriginalBitrate() const;
    // The bitrate the model expects of the source (or reference) stream; 0 when it cannot tell.
    int findEstimateBitrate() const;
    int setBitrate() const;

private:
    bool isDeviceRecording() const;

    const VideoTrackInfo& mOutput;
    const VideoTrackInfo& mInput;
    const int mFrameworkType;
    const bool mEnableBframe;
};

}  // namespace ROVivazevazo
