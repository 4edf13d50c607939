/*
 * Drives the engine through its controller singleton for system tests and decodes what it exports
 * into plain data to check. A listener turns the controller's callbacks into notes in
 * mutex-guarded lists, and the fixture's waits search those lists. A test starts a preview or an
 * export, posts contents, then the items that refer to them, then a layer under the root group,
 * and only then shows or exports. The fixture holds the controller, the preview surface and the
 * export descriptor until teardown, which stops the engine before letting go of the last two.
 */
#include "SystemRig.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>

#include "ROVivazevazo/Media/Encoder/VideoEncoder.h"
#include "ROVivazevazo/Media/Renderer/VideoRenderer.h"
#include "VUVurevoruvo/Task.h"
#include "editmodel/Content.h"
#include "editmodel/Item.h"
#include "editmodel/Layer.h"
#include "editmodel/LayerGroup.h"
#include "editmodel/ZuCoreContext.h"
#include "support/TestSupport.h"

namespace systemtest {

using VUVurevoruvo::Task;

namespace {
// The engine's preview bounds during a system test, well past what a loaded machine takes.
constexpr int64_t kLoadedSeekTimeoutMs = 30000;
// In microseconds, unlike the seek bound above: both come to 30 s, half of the 60 s that
// showAndWait waits by default.
constexpr int64_t kLoadedShowTimeoutUs = 30000000;
}  // namespace

// The note is filled in before the lock is taken, so the mutex covers only the append. Notes are
// appended and never removed, which lets showAndWait and runExport use an earlier list size as the
// index of the first new note.
void NoteListener::notifyController(const std::shared_ptr<Task>& data) {
    ControllerNote note;
    data->findInt("type", &note.type);
    data->findInt("detail", &note.detail);
    data->findInt("extension", &note.extension);
    data->findLong("extension2", &note.extension2);
    data->findInt("elementType", &note.elementType);
    data->findInt("elementId", &note.elementId);
    {
        std::lock_guard<std::mutex> l(mLock);
        mController.push_back(note);
    }
    // Wakes all waiters, since each may be waiting for something different; the lock is already
    // released, so a woken thread can take it at once.
    mChanged.notify_all();
}

void NoteListener::notifyAnimation(const std::shared_ptr<Task>& data) {
    AnimationNote note;
    data->findInt("status", &note.status);
    data->findInt("id", &note.id);
    data->findInt("type", &note.type);
    data->findFloat("value", &note.value);
    {
        std::lock_guard<std::mutex> l(mLock);
        mAnimation.push_back(note);
    }
    mChanged.notify_all();
}

// Returns a copy made under the lock, so a caller can walk it while further notes arrive.
std::vector<ControllerNote> NoteListener::controllerNotes() const {
    std::lock_guard<std::mutex> l(mLock);
    return mController;
}

std::vector<AnimationNote> NoteListener::animationNotes() const {
    std::lock_guard<std::mutex> l(mLock);
    return mAnimation;
}

// The search starts at the oldest note, so one that arrived before the call satisfies it
// immediately. To wait for a new event of a type seen before, count the notes first as showAndWait
// does. On timeout *note is left untouched.
bool NoteListener::waitForType(int type, std::chrono::milliseconds timeout, ControllerNote* note) const {
    std::unique_lock<std::mutex> l(mLock);
    return mChanged.wait_for(l, timeout, [&] {
        for (const auto& n : mController) {
            if (n.type == type) {
                if (note) *note = n;
                return true;
            }
        }
        return false;
    });
}

// The count covers all animation notes since the listener was made, not just those after the call.
bool NoteListener::waitForAnimationNotes(size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock<std::mutex> l(mLock);
    return mChanged.wait_for(l, timeout, [&] { return mAnimation.size() >= count; });
}

namespace {

// Clamping comes before the cast because a value outside 0 to 255 would wrap: -0.97 becomes 0 and
// 254.44 becomes 254.
uint8_t clamp8(double v) { return static_cast<uint8_t>(std::lround(std::min(255.0, std::max(0.0, v)))); }

// 8-bit 4:2:0 planar (or semi-planar) frames to RGB with the stream's matrix and range.
void toRgb(const AVFrame* f, RgbFrame* out) {
    out->width = f->width;
    out->height = f->height;
    out->rgb.resize(static_cast<size_t>(f->width) * f->height * 3);
    // Any matrix other than BT.709, an unspecified one included, is converted with the BT.601
    // weights; likewise any range not marked as full is taken as limited.
    const bool bt709 = f->colorspace == AVCOL_SPC_BT709;
    const bool full = f->color_range == AVCOL_RANGE_JPEG;
    // kg is the remainder, so the three weights add up to 1 and a pixel with neutral chroma comes
    // out grey, with r, g and b all equal to yy.
    const double kr = bt709 ? 0.2126 : 0.299, kb = bt709 ? 0.0722 : 0.114, kg = 1.0 - kr - kb;
    const bool nv12 = f->format == AV_PIX_FMT_NV12;
    for (int y = 0; y < f->height; ++y) {
        for (int x = 0; x < f->width; ++x) {
            // Rows are stepped by linesize, not width, because the decoder may pad each row.
            double Y = f->data[0][y * f->linesize[0] + x];
            double U, V;
            // Each 2 x 2 block of pixels shares one chroma pair, taken without interpolation. NV12
            // interleaves the pair in plane 1: for x = 5 it is at bytes 4 and 5 of the row, while
            // planar frames have it at byte 2 of planes 1 and 2.
            if (nv12) {
                U = f->data[1][(y / 2) * f->linesize[1] + (x / 2) * 2];
                V = f->data[1][(y / 2) * f->linesize[1] + (x / 2) * 2 + 1];
            } else {
                U = f->data[1][(y / 2) * f->linesize[1] + x / 2];
                V = f->data[2][(y / 2) * f->linesize[2] + x / 2];
            }
            // Limited range is stretched to the full scale: luma 16 to 235 becomes 0 to 255, and
            // chroma 16 to 240 becomes -127.5 to 127.5.
            const double yy = full ? Y : (Y - 16) * 255.0 / 219.0;
            const double cb = full ? U - 128 : (U - 128) * 255.0 / 224.0;
            const double cr = full ? V - 128 : (V - 128) * 255.0 / 224.0;
            // Red and blue come straight from their colour differences, and green is what remains
            // of the luma sum, so it must be computed last. With BT.601 limited range, Y 81, U 90,
            // V 240 gives yy 75.68, r 254.44, b -0.97 and g -0.48, stored as 254, 0, 0.
            const double r = yy + 2 * (1 - kr) * cr;
            const double b = yy + 2 * (1 - kb) * cb;
            const double g = (yy - kr * r - kb * b) / kg;
            uint8_t* p = &out->rgb[(static_cast<size_t>(y) * f->width + x) * 3];
            p[0] = clamp8(r);
            p[1] = clamp8(g);
            p[2] = clamp8(b);
        }
    }
}

// Owns its codec context and frees it on leaving scope; freeing a null one does nothing. If open
// fails after the allocation, the context is not null but also not open, and libavcodec then
// answers sends and receives with an error, so no frames come out.
struct Decoder {
    AVCodecContext* context = nullptr;
    ~Decoder() { avcodec_free_context(&context); }
    bool open(const AVStream* stream) {
        const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
        context = codec ? avcodec_alloc_context3(codec) : nullptr;
        return context && avcodec_parameters_to_context(context, stream->codecpar) >= 0 &&
               avcodec_open2(context, codec, nullptr) >= 0;
    }
};

}  // namespace

// Failure to open or probe the file is reported only through opened staying false, with the other
// fields at their defaults. A missing track is no failure: its fields just stay empty or zero.
ExportedFile readExport(const std::string& path, bool decodeVideo) {
    ExportedFile file;
    AVFormatContext* format = nullptr;
    // On failure avformat_open_input frees the context itself; once it has succeeded, every way
    // out has to close the input.
    if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0) return file;
    if (avformat_find_stream_info(format, nullptr) < 0) {
        avformat_close_input(&format);
        return file;
    }
    file.opened = true;
    // The result is negative when there is no such stream, and no packet carries a negative index,
    // so the read loop then skips that track.
    const int video = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    const int audio = av_find_best_stream(format, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    Decoder videoDecoder, audioDecoder;
    AVRational videoBase{1, 1}, audioBase{1, 1};
    if (video >= 0) {
        const AVStream* s = format->streams[video];
        videoBase = s->time_base;
        file.videoCodec = avcodec_get_name(s->codecpar->codec_id);
        file.videoCodecConfig.assign(s->codecpar->extradata, s->codecpar->extradata + s->codecpar->extradata_size);
        // Without decodeVideo the context stays null and frames stays empty, while the packet
        // times and samples are still collected. Audio is decoded either way, since audioPeak
        // needs it.
        if (decodeVideo) videoDecoder.open(s);
    }
    if (audio >= 0) {
        const AVStream* s = format->streams[audio];
        audioBase = s->time_base;
        file.audioCodec = avcodec_get_name(s->codecpar->codec_id);
        file.audioSampleRate = s->codecpar->sample_rate;
        file.audioChannels = s->codecpar->ch_layout.nb_channels;
        audioDecoder.open(s);
    }
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    int64_t videoEnd = 0, audioStart = INT64_MAX, audioEnd = 0;
    // One packet may yield no frame or several, so frames are taken until the decoder reports that
    // it needs more input or has ended. Both drain lambdas reuse the same frame, which each
    // receive call overwrites.
    auto drainVideo = [&]() {
        while (avcodec_receive_frame(videoDecoder.context, frame) >= 0) {
            RgbFrame rgb;
            // Stream ticks become microseconds: with a time base of 1/15360, tick 512 becomes
            // 33333.
            rgb.ptsUs = av_rescale_q(frame->best_effort_timestamp, videoBase, AVRational{1, 1000000});
            toRgb(frame, &rgb);
            file.frames.push_back(std::move(rgb));
        }
    };
    auto drainAudio = [&]() {
        while (avcodec_receive_frame(audioDecoder.context, frame) >= 0) {
            // Only planar float is measured, with one plane per channel; with another sample
            // format audioPeak stays 0.
            if (frame->format != AV_SAMPLE_FMT_FLTP) continue;
            for (int c = 0; c < frame->ch_layout.nb_channels; ++c) {
                const float* samples = reinterpret_cast<const float*>(frame->extended_data[c]);
                for (int i = 0; i < frame->nb_samples; ++i)
                    file.audioPeak = std::max(file.audioPeak, std::fabs(samples[i]));
            }
        }
    };
    while (av_read_frame(format, packet) >= 0) {
        if (packet->stream_index == video) {
            const int64_t pts = av_rescale_q(packet->pts, videoBase, AVRational{1, 1000000});
            file.videoPtsUs.push_back(pts);
            file.videoSamples.emplace_back(packet->data, packet->data + packet->size);
            file.videoSamplePtsUs.push_back(pts);
            // The maximum is needed because packets come in decoding order: with B-frames the last
            // packet read need not be the last one shown.
            videoEnd = std::max(videoEnd, av_rescale_q(packet->pts + packet->duration, videoBase, {1, 1000000}));
            if (videoDecoder.context && avcodec_send_packet(videoDecoder.context, packet) >= 0) drainVideo();
        } else if (packet->stream_index == audio) {
            audioStart = std::min(audioStart, av_rescale_q(packet->pts, audioBase, {1, 1000000}));
            audioEnd = std::max(audioEnd, av_rescale_q(packet->pts + packet->duration, audioBase, {1, 1000000}));
            if (audioDecoder.context && avcodec_send_packet(audioDecoder.context, packet) >= 0) drainAudio();
        }
        av_packet_unref(packet);
    }
    // A null packet makes the decoder hand out the frames it still holds back; without it the last
    // ones could be missing.
    if (videoDecoder.context) {
        avcodec_send_packet(videoDecoder.context, nullptr);
        drainVideo();
    }
    if (audioDecoder.context) {
        avcodec_send_packet(audioDecoder.context, nullptr);
        drainAudio();
    }
    // Only this list is sorted. videoSamplePtsUs stays in file order so that its entries keep
    // matching videoSamples: times read as 0, 66667, 33333 become 0, 33333, 66667 here alone.
    std::sort(file.videoPtsUs.begin(), file.videoPtsUs.end());
    std::sort(file.frames.begin(), file.frames.end(),
              [](const RgbFrame& a, const RgbFrame& b) { return a.ptsUs < b.ptsUs; });
    // Relies on the sort above for the earliest time. Thirty frames at 30 fps starting at 0 give
    // 1000000, because the end includes the last frame's own duration.
    file.videoDurationUs = file.videoPtsUs.empty() ? 0 : videoEnd - file.videoPtsUs.front();
    // The track's own duration leaves out the encoder's priming samples that its edit list skips.
    if (audio >= 0 && format->streams[audio]->duration != AV_NOPTS_VALUE)
        file.audioDurationUs = av_rescale_q(format->streams[audio]->duration, audioBase, {1, 1000000});
    else
        file.audioDurationUs = audioStart == INT64_MAX ? 0 : audioEnd - audioStart;
    av_frame_free(&frame);
    av_packet_free(&packet);
    avformat_close_input(&format);
    return file;
}

// The name alone decides whether a clip is reused, so different arguments need a different name.
// The arguments reach the shell as written; only the output path is quoted.
std::string makeClip(const std::string& name, const std::string& ffmpegArguments) {
    const std::string path = testsupport::tempDir() + "/" + name;
    if (std::filesystem::exists(path)) return path;
    const std::string command = "ffmpeg -nostdin -hide_banner -loglevel error -y " + ffmpegArguments + " '" + path + "'";
    // EXPECT rather than ASSERT, as gtest's fatal assertions work only in functions returning
    // void; the path is returned even if the command failed.
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    return path;
}

void EngineSystem::SetUp() {
    ZUCore::ZuCoreContext::release();
    // An encoder starved by a loaded machine may go quiet for more than the engine's 5 reads of 1 s.
    ROVivazevazo::VideoEncoder::setReadTimeoutMsForTest(10000);
    // Nor may a busy machine's preview run past the engine's 5 s for a seek's frame and for a show.
    ROVivazevazo::VideoRenderer::setSeekTimeoutMsForTest(kLoadedSeekTimeoutMs);
    ZUFramework::ZuFrameworkController::setShowTimeoutUs(kLoadedShowTimeoutUs);
    listener = std::make_shared<NoteListener>();
    ZUFramework::ZuFrameworkController::createInstance(listener);
    controller = ZUFramework::ZuFrameworkController::getInstance();
    // A fatal failure here makes gtest skip the test body but still run TearDown, which is why
    // that checks controller for null.
    ASSERT_NE(controller, nullptr);
}

// The order matters: the engine was given the surface and the descriptor, so the controller is
// finalized and released before either goes. The timeouts are set through static calls and would
// otherwise carry over into the next test.
void EngineSystem::TearDown() {
    if (controller) controller->finalize();
    controller.reset();
    ZUFramework::ZuFrameworkController::release();
    ZUCore::ZuCoreContext::release();
    ROVivazevazo::VideoEncoder::setReadTimeoutMsForTest(0);
    ROVivazevazo::VideoRenderer::setSeekTimeoutMsForTest(0);
    ZUFramework::ZuFrameworkController::setShowTimeoutUs(ZUFramework::ZuFrameworkController::kDefaultShowTimeoutUs);
    if (exportFd >= 0) close(exportFd);
    preview.clear();
}

// The call is used for its wait, not to stop an analysis. startPreview and startExport depend on
// that wait to return only after initialize has been handled.
void EngineSystem::sync() { controller->stopAnalyze(); }

void EngineSystem::startPreview(int width, int height) {
    preview = new platform::PreviewSurface(width, height);
    controller->initialize(preview->handle(), width, height, width, height, 0, 0);
    sync();
}

std::shared_ptr<ZUCore::ExportInfo> EngineSystem::exportSettings(const std::string& path, int width, int height) {
    // The descriptor is kept in exportFd because ExportInfo receives only its number; it has to
    // stay open until the export is over, and TearDown closes it.
    exportFd = open(path.c_str(), O_CREAT | O_TRUNC | O_RDWR | O_CLOEXEC, 0644);
    EXPECT_GE(exportFd, 0) << path;
    auto info = std::make_shared<ZUCore::ExportInfo>(width, height, exportFd);
    info->setBitDepth(8);
    info->setFrameRate(30);
    info->setVideoCodecType(VIDEO_CODEC_AVC);
    info->setVideoBitrate(2000000);
    info->setPreserveAudio(true);
    info->setContentColorType(ZUCore::ContentColorType(0));
    info->setBframeEncodeType(ZUCore::FrameEncodeType(1));     // B-frames off
    info->setContentOriginType(ZUCore::ContentOriginType(2));  // edited
    return info;
}

void EngineSystem::startExport(const std::string& path, int width, int height) {
    controller->updateExportInfo(exportSettings(path, width, height));
    controller->initialize(0, width, height, width, height, 1, 0);
    sync();
}

void EngineSystem::post(const std::shared_ptr<ZUCore::Element>& element) {
    controller->create(element, false);
    controller->update(element, false);
}

void EngineSystem::addVideoClip(int contentId, int itemId, const std::string& path, int64_t durationMs, int width,
                                int height, int64_t startContentMs) {
    auto content = std::make_shared<ZUCore::Video>();
    content->setId(contentId);
    content->setFilePath(path);
    content->setWidth(width);
    content->setHeight(height);
    // The content is declared just long enough for the part played, whatever the file's real
    // length: from 500 ms for 1000 ms, the content lasts 1500 ms and the item covers 500 to 1500.
    content->setDuration(startContentMs + durationMs);
    post(content);
    auto item = std::make_shared<ZUCore::VideoItem>();
    item->setId(itemId);
    item->setContent(contentId);
    item->setDurationMS(durationMs);
    item->setStartContentTimeMs(startContentMs);
    item->setEndContentTimeMs(startContentMs + durationMs);
    item->setVolume(100);
    item->setWidth(static_cast<float>(width));
    item->setHeight(static_cast<float>(height));
    post(item);
}

void EngineSystem::addImage(int contentId, int itemId, const std::string& path, int imageWidth, int imageHeight,
                            int64_t durationMs, int width, int height) {
    auto content = std::make_shared<ZUCore::Image>();
    content->setId(contentId);
    content->setImageStorageType(ZUCore::IMAGE_STORAGE_FILE);
    content->setFilePath(path);
    content->setWidth(imageWidth);
    content->setHeight(imageHeight);
    // The target is the picture's full size, while the panel size goes to the item only. Any
    // reduction is therefore the engine's own doing, such as the 6000 x 1000 picture that the
    // preview test expects at 2000 x 333.
    content->setTargetWidth(imageWidth);
    content->setTargetHeight(imageHeight);
    content->setNeedUpdate(true);
    post(content);
    auto item = std::make_shared<ZUCore::ImageItem>();
    item->setId(itemId);
    item->setContent(contentId);
    item->setDurationMS(durationMs);
    item->setWidth(static_cast<float>(width));
    item->setHeight(static_cast<float>(height));
    post(item);
}

void EngineSystem::addColor(int itemId, float r, float g, float b, float a, int64_t durationMs, int width,
                            int height) {
    auto item = std::make_shared<ZUCore::ColorItem>();
    item->setId(itemId);
    // Channels run from 0 to 1, and the item carries the colour itself, so no content is posted
    // for it.
    item->setColor(ZUCore::Color4(r, g, b, a));
    item->setDurationMS(durationMs);
    item->setWidth(static_cast<float>(width));
    item->setHeight(static_cast<float>(height));
    post(item);
}

void EngineSystem::addMediaLayer(const std::vector<int>& itemIds, int width, int height) {
    auto layer = std::make_shared<ZUCore::MediaLayer>();
    layer->setVolume(100);
    addLayer(layer, itemIds, width, height);
}

void EngineSystem::addLayer(const std::shared_ptr<ZUCore::Layer>& layer, const std::vector<int>& itemIds, int width,
                            int height) {
    // The id is the same for every layer, so a timeline built here has a single layer. The caller
    // sets what is particular to the layer's kind beforehand, because the layer is posted right
    // below.
    layer->setId(kLayerId);
    layer->setWidth(static_cast<float>(width));
    layer->setHeight(static_cast<float>(height));
    post(layer);
    // Each item is attached by its own call with a one-element list, so the order of itemIds is
    // the order of the attach calls.
    for (int id : itemIds)
        controller->attach(ZUCore::ELEMENT_LAYER, kLayerId, std::make_shared<std::vector<int>>(1, id), -1, false);
    auto root = std::make_shared<ZUCore::LayerGroup>();
    root->setId(kRootId);
    post(root);
    controller->attach(ZUCore::ELEMENT_LAYERGROUP, kRootId, std::make_shared<std::vector<int>>(1, kLayerId), -1,
                       false);
}

bool EngineSystem::showAndWait(std::chrono::milliseconds timeout) {
    // Counted before show(), since the event may arrive before that call returns. With 4 notes
    // already there, only index 4 onwards is searched, so an earlier show cannot satisfy this
    // wait.
    const size_t before = listener->controllerNotes().size();
    controller->show();
    return testsupport::waitUntil(
            [&] {
                const auto notes = listener->controllerNotes();
                for (size_t i = before; i < notes.size(); ++i)
                    if (notes[i].type == 3) return true;
                return false;
            },
            timeout);
}

bool EngineSystem::runExport(std::chrono::milliseconds timeout) {
    // Only the notes of this export count: an error an earlier preview reported (a seek that ran past its bound
    // on a loaded machine) is not the export's.
    const size_t before = listener->controllerNotes().size();
    controller->show();
    controller->play();
    bool failed = false;
    // An error ends the wait early instead of using up the timeout, so done alone does not mean
    // success. Notes are read in order: a 100 before a 2 fails the export, while one after the 2
    // is not reached. Type 101, which the preview test gets for an undecodable clip, does not
    // count as a failure here.
    const bool done = testsupport::waitUntil(
            [&] {
                const auto notes = listener->controllerNotes();
                for (size_t i = before; i < notes.size(); ++i) {
                    if (notes[i].type == 100) failed = true;
                    if (notes[i].type == 2) return true;
                }
                return failed;
            },
            timeout);
    return done && !failed;
}

}  // namespace systemtest
