/*
 * Checks the codec list that callers query to pick a decoder or encoder: lookups by type and name,
 * the capabilities of the HEVC encoder, and the filtering and ordering of matching codecs. The
 * list is obtained from getInstance, and an entry's index links the lookups: findCodecByType and
 * findCodecByName return it, getCodecInfo turns it into an info object, and that object gives
 * capabilities per mime type. A negative index or a null pointer stands for "not found". The HDR
 * editing feature also depends on a property, which one test overrides for a limited scope.
 */
#include <media/MediaCodecInfo.h>
#include <media/stagefright/MediaCodecConstants.h>
#include <media/stagefright/MediaCodecList.h>
#include <media/stagefright/foundation/AMessage.h>
#include <media/stagefright/foundation/MediaDefs.h>
#include <platform/PropertyStore.h>

#include <gtest/gtest.h>
#include <string>

namespace media_codec_list_test {

using namespace android;

namespace {

// The first encoder whose capabilities for `mime` carry "feature-hdr-editing", as the device query does.
std::string hdrEditingEncoder(const char* mime) {
    sp<IMediaCodecList> list = MediaCodecList::getInstance();
    for (size_t i = 0; i < list->countCodecs(); ++i) {
        sp<MediaCodecInfo> info = list->getCodecInfo(i);
        // Decoders are skipped before their capabilities are looked at, so a decoder carrying the
        // feature would not count.
        if (!(info->getAttributes() & MediaCodecInfo::kFlagIsEncoder)) continue;
        sp<MediaCodecInfo::Capabilities> caps = info->getCapabilitiesFor(mime);
        // Null means that this codec does not handle the mime type at all.
        if (caps == nullptr) continue;
        int32_t value;
        // The presence of the key decides; its value is not looked at. List order matters, since
        // the first match wins.
        if (caps->getDetails()->findInt32("feature-hdr-editing", &value)) return info->getCodecName();
    }
    return "";
}

struct CodecCase {
    const char* mime;
    bool encoder;
    // Codec expected at the first matching index, or null when the lookup has to fail.
    const char* firstName;
};

class MediaCodecListLookup : public ::testing::TestWithParam<CodecCase> {};

TEST_P(MediaCodecListLookup, FindsTheCodecOfEachKind) {
    sp<IMediaCodecList> list = MediaCodecList::getInstance();
    ssize_t index = list->findCodecByType(GetParam().mime, GetParam().encoder);
    if (GetParam().firstName == nullptr) {
        EXPECT_LT(index, 0);
        // Without this return a negative index would be cast to size_t below and become a huge
        // position.
        return;
    }
    ASSERT_GE(index, 0);
    sp<MediaCodecInfo> info = list->getCodecInfo(static_cast<size_t>(index));
    ASSERT_NE(info, nullptr);
    EXPECT_STREQ(info->getCodecName(), GetParam().firstName);
    EXPECT_EQ(info->isEncoder(), GetParam().encoder);
    EXPECT_NE(info->getCapabilitiesFor(GetParam().mime), nullptr);
    // The lookup by name must lead to the same entry, which ties the two searches to one index
    // space.
    EXPECT_EQ(list->findCodecByName(GetParam().firstName), index);
}

// "VIDEO/HEVC" is in capitals to show that the type is matched without regard to case. VP9 and MP3
// appear both ways, found as decoders but not as encoders, so the encoder flag has to take part in
// the search.
INSTANTIATE_TEST_SUITE_P(
    Cases, MediaCodecListLookup,
    ::testing::Values(CodecCase{MEDIA_MIMETYPE_VIDEO_AVC, false, "c2.qor.avc.decoder"},
                      CodecCase{"VIDEO/HEVC", false, "c2.qor.hevc.decoder"},
                      CodecCase{MEDIA_MIMETYPE_AUDIO_AAC, false, "c2.android.aac.decoder"},
                      CodecCase{MEDIA_MIMETYPE_AUDIO_MPEG, false, "c2.android.mp3.decoder"},
                      CodecCase{MEDIA_MIMETYPE_AUDIO_VORBIS, false, "c2.android.vorbis.decoder"},
                      CodecCase{MEDIA_MIMETYPE_AUDIO_OPUS, false, "c2.android.opus.decoder"},
                      CodecCase{MEDIA_MIMETYPE_AUDIO_FLAC, false, "c2.android.flac.decoder"},
                      CodecCase{MEDIA_MIMETYPE_AUDIO_RAW, false, "c2.android.raw.decoder"},
                      // The phone platform's other software decoders.
                      CodecCase{MEDIA_MIMETYPE_VIDEO_H263, false, "c2.android.h263.decoder"},
                      CodecCase{MEDIA_MIMETYPE_VIDEO_MPEG4, false, "c2.android.mpeg4.decoder"},
                      CodecCase{MEDIA_MIMETYPE_VIDEO_VP8, false, "c2.android.vp8.decoder"},
                      CodecCase{MEDIA_MIMETYPE_VIDEO_VP9, false, "c2.android.vp9.decoder"},
                      CodecCase{MEDIA_MIMETYPE_VIDEO_AV1, false, "c2.android.av1.decoder"},
                      CodecCase{MEDIA_MIMETYPE_AUDIO_AMR_NB, false, "c2.android.amrnb.decoder"},
                      CodecCase{MEDIA_MIMETYPE_AUDIO_AMR_WB, false, "c2.android.amrwb.decoder"},
                      CodecCase{MEDIA_MIMETYPE_AUDIO_G711_MLAW, false, "c2.android.g711.mlaw.decoder"},
                      CodecCase{MEDIA_MIMETYPE_AUDIO_G711_ALAW, false, "c2.android.g711.alaw.decoder"},
                      CodecCase{MEDIA_MIMETYPE_VIDEO_AVC, true, "c2.android.avc.encoder"},
                      CodecCase{MEDIA_MIMETYPE_VIDEO_HEVC, true, "c2.android.hevc.encoder"},
                      CodecCase{MEDIA_MIMETYPE_AUDIO_AAC, true, "c2.android.aac.encoder"},
                      // Nothing this layer cannot run is listed.
                      CodecCase{MEDIA_MIMETYPE_VIDEO_MP43, false, nullptr},
                      CodecCase{MEDIA_MIMETYPE_VIDEO_VP9, true, nullptr},
                      CodecCase{MEDIA_MIMETYPE_VIDEO_DOLBY_VISION, false, nullptr},
                      CodecCase{MEDIA_MIMETYPE_AUDIO_MPEG, true, nullptr},
                      CodecCase{MEDIA_MIMETYPE_AUDIO_AC3, false, nullptr}));

TEST(MediaCodecListQuery, HevcEncoderAdvertisesHdrEditingUnlessSwitchedOff) {
    EXPECT_EQ(hdrEditingEncoder(MEDIA_MIMETYPE_VIDEO_HEVC), "c2.android.hevc.encoder");
    EXPECT_EQ(hdrEditingEncoder(MEDIA_MIMETYPE_VIDEO_AVC), "");
    {
        // The override lasts until the end of this block, and the check after it expects the
        // feature back. So the property has to be honoured on each query, not just when the list
        // is first built.
        platform::ScopedProperty off("cutline.media.hevc_hdr_editing", "false");
        EXPECT_EQ(hdrEditingEncoder(MEDIA_MIMETYPE_VIDEO_HEVC), "");
    }
    EXPECT_EQ(hdrEditingEncoder(MEDIA_MIMETYPE_VIDEO_HEVC), "c2.android.hevc.encoder");
}

TEST(MediaCodecListQuery, EncoderAttributeBitAndProfiles) {
    sp<IMediaCodecList> list = MediaCodecList::getInstance();
    ASSERT_GT(list->countCodecs(), 0u);
    // The valid indices run from 0 to count - 1, so the count itself is the first one past the end
    // and must give null, not a crash.
    EXPECT_EQ(list->getCodecInfo(list->countCodecs()), nullptr);
    sp<MediaCodecInfo> hevc = list->getCodecInfo(static_cast<size_t>(list->findCodecByType("video/hevc", true)));
    EXPECT_EQ(hevc->getAttributes() & 1, 1);
    EXPECT_EQ(hevc->getCapabilitiesFor("audio/mp4a-latm"), nullptr);
    Vector<MediaCodecInfo::ProfileLevel> levels;
    hevc->getCapabilitiesFor("video/hevc")->getSupportedProfileLevels(&levels);
    bool main10 = false;
    // The profile may stand anywhere among the levels, so the scan keeps a hit once it has found
    // one.
    for (size_t i = 0; i < levels.size(); ++i) main10 = main10 || levels[i].mProfile == HEVCProfileMain10;
    EXPECT_TRUE(main10);
    Vector<uint32_t> colors;
    hevc->getCapabilitiesFor("video/hevc")->getSupportedColorFormats(&colors);
    ASSERT_FALSE(colors.isEmpty());
    // The surface format has to come first, not merely be present.
    EXPECT_EQ(colors[0], static_cast<uint32_t>(COLOR_FormatSurface));
    // The name stays valid as long as the list does.
    const char* name = hevc->getCodecName();
    // Drops this test's reference to the info before the name is read again. The pointer therefore
    // has to refer to memory the list keeps, not to a string owned by a temporary.
    hevc.clear();
    EXPECT_STREQ(name, "c2.android.hevc.encoder");
}

TEST(MediaCodecListQuery, MatchingCodecsHonourSoftwarePreference) {
    Vector<AString> names;
    // With no flags both AVC decoders are returned, c2.qor before c2.android; preferring software
    // reverses them without dropping one, while the hardware flag leaves one. The same vector is
    // reused throughout, and its size shows that a call replaces the contents: the second call
    // gives 2 names, not 4.
    MediaCodecList::findMatchingCodecs("video/avc", false, 0, &names);
    ASSERT_EQ(names.size(), 2u);
    EXPECT_STREQ(names[0].c_str(), "c2.qor.avc.decoder");
    EXPECT_STREQ(names[1].c_str(), "c2.android.avc.decoder");
    MediaCodecList::findMatchingCodecs("video/avc", false, MediaCodecList::kPreferSoftwareCodecs, nullptr, &names);
    ASSERT_EQ(names.size(), 2u);
    EXPECT_STREQ(names[0].c_str(), "c2.android.avc.decoder");
    MediaCodecList::findMatchingCodecs("video/avc", false, MediaCodecList::kHardwareCodecsOnly, &names);
    ASSERT_EQ(names.size(), 1u);
    // An unknown type must also empty the vector, which still holds a name from the call before.
    MediaCodecList::findMatchingCodecs("video/x-unknown", false, 0, &names);
    EXPECT_TRUE(names.isEmpty());
    EXPECT_TRUE(MediaCodecList::isSoftwareCodec(AString("c2.android.aac.decoder")));
    EXPECT_FALSE(MediaCodecList::isSoftwareCodec(AString("c2.qor.avc.decoder")));
}

}  // namespace

}  // namespace media_codec_list_test
