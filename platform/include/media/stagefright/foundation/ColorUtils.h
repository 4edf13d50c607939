// The platform media framework's colour-aspect types and conversions between the codec aspects
// (ColorAspects) and the platform's format keys ("color-standard", "color-transfer", "color-range").
#pragma once

#include <cstdint>
#include <utils/Errors.h>
#include <utils/RefBase.h>

namespace android {

// Colour is described here in two code spaces, the codec's ColorAspects and the platform's int32
// format values, and ColorUtils converts between them with static calls that keep no state. The
// codec side keeps primaries and matrix apart, while the platform side has one standard value in
// their place. HDRStaticInfo travels separately, as a packed block put into or read from an
// AMessage format.
struct AMessage;

// The fields have no default values, so a plain local ColorAspects is indeterminate until all four
// are set.
struct ColorAspects {
    enum Range : uint32_t { RangeUnspecified = 0, RangeFull = 1, RangeLimited = 2, RangeOther = 0xff };
    // These codes are not the ColorStandard ones even where some agree: BT709 is 1 in both, but
    // BT601 625 is 3 here and 2 there, so convert rather than cast.
    enum Primaries : uint32_t {
        PrimariesUnspecified = 0,
        PrimariesBT709_5 = 1,
        PrimariesBT470_6M = 2,
        PrimariesBT601_6_625 = 3,
        PrimariesBT601_6_525 = 4,
        PrimariesGenericFilm = 5,
        PrimariesBT2020 = 6,
        PrimariesOther = 0xff,
    };
    // Codes 0 to 7 match ColorTransfer; SMPTE240M and Other have no enumerator there.
    enum Transfer : uint32_t {
        TransferUnspecified = 0,
        TransferLinear = 1,
        TransferSRGB = 2,
        TransferSMPTE170M = 3,
        TransferGamma22 = 4,
        TransferGamma28 = 5,
        TransferST2084 = 6,
        TransferHLG = 7,
        TransferSMPTE240M = 0x40,
        TransferOther = 0xff,
    };
    // Numbered apart from Primaries: BT2020 is 5 here and 6 there, and 6 here means the
    // constant-luminance matrix.
    enum MatrixCoeffs : uint32_t {
        MatrixUnspecified = 0,
        MatrixBT709_5 = 1,
        MatrixBT470_6M = 2,
        MatrixBT601_6 = 3,
        MatrixSMPTE240M = 4,
        MatrixBT2020 = 5,
        MatrixBT2020Constant = 6,
        MatrixOther = 0xff,
    };
    Range mRange;
    Primaries mPrimaries;
    Transfer mTransfer;
    MatrixCoeffs mMatrixCoeffs;
};

// Static HDR metadata, packed as the "hdr-static-info" format entry (25 bytes, little-endian).
struct __attribute__((packed)) HDRStaticInfo {
    enum ID : uint8_t { kType1 = 0 };
    // A coordinate of 0.3127 is stored as 15635, and 1.0 as 50000.
    struct __attribute__((packed)) Primaries1 {
        uint16_t x;  // 0.00002 units
        uint16_t y;
    };
    struct __attribute__((packed)) Type1 {
        Primaries1 mR;
        Primaries1 mG;
        Primaries1 mB;
        Primaries1 mW;
        // The two display limits use different units: 1000 here is 1000 cd/m2, while 50 in the
        // minimum is 0.005 cd/m2.
        uint16_t mMaxDisplayLuminance;        // cd/m2
        uint16_t mMinDisplayLuminance;        // 0.0001 cd/m2
        uint16_t mMaxContentLightLevel;       // cd/m2
        uint16_t mMaxFrameAverageLightLevel;  // cd/m2
    };
    ID mID;
    // Starts at byte 1, so its 16-bit fields sit at odd offsets; read them through the struct
    // rather than through a uint16_t pointer.
    Type1 sType1;
};
// 1 byte of ID, 16 of chromaticities and 8 of light levels. Without packing, alignment would add a
// byte after the ID and give 26.
static_assert(sizeof(HDRStaticInfo) == 25, "HDRStaticInfo is 25 bytes");

struct ColorUtils {
    // Platform format values.
    enum ColorStandard : int32_t {
        // The values have gaps (3 and 5 are not listed), so they do not suit a dense table index.
        kColorStandardUnspecified = 0,
        kColorStandardBT709 = 1,
        kColorStandardBT601_625 = 2,
        kColorStandardBT601_525 = 4,
        kColorStandardBT2020 = 6,
    };
    enum ColorTransfer : int32_t {
        kColorTransferUnspecified = 0,
        kColorTransferLinear = 1,
        kColorTransferSRGB = 2,
        kColorTransferSMPTE_170M = 3,
        kColorTransferGamma22 = 4,
        kColorTransferGamma28 = 5,
        kColorTransferST2084 = 6,
        kColorTransferHLG = 7,
    };
    // Same numbers as ColorAspects::Range for these three; RangeOther has no counterpart.
    enum ColorRange : int32_t { kColorRangeUnspecified = 0, kColorRangeFull = 1, kColorRangeLimited = 2 };

    // BAD_VALUE for a value outside the platform's codes (the aspects then hold "Other").
    static status_t convertPlatformColorAspectsToCodecAspects(int32_t range, int32_t standard, int32_t transfer,
                                                              ColorAspects& aspects);
    static status_t convertCodecColorAspectsToPlatformAspects(const ColorAspects& aspects, int32_t* range,
                                                              int32_t* standard, int32_t* transfer);
    static void setHDRStaticInfoIntoFormat(const HDRStaticInfo& info, sp<AMessage>& format);
    static bool getHDRStaticInfoFromFormat(const sp<AMessage>& format, HDRStaticInfo* info);
};

}  // namespace android
