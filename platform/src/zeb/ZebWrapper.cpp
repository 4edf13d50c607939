// Stands in for the device's closed video post-processing client. For real it creates clients of the three
// processing types, makes input surfaces over in-process buffer queues whose frames it takes out and gives back
// at once (counted), checks the init format's sizes, and records every parameter block; it processes no frame
// and posts no callback yet.
#include <zeb/ZebWrapper.h>

#define LOG_TAG "ZebWrapper"
#include <atomic>
#include <gui/BufferQueue.h>
#include <log/log.h>

namespace android {

namespace {
std::atomic<int32_t> gNextInstanceId{1};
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
    std::lock_guard<std::mutex> l(mLock);
    mFormat = params->dup();
    mOutputWindow = outputWindow;
    mNotify = notify;
    ALOGI("[%d] init %dx%d", mInstanceId, width, height);
    return OK;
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
    return OK;
}

status_t ZebWrapper::reset() {
    ALOGI("[%d] reset", mInstanceId);
    std::lock_guard<std::mutex> l(mLock);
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
