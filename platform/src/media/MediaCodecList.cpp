// Stands in for the platform media framework's codec list: lists the FFmpeg-backed codecs of this
// platform layer that the installed FFmpeg can actually run.
#include <media/MediaCodecInfo.h>
#include <media/stagefright/MediaCodecConstants.h>
#include <media/stagefright/MediaCodecList.h>
#include <media/stagefright/foundation/AMessage.h>
#include <media/stagefright/foundation/MediaDefs.h>

#include <cutils/properties.h>
#include <mutex>
#include <strings.h>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include "CodecTable.h"

namespace platform::media {

// Describes the available codecs in one static table and answers the framework's codec queries
// from it. The list is built once, on the first getInstance call, from the table entries whose
// FFmpeg codec exists. Each MediaCodecInfo keeps its index into the table, and later lookups go
// back through that index for the MIME type, profiles and colours. Test-only entries stay in the
// list, but the searches by type and by name skip them unless a property switches them on.
// findMatchingCodecs repeats the search by type and orders the names by hardware or software
// preference.
const char* const kHdrEditingProperty = "cutline.media.hevc_hdr_editing";
// Read with a default of 0, so test-only codecs stay hidden until the property is set to a true
// value.
const char* const kTestCodecsProperty = "cutline.media.test_codecs";
const char* const kTestFaultProperty = "cutline.media.test_fault";
const char* const kTestCorruptProperty = "cutline.media.test_corrupt_us";
const char* const kTestDecodeDelayProperty = "cutline.media.test_decode_delay_us";

namespace {

using namespace android;

// Flat list of profile and level pairs, ended by a single 0 in a profile position.
// getCapabilitiesFor steps through it two values at a time, so a missing level would shift every
// later pair and could make the loop miss the end.
const int32_t kAvcDecoderProfiles[] = {AVCProfileConstrainedBaseline, AVCLevel62, AVCProfileBaseline, AVCLevel62,
                                       AVCProfileMain, AVCLevel62, AVCProfileHigh, AVCLevel62,
                                       AVCProfileConstrainedHigh, AVCLevel62, AVCProfileHigh10, AVCLevel62, 0};
const int32_t kHevcDecoderProfiles[] = {HEVCProfileMain, HEVCMainTierLevel62, HEVCProfileMain10, HEVCMainTierLevel62,
                                        HEVCProfileMain10HDR10, HEVCMainTierLevel62, HEVCProfileMain10HDR10Plus,
                                        HEVCMainTierLevel62, 0};
const int32_t kAvcEncoderProfiles[] = {AVCProfileBaseline, AVCLevel52, AVCProfileMain, AVCLevel52, AVCProfileHigh,
                                       AVCLevel52, 0};
const int32_t kHevcEncoderProfiles[] = {HEVCProfileMain, HEVCMainTierLevel62, HEVCProfileMain10,
                                        HEVCMainTierLevel62, HEVCProfileMain10HDR10, HEVCMainTierLevel62,
                                        HEVCProfileMain10HDR10Plus, HEVCMainTierLevel62, 0};
// The level 0 in these pairs does not end the list, because only the profile position is tested.
// The reader gets three pairs here and stops at the seventh value.
const int32_t kAacProfiles[] = {AACObjectLC, 0, AACObjectHE, 0, AACObjectHE_PS, 0, 0};
const int32_t kAacEncoderProfiles[] = {AACObjectLC, 0, 0};
// Starts with the terminator, so the codec reports no profile at all. The pointer must still be
// valid, because the reader dereferences it without a null test.
const int32_t kNoProfiles[] = {0};

// Single values ended by 0, not pairs like the profile lists.
const int32_t kVideoDecoderColors[] = {COLOR_FormatYUV420Flexible, COLOR_FormatYUV420Planar,
                                       COLOR_FormatYUV420SemiPlanar, COLOR_FormatYUVP010, COLOR_FormatSurface, 0};
const int32_t kAvcEncoderColors[] = {COLOR_FormatSurface, COLOR_FormatYUV420Flexible, COLOR_FormatYUV420Planar,
                                     COLOR_FormatYUV420SemiPlanar, 0};
// Unlike the AVC encoder list this one offers COLOR_FormatYUVP010, in line with the Main10
// profiles in kHevcEncoderProfiles.
const int32_t kHevcEncoderColors[] = {COLOR_FormatSurface, COLOR_FormatYUV420Flexible, COLOR_FormatYUV420Planar,
                                      COLOR_FormatYUV420SemiPlanar, COLOR_FormatYUVP010, 0};
const int32_t kNoColors[] = {0};

const CodecDescription kCodecs[] = {
    {"c2.cutline.avc.decoder", MEDIA_MIMETYPE_VIDEO_AVC, "h264", false, true, kAvcDecoderProfiles, kVideoDecoderColors,
     true},
    {"c2.cutline.hevc.decoder", MEDIA_MIMETYPE_VIDEO_HEVC, "hevc", false, true, kHevcDecoderProfiles,
     kVideoDecoderColors, true},
    {"c2.qor.mpeg4.decoder", MEDIA_MIMETYPE_VIDEO_MPEG4, "mpeg4", false, true, kNoProfiles, kVideoDecoderColors, true},
    {"c2.qor.avc.decoder", MEDIA_MIMETYPE_VIDEO_AVC, "h264", false, true, kAvcDecoderProfiles, kVideoDecoderColors},
    {"c2.qor.hevc.decoder", MEDIA_MIMETYPE_VIDEO_HEVC, "hevc", false, true, kHevcDecoderProfiles,
     kVideoDecoderColors},
    {"c2.android.avc.decoder", MEDIA_MIMETYPE_VIDEO_AVC, "h264", false, false, kAvcDecoderProfiles,
     kVideoDecoderColors},
    {"c2.android.hevc.decoder", MEDIA_MIMETYPE_VIDEO_HEVC, "hevc", false, false, kHevcDecoderProfiles,
     kVideoDecoderColors},
    // The software video decoders of the phone platform beyond H.264 and HEVC (AV1 through dav1d).
    {"c2.android.h263.decoder", MEDIA_MIMETYPE_VIDEO_H263, "h263", false, false, kNoProfiles, kVideoDecoderColors},
    {"c2.android.mpeg4.decoder", MEDIA_MIMETYPE_VIDEO_MPEG4, "mpeg4", false, false, kNoProfiles,
     kVideoDecoderColors},
    {"c2.android.vp8.decoder", MEDIA_MIMETYPE_VIDEO_VP8, "vp8", false, false, kNoProfiles, kVideoDecoderColors},
    {"c2.android.vp9.decoder", MEDIA_MIMETYPE_VIDEO_VP9, "vp9", false, false, kNoProfiles, kVideoDecoderColors},
    {"c2.android.av1.decoder", MEDIA_MIMETYPE_VIDEO_AV1, "libdav1d", false, false, kNoProfiles, kVideoDecoderColors},
    {"c2.android.aac.decoder", MEDIA_MIMETYPE_AUDIO_AAC, "aac", false, false, kAacProfiles, kNoColors},
    {"c2.android.mp3.decoder", MEDIA_MIMETYPE_AUDIO_MPEG, "mp3float", false, false, kNoProfiles, kNoColors},
    {"c2.android.vorbis.decoder", MEDIA_MIMETYPE_AUDIO_VORBIS, "vorbis", false, false, kNoProfiles, kNoColors},
    {"c2.android.opus.decoder", MEDIA_MIMETYPE_AUDIO_OPUS, "opus", false, false, kNoProfiles, kNoColors},
    {"c2.android.flac.decoder", MEDIA_MIMETYPE_AUDIO_FLAC, "flac", false, false, kNoProfiles, kNoColors},
    {"c2.android.amrnb.decoder", MEDIA_MIMETYPE_AUDIO_AMR_NB, "amrnb", false, false, kNoProfiles, kNoColors},
    {"c2.android.amrwb.decoder", MEDIA_MIMETYPE_AUDIO_AMR_WB, "amrwb", false, false, kNoProfiles, kNoColors},
    {"c2.android.raw.decoder", MEDIA_MIMETYPE_AUDIO_RAW, "", false, false, kNoProfiles, kNoColors},
    {"c2.android.g711.alaw.decoder", MEDIA_MIMETYPE_AUDIO_G711_ALAW, "pcm_alaw", false, false, kNoProfiles,
     kNoColors},
    {"c2.android.g711.mlaw.decoder", MEDIA_MIMETYPE_AUDIO_G711_MLAW, "pcm_mulaw", false, false, kNoProfiles,
     kNoColors},
    {"c2.android.avc.encoder", MEDIA_MIMETYPE_VIDEO_AVC, "libx264", true, false, kAvcEncoderProfiles,
     kAvcEncoderColors},
    {"c2.android.hevc.encoder", MEDIA_MIMETYPE_VIDEO_HEVC, "libx265", true, false, kHevcEncoderProfiles,
     kHevcEncoderColors},
    {"c2.android.aac.encoder", MEDIA_MIMETYPE_AUDIO_AAC, "aac", true, false, kAacEncoderProfiles, kNoColors},
};

constexpr const char* kVideoDecoderSizeRange = "2x2-8192x4320";
constexpr const char* kVideoEncoderSizeRange = "16x16-8192x4320";
constexpr const char* kVideoBitrateRange = "1-400000000";
constexpr const char* kFrameRateRange = "1-960";
constexpr const char* kAudioSampleRates = "8000,11025,12000,16000,22050,24000,32000,44100,48000,64000,88200,96000";
constexpr const char* kOpusSampleRates = "8000,12000,16000,24000,48000";
constexpr const char* kAmrNbSampleRates = "8000";
constexpr const char* kAmrWbSampleRates = "16000";
constexpr int32_t kAmrChannels = 1;
constexpr const char* kAacEncoderSampleRates = "8000,11025,12000,16000,22050,24000,32000,44100,48000";
constexpr int32_t kMaxDecoderChannels = 8;
constexpr int32_t kMaxEncoderChannels = 6;
constexpr const char* kAudioBitrateRange = "8000-960000";

// Compares only the six characters of the prefix, ignoring case, so any subtype counts as video.
bool isVideo(const CodecDescription& c) { return strncasecmp(c.mime, "video/", 6) == 0; }

// Builds a new message on each call from the constants above and the entry's MIME type and
// direction. Although it sits in an unnamed namespace, the android code further down reaches it as
// platform::media::makeDetails.
sp<AMessage> makeDetails(const CodecDescription& c) {
    sp<AMessage> details = new AMessage;
    if (isVideo(c)) {
        details->setString("size-range", c.encoder ? kVideoEncoderSizeRange : kVideoDecoderSizeRange);
        details->setString("alignment", "2x2");
        details->setString("block-size", "16x16");
        details->setString("bitrate-range", kVideoBitrateRange);
        details->setString("frame-rate-range", kFrameRateRange);
        // The presence of a feature- key declares support. The value 0 marks the feature as
        // supported but not required.
        if (!c.encoder) details->setInt32("feature-adaptive-playback", 0);
        // Only HEVC encoders get this feature. The property defaults to 1, so it is declared
        // unless the property is set to a false value.
        if (c.encoder && strcasecmp(c.mime, MEDIA_MIMETYPE_VIDEO_HEVC) == 0 &&
            property_get_bool(kHdrEditingProperty, 1)) {
            details->setInt32("feature-hdr-editing", 0);
        }
    } else {
        const bool opus = strcasecmp(c.mime, MEDIA_MIMETYPE_AUDIO_OPUS) == 0;
        const bool amrNb = strcasecmp(c.mime, MEDIA_MIMETYPE_AUDIO_AMR_NB) == 0;
        const bool amrWb = strcasecmp(c.mime, MEDIA_MIMETYPE_AUDIO_AMR_WB) == 0;
        // The general choice comes first and the AMR cases then replace it. An AMR-WB decoder
        // starts with kAudioSampleRates and ends with "16000" and one channel, while the AAC
        // encoder keeps its own rate list and up to six channels.
        const char* rates = opus ? kOpusSampleRates : (c.encoder ? kAacEncoderSampleRates : kAudioSampleRates);
        if (amrNb) rates = kAmrNbSampleRates;
        if (amrWb) rates = kAmrWbSampleRates;
        details->setString("sample-rate-ranges", rates);
        details->setInt32("max-channel-count",
                          amrNb || amrWb ? kAmrChannels : (c.encoder ? kMaxEncoderChannels : kMaxDecoderChannels));
        details->setString("bitrate-range", kAudioBitrateRange);
    }
    return details;
}

}  // namespace

// Hands out the static table itself, so the pointer stays valid for the whole process. The count
// is written unconditionally, so callers must pass a real pointer even when they ignore the value.
const CodecDescription* codecTable(size_t* count) {
    *count = sizeof(kCodecs) / sizeof(kCodecs[0]);
    return kCodecs;
}

// Asks FFmpeg by implementation name and not by codec id, since an FFmpeg build may lack a given
// library. Encoders and decoders need separate lookups because they can share a name, as "aac"
// does in the table.
bool codecAvailable(const CodecDescription& codec) {
    // An entry with an empty FFmpeg name needs no FFmpeg codec and counts as available.
    if (codec.ffmpegName[0] == '\0') return true;
    return codec.encoder ? avcodec_find_encoder_by_name(codec.ffmpegName) != nullptr
                         : avcodec_find_decoder_by_name(codec.ffmpegName) != nullptr;
}

// Reads the property on each call for a test-only entry, so a change takes effect without
// rebuilding the list.
bool codecListed(const CodecDescription& codec) { return !codec.testOnly || property_get_bool(kTestCodecsProperty, 0); }

}  // namespace platform::media

namespace android {

using platform::media::CodecDescription;
using platform::media::codecTable;

// ---- MediaCodecInfo ----

MediaCodecInfo::Capabilities::Capabilities() : mFlags(0) {}
MediaCodecInfo::Capabilities::~Capabilities() = default;

void MediaCodecInfo::Capabilities::getSupportedProfileLevels(Vector<ProfileLevel>* profileLevels) const {
    *profileLevels = mProfileLevels;
}

void MediaCodecInfo::Capabilities::getSupportedColorFormats(Vector<uint32_t>* colorFormats) const {
    *colorFormats = mColorFormats;
}

sp<AMessage> MediaCodecInfo::Capabilities::getDetails() const { return mDetails; }

// The index must be within the table, as it is not checked here. The rank is the position among
// the available codecs, which can be lower than the table index.
MediaCodecInfo::MediaCodecInfo(size_t tableIndex, uint32_t rank) : mTableIndex(tableIndex), mRank(rank) {
    size_t count = 0;
    const CodecDescription& c = codecTable(&count)[tableIndex];
    mName = c.name;
    int32_t attributes = c.encoder ? kFlagIsEncoder : 0;
    // An entry is either vendor and hardware accelerated, or software only. The
    // c2.android.avc.encoder entry ends up with the encoder and software-only flags.
    attributes |= c.hardware ? (kFlagIsVendor | kFlagIsHardwareAccelerated) : kFlagIsSoftwareOnly;
    mAttributes = static_cast<Attributes>(attributes);
}

MediaCodecInfo::~MediaCodecInfo() = default;

// Each entry has exactly one MIME type; a codec for two types would need two entries. Earlier
// contents of the vector are dropped.
void MediaCodecInfo::getSupportedMediaTypes(Vector<AString>* mediaTypes) const {
    size_t count = 0;
    mediaTypes->clear();
    mediaTypes->push_back(AString(codecTable(&count)[mTableIndex].mime));
}

// Returns null for a null type or one that differs from the entry's own, ignoring case. Otherwise
// it turns the zero-terminated lists into vectors and adds the details.
sp<MediaCodecInfo::Capabilities> MediaCodecInfo::getCapabilitiesFor(const char* mediaType) const {
    size_t count = 0;
    const CodecDescription& c = codecTable(&count)[mTableIndex];
    if (mediaType == nullptr || strcasecmp(mediaType, c.mime) != 0) return nullptr;
    // Made on each call, so the details follow the property that switches HDR editing.
    sp<Capabilities> caps = new Capabilities;
    // For kAacEncoderProfiles this adds the pair AACObjectLC and 0, moves on two values, meets the
    // final 0 and stops.
    for (const int32_t* p = c.profiles; *p != 0; p += 2) {
        caps->mProfileLevels.push_back(ProfileLevel{static_cast<uint32_t>(p[0]), static_cast<uint32_t>(p[1])});
    }
    for (const int32_t* f = c.colorFormats; *f != 0; ++f) caps->mColorFormats.push_back(static_cast<uint32_t>(*f));
    // Must agree with makeDetails, which declares feature-adaptive-playback for the same entries.
    if (!c.encoder && strncasecmp(c.mime, "video/", 6) == 0) caps->mFlags = Capabilities::kFlagSupportsAdaptivePlayback;
    caps->mDetails = platform::media::makeDetails(c);
    return caps;
}

// ---- MediaCodecList ----

MediaCodecList::MediaCodecList() : mGlobalSettings(new AMessage) {
    size_t count = 0;
    const CodecDescription* table = codecTable(&count);
    for (size_t i = 0; i < count; ++i) {
        if (platform::media::codecAvailable(table[i])) {
            // The two numbers part once an entry is unavailable. If only table entry 0 is missing,
            // entry 1 becomes list index 0 with rank 0 but keeps table index 1. Table lookups must
            // therefore use mTableIndex and not the list position.
            mCodecInfos.push_back(new MediaCodecInfo(i, static_cast<uint32_t>(mCodecInfos.size())));
        }
    }
}

MediaCodecList::~MediaCodecList() = default;

sp<IMediaCodecList> MediaCodecList::getInstance() {
    static std::once_flag once;
    static sp<IMediaCodecList>* instance = nullptr;  // lives for the process
    // call_once lets several threads make the first call together and still builds one list. The
    // pointer is never deleted, so no destructor runs at exit while other threads may still use
    // the list. FFmpeg availability is therefore settled at this first call.
    std::call_once(once, [] { instance = new sp<IMediaCodecList>(new MediaCodecList); });
    return *instance;
}

size_t MediaCodecList::countCodecs() const { return mCodecInfos.size(); }

// Applies no test-only filter, so walking the list with countCodecs also shows entries that the
// searches hide.
sp<MediaCodecInfo> MediaCodecList::getCodecInfo(size_t index) const {
    return index < mCodecInfos.size() ? mCodecInfos[index] : nullptr;
}

const sp<AMessage> MediaCodecList::getGlobalSettings() const { return mGlobalSettings; }

// Returns the first match at or after startIndex, which lets a caller resume from the previous
// result plus one. A start past the end, or a null type, gives the negative NAME_NOT_FOUND.
ssize_t MediaCodecList::findCodecByType(const char* type, bool encoder, size_t startIndex) const {
    if (type == nullptr) return NAME_NOT_FOUND;
    size_t count = 0;
    const CodecDescription* table = codecTable(&count);
    for (size_t i = startIndex; i < mCodecInfos.size(); ++i) {
        const CodecDescription& c = table[mCodecInfos[i]->mTableIndex];
        if (c.encoder == encoder && strcasecmp(c.mime, type) == 0 && platform::media::codecListed(c)) {
            return static_cast<ssize_t>(i);
        }
    }
    return NAME_NOT_FOUND;
}

ssize_t MediaCodecList::findCodecByName(const char* name) const {
    if (name == nullptr) return NAME_NOT_FOUND;
    size_t count = 0;
    const CodecDescription* table = codecTable(&count);
    for (size_t i = 0; i < mCodecInfos.size(); ++i) {
        if (strcmp(mCodecInfos[i]->getCodecName(), name) == 0) {
            // Names in the table are unique, so a hidden match ends the search and is reported
            // like an unknown name.
            if (!platform::media::codecListed(table[mCodecInfos[i]->mTableIndex])) break;
            return static_cast<ssize_t>(i);
        }
    }
    return NAME_NOT_FOUND;
}

// Judges by the name alone and not by the table's hardware field. "c2.android.aac.decoder" is
// software, "c2.qor.avc.decoder" is not, and a name with neither an "OMX." nor a "c2." prefix
// counts as software. A new table entry needs a name that agrees with its hardware field.
bool MediaCodecList::isSoftwareCodec(const AString& componentName) {
    return componentName.startsWithIgnoreCase("OMX.google.") || componentName.startsWithIgnoreCase("c2.android.") ||
           (!componentName.startsWithIgnoreCase("OMX.") && !componentName.startsWithIgnoreCase("c2."));
}

void MediaCodecList::findMatchingCodecs(const char* mime, bool createEncoder, uint32_t flags,
                                        Vector<AString>* matchingCodecs) {
    findMatchingCodecs(mime, createEncoder, flags, nullptr, matchingCodecs);
}

// Replaces the contents of matchingCodecs with the names of the matches. The format has no
// influence on the result, and a null mime leaves the vector empty.
void MediaCodecList::findMatchingCodecs(const char* mime, bool createEncoder, uint32_t flags,
                                        const sp<AMessage>& /*format*/, Vector<AString>* matchingCodecs) {
    matchingCodecs->clear();
    sp<IMediaCodecList> list = getInstance();
    Vector<AString> software;
    // Resumes one past the last hit and ends on the negative NAME_NOT_FOUND, so table order is
    // kept within each group.
    for (ssize_t i = list->findCodecByType(mime, createEncoder, 0); i >= 0;
         i = list->findCodecByType(mime, createEncoder, static_cast<size_t>(i) + 1)) {
        AString name(list->getCodecInfo(static_cast<size_t>(i))->getCodecName());
        if (isSoftwareCodec(name)) {
            // With kHardwareCodecsOnly the software list stays empty, so the preference flag below
            // has no effect.
            if (!(flags & kHardwareCodecsOnly)) software.push_back(name);
        } else {
            matchingCodecs->push_back(name);
        }
    }
    if (flags & kPreferSoftwareCodecs) {
        // Inserting at i keeps the software order. With H1 already there and S1, S2 to add, the
        // vector goes from S1, H1 to S1, S2, H1.
        for (size_t i = 0; i < software.size(); ++i) matchingCodecs->insertAt(software[i], i);
    } else {
        for (size_t i = 0; i < software.size(); ++i) matchingCodecs->push_back(software[i]);
    }
}

}  // namespace android
