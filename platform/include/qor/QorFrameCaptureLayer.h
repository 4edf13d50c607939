// The maker's frame capture layer: turns a decoded picture (8-bit YUV 4:2:0 in either chroma order, P010, or
// RGBA) into a new RGBA 8888 graphic buffer of the requested size, turned clockwise by the video's rotation.
#pragma once

#include <media/stagefright/foundation/AMessage.h>
#include <ui/GraphicBuffer.h>
#include <ui/Rect.h>
#include <utils/RefBase.h>

#include <vector>

namespace android {

class QorFrameCaptureLayer : public RefBase {
public:
    QorFrameCaptureLayer() = default;

    // `type` 1 (graphic-buffer capture) with capture mode 0 is the only set-up; BAD_VALUE otherwise.
    status_t init(int type, int mode);

    // `rect` and the width x height destination are in the picture's displayed orientation: turned by the
    // format's "rotation-degrees" (0, 90, 180, 270) from the source. YUV is converted with the format's colour
    // aspects (unspecified ones by picture size; HLG and PQ tone-mapped to SDR). The rectangle is scaled
    // (bilinear) to the destination into a new RGBA 8888 buffer at *out. BAD_VALUE for a rectangle outside the
    // source, an empty one, a zero or negative size, or a pixel format other than RGBA 8888 (1); NO_INIT before
    // init.
    status_t capture(const sp<GraphicBuffer>& src, const Rect& rect, const sp<AMessage>& format, int32_t pixelFormat,
                     int32_t width, int32_t height, sp<GraphicBuffer>* out);

protected:
    ~QorFrameCaptureLayer() override = default;

private:
    bool mInitialized = false;
    // Scratch reused between captures.
    std::vector<uint8_t> mRegion;
    std::vector<uint8_t> mScaled;
};

}  // namespace android
