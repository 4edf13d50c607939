// The real player and set-up end to end: a preview run to its end, and exports into a file that ffmpeg reads back.
#include <gtest/gtest.h>
#include <gui/Surface.h>
#include <platform/Display.h>
#include <system/window.h>
#include <ui/GraphicBuffer.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <cstdio>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "cutline/ROVivazevazo/Media/Renderer/RendererRig.h"
#include "ROVivazevazo/Player/Player.h"
#include "ROVivazevazo/Storage/Content.h"
#include "ROVivazevazo/Storage/ExportInfo.h"
#include "ROVivazevazo/Storage/InputMediaLayer.h"
#include "ROVivazevazo/Storage/Item/InputAudioItem.h"
#include "ROVivazevazo/Storage/Item/InputVideoItem.h"
#include "ROVivazevazo/Storage/PlayerModel.h"
#include "cutline/ROVivazevazo/Player/TimelineRig.h"
#include "support/TestSupport.h"

namespace ROVivazevazo {
namespace player_export_test {
namespace {

using VUVurevoruvo::Task;
using timelinerig::toneLayer;
using timelinerig::videoItem;

// Records the (type, detail) of the player's notifications.
class Notes : public VUVurevoruvo::TaskHandler, public IMultimediaListener {
public:
    void onTaskReceived(const std::shared_ptr<Task>&) override {}
    void notifyControllerListener(const std::shared_ptr<Task>& task) override {
        int32_t type = 0, detail = 0;
        task->findInt("type", &type);
        task->findInt("detail", &detail);
        std::lock_guard<std::mutex> l(mLock);
        mNotes.push_back(std::to_string(type) + "/" + std::to_string(detail));
        mChanged.notify_all();
    }
    void notifyAnalyzerListener(const std::shared_ptr<Task>&) override {}
    void notifyPortraitVideoListener(const std::shared_ptr<Task>&) override {}
    bool waitFor(const std::string& note) {
        return waitUntil([&](const std::vector<std::string>& notes) {
            return std::find(notes.begin(), notes.end(), note) != notes.end();
        });
    }
    // Waits (bounded) until the notes so far satisfy the predicate.
    bool waitUntil(const std::function<bool(const std::vector<std::string>&)>& done) {
        std::unique_lock<std::mutex> l(mLock);
        return mChanged.wait_for(l, std::chrono::seconds(60), [&] { return done(mNotes); });
    }
    std::vector<std::string> notes() {
        std::lock_guard<std::mutex> l(mLock);
        return mNotes;
    }

private:
    std::mutex mLock;
    std::condition_variable mChanged;
    std::vector<std::string> mNotes;
};

// Frames of idx30.mp4 carry their index in the top 32 rows: bit b of N is the luma of the 16-pixel block b (235 for
// 1, 16 for 0); the rest is mid grey.
constexpr int kIndexBits = 10;
constexpr int kIndexBlockPx = 16;
constexpr int kIndexRows = 32;

int readIndex(const uint8_t* luma, size_t stride) {
    int index = 0;
    for (int b = 0; b < kIndexBits; ++b)
        if (luma[(kIndexRows / 2) * stride + b * kIndexBlockPx + kIndexBlockPx / 2] > 128)
            index |= 1 << b;
    return index;
}

// A CPU graphics engine for exports: a converted frame is the decoded buffer kept under a fresh index; a render
// writes the primary target's frame index (the previous frame for -1, -2 for black) into the encoder's input
// surface as the same bit pattern in RGBA, stamped with the render time.
class CpuGraphics : public ZUGraphics::IGraphics {
public:
    static constexpr int kBlack = -2;
    static constexpr int kKept = 16;

    void attach(ANativeWindow* window, int width, int height) {
        mWindow = window;
        mWidth = width;
        mHeight = height;
        native_window_api_connect(window, NATIVE_WINDOW_API_EGL);
        native_window_set_buffers_format(window, HAL_PIXEL_FORMAT_RGBA_8888);
    }
    int convert(ZUGraphics::RenderTargetPoolType, int, int, int, int, int, int64_t,
                android::sp<android::GraphicBuffer>* graphicBuffer, const std::shared_ptr<ZUCommon::ColorAspect>&,
                int) override {
        std::lock_guard<std::mutex> l(mLock);
        const int index = mNext++;
        mFrames[index] = readIndex((*graphicBuffer)->cpuData(), (*graphicBuffer)->getStride());
        mConverted.push_back(mFrames[index]);
        mFrames.erase(mFrames.begin(), mFrames.lower_bound(index - kKept));
        return index;
    }
    void render(int64_t seekTime, const std::shared_ptr<std::vector<ZUGraphics::RenderTargetInfo>>& targets,
                bool) override {
        int picture = mPrevious;
        {
            std::lock_guard<std::mutex> l(mLock);
            for (const auto& t : *targets) {
                if (t.pool != ZUGraphics::RENDER_TARGET_POOL_PRIMARY || t.index == -1)
                    continue;
                picture = t.index == kBlack ? kBlack : mFrames.count(t.index) ? mFrames[t.index] : kBlack;
            }
        }
        mPrevious = picture;
        ANativeWindowBuffer* anb = nullptr;
        int fence = -1;
        ANativeWindow* window = mWindow.load();
        // As a GL swap does, wait (bounded) for the encoder to free a buffer.
        if (!window || !testsupport::waitUntil([&] { return window->dequeueBuffer(window, &anb, &fence) == android::OK; },
                                               std::chrono::seconds(5)))
            return;
        android::sp<android::GraphicBuffer> out = android::GraphicBuffer::from(anb);
        uint8_t* rgba = out->cpuData();
        const size_t stride = out->getStride() * 4;
        for (int y = 0; y < mHeight; ++y) {
            for (int x = 0; x < mWidth; ++x) {
                uint8_t v = 128;
                if (y < kIndexRows && picture >= 0 && x < kIndexBits * kIndexBlockPx)
                    v = (picture >> (x / kIndexBlockPx)) & 1 ? 235 : 16;
                if (picture == kBlack)
                    v = 0;
                uint8_t* p = rgba + y * stride + x * 4;
                p[0] = p[1] = p[2] = v;
                p[3] = 255;
            }
        }
        native_window_set_buffers_timestamp(window, seekTime * 1000000);
        window->queueBuffer(window, anb, -1);
    }
    android::sp<android::GraphicBuffer> requestExportOutputBuffer() override { return nullptr; }
    // The source frame indices in the order the decoder delivered them.
    std::vector<int> converted() {
        std::lock_guard<std::mutex> l(mLock);
        return mConverted;
    }

private:
    std::mutex mLock;
    std::vector<int> mConverted;
    std::map<int, int> mFrames;  // render-target index to source frame index
    int mNext = 0;
    int mPrevious = kBlack;  // render thread only
    std::atomic<ANativeWindow*> mWindow{nullptr};  // replaced by a resumed export's new encoder
    int mWidth = 0;
    int mHeight = 0;
};

// The source frame index each video frame of the file shows, decoded by ffmpeg.
std::vector<int> exportedIndices(const std::string& path, int width, int height) {
    const std::string command = "ffmpeg -v error -i '" + path + "' -f rawvideo -pix_fmt gray - 2>/dev/null";
    std::vector<int> indices;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return indices;
    std::vector<uint8_t> frame(static_cast<size_t>(width) * height);
    while (fread(frame.data(), 1, frame.size(), pipe) == frame.size())
        indices.push_back(readIndex(frame.data(), width));
    pclose(pipe);
    return indices;
}

// The non-empty lines (without line ends) that the command prints.
std::vector<std::string> outputLines(const std::string& command) {
    std::vector<std::string> lines;
    FILE* pipe = popen((command + " 2>/dev/null").c_str(), "r");
    if (!pipe)
        return lines;
    char line[512];
    while (fgets(line, sizeof(line), pipe)) {
        std::string text(line);
        while (!text.empty() && (text.back() == '\n' || text.back() == ','))
            text.pop_back();
        if (!text.empty())
            lines.push_back(text);
    }
    pclose(pipe);
    return lines;
}

// The presentation times (ms) of the file's video frames, in order.
std::vector<int64_t> frameTimesMs(const std::string& path) {
    std::vector<int64_t> times;
    for (const auto& line : outputLines("ffprobe -v error -select_streams v:0 -show_entries "
                                        "frame=best_effort_timestamp_time -of csv=p=0 '" + path + "'"))
        times.push_back(static_cast<int64_t>(std::llround(std::atof(line.c_str()) * 1000.0)));
    return times;
}

// "codec,start,duration" (s) of each stream of the file.
std::vector<std::string> streamTimes(const std::string& path) {
    return outputLines("ffprobe -v error -show_entries stream=codec_name,start_time,duration -of csv=p=0 '" + path +
                       "'");
}

// The MD5 of every video packet of the file, in order, as ffmpeg's framemd5 muxer reports them.
std::vector<std::string> packetHashes(const std::string& path) {
    std::vector<std::string> hashes;
    for (const auto& line : outputLines("ffmpeg -v error -i '" + path + "' -map 0:v -c copy -f framemd5 -")) {
        if (line[0] != '#')
            hashes.push_back(line.substr(line.find_last_of(',') + 1));
    }
    return hashes;
}

// The flags ("K" for a key frame) of every video packet of the file, in order.
std::vector<std::string> packetFlags(const std::string& path) {
    return outputLines("ffprobe -v error -select_streams v:0 -show_entries packet=flags -of csv=p=0 '" + path + "'");
}

// The rotation of the first video stream as ffprobe reports it ("" without one).
std::string rotationOf(const std::string& path) {
    const auto lines = outputLines("ffprobe -v error -select_streams v:0 -show_entries stream_side_data=rotation -of "
                                   "default=nw=1:nk=1 '" + path + "'");
    return lines.empty() ? "" : lines[0];
}

// The codec names of the file's streams, in order, joined with commas.
std::string streamsOf(const std::string& path) {
    std::string out;
    for (const auto& name : outputLines("ffprobe -v error -show_entries stream=codec_name -of csv=p=0 '" + path + "'"))
        out += (out.empty() ? "" : ",") + name;
    return out;
}

struct PassCase {
    const char* clip;
    const char* rotation;
    bool withAudio;
    const char* streams;
};

// A pass-through export of the 1 s test clip (and, withAudio, a 1 s tone) into a temp file: settings that match
// the clip in rewrite mode, and a player on them.
struct PassThroughExport {
    PassThroughExport(const char* clip, bool withAudio, const std::string& name);
    ~PassThroughExport() { close(fd); }
    std::shared_ptr<MultimediaContext> context = std::make_shared<MultimediaContext>();
    std::shared_ptr<renderrig::RecordingGraphics> graphics = std::make_shared<renderrig::RecordingGraphics>();
    std::shared_ptr<Notes> notes = std::make_shared<Notes>();
    std::shared_ptr<Player> player;
    std::string source, path;
    int fd = -1;
    bool ready = false;  // rewritable settings, an open file and an initialised player
};

PassThroughExport::PassThroughExport(const char* clip, bool withAudio, const std::string& name)
    : source(testsupport::testMedia(clip)), path(testsupport::tempDir() + "/" + name) {
    context->initialize();
    context->setNumOfGraphicBuffers(4);
    context->setViewMode(1);
    auto exportInfo = context->getExportInfo();
    auto input = std::make_shared<VideoTrackInfo>();
    input->mFileMimeType = "video/mp4";
    input->mCodecType = CODEC_TYPE_AVC;
    input->mFramerate = 30;
    exportInfo->setVideoTrackInfo(ExportInfo::INPUT, input);
    auto output = std::make_shared<VideoTrackInfo>();
    output->mWidth = 320;
    output->mHeight = 240;
    output->mFramerate = 30;
    output->mCodecType = CODEC_TYPE_AVC;
    exportInfo->setVideoTrackInfo(ExportInfo::OUTPUT, output);
    exportInfo->setRewriteMode(true);
    exportInfo->setEnableAudioTrack(withAudio);
    exportInfo->setRewritableByTrackInfo(320, 240, source);
    const bool rewritable = exportInfo->isRewritable();
    fd = open(path.c_str(), O_CREAT | O_TRUNC | O_RDWR, 0644);
    exportInfo->setExportFd(fd);

    auto layer = std::make_shared<InputVideoLayer>();
    layer->setID(1);
    auto item = videoItem(context, layer, 11, 1000, true, clip);
    item->addTrackInfo(input);
    layer->addMediaItem({item}, -1);
    context->getPlayerModel()->attachMediaLayer("L1", layer, 0);
    if (withAudio)
        context->getPlayerModel()->attachMediaLayer("L2", toneLayer(context, 2, 21), 1);
    player = std::make_shared<Player>(context, notes);
    ready = rewritable && fd >= 0 && player->initialize() == 0;
    player->attachGraphicsInterface(graphics);
}

class PlayerPassThrough : public ::testing::TestWithParam<PassCase> {};

// A pass-through export of an H.264 clip: the samples are copied byte for byte with the source's rotation, no
// encoder is made, and the file-written notice comes once.
TEST_P(PlayerPassThrough, CopiesTheSamples) {
    PassThroughExport run(GetParam().clip, GetParam().withAudio, std::string("pass_") + GetParam().clip);
    ASSERT_TRUE(run.ready);
    ASSERT_EQ(run.player->start(), 0);
    ASSERT_TRUE(run.notes->waitFor("2/0"));
    EXPECT_EQ(run.player->finalize(), 0);
    EXPECT_EQ(run.notes->notes(), (std::vector<std::string>{"4/0", "2/0"}));
    const auto expected = packetHashes(run.source);
    ASSERT_EQ(expected.size(), 30u);
    EXPECT_EQ(packetHashes(run.path), expected);
    EXPECT_EQ(packetFlags(run.path), packetFlags(run.source));
    EXPECT_EQ(rotationOf(run.path), GetParam().rotation);
    EXPECT_EQ(streamsOf(run.path), GetParam().streams);
    EXPECT_TRUE(run.graphics->calls().empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, PlayerPassThrough,
                         ::testing::Values(PassCase{"h264_plain.mp4", "", false, "h264"},
                                           PassCase{"h264_rot90.mp4", "-90", false, "h264"},
                                           PassCase{"h264_plain.mp4", "", true, "h264,aac"}));

// Shows that reach a pass-through export while it copies, as the controller sends a show it merged behind its
// play, from a thread of their own: each is answered at once, and the copy runs on untouched to its end, every
// sample once.
TEST(PlayerPassThroughThreads, ShowsDuringTheCopyAreAnsweredAndLeaveItRunning) {
    constexpr int kShows = 3;
    PassThroughExport run("h264_plain.mp4", true, "pass_with_shows.mp4");
    ASSERT_TRUE(run.ready);
    auto& player = run.player;
    player->show(0, kDefaultSeekMode);
    ASSERT_TRUE(run.notes->waitFor("3/0"));
    ASSERT_EQ(player->start(), 0);
    std::thread shows([&] {
        for (int i = 0; i < kShows; ++i)
            player->show(0, kDefaultSeekMode);
    });
    const bool ended = run.notes->waitUntil([](const std::vector<std::string>& notes) {
        for (const auto& n : notes)
            if (n == "2/0" || n.rfind("100/", 0) == 0)
                return true;
        return false;
    });
    shows.join();
    EXPECT_TRUE(ended);
    EXPECT_TRUE(run.notes->waitUntil([](const std::vector<std::string>& notes) {
        return std::count(notes.begin(), notes.end(), "3/0") == 1 + kShows;
    }));
    EXPECT_EQ(player->finalize(), 0);
    auto notes = run.notes->notes();
    notes.erase(std::remove(notes.begin(), notes.end(), "3/0"), notes.end());
    EXPECT_EQ(notes, (std::vector<std::string>{"4/0", "2/0"}));
    const auto expected = packetHashes(run.source);
    ASSERT_EQ(expected.size(), 30u);
    EXPECT_EQ(packetHashes(run.path), expected);
}

// An SDR export of the 3 s 30 fps index clip at 30 fps through the encoder: every frame the decoder delivered goes
// out once, in order, on the output grid, and the file-written notice comes once after the export-started one.
constexpr int kIndexWidth = 160;
constexpr int kIndexHeight = 120;

// An export of the 3 s index clip (and a 3 s tone) at 30 fps into a temp file, through a player with the CPU
// graphics engine on its encoder's surface.
struct IndexExport {
    IndexExport(const std::string& name, bool withAudio, const std::string& clip = "idx30.mp4");
    ~IndexExport() { close(fd); }
    void attachEncoder() {
        const int64_t surface = player->prepareVideoEncoder();
        ASSERT_NE(surface, 0);
        graphics->attach(reinterpret_cast<android::Surface*>(surface), kIndexWidth, kIndexHeight);
    }
    std::shared_ptr<MultimediaContext> context = std::make_shared<MultimediaContext>();
    std::shared_ptr<CpuGraphics> graphics = std::make_shared<CpuGraphics>();
    std::shared_ptr<Notes> notes = std::make_shared<Notes>();
    std::shared_ptr<Player> player;
    std::string path;
    int fd = -1;
};

IndexExport::IndexExport(const std::string& name, bool withAudio, const std::string& clip) {
    constexpr int kWidth = kIndexWidth;
    constexpr int kHeight = kIndexHeight;
    context->initialize();
    context->setNumOfGraphicBuffers(4);
    context->setViewMode(1);
    auto exportInfo = context->getExportInfo();
    auto output = std::make_shared<VideoTrackInfo>();
    output->mWidth = kWidth;
    output->mHeight = kHeight;
    output->mFramerate = 30;
    output->mBitrate = 2000000;
    output->mCodecType = CODEC_TYPE_AVC;
    exportInfo->setVideoTrackInfo(ExportInfo::OUTPUT, output);
    exportInfo->setEnableAudioTrack(withAudio);
    path = testsupport::tempDir() + "/" + name;
    fd = open(path.c_str(), O_CREAT | O_TRUNC | O_RDWR, 0644);
    exportInfo->setExportFd(fd);

    auto layer = std::make_shared<InputVideoLayer>();
    layer->setID(1);
    auto item = videoItem(context, layer, 11, 3000, true);
    auto video = std::make_shared<Video>();
    video->setFilePath(clip);
    item->setContent(video);
    layer->addMediaItem({item}, -1);
    context->getPlayerModel()->attachMediaLayer("L1", layer, 0);
    if (withAudio)
        context->getPlayerModel()->attachMediaLayer("L2", toneLayer(context, 2, 21, 3000), 1);
    player = std::make_shared<Player>(context, notes);
    player->initialize();
    player->attachGraphicsInterface(graphics);
}

class PlayerSdrExport : public ::testing::TestWithParam<bool> {};

TEST_P(PlayerSdrExport, ShowsEverySourceFrameOnTheGrid) {
    const bool withAudio = GetParam();
    IndexExport run(withAudio ? "sdr_export_audio.mp4" : "sdr_export.mp4", withAudio,
                    testsupport::testMedia("idx30.mp4"));
    auto& player = run.player;
    auto& notes = run.notes;
    auto& graphics = run.graphics;
    const std::string& path = run.path;
    ASSERT_GE(run.fd, 0);
    run.attachEncoder();
    ASSERT_EQ(player->start(), 0);
    ASSERT_TRUE(notes->waitFor("2/0"));
    EXPECT_EQ(player->finalize(), 0);
    EXPECT_EQ(notes->notes(), (std::vector<std::string>{"4/0", "2/0"}));
    const auto shown = exportedIndices(path, kIndexWidth, kIndexHeight);
    const auto delivered = graphics->converted();
    EXPECT_GE(delivered.size(), 89u);  // the platform decoder may lose the last frame of its drain
    EXPECT_EQ(shown, delivered);
    // The output grid: round(n x 33.333) ms from the start.
    const auto times = frameTimesMs(path);
    ASSERT_EQ(times.size(), shown.size());
    for (size_t n = 0; n < times.size(); ++n)
        EXPECT_NEAR(times[n], std::lround(n * 1000.0 / 30.0), 1) << n;
    if (!withAudio)
        return;
    // Both streams start together and last the same within one output frame.
    const auto streams = streamTimes(path);
    ASSERT_EQ(streams.size(), 2u);
    double start[2] = {0, 0}, duration[2] = {0, 0};
    for (int i = 0; i < 2; ++i) {
        const auto& line = streams[i];
        const size_t a = line.find(','), b = line.find(',', a + 1);
        start[i] = std::atof(line.substr(a + 1, b - a - 1).c_str());
        duration[i] = std::atof(line.substr(b + 1).c_str());
    }
    EXPECT_NEAR(start[0], start[1], 0.001) << streams[0] << " " << streams[1];
    // The timeline lasts 3 s: audio within one output frame of it, video as long as its frames.
    EXPECT_NEAR(duration[1], 3.0, 1.0 / 30.0) << streams[1];
    EXPECT_NEAR(duration[0], delivered.size() / 30.0, 0.002) << streams[0];
}

INSTANTIATE_TEST_SUITE_P(Cases, PlayerSdrExport, ::testing::Values(false, true));

// Pause after 1.5 s, resume through a new encoder, play to the end: one file whose video times only increase,
// notices export started, paused and written once each; a second pause answers the same time.
TEST(PlayerExport, PauseAndResumeWriteOneFile) {
    IndexExport run("paused_export.mp4", true, testsupport::testMedia("idx30.mp4"));
    ASSERT_GE(run.fd, 0);
    run.attachEncoder();
    ASSERT_EQ(run.player->start(), 0);
    ASSERT_TRUE(testsupport::waitUntil([&] { return run.player->getCurrentMediaPosition() >= 1500; },
                                       std::chrono::seconds(60)));
    const int64_t paused = run.player->pause();
    EXPECT_GE(paused, 1500);
    EXPECT_EQ(run.player->pause(), paused);
    run.attachEncoder();
    ASSERT_EQ(run.player->resume(paused), 0);
    ASSERT_EQ(run.player->start(), 0);
    ASSERT_TRUE(run.notes->waitFor("2/0"));
    EXPECT_EQ(run.player->finalize(), 0);
    EXPECT_EQ(run.notes->notes(), (std::vector<std::string>{"4/0", "5/0", "5/0", "4/0", "2/0"}));
    const auto times = frameTimesMs(run.path);
    ASSERT_GE(times.size(), 80u);
    for (size_t n = 1; n < times.size(); ++n)
        EXPECT_LT(times[n - 1], times[n]) << n;
    EXPECT_GE(times.back(), 2900);
}

// A source cut off before its index: the item is reported as failed and its image substitute is exported to the
// end, which writes the file.
TEST(PlayerExport, UnreadableSourceIsReportedAndSubstituted) {
    const std::string source = testsupport::testMedia("idx30.mp4");
    const std::string cut = testsupport::tempDir() + "/idx30_cut.mp4";
    {
        FILE* in = fopen(source.c_str(), "rb");
        ASSERT_NE(in, nullptr);
        std::vector<char> bytes(1 << 20);
        const size_t size = fread(bytes.data(), 1, bytes.size(), in);
        fclose(in);
        FILE* out = fopen(cut.c_str(), "wb");
        ASSERT_NE(out, nullptr);
        fwrite(bytes.data(), 1, size / 2, out);
        fclose(out);
    }
    IndexExport run("substituted_export.mp4", false, cut);
    ASSERT_GE(run.fd, 0);
    run.attachEncoder();
    ASSERT_EQ(run.player->start(), 0);
    ASSERT_TRUE(run.notes->waitFor("2/0"));
    EXPECT_EQ(run.player->finalize(), 0);
    EXPECT_EQ(run.notes->notes(), (std::vector<std::string>{"101/1", "4/0", "2/0"}));
}

struct EndCase {
    int frameworkType;
    int stateAfterEnd;
};
class PlayerPreviewEnd : public ::testing::TestWithParam<EndCase> {};

// An image and a 1 s tone played to their end: one end-of-playback notice once both sides ended; framework type
// 1 stops the player, type 0 leaves it playing.
TEST_P(PlayerPreviewEnd, NotifiesOnceWhenBothSidesEnded) {
    const EndCase c = GetParam();
    auto context = std::make_shared<MultimediaContext>();
    context->initialize();
    context->setNumOfGraphicBuffers(4);
    context->setFrameworkType(c.frameworkType);
    auto videoLayer = std::make_shared<InputVideoLayer>();
    videoLayer->setID(1);
    videoLayer->addMediaItem({videoItem(context, videoLayer, 11, 1000, true)}, -1);
    context->getPlayerModel()->attachMediaLayer("L1", videoLayer, 0);
    context->getPlayerModel()->attachMediaLayer("L2", toneLayer(context, 2, 21), 1);

    auto graphics = std::make_shared<renderrig::RecordingGraphics>();
    auto notes = std::make_shared<Notes>();
    auto player = std::make_shared<Player>(context, notes);
    ASSERT_EQ(player->initialize(), 0);
    player->attachGraphicsInterface(graphics);
    player->show(0, kDefaultSeekMode);
    ASSERT_TRUE(notes->waitFor("3/0"));
    ASSERT_EQ(player->start(), 0);
    ASSERT_TRUE(notes->waitFor("1/0"));
    // An awaited call: every task posted before it has run.
    player->detachElement(0, 0);
    EXPECT_EQ(player->state(), c.stateAfterEnd);
    EXPECT_EQ(player->finalize(), 0);
    EXPECT_EQ(notes->notes(), (std::vector<std::string>{"3/0", "1/0"}));
    EXPECT_FALSE(graphics->calls().empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, PlayerPreviewEnd,
                         ::testing::Values(EndCase{0, Player::kStatePlaying}, EndCase{1, Player::kStateStopped}));

}  // namespace
}  // namespace player_export_test
}  // namespace ROVivazevazo
