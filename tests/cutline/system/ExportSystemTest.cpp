// Exports through the controller with the real engines, read back with libavformat/libavcodec.
#include <platform/LogCapture.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "SystemRig.h"
#include "editmodel/Element.h"
#include "editmodel/KeyFrame.h"
#include "editmodel/TransitionAnimation.h"
#include "support/TestSupport.h"

namespace systemtest {
namespace export_system_test {
namespace {

class ExportSystem : public EngineSystem {};

// A 30 fps clip without sound: every frame comes out once with its own time, and the file still has a stereo
// 48 kHz AAC track of silence as long as the video.
TEST_F(ExportSystem, ClipFramesKeepTheirTimesAndASilentAacTrackIsAdded) {
    const std::string clip = testsupport::testMedia("idx30.mp4");  // 3 s, 90 frames, no audio
    const std::string out = testsupport::tempDir() + "/frames.mp4";
    startExport(out, 160, 120);
    addVideoClip(1, 2, clip, 3000, 160, 120);
    addMediaLayer({2}, 160, 120);
    ASSERT_TRUE(runExport());

    const ExportedFile input = readExport(clip, false);
    const ExportedFile output = readExport(out, false);
    ASSERT_TRUE(output.opened);
    EXPECT_EQ(output.videoCodec, "h264");
    ASSERT_EQ(output.videoPtsUs.size(), 90u);
    ASSERT_EQ(input.videoPtsUs.size(), 90u);
    for (size_t i = 0; i < output.videoPtsUs.size(); ++i)
        EXPECT_NEAR(output.videoPtsUs[i] - output.videoPtsUs[0], input.videoPtsUs[i] - input.videoPtsUs[0], 1000)
                << "frame " << i;

    EXPECT_EQ(output.audioCodec, "aac");
    EXPECT_EQ(output.audioSampleRate, 48000);
    EXPECT_EQ(output.audioChannels, 2);
    EXPECT_EQ(output.audioPeak, 0.0f);
    const int64_t aacFrameUs = 1024 * 1000000LL / 48000;
    EXPECT_NEAR(output.audioDurationUs, 3000000, aacFrameUs);
}

// A picture item of 1 s: its track hands out 31 padding frames, every 33 ms from the item's start up to 990 ms,
// then the end of stream at 1 s; the export shows the picture for exactly that second, loaded at its full
// 6000 x 1000 size.
TEST_F(ExportSystem, PictureItemLastsItsDurationAtFullSize) {
    const std::string wide = makeClip("wide.png", "-f lavfi -i color=c=green:s=6000x1000 -frames:v 1");
    const std::string out = testsupport::tempDir() + "/picture.mp4";
    platform::ScopedLogCapture log;
    startExport(out, 320, 180);
    addImage(1, 2, wide, 6000, 1000, 1000, 320, 180);
    addMediaLayer({2}, 320, 180);
    ASSERT_TRUE(runExport());

    std::vector<int> padding;
    bool eos = false;
    for (const auto& line : log.lines()) {
        if (line.tag != "ImageTrack") continue;
        int at = 0, end = 0;
        if (std::sscanf(line.message.c_str(),
                        "[ZU M/M] getFrameOutput mediaItem[2] frameOutput Dummy Buffer output->absoluteTimeMs = %d, "
                        "endTimeMs = %d",
                        &at, &end) == 2 && !eos) {
            padding.push_back(at);
            EXPECT_EQ(end, 1000);
        }
        if (line.message.find("mediaItem[2] frameOutput EOS buffer") != std::string::npos) eos = true;
    }
    ASSERT_EQ(padding.size(), 31u);
    for (size_t i = 0; i < padding.size(); ++i) EXPECT_EQ(padding[i], static_cast<int>(i) * 33) << i;
    EXPECT_TRUE(eos);
    EXPECT_TRUE(log.containsSubstring("ImageLoader", "targetWidth = 6000, targetHeight = 1000"));
    EXPECT_FALSE(log.containsSubstring("CoreConverter", "sampleSize"));

    const ExportedFile output = readExport(out, false);
    ASSERT_EQ(output.videoPtsUs.size(), 30u);
    EXPECT_NEAR(output.videoDurationUs, 1000000, 1000);
}

// One prefix SEI unit, start code first, holding the mastering display colour volume (primaries, white point,
// luminance 1000 / 6.5586 cd/m2) and then the content light level (1000, 200): chosen without bytes that need
// emulation prevention.
const std::vector<uint8_t> kStaticMetadataSei = {
        0x00, 0x00, 0x00, 0x01, 0x4E, 0x01,                                      // start code, prefix SEI
        0x89, 0x18, 0x33, 0xC2, 0x86, 0xC4, 0x1D, 0x4C, 0x0B, 0xB8, 0x84, 0xD0,  // mastering display, 24 bytes
        0x3E, 0x80, 0x3D, 0x13, 0x40, 0x42, 0x00, 0x98, 0x96, 0x80, 0x00, 0x01, 0x00, 0x32,
        0x90, 0x04, 0x03, 0xE8, 0x00, 0xC8,                                      // content light level
        0x80};                                                                   // trailing bits

// An HDR10 (PQ, BT.2020) HEVC clip of 1 s at 30 fps, sync samples at 0 and 500 ms, whose static metadata is
// carried in-band by its first sample only: the encoder writes none, the unit is put in front of the first slice.
std::string hdr10ClipWithMetadataInTheFirstSampleOnly() {
    const std::string raw = makeClip("hdr10_plain.hevc",
            "-f lavfi -i testsrc2=s=320x240:r=30:d=1 -c:v libx265 -pix_fmt yuv420p10le -color_primaries bt2020 "
            "-color_trc smpte2084 -colorspace bt2020nc -color_range tv "
            "-x265-params log-level=error:keyint=15:min-keyint=15:scenecut=0:bframes=0 -f hevc");
    std::ifstream in(raw, std::ios::binary);
    std::vector<uint8_t> stream((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The first coded slice, after a start code of three bytes.
    size_t slice = 0;
    for (size_t i = 0; i + 3 < stream.size() && slice == 0; ++i) {
        const bool startCode = stream[i] == 0 && stream[i + 1] == 0 && stream[i + 2] == 1;
        if (startCode && ((stream[i + 3] >> 1) & 63) < 32) slice = i;
    }
    EXPECT_GT(slice, 0u);
    stream.insert(stream.begin() + static_cast<std::ptrdiff_t>(slice), kStaticMetadataSei.begin(),
                  kStaticMetadataSei.end());
    const std::string edited = testsupport::tempDir() + "/hdr10_first_sei.hevc";
    std::ofstream(edited, std::ios::binary).write(reinterpret_cast<const char*>(stream.data()),
                                                  static_cast<std::streamsize>(stream.size()));
    // The raw stream has no times: every sample is given its own 1/30 s of the muxer's 1/1200000 time base.
    return makeClip("hdr10_first_sei.mp4",
                    "-framerate 30 -i '" + edited + "' -c copy -bsf:v setts=ts=N*40000 -tag:v hvc1");
}

struct CopyCase {
    const char* clip;  // 30 fps, 1 s, a sync sample every 15 frames
    int bitDepth, contentColour;
    int64_t trimStartMs;
    std::string (*make)() = nullptr;  // makes the clip instead of taking the named test clip
};

class ExportCopy : public EngineSystem, public ::testing::WithParamInterface<CopyCase> {};

// An unedited HEVC clip exported with matching settings in rewrite mode is copied: every video sample of the
// output is the input's from the sync sample at the trim start, byte for byte, and the sample entry carries the
// decoder configuration. An HDR10 clip whose sync samples all carry their static metadata gets none added; one
// whose first sample alone carries it gets that unit in front of the first sync sample copied, and only there.
TEST_P(ExportCopy, UneditedHevcClipIsCopiedSampleForSample) {
    const CopyCase& c = GetParam();
    const std::string clip = c.make ? c.make() : testsupport::testMedia(c.clip);
    const std::string out = testsupport::tempDir() + "/copy.mp4";
    const int64_t lengthMs = 1000 - c.trimStartMs;
    startPreview(320, 240);
    addVideoClip(1, 2, clip, lengthMs, 320, 240, c.trimStartMs);
    addMediaLayer({2}, 320, 240);
    ASSERT_TRUE(showAndWait());
    // Given while the clip plays in the editor, the settings take the clip's description; the export view built
    // from them decides on the copy, and an update of the context replays the edit model into the new engines.
    auto info = exportSettings(out, 320, 240);
    info->setVideoCodecType(VIDEO_CODEC_HEVC);
    info->setBitDepth(c.bitDepth);
    info->setContentColorType(ZUCore::ContentColorType(c.contentColour));
    info->setRewriteMode(true);
    // The copy decision may be logged as soon as the settings arrive: listen from before they are given.
    platform::ScopedLogCapture log;
    controller->updateExportInfo(info);
    controller->finalize();
    controller->initialize(0, 320, 240, 320, 240, 1, 0);
    controller->update(std::make_shared<ZUCore::Element>(ZUCore::ELEMENT_CONTEXT), false);
    ASSERT_TRUE(runExport());
    EXPECT_TRUE(log.containsSubstring("ExportInfo", "rewritable? YES"));

    const ExportedFile input = readExport(clip, false);
    const ExportedFile output = readExport(out, false);
    ASSERT_TRUE(output.opened);
    EXPECT_EQ(output.videoCodec, "hevc");
    EXPECT_FALSE(output.videoCodecConfig.empty());
    // The copy starts at the sync sample at the trim start, in file (decoding) order.
    const auto at = std::find(input.videoSamplePtsUs.begin(), input.videoSamplePtsUs.end(), c.trimStartMs * 1000);
    ASSERT_NE(at, input.videoSamplePtsUs.end());
    const size_t first = static_cast<size_t>(at - input.videoSamplePtsUs.begin());
    ASSERT_EQ(output.videoSamples.size(), input.videoSamples.size() - first);
    size_t i = 0;
    if (c.make) {
        // The unit goes in whole, framed like every other unit of the sample.
        const std::vector<uint8_t>& sample = output.videoSamples[0];
        const std::vector<uint8_t>& source = input.videoSamples[first];
        ASSERT_EQ(sample.size(), kStaticMetadataSei.size() + source.size());
        EXPECT_TRUE(std::equal(kStaticMetadataSei.begin() + 4, kStaticMetadataSei.end(), sample.begin() + 4));
        EXPECT_TRUE(std::equal(source.begin(), source.end(), sample.begin() + kStaticMetadataSei.size()));
        i = 1;
    }
    for (; i < output.videoSamples.size(); ++i)
        EXPECT_EQ(output.videoSamples[i], input.videoSamples[first + i]) << "sample " << i;
}

INSTANTIATE_TEST_SUITE_P(Clips, ExportCopy,
                         ::testing::Values(CopyCase{"hevc_main.mp4", 8, 0, 0},
                                           CopyCase{"hevc_pq10.mp4", 10, 1, 500},
                                           CopyCase{"hdr10_first_sei.mp4", 10, 1, 500,
                                                    hdr10ClipWithMetadataInTheFirstSampleOnly}));

bool near(const uint8_t* rgb, int r, int g, int b, int tolerance) {
    return std::abs(rgb[0] - r) <= tolerance && std::abs(rgb[1] - g) <= tolerance && std::abs(rgb[2] - b) <= tolerance;
}

std::string colour(const uint8_t* rgb) {
    return std::to_string(rgb[0]) + "," + std::to_string(rgb[1]) + "," + std::to_string(rgb[2]);
}

// A fade of 1 s laid over the cut from a red clip to a blue one goes through black: the red fades out over the
// first half, the blue in over the second, so the cut itself is black, a quarter in is red at half strength and
// three quarters in blue at half strength; frames outside the fade are pure.
TEST_F(ExportSystem, FadeFromRedToBlueGoesThroughBlack) {
    constexpr int kClipMs = 2000, kFadeMs = 1000;
    const std::string encode = ":s=320x180:r=30:d=2 -vf scale=out_color_matrix=bt709 -c:v libx264 -preset ultrafast "
                               "-pix_fmt yuv420p -color_primaries bt709 -color_trc bt709 -colorspace bt709";
    const std::string red = makeClip("red.mp4", "-f lavfi -i color=c=red" + encode);
    const std::string blue = makeClip("blue.mp4", "-f lavfi -i color=c=blue" + encode);
    const std::string out = testsupport::tempDir() + "/fade.mp4";
    startExport(out, 320, 180);
    addVideoClip(1, 2, red, kClipMs, 320, 180);
    addVideoClip(3, 4, blue, kClipMs, 320, 180);
    auto fade = std::make_shared<ZUCore::FadeAnimation>();
    fade->setId(20);
    fade->setTransitionType(ZUCore::TransitionType(1));
    fade->setTargets(2, 4);
    fade->setFirstTargetType(ZUCore::ELEMENT_ITEM);
    fade->setStartTime(kClipMs - kFadeMs);
    fade->setDuration(kFadeMs);
    // The weight of the incoming clip, linear from none to all of it.
    auto keys = std::make_shared<ZUCore::KeyFrameList<float>>();
    keys->push_back(std::make_shared<ZUCore::KeyFrame<float>>(ZUCore::KeyFrame<float>{0.0f, 0, 0, 0, 1, 1, 1}));
    keys->push_back(std::make_shared<ZUCore::KeyFrame<float>>(ZUCore::KeyFrame<float>{1.0f, kFadeMs, 0, 0, 1, 1, 1}));
    fade->setKeyFrameList(keys);
    post(fade);
    addMediaLayer({2, 4}, 320, 180);
    controller->attachAnimation(kLayerId, 20, ZUCore::ELEMENT_LAYER, false);
    ASSERT_TRUE(runExport());

    const ExportedFile output = readExport(out, true);
    ASSERT_EQ(output.frames.size(), 120u);
    const int64_t origin = output.frames.front().ptsUs;
    auto frameAt = [&](int64_t ms) -> const RgbFrame& {
        const RgbFrame* best = &output.frames.front();
        for (const auto& f : output.frames)
            if (std::llabs(f.ptsUs - origin - ms * 1000) < std::llabs(best->ptsUs - origin - ms * 1000)) best = &f;
        return *best;
    };
    std::string seen;
    for (int64_t ms = 1300; ms <= 2700; ms += 100) seen += std::to_string(ms) + ":" + colour(frameAt(ms).at(160, 90)) + " ";
    SCOPED_TRACE(seen);
    const int64_t start = kClipMs - kFadeMs / 2;
    struct Expect {
        int64_t ms;
        int r, b;
    };
    for (const Expect& e : {Expect{0, 255, 0}, Expect{start - 100, 255, 0}, Expect{start + 250, 128, 0},
                            Expect{start + 500, 0, 0}, Expect{start + 750, 0, 128},
                            Expect{start + kFadeMs + 100, 0, 255}, Expect{2 * kClipMs - 100, 0, 255}}) {
        const RgbFrame& f = frameAt(e.ms);
        EXPECT_TRUE(near(f.at(160, 90), e.r, 0, e.b, 16)) << "at " << e.ms << " ms: " << colour(f.at(160, 90));
        EXPECT_TRUE(near(f.at(10, 10), e.r, 0, e.b, 16)) << "corner at " << e.ms << " ms: " << colour(f.at(10, 10));
    }
}

}  // namespace
}  // namespace export_system_test
}  // namespace systemtest
