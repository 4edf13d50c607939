// Stands in for the platform media framework's codec: buffer ownership, the synchronous and callback
// interfaces, and the codec work on the codec's looper, over an FFmpegCodec.
#include <media/stagefright/MediaCodec.h>

// Runs one FFmpegCodec behind a client interface that either blocks in dequeue calls or gets
// callback messages. Client calls move buffer indices between owners under one lock and then kick
// the looper, where work() drains the codec into free output buffers, feeds it queued buffers or
// input-surface frames, and reports what became available. Calls that touch the codec itself go
// through runOnLooper(), so they fall between two turns of work(). A codec has to be configured
// before it is started, and an input surface is made between those two steps. Decoded pictures may
// stay unconverted in their output until a client reads or renders them.
#define LOG_TAG "MediaCodec"
#include <algorithm>
#include <atomic>
#include <cmath>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <cutils/properties.h>
#include <log/log.h>
#include <cstdlib>
#include <cstring>
#include <media/MediaCodecInfo.h>
#include <media/stagefright/MediaCodecConstants.h>
#include <media/stagefright/MediaCodecList.h>
#include <media/stagefright/MediaErrors.h>
#include <mutex>
#include <strings.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <thread>
#include <vector>

#include <gui/BufferQueue.h>
#include <gui/Surface.h>
#include <media/stagefright/foundation/ColorUtils.h>
#include <platform/MediaTestHooks.h>
#include <platform/YuvToRgba.h>

extern "C" {
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

#include "CodecTable.h"
#include "FFmpegCodec.h"
#include "FFmpegUtils.h"

namespace android {

using platform::media::CodecDescription;
using platform::media::CodecOutput;
using platform::media::FFmpegCodec;

namespace {
// A kick asks for one turn of work(); a run message carries a function whose caller waits for its
// status.
constexpr uint32_t kWhatKick = 'kick';
constexpr uint32_t kWhatRun = 'run ';
constexpr size_t kNumInputBuffers = 4;
// For a video decoder without an output surface; with one, start() uses the smaller count below.
constexpr size_t kNumVideoOutputBuffers = 8;
// A decoder rendering to a surface: its client takes each frame into the surface as it needs it, so frames
// waiting while the next is decoded keep it supplied while the one before is still drawn; each more costs a frame
// of memory.
constexpr size_t kNumSurfaceVideoOutputBuffers = 3;
// An encoder's input surface: the producer fills one buffer while another is read back into and the encoder
// converts the third.
constexpr int kNumInputSurfaceBuffers = 3;
// Pictures larger than this keep one buffer fewer in both (memory before pace).
constexpr int64_t kDeepPipelineMaxPixels = 1920 * 1088;

// A format without both dimensions keeps the full count. The product is formed in 64 bits, so
// large sizes do not overflow an int. For 3 buffers, 1920x1080 is 2,073,600 pixels, below the
// limit of 2,088,960, and keeps 3; 3840x2160 is 8,294,400 and gets 2.
int pipelineBuffers(const sp<AMessage>& format, int buffers) {
    int32_t width = 0, height = 0;
    if (format == nullptr || !format->findInt32("width", &width) || !format->findInt32("height", &height)) {
        return buffers;
    }
    return static_cast<int64_t>(width) * height > kDeepPipelineMaxPixels ? buffers - 1 : buffers;
}
// Also the output count of every encoder, video ones included: start() departs from it only for
// video decoders.
constexpr size_t kNumAudioOutputBuffers = 4;
// Callback messages kept for reuse: enough for the callbacks in flight at once.
constexpr size_t kMaxSpareCallbacks = 16;

// Compared with the thread id that onMessageReceived() stores, to tell whether a call already runs
// on the looper.
pid_t currentTid() { return static_cast<pid_t>(syscall(SYS_gettid)); }

std::mutex gEncoderInputHookLock;
// Never destroyed: encoder threads read it while exit() runs the destructors.
platform::EncoderInputHook& gEncoderInputHook = *new platform::EncoderInputHook();

// An 8-bit YUV picture with its colours is reported as its exact RGBA, the pixels a frame drawn from it has.
void reportEncoderInput(const sp<GraphicBuffer>& b, const uint8_t* const planes[4], const int linesizes[4], int fmt,
                        int32_t dataSpace, int64_t timeUs) {
    // The hook is copied under the lock and called after it is let go, so a hook may itself set or
    // clear the hook without a deadlock. It also means that a call already under way can still be
    // running when clearEncoderInputHook() returns.
    platform::EncoderInputHook hook;
    {
        std::lock_guard<std::mutex> l(gEncoderInputHookLock);
        hook = gEncoderInputHook;
    }
    if (!hook) return;
    const int w = static_cast<int>(b->getWidth()), h = static_cast<int>(b->getHeight());
    if (b->getPixelFormat() == HAL_PIXEL_FORMAT_RGBA_8888) {
        // The stride counts pixels, so the row length in bytes is four times it. Rows may be
        // longer than the picture is wide, and the hook has to step by this value.
        hook(timeUs, w, h, planes[0], static_cast<size_t>(b->getStride()) * 4);
        return;
    }
    // Whatever yuvPlanesOf() does not recognise, such as 10-bit or BGRA input, and a data space
    // without a colour description go unreported.
    platform::media::ColorDescription colors;
    platform::media::YuvPlanes p;
    if (!platform::media::yuvPlanesOf(planes, linesizes, static_cast<AVPixelFormat>(fmt), &p) ||
        !platform::media::colorsOfDataSpace(dataSpace, &colors)) {
        return;
    }
    // The converted copy has no row padding: a 1280x720 picture takes 1280 * 720 * 4 = 3,686,400
    // bytes with rows of 5,120.
    std::vector<uint8_t> rgba(static_cast<size_t>(w) * h * 4);
    if (platform::media::yuvToRgbaExact(p, w, h, colors, rgba.data(), w * 4, false)) {
        hook(timeUs, w, h, rgba.data(), static_cast<size_t>(w) * 4);
    }
}
}  // namespace

// All state of a codec. Client threads and the looper share it: `lock` covers the state, the
// ownership flags and the queues, while the FFmpegCodec is driven from the looper outside that
// lock for the long calls.
struct MediaCodec::Impl {
    // start() goes from kConfigured to kStarted, and stop() returns to kConfigured because it
    // configures the codec again. failLocked() enters kError, in which start() and configure() are
    // refused until stop() or reset() has been called.
    enum State { kCreated, kConfigured, kStarted, kStopped, kReleased, kError };
    struct Output {
        sp<MediaCodecBuffer> buffer;
        // True while the buffer is free for work() to fill. It turns false when a frame is put in
        // and stays so, through waiting and through the client's use, until the index is released
        // or a flush takes everything back.
        bool ownedByCodec = true;
        int64_t timeUs = 0;
        uint32_t flags = 0;
        // A video decoder's picture not written into `buffer` yet (see writePending).
        std::shared_ptr<platform::media::DeferredPicture> pending;
    };
    struct Queued {
        // An index into `inputs`; the bytes stay in that buffer, whose range was set by
        // queueInputBuffer().
        size_t index;
        int64_t timeUs;
        uint32_t flags;
    };

    Impl(const sp<ALooper>& l, size_t tableIndex) : looper(l), desc(platform::media::codecTable(&tableSize)[tableIndex]) {}

    sp<ALooper> looper;
    // Has to be declared before `desc`: members are initialised in declaration order, and the
    // initialiser of `desc` lets codecTable() write the count here. The other way round, the `= 0`
    // would run last and wipe it.
    size_t tableSize = 0;
    // Refers to the entry in the table itself, not to a copy.
    const CodecDescription& desc;
    std::unique_ptr<FFmpegCodec> codec;  // used on the looper thread (or with it idle)
    // -1 until the first message arrives, so before that no thread is taken for the looper's.
    std::atomic<pid_t> looperTid{-1};
    std::atomic<bool> kickPending{false};
    // At most one kick is pending at a time, so one message serves them all; made at the first kick.
    sp<AMessage> kickMessage;

    // Held while a deferred picture is taken from its output and written: its reader then finds the bytes.
    // Taken before `lock`.
    std::mutex writeLock;
    // Not recursive, and postCallback() takes it as well: it has to be let go before a callback is
    // posted. That is why indices to offer are gathered in a vector first and posted afterwards.
    mutable std::mutex lock;
    // Notified when a synchronous queue gains an entry and when the state changes, so that a
    // waiting dequeue ends in both cases.
    std::condition_variable changed;
    State state = kCreated;
    sp<AMessage> callback;
    // Callback messages made from `callback`, posted again once nothing else holds them (empty when it carries
    // nested messages, which each callback gets as copies of its own).
    std::vector<sp<AMessage>> spareCallbacks;
    bool callbackReusable = false;
    // Callback mode: the input buffers a flush took back, offered again at the next start().
    std::vector<size_t> offerAtStart;
    // The input buffers one turn of work() offers again; work() only.
    std::vector<size_t> workOffered;
    sp<AMessage> inputFormat;
    sp<AMessage> outputFormat;  // of the latest filled buffer
    // Synchronous mode: the format the client was told of last. Buffers filled after a change may wait behind
    // older ones, so the change is told when the first buffer of the new format is next.
    sp<AMessage> announcedFormat;
    std::vector<sp<MediaCodecBuffer>> inputs;
    // Set when a buffer is offered, not when it is dequeued. In synchronous mode an index can
    // therefore be in `freeInputs` and be marked here at the same time.
    std::vector<bool> inputOwnedByClient;
    std::deque<size_t> freeInputs;   // synchronous mode: offered, not yet dequeued
    // Queued by the client, not yet taken by the codec; a vector (a few entries) so that steady use allocates nothing.
    std::vector<Queued> queued;
    std::vector<Output> outputs;
    std::deque<size_t> readyOutputs;  // synchronous mode: filled, not yet dequeued
    // Set once the client has queued the end of the stream; further input is refused until a flush
    // or a new start clears it.
    bool inputEos = false;
    // Set once the end has been put into an output buffer; it keeps work() from asking the codec
    // for more.
    bool outputEos = false;
    status_t error = OK;
    // Test properties, read at configure.
    status_t startFault = OK;
    bool callbackFault = false;
    std::vector<int64_t> corruptTimesUs;
    int64_t decodeDelayUs = 0;  // the least time a decoded video frame takes
    // Decoder output to a surface.
    sp<Surface> outputSurface;
    bool graphicBufferOutput = false;  // "request-graphic-buffer": each frame also as a graphics buffer
    // Encoder input from a surface.
    sp<IGraphicBufferConsumer> inputConsumer;
    sp<ConsumerListener> inputListener;
    // Indexed by the queue's slot number. The queue passes a slot's buffer only when the consumer
    // has not seen it yet, so later frames in the same slot are found here.
    sp<GraphicBuffer> inputCache[BufferQueue::NUM_BUFFER_SLOTS];
    // The first flag records the client's request, the second that work() has passed it to the
    // encoder, so that it is sent once.
    bool inputSurfaceEos = false;
    bool inputSurfaceEosSent = false;
    BufferItem heldItem;  // acquired, waiting for the encoder to take it
    bool holdingItem = false;
    std::vector<uint16_t> fp16Scratch;
    CodecOutput scratch;  // reused by every turn, so steady state allocates nothing for it

    // Writes the deferred picture of output `index` into its buffer, if it has one. Not under `lock`.
    void writePending(size_t index) {
        // Held through the conversion, while `lock` is held only to take the picture out. A second
        // reader of the same output waits here until the bytes are written, and meanwhile the
        // codec can go on with other buffers.
        std::lock_guard<std::mutex> w(writeLock);
        std::shared_ptr<platform::media::DeferredPicture> picture;
        sp<MediaCodecBuffer> buffer;
        {
            std::lock_guard<std::mutex> l(lock);
            // Moving the picture out makes the conversion happen once; later calls find nothing
            // pending and return. The index is checked here because callers pass it in unchecked,
            // and because the outputs may have been cleared since it was read.
            if (index >= outputs.size() || !outputs[index].pending) return;
            picture = std::move(outputs[index].pending);
            buffer = outputs[index].buffer;
        }
        if (buffer != nullptr && buffer->capacity() >= picture->size() && !picture->writePacked(buffer->base())) {
            ALOGE("cannot convert a decoded picture");
        }
    }

    // The synchronous dequeues: waits under `l` until `pending` has an entry or the codec leaves the started
    // state (without end for a negative timeout). OK when an entry can be taken; INVALID_OPERATION in
    // asynchronous mode or out of the started state, the codec's error after one, -EAGAIN when the wait ran out.
    status_t awaitPending(std::unique_lock<std::mutex>& l, const std::deque<size_t>& pending, int64_t timeoutUs) {
        if (callback != nullptr) return INVALID_OPERATION;
        // A change of state also ends the wait, so a client blocked without a time limit wakes
        // when the codec is stopped, released or fails.
        auto ready = [&] { return !pending.empty() || state != kStarted; };
        if (timeoutUs < 0) {
            changed.wait(l, ready);
        } else {
            changed.wait_for(l, std::chrono::microseconds(timeoutUs), ready);
        }
        // The error comes before the general state check, so a client learns why the codec failed
        // and not just that it is not running. Entries still waiting are not handed out after a
        // failure.
        if (state == kError) return error;
        if (state != kStarted) return INVALID_OPERATION;
        if (pending.empty()) return -EAGAIN;
        return OK;
    }
};

namespace {

// Added by work() to a non-empty frame whose time is listed in `corruptTimesUs`.
constexpr uint32_t kBufferFlagCorrupt = 0x2000;

// The fault the test property asks of a hardware-named test decoder at `step`: NO_MEMORY, else OK.
status_t injectedFault(const CodecDescription& desc, const char* step) {
    // The 11 characters compared are the whole prefix with its final dot. Codecs outside this
    // group answer OK without the property being read.
    if (!desc.testOnly || !desc.hardware || strncmp(desc.name, "c2.cutline.", 11) != 0) return OK;
    char value[PROPERTY_VALUE_MAX];
    property_get(platform::media::kTestFaultProperty, value, "");
    // The steps asked about are "configure", "start" and "callback". An unset property reads as an
    // empty string and matches none of them.
    return strcmp(value, step) == 0 ? NO_MEMORY : OK;
}

// The presentation times the test property marks corrupt, for a video decoder.
std::vector<int64_t> corruptTimes(const CodecDescription& desc, bool video) {
    std::vector<int64_t> times;
    char value[PROPERTY_VALUE_MAX];
    if (desc.encoder || !video || property_get(platform::media::kTestCorruptProperty, value, "") <= 0) return times;
    // Parses a list of decimal numbers separated by commas and stops at the first thing that is
    // not a number: "0,40000" gives 0 and 40000, and "40000,x" gives only 40000. Each round moves
    // past at least one digit or leaves the loop, so it ends on any input.
    for (const char* p = value; *p != '\0';) {
        char* end = nullptr;
        const long long t = strtoll(p, &end, 10);
        if (end == p) break;
        times.push_back(t);
        p = *end == ',' ? end + 1 : end;
    }
    return times;
}

// The time the test property asks each decoded frame of a video decoder to take at least, in µs.
int64_t decodeDelayUs(const CodecDescription& desc, bool video) {
    char value[PROPERTY_VALUE_MAX];
    if (desc.encoder || !video || property_get(platform::media::kTestDecodeDelayProperty, value, "") <= 0) return 0;
    // Negative values and text without a leading number count as no delay.
    return std::max<int64_t>(0, strtoll(value, nullptr, 10));
}

// Wakes the codec when its input surface has a frame; called on the producer's thread.
class InputSurfaceListener : public ConsumerListener {
public:
    explicit InputSurfaceListener(const wp<MediaCodec>& codec, std::function<void()> kick)
        : mCodec(codec), mKick(std::move(kick)) {}
    void onFrameAvailable(const BufferItem&) override {
        // The promoted reference keeps the codec alive during the kick; once the codec is gone,
        // frames are ignored. The listener holds only a weak reference, so the queue does not keep
        // its codec alive.
        if (sp<MediaCodec> c = mCodec.promote()) mKick();
    }
    void onBuffersReleased() override {}
    void onSidebandStreamChanged() override {}

private:
    wp<MediaCodec> mCodec;
    std::function<void()> mKick;
};

// Converts an IEEE half float. A normal value is its 11-bit significand times 2^(exp - 25): 0x3C00
// has exp 15 and mant 0, which gives 1024 * 2^-10 = 1. With exp 0 there is no implied leading bit,
// and the value is mant * 2^-24. NaN becomes 0 and infinity the largest finite half, 65504, so the
// caller's clamp and rounding see only finite numbers.
float halfToFloat(uint16_t h) {
    const uint32_t sign = (h >> 15) & 1, exp = (h >> 10) & 0x1f, mant = h & 0x3ff;
    float v;
    if (exp == 0) {
        v = std::ldexp(static_cast<float>(mant), -24);
    } else if (exp == 31) {
        v = mant ? 0.0f : 65504.0f;
    } else {
        v = std::ldexp(static_cast<float>(mant | 0x400), static_cast<int>(exp) - 25);
    }
    return sign ? -v : v;
}

// Planes of a graphic buffer in FFmpeg's terms; -1 for a format the encoder cannot take.
int planesOf(const sp<GraphicBuffer>& b, const uint8_t* planes[4], int linesizes[4], std::vector<uint16_t>* scratch) {
    // On success the buffer stays locked, because the planes point into it, and the caller has to
    // unlock it; on -1 nothing is left locked. Planes that a format does not use stay null with a
    // line size of 0.
    for (int i = 0; i < 4; ++i) {
        planes[i] = nullptr;
        linesizes[i] = 0;
    }
    const int w = static_cast<int>(b->getWidth()), h = static_cast<int>(b->getHeight());
    const int stride = static_cast<int>(b->getStride());
    void* base = nullptr;
    android_ycbcr ycbcr;
    switch (b->getPixelFormat()) {
        case HAL_PIXEL_FORMAT_RGBA_8888:
        case HAL_PIXEL_FORMAT_RGBX_8888:
        case HAL_PIXEL_FORMAT_BGRA_8888:
        case HAL_PIXEL_FORMAT_RGBA_1010102:
            // These four formats all take 4 bytes a pixel, so they share one lock and one line
            // size and differ only in the FFmpeg format returned.
            if (b->lock(GraphicBuffer::USAGE_SW_READ_OFTEN, &base) != OK) return -1;
            planes[0] = static_cast<const uint8_t*>(base);
            linesizes[0] = stride * 4;
            switch (b->getPixelFormat()) {
                case HAL_PIXEL_FORMAT_RGBX_8888: return AV_PIX_FMT_RGB0;
                case HAL_PIXEL_FORMAT_BGRA_8888: return AV_PIX_FMT_BGRA;
                case HAL_PIXEL_FORMAT_RGBA_1010102: return AV_PIX_FMT_X2BGR10LE;
                default: return AV_PIX_FMT_RGBA;
            }
        case HAL_PIXEL_FORMAT_RGBA_FP16: {
            // No half-float input in this FFmpeg: to 16-bit integers, clamped to [0, 1].
            if (b->lock(GraphicBuffer::USAGE_SW_READ_OFTEN, &base) != OK) return -1;
            const auto* src = static_cast<const uint16_t*>(base);
            // The samples go into the caller's scratch vector, so the returned plane is valid only
            // until that vector is used again. Reusing it saves an allocation for each frame of
            // the same size.
            scratch->resize(static_cast<size_t>(w) * h * 4);
            for (int y = 0; y < h; ++y) {
                for (int x = 0; x < w * 4; ++x) {
                    // Source rows are `stride` pixels apart, destination rows only `w`, hence the
                    // two different row factors. The half 0x3800 is 0.5, which scales to 32767.5
                    // and rounds to 32768; values above 1 become 65535.
                    const float v = halfToFloat(src[static_cast<size_t>(y) * stride * 4 + x]);
                    (*scratch)[static_cast<size_t>(y) * w * 4 + x] =
                        static_cast<uint16_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 65535.0f));
                }
            }
            planes[0] = reinterpret_cast<const uint8_t*>(scratch->data());
            // Four channels of 2 bytes each, without padding.
            linesizes[0] = w * 8;
            return AV_PIX_FMT_RGBA64LE;
        }
        default: break;
    }
    if (!GraphicBuffer::isYuvFormat(b->getPixelFormat()) || b->lockYCbCr(0x33, &ycbcr) != OK) return -1;
    planes[0] = static_cast<const uint8_t*>(ycbcr.y);
    linesizes[0] = static_cast<int>(ycbcr.ystride);
    switch (b->getPixelFormat()) {
        // In this layout Cr comes first in the interleaved chroma plane, so the plane starts at
        // `cr`; the interleaved cases below start at `cb`.
        case HAL_PIXEL_FORMAT_YCRCB_420_SP:
            planes[1] = static_cast<const uint8_t*>(ycbcr.cr);
            linesizes[1] = static_cast<int>(ycbcr.cstride);
            return AV_PIX_FMT_NV21;
        // YUV420P wants Cb as plane 1 and Cr as plane 2. Taking the pointers by component gives
        // that order whatever their order in memory.
        case HAL_PIXEL_FORMAT_YV12:
            planes[1] = static_cast<const uint8_t*>(ycbcr.cb);
            planes[2] = static_cast<const uint8_t*>(ycbcr.cr);
            linesizes[1] = linesizes[2] = static_cast<int>(ycbcr.cstride);
            return AV_PIX_FMT_YUV420P;
        case HAL_PIXEL_FORMAT_YCBCR_P010:
        case HAL_PIXEL_FORMAT_VENDOR_YCbCr_420_P010_VENUS:
            planes[1] = static_cast<const uint8_t*>(ycbcr.cb);
            linesizes[1] = static_cast<int>(ycbcr.cstride);
            return AV_PIX_FMT_P010LE;
        default:
            planes[1] = static_cast<const uint8_t*>(ycbcr.cb);
            linesizes[1] = static_cast<int>(ycbcr.cstride);
            return AV_PIX_FMT_NV12;
    }
}

}  // namespace

MediaCodec::MediaCodec(const sp<ALooper>& looper, size_t tableIndex) : mImpl(new Impl(looper, tableIndex)) {}

MediaCodec::~MediaCodec() = default;

static sp<MediaCodec> createAt(const sp<ALooper>& looper, ssize_t listIndex, status_t* err);

sp<MediaCodec> MediaCodec::CreateByType(const sp<ALooper>& looper, const AString& mime, bool encoder, status_t* err,
                                        pid_t, uid_t) {
    sp<IMediaCodecList> list = MediaCodecList::getInstance();
    return createAt(looper, list->findCodecByType(mime.c_str(), encoder), err);
}

sp<MediaCodec> MediaCodec::CreateByComponentName(const sp<ALooper>& looper, const AString& name, status_t* err, pid_t,
                                                 uid_t) {
    sp<IMediaCodecList> list = MediaCodecList::getInstance();
    return createAt(looper, list->findCodecByName(name.c_str()), err);
}

struct MediaCodecFactory {
    static sp<MediaCodec> make(const sp<ALooper>& looper, size_t tableIndex) { return new MediaCodec(looper, tableIndex); }
};

static sp<MediaCodec> createAt(const sp<ALooper>& looper, ssize_t listIndex, status_t* err) {
    // A lookup that found nothing arrives here as a negative index.
    if (looper == nullptr || listIndex < 0) {
        if (err) *err = NAME_NOT_FOUND;
        return nullptr;
    }
    sp<IMediaCodecList> list = MediaCodecList::getInstance();
    const char* name = list->getCodecInfo(static_cast<size_t>(listIndex))->getCodecName();
    size_t count = 0;
    const CodecDescription* table = platform::media::codecTable(&count);
    // The list index is turned into a table index by comparing names, so the list and the table
    // need not have the same order.
    for (size_t i = 0; i < count; ++i) {
        if (strcmp(table[i].name, name) == 0) {
            sp<MediaCodec> codec = MediaCodecFactory::make(looper, i);
            // From here on the looper can deliver kicks and run messages to the codec; release()
            // undoes it.
            looper->registerHandler(codec);
            if (err) *err = OK;
            return codec;
        }
    }
    if (err) *err = NAME_NOT_FOUND;
    return nullptr;
}

// Runs `fn` where the codec works: directly on the looper thread (or when the looper does not run),
// otherwise as a message the caller waits for.
status_t MediaCodec::runOnLooper(const std::function<status_t()>& fn) {
    // Posting a message and waiting for it on the looper's own thread would never end, since that
    // thread could not get to the message.
    if (mImpl->looperTid.load() == currentTid()) return fn();
    sp<AMessage> msg = new AMessage(kWhatRun, this);
    // Only a pointer to the caller's function travels in the message. It stays valid because the
    // caller does not return before the reply has come.
    msg->setPointer("fn", const_cast<std::function<status_t()>*>(&fn));
    sp<AMessage> response;
    // Without a reply the function runs on the calling thread, so configuring or releasing works
    // with a looper that is not running too.
    if (msg->postAndAwaitResponse(&response) != OK || response == nullptr) return fn();
    int32_t err = OK;
    response->findInt32("err", &err);
    return err;
}

void MediaCodec::kick() {
    // Kicks made while one is waiting are dropped, as the turn to come will see their work as
    // well. Anything that work() has to see must therefore be stored before kick() is called.
    if (mImpl->kickPending.exchange(true)) return;
    if (mImpl->kickMessage == nullptr) mImpl->kickMessage = new AMessage(kWhatKick, this);
    mImpl->kickMessage->post();
}

void MediaCodec::onMessageReceived(const sp<AMessage>& msg) {
    // The looper's thread id is learnt from the messages it delivers; runOnLooper() compares
    // against it.
    mImpl->looperTid = currentTid();
    switch (msg->what()) {
        case kWhatKick:
            // Cleared before the turn, not after it: a kick that arrives while work() runs then
            // posts another turn. Cleared afterwards, input queued just after work() last looked
            // could wait with no turn to pick it up.
            mImpl->kickPending = false;
            work();
            break;
        case kWhatRun: {
            void* fn = nullptr;
            msg->findPointer("fn", &fn);
            sp<AReplyToken> token;
            // Without a reply token there is no caller waiting, and the function pointer must not
            // be used.
            if (!msg->senderAwaitsResponse(&token)) break;
            sp<AMessage> response = new AMessage;
            response->setInt32("err", (*static_cast<std::function<status_t()>*>(fn))());
            response->postReply(token);
            break;
        }
        default: break;
    }
}

// Builds one callback from the client's template, lets `fill` add the details and posts it.
// Without a callback, thus in synchronous mode and after release(), it does nothing. `fill` has
// finished by the time this returns, so it may capture locals by reference.
void MediaCodec::postCallback(int32_t id, const std::function<void(const sp<AMessage>&)>& fill) {
    sp<AMessage> msg;
    {
        std::lock_guard<std::mutex> l(mImpl->lock);
        const sp<AMessage>& cb = mImpl->callback;
        if (cb == nullptr) return;
        for (const sp<AMessage>& spare : mImpl->spareCallbacks) {
            // A count of 1 means that only the spare list still holds the message: the client has
            // handled and dropped it. Messages still queued or being read have a higher count and
            // are left alone.
            if (spare->getStrongCount() == 1) {
                msg = spare;
                break;
            }
        }
        if (msg != nullptr) {
            // Cleared first, so that entries of the message's earlier use, such as a format or a
            // graphics buffer, do not show up in this one.
            msg->clear();
            msg->extend(cb);
        } else {
            msg = cb->dup();
            // Beyond the limit a message is still made and posted, only not kept.
            if (mImpl->callbackReusable && mImpl->spareCallbacks.size() < kMaxSpareCallbacks) {
                mImpl->spareCallbacks.push_back(msg);
            }
        }
    }
    msg->setInt32("callbackID", id);
    fill(msg);
    msg->post();
}

// Hands an input buffer to the client. In callback mode the index goes to `offered`, and the
// caller has to post it after letting go of the lock; in synchronous mode it joins the dequeue
// list and wakes a waiter.
void MediaCodec::offerInputLocked(size_t index, std::vector<size_t>* offered) {
    Impl& d = *mImpl;
    d.inputOwnedByClient[index] = true;
    if (d.callback != nullptr) {
        offered->push_back(index);
    } else {
        d.freeInputs.push_back(index);
        d.changed.notify_all();
    }
}

// Called with the lock held. It wakes blocked dequeues, which then return the stored error; the
// error callback is the caller's to post, once the lock is free.
void MediaCodec::failLocked(status_t err) {
    Impl& d = *mImpl;
    d.state = Impl::kError;
    d.error = err;
    d.changed.notify_all();
}

// The codec's turn, on its looper: fill free output buffers, then feed queued input, until neither moves.
void MediaCodec::work() {
    Impl& d = *mImpl;
    for (;;) {
        // Records whether this round took anything out of the codec. When the codec refuses input,
        // another try is worthwhile only if an output has left it; otherwise the turn ends, and
        // releaseOutputBuffer() starts the next one.
        bool progressed = false;
        // Outputs.
        for (;;) {
            size_t freeIndex = SIZE_MAX;
            {
                std::lock_guard<std::mutex> l(d.lock);
                // Leaves only the output loop. Input is looked at next, and that part checks the
                // state for itself.
                if (d.state != Impl::kStarted || d.outputEos) break;
                for (size_t i = 0; i < d.outputs.size(); ++i) {
                    if (d.outputs[i].ownedByCodec) {
                        freeIndex = i;
                        break;
                    }
                }
            }
            // Without a free output buffer the codec may still have room for input, so the turn
            // goes on to the input part.
            if (freeIndex == SIZE_MAX) break;
            CodecOutput& out = d.scratch;
            // Lets the codec write straight into the output buffer, which saves the copy from
            // `out.data` below. It takes the lock itself, so receive() has to be called without
            // it.
            out.allocate = [&d, freeIndex](size_t size) -> uint8_t* {
                std::lock_guard<std::mutex> l(d.lock);
                if (freeIndex >= d.outputs.size()) return nullptr;
                Impl::Output& o = d.outputs[freeIndex];
                // A buffer that is large enough is kept from frame to frame; a new one is made
                // only for the first frame or a larger one.
                if (o.buffer == nullptr || o.buffer->capacity() < size) {
                    // A picture's buffer holds its layout exactly; PCM buffers have room for longer frames.
                    const size_t capacity = d.codec->isVideo() ? size : std::max(size, d.codec->outputBufferSize());
                    o.buffer = new MediaCodecBuffer(d.outputFormat, new ABuffer(capacity));
                }
                return o.buffer->base();
            };
            status_t err = d.codec->receive(&out);
            if (err == -EAGAIN) break;
            // Test delay, applied to outputs with content only, so the end marker is not held
            // back.
            if (err == OK && d.decodeDelayUs > 0 && out.size() > 0) {
                std::this_thread::sleep_for(std::chrono::microseconds(d.decodeDelayUs));
            }
            if (err != OK && err != ERROR_END_OF_STREAM) {
                {
                    std::lock_guard<std::mutex> l(d.lock);
                    failLocked(err);
                }
                postCallback(CB_ERROR, [err](const sp<AMessage>& m) { m->setInt32("err", err); });
                return;
            }
            // The end of the stream reaches the client as an empty buffer with only the end flag
            // and time 0, whatever the codec left in `out`.
            if (err == ERROR_END_OF_STREAM) {
                out.data.clear();
                out.direct = false;
                out.flags = BUFFER_FLAG_END_OF_STREAM;
                out.timeUs = 0;
            }
            const size_t outSize = out.size();
            sp<GraphicBuffer> picture;
            sp<AMessage> newFormat;
            // A copy of its own, so the format handed to the client is a separate object from the
            // codec's. Each change yields a new object, which is what dequeueOutputBuffer() relies
            // on when it compares pointers.
            if (d.codec->takeFormatChange()) newFormat = d.codec->outputFormat()->dup();
            {
                std::lock_guard<std::mutex> l(d.lock);
                // The lock was free during receive(), so the state is checked again before the
                // output is touched; a frame that comes out after the codec left the started state
                // is dropped.
                if (d.state != Impl::kStarted) break;
                Impl::Output& o = d.outputs[freeIndex];
                if (!out.direct) {
                    if (o.buffer == nullptr || o.buffer->capacity() < outSize) {
                        const size_t capacity = std::max(outSize, d.codec->outputBufferSize());
                        o.buffer = new MediaCodecBuffer(d.outputFormat, new ABuffer(capacity));
                    }
                    if (outSize) memcpy(o.buffer->base(), out.data.data(), outSize);
                }
                o.buffer->setRange(0, outSize);
                o.buffer->meta()->setInt64("timeUs", out.timeUs);
                // With a deferred picture the buffer has its size and time already, but not its
                // bytes. These are written by writePending() when a client asks for the buffer, or
                // go directly to the surface when it is rendered.
                o.pending = std::move(out.picture);
                o.ownedByCodec = false;
                o.timeUs = out.timeUs;
                if (!d.corruptTimesUs.empty() && outSize > 0 &&
                    std::find(d.corruptTimesUs.begin(), d.corruptTimesUs.end(), out.timeUs) != d.corruptTimesUs.end()) {
                    out.flags |= kBufferFlagCorrupt;
                }
                o.flags = out.flags;
                if (newFormat != nullptr) {
                    int32_t rotation = 0;
                    // The rotation is taken from the format the client configured with and added
                    // to each new output format.
                    if (d.inputFormat->findInt32("rotation-degrees", &rotation)) {
                        newFormat->setInt32("rotation-degrees", rotation);
                    }
                    d.outputFormat = newFormat;
                }
                // Every frame carries the format it was decoded with, so frames still waiting keep
                // the old one after a change.
                o.buffer->setFormat(d.outputFormat);
                if (d.graphicBufferOutput && outSize > 0) {
                    // The frame is copied here, before the client may touch the buffer.
                    picture = o.buffer->framePicture();
                    o.buffer->meta()->setObject("graphic-buffer", picture);
                }
                if (err == ERROR_END_OF_STREAM) d.outputEos = true;
                // In synchronous mode the index waits here for a dequeue; in callback mode the
                // message posted below is the only notice of it.
                if (d.callback == nullptr) {
                    d.readyOutputs.push_back(freeIndex);
                    d.changed.notify_all();
                }
            }
            // The format of a frame is announced before the frame.
            if (newFormat != nullptr) {
                postCallback(CB_OUTPUT_FORMAT_CHANGED, [&](const sp<AMessage>& m) { m->setMessage("format", newFormat); });
            }
            // One captured reference keeps the filler inside std::function's own storage.
            const struct {
                size_t index, size;
                const CodecOutput& out;
                const sp<GraphicBuffer>& picture;
            } filled{freeIndex, outSize, out, picture};
            postCallback(CB_OUTPUT_AVAILABLE, [&filled](const sp<AMessage>& m) {
                m->setInt32("index", static_cast<int32_t>(filled.index));
                m->setSize("offset", 0);
                m->setSize("size", filled.size);
                m->setInt64("timeUs", filled.out.timeUs);
                m->setInt32("flags", static_cast<int32_t>(filled.out.flags));
                if (filled.picture != nullptr) m->setObject("graphic-buffer", filled.picture);
            });
            progressed = true;
        }
        // Input from the surface.
        if (d.inputConsumer != nullptr) {
            bool started, eos;
            {
                // The end is read before the queue: a frame queued ahead of it is then acquired first.
                std::lock_guard<std::mutex> l(d.lock);
                started = d.state == Impl::kStarted;
                eos = d.inputSurfaceEos && !d.inputSurfaceEosSent;
            }
            // Ends the whole turn: a codec that is not started takes no frames from its surface.
            if (!started) break;
            if (!d.holdingItem) {
                // Buffers the queue let go (a slot given a buffer of another size or format) go here too.
                uint64_t released = 0;
                // Has to come before the next acquire. That acquire may bring a new buffer for the
                // same slot, which clearing afterwards would throw away. Each set bit names a
                // slot: a mask of 5 clears slots 0 and 2.
                if (d.inputConsumer->getReleasedBuffers(&released) == OK) {
                    for (int slot = 0; released != 0; ++slot, released >>= 1) {
                        if (released & 1) d.inputCache[slot].clear();
                    }
                }
                BufferItem item;
                if (d.inputConsumer->acquireBuffer(&item, 0) == OK) {
                    if (item.mGraphicBuffer != nullptr) d.inputCache[item.mSlot] = item.mGraphicBuffer;
                    // Kept across turns: a frame the encoder has no room for yet is offered again
                    // later, and no further frame is acquired until it has gone.
                    d.heldItem = item;
                    d.holdingItem = true;
                }
            }
            if (d.holdingItem) {
                const sp<GraphicBuffer>& gb = d.inputCache[d.heldItem.mSlot];
                const uint8_t* planes[4];
                int linesizes[4];
                status_t err = OK;
                const int fmt = gb != nullptr ? planesOf(gb, planes, linesizes, &d.fp16Scratch) : -1;
                // `err` stays OK here, so the frame is dropped and its buffer goes back to the
                // producer. Keeping it would block every frame behind it.
                if (fmt < 0) {
                    ALOGE("input surface buffer in an unusable format");
                } else {
                    // Surface timestamps are in nanoseconds and the codec works in microseconds:
                    // 33,366,667 becomes 33,366.
                    err = d.codec->sendPlanes(planes, linesizes, fmt, static_cast<int>(gb->getWidth()),
                                              static_cast<int>(gb->getHeight()), d.heldItem.mTimestamp / 1000,
                                              d.heldItem.mDataSpace);
                    // Reported only when the encoder did not ask for a retry, so a frame offered
                    // several times is reported once. It comes before the unlock because the
                    // planes point into the locked buffer.
                    if (err != -EAGAIN) {
                        reportEncoderInput(gb, planes, linesizes, fmt, d.heldItem.mDataSpace,
                                           d.heldItem.mTimestamp / 1000);
                    }
                    gb->unlock();
                }
                // The encoder is full. The frame stays held, and the turn ends unless an output
                // came out in this round.
                if (err == -EAGAIN) {
                    if (!progressed) break;
                    continue;
                }
                d.inputConsumer->releaseBuffer(d.heldItem.mSlot, d.heldItem.mFrameNumber, EGL_NO_DISPLAY,
                                               EGL_NO_SYNC_KHR, Fence::NO_FENCE);
                d.holdingItem = false;
                continue;
            }
            // Reached only with no frame held and none acquired in this round, so the frames
            // queued before the end have gone to the encoder first.
            if (eos) {
                {
                    std::lock_guard<std::mutex> l(d.lock);
                    d.inputSurfaceEosSent = true;
                }
                d.codec->sendEos();
                continue;
            }
            if (!progressed) break;
            continue;
        }
        // Input.
        Impl::Queued q{};
        sp<MediaCodecBuffer> buffer;
        {
            std::lock_guard<std::mutex> l(d.lock);
            if (d.state != Impl::kStarted || d.queued.empty()) break;
            // The entry is only looked at. It leaves the queue once the codec has taken the data,
            // so after -EAGAIN the same buffer is sent again in order.
            q = d.queued.front();
            buffer = d.inputs[q.index];
        }
        status_t err = OK;
        // An empty buffer that carries the end flag has nothing to decode and only leads to
        // sendEos(). One with data and the flag is sent first and then followed by the end.
        if (buffer->size() > 0 || !(q.flags & BUFFER_FLAG_END_OF_STREAM)) {
            err = d.codec->send(buffer->data(), buffer->size(), q.timeUs, q.flags);
        }
        if (err == -EAGAIN) {
            if (!progressed) break;  // waits for an output buffer to come back
            continue;
        }
        if (err == OK && (q.flags & BUFFER_FLAG_END_OF_STREAM)) err = d.codec->sendEos();
        if (err == OK && d.callbackFault) err = NO_MEMORY;  // the test fault: the first input fails the codec
        std::vector<size_t>& offered = d.workOffered;
        offered.clear();
        {
            std::lock_guard<std::mutex> l(d.lock);
            // The lock was free while the codec worked, so the entry is removed only if it is
            // still the first one and the codec still runs.
            if (d.state != Impl::kStarted || d.queued.empty() || d.queued.front().index != q.index) continue;
            d.queued.erase(d.queued.begin());
            if (err != OK) {
                failLocked(err);
            } else if (!(q.flags & BUFFER_FLAG_END_OF_STREAM)) {
                offerInputLocked(q.index, &offered);
            } else {
                d.inputOwnedByClient[q.index] = false;  // offered again only after a flush
            }
        }
        if (err != OK) {
            postCallback(CB_ERROR, [err](const sp<AMessage>& m) { m->setInt32("err", err); });
            return;
        }
        for (size_t i : offered) {
            postCallback(CB_INPUT_AVAILABLE, [i](const sp<AMessage>& m) { m->setInt32("index", static_cast<int32_t>(i)); });
        }
    }
}

status_t MediaCodec::setCallback(const sp<AMessage>& callback) {
    // The choice between synchronous and callback mode is fixed while the codec is started; a null
    // callback selects synchronous mode.
    std::lock_guard<std::mutex> l(mImpl->lock);
    if (mImpl->state == Impl::kStarted) return INVALID_OPERATION;
    mImpl->callback = callback;
    // The spares are duplicates of the previous callback and would still go to its handler.
    mImpl->spareCallbacks.clear();
    mImpl->callbackReusable = callback != nullptr;
    for (size_t i = 0; callback != nullptr && i < callback->countEntries(); ++i) {
        AMessage::Type type;
        callback->getEntryNameAt(i, &type);
        if (type == AMessage::kTypeMessage) mImpl->callbackReusable = false;
    }
    return OK;
}

status_t MediaCodec::configure(const sp<AMessage>& format, const sp<Surface>& nativeWindow,
                               const sp<ICrypto>& /*crypto*/, uint32_t flags) {
    Impl& d = *mImpl;
    if (format == nullptr) return BAD_VALUE;
    // The encode flag must agree with the kind of codec that was created.
    if (((flags & CONFIGURE_FLAG_ENCODE) != 0) != d.desc.encoder) return BAD_VALUE;
    {
        std::lock_guard<std::mutex> l(d.lock);
        if (d.state != Impl::kCreated && d.state != Impl::kStopped && d.state != Impl::kConfigured) {
            return INVALID_OPERATION;
        }
    }
    if (status_t fault = injectedFault(d.desc, "configure")) return fault;
    return runOnLooper([&]() -> status_t {
        // The new codec is set up completely before anything in `d` changes, so a configuration
        // that fails leaves the earlier codec and state in place.
        auto codec = std::make_unique<FFmpegCodec>(d.desc);
        status_t err = codec->configure(format);
        if (err != OK) return err;
        // A surface is used only by a video decoder; for any other codec it is ignored, and
        // rendering an output then just releases it.
        const bool toSurface = nativeWindow != nullptr && !d.desc.encoder && codec->isVideo();
        codec->setSurfaceOutput(toSurface);
        std::lock_guard<std::mutex> l(d.lock);
        d.outputSurface = toSurface ? nativeWindow : nullptr;
        int32_t graphicBuffers = 0;
        d.graphicBufferOutput = !d.desc.encoder && codec->isVideo() &&
                                format->findInt32("request-graphic-buffer", &graphicBuffers) && graphicBuffers != 0;
        // A frame handed on as a graphics buffer is copied when it comes out: its bytes are needed at once.
        codec->setDeferredPictures(!d.desc.encoder && !d.graphicBufferOutput);
        // Both faults are read now and kept, so changing the property after this has no effect
        // until the next configure.
        d.startFault = injectedFault(d.desc, "start");
        d.callbackFault = injectedFault(d.desc, "callback") != OK;
        d.corruptTimesUs = corruptTimes(d.desc, codec->isVideo());
        d.decodeDelayUs = decodeDelayUs(d.desc, codec->isVideo());
        d.codec = std::move(codec);
        d.inputFormat = format->dup();
        d.outputFormat = new AMessage;
        // Both start as the same empty message. The first real format is another object, so a
        // synchronous client is told of it before the first frame.
        d.announcedFormat = d.outputFormat;
        d.state = Impl::kConfigured;
        return OK;
    });
}

// Accepts the settings and logs them; nothing in the codec changes.
status_t MediaCodec::setBoosterMode(int mode, float scale, float frameRate) {
    ALOGI("setBoosterMode(%d, %.1f, %.1f) on %s", mode, static_cast<double>(scale), static_cast<double>(frameRate),
          mImpl->desc.name);
    return OK;
}

status_t MediaCodec::createInputSurface(sp<IGraphicBufferProducer>* bufferProducer) {
    Impl& d = *mImpl;
    std::lock_guard<std::mutex> l(d.lock);
    // Allowed once per configured video encoder, and before start(), which makes no input buffers
    // when it finds a consumer here.
    if (d.state != Impl::kConfigured || !d.desc.encoder || !d.codec->isVideo() || d.inputConsumer != nullptr) {
        return INVALID_OPERATION;
    }
    int32_t width = 0, height = 0;
    d.inputFormat->findInt32("width", &width);
    d.inputFormat->findInt32("height", &height);
    sp<IGraphicBufferProducer> producer;
    sp<IGraphicBufferConsumer> consumer;
    BufferQueue::createBufferQueue(&producer, &consumer);
    consumer->setDefaultBufferSize(static_cast<uint32_t>(width), static_cast<uint32_t>(height));
    consumer->setDefaultBufferFormat(HAL_PIXEL_FORMAT_RGBA_8888);
    consumer->setConsumerUsageBits(GraphicBuffer::USAGE_HW_VIDEO_ENCODER);
    consumer->setConsumerName(String8("MediaCodec input surface"));
    consumer->setMaxBufferCount(pipelineBuffers(d.inputFormat, kNumInputSurfaceBuffers));
    // The listener's function holds the codec weakly as well, so the codec does not own itself
    // through `inputListener`. It runs on the producer's thread and only posts a kick; the frame
    // is read on the looper.
    wp<MediaCodec> self(this);
    d.inputListener = new InputSurfaceListener(self, [self] {
        if (sp<MediaCodec> c = self.promote()) c->kick();
    });
    consumer->consumerConnect(d.inputListener, false);
    d.inputConsumer = consumer;
    *bufferProducer = producer;
    return OK;
}

status_t MediaCodec::start() {
    Impl& d = *mImpl;
    std::vector<size_t> offered;
    {
        std::lock_guard<std::mutex> l(d.lock);
        if (d.state == Impl::kStarted) {
            // After a flush in callback mode the codec resumes here, as the platform's does.
            offered.swap(d.offerAtStart);
        }
    }
    // Only a codec that was already started gets here. Its buffers are kept as they are, and just
    // the offers held back by flush() go out.
    if (!offered.empty()) {
        for (size_t i : offered) {
            postCallback(CB_INPUT_AVAILABLE, [i](const sp<AMessage>& m) { m->setInt32("index", static_cast<int32_t>(i)); });
        }
        kick();
        return OK;
    }
    {
        std::lock_guard<std::mutex> l(d.lock);
        if (d.state == Impl::kStarted) return OK;
        if (d.state != Impl::kConfigured) return INVALID_OPERATION;
        if (d.startFault != OK) return d.startFault;
        // With an input surface the frames come from it: no input buffers.
        const size_t inputCount = d.inputConsumer == nullptr ? kNumInputBuffers : 0;
        const size_t inputBytes = d.codec->inputBufferSize();
        d.inputs.clear();
        for (size_t i = 0; i < inputCount; ++i) {
            d.inputs.push_back(new MediaCodecBuffer(d.inputFormat, new ABuffer(inputBytes)));
        }
        d.inputOwnedByClient.assign(inputCount, false);
        size_t outputCount = kNumAudioOutputBuffers;
        if (d.codec->isVideo() && !d.desc.encoder) {
            outputCount = d.outputSurface != nullptr
                              ? static_cast<size_t>(pipelineBuffers(d.inputFormat, kNumSurfaceVideoOutputBuffers))
                              : kNumVideoOutputBuffers;
        }
        // Fresh entries, all owned by the codec and still without a buffer; work() allocates each
        // one when its first frame arrives.
        d.outputs.assign(outputCount, Impl::Output());
        d.freeInputs.clear();
        d.queued.clear();
        d.readyOutputs.clear();
        d.inputEos = d.outputEos = false;
        d.state = Impl::kStarted;
        d.inputSurfaceEos = d.inputSurfaceEosSent = false;
        // Offered under the lock after the state is set, while the callbacks follow below without
        // it. A client that answers a callback at once then finds the codec started.
        for (size_t i = 0; i < inputCount; ++i) offerInputLocked(i, &offered);
    }
    for (size_t i : offered) {
        postCallback(CB_INPUT_AVAILABLE, [i](const sp<AMessage>& m) { m->setInt32("index", static_cast<int32_t>(i)); });
    }
    kick();
    return OK;
}

status_t MediaCodec::flush() {
    Impl& d = *mImpl;
    {
        std::lock_guard<std::mutex> l(d.lock);
        if (d.state != Impl::kStarted) return INVALID_OPERATION;
    }
    std::vector<size_t> offered;
    // On the looper no turn of work() is in progress, so the codec and the queues are emptied
    // together.
    status_t err = runOnLooper([&]() -> status_t {
        d.codec->flush();
        std::lock_guard<std::mutex> l(d.lock);
        d.queued.clear();
        d.freeInputs.clear();
        d.readyOutputs.clear();
        // Takes back the outputs the client holds as well: indices it got before the flush are no
        // longer its own, and pictures not yet written are dropped unconverted.
        for (auto& o : d.outputs) {
            o.ownedByCodec = true;
            o.pending.reset();
        }
        d.inputEos = d.outputEos = false;
        for (size_t i = 0; i < d.inputs.size(); ++i) offerInputLocked(i, &offered);
        // In callback mode they are offered when the client starts the codec again.
        if (d.callback != nullptr) d.offerAtStart = offered;
        return OK;
    });
    return err;
}

status_t MediaCodec::stop() {
    Impl& d = *mImpl;
    // On the looper, so a turn in progress finishes before the buffers are dropped. stop() keeps
    // the codec, its format and the callback, so start() may follow without another configure().
    return runOnLooper([&]() -> status_t {
        std::lock_guard<std::mutex> l(d.lock);
        if (d.state == Impl::kCreated || d.state == Impl::kReleased) return INVALID_OPERATION;
        if (d.codec) d.codec->configure(d.inputFormat != nullptr ? d.inputFormat : sp<AMessage>(new AMessage));
        d.queued.clear();
        d.freeInputs.clear();
        d.readyOutputs.clear();
        d.outputs.clear();
        d.inputs.clear();
        d.state = d.codec ? Impl::kConfigured : Impl::kCreated;
        // Clients waiting in a dequeue wake up and get INVALID_OPERATION.
        d.changed.notify_all();
        return OK;
    });
}

status_t MediaCodec::reset() {
    // Takes the lock itself, so it has to come before the lock here. The callback and the surfaces
    // go with it and must be set again.
    release();
    std::lock_guard<std::mutex> l(mImpl->lock);
    mImpl->state = Impl::kCreated;
    return OK;
}

status_t MediaCodec::release() {
    Impl& d = *mImpl;
    status_t err = runOnLooper([&]() -> status_t {
        // Declared outside the locked block, so the codec is destroyed on the way out, after the
        // lock is free. Clients are not held up while it shuts down.
        std::unique_ptr<FFmpegCodec> codec;
        {
            std::lock_guard<std::mutex> l(d.lock);
            codec = std::move(d.codec);
            d.queued.clear();
            d.freeInputs.clear();
            d.readyOutputs.clear();
            d.outputs.clear();
            d.inputs.clear();
            d.callback.clear();
            d.outputSurface.clear();
            if (d.inputConsumer != nullptr) d.inputConsumer->consumerDisconnect();
            d.inputConsumer.clear();
            for (auto& b : d.inputCache) b.clear();
            d.holdingItem = false;
            d.state = Impl::kReleased;
            d.changed.notify_all();
        }
        return OK;
    });
    // Only after the work above, which needs the handler registered to reach the looper.
    if (d.looper != nullptr) d.looper->unregisterHandler(id());
    return err;
}

status_t MediaCodec::queueInputBuffer(size_t index, size_t offset, size_t size, int64_t presentationTimeUs,
                                      uint32_t flags, AString* errorDetailMsg) {
    Impl& d = *mImpl;
    {
        std::lock_guard<std::mutex> l(d.lock);
        if (d.state == Impl::kError) return d.error;  // the sticky error, as the platform's codec answers
        if (d.state != Impl::kStarted) return INVALID_OPERATION;
        // An index counts only while its buffer is offered to the client, so queueing the same one
        // twice gives BAD_INDEX.
        if (index >= d.inputs.size() || !d.inputOwnedByClient[index]) return BAD_INDEX;
        if (d.inputEos) return INVALID_OPERATION;
        sp<MediaCodecBuffer>& b = d.inputs[index];
        // Checked before ownership changes: after a bad range the client still has the buffer and
        // can queue it again.
        if (b->setRange(offset, size) != OK) {
            if (errorDetailMsg) errorDetailMsg->setTo("range beyond the buffer");
            return BAD_VALUE;
        }
        d.inputOwnedByClient[index] = false;
        if (flags & BUFFER_FLAG_END_OF_STREAM) d.inputEos = true;
        d.queued.push_back({index, presentationTimeUs, flags});
    }
    kick();
    return OK;
}

status_t MediaCodec::signalEndOfInputStream() {
    Impl& d = *mImpl;
    size_t index;
    {
        std::lock_guard<std::mutex> l(d.lock);
        if (d.state != Impl::kStarted || d.inputEos) return INVALID_OPERATION;
        if (d.inputConsumer != nullptr) {
            d.inputSurfaceEos = true;
            d.inputEos = true;
        }
    }
    // No buffer carries the end here; work() sends it once the surface's queue is drained.
    if (d.inputConsumer != nullptr) {
        kick();
        return OK;
    }
    // Takes an input buffer when one is free; otherwise the end is queued with the next one offered.
    status_t err = dequeueInputBuffer(&index, 0);
    if (err != OK) {
        std::lock_guard<std::mutex> l(d.lock);
        for (size_t i = 0; i < d.inputs.size(); ++i) {
            if (d.inputOwnedByClient[i]) {
                index = i;
                err = OK;
                break;
            }
        }
        if (err != OK) return err;
    }
    // An empty range with the end flag, so work() sends no data for it and only ends the stream.
    return queueInputBuffer(index, 0, 0, 0, BUFFER_FLAG_END_OF_STREAM);
}

status_t MediaCodec::dequeueInputBuffer(size_t* index, int64_t timeoutUs) {
    Impl& d = *mImpl;
    std::unique_lock<std::mutex> l(d.lock);
    // Returns with the lock still held, so the entry it saw is still there to be taken.
    const status_t err = d.awaitPending(l, d.freeInputs, timeoutUs);
    if (err != OK) return err;
    *index = d.freeInputs.front();
    d.freeInputs.pop_front();
    return OK;
}

status_t MediaCodec::dequeueOutputBuffer(size_t* index, size_t* offset, size_t* size, int64_t* presentationTimeUs,
                                         uint32_t* flags, int64_t timeoutUs) {
    Impl& d = *mImpl;
    std::unique_lock<std::mutex> l(d.lock);
    const status_t err = d.awaitPending(l, d.readyOutputs, timeoutUs);
    if (err != OK) return err;
    const size_t i = d.readyOutputs.front();
    const Impl::Output& o = d.outputs[i];
    // Compares the objects, not their contents. On a change the frame stays at the front and none
    // of the outputs are set; the client's next call finds the formats equal and gets the frame.
    if (o.buffer->format() != d.announcedFormat) {
        d.announcedFormat = o.buffer->format();
        return INFO_FORMAT_CHANGED;
    }
    d.readyOutputs.pop_front();
    *index = i;
    *offset = o.buffer->offset();
    *size = o.buffer->size();
    *presentationTimeUs = o.timeUs;
    *flags = o.flags;
    return OK;
}

status_t MediaCodec::releaseOutputBuffer(size_t index) {
    Impl& d = *mImpl;
    {
        std::lock_guard<std::mutex> l(d.lock);
        if (d.state != Impl::kStarted) return INVALID_OPERATION;
        if (index >= d.outputs.size() || d.outputs[index].ownedByCodec) return BAD_INDEX;
        d.outputs[index].ownedByCodec = true;
        // Dropping the picture here saves the conversion for frames the client skips.
        d.outputs[index].pending.reset();  // released unread: never converted
    }
    // work() may have stopped because no output buffer was free, so each release asks for a turn.
    kick();
    return OK;
}

// -1 stands for no time given: the frame then keeps its own presentation time.
status_t MediaCodec::renderOutputBufferAndRelease(size_t index) { return renderOutputBufferAndRelease(index, -1); }

// Copies the frame into a buffer of the output surface and queues it there, on the caller's thread, so the
// consumer has it when this returns.
status_t MediaCodec::renderOutputBufferAndRelease(size_t index, int64_t timestampNs) {
    Impl& d = *mImpl;
    sp<Surface> surface;
    sp<MediaCodecBuffer> buffer;
    int64_t timeUs = 0;
    sp<AMessage> format;
    // A picture not written yet goes straight into the surface's buffer.
    std::shared_ptr<platform::media::DeferredPicture> picture;
    {
        // Taken in the same order as in writePending(), which rules out a deadlock between the
        // two. If a reader is converting this picture, rendering waits for it and then copies the
        // finished bytes.
        std::lock_guard<std::mutex> w(d.writeLock);
        std::lock_guard<std::mutex> l(d.lock);
        if (d.state != Impl::kStarted) return INVALID_OPERATION;
        if (index >= d.outputs.size() || d.outputs[index].ownedByCodec) return BAD_INDEX;
        surface = d.outputSurface;
        buffer = d.outputs[index].buffer;
        timeUs = d.outputs[index].timeUs;
        format = buffer->format();
        picture = std::move(d.outputs[index].pending);
    }
    int32_t w = 0, h = 0, colorFormat = 0;
    // Without a surface, content or a complete format nothing is drawn, but the output is still
    // released at the end.
    if (surface != nullptr && buffer->size() > 0 && format->findInt32("width", &w) && format->findInt32("height", &h) &&
        format->findInt32("color-format", &colorFormat)) {
        const bool tenBit = colorFormat == COLOR_FormatYUVP010;
        ANativeWindow* window = surface.get();
        native_window_set_buffers_dimensions(window, w, h);
        native_window_set_buffers_format(window, tenBit ? HAL_PIXEL_FORMAT_YCBCR_P010 : HAL_PIXEL_FORMAT_YCBCR_420_888);
        int32_t standard = 0, transfer = 0, range = 0;
        format->findInt32("color-standard", &standard);
        format->findInt32("color-transfer", &transfer);
        format->findInt32("color-range", &range);
        native_window_set_buffers_data_space(
            window, standard == COLOR_STANDARD_BT2020
                        ? (transfer == COLOR_TRANSFER_HLG ? HAL_DATASPACE_BT2020_HLG : HAL_DATASPACE_BT2020_PQ)
                        : HAL_DATASPACE_BT709);
        ANativeWindowBuffer* anb = nullptr;
        int fence = -1;
        status_t err = window->dequeueBuffer(window, &anb, &fence);
        // Surface errors are only logged. The result returned is that of the release, so the
        // client does not lose an output buffer over them.
        if (err != OK) {
            ALOGE("cannot dequeue from the output surface: %d", err);
        } else {
            sp<GraphicBuffer> gb = GraphicBuffer::from(anb);
            android_ycbcr ycbcr;
            if (gb->lockYCbCr(GraphicBuffer::USAGE_SW_WRITE_OFTEN, &ycbcr) == OK) {
                const size_t rowBytes = static_cast<size_t>(w) * (tenBit ? 2 : 1);
                // The chroma samples are interleaved, so the plane begins at whichever of the two
                // pointers is lower.
                uint8_t* chroma = static_cast<uint8_t*>(ycbcr.cb < ycbcr.cr ? ycbcr.cb : ycbcr.cr);
                uint8_t* const planes[4] = {static_cast<uint8_t*>(ycbcr.y), chroma, nullptr, nullptr};
                const int strides[4] = {static_cast<int>(ycbcr.ystride), static_cast<int>(ycbcr.cstride), 0, 0};
                if (picture != nullptr && !picture->writePlanes(planes, strides)) {
                    ALOGE("cannot convert a decoded picture");
                }
                const uint8_t* src = buffer->data();
                // Used when the picture was already written: `src` runs through packed rows, luma
                // first and then half as many chroma rows, rounded up. At 1920x1080 in 8 bits that
                // is 1080 rows and then 540 rows of 1920 bytes, 3,110,400 in all. Only the
                // surface's side steps by its strides.
                for (int y = 0; picture == nullptr && y < h; ++y) {
                    memcpy(static_cast<uint8_t*>(ycbcr.y) + static_cast<size_t>(y) * ycbcr.ystride, src, rowBytes);
                    src += rowBytes;
                }
                for (int y = 0; picture == nullptr && y < (h + 1) / 2; ++y) {
                    memcpy(chroma + static_cast<size_t>(y) * ycbcr.cstride, src, rowBytes);
                    src += rowBytes;
                }
                gb->unlock();
            }
            native_window_set_buffers_timestamp(window, timestampNs >= 0 ? timestampNs : timeUs * 1000);
            window->queueBuffer(window, anb, -1);
        }
    }
    // Released last: until then the output belongs to the client, and work() cannot refill the
    // buffer during the copy.
    return releaseOutputBuffer(index);
}

status_t MediaCodec::getOutputFormat(sp<AMessage>* format) const {
    std::lock_guard<std::mutex> l(mImpl->lock);
    // A synchronous client sees the format it was last told of, even if frames of a newer one are
    // already waiting. In callback mode the latest format is returned, since each change is posted
    // as it happens.
    const sp<AMessage>& current = mImpl->callback == nullptr ? mImpl->announcedFormat : mImpl->outputFormat;
    if (current == nullptr) return INVALID_OPERATION;
    *format = current;
    return OK;
}

status_t MediaCodec::getInputFormat(sp<AMessage>* format) const {
    std::lock_guard<std::mutex> l(mImpl->lock);
    if (mImpl->inputFormat == nullptr) return INVALID_OPERATION;
    *format = mImpl->inputFormat;
    return OK;
}

status_t MediaCodec::getInputBuffers(Vector<sp<MediaCodecBuffer>>* buffers) const {
    std::lock_guard<std::mutex> l(mImpl->lock);
    if (mImpl->state != Impl::kStarted) return INVALID_OPERATION;
    buffers->clear();
    for (const auto& b : mImpl->inputs) buffers->push_back(b);
    return OK;
}

status_t MediaCodec::getOutputBuffers(Vector<sp<MediaCodecBuffer>>* buffers) const {
    size_t count = 0;
    {
        std::lock_guard<std::mutex> l(mImpl->lock);
        count = mImpl->outputs.size();
    }
    // The whole list is handed out, so every deferred picture has to be written first. This
    // happens without `lock`, which writePending() takes itself. Outputs that have not been filled
    // yet appear as null entries.
    for (size_t i = 0; i < count; ++i) mImpl->writePending(i);
    std::lock_guard<std::mutex> l(mImpl->lock);
    if (mImpl->state != Impl::kStarted) return INVALID_OPERATION;
    buffers->clear();
    for (const auto& o : mImpl->outputs) buffers->push_back(o.buffer);
    return OK;
}

status_t MediaCodec::getOutputBuffer(size_t index, sp<MediaCodecBuffer>* buffer) {
    // Converts on demand, before the lock is taken. An index out of range does nothing there and
    // is refused below.
    mImpl->writePending(index);
    std::lock_guard<std::mutex> l(mImpl->lock);
    if (mImpl->state != Impl::kStarted) return INVALID_OPERATION;
    if (index >= mImpl->outputs.size() || mImpl->outputs[index].ownedByCodec) return BAD_INDEX;
    *buffer = mImpl->outputs[index].buffer;
    return OK;
}

status_t MediaCodec::getInputBuffer(size_t index, sp<MediaCodecBuffer>* buffer) {
    // The buffer is handed over with an empty range; queueInputBuffer() sets the real one.
    std::lock_guard<std::mutex> l(mImpl->lock);
    if (mImpl->state != Impl::kStarted) return INVALID_OPERATION;
    if (index >= mImpl->inputs.size() || !mImpl->inputOwnedByClient[index]) return BAD_INDEX;
    *buffer = mImpl->inputs[index];
    (*buffer)->setRange(0, 0);
    return OK;
}

status_t MediaCodec::getName(AString* componentName) const {
    componentName->setTo(mImpl->desc.name);
    return OK;
}

// Applied on the looper, between two pictures.
status_t MediaCodec::setParameters(const sp<AMessage>& params) {
    if (params == nullptr) return BAD_VALUE;
    Impl& d = *mImpl;
    {
        std::lock_guard<std::mutex> l(d.lock);
        if (d.codec == nullptr || (d.state != Impl::kConfigured && d.state != Impl::kStarted)) return INVALID_OPERATION;
    }
    // The caller waits for this, so `params` may be captured by reference.
    return runOnLooper([&]() -> status_t { return d.codec->setParameters(params); });
}

}  // namespace android

namespace platform {

void setEncoderInputHook(EncoderInputHook hook) {
    // An empty hook turns reporting off, which is how clearEncoderInputHook() works.
    std::lock_guard<std::mutex> l(android::gEncoderInputHookLock);
    android::gEncoderInputHook = std::move(hook);
}

void clearEncoderInputHook() { setEncoderInputHook(nullptr); }

}  // namespace platform
