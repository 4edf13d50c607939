// Constants of the platform media framework's codec interface: colour formats, profiles and levels,
// colour aspects and buffer flags, as the public codec API numbers them.
#pragma once

#include <cstdint>

namespace android {

// Colour formats.
constexpr int32_t COLOR_FormatYUV420Planar = 19;
constexpr int32_t COLOR_FormatYUV420SemiPlanar = 21;
constexpr int32_t COLOR_FormatYUVP010 = 54;
constexpr int32_t COLOR_FormatSurface = 0x7F000789;
constexpr int32_t COLOR_Format32bitABGR8888 = 0x7F00A000;
constexpr int32_t COLOR_FormatRGBAFlexible = 0x7F36A888;
constexpr int32_t COLOR_FormatYUV420Flexible = 0x7F420888;
// The vendor's 10-bit 4:2:0 layout; here laid out as P010 (16-bit samples, interleaved CbCr).
constexpr int32_t COLOR_QCOM_FormatYUV420Packed10bit = 0x7FA30C0A;

// AVC profiles and levels.
constexpr int32_t AVCProfileBaseline = 0x01;
constexpr int32_t AVCProfileMain = 0x02;
constexpr int32_t AVCProfileExtended = 0x04;
constexpr int32_t AVCProfileHigh = 0x08;
constexpr int32_t AVCProfileHigh10 = 0x10;
constexpr int32_t AVCProfileHigh422 = 0x20;
constexpr int32_t AVCProfileHigh444 = 0x40;
constexpr int32_t AVCProfileConstrainedBaseline = 0x10000;
constexpr int32_t AVCProfileConstrainedHigh = 0x80000;
constexpr int32_t AVCLevel1 = 0x01;
constexpr int32_t AVCLevel31 = 0x200;
constexpr int32_t AVCLevel4 = 0x800;
constexpr int32_t AVCLevel41 = 0x1000;
constexpr int32_t AVCLevel5 = 0x4000;
constexpr int32_t AVCLevel51 = 0x8000;
constexpr int32_t AVCLevel52 = 0x10000;
constexpr int32_t AVCLevel62 = 0x80000;

// HEVC profiles and levels.
constexpr int32_t HEVCProfileMain = 0x01;
constexpr int32_t HEVCProfileMain10 = 0x02;
constexpr int32_t HEVCProfileMainStill = 0x04;
constexpr int32_t HEVCProfileMain10HDR10 = 0x1000;
constexpr int32_t HEVCProfileMain10HDR10Plus = 0x2000;
constexpr int32_t HEVCMainTierLevel1 = 0x1;
constexpr int32_t HEVCMainTierLevel41 = 0x1000;
constexpr int32_t HEVCMainTierLevel5 = 0x4000;
constexpr int32_t HEVCMainTierLevel51 = 0x10000;
constexpr int32_t HEVCMainTierLevel52 = 0x40000;
constexpr int32_t HEVCMainTierLevel6 = 0x100000;
constexpr int32_t HEVCMainTierLevel62 = 0x1000000;

// AAC object types.
constexpr int32_t AACObjectLC = 2;
constexpr int32_t AACObjectHE = 5;
constexpr int32_t AACObjectHE_PS = 29;

// Colour aspects as format keys carry them.
constexpr int32_t COLOR_RANGE_FULL = 1;
constexpr int32_t COLOR_RANGE_LIMITED = 2;
constexpr int32_t COLOR_STANDARD_BT709 = 1;
constexpr int32_t COLOR_STANDARD_BT601_PAL = 2;
constexpr int32_t COLOR_STANDARD_BT601_NTSC = 4;
constexpr int32_t COLOR_STANDARD_BT2020 = 6;
constexpr int32_t COLOR_TRANSFER_LINEAR = 1;
constexpr int32_t COLOR_TRANSFER_SDR_VIDEO = 3;
constexpr int32_t COLOR_TRANSFER_ST2084 = 6;
constexpr int32_t COLOR_TRANSFER_HLG = 7;

// PCM encodings of audio formats ("pcm-encoding").
constexpr int32_t kAudioEncodingPcm16bit = 2;
constexpr int32_t kAudioEncodingPcm8bit = 3;
constexpr int32_t kAudioEncodingPcmFloat = 4;
constexpr int32_t kAudioEncodingPcm24bitPacked = 21;
constexpr int32_t kAudioEncodingPcm32bit = 22;

// Buffer flags.
constexpr int32_t BUFFER_FLAG_KEY_FRAME = 1;
constexpr int32_t BUFFER_FLAG_CODEC_CONFIG = 2;
constexpr int32_t BUFFER_FLAG_END_OF_STREAM = 4;
constexpr int32_t BUFFER_FLAG_PARTIAL_FRAME = 8;

}  // namespace android
