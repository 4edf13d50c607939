// Conversions between FFmpeg's descriptions and the platform media framework's codes and byte layouts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>
#include <media/stagefright/MetaData.h>
#include <media/stagefright/foundation/ABuffer.h>
#include <media/stagefright/foundation/AMessage.h>
#include <media/stagefright/foundation/ColorUtils.h>
#include <platform/YuvToRgba.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/dict.h>
#include <libavutil/mastering_display_metadata.h>
}

namespace platform::media {

// Codec configuration that is not in an avcC/hvcC box (start-code form), kept for the codec format.
constexpr uint32_t kKeyAnnexBConfig = 'csdA';
// Number of samples of a track, when the container says.
constexpr uint32_t kKeyFrameCount = 'frmC';

// The planes of an 8-bit 4:2:0 picture in an FFmpeg layout (planar, NV12 or NV21); false for any other layout.
bool yuvPlanesOf(const uint8_t* const planes[4], const int linesizes[4], AVPixelFormat format, YuvPlanes* out);

const char* mimeOfCodec(const AVCodecParameters* par);
int32_t videoBitDepth(const AVCodecParameters* par);
// 0 when `id` is no PCM codec, else the platform's "pcm-encoding".
int32_t pcmEncodingOf(AVCodecID id);

android::ColorAspects codecAspectsFromFFmpeg(AVColorRange range, AVColorPrimaries primaries,
                                             AVColorTransferCharacteristic transfer, AVColorSpace space);
void ffmpegColorsFromPlatform(int32_t range, int32_t standard, int32_t transfer, AVColorRange* outRange,
                              AVColorPrimaries* outPrimaries, AVColorTransferCharacteristic* outTransfer,
                              AVColorSpace* outSpace);
// Either argument may be null; false when both are.
bool hdrStaticInfoFromFFmpeg(const AVMasteringDisplayMetadata* md, const AVContentLightMetadata* cl,
                             android::HDRStaticInfo* info);

// An MPEG-4 ES descriptor around an AAC AudioSpecificConfig, and the way back.
std::vector<uint8_t> makeEsds(const uint8_t* asc, size_t size, uint32_t bitrate);
bool parseEsds(const uint8_t* esds, size_t size, std::vector<uint8_t>* asc);

// Replaces NAL length prefixes by 4-byte start codes; false (output unspecified) on a malformed sample.
bool lengthPrefixedToAnnexB(const uint8_t* data, size_t size, int lengthSize, std::vector<uint8_t>* out);
// The parameter sets of an avcC (SPS list, PPS list) or hvcC (all arrays) box in start-code form.
bool avccToCsd(const uint8_t* avcc, size_t size, std::vector<uint8_t>* sps, std::vector<uint8_t>* pps);
bool hvccToCsd(const uint8_t* hvcc, size_t size, std::vector<uint8_t>* csd);

// The first HDR10+ payload (ITU-T T.35 user data of SMPTE ST 2094-40, from the country code on) in the
// prefix SEI units of an HEVC access unit in start-code form; false when there is none.
bool findHdr10PlusPayload(const uint8_t* data, size_t size, std::vector<uint8_t>* payload);

// Copies an HEVC access unit in start-code form into `out` (room for `size` bytes) without the prefix SEI units that
// come after its first slice, where they do not belong (libavcodec's frame-threaded decoder fails on an HDR10+ one
// there); the bytes written.
size_t copyWithoutLatePrefixSei(const uint8_t* data, size_t size, uint8_t* out);

// Recording metadata written by our muxer ("param-meta-*" keys), read back into file metadata.
void readRecordingMetadata(const AVDictionary* metadata, android::MetaData* fileMeta);

// FFmpeg error text for logs.
const char* ffmpegError(int err, char* buf, size_t size);

}  // namespace platform::media
