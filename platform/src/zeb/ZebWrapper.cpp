// Stands in for the device's closed video post-processing client. For real it creates clients of the three
// processing types, makes input surfaces over in-process buffer queues whose frames it takes out and gives back
// at once (counted), checks the init format's sizes, and records every parameter block. Deflicker and
// frame-rate conversion clients process their input buffers on a thread of their own, posting copies of the
// notify message: a fixed set of input ids is announced after init and flush and again after each consumed input;
// deflicker gives one output per input (same time, same picture); frame-rate conversion gives each input back at
// its own time after m - 1 repeats of the previous input's picture (m its multiplier) at evenly spaced times
// between the two; the last output of an input flagged end of stream carries the end-of-stream flag. No motion
// interpolation, no deflickering.
// The portrait client works on its own thread too: it announces inputs 0 (main) and 1 (depth), takes one frame
// from each input surface and the oldest queued metadata, and outputs the main picture unchanged (no blur) at its
// time, preceded by a detected-region answer (frame id = outputs so far, the frame's time, the last focus point,
// no objects); then it announces both inputs again. It answers the file's portrait block (8/0) with an empty
// key-frame table, a key-frame table (7/6) with that table, a deletion (7/7) with error code 0, or 1 when it holds
// no such key frame; after the end of input it gives a last output flagged end of stream. An input it waits for
// more than 50 ms is announced again. Every call is logged for tests.
#include <zeb/ZebWrapper.h>

// The ALOG macros used below expand to this tag.
#define LOG_TAG "ZebWrapper"
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <map>
#include <gui/BufferQueue.h>
#include <log/log.h>
#include <platform/MediaTestHooks.h>
#include <system/window.h>
#include <ui/GraphicBuffer.h>

namespace android {

namespace {
// Shared by the clients of the whole process; the id only tells them apart in the log.
std::atomic<int32_t> gNextInstanceId{1};
constexpr int32_t kColorFormat10Bit = 3;
// The repeat multiplier takes eight bits of an input's flags, above kMultiplierShift.
constexpr int32_t kMultiplierMask = 0xFF;
constexpr int64_t kNsPerUs = 1000;
// How long the portrait client waits for the other input's frame before asking for it again.
constexpr std::chrono::milliseconds kReannounceInterval(50);
// Portrait records as the client exchanges them.
constexpr size_t kInfoHeaderBytes = 8;
constexpr size_t kFrameInfoBytes = 376;
constexpr size_t kFrameIdOffset = 16;
constexpr size_t kTimestampOffset = 24;
constexpr size_t kFocusXOffset = 36;
constexpr size_t kFocusYOffset = 38;
// Room for the 8-byte head and kMaxKeyFrames entries: 8 + 1000 * 48 = 48008. Change these
// constants together.
constexpr size_t kKeyFrameTableBytes = 48008;
constexpr size_t kKeyFrameBytes = 48;
constexpr size_t kKeyFramesOffset = 8;
constexpr int32_t kMaxKeyFrames = 1000;
constexpr size_t kTypeBytes = 4;
constexpr int32_t kTypeFullMetadata = 0;
constexpr int32_t kTypePointFocus = 1;
constexpr int32_t kTypeKeyFrameTable = 6;
constexpr int32_t kTypeDeleteKeyFrame = 7;
constexpr int32_t kErrorNone = 0;
constexpr int32_t kErrorNotApplied = 1;

// Copies bytes because the offset need not be aligned for T. There is no bounds check: callers
// compare the block's size first.
template <typename T>
T readAt(const std::vector<uint8_t>& bytes, size_t offset) {
    T value{};
    memcpy(&value, bytes.data() + offset, sizeof value);
    return value;
}
// The type of value decides how many bytes are written, so callers cast to the field's width, as
// with the two-byte focus coordinates.
template <typename T>
void writeAt(std::vector<uint8_t>& bytes, size_t offset, T value) {
    memcpy(bytes.data() + offset, &value, sizeof value);
}
}  // namespace

// The consumer end of one input surface; runs on the producer's thread. A hook, when set, sees each frame
// before it is given back.
class ZebWrapper::InputConsumer : public ConsumerListener {
public:
    using FrameHook = std::function<void(const BufferItem&, const sp<GraphicBuffer>&)>;

    // Only creates the queue and its surface. Frames arrive after connect(), which needs an sp to
    // this object to exist already.
    explicit InputConsumer(FrameHook hook = nullptr) : mHook(std::move(hook)) {
        sp<IGraphicBufferProducer> producer;
        BufferQueue::createBufferQueue(&producer, &mConsumer);
        mConsumer->setConsumerName(String8("ZebWrapperInput"));
        mSurface = new Surface(producer);
    }

    // Connects after construction: the queue holds this listener weakly.
    void connect() { mConsumer->consumerConnect(new BufferQueue::ProxyConsumerListener(wp<ConsumerListener>(this)), false); }
    void disconnect() { mConsumer->consumerDisconnect(); }
    sp<Surface> surface() const { return mSurface; }
    uint64_t consumed() const { return mConsumed.load(); }

    // Takes the frame out and returns it within the producer's own queueing call, so the producer
    // doesn't run short of buffers. The hook must copy what it needs, since the buffer goes back
    // right after it.
    void onFrameAvailable(const BufferItem& /*item*/) override {
        BufferItem item;
        if (mConsumer->acquireBuffer(&item, 0) != OK) return;
        if (mHook) {
            // The queue hands a slot's buffer only on its first acquire.
            if (item.mGraphicBuffer != nullptr) mSlots[item.mSlot] = item.mGraphicBuffer;
            // Later frames in a known slot arrive without a buffer, so it is looked up here. A
            // reallocated slot brings its new buffer, which replaces the entry above. The hook
            // gets null if the slot is unknown.
            auto it = mSlots.find(item.mSlot);
            mHook(item, it != mSlots.end() ? it->second : nullptr);
        }
        // The acquire fence is handed on as the release fence, so the producer still waits for any
        // work pending on the buffer.
        mConsumer->releaseBuffer(item.mSlot, item.mFrameNumber, EGL_NO_DISPLAY, EGL_NO_SYNC_KHR, item.mFence);
        mConsumed.fetch_add(1);
    }
    void onBuffersReleased() override {}
    void onSidebandStreamChanged() override {}

private:
    const FrameHook mHook;
    sp<IGraphicBufferConsumer> mConsumer;
    sp<Surface> mSurface;
    std::map<int, sp<GraphicBuffer>> mSlots;  // producer's thread only
    std::atomic<uint64_t> mConsumed{0};
};

// Types outside the switch fall through to the error and give null, so callers must check the
// result.
sp<ZebWrapper> ZebWrapper::CreateByType(ProcessingType type) {
    switch (type) {
        case PROCESSING_DEFLICKER:
        case PROCESSING_FRC:
        case PROCESSING_PORTRAIT_VIDEO: return sp<ZebWrapper>(new ZebWrapper(type));
    }
    ALOGE("CreateByType: unsupported processing type %d", static_cast<int>(type));
    return nullptr;
}

ZebWrapper::ZebWrapper(ProcessingType type) : mType(type), mInstanceId(gNextInstanceId.fetch_add(1)) {
    ALOGI("[%d] created type %d", mInstanceId, static_cast<int>(mType));
}

ZebWrapper::~ZebWrapper() {
    // The worker goes first: it uses the members that are about to be destroyed.
    stopWorker();
    for (sp<InputConsumer>& input : mInputs) {
        if (input != nullptr) input->disconnect();
    }
    ALOGI("[%d] released", mInstanceId);
}

// Makes a queue per video type and returns its producer side. Only portrait clients get a hook;
// for the other types frames are just counted. Asking again for the same type disconnects the
// earlier surface's consumer and starts a new count.
sp<Surface> ZebWrapper::createInputSurface(VideoType type) {
    if (type != VIDEO_TYPE_MAIN && type != VIDEO_TYPE_DEPTH) {
        ALOGE("[%d] createInputSurface: unknown video type %d", mInstanceId, static_cast<int>(type));
        return nullptr;
    }
    InputConsumer::FrameHook hook;
    if (mType == PROCESSING_PORTRAIT_VIDEO) {
        // The consumer lives no longer than this client: it is disconnected in the destructor.
        hook = [this, type](const BufferItem& item, const sp<GraphicBuffer>& buffer) { onPortraitFrame(type, item, buffer); };
    }
    sp<InputConsumer> input = new InputConsumer(std::move(hook));
    input->connect();
    std::lock_guard<std::mutex> l(mLock);
    if (mInputs[type] != nullptr) mInputs[type]->disconnect();
    mInputs[type] = input;
    return input->surface();
}

// The size is checked before anything changes, so a BAD_VALUE leaves an earlier setup as it was.
// The format is duplicated, so later edits by the caller have no effect here. Calling it again
// while the worker runs keeps the thread and replaces the buffers.
status_t ZebWrapper::init(const sp<AMessage>& params, const sp<Surface>& outputWindow, const sp<AMessage>& notify) {
    int32_t width = 0;
    int32_t height = 0;
    if (params == nullptr || !params->findInt32(kKeyWidth, &width) || !params->findInt32(kKeyHeight, &height) ||
        width <= 0 || height <= 0) {
        ALOGE("[%d] init: invalid size %dx%d", mInstanceId, width, height);
        return BAD_VALUE;
    }
    std::unique_lock<std::mutex> l(mLock);
    mFormat = params->dup();
    mOutputWindow = outputWindow;
    mNotify = notify;
    ALOGI("[%d] init %dx%d", mInstanceId, width, height);
    logCallLocked("init");
    startLocked();
    return OK;
}

// Bytes for one 4:2:0 picture: luma rows up to the elevation, then half as many chroma rows as the
// height, rounded up. For 1920x1080 with elevation 1088 and no stride: 1920 * (1088 + 540) =
// 3125760. Needs mFormat set. The renderer and portraitLoop use the same stride and elevation
// fallbacks, so a change here must be made there too.
size_t ZebWrapper::pictureBytesLocked() const {
    int32_t width = 0, height = 0, stride = 0, elevation = 0;
    mFormat->findInt32(kKeyWidth, &width);
    mFormat->findInt32(kKeyHeight, &height);
    // A missing stride, or one below the width, falls back to the width.
    if (!mFormat->findInt32(kKeyStride, &stride) || stride < width) stride = width;
    if (!mFormat->findInt32(kKeyElevation, &elevation)) elevation = height;
    const size_t rows = static_cast<size_t>(std::max(elevation, height)) + static_cast<size_t>(height + 1) / 2;
    return static_cast<size_t>(stride) * rows;
}

// Builds fresh buffers, forgets queued work and the previous picture, and only then announces
// inputs, since a client may fetch a buffer as soon as it gets the message.
void ZebWrapper::startLocked() {
    const size_t bytes = pictureBytesLocked();
    mInputBuffers.clear();
    mOutputBuffers.clear();
    for (int32_t i = 0; i < kInputBufferCount; ++i) mInputBuffers.push_back(new ABuffer(bytes));
    for (int32_t i = 0; i < kOutputBufferCount; ++i) mOutputBuffers.push_back(new ABuffer(bytes));
    mOutputFree.assign(kOutputBufferCount, true);
    mJobs.clear();
    mPrevious.clear();
    mPreviousTimeUs = -1;
    // Tells an emitLocked that is waiting with the old number to give up, as its picture belongs
    // to the earlier setup.
    ++mGeneration;
    // A running worker is kept. mStopping is cleared only here, after stopWorker has joined the
    // old thread; clearing it sooner could let that thread miss its stop.
    if (!mWorker.joinable()) {
        mStopping = false;
        if (mType == PROCESSING_PORTRAIT_VIDEO) {
            mWorker = std::thread([this] { portraitLoop(); });
        } else {
            mWorker = std::thread([this] { workerLoop(); });
        }
    }
    announceInputsLocked();
}

// Must be called without mLock: the worker needs the lock to wake and see mStopping, so joining
// while holding it would hang. A second call does nothing more, as the thread is no longer
// joinable.
void ZebWrapper::stopWorker() {
    {
        std::lock_guard<std::mutex> l(mLock);
        mStopping = true;
        ++mGeneration;
    }
    mCondition.notify_all();
    if (mWorker.joinable()) mWorker.join();
}

// For portrait clients the id in the message is the video type whose surface wants a frame; for
// the others it is an input buffer index.
void ZebWrapper::announceInputsLocked() {
    if (mType == PROCESSING_PORTRAIT_VIDEO) {
        postLocked(CB_INPUT_AVAILABLE, VIDEO_TYPE_MAIN, -1, 0);
        postLocked(CB_INPUT_AVAILABLE, VIDEO_TYPE_DEPTH, -1, 0);
        return;
    }
    for (int32_t id = 0; id < kInputBufferCount; ++id) postLocked(CB_INPUT_AVAILABLE, id, -1, 0);
}

// mNotify serves as a template, so each event goes out as its own duplicate. Posting only queues
// the message for its handler, which is why it can be done under mLock. Time and flags are set for
// output events alone; without a notify message the event is dropped.
void ZebWrapper::postLocked(int32_t callbackId, int32_t id, int64_t timeUs, int32_t flags) {
    if (mNotify == nullptr) return;
    sp<AMessage> msg = mNotify->dup();
    msg->setInt32(kKeyCallbackID, callbackId);
    msg->setInt32(kKeyBufferId, id);
    if (callbackId == CB_OUTPUT_AVAILABLE) {
        msg->setInt64(kKeyTimeUs, timeUs);
        msg->setInt32(kKeyFlag, flags);
    }
    msg->post();
}

// Hands out a copy, so the caller can't alter the format in use. Null before init and after reset.
sp<AMessage> ZebWrapper::getInputFormat() const {
    std::lock_guard<std::mutex> l(mLock);
    return mFormat != nullptr ? mFormat->dup() : nullptr;
}

namespace {
// Counts the fetches still to fail, across the clients of the process. It is atomic because
// getInputBuffer takes from it before locking mLock.
std::atomic<int> gFailingInputFetches{0};
}  // namespace

status_t ZebWrapper::getInputBuffer(int32_t id, sp<ABuffer>& buffer) {
    int failing = gFailingInputFetches.load();
    // Takes one planned failure if any is left. A failed exchange reloads failing, so threads
    // can't spend the same one twice. After the loop failing is still the value before the
    // decrement: with a count of 2, two calls see 2 and 1 and fail, the third sees 0 and goes on.
    while (failing > 0 && !gFailingInputFetches.compare_exchange_weak(failing, failing - 1)) {
    }
    if (failing > 0) return NO_MEMORY;
    std::lock_guard<std::mutex> l(mLock);
    if (id < 0 || static_cast<size_t>(id) >= mInputBuffers.size()) return BAD_INDEX;
    buffer = mInputBuffers[static_cast<size_t>(id)];
    // The last user may have narrowed the range, so the whole buffer is opened up again.
    buffer->setRange(0, buffer->capacity());
    return OK;
}

// Only notes the job; the picture is copied when the worker takes it up. The client must leave the
// buffer alone until its id is announced again.
status_t ZebWrapper::queueInputBuffer(int32_t id, int64_t timeUs, int32_t flags) {
    {
        std::lock_guard<std::mutex> l(mLock);
        if (id < 0 || static_cast<size_t>(id) >= mInputBuffers.size()) return BAD_INDEX;
        mJobs.push_back({id, timeUs, flags});
    }
    mCondition.notify_all();
    return OK;
}

// An output can be fetched only between its CB_OUTPUT_AVAILABLE message and its release; a free
// slot gives BAD_INDEX, as does an id out of range.
status_t ZebWrapper::getOutputBuffer(int32_t id, sp<ABuffer>& buffer) {
    std::lock_guard<std::mutex> l(mLock);
    logCallLocked("getOutputBuffer " + std::to_string(id));
    if (id < 0 || static_cast<size_t>(id) >= mOutputBuffers.size() || mOutputFree[static_cast<size_t>(id)]) {
        return BAD_INDEX;
    }
    buffer = mOutputBuffers[static_cast<size_t>(id)];
    return OK;
}

status_t ZebWrapper::releaseOutputBuffer(int32_t id) {
    {
        std::lock_guard<std::mutex> l(mLock);
        logCallLocked("releaseOutputBuffer " + std::to_string(id));
        if (id < 0 || static_cast<size_t>(id) >= mOutputBuffers.size()) return BAD_INDEX;
        // The worker may be waiting in emitLocked for this slot, hence the wake-up below once the
        // lock is dropped.
        mOutputFree[static_cast<size_t>(id)] = true;
    }
    mCondition.notify_all();
    return OK;
}

// Copies the settings and buffer reference under mLock, then draws without it, because dequeueing
// from a window can block. The slot stays marked as taken meanwhile, so the worker won't write
// into the picture. With no output window the slot is simply released and OK returned.
status_t ZebWrapper::renderAndReleaseOutputBuffer(int32_t id, int64_t /*timeUs*/, int64_t timeNs,
                                                  const sp<AMessage>& /*meta*/) {
    sp<Surface> window;
    sp<ABuffer> picture;
    int32_t width = 0, height = 0, stride = 0, elevation = 0, colorFormat = 0;
    {
        std::lock_guard<std::mutex> l(mLock);
        logCallLocked("renderAndReleaseOutputBuffer " + std::to_string(id) + " " + std::to_string(timeNs / kNsPerUs));
        if (id < 0 || static_cast<size_t>(id) >= mOutputBuffers.size() || mOutputFree[static_cast<size_t>(id)] ||
            mFormat == nullptr) {
            return BAD_INDEX;
        }
        window = mOutputWindow;
        picture = mOutputBuffers[static_cast<size_t>(id)];
        mFormat->findInt32(kKeyWidth, &width);
        mFormat->findInt32(kKeyHeight, &height);
        if (!mFormat->findInt32(kKeyStride, &stride) || stride < width) stride = width;
        if (!mFormat->findInt32(kKeyElevation, &elevation)) elevation = height;
        mFormat->findInt32(kKeyOutputColorFormat, &colorFormat);
    }
    status_t err = OK;
    if (window != nullptr) {
        const bool tenBit = colorFormat == kColorFormat10Bit;
        ANativeWindow* native = window.get();
        native_window_set_buffers_dimensions(native, width, height);
        native_window_set_buffers_format(native, tenBit ? HAL_PIXEL_FORMAT_YCBCR_P010 : HAL_PIXEL_FORMAT_YCBCR_420_888);
        ANativeWindowBuffer* anb = nullptr;
        int fence = -1;
        err = native->dequeueBuffer(native, &anb, &fence);
        if (err == OK) {
            sp<GraphicBuffer> gb = GraphicBuffer::from(anb);
            android_ycbcr ycbcr{};
            if (gb->lockYCbCr(GraphicBuffer::USAGE_SW_WRITE_OFTEN, &ycbcr) == OK) {
                const auto rowStride = static_cast<size_t>(stride);
                // The smaller of the two strides keeps each copy inside both the source row and
                // the window's row.
                const size_t lumaBytes = std::min(rowStride, ycbcr.ystride);
                const uint8_t* src = picture->base();
                for (int32_t y = 0; y < height; ++y) {
                    memcpy(static_cast<uint8_t*>(ycbcr.y) + static_cast<size_t>(y) * ycbcr.ystride, src + y * rowStride,
                           lumaBytes);
                }
                // Chroma begins after the elevation's rows, not after the visible height: with a
                // stride of 1920 and elevation 1088 that is byte 2088960, even if the height is
                // 1080.
                const uint8_t* chromaSrc = src + rowStride * static_cast<size_t>(std::max(elevation, height));
                // In an interleaved chroma plane the lower pointer is its start, whichever
                // component comes first. The bytes are copied in the order they have.
                auto* chroma = static_cast<uint8_t*>(ycbcr.cb < ycbcr.cr ? ycbcr.cb : ycbcr.cr);
                const size_t chromaBytes = std::min(rowStride, ycbcr.cstride);
                for (int32_t y = 0; y < (height + 1) / 2; ++y) {
                    memcpy(chroma + static_cast<size_t>(y) * ycbcr.cstride, chromaSrc + y * rowStride, chromaBytes);
                }
                gb->unlock();
            }
            // Has to come before queueBuffer, since the timestamp applies to the next buffer
            // queued.
            native_window_set_buffers_timestamp(native, timeNs);
            // The -1 means no fence: the CPU writes are finished by now. The buffer is queued even
            // if it could not be locked, so the window gets it back.
            err = native->queueBuffer(native, anb, -1);
        } else {
            ALOGE("[%d] cannot dequeue from the output window: %d", mInstanceId, err);
        }
    }
    // Done on failure too, or the worker would run out of slots. It locks mLock itself, so the
    // lock must not be held here.
    releaseOutputBuffer(id);
    return err;
}

status_t ZebWrapper::signalEndOfInputStream(VideoType type, int64_t timeUs) {
    ALOGI("[%d] end of input stream type %d at %lld", mInstanceId, static_cast<int>(type),
          static_cast<long long>(timeUs));
    {
        std::lock_guard<std::mutex> l(mLock);
        logCallLocked("signalEndOfInputStream " + std::to_string(type));
        // Only the main input's end counts. From then on waiting main frames no longer need a
        // depth frame, and an end-of-stream output follows once they are gone.
        if (type == VIDEO_TYPE_MAIN) mInputEnded = true;
    }
    mCondition.notify_all();
    return OK;
}

// Keeps a copy of the metadata bytes, so the caller may reuse its buffer. portraitLoop removes the
// oldest entry with each main frame it takes.
status_t ZebWrapper::queueInputMetadata(int64_t timeUs, const sp<AMessage>& meta) {
    sp<ABuffer> buffer;
    if (meta == nullptr || !meta->findBuffer("frame-meta", &buffer) || buffer == nullptr) {
        ALOGE("[%d] queueInputMetadata without \"frame-meta\"", mInstanceId);
        return BAD_VALUE;
    }
    {
        std::lock_guard<std::mutex> l(mLock);
        logCallLocked("queueInputMetadata " + std::to_string(timeUs) + " " + std::to_string(buffer->size()));
        mMetadata.emplace_back(buffer->data(), buffer->data() + buffer->size());
    }
    mCondition.notify_all();
    return OK;
}

status_t ZebWrapper::setRangeInfos(const std::vector<RangeInfo>& ranges) {
    std::lock_guard<std::mutex> l(mLock);
    mRanges = ranges;
    return OK;
}

// Sends the error event only; queued jobs and the worker go on as before.
void ZebWrapper::signalError() {
    std::lock_guard<std::mutex> l(mLock);
    postLocked(CB_ERROR, -1, -1, 0);
}

void ZebWrapper::workerLoop() {
    std::unique_lock<std::mutex> l(mLock);
    while (true) {
        mCondition.wait(l, [this] { return mStopping || !mJobs.empty(); });
        // Checked before the queue is read, so jobs still waiting at a stop are left undone.
        if (mStopping) return;
        // Taken by value and removed before processing, because processLocked can give up mLock
        // while it waits and a flush may then clear the queue.
        const Job job = mJobs.front();
        mJobs.pop_front();
        processLocked(l, job);
    }
}

// Puts a picture into the first free output slot and announces it. Waiting for a slot lets go of
// mLock, so flush, init or a stop can slip in; the generation the caller noted earlier shows that.
// False means the picture was dropped and the caller should abandon its work.
bool ZebWrapper::emitLocked(std::unique_lock<std::mutex>& lock, const std::vector<uint8_t>& picture, int64_t timeUs,
                            int32_t flags, uint32_t generation) {
    auto freeSlot = [this] { return std::find(mOutputFree.begin(), mOutputFree.end(), true); };
    mCondition.wait(lock, [&] { return mStopping || generation != mGeneration || freeSlot() != mOutputFree.end(); });
    if (mStopping || generation != mGeneration) return false;
    const auto slot = static_cast<size_t>(freeSlot() - mOutputFree.begin());
    // Marked as taken before the message goes out, since getOutputBuffer refuses free slots.
    mOutputFree[slot] = false;
    sp<ABuffer> out = mOutputBuffers[slot];
    const size_t n = std::min(out->capacity(), picture.size());
    memcpy(out->base(), picture.data(), n);
    out->setRange(0, n);
    postLocked(CB_OUTPUT_AVAILABLE, static_cast<int32_t>(slot), timeUs, flags);
    return true;
}

// Turns one input into its outputs. A false from emitLocked ends it at once: the flush or init
// that caused it has already announced the inputs again, so announcing this id too would offer it
// twice.
void ZebWrapper::processLocked(std::unique_lock<std::mutex>& lock, const Job& job) {
    const uint32_t generation = mGeneration;
    sp<ABuffer> input = mInputBuffers[static_cast<size_t>(job.id)];
    // Copied before the first wait. After a flush the client may refill the input buffer while
    // this thread is still waiting for an output slot.
    std::vector<uint8_t> current(input->base(), input->base() + input->capacity());
    // Flags without a multiplier give 0, which is raised to 1: no repeats, and no division by zero
    // for the next input.
    const int32_t multiplier = std::max((job.flags >> kMultiplierShift) & kMultiplierMask, 1);
    const int32_t eos = job.flags & kFlagEos;
    // No repeats for the first input after init or flush, when the previous time is -1, nor when
    // time stands still or runs backwards.
    if (mType == PROCESSING_FRC && mPreviousTimeUs >= 0 && job.timeUs > mPreviousTimeUs) {
        // Repeats of the previous picture, evenly spaced up to this input.
        const int64_t stepUs = (job.timeUs - mPreviousTimeUs) / mPreviousMultiplier;
        for (int32_t i = 1; i < mPreviousMultiplier; ++i) {
            if (!emitLocked(lock, mPrevious, mPreviousTimeUs + i * stepUs, 0, generation)) return;
        }
    }
    // The repeats above carry no flags, so end of stream is seen only on the input's last output.
    if (!emitLocked(lock, current, job.timeUs, eos, generation)) return;
    if (mType == PROCESSING_FRC) {
        // Swapping saves a copy of the picture. It comes after the output succeeded, so a picture
        // dropped by a flush doesn't become the source of later repeats.
        mPrevious.swap(current);
        mPreviousTimeUs = job.timeUs;
        mPreviousMultiplier = multiplier;
    }
    postLocked(CB_INPUT_AVAILABLE, job.id, -1, 0);
}

// Copies the caller's block before taking the lock; null data or a zero size is recorded as an
// empty block. The type is its first four bytes, logged as -1 if the block is shorter.
status_t ZebWrapper::setParameter(ZebParameterKey key, const ZebParameterInfo& info) {
    RecordedParameter p{key, {}};
    if (info.data != nullptr && info.size > 0) {
        const auto* bytes = static_cast<const uint8_t*>(info.data);
        p.block.assign(bytes, bytes + info.size);
    }
    {
        std::lock_guard<std::mutex> l(mLock);
        const int32_t type = p.block.size() >= kTypeBytes ? readAt<int32_t>(p.block, 0) : -1;
        logCallLocked("setParameter " + std::to_string(key) + "/" + std::to_string(type) + " " +
                      std::to_string(p.block.size()));
        // Must precede the move on the next line, which takes the block's bytes away.
        if (mType == PROCESSING_PORTRAIT_VIDEO) answerParameterLocked(key, p.block);
        mParameters.push_back(std::move(p));
    }
    // Wakes portraitLoop, which sends the queued answers even when no frame is ready.
    mCondition.notify_all();
    return OK;
}

// Other client types keep no log, so their getCallLog stays empty.
void ZebWrapper::logCallLocked(std::string line) {
    if (mType == PROCESSING_PORTRAIT_VIDEO) mCalls.push_back(std::move(line));
}

std::vector<std::string> ZebWrapper::getCallLog() const {
    std::lock_guard<std::mutex> l(mLock);
    return mCalls;
}

// Builds an answer from request type, return type and data, and only queues it; postAnswersLocked
// sends it from the worker. An error code answer is 8 + 4 = 12 bytes long.
void ZebWrapper::postInfoLocked(int32_t requestType, int32_t returnType, const void* data, size_t size) {
    std::vector<uint8_t> payload(kInfoHeaderBytes + size, 0);
    writeAt(payload, 0, requestType);
    writeAt(payload, kTypeBytes, returnType);
    if (size > 0) memcpy(payload.data() + kInfoHeaderBytes, data, size);
    mAnswers.push_back(std::move(payload));
}

// Reads a block as a four-byte type followed by its data, with each case checking the data's
// length before reading. Other keys, other types and blocks too short for their type get no
// answer.
void ZebWrapper::answerParameterLocked(ZebParameterKey key, const std::vector<uint8_t>& block) {
    if (block.size() < kTypeBytes) {
        ALOGE("[%d] parameter %d without its type ignored", mInstanceId, static_cast<int>(key));
        return;
    }
    const int32_t type = readAt<int32_t>(block, 0);
    const size_t dataBytes = block.size() - kTypeBytes;
    if (key == PARAM_KEY_PORTRAIT_META && type == kTypeFullMetadata) {
        // All zeros, so its entry count reads 0.
        const std::vector<uint8_t> empty(kKeyFrameTableBytes, 0);
        postInfoLocked(kTypeFullMetadata, GET_KEY_FRAME_ID, empty.data(), empty.size());
        return;
    }
    if (key != PARAM_KEY_PORTRAIT) return;
    if (type == kTypePointFocus && dataBytes >= 2 * kTypeBytes) {
        // Kept until the next point arrives and reported with each main picture by portraitLoop.
        mFocusX = readAt<int32_t>(block, kTypeBytes);
        mFocusY = readAt<int32_t>(block, 2 * kTypeBytes);
    } else if (type == kTypeKeyFrameTable && dataBytes >= kKeyFrameTableBytes) {
        // Stored for later deletions; bytes beyond the table's fixed size are left out.
        mKeyFrameTable.assign(block.begin() + kTypeBytes, block.begin() + kTypeBytes + kKeyFrameTableBytes);
        postInfoLocked(kTypeKeyFrameTable, GET_KEY_FRAME_ID, mKeyFrameTable.data(), mKeyFrameTable.size());
    } else if (type == kTypeDeleteKeyFrame && dataBytes >= kTypeBytes) {
        const int32_t keyFrameId = readAt<int32_t>(block, kTypeBytes);
        int32_t error = kErrorNotApplied;
        if (!mKeyFrameTable.empty()) {
            // The count comes from the client's block. Clamped to 1000, the last entry starts at 8
            // + 999 * 48 = 47960 and ends exactly at the table's end.
            const int32_t count = std::clamp(readAt<int32_t>(mKeyFrameTable, 0), 0, kMaxKeyFrames);
            for (int32_t i = 0; i < count; ++i) {
                const size_t at = kKeyFramesOffset + static_cast<size_t>(i) * kKeyFrameBytes;
                // An entry begins with its id; only the first match is removed.
                if (readAt<int32_t>(mKeyFrameTable, at) != keyFrameId) continue;
                // Close the gap and shorten the table.
                auto first = mKeyFrameTable.begin() + static_cast<std::ptrdiff_t>(at);
                auto end = mKeyFrameTable.begin() +
                           static_cast<std::ptrdiff_t>(kKeyFramesOffset + static_cast<size_t>(count) * kKeyFrameBytes);
                // Deleting the second of three entries: at is 56 and end is 152, so bytes 104 to
                // 151 move to 56, the freed 104 to 151 are zeroed and the count becomes 2. A
                // forward copy is right here because the target lies before the source.
                std::copy(first + static_cast<std::ptrdiff_t>(kKeyFrameBytes), end, first);
                std::fill(end - static_cast<std::ptrdiff_t>(kKeyFrameBytes), end, 0);
                writeAt(mKeyFrameTable, 0, count - 1);
                error = kErrorNone;
                break;
            }
        }
        // A deletion is answered either way; without a stored table or a matching id the code
        // stays kErrorNotApplied.
        postInfoLocked(kTypeDeleteKeyFrame, GET_ERROR_CODE, &error, sizeof error);
    }
}

// Runs on the producer's thread while the buffer is still acquired. A depth frame is only counted,
// its content unused; a main frame is copied into tightly packed rows before mLock is taken, so
// the worker isn't held up by the copy.
void ZebWrapper::onPortraitFrame(VideoType type, const BufferItem& item, const sp<GraphicBuffer>& buffer) {
    if (type == VIDEO_TYPE_DEPTH) {
        {
            std::lock_guard<std::mutex> l(mLock);
            ++mDepthFrames;
        }
        mCondition.notify_all();
        return;
    }
    // Starts as an empty picture. If the buffer is missing or can't be locked the frame is queued
    // like this, and portraitLoop turns it into an output of zeros at the same time stamp.
    PortraitFrame frame{item.mTimestamp / kNsPerUs, 0, 0, {}};
    android_ycbcr ycbcr{};
    if (buffer != nullptr && buffer->lockYCbCr(GraphicBuffer::USAGE_SW_READ_OFTEN, &ycbcr) == OK) {
        const bool tenBit = buffer->getPixelFormat() == HAL_PIXEL_FORMAT_YCBCR_P010;
        // Ten-bit samples take two bytes. A 1920x1080 P010 frame has rows of 3840 bytes and 1080 +
        // 540 of them, 6220800 bytes together.
        frame.rowBytes = static_cast<size_t>(buffer->getWidth()) * (tenBit ? 2 : 1);
        frame.height = static_cast<int32_t>(buffer->getHeight());
        const size_t chromaRows = static_cast<size_t>(frame.height + 1) / 2;
        frame.picture.resize(frame.rowBytes * (static_cast<size_t>(frame.height) + chromaRows));
        uint8_t* out = frame.picture.data();
        for (int32_t y = 0; y < frame.height; ++y, out += frame.rowBytes) {
            memcpy(out, static_cast<const uint8_t*>(ycbcr.y) + static_cast<size_t>(y) * ycbcr.ystride,
                   std::min(frame.rowBytes, ycbcr.ystride));
        }
        const auto* chroma = static_cast<const uint8_t*>(ycbcr.cb < ycbcr.cr ? ycbcr.cb : ycbcr.cr);
        // out carries on from the luma loop, so chroma follows the last luma row directly, with no
        // padding between.
        for (size_t y = 0; y < chromaRows; ++y, out += frame.rowBytes) {
            memcpy(out, chroma + y * ycbcr.cstride, std::min(frame.rowBytes, ycbcr.cstride));
        }
        buffer->unlock();
    }
    {
        std::lock_guard<std::mutex> l(mLock);
        mMainFrames.push_back(std::move(frame));
    }
    mCondition.notify_all();
}

// Decides whether portraitLoop can produce an output now. It needs a free slot, then either a main
// frame with a depth frame to match, or a main frame after the input's end, or the one closing
// output once the main frames are used up.
bool ZebWrapper::portraitFrameReadyLocked() const {
    if (std::find(mOutputFree.begin(), mOutputFree.end(), true) == mOutputFree.end()) return false;
    if (!mMainFrames.empty()) return mDepthFrames > 0 || mInputEnded;
    return mInputEnded && !mEndSent;
}

// Sends the queued answers oldest first, from the worker. The payload is copied into its message
// before the entry is popped. Without a notify message the answers are discarded.
void ZebWrapper::postAnswersLocked() {
    while (!mAnswers.empty()) {
        sp<ABuffer> payload = ABuffer::CreateAsCopy(mAnswers.front().data(), mAnswers.front().size());
        mAnswers.pop_front();
        if (mNotify == nullptr) continue;
        sp<AMessage> msg = mNotify->dup();
        msg->setInt32(kKeyCallbackID, CB_INFO);
        msg->setBuffer(kKeyBuffer, payload);
        msg->post();
    }
}

// Holds mLock except while waiting. Each pass either asks again for missing inputs, sends answers
// alone, or makes one output with its answers sent first.
void ZebWrapper::portraitLoop() {
    std::unique_lock<std::mutex> l(mLock);
    while (true) {
        const bool woken = mCondition.wait_for(l, kReannounceInterval, [this] {
            return mStopping || !mAnswers.empty() || portraitFrameReadyLocked();
        });
        if (mStopping) return;
        // wait_for gives the predicate's result, so false means the interval ran out with nothing
        // to do.
        if (!woken) {
            // An input without a frame waiting is asked for again: its announcement may have reached no one yet.
            if (!mInputEnded && mMainFrames.empty()) postLocked(CB_INPUT_AVAILABLE, VIDEO_TYPE_MAIN, -1, 0);
            if (!mInputEnded && mDepthFrames == 0) postLocked(CB_INPUT_AVAILABLE, VIDEO_TYPE_DEPTH, -1, 0);
            continue;
        }
        // Woken by answers alone: they go out now rather than waiting for the next frame.
        if (!portraitFrameReadyLocked()) {
            postAnswersLocked();
            continue;
        }
        // Being ready with no main frame is possible only after the input's end, so this is the
        // closing output. It repeats the last picture.
        const bool last = mMainFrames.empty();
        if (last) {
            // Without this the ready check would hold again and the end would be sent over and
            // over. A flush or reset clears it.
            mEndSent = true;
        } else {
            mLastFrame = std::move(mMainFrames.front());
            mMainFrames.pop_front();
            // The count can be 0 here, since after the input's end a main frame goes ahead without
            // depth.
            if (mDepthFrames > 0) --mDepthFrames;
            if (!mMetadata.empty()) mMetadata.pop_front();
            std::vector<uint8_t> info(kFrameInfoBytes, 0);
            // The frame id is the number of outputs made before this one. It keeps counting across
            // flush and reset.
            writeAt(info, kFrameIdOffset, mOutputCount);
            writeAt(info, kTimestampOffset, static_cast<uint64_t>(mLastFrame.timeUs));
            writeAt(info, kFocusXOffset, static_cast<int16_t>(mFocusX));
            writeAt(info, kFocusYOffset, static_cast<int16_t>(mFocusY));
            postInfoLocked(0, GET_DETECTED_ROI, info.data(), info.size());
        }
        // Comes before emitLocked so that the client hears of a picture's region ahead of the
        // picture itself.
        postAnswersLocked();
        // The picture in the output layout of the init format: rows of kKeyStride bytes, chroma after the
        // elevation's rows.
        int32_t width = 0, height = 0, stride = 0, elevation = 0;
        mFormat->findInt32(kKeyWidth, &width);
        mFormat->findInt32(kKeyHeight, &height);
        if (!mFormat->findInt32(kKeyStride, &stride) || stride < width) stride = width;
        if (!mFormat->findInt32(kKeyElevation, &elevation)) elevation = height;
        // Zero-filled, so padding and any area the source frame doesn't cover have defined bytes.
        std::vector<uint8_t> picture(pictureBytesLocked(), 0);
        const auto rowStride = static_cast<size_t>(stride);
        // Rows and columns are cut to the smaller of source and output, so a frame whose size
        // differs from the init format is cropped or padded, not scaled.
        const size_t rowBytes = std::min(rowStride, mLastFrame.rowBytes);
        const int32_t rows = std::min(height, mLastFrame.height);
        const size_t chromaStart = rowStride * static_cast<size_t>(std::max(elevation, height));
        for (int32_t y = 0; y < rows; ++y) {
            memcpy(picture.data() + static_cast<size_t>(y) * rowStride,
                   mLastFrame.picture.data() + static_cast<size_t>(y) * mLastFrame.rowBytes, rowBytes);
        }
        // The source is packed without elevation, so its chroma starts right after its own height,
        // unlike chromaStart for the output.
        const size_t srcChroma = mLastFrame.rowBytes * static_cast<size_t>(mLastFrame.height);
        for (int32_t y = 0; y < (rows + 1) / 2; ++y) {
            memcpy(picture.data() + chromaStart + static_cast<size_t>(y) * rowStride,
                   mLastFrame.picture.data() + srcChroma + static_cast<size_t>(y) * mLastFrame.rowBytes, rowBytes);
        }
        const int64_t timeUs = std::max<int64_t>(mLastFrame.timeUs, 0);
        // The ready check found a free slot and mLock has been held since, so there is no wait
        // here. The current generation can be passed for the same reason.
        if (!emitLocked(l, picture, timeUs, last ? kFlagEos : 0, mGeneration)) continue;
        ++mOutputCount;
        // Both inputs are asked for only after a normal output; nothing more is wanted after the
        // closing one.
        if (!last) announceInputsLocked();
    }
}


// Drops pending work and takes back the output slots, so ids the client still holds give BAD_INDEX
// until they are announced anew. Answers already queued are kept and still sent. Before init or
// after reset there is no worker, and only the call is logged.
status_t ZebWrapper::flush() {
    ALOGI("[%d] flush", mInstanceId);
    {
        std::lock_guard<std::mutex> l(mLock);
        logCallLocked("flush");
        if (!mWorker.joinable()) return OK;
        mJobs.clear();
        mOutputFree.assign(mOutputBuffers.size(), true);
        mPrevious.clear();
        mPreviousTimeUs = -1;
        // An output still waiting in emitLocked sees the new number and is dropped, so no picture
        // from before the flush comes after it.
        ++mGeneration;
        clearPortraitWorkLocked();
        // Comes after the clearing, so that inputs sent in reply aren't wiped along with the old
        // ones.
        announceInputsLocked();
    }
    mCondition.notify_all();
    return OK;
}

// Shared by flush and reset. Clearing the two end flags lets the client accept a new stream after
// an earlier one was ended; otherwise main frames would keep going out without waiting for depth.
void ZebWrapper::clearPortraitWorkLocked() {
    mMainFrames.clear();
    mDepthFrames = 0;
    mMetadata.clear();
    mInputEnded = false;
    mEndSent = false;
}

status_t ZebWrapper::reset() {
    ALOGI("[%d] reset", mInstanceId);
    // Before the lock, as stopWorker takes it and joins the thread. With the worker gone, nothing
    // can still be using the buffers and format cleared below.
    stopWorker();
    std::lock_guard<std::mutex> l(mLock);
    // The call log, the recorded parameters and the input surfaces outlive a reset; a later init
    // builds the buffers and starts a new worker.
    logCallLocked("reset");
    clearPortraitWorkLocked();
    mAnswers.clear();
    mJobs.clear();
    mInputBuffers.clear();
    mOutputBuffers.clear();
    mOutputFree.clear();
    mFormat.clear();
    mOutputWindow.clear();
    mNotify.clear();
    return OK;
}

// True from a successful init until reset; the format doubles as the marker.
bool ZebWrapper::isInitialized() const {
    std::lock_guard<std::mutex> l(mLock);
    return mFormat != nullptr;
}

// Returns a copy, because setParameter may add to the list from another thread.
std::vector<ZebWrapper::RecordedParameter> ZebWrapper::getRecordedParameters() const {
    std::lock_guard<std::mutex> l(mLock);
    return mParameters;
}

uint64_t ZebWrapper::getConsumedFrameCount(VideoType type) const {
    std::lock_guard<std::mutex> l(mLock);
    // Checked before type is used as an index into mInputs.
    if (type != VIDEO_TYPE_MAIN && type != VIDEO_TYPE_DEPTH) return 0;
    return mInputs[type] != nullptr ? mInputs[type]->consumed() : 0;
}

}  // namespace android

namespace platform {
// Sets the count anew instead of adding to it. Calling it with 0 or a negative number ends the
// planned failures, so a test can clean up after itself.
void failZebInputBufferFetches(int count) { android::gFailingInputFetches.store(count > 0 ? count : 0); }
}  // namespace platform
