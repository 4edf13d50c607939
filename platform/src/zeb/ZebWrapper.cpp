// Stands in for the device's closed video post-processing client. For real it creates clients of the three
// processing types, makes input surfaces over in-process buffer queues whose frames it takes out and gives back
// at once (counted), checks the init format's sizes, and records every parameter block. Deflicker and
// frame-rate conversion clients process their input buffers on a thread of their own, posting copies of the
// notify message: a fixed set of input ids is announced after init and flush and again after each consumed input;
// deflicker gives one output per input (same time, same picture); frame-rate conversion gives each input back at
// its own time after m - 1 repeats of the previous input's picture (m its multiplier) at evenly spaced times
// between the two; the last output of an input flagged end of stream carries the end-of-stream flag. No motion
// interpolation, no deflickering.
#include <zeb/ZebWrapper.h>

#define LOG_TAG "ZebWrapper"
#include <algorithm>
#include <atomic>
#include <cstring>
#include <gui/BufferQueue.h>
#include <log/log.h>
#include <system/window.h>
#include <ui/GraphicBuffer.h>

namespace android {

namespace {
std::atomic<int32_t> gNextInstanceId{1};
constexpr int32_t kColorFormat10Bit = 3;
constexpr int32_t kMultiplierMask = 0xFF;
}  // namespace

// The consumer end of one input surface; runs on the producer's thread.
class ZebWrapper::InputConsumer : public ConsumerListener {
public:
    InputConsumer() {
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

    void onFrameAvailable(const BufferItem& /*item*/) override {
        BufferItem item;
        if (mConsumer->acquireBuffer(&item, 0) != OK) return;
        mConsumer->releaseBuffer(item.mSlot, item.mFrameNumber, EGL_NO_DISPLAY, EGL_NO_SYNC_KHR, item.mFence);
        mConsumed.fetch_add(1);
    }
    void onBuffersReleased() override {}
    void onSidebandStreamChanged() override {}

private:
    sp<IGraphicBufferConsumer> mConsumer;
    sp<Surface> mSurface;
    std::atomic<uint64_t> mConsumed{0};
};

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
    stopWorker();
    for (sp<InputConsumer>& input : mInputs) {
        if (input != nullptr) input->disconnect();
    }
    ALOGI("[%d] released", mInstanceId);
}

sp<Surface> ZebWrapper::createInputSurface(VideoType type) {
    if (type != VIDEO_TYPE_MAIN && type != VIDEO_TYPE_DEPTH) {
        ALOGE("[%d] createInputSurface: unknown video type %d", mInstanceId, static_cast<int>(type));
        return nullptr;
    }
    sp<InputConsumer> input = new InputConsumer();
    input->connect();
    std::lock_guard<std::mutex> l(mLock);
    if (mInputs[type] != nullptr) mInputs[type]->disconnect();
    mInputs[type] = input;
    return input->surface();
}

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
    if (mType != PROCESSING_PORTRAIT_VIDEO) startLocked();
    return OK;
}

size_t ZebWrapper::pictureBytesLocked() const {
    int32_t width = 0, height = 0, stride = 0, elevation = 0;
    mFormat->findInt32(kKeyWidth, &width);
    mFormat->findInt32(kKeyHeight, &height);
    if (!mFormat->findInt32(kKeyStride, &stride) || stride < width) stride = width;
    if (!mFormat->findInt32(kKeyElevation, &elevation)) elevation = height;
    const size_t rows = static_cast<size_t>(std::max(elevation, height)) + static_cast<size_t>(height + 1) / 2;
    return static_cast<size_t>(stride) * rows;
}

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
    ++mGeneration;
    if (!mWorker.joinable()) {
        mStopping = false;
        mWorker = std::thread([this] { workerLoop(); });
    }
    announceInputsLocked();
}

void ZebWrapper::stopWorker() {
    {
        std::lock_guard<std::mutex> l(mLock);
        mStopping = true;
        ++mGeneration;
    }
    mCondition.notify_all();
    if (mWorker.joinable()) mWorker.join();
}

void ZebWrapper::announceInputsLocked() {
    for (int32_t id = 0; id < kInputBufferCount; ++id) postLocked(CB_INPUT_AVAILABLE, id, -1, 0);
}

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

sp<AMessage> ZebWrapper::getInputFormat() const {
    std::lock_guard<std::mutex> l(mLock);
    return mFormat != nullptr ? mFormat->dup() : nullptr;
}

status_t ZebWrapper::getInputBuffer(int32_t id, sp<ABuffer>& buffer) {
    std::lock_guard<std::mutex> l(mLock);
    if (id < 0 || static_cast<size_t>(id) >= mInputBuffers.size()) return BAD_INDEX;
    buffer = mInputBuffers[static_cast<size_t>(id)];
    buffer->setRange(0, buffer->capacity());
    return OK;
}

status_t ZebWrapper::queueInputBuffer(int32_t id, int64_t timeUs, int32_t flags) {
    {
        std::lock_guard<std::mutex> l(mLock);
        if (id < 0 || static_cast<size_t>(id) >= mInputBuffers.size()) return BAD_INDEX;
        mJobs.push_back({id, timeUs, flags});
    }
    mCondition.notify_all();
    return OK;
}

status_t ZebWrapper::getOutputBuffer(int32_t id, sp<ABuffer>& buffer) {
    std::lock_guard<std::mutex> l(mLock);
    if (id < 0 || static_cast<size_t>(id) >= mOutputBuffers.size() || mOutputFree[static_cast<size_t>(id)]) {
        return BAD_INDEX;
    }
    buffer = mOutputBuffers[static_cast<size_t>(id)];
    return OK;
}

status_t ZebWrapper::releaseOutputBuffer(int32_t id) {
    {
        std::lock_guard<std::mutex> l(mLock);
        if (id < 0 || static_cast<size_t>(id) >= mOutputBuffers.size()) return BAD_INDEX;
        mOutputFree[static_cast<size_t>(id)] = true;
    }
    mCondition.notify_all();
    return OK;
}

status_t ZebWrapper::renderAndReleaseOutputBuffer(int32_t id, int64_t /*timeUs*/, int64_t timeNs,
                                                  const sp<AMessage>& /*meta*/) {
    sp<Surface> window;
    sp<ABuffer> picture;
    int32_t width = 0, height = 0, stride = 0, elevation = 0, colorFormat = 0;
    {
        std::lock_guard<std::mutex> l(mLock);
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
                const size_t lumaBytes = std::min(rowStride, ycbcr.ystride);
                const uint8_t* src = picture->base();
                for (int32_t y = 0; y < height; ++y) {
                    memcpy(static_cast<uint8_t*>(ycbcr.y) + static_cast<size_t>(y) * ycbcr.ystride, src + y * rowStride,
                           lumaBytes);
                }
                const uint8_t* chromaSrc = src + rowStride * static_cast<size_t>(std::max(elevation, height));
                auto* chroma = static_cast<uint8_t*>(ycbcr.cb < ycbcr.cr ? ycbcr.cb : ycbcr.cr);
                const size_t chromaBytes = std::min(rowStride, ycbcr.cstride);
                for (int32_t y = 0; y < (height + 1) / 2; ++y) {
                    memcpy(chroma + static_cast<size_t>(y) * ycbcr.cstride, chromaSrc + y * rowStride, chromaBytes);
                }
                gb->unlock();
            }
            native_window_set_buffers_timestamp(native, timeNs);
            err = native->queueBuffer(native, anb, -1);
        } else {
            ALOGE("[%d] cannot dequeue from the output window: %d", mInstanceId, err);
        }
    }
    releaseOutputBuffer(id);
    return err;
}

status_t ZebWrapper::signalEndOfInputStream(VideoType type, int64_t timeUs) {
    ALOGI("[%d] end of input stream type %d at %lld", mInstanceId, static_cast<int>(type),
          static_cast<long long>(timeUs));
    return OK;
}

status_t ZebWrapper::setRangeInfos(const std::vector<RangeInfo>& ranges) {
    std::lock_guard<std::mutex> l(mLock);
    mRanges = ranges;
    return OK;
}

void ZebWrapper::signalError() {
    std::lock_guard<std::mutex> l(mLock);
    postLocked(CB_ERROR, -1, -1, 0);
}

void ZebWrapper::workerLoop() {
    std::unique_lock<std::mutex> l(mLock);
    while (true) {
        mCondition.wait(l, [this] { return mStopping || !mJobs.empty(); });
        if (mStopping) return;
        const Job job = mJobs.front();
        mJobs.pop_front();
        processLocked(l, job);
    }
}

bool ZebWrapper::emitLocked(std::unique_lock<std::mutex>& lock, const std::vector<uint8_t>& picture, int64_t timeUs,
                            int32_t flags, uint32_t generation) {
    auto freeSlot = [this] { return std::find(mOutputFree.begin(), mOutputFree.end(), true); };
    mCondition.wait(lock, [&] { return mStopping || generation != mGeneration || freeSlot() != mOutputFree.end(); });
    if (mStopping || generation != mGeneration) return false;
    const auto slot = static_cast<size_t>(freeSlot() - mOutputFree.begin());
    mOutputFree[slot] = false;
    sp<ABuffer> out = mOutputBuffers[slot];
    const size_t n = std::min(out->capacity(), picture.size());
    memcpy(out->base(), picture.data(), n);
    out->setRange(0, n);
    postLocked(CB_OUTPUT_AVAILABLE, static_cast<int32_t>(slot), timeUs, flags);
    return true;
}

void ZebWrapper::processLocked(std::unique_lock<std::mutex>& lock, const Job& job) {
    const uint32_t generation = mGeneration;
    sp<ABuffer> input = mInputBuffers[static_cast<size_t>(job.id)];
    std::vector<uint8_t> current(input->base(), input->base() + input->capacity());
    const int32_t multiplier = std::max((job.flags >> kMultiplierShift) & kMultiplierMask, 1);
    const int32_t eos = job.flags & kFlagEos;
    if (mType == PROCESSING_FRC && mPreviousTimeUs >= 0 && job.timeUs > mPreviousTimeUs) {
        // Repeats of the previous picture, evenly spaced up to this input.
        const int64_t stepUs = (job.timeUs - mPreviousTimeUs) / mPreviousMultiplier;
        for (int32_t i = 1; i < mPreviousMultiplier; ++i) {
            if (!emitLocked(lock, mPrevious, mPreviousTimeUs + i * stepUs, 0, generation)) return;
        }
    }
    if (!emitLocked(lock, current, job.timeUs, eos, generation)) return;
    if (mType == PROCESSING_FRC) {
        mPrevious.swap(current);
        mPreviousTimeUs = job.timeUs;
        mPreviousMultiplier = multiplier;
    }
    postLocked(CB_INPUT_AVAILABLE, job.id, -1, 0);
}

status_t ZebWrapper::setParameter(ZebParameterKey key, const ZebParameterInfo& info) {
    RecordedParameter p{key, {}};
    if (info.data != nullptr && info.size > 0) {
        const auto* bytes = static_cast<const uint8_t*>(info.data);
        p.block.assign(bytes, bytes + info.size);
    }
    std::lock_guard<std::mutex> l(mLock);
    mParameters.push_back(std::move(p));
    return OK;
}

status_t ZebWrapper::flush() {
    ALOGI("[%d] flush", mInstanceId);
    {
        std::lock_guard<std::mutex> l(mLock);
        if (!mWorker.joinable()) return OK;
        mJobs.clear();
        mOutputFree.assign(mOutputBuffers.size(), true);
        mPrevious.clear();
        mPreviousTimeUs = -1;
        ++mGeneration;
        announceInputsLocked();
    }
    mCondition.notify_all();
    return OK;
}

status_t ZebWrapper::reset() {
    ALOGI("[%d] reset", mInstanceId);
    stopWorker();
    std::lock_guard<std::mutex> l(mLock);
    mJobs.clear();
    mInputBuffers.clear();
    mOutputBuffers.clear();
    mOutputFree.clear();
    mFormat.clear();
    mOutputWindow.clear();
    mNotify.clear();
    return OK;
}

bool ZebWrapper::isInitialized() const {
    std::lock_guard<std::mutex> l(mLock);
    return mFormat != nullptr;
}

std::vector<ZebWrapper::RecordedParameter> ZebWrapper::getRecordedParameters() const {
    std::lock_guard<std::mutex> l(mLock);
    return mParameters;
}

uint64_t ZebWrapper::getConsumedFrameCount(VideoType type) const {
    std::lock_guard<std::mutex> l(mLock);
    if (type != VIDEO_TYPE_MAIN && type != VIDEO_TYPE_DEPTH) return 0;
    return mInputs[type] != nullptr ? mInputs[type]->consumed() : 0;
}

}  // namespace android
