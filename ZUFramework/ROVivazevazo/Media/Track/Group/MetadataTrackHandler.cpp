// Turns each incoming event into one metadata sample queued to the post-processor. The looper
// thread pulls the sample from the track, wraps its buffer in a message and sends it to the client
// found by the item id. The track and the context are held weakly and locked for each event, so an
// event that arrives after either is gone ends quietly.
#define LOG_TAG "MetadataTrackHandler"
#include "ROVivazevazo/Media/Track/Group/MetadataTrackHandler.h"

#include <zeb/ZebWrapper.h>

#include "ROVivazevazo/Common/MultimediaContext.h"
#include "ROVivazevazo/Common/MultimediaLog.h"
#include "ROVivazevazo/Common/ZebHandlerManager.h"
#include "ROVivazevazo/Media/Track/Group/MetadataTrack.h"

namespace ROVivazevazo {

namespace {
constexpr int32_t kForegroundPriority = -2;
}  // namespace

MetadataTrackHandler::MetadataTrackHandler(const std::weak_ptr<MultimediaContext>& context,
                                           const std::shared_ptr<Source>& source,
                                           const std::shared_ptr<MediaTrackInfo>& trackInfo, int32_t zebId)
    : mTrackInfo(trackInfo), mSource(source), mContext(context), mZebId(zebId) {}

MetadataTrackHandler::~MetadataTrackHandler() { finalize(); }

// The caller must already hold a strong reference, as registering takes one to this object. The
// looper runs on its own thread, not the caller's.
void MetadataTrackHandler::initialize() {
    mLooper = new android::ALooper;
    mLooper->setName("MetadataTrackHandlerLooper");
    mLooper->start(false, true, kForegroundPriority);
    mLooper->registerHandler(this);
}

// Can be called repeatedly: the cleared looper makes later calls, such as the destructor's, return
// at once.
void MetadataTrackHandler::finalize() {
    if (mLooper == nullptr) return;
    mLooper->unregisterHandler(id());
    mLooper->stop();
    mLooper.clear();
}

// The message takes its target from the handler's registration, so it is of use only when made
// after initialize().
android::sp<android::AMessage> MetadataTrackHandler::getObserver() { return new android::AMessage(kWhatHandleEvent, this); }

void MetadataTrackHandler::onMessageReceived(const android::sp<android::AMessage>& msg) {
    if (msg->what() == kWhatHandleEvent) {
        onHandleEvent();
        return;
    }
    MM_LOGI("[%s] %s enter");
}

// The cast relies on the track being a MetadataTrack, whose getFrameOutput returns no other chunk
// type. The sample is read before the client is looked up, so without a client it is used up and
// not queued.
void MetadataTrackHandler::onHandleEvent() {
    MM_LOGD("[%s] %s enter");
    std::shared_ptr<MediaTrack> track = mMediaTrack.lock();
    auto chunk = track ? std::static_pointer_cast<MetadataOutputChunk>(track->getFrameOutput()) : nullptr;
    if (!chunk || chunk->mBuffer == nullptr) {
        MM_LOGD("[%s] %s eos case");
        return;
    }
    std::shared_ptr<MultimediaContext> ctx = mContext.lock();
    std::shared_ptr<ZebHandlerManager> manager = ctx ? ctx->getZebHandlerManager() : nullptr;
    android::sp<android::ZebWrapper> client = manager ? manager->getZebWrapper(mZebId) : nullptr;
    if (client == nullptr) return;
    android::sp<android::AMessage> meta = new android::AMessage;
    meta->setBuffer("frame-meta", chunk->mBuffer);
    MM_LOGD("[%s] %s queueInputMetadata\t%ld", static_cast<long>(chunk->timeUs));
    client->queueInputMetadata(chunk->timeUs, meta);
}

}  // namespace ROVivazevazo
