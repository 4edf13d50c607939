// TolvaEncoderHdrImageJpeg: an Ultra HDR JPEG: the primary SDR JPEG with the gain-map XMP directory, the ISO
// 21496-1 version block and an MPF index, followed by the gain-map JPEG with its own XMP, ISO block and MPF.
#pragma once

#include <vector>

#include "TolvaEncoderHdrImage.h"

namespace android {

// The user-data block that precedes the primary picture: camera information, primary XMP naming the gain-map
// length, the ISO version block and the two-picture MPF. Null when the XMP does not fit one segment.
sp<TolvaUserData> makeUserDataWithXmpAndMPF(const sp<TolvaUserData>& userData, int gainmapLength);

class TolvaEncoderHdrImageJpeg : public TolvaEncoderHdrImage {
public:
    TolvaEncoderHdrImageJpeg();

    int init(sp<TolvaUserData> userData, void* out, int size) override;
    int process(sp<TolvaFrame> sdr, sp<TolvaFrame> hdr, int value, sp<TolvaFrame> thumbnail) override;
    int process(sp<TolvaFrame> sdr, sp<TolvaFrame> gainmap, TolvaGainmapInfo info,
                sp<TolvaFrame> thumbnail) override;
    int process(sp<TolvaFrame> sdr, sp<TolvaFrame> thumbnail) override;
    int finish() override;

    // The gain-map JPEG with its XMP, ISO and MPF segments after SOI; its length, 0 on failure.
    static int convertGainmapToJpeg(const sp<TolvaFrame>& gainmap, uint8_t* buffer, int capacity);
    // A plain JPEG of an I420 frame through the lorq encoder: its length, or the failing lorq code.
    static int convertFrameToJpeg(const sp<TolvaFrame>& frame, void* out, int capacity);

protected:
    ~TolvaEncoderHdrImageJpeg() override;

private:
    // The primary through the inner writer (made on first use) with the user data; its length, < 1 on failure.
    int encodePrimary(const sp<TolvaFrame>& picture, const sp<TolvaFrame>& thumbnail);
    // Writes the primary with the user data and appends the encoded gain map (length <= 0 for none).
    int writePrimaryAndGainmap(const sp<TolvaFrame>& picture, const sp<TolvaFrame>& thumbnail,
                               const uint8_t* gainmap, int gainmapLength, bool patchWithoutGainmap);
    // Runs the gain-map encode into the buffer and, on success, swaps in the user data that names it.
    int encodeGainmap(const sp<TolvaFrame>& gainmap, std::vector<uint8_t>& buffer);

    int32_t mPrimarySize;
};

}  // namespace android
