// Frames of ffmpeg-made clips decoded by the platform codec into graphic buffers and converted by the storage
// manager: SDR kinds against libswscale's RGB of the same frame (PSNR ≥ 40 dB), an untagged clip and full-range
// clips with the aspects their decoder reports; HDR clips take their tone-mapping kind; a buffer refilled right
// after the conversion leaves the pool texture as it was.
#include "YuvTestFrames.h"
#include "ROVivazevazo/Common/ColorAspect.h"
#include "ZUGraphics/materials/MaterialManager.h"

#include <chrono>
#include <cmath>
#include <cstring>
#include <cstdlib>
#include <datasource/DataSourceFactory.h>
#include <fstream>
#include <gtest/gtest.h>
#include <gui/BufferQueue.h>
#include <gui/Surface.h>
#include <iterator>
#include <media/stagefright/MediaCodec.h>
#include <media/stagefright/MediaExtractorFactory.h>
#include <media/stagefright/Utils.h>
#include <media/stagefright/foundation/ColorUtils.h>
#include <mutex>
#include <support/GlThread.h>
#include <support/TestSupport.h>

namespace storage_manager_decoded_test {

namespace {

using namespace android;
using namespace ZUGraphics;

// Longest wait for an input slot in one pass of the decode loop, 10 ms; output is polled with no
// wait.
constexpr int64_t kDequeueTimeoutUs = 10000;
constexpr auto kDecodeTimeout = std::chrono::milliseconds(60000);
constexpr int kW = 320, kH = 240;

// Keeps the first decoded frame's buffer.
struct FirstFrame : public ConsumerListener {
    sp<IGraphicBufferConsumer> consumer;
    std::mutex lock;
    sp<GraphicBuffer> buffer;
    // Called when the producer queues a frame. Every frame is acquired and released again, so the
    // decoder doesn't run out of slots, while the strong pointer keeps the first buffer alive
    // after its slot is released. The lock guards buffer, which the decode loop reads from another
    // thread. A failed acquire leaves buffer as it was, so a later frame can still fill it.
    void onFrameAvailable(const BufferItem&) override {
        BufferItem item;
        if (consumer->acquireBuffer(&item, 0) != OK) return;
        std::lock_guard<std::mutex> l(lock);
        if (buffer == nullptr) buffer = item.mGraphicBuffer;
        consumer->releaseBuffer(item.mSlot, item.mFrameNumber, EGL_NO_DISPLAY, EGL_NO_SYNC_KHR, Fence::NO_FENCE);
    }
    void onBuffersReleased() override {}
    void onSidebandStreamChanged() override {}
};

// The first frame's buffer, and the decoder's output format in *outputFormat when given.
sp<GraphicBuffer> decodeFirstFrame(const std::string& path, sp<AMessage>* outputFormat = nullptr) {
    sp<IMediaExtractor> ex =
        MediaExtractorFactory::Create(DataSourceFactory::getInstance()->CreateFromURI(nullptr, path.c_str()));
    if (ex == nullptr) return nullptr;
    sp<AMessage> format;
    // Track 0 is the video: the clips are encoded from a single lavfi picture source and have no
    // sound track.
    if (convertMetaDataToMessage(ex->getTrackMetaData(0), &format) != OK) return nullptr;
    sp<IMediaSource> source = ex->getTrack(0);
    source->start();
    sp<IGraphicBufferProducer> producer;
    sp<IGraphicBufferConsumer> consumer;
    BufferQueue::createBufferQueue(&producer, &consumer);
    sp<FirstFrame> first = new FirstFrame;
    first->consumer = consumer;
    // The consumer has to be connected before a producer can connect, so this comes before the
    // codec is configured with the surface. The proxy holds its listener weakly; the local first
    // keeps it alive through the loop.
    consumer->consumerConnect(new BufferQueue::ProxyConsumerListener(first), false);
    sp<Surface> surface = new Surface(producer);
    sp<ALooper> looper = new ALooper;
    // The codec handles its messages on this looper, so it has to be running before configure and
    // start, which wait for replies.
    looper->start();
    AString mime;
    format->findString("mime", &mime);
    sp<MediaCodec> codec = MediaCodec::CreateByType(looper, mime, false);
    if (codec == nullptr || codec->configure(format, surface, nullptr, 0) != OK || codec->start() != OK) return nullptr;
    const auto deadline = std::chrono::steady_clock::now() + kDecodeTimeout;
    bool inputDone = false;
    sp<GraphicBuffer> result;
    while (result == nullptr && std::chrono::steady_clock::now() < deadline) {
        size_t index;
        if (!inputDone && codec->dequeueInputBuffer(&index, kDequeueTimeoutUs) == OK) {
            sp<MediaCodecBuffer> buf;
            codec->getInputBuffer(index, &buf);
            MediaBufferBase* sample = nullptr;
            if (source->read(&sample) != OK) {
                // A failed read, including the end of the track, is passed on as an empty
                // end-of-stream buffer. From then on the loop only drains output.
                codec->queueInputBuffer(index, 0, 0, 0, MediaCodec::BUFFER_FLAG_EOS);
                inputDone = true;
            } else {
                int64_t t = 0;
                sample->meta_data().findInt64(kKeyTime, &t);
                // The valid bytes of a sample start at range_offset, not necessarily at data().
                memcpy(buf->data(), static_cast<uint8_t*>(sample->data()) + sample->range_offset(), sample->range_length());
                codec->queueInputBuffer(index, 0, sample->range_length(), t, 0);
                sample->release();
            }
        }
        size_t offset, size;
        int64_t t;
        uint32_t flags;
        if (codec->dequeueOutputBuffer(&index, &offset, &size, &t, &flags, 0) == OK) {
            if (flags & MediaCodec::BUFFER_FLAG_EOS) break;
            // Rendering queues the buffer to the surface, which leads to onFrameAvailable. If the
            // listener has nothing yet, result stays null and the loop goes on; a later pass still
            // gets the first frame, since the listener doesn't replace it.
            codec->renderOutputBufferAndRelease(index);
            std::lock_guard<std::mutex> l(first->lock);
            result = first->buffer;
        }
    }
    // Read after decoding, so it carries what the decoder found in the stream, and before release,
    // after which the codec can't be asked.
    if (outputFormat != nullptr) codec->getOutputFormat(outputFormat);
    codec->release();
    looper->stop();
    source->stop();
    return result;
}

// Runs ffmpeg; false when it fails.
bool ffmpeg(const std::string& args) {
    return std::system(("ffmpeg -nostdin -hide_banner -loglevel error -y " + args).c_str()) == 0;
}

// A file that can't be opened gives an empty vector, which the caller's size check catches.
std::vector<uint8_t> readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// One row per clip. A row with an empty matrix has no swscale reference and gets a brightness
// check instead of PSNR; only the full-range rows override range.
struct ClipCase {
    const char* name;
    const char* encode;  // ffmpeg output options
    const char* matrix;  // swscale's input matrix for the reference, empty for HDR clips
    int primaries, transfer, bitDepth;  // primaries -1: the aspects the decoder reports, as the video track reads them
    const char* materialKey;
    const char* range = "tv";  // swscale's input range for the reference
};

class DecodedFrameConversion : public ::testing::TestWithParam<ClipCase> {};

// Encodes the row's clip, makes a reference from it where there is a matrix, decodes the first
// frame, then converts that frame twice, once drawn and once with CPU conversion on. Each pass
// checks the slot, the effect of wiping the source buffer, and the picture itself.
TEST_P(DecodedFrameConversion, MatchesTheReferenceAndSurvivesBufferReuse) {
    const ClipCase& c = GetParam();
    const std::string clip = testsupport::tempDir() + "/" + c.name + ".mp4";
    const std::string source = std::string("-f lavfi -i smptebars=size=") + std::to_string(kW) + "x" + std::to_string(kH) +
                               ":rate=30 -t 0.2 ";
    ASSERT_TRUE(ffmpeg(source + c.encode + " " + clip));
    std::vector<uint8_t> reference;
    if (*c.matrix != '\0') {
        const std::string rgb = clip + ".rgb";
        // Neighbour scaling repeats chroma samples instead of blending them, and the output is
        // full-range RGBA, so the reference can be compared with the pool texture pixel by pixel.
        // It takes one frame, the same first frame the decoder returns.
        ASSERT_TRUE(ffmpeg("-i " + clip + " -frames:v 1 -sws_flags neighbor+accurate_rnd+full_chroma_int -vf scale=in_color_matrix=" +
                           c.matrix + ":in_range=" + c.range + ":out_range=pc,format=rgba -f rawvideo " + rgb));
        reference = readFile(rgb);
        ASSERT_EQ(reference.size(), static_cast<size_t>(kW * kH * 4));
    }
    sp<AMessage> decoded;
    sp<GraphicBuffer> frame = decodeFirstFrame(clip, &decoded);
    ASSERT_NE(frame, nullptr);
    auto aspect = std::make_shared<ZUCommon::ColorAspect>();
    aspect->mPrimaries = c.primaries;
    aspect->mTransfer = c.transfer;
    aspect->mRange = 2;
    // Keys the decoder leaves out stay 0, and the platform values are translated to codec aspects
    // before they go into the ColorAspect, the same numbering the other rows give directly.
    if (c.primaries < 0) {
        ASSERT_NE(decoded, nullptr);
        int32_t standard = 0, range = 0, transfer = 0;
        decoded->findInt32("color-standard", &standard);
        decoded->findInt32("color-range", &range);
        decoded->findInt32("color-transfer", &transfer);
        ColorAspects codec{};
        ColorUtils::convertPlatformColorAspectsToCodecAspects(range, standard, transfer, codec);
        aspect->mPrimaries = static_cast<int32_t>(codec.mPrimaries);
        aspect->mTransfer = static_cast<int32_t>(codec.mTransfer);
        aspect->mRange = static_cast<int32_t>(codec.mRange);
    }
    // Primaries 6 are the BT.2020 rows, HLG and PQ, which get 1000 nits; the others get 200.
    aspect->mColorNits = aspect->mPrimaries == 6 ? 1000 : 200;
    // Drawn with the kind's material, then (for the plain matrices) converted on the CPU, from the same bytes.
    const std::vector<uint8_t> decodedBytes(frame->cpuData(), frame->cpuData() + frame->cpuSize());
    // A failed ASSERT or a return inside the lambda ends only the current pass; the loop still
    // goes on to the next.
    for (const bool cpu : {false, true}) testsupport::runOnGlThread([&] {
        SCOPED_TRACE(cpu ? "CPU conversion on" : "conversion drawn");
        StorageManager::setCpuConversionForTest(cpu);
        std::memcpy(frame->cpuData(), decodedBytes.data(), decodedBytes.size());
        // Each pass has a new engine with empty pools, which is why the conversion is expected in
        // slot 0 both times.
        yuvtest::Engine engine(kW, kH, 2, DISPLAY_COLOR_SDR, DISPLAY_COLOR_SDR);
        ASSERT_TRUE(engine.ok);
        // The source size is the buffer's own, which a codec may allocate larger than the picture;
        // the target is the picture size.
        const int index = engine.storage->convert(RENDER_TARGET_POOL_PRIMARY, static_cast<int>(frame->getWidth()),
                                                  static_cast<int>(frame->getHeight()), kW, kH, 0, 0, &frame, aspect,
                                                  c.bitDepth);
        ASSERT_EQ(index, 0);
        // The material and the shader's crop matrix matter only when the conversion is drawn, so
        // the CPU pass leaves them out.
        if (!cpu) {
            EXPECT_NE(engine.context->getMaterialManager()->request(c.materialKey), nullptr) << c.materialKey;
            EXPECT_TRUE(testsupport::uniformOnlyInVertexStage("uUVMatrix")) << "crop worked out per vertex";
        }
        // Read before the wipe below, to serve both as the baseline for the reuse check and as the
        // picture compared with the reference.
        const auto before = engine.read(RENDER_TARGET_POOL_PRIMARY, index, kW, kH, false);
        // The decoder may hand the buffer out again at once: the pool must not change with it.
        void* data = nullptr;
        ASSERT_EQ(frame->lock(GraphicBuffer::USAGE_SW_WRITE_OFTEN, &data), OK);
        memset(data, 0, frame->cpuSize());
        frame->unlock();
        // Exact equality: a texture still backed by the decoder's memory would now show the zeroed
        // bytes instead of the bars.
        EXPECT_EQ(engine.read(RENDER_TARGET_POOL_PRIMARY, index, kW, kH, false), before);
        if (reference.empty()) {
            double sum = 0;
            // Adds three channels per pixel, so the mean runs from 0 to 3 and the 0.3 limit stands
            // for an average of 0.1 per channel. It catches a black result, not a wrong tone
            // curve.
            for (const auto& p : before) sum += p[0] + p[1] + p[2];
            EXPECT_GT(sum / before.size(), 0.3) << "bars show";
            return;
        }
        // GL rows run bottom-up, the reference's top-down.
        double squared = 0;
        for (int y = 0; y < kH; ++y) {
            for (int x = 0; x < kW; ++x) {
                // Reference row y = 0 pairs with texture row 239, whose first pixel is at index
                // 239 * 320 = 76480.
                const auto& p = before[static_cast<size_t>((kH - 1 - y) * kW + x)];
                for (int k = 0; k < 3; ++k) {
                    // Texture values run from 0 to 1 and are scaled to 8-bit steps. Alpha, the
                    // fourth byte of each reference pixel, is left out.
                    const double d = p[k] * 255.0 - reference[static_cast<size_t>((y * kW + x) * 4 + k)];
                    squared += d * d;
                }
            }
        }
        const double mse = squared / (kW * kH * 3);
        // The floor keeps a perfect match from dividing by zero and caps the value near 138 dB.
        // The 40 dB limit equals a mean squared error of about 6.5, or roughly 2.5 steps of 255
        // per channel.
        const double value = 10.0 * std::log10(255.0 * 255.0 / std::max(mse, 1e-9));
        // Both passes use the same key, so the report keeps the value of the second, CPU pass.
        RecordProperty("psnr", std::to_string(value));
        EXPECT_GE(value, 40.0);
    });
}

// The row name becomes both the test name and the clip's file name, so it has to be unique and
// made of letters and digits only. Rows with primaries -1 ignore their transfer value, as both are
// replaced by the decoder's.
INSTANTIATE_TEST_SUITE_P(
    Clips, DecodedFrameConversion,
    ::testing::Values(
        ClipCase{"Bt709Bars", "-c:v libx264 -preset veryfast -pix_fmt yuv420p -color_primaries bt709 -color_trc bt709 -colorspace bt709",
                 "bt709", 1, 3, 8, "ColorConvertBT709"},
        // The usual SD tag converts as the platform's default, BT.601 limited.
        ClipCase{"Bt601Sd", "-c:v libx264 -preset veryfast -pix_fmt yuv420p -color_primaries smpte170m -color_trc smpte170m -colorspace smpte170m",
                 "bt601", 4, 3, 8, "ColorConvert"},
        // An untagged SD clip is shown as BT.601, as players show it.
        ClipCase{"UntaggedSd", "-c:v libx264 -preset veryfast -pix_fmt yuv420p", "bt601", -1, 0, 8, "ColorConvert"},
        // Full range as cameras write it: the decoder gives it in the limited range it reports.
        ClipCase{"Bt601Full", "-c:v libx264 -preset veryfast -pix_fmt yuvj420p -color_range pc -colorspace smpte170m -color_primaries bt470bg -color_trc smpte170m",
                 "bt601", -1, 0, 8, "ColorConvertBT601", "pc"},
        ClipCase{"Bt709Full", "-c:v libx264 -preset veryfast -pix_fmt yuvj420p -color_range pc -colorspace bt709 -color_primaries bt709 -color_trc bt709",
                 "bt709", -1, 0, 8, "ColorConvertBT709", "pc"},
        ClipCase{"UntaggedSdFull", "-c:v libx264 -preset veryfast -pix_fmt yuvj420p -color_range pc", "bt601", -1, 0, 8,
                 "ColorConvert", "pc"},
        ClipCase{"HevcHlg10", "-c:v libx265 -preset ultrafast -x265-params log-level=error -pix_fmt yuv420p10le -tag:v hvc1 -color_primaries bt2020 -color_trc arib-std-b67 -colorspace bt2020nc",
                 "", 6, 7, 10, "ColorConvertHLG10_BT2020_BT709"},
        ClipCase{"HevcPq10", "-c:v libx265 -preset ultrafast -pix_fmt yuv420p10le -tag:v hvc1 -color_primaries bt2020 -color_trc smpte2084 -colorspace bt2020nc -x265-params 'log-level=error:hdr10=1:master-display=G(13250,34500)B(7500,3000)R(34000,16000)WP(15635,16450)L(10000000,50):max-cll=1000,200'",
                 "", 6, 6, 10, "ColorConvertHDR10PLUS_BT2020_BT709"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace

}  // namespace storage_manager_decoded_test
