// Computes a target bitrate in bits per second from the output's pixel count, codec, bit depth and
// B-frame setting, together with what is known of the input. setBitrate drives the rest: it either
// keeps the input's rate or takes a base rate from a table, then adjusts it for a rich source, a
// high frame rate and the codec, and for some inputs caps it at the source's own rate. The steps
// build on each other, so their order affects the result. The methods are const: the result is
// returned, not stored.
#define LOG_TAG "VideoEncoder"
#include "ROVivazevazo/Media/Encoder/VideoEncoderBitrate.h"

#include "ROVivazevazo/Common/MultimediaLog.h"
#include "ROVivazevazo/Storage/MediaTrackInfo.h"

namespace ROVivazevazo {

namespace {

// Rates here are in kbit/s, unlike Step, which holds bit/s; interpolate and calculateBitrate
// multiply by 1000. Rows must ascend in pixels, with no two equal, because calculateBitrate
// divides by their difference.
struct Anchor {
    double pixels;
    double kbps;
};
constexpr Anchor kRecording[] = {{345600, 8000},    {921600, 12000},   {2073600, 17000},
                                 {3686400, 25000},  {8294400, 48000},  {35389440, 80000}};
constexpr Anchor kTenBit[] = {{921600, 15000}, {2073600, 25000}, {2764800, 30000}, {8294400, 54000}, {35389440, 96000}};

// One stair of a table: the rate applies up to and including maxPixels. Rows must ascend, since
// step takes the first that fits.
struct Step {
    uint32_t maxPixels;
    int bitrate;
};
constexpr Step kOther[] = {{345600, 5000000},   {921600, 8000000},   {1555200, 9000000},  {2073600, 13000000},
                           {2401920, 14000000}, {3686400, 18000000}, {8294400, 35000000}};
// Also compared by value in setBitrate, where a rate of exactly this size is spared the HEVC
// reduction.
constexpr int kOtherAbove = 80000000;
constexpr Step k360[] = {{819200, 8000000}, {1843200, 13000000}, {3276800, 18000000}, {4147200, 25000000}};
constexpr int k360Above = 35000000;

constexpr int kHevc = CODEC_TYPE_HEVC;
constexpr int kAvc = CODEC_TYPE_AVC;
constexpr uint32_t kHdPixels = 921600;
constexpr int kMinimumHdBitrate = 5000000;
constexpr int kHighFrameRate = 46;
constexpr int kFrameRateLimit = 1000;
constexpr double kHevcFactor = 0.85;

template <size_t N>
int interpolate(const Anchor (&table)[N], uint32_t pixels) {
    if (pixels <= table[0].pixels)
        return static_cast<int>(table[0].kbps * 1000);
    // Sizes outside the table take the end rates instead of being extrapolated. This also
    // guarantees that the search below stops inside the table.
    if (pixels > table[N - 1].pixels)
        return static_cast<int>(table[N - 1].kbps * 1000);
    size_t upper = 1;
    while (table[upper].pixels < pixels)
        ++upper;
    return VideoEncoderBitrate::calculateBitrate(table[upper].kbps, table[upper - 1].kbps, table[upper].pixels,
                                                 table[upper - 1].pixels, pixels);
}

template <size_t N>
int step(const Step (&table)[N], int above, uint32_t pixels) {
    for (const Step& s : table) {
        if (pixels <= s.maxPixels)
            return s.bitrate;
    }
    return above;
}

// ((F + 14) / 30) × rate × 0.8 for inputs of 46 fps and more.
int highFrameRate(int frameRate, int rate) {
    // The division is an integer one, so the factor moves in stairs: 46 to 75 fps give 2 × 0.8 =
    // 1.6, 76 fps gives 3 × 0.8 = 2.4, and 120 fps gives 4 × 0.8 = 3.2.
    return static_cast<int>(((frameRate + 14) / 30) * rate * 0.8);
}

uint32_t aligned(int v) {
    // Rounds up to a multiple of 32: 1080 becomes 1088, while 1920 stays.
    return (static_cast<uint32_t>(v) + 31) & ~31u;
}

}  // namespace

// Draws the line through (x1, y1) and (x2, y2) and reads it at x, with y in kbit/s and the result
// in bit/s. For 1497600 pixels, halfway between 921600 (12000) and 2073600 (17000), it gives about
// 14.5 Mbit/s. x1 and x2 must differ.
int VideoEncoderBitrate::calculateBitrate(double y2, double y1, double x2, double x1, double x) {
    const double slope = (y2 - y1) / (x2 - x1);
    const double constant = (y1 * x2 - y2 * x1) / (x2 - x1);
    const double bitrate = (slope * x + constant) * 1000.0;
    MM_LOGD("[%s] %s : slope = %lf, cnstant = %lf, bitrate = %lf", slope, constant, bitrate);
    return static_cast<int>(bitrate);
}

int VideoEncoderBitrate::recordingRate(uint32_t pixels) {
    return interpolate(kRecording, pixels);
}

int VideoEncoderBitrate::tenBitRate(uint32_t pixels) {
    return interpolate(kTenBit, pixels);
}

bool VideoEncoderBitrate::isDeviceRecording() const {
    return mFrameworkType == 0 && mInput.mIsKVTL && mInput.mAuthor >= 0;
}

bool VideoEncoderBitrate::keepOriginalBitrate() const {
    // Compares aligned areas, not shapes, so 1920x1080 matches both 1920x1088 and a rotated
    // 1080x1920.
    return mOutput.mCodecType == kAvc && mInput.mCodecType == kAvc && mInput.mBitrate != 0 &&
           mInput.mFramerate == mOutput.mFramerate && mInput.mBitDepth == mOutput.mBitDepth &&
           aligned(mInput.mWidth) * aligned(mInput.mHeight) == aligned(mOutput.mWidth) * aligned(mOutput.mHeight);
}

// Estimates the rate expected of the source at its own size, preferring the reference's dimensions
// to the input's. setBitrate compares the real source rate with it; 0 means no estimate and skips
// that comparison.
int VideoEncoderBitrate::findEstimateBitrate() const {
    const ContentReferenceInfo* reference = mOutput.mReferenceInfo.get();
    const bool referenceSize = reference && reference->getWidth() >= 1 && reference->getHeight() >= 1;
    const int64_t area = referenceSize ? static_cast<int64_t>(reference->getWidth()) * reference->getHeight()
                                       : static_cast<int64_t>(mInput.mWidth) * mInput.mHeight;
    const auto x = static_cast<int32_t>(static_cast<uint32_t>(area));
    if (x < 0) {
        MM_LOGE("[%s] %s can't estimated bitrate: %d", 0);
        return 0;
    }
    int estimate;
    if (mOutput.mBitDepth == 10 && mOutput.mCodecType == kHevc) {
        estimate = tenBitRate(static_cast<uint32_t>(x));
    } else {
        estimate = recordingRate(static_cast<uint32_t>(x));
        if (mInput.mCodecType == kHevc)
            estimate = static_cast<int>(estimate * kHevcFactor);
    }
    MM_LOGI("[%s] %s isHighBitrateMode  [step 1] expected original bitrate = %d", estimate);
    if (mInput.mFramerate >= kHighFrameRate) {
        estimate = highFrameRate(mInput.mFramerate, estimate);
        MM_LOGI("[%s] %s : isHighBitrateMode  [step 2] over 60fps case u32bitrate = %d", estimate);
    }
    MM_LOGI("[%s] %s estimated bitrate: %d", estimate);
    return estimate;
}

int VideoEncoderBitrate::setBitrate() const {
    const uint32_t pixels = static_cast<uint32_t>(mOutput.mWidth) * static_cast<uint32_t>(mOutput.mHeight);
    const bool deviceRecording = isDeviceRecording();
    if (deviceRecording && keepOriginalBitrate()) {
        int kept = mInput.mBitrate;
        if (pixels >= kHdPixels && kept < kMinimumHdBitrate) {
            MM_LOGI("[%s] %s screen recording case : set the minimum bitrate");
            kept = kMinimumHdBitrate;
        }
        MM_LOGI("[%s] %s [final] keepOriginalBitrate  = %d", kept);
        return kept;
    }

    int bitrate;
    if (mInput.mIs360Video) {
        MM_LOGI("[%s] %s, 360 video case ");
        // Tested first, so a 360 video uses its own table even when it is 10-bit or has B-frames.
        bitrate = step(k360, k360Above, pixels);
    } else if (mOutput.mBitDepth == 10 && mOutput.mCodecType == kHevc && !mEnableBframe) {
        MM_LOGI("[%s] %s, 10bit video case ");
        bitrate = tenBitRate(pixels);
    } else if (mEnableBframe || deviceRecording || mOutput.mContentOriginType == 1) {
        MM_LOGI("[%s] %s setBitrate korvane recording/editing video case");
        // 10-bit HEVC with B-frames also lands here; its 10-bit allowance is the 1.2 factor
        // applied later.
        bitrate = recordingRate(pixels);
    } else {
        MM_LOGI("[%s] %s, other case ");
        bitrate = step(kOther, kOtherAbove, pixels);
    }
    MM_LOGI("[%s] %s [step 0] bitRate = %d", bitrate);

    const ContentReferenceInfo* reference = mOutput.mReferenceInfo.get();
    const bool hasReference =
        reference && reference->getWidth() >= 1 && reference->getHeight() >= 1 && reference->getBitrate() > 0;
    if (deviceRecording || mOutput.mContentOriginType == 1 || hasReference) {
        int estimate = findEstimateBitrate();
        if (estimate >= 1) {
            int source;
            if (hasReference) {
                source = reference->getBitrate();
                MM_LOGI("[%s] %s estimated bitrate from referenceInfo : %d", source);
                if (mOutput.mCodecType == kHevc)
                    source = static_cast<int>(source / kHevcFactor);
            } else {
                source = mInput.mBitrate;
                // Without a reference, the input must exceed the expected rate by more than 25% to
                // raise the result. With an estimate of 17 Mbit/s the threshold is 21.25; an input
                // of 30 gives a ratio of 1.41 and lifts a base of 17 to about 24.
                estimate = static_cast<int>(estimate * 1.25);
            }
            const float ratio = static_cast<float>(source) / static_cast<float>(estimate);
            // A source poorer than expected leaves the base rate alone; this step can raise but
            // not lower it.
            if (ratio > 1.0f)
                bitrate = static_cast<int>(ratio * static_cast<float>(bitrate));
        }
    }
    MM_LOGI("[%s] %s [step 1] bitRate = %d", bitrate);

    const int frameRate = mInput.mFramerate;
    // Rates above 1000 fps are ignored here unless the input is a device recording.
    if ((deviceRecording || frameRate <= kFrameRateLimit) && frameRate >= kHighFrameRate) {
        bitrate = highFrameRate(frameRate, bitrate);
        MM_LOGI("[%s] %s [step 2] over 60fps case framerate = %d, u32bitrate = %d", frameRate, bitrate);
    }

    if (mEnableBframe) {
        // The cast drops the fraction, leaving whole megabits: 17000000 gives 10.2, hence
        // 10000000, and 12000000 once the 10-bit factor is applied.
        bitrate = static_cast<int>(static_cast<double>(bitrate) / 1000000 * 0.6) * 1000000;
        if (mOutput.mBitDepth == 10)
            bitrate = static_cast<int>(bitrate * 1.2);
    } else {
        if (mInput.mBitDepth != 10 && bitrate != kOtherAbove && mOutput.mCodecType == kHevc) {
            bitrate = static_cast<int>(bitrate * kHevcFactor);
            MM_LOGI("[%s] %s [step 3] normal hevc case. decrease u32bitrate by multiplying 0.85 = %d", bitrate);
        }
        if (mInput.mIsKVTL && mInput.mBitrate != 0) {
            int original = mInput.mBitrate;
            if (mInput.mCodecType != mOutput.mCodecType) {
                // Converts the source rate to the output codec before comparing: 17 Mbit/s of HEVC
                // counts as 20 for another codec, and 17 of another codec as 14.45 for HEVC.
                original = mInput.mCodecType == kHevc ? static_cast<int>(original / kHevcFactor)
                                                      : static_cast<int>(original * kHevcFactor);
            }
            MM_LOGI("[%s] %s  [step 4] korvane recording case mInputVideoInfo.videoBitrate = %d, originalBitrate = %d",
                    mInput.mBitrate, original);
            // Comes last so that the earlier increases cannot push the result past the converted
            // source rate. From 921600 output pixels up, an input below 5 Mbit/s yields 5 Mbit/s
            // instead.
            if (bitrate > original)
                bitrate = pixels >= kHdPixels && mInput.mBitrate < kMinimumHdBitrate ? kMinimumHdBitrate : original;
        }
    }
    MM_LOGI("[%s] %s [final] bitrate = %d", bitrate);
    return bitrate;
}

}  // namespace ROVivazevazo
