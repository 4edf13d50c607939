// Exports through the controller with the real engines, read back with libavformat/libavcodec.
#include <platform/LogCapture.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "SystemRig.h"
#include "editmodel/KeyFrame.h"
#include "editmodel/TransitionAnimation.h"
#include "support/TestSupport.h"

namespace systemtest {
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
    ASSERT_GE(output.frames.size(), 119u);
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
}  // namespace systemtest
