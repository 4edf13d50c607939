// Export through a real encoder: the engine draws into the encoder's input surface; the stream is decoded back
// with ffmpeg and checked frame by frame.
#include <gtest/gtest.h>
#include <gui/Surface.h>
#include <media/stagefright/MediaCodec.h>
#include <media/stagefright/MediaCodecConstants.h>
#include <media/stagefright/foundation/ALooper.h>
#include <media/stagefright/foundation/AMessage.h>
#include <support/GraphicsThreadEngine.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <thread>
#include <vector>

#include "ZUGraphics/engine/AnimationManager.h"
#include "ZUGraphics/engine/Context.h"
#include "ZUGraphics/engine/TransitionAnimation.h"
#include "ZUGraphics/materials/ColorMaterial.h"
#include "ZUGraphics/scene/Layer.h"
#include "ZUGraphics/scene/Scene.h"
#include "ZUGraphics/scene/Shape.h"
#include "editmodel/Element.h"
#include "support/TestSupport.h"

namespace zu_graphics_export_threads_test {

namespace {

using namespace ZUGraphics;
using android::sp;

// Builds a two-item scene with a fade, renders it frame by frame into a video encoder's input
// surface and checks what comes out. A second thread empties the encoder while the test thread
// renders, and both share the stream, the frame times and the end flag. The engine is finalised
// before the end of the input is signalled, and the drain thread is joined before its results are
// read. ffmpeg then turns the stream into raw RGB, whose centre pixels are compared at chosen
// times.
constexpr int kW = 64, kH = 48;
constexpr long kItemMs = 2000, kFrameMs = 50;
// Two items of 2000 ms at 50 ms a frame give 80 frames.
constexpr int kFrames = static_cast<int>(2 * kItemMs / kFrameMs);

// Two solid colour items, red then blue, with a one-second fade, rendered at 20 frames a second into an AVC
// encoder's input surface.
TEST(ZuGraphicsExportThreads, FadeBetweenTwoColourItemsDecodesFrameByFrame) {
    sp<android::ALooper> looper = new android::ALooper;
    ASSERT_EQ(looper->start(), android::OK);
    sp<android::MediaCodec> codec = android::MediaCodec::CreateByType(looper, "video/avc", true);
    ASSERT_NE(codec, nullptr);
    sp<android::AMessage> format = new android::AMessage;
    format->setString("mime", "video/avc");
    format->setInt32("width", kW);
    format->setInt32("height", kH);
    format->setInt32("bitrate", 2000000);
    format->setInt32("frame-rate", 20);
    format->setInt32("i-frame-interval", 1);
    format->setInt32("color-format", android::COLOR_FormatSurface);
    ASSERT_EQ(codec->configure(format, nullptr, nullptr, android::MediaCodec::CONFIGURE_FLAG_ENCODE), android::OK);
    sp<android::IGraphicBufferProducer> producer;
    ASSERT_EQ(codec->createInputSurface(&producer), android::OK);
    ASSERT_EQ(codec->start(), android::OK);
    sp<android::Surface> surface = new android::Surface(producer);

    std::vector<uint8_t> stream;
    std::vector<int64_t> timesUs;
    std::atomic<bool> eos{false};
    // The encoder has a limited number of output buffers, so they must be taken while the engine
    // renders; if they were left until the end, the input surface could fill up and block the
    // render calls.
    std::thread drain([&] {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (!eos && std::chrono::steady_clock::now() < deadline) {
            size_t index = 0, offset = 0, size = 0;
            int64_t timeUs = 0;
            uint32_t flags = 0;
            // The wait is at most 10 ms, so the loop comes back often enough to notice the
            // deadline. A timeout or a format change also ends up here and is simply tried again.
            if (codec->dequeueOutputBuffer(&index, &offset, &size, &timeUs, &flags, 10000) != android::OK) continue;
            sp<android::MediaCodecBuffer> buffer;
            if (codec->getOutputBuffer(index, &buffer) == android::OK && buffer != nullptr) {
                stream.insert(stream.end(), buffer->data(), buffer->data() + buffer->size());
            }
            // Codec configuration goes into the stream, as the decoder needs it, but it is no
            // picture, so its time is not counted; nor is that of the end marker.
            if (!(flags & (android::MediaCodec::BUFFER_FLAG_CODECCONFIG | android::MediaCodec::BUFFER_FLAG_EOS))) {
                timesUs.push_back(timeUs);
            }
            if (flags & android::MediaCodec::BUFFER_FLAG_EOS) eos = true;
            codec->releaseOutputBuffer(index);
        }
    });

    auto engine = std::make_shared<testsupport::GraphicsThreadEngine>(
        surface.get(), FrameworkType(0), VIEW_MODE_EXPORT, 2, kW, kH, kW, kH, DISPLAY_COLOR_SDR, DISPLAY_COLOR_SDR, 200);
    engine->initialize();
    engine->runOnGraphicsThread([&] {
        std::shared_ptr<Context> context = engine->getContext();
        auto models = context->getModelManager();
        // The keys matter: the attach call below names layer 1 and items 1 and 2 by number, and
        // these are found as "L1", "I1" and "I2".
        auto layer = Layer::create(context, "L1");
        layer->setLayerType(LAYER_TYPE_MEDIA);
        models->add("L1", layer);
        const float red[] = {1, 0, 0, 1}, blue[] = {0, 0, 1, 1};
        for (int i = 1; i <= 2; ++i) {
            auto item = Shape::create(context, "I" + std::to_string(i), SHAPE_TYPE_PLANE, kW, kH);
            item->setMaterial(ColorMaterial::create(context));
            item->setColor(i == 1 ? red : blue);
            item->setDuration(kItemMs);
            models->add(item->getName(), item);
        }
        auto fade = std::make_shared<FadeAnimation>(context);
        fade->setId(30);
        fade->setDuration(1000);
        fade->addKeyFrame(0.0f, 0, ZUUtils::INTERPOLATION_LINEAR);
        fade->addKeyFrame(1.0f, 1000, ZUUtils::INTERPOLATION_LINEAR);
        fade->setTargets(models->get("I1"), models->get("I2"));
        context->getAnimationManager()->add(fade);
        context->getSceneManager()->getCurrentScene()->attach(layer);
    });
    // The items play in the order of this list, red from 0 to 2000 ms and blue from 2000 to 4000
    // ms, and the fade lies across the cut.
    engine->attach(ZUCore::ELEMENT_LAYER, 1, std::make_shared<std::vector<int>>(std::vector<int>{1, 2}), -1);
    auto layerElement = std::make_shared<ZUCore::Element>(ZUCore::ELEMENT_LAYER);
    layerElement->setId(1);
    engine->attachAnimation(layerElement, 30);
    auto pools = std::make_shared<std::vector<RenderTargetInfo>>(
        std::vector<RenderTargetInfo>{{RENDER_TARGET_POOL_PRIMARY, 0}, {RENDER_TARGET_POOL_SECONDARY, 0}});
    for (int i = 0; i < kFrames; ++i) engine->render(i * kFrameMs, pools, true);
    // Finalising first means that no frame can be queued after the end of the stream is signalled.
    engine->finalize();
    ASSERT_EQ(codec->signalEndOfInputStream(), android::OK);
    // The thread writes stream and timesUs without a lock, so they may be read only after the
    // join; it also uses the codec, which is released next.
    drain.join();
    codec->release();
    looper->stop();
    ASSERT_TRUE(eos.load());

    ASSERT_EQ(timesUs.size(), static_cast<size_t>(kFrames));
    // The encoder must pass on each frame's own time in presentation order: frame 3, rendered at
    // 150 ms, comes out at 150000 µs.
    for (int i = 0; i < kFrames; ++i) EXPECT_EQ(timesUs[static_cast<size_t>(i)], i * kFrameMs * 1000) << i;
    const std::string h264 = testsupport::tempDir() + "/fade.h264", rgb = testsupport::tempDir() + "/fade.rgb";
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // ffmpeg opens it.
    std::ofstream(h264, std::ios::binary).write(reinterpret_cast<const char*>(stream.data()),
                                                static_cast<std::streamsize>(stream.size()));
    const std::string command = "ffmpeg -v error -y -i " + h264 + " -f rawvideo -pix_fmt rgb24 " + rgb;
    ASSERT_EQ(std::system(command.c_str()), 0);
    std::ifstream in(rgb, std::ios::binary);
    const std::vector<uint8_t> pixels((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A frame is 64 * 48 * 3 = 9216 bytes, so 80 frames make 737280; a dropped or doubled frame
    // shows here, before any pixel is indexed.
    ASSERT_EQ(pixels.size(), static_cast<size_t>(kFrames) * kW * kH * 3);
    auto centre = [&](long timeMs) {
        const size_t frame = static_cast<size_t>(timeMs / kFrameMs);
        // At 1000 ms the frame index is 20, so the pixel starts at (20 * 3072 + 24 * 64 + 32) * 3
        // = 189024.
        const uint8_t* p = &pixels[(frame * kW * kH + (kH / 2) * kW + kW / 2) * 3];
        return std::array<int, 3>{p[0], p[1], p[2]};
    };
    // Limited-range coding and the encoder's rounding: within 8 codes.
    auto expectNear = [](std::array<int, 3> got, std::array<int, 3> want, const char* what) {
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(got[k], want[k], 8) << what << " channel " << k;
    };
    expectNear(centre(1000), {255, 0, 0}, "before the fade");
    // The fade runs from 1500 to 2500 ms, so 1750 ms is progress 0.25. The first item goes to
    // black over the first half, which leaves 1 - 0.25 / 0.5 = 0.5 of red, or 128.
    expectNear(centre(1750), {128, 0, 0}, "a quarter in");
    expectNear(centre(2000), {0, 0, 0}, "at the cut");
    expectNear(centre(2250), {0, 0, 128}, "three quarters in");
    expectNear(centre(3000), {0, 0, 255}, "after the fade");
}

}  // namespace

}  // namespace zu_graphics_export_threads_test
