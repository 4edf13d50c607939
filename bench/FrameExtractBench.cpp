// Frames at 16 unsorted target times of a 1080p30 H.264 clip (1 s GOP) as 320 x 180 RGBA pictures, through the
// output generators into the output queue: the sync-frame path (4 workers), and the codec path with seek option 0
// (previous sync frame) and 3 (closest frame). Floors in the same run, on one thread with the same decoder
// threads: libavformat/libavcodec seeking backward to each time's sync frame and decoding it (sync floor), or
// decoding forward from there to the first frame at or after the time (closest floor), then sws_scale to
// 320 x 180 RGBA. Counter: frames per second. The whole run through the public wrapper, into Java bitmaps in an
// embedded VM: frames per second over the 16 targets, and the resident memory gained over 1,000 targets after
// the first 100 (the bitmaps' direct buffers are capped at 32 MB, so a leak shows beyond that). The short run
// takes the first 4 target times, and 120 targets for the resident memory.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include <media/stagefright/foundation/ALooper.h>
#include <media/stagefright/Utils.h>

#include "AsyncVideoFrameDecoderWrapper.h"
#include "BenchMedia.h"
#include "BenchShort.h"
#include "native2java/JavaBitmapHelper.h"
#include "native2java/JavaVMHelper.h"
#include "generator/SyncFrameOutputGenerator.h"
#include "generator/VideoOutputGenerator.h"
#include "output/OutputBufferQueue.h"
#include "source/GenericFrameSource.h"

#ifdef CUTLINE_KIT_JAR
#include "support/JavaVmStart.h"
#endif

namespace {

using namespace android;

// Five benchmarks time one job at three depths: bare FFmpeg calls, the output generators driven by
// hand, and the public wrapper with a Java listener. A timed iteration is one whole run that
// builds its objects, hands over the targets, collects the answers and tears down, so setup is
// part of the rates; only the looper, the clip and the Java VM outlive a run. runGenerator()
// drains a queue on the benchmark thread, while runWrapper() sleeps until BitmapCounter has seen
// the completion event. A run that falls short of its target count returns false, which ends the
// benchmark with an error instead of a rate.
constexpr int kWidth = 320;
constexpr int kHeight = 180;
constexpr int kDecoderThreads = 4;
// The order jumps back and forth so that a run cannot simply read forward. Some times lie on a
// sync frame (12.0 s) and others between two: 31.5 s is frame 945, 15 frames after the sync frame
// at 31.0 s, so the closest-frame path has 16 frames to decode there.
const std::vector<int64_t> kAllTargetsUs = {31500000, 2500000, 47200000, 12000000, 58100000, 6400000, 39000000,
                                             21700000, 15000000, 44400000, 27300000, 9900000, 52600000, 35100000,
                                             1000000,  55500000};
// Must stay below kAllTargetsUs, because namespace-scope objects in one file are initialised from
// top to bottom and this one copies from it.
const std::vector<int64_t> kTargetsUs =
    benchShortOr(kAllTargetsUs, std::vector<int64_t>(kAllTargetsUs.begin(), kAllTargetsUs.begin() + 4));
// Both values have to exceed 100: BitmapCounter takes its baseline at the 100th bitmap, and with
// fewer the baseline would stay 0 and the whole resident size would be reported as growth.
const size_t kResidentTargets = benchShortOr<size_t>(1000, 120);

const std::string& clip() {
    static const std::string path = benchClip("h264-1080p60s", ".mp4",
                                              "-f lavfi -i testsrc2=size=1920x1080:rate=30 -t 60 -c:v libx264 "
                                              "-preset ultrafast -g 30 -pix_fmt yuv420p");
    return path;
}

// Receives the messages of both the source and the generator. The message's own code tells them
// apart (7 for the source, 9 for the generator), and the "what" entry inside says what happened,
// so both are checked before a flag is set under the lock.
struct Notifications : public AHandler {
    std::mutex lock;
    std::condition_variable cond;
    bool prepared = false;
    bool completed = false;
    bool failed = false;
    void onMessageReceived(const sp<AMessage>& msg) override {
        int32_t what = 0;
        msg->findInt32("what", &what);
        std::lock_guard<std::mutex> l(lock);
        if (msg->what() == 7 && what == FrameSource::kWhatPrepared) prepared = true;
        if (msg->what() == 9 && what == VideoOutputGeneratorBase::kWhatDecodingCompleted) completed = true;
        if (msg->what() == 9 && what == VideoOutputGeneratorBase::kWhatError) failed = true;
        // Wakes the waiter on any message; its predicate looks at the flags again, so an unrelated
        // one just sends it back to sleep.
        cond.notify_all();
    }
};

// One run over the targets: a fresh source and generator, every answer taken from the queue.
bool runGenerator(bool codecPath, int32_t seekOption) {
    // One looper thread serves all runs; each run registers its own handler and removes it at the
    // end.
    static sp<ALooper> looper = [] {
        sp<ALooper> l = new ALooper;
        l->start();
        return l;
    }();
    sp<Notifications> notes = new Notifications;
    // Comes before the first AMessage that targets the handler, since an AMessage picks up the
    // handler's id and looper when it is constructed.
    looper->registerHandler(notes);
    sp<GenericFrameSource> source = new GenericFrameSource(new AMessage(7, notes));
    const int fd = open(clip().c_str(), O_RDONLY | O_CLOEXEC);
    source->setDataSource(fd, 0, lseek(fd, 0, SEEK_END));
    source->prepareAsync();
    {
        std::unique_lock<std::mutex> l(notes->lock);
        // The predicate reads the flag under the lock, so a prepared message that came in before
        // this wait is not lost.
        notes->cond.wait_for(l, std::chrono::seconds(30), [&] { return notes->prepared; });
    }
    close(fd);
    sp<AMessage> format = source->getFormat();
    sp<OutputBufferQueue> queue = new OutputBufferQueue;
    sp<VideoOutputGeneratorBase> generator;
    if (codecPath) {
        generator = new VideoOutputGenerator(new AMessage(9, notes), source, queue, false);
    } else {
        // The sync-frame generator takes the track description as MetaData, whereas the codec
        // generator gets by with the message passed to configure().
        sp<MetaData> meta;
        convertMessageToMetaData(format, meta);
        generator = new SyncFrameOutputGenerator(new AMessage(9, notes), source, meta, queue);
    }
    generator->init();
    // A mutable copy, because the setter takes a non-const pointer and kTargetsUs is const. It
    // lives until the function returns, past generator->stop().
    std::vector<int64_t> targets = kTargetsUs;
    generator->setTargetFrameInfo(&targets);
    generator->mSeekOption = seekOption;
    AsyncVideoFrameDecoder::ImageInfo info;
    info.width = kWidth;
    info.height = kHeight;
    generator->setTargetImageInfo(info);
    generator->configure(format);
    generator->start();
    // One answer is expected per target, so the loop ends by count and needs no end marker. A
    // status other than OK ends it early, and the final comparison then fails the run.
    size_t taken = 0;
    while (taken < targets.size()) {
        // Declared inside the loop so that the references to one picture are dropped before the
        // next is waited for.
        sp<AMessage> msg;
        sp<IMemory> mem;
        if (queue->dequeueBuffer(&msg, &mem) != OK) break;
        ++taken;
    }
    // The generator holds the source, so it stops first; the handler goes last and can still
    // receive what either one sends while stopping.
    generator->stop();
    source->stop();
    // The looper outlives the run, so without this every run would leave a registration behind.
    looper->unregisterHandler(notes->id());
    return taken == targets.size();
}

void BM_SyncFramePath(benchmark::State& state) {
    if (clip().empty()) return state.SkipWithError("ffmpeg could not make the clip");
    for (auto _ : state) {
        if (!runGenerator(false, 0)) return state.SkipWithError("frames missing");
    }
    // A rate counter is divided by the elapsed time, which is wall time here: 10 iterations of 16
    // targets in 2 s give 80 frames/s. Using kTargetsUs.size() keeps the figure right in the short
    // run as well.
    state.counters["frames/s"] = benchmark::Counter(static_cast<double>(state.iterations() * kTargetsUs.size()),
                                                    benchmark::Counter::kIsRate);
}

void BM_CodecPath(benchmark::State& state) {
    if (clip().empty()) return state.SkipWithError("ffmpeg could not make the clip");
    for (auto _ : state) {
        if (!runGenerator(true, static_cast<int32_t>(state.range(0)))) return state.SkipWithError("frames missing");
    }
    state.counters["frames/s"] = benchmark::Counter(static_cast<double>(state.iterations() * kTargetsUs.size()),
                                                    benchmark::Counter::kIsRate);
}

// The floor: seek back to each time's sync frame, decode it (closest = false) or forward to the first frame at or
// after the time (closest = true), scale to 320 x 180 RGBA.
bool ffmpegFloor(bool closest) {
    AVFormatContext* fmt = nullptr;
    if (avformat_open_input(&fmt, clip().c_str(), nullptr, nullptr) < 0) return false;
    avformat_find_stream_info(fmt, nullptr);
    const int video = av_find_best_stream(fmt, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    AVStream* st = fmt->streams[video];
    const AVCodec* codec = avcodec_find_decoder(st->codecpar->codec_id);
    AVCodecContext* ctx = avcodec_alloc_context3(codec);
    avcodec_parameters_to_context(ctx, st->codecpar);
    // Has to be set before avcodec_open2, which creates the threads. With frame threading the
    // decoder holds back its first output until several packets are in, so even the sync floor may
    // read more than one packet per target.
    ctx->thread_count = kDecoderThreads;
    avcodec_open2(ctx, codec, nullptr);
    AVPacket* pkt = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    std::vector<uint8_t> rgba(static_cast<size_t>(kWidth) * kHeight * 4);
    SwsContext* sws = nullptr;
    size_t delivered = 0;
    for (int64_t targetUs : kTargetsUs) {
        // Seeking and the frame timestamps both use the stream's time base. With a base of
        // 1/15360, for example, 2500000 us becomes 38400.
        const int64_t ts = av_rescale_q(targetUs, AVRational{1, 1000000}, st->time_base);
        av_seek_frame(fmt, video, ts, AVSEEK_FLAG_BACKWARD);
        // Drops the frames still buffered from the previous target, which would otherwise come out
        // first, and makes the decoder accept packets again after a drain.
        avcodec_flush_buffers(ctx);
        bool got = false;
        while (!got && av_read_frame(fmt, pkt) >= 0) {
            if (pkt->stream_index == video) avcodec_send_packet(ctx, pkt);
            av_packet_unref(pkt);
            while (!got && avcodec_receive_frame(ctx, frame) == 0) {
                // For the closest floor at 31.5 s, the frames from 31.0 s up to the target are
                // decoded and released, and the 16th is kept. The kept frame is not unreferenced
                // here because the scaler still needs it.
                if (!closest || frame->best_effort_timestamp >= ts) got = true;
                if (!got) av_frame_unref(frame);
            }
        }
        // Reached when the file ended before the decoder gave out a wanted frame; the null packet
        // makes it release what it still holds.
        if (!got) {
            avcodec_send_packet(ctx, nullptr);
            got = avcodec_receive_frame(ctx, frame) == 0;
        }
        if (!got) continue;
        // Returns the same context while size and format stay unchanged, so the scaler is set up
        // once per run and not once per target.
        sws = sws_getCachedContext(sws, frame->width, frame->height, static_cast<AVPixelFormat>(frame->format), kWidth,
                                   kHeight, AV_PIX_FMT_RGBA, SWS_BILINEAR, nullptr, nullptr, nullptr);
        uint8_t* dst[1] = {rgba.data()};
        int dstStride[1] = {kWidth * 4};
        sws_scale(sws, frame->data, frame->linesize, 0, frame->height, dst, dstStride);
        av_frame_unref(frame);
        ++delivered;
    }
    sws_freeContext(sws);
    av_frame_free(&frame);
    av_packet_free(&pkt);
    avcodec_free_context(&ctx);
    avformat_close_input(&fmt);
    return delivered == kTargetsUs.size();
}

void BM_FfmpegFloor(benchmark::State& state) {
    if (clip().empty()) return state.SkipWithError("ffmpeg could not make the clip");
    for (auto _ : state) {
        if (!ffmpegFloor(state.range(0) != 0)) return state.SkipWithError("frames missing");
    }
    state.counters["frames/s"] = benchmark::Counter(static_cast<double>(state.iterations() * kTargetsUs.size()),
                                                    benchmark::Counter::kIsRate);
}

#ifdef CUTLINE_KIT_JAR
// The VM is started on the first call and kept for the process. A failed start is remembered as
// null, so later callers skip without another try. At 4 bytes a pixel a 320 x 180 bitmap takes
// 230400 bytes, so the 32 MB cap has room for about 145 of them, far fewer than the 1,000 of the
// full run.
JavaVM* vm() {
    static JavaVM* instance = [] {
        JavaVM* vm = testsupport::startJavaVm(
            {std::string("-Djava.class.path=") + CUTLINE_KIT_JAR, "-Xmx128m", "-XX:MaxDirectMemorySize=32m"});
        if (vm != nullptr) JavaVMHelper::setJavaVM(vm);
        return vm;
    }();
    return instance;
}
#else
// Lets the file build without the Java classes; the bitmap benchmarks see null and skip.
JavaVM* vm() { return nullptr; }
#endif

// The second field of statm is the resident size in pages: 25000 pages of 4096 bytes give 100000
// kB. Returns 0 when the file cannot be read.
long residentKb() {
    long pages = 0, resident = 0;
    if (FILE* f = fopen("/proc/self/statm", "r")) {
        if (fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
        fclose(f);
    }
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// Takes each bitmap at once (deleting its reference) and records the completion event.
class BitmapCounter : public AsyncVideoFrameDecoderWrapperListener {
public:
    void notify(int msg, int ext1, int ext2, const Parcel*) override {
        std::lock_guard<std::mutex> l(mLock);
        if (msg == AsyncVideoFrameDecoderWrapper::EVENT_INFO) {
            if (ext1 == AsyncVideoFrameDecoderWrapper::EVENT_INIT_COMPLETED) mInitialized = true;
            // ext2 carries the number that runWrapper() compares with its target count. The
            // initial -1 means not finished, so a completion with 0 frames still ends the wait.
            if (ext1 == AsyncVideoFrameDecoderWrapper::EVENT_DECODING_COMPLETED) mCompleted = ext2;
        } else if (msg == AsyncVideoFrameDecoderWrapper::EVENT_ERROR) {
            mFailed = true;
        }
        mCond.notify_all();
    }
    void sendBitmap(jobject bitmap, int, int) override {
        // The global reference keeps the bitmap reachable for the collector until it is deleted.
        // This happens before the memory sample below, so the 100th bitmap is already released
        // when the baseline is taken.
        JavaBitmapHelper::deleteGlobalObject(bitmap);
        std::lock_guard<std::mutex> l(mLock);
        if (++mBitmaps == 100) mResidentAfter100Kb = residentKb();
    }
    bool waitInit() {
        std::unique_lock<std::mutex> l(mLock);
        // wait_for returns the predicate's value, so a timeout gives false; the extra test makes
        // an error win even if initialisation was also reported.
        return mCond.wait_for(l, std::chrono::seconds(30), [&] { return mInitialized || mFailed; }) && !mFailed;
    }
    int waitCompleted() {
        std::unique_lock<std::mutex> l(mLock);
        // The result can be ignored: after a timeout, or an error with no completion event,
        // mCompleted is still -1 and matches no target count.
        mCond.wait_for(l, std::chrono::seconds(300), [&] { return mCompleted >= 0 || mFailed; });
        return mCompleted;
    }
    long residentAfter100Kb() {
        std::lock_guard<std::mutex> l(mLock);
        return mResidentAfter100Kb;
    }

private:
    std::mutex mLock;
    std::condition_variable mCond;
    bool mInitialized = false;
    bool mFailed = false;
    int mCompleted = -1;
    int mBitmaps = 0;
    long mResidentAfter100Kb = 0;
};

// One wrapper run over `count` targets (the 16 times repeated) into 320 x 180 bitmaps; false when it did not
// complete with every frame.
bool runWrapper(size_t count, long* residentGrowthKb) {
    sp<BitmapCounter> listener = new BitmapCounter;
    sp<AsyncVideoFrameDecoderWrapper> wrapper = new AsyncVideoFrameDecoderWrapper;
    // Set before init() so that the initialisation event cannot arrive without a listener.
    wrapper->setListener(listener);
    const int fd = open(clip().c_str(), O_RDONLY | O_CLOEXEC);
    bool ok = fd >= 0 && wrapper->init(fd, 0, lseek(fd, 0, SEEK_END)) == OK && listener->waitInit();
    if (ok) {
        Parcel targets;
        // The parcel holds the count, then that many 32-bit times in milliseconds: 31500000 us is
        // written as 31500. Past the end of the list the index wraps, so with 16 targets entry 16
        // is 31.5 s again.
        targets.writeInt32(static_cast<int32_t>(count));
        for (size_t i = 0; i < count; ++i) targets.writeInt32(static_cast<int32_t>(kTargetsUs[i % kTargetsUs.size()] / 1000));
        // Targets and size go in before start(). The chain stops at the first failure, so a start
        // that was refused does not sit out the 300 s wait.
        ok = wrapper->setTargetFrameTime(targets) == OK && wrapper->setOutputImageSize(kWidth, kHeight, true) == OK &&
             wrapper->start(0, 0) == OK && listener->waitCompleted() == static_cast<int>(count);
    }
    // Sampled before reset(), so memory the wrapper still holds counts as growth. The figure can
    // be negative if pages were given back since the baseline.
    if (residentGrowthKb != nullptr) *residentGrowthKb = residentKb() - listener->residentAfter100Kb();
    wrapper->reset();
    if (fd >= 0) close(fd);
    return ok;
}

void BM_SyncFrameBitmaps(benchmark::State& state) {
    if (clip().empty()) return state.SkipWithError("ffmpeg could not make the clip");
    if (vm() == nullptr) return state.SkipWithError("no Java VM with the platform's Java classes");
    for (auto _ : state) {
        if (!runWrapper(kTargetsUs.size(), nullptr)) return state.SkipWithError("frames missing");
    }
    state.counters["frames/s"] = benchmark::Counter(static_cast<double>(state.iterations() * kTargetsUs.size()),
                                                    benchmark::Counter::kIsRate);
}

void BM_SyncFrameBitmapsResident(benchmark::State& state) {
    if (clip().empty()) return state.SkipWithError("ffmpeg could not make the clip");
    if (vm() == nullptr) return state.SkipWithError("no Java VM with the platform's Java classes");
    long growthKb = 0;
    for (auto _ : state) {
        if (!runWrapper(kResidentTargets, &growthKb)) return state.SkipWithError("frames missing");
    }
    state.counters["rss-growth-kB"] = static_cast<double>(growthKb);
}

}  // namespace

BENCHMARK(BM_SyncFrameBitmaps)->Unit(benchmark::kMillisecond)->UseRealTime();
// A single iteration, since one run already covers all the targets and a further one would
// overwrite the growth figure.
BENCHMARK(BM_SyncFrameBitmapsResident)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SyncFramePath)->Unit(benchmark::kMillisecond)->UseRealTime();
// The argument is the seek option. Compare 0 with floor 0 and 3 with floor 1 below.
BENCHMARK(BM_CodecPath)->Arg(0)->Arg(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FfmpegFloor)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
