// MIME types and container names of the platform media framework (including the vendor's additions).
#pragma once

namespace android {

// Gives names to the MIME strings for still images, video and audio tracks, containers, and text
// or data tracks. Each constant is a pointer to text, so compare contents, not addresses. The
// groups overlap: four container strings equal a track string, so a MIME alone does not tell
// whether a file or a stream is meant. Several strings are also prefixes of others, so match whole
// strings.
constexpr const char* MEDIA_MIMETYPE_IMAGE_JPEG = "image/jpeg";
constexpr const char* MEDIA_MIMETYPE_IMAGE_ANDROID_HEIC = "image/vnd.android.heic";

constexpr const char* MEDIA_MIMETYPE_VIDEO_VP8 = "video/x-vnd.on2.vp8";
constexpr const char* MEDIA_MIMETYPE_VIDEO_VP9 = "video/x-vnd.on2.vp9";
constexpr const char* MEDIA_MIMETYPE_VIDEO_AV1 = "video/av01";
constexpr const char* MEDIA_MIMETYPE_VIDEO_AVC = "video/avc";
constexpr const char* MEDIA_MIMETYPE_VIDEO_HEVC = "video/hevc";
// Begins with the whole of the MPEG4 container's "video/mp4", so a prefix test for the container
// would also accept this track type.
constexpr const char* MEDIA_MIMETYPE_VIDEO_MPEG4 = "video/mp4v-es";
// The same text as MEDIA_MIMETYPE_CONTAINER_3GPP; only the context separates an H.263 track from a
// 3GPP file.
constexpr const char* MEDIA_MIMETYPE_VIDEO_H263 = "video/3gpp";
constexpr const char* MEDIA_MIMETYPE_VIDEO_MPEG2 = "video/mpeg2";
constexpr const char* MEDIA_MIMETYPE_VIDEO_RAW = "video/raw";
constexpr const char* MEDIA_MIMETYPE_VIDEO_DOLBY_VISION = "video/dolby-vision";
constexpr const char* MEDIA_MIMETYPE_VIDEO_SCRAMBLED = "video/scrambled";
// A prefix of the WMV1, WMV2 and WMV3 strings below; a prefix match must test those first.
constexpr const char* MEDIA_MIMETYPE_VIDEO_WMV = "video/x-ms-wmv";
constexpr const char* MEDIA_MIMETYPE_VIDEO_WMV1 = "video/x-ms-wmv1";
constexpr const char* MEDIA_MIMETYPE_VIDEO_WMV2 = "video/x-ms-wmv2";
constexpr const char* MEDIA_MIMETYPE_VIDEO_WMV3 = "video/x-ms-wmv3";
// Carries no "x-ms-" part, unlike the WMV strings above, so a test for that part misses it.
constexpr const char* MEDIA_MIMETYPE_VIDEO_WVC1 = "video/wvc1";
constexpr const char* MEDIA_MIMETYPE_VIDEO_MP43 = "video/mp43";
constexpr const char* MEDIA_MIMETYPE_VIDEO_H263_SORENSON = "video/x-flv-sorenson";

// Differs from the H.263 string only in the part before the slash, and does not contain "amr" as
// the wide-band one does.
constexpr const char* MEDIA_MIMETYPE_AUDIO_AMR_NB = "audio/3gpp";
constexpr const char* MEDIA_MIMETYPE_AUDIO_AMR_WB = "audio/amr-wb";
constexpr const char* MEDIA_MIMETYPE_AUDIO_MPEG = "audio/mpeg";  // layer III
constexpr const char* MEDIA_MIMETYPE_AUDIO_MPEG_LAYER_I = "audio/mpeg-L1";
constexpr const char* MEDIA_MIMETYPE_AUDIO_MPEG_LAYER_II = "audio/mpeg-L2";
constexpr const char* MEDIA_MIMETYPE_AUDIO_MIDI = "audio/midi";
// On this platform the type means raw AAC packets, not LATM framing, despite the text; AAC with
// ADTS headers has its own type, "audio/aac-adts".
constexpr const char* MEDIA_MIMETYPE_AUDIO_AAC = "audio/mp4a-latm";
constexpr const char* MEDIA_MIMETYPE_AUDIO_QCELP = "audio/qcelp";
constexpr const char* MEDIA_MIMETYPE_AUDIO_VORBIS = "audio/vorbis";
constexpr const char* MEDIA_MIMETYPE_AUDIO_OPUS = "audio/opus";
constexpr const char* MEDIA_MIMETYPE_AUDIO_G711_ALAW = "audio/g711-alaw";
constexpr const char* MEDIA_MIMETYPE_AUDIO_G711_MLAW = "audio/g711-mlaw";
constexpr const char* MEDIA_MIMETYPE_AUDIO_RAW = "audio/raw";
constexpr const char* MEDIA_MIMETYPE_AUDIO_FLAC = "audio/flac";
constexpr const char* MEDIA_MIMETYPE_AUDIO_AAC_ADTS = "audio/aac-adts";
constexpr const char* MEDIA_MIMETYPE_AUDIO_MSGSM = "audio/gsm";
constexpr const char* MEDIA_MIMETYPE_AUDIO_AC3 = "audio/ac3";
// A prefix of the JOC string on the next line.
constexpr const char* MEDIA_MIMETYPE_AUDIO_EAC3 = "audio/eac3";
constexpr const char* MEDIA_MIMETYPE_AUDIO_EAC3_JOC = "audio/eac3-joc";
constexpr const char* MEDIA_MIMETYPE_AUDIO_AC4 = "audio/ac4";
constexpr const char* MEDIA_MIMETYPE_AUDIO_WMA = "audio/x-ms-wma";
constexpr const char* MEDIA_MIMETYPE_AUDIO_SCRAMBLED = "audio/scrambled";

constexpr const char* MEDIA_MIMETYPE_CONTAINER_MPEG4 = "video/mp4";
constexpr const char* MEDIA_MIMETYPE_CONTAINER_3GPP = "video/3gpp";
// Containers can be "audio/" types too, so the part before the slash does not separate containers
// from tracks.
constexpr const char* MEDIA_MIMETYPE_CONTAINER_WAV = "audio/x-wav";
constexpr const char* MEDIA_MIMETYPE_CONTAINER_OGG = "audio/ogg";
constexpr const char* MEDIA_MIMETYPE_CONTAINER_MATROSKA = "video/x-matroska";
constexpr const char* MEDIA_MIMETYPE_CONTAINER_MPEG2TS = "video/mp2ts";
constexpr const char* MEDIA_MIMETYPE_CONTAINER_AVI = "video/avi";
constexpr const char* MEDIA_MIMETYPE_CONTAINER_MPEG2PS = "video/mp2p";
// This and the next two repeat the FLAC, MPEG layer III and ADTS track strings exactly.
constexpr const char* MEDIA_MIMETYPE_CONTAINER_FLAC = "audio/flac";
constexpr const char* MEDIA_MIMETYPE_CONTAINER_MP3 = "audio/mpeg";
constexpr const char* MEDIA_MIMETYPE_CONTAINER_AAC = "audio/aac-adts";

constexpr const char* MEDIA_MIMETYPE_TEXT_3GPP = "text/3gpp-tt";
// The timed data types start with "application/", so sorting tracks by an "audio/", "video/" or
// "text/" prefix leaves them out.
constexpr const char* MEDIA_MIMETYPE_DATA_TIMED_ID3 = "application/x-id3v4";
constexpr const char* MEDIA_MIMETYPE_DATA_TIMED_META = "application/meta";

}  // namespace android
