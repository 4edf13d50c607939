// Stands in for the platform media framework's colour-aspect helpers.
#include <media/stagefright/foundation/ColorUtils.h>

#include <cstring>
#include <media/stagefright/foundation/ABuffer.h>
#include <media/stagefright/foundation/AMessage.h>

namespace android {

// The three inputs are converted independently and every field of the aspects is written, even on
// failure. A value without a counterpart becomes the "Other" constant and turns the result into
// BAD_VALUE, which later switches do not reset. A caller that accepts the error therefore still
// has the fields that did convert. Unspecified is a valid input and gives OK.
status_t ColorUtils::convertPlatformColorAspectsToCodecAspects(int32_t range, int32_t standard, int32_t transfer,
                                                                ColorAspects& aspects) {
    status_t err = OK;
    switch (range) {
        case kColorRangeUnspecified: aspects.mRange = ColorAspects::RangeUnspecified; break;
        case kColorRangeFull: aspects.mRange = ColorAspects::RangeFull; break;
        case kColorRangeLimited: aspects.mRange = ColorAspects::RangeLimited; break;
        default: aspects.mRange = ColorAspects::RangeOther; err = BAD_VALUE;
    }
    // One platform standard stands for two codec fields, so each case has to set both primaries
    // and matrix; a case that set one would leave the caller's old value in the other.
    switch (standard) {
        case kColorStandardUnspecified:
            aspects.mPrimaries = ColorAspects::PrimariesUnspecified;
            aspects.mMatrixCoeffs = ColorAspects::MatrixUnspecified;
            break;
        case kColorStandardBT709:
            aspects.mPrimaries = ColorAspects::PrimariesBT709_5;
            aspects.mMatrixCoeffs = ColorAspects::MatrixBT709_5;
            break;
        // The 625-line and 525-line variants share one matrix and differ in their primaries, which
        // is what lets the reverse conversion tell them apart.
        case kColorStandardBT601_625:
            aspects.mPrimaries = ColorAspects::PrimariesBT601_6_625;
            aspects.mMatrixCoeffs = ColorAspects::MatrixBT601_6;
            break;
        case kColorStandardBT601_525:
            aspects.mPrimaries = ColorAspects::PrimariesBT601_6_525;
            aspects.mMatrixCoeffs = ColorAspects::MatrixBT601_6;
            break;
        case kColorStandardBT2020:
            aspects.mPrimaries = ColorAspects::PrimariesBT2020;
            aspects.mMatrixCoeffs = ColorAspects::MatrixBT2020;
            break;
        default:
            aspects.mPrimaries = ColorAspects::PrimariesOther;
            aspects.mMatrixCoeffs = ColorAspects::MatrixOther;
            err = BAD_VALUE;
    }
    switch (transfer) {
        case kColorTransferUnspecified: aspects.mTransfer = ColorAspects::TransferUnspecified; break;
        case kColorTransferLinear: aspects.mTransfer = ColorAspects::TransferLinear; break;
        case kColorTransferSRGB: aspects.mTransfer = ColorAspects::TransferSRGB; break;
        case kColorTransferSMPTE_170M: aspects.mTransfer = ColorAspects::TransferSMPTE170M; break;
        case kColorTransferGamma22: aspects.mTransfer = ColorAspects::TransferGamma22; break;
        case kColorTransferGamma28: aspects.mTransfer = ColorAspects::TransferGamma28; break;
        case kColorTransferST2084: aspects.mTransfer = ColorAspects::TransferST2084; break;
        case kColorTransferHLG: aspects.mTransfer = ColorAspects::TransferHLG; break;
        default: aspects.mTransfer = ColorAspects::TransferOther; err = BAD_VALUE;
    }
    return err;
}

// The three pointers must not be null, as each is written on every path. Values without a platform
// counterpart become unspecified, with BAD_VALUE as the result, while the remaining outputs are
// still converted.
status_t ColorUtils::convertCodecColorAspectsToPlatformAspects(const ColorAspects& aspects, int32_t* range,
                                                                int32_t* standard, int32_t* transfer) {
    status_t err = OK;
    switch (aspects.mRange) {
        case ColorAspects::RangeUnspecified: *range = kColorRangeUnspecified; break;
        case ColorAspects::RangeFull: *range = kColorRangeFull; break;
        case ColorAspects::RangeLimited: *range = kColorRangeLimited; break;
        // RangeOther ends here too, so an unknown value does not survive a round trip: the other
        // method turns it into RangeOther with BAD_VALUE, and this one turns that into
        // unspecified, again with BAD_VALUE.
        default: *range = kColorRangeUnspecified; err = BAD_VALUE;
    }
    // The standard is chosen by the primaries alone and mMatrixCoeffs is not read. BT.709
    // primaries beside a BT.2020 matrix give kColorStandardBT709 and OK.
    switch (aspects.mPrimaries) {
        case ColorAspects::PrimariesUnspecified: *standard = kColorStandardUnspecified; break;
        case ColorAspects::PrimariesBT709_5: *standard = kColorStandardBT709; break;
        case ColorAspects::PrimariesBT601_6_625: *standard = kColorStandardBT601_625; break;
        case ColorAspects::PrimariesBT601_6_525: *standard = kColorStandardBT601_525; break;
        case ColorAspects::PrimariesBT2020: *standard = kColorStandardBT2020; break;
        default: *standard = kColorStandardUnspecified; err = BAD_VALUE;
    }
    switch (aspects.mTransfer) {
        case ColorAspects::TransferUnspecified: *transfer = kColorTransferUnspecified; break;
        case ColorAspects::TransferLinear: *transfer = kColorTransferLinear; break;
        case ColorAspects::TransferSRGB: *transfer = kColorTransferSRGB; break;
        case ColorAspects::TransferSMPTE170M: *transfer = kColorTransferSMPTE_170M; break;
        case ColorAspects::TransferGamma22: *transfer = kColorTransferGamma22; break;
        case ColorAspects::TransferGamma28: *transfer = kColorTransferGamma28; break;
        case ColorAspects::TransferST2084: *transfer = kColorTransferST2084; break;
        case ColorAspects::TransferHLG: *transfer = kColorTransferHLG; break;
        default: *transfer = kColorTransferUnspecified; err = BAD_VALUE;
    }
    return err;
}

// Stores the structure's bytes as they lie in memory under the key that getHDRStaticInfoFromFormat
// reads. The buffer holds a copy, so the caller may change or drop its structure afterwards.
void ColorUtils::setHDRStaticInfoIntoFormat(const HDRStaticInfo& info, sp<AMessage>& format) {
    sp<ABuffer> buf = new ABuffer(sizeof(HDRStaticInfo));
    memcpy(buf->data(), &info, sizeof(HDRStaticInfo));
    format->setBuffer("hdr-static-info", buf);
}

// True only for an entry of the exact size whose descriptor id is type 1. If the entry is missing
// or has another size, the output is untouched; with another id it has already been overwritten,
// so callers should use it only after true.
bool ColorUtils::getHDRStaticInfoFromFormat(const sp<AMessage>& format, HDRStaticInfo* info) {
    sp<ABuffer> buf;
    // The exact size keeps the copy below within both the buffer and the structure; a longer
    // buffer is refused as well, not cut.
    if (!format->findBuffer("hdr-static-info", &buf) || buf == nullptr || buf->size() != sizeof(HDRStaticInfo)) {
        return false;
    }
    memcpy(info, buf->data(), sizeof(HDRStaticInfo));
    return info->mID == HDRStaticInfo::kType1;
}

}  // namespace android
