// Keeps one post-processing client together with its input surfaces, output queue and callback
// message, and carries it from creation to release. create makes the client,
// getZebBufferQueueController makes the queue, and init joins the two, so both must come before
// it; a notification message has to be set before init to be passed along. Methods copy pointers
// out under mLock and call the client after letting it go, so a slow client call does not hold up
// the other threads.
#define LOG_TAG "ZebHandler"
#include "ROVivazevazo/Common/ZebHandler.h"

#include <cstring>
#include <vector>

#include "ROVivazevazo/Common/MultimediaLog.h"

using android::AMessage;
using android::sp;
using android::Surface;
using android::ZebWrapper;

namespace ROVivazevazo {

ZebHandler::ZebHandler(const std::weak_ptr<MultimediaContext>& context) : mContext(context) {
    MM_LOGI("[%s] %s created");
}

ZebHandler::~ZebHandler() { destory(); }

sp<ZebWrapper> ZebHandler::create(ZebWrapper::ProcessingType type, bool withInputSurfaces) {
    sp<ZebWrapper> client = ZebWrapper::CreateByType(type);
    if (client == nullptr) {
        MM_LOGE("[%s] [%s] CreateByType failed to create ZebWrapper");
    }
    sp<Surface> main;
    sp<Surface> depth;
    if (client != nullptr && withInputSurfaces) {
        main = client->createInputSurface(ZebWrapper::VIDEO_TYPE_MAIN);
        depth = client->createInputSurface(ZebWrapper::VIDEO_TYPE_DEPTH);
    }
    std::lock_guard<std::mutex> l(mLock);
    mZebWrapper = client;
    if (client != nullptr && withInputSurfaces) {
        mInputSurface = main;
        mDepthInputSurface = depth;
    }
    return client;
}

sp<ZebWrapper> ZebHandler::getZebWrapper() const {
    std::lock_guard<std::mutex> l(mLock);
    return mZebWrapper;
}

sp<BufferQueueController> ZebHandler::getZebBufferQueueController() {
    MM_LOGE("[%s] [%s] is called");
    std::lock_guard<std::mutex> l(mLock);
    if (mBufferQueue == nullptr) {
        // The controller's init calls no one back: held under the lock so that one queue is made.
        sp<BufferQueueController> queue = new BufferQueueController(mContext);
        if (queue->init() != android::OK) {
            MM_LOGE("[%s]  %s failed to init capture layer");
            return nullptr;
        }
        mBufferQueue = queue;
    }
    return mBufferQueue;
}

void ZebHandler::setNotify(const sp<AMessage>& notify) {
    std::lock_guard<std::mutex> l(mLock);
    mNotify = notify;
}

sp<AMessage> ZebHandler::getNotify() const {
    std::lock_guard<std::mutex> l(mLock);
    return mNotify;
}

bool ZebHandler::init(const sp<AMessage>& params) {
    MM_LOGE("[%s] [%s] is called");
    sp<ZebWrapper> client;
    sp<BufferQueueController> queue;
    sp<AMessage> notify;
    {
        std::lock_guard<std::mutex> l(mLock);
        client = mZebWrapper;
        queue = mBufferQueue;
        notify = mNotify;
    }
    // Both halves are needed: without the queue there is no surface to render into. An absent
    // notify does not stop init and goes to the client as null.
    if (client == nullptr || queue == nullptr) {
        MM_LOGE("[%s] %s no client or output queue");
        return true;
    }
    return client->init(params, queue->getSurface(), notify) != android::OK;
}

sp<Surface> ZebHandler::getInputSurface(int videoType) {
    MM_LOGI("[%s] %s enter videoType = %d", videoType);
    std::lock_guard<std::mutex> l(mLock);
    return videoType != 0 ? mDepthInputSurface : mInputSurface;
}

int ZebHandler::setParameter(ZebWrapper::ZebParameterKey key, uint32_t type, const void* data, size_t size) {
    MM_LOGI("[%s] %s enter key = %d type = %d size = %zu", static_cast<int>(key), static_cast<int>(type), size);
    sp<ZebWrapper> client = getZebWrapper();
    if (client == nullptr) return android::NO_INIT;
    // The client takes one block, type first: 8 bytes of data make a 12-byte block. It starts
    // zeroed, so a null data pointer with a non-zero size sends zeros after the type.
    std::vector<uint8_t> block(size + kParameterTypeBytes, 0);
    memcpy(block.data(), &type, kParameterTypeBytes);
    if (data != nullptr && size > 0) memcpy(block.data() + kParameterTypeBytes, data, size);
    ZebWrapper::ZebParameterInfo info;
    // info points into block, which is freed when this method returns.
    info.data = block.data();
    info.size = block.size();
    return client->setParameter(key, info);
}

void ZebHandler::destory() {
    MM_LOGI("[%s] %s destroy");
    sp<ZebWrapper> client;
    {
        std::lock_guard<std::mutex> l(mLock);
        // Taking the pointer out under the lock lets one caller do the teardown; a later call,
        // such as the destructor's, finds null and does nothing. The queue and surfaces stay until
        // the handler itself goes.
        client = std::move(mZebWrapper);
        mZebWrapper.clear();
    }
    if (client != nullptr) {
        client->flush();
        client->reset();
    }
}

}  // namespace ROVivazevazo
