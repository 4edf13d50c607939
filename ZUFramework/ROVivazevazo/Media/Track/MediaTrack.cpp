#define LOG_TAG "MediaTrack"
#include "ROVivazevazo/Media/Track/MediaTrack.h"

#include "ROVivazevazo/Common/MultimediaLog.h"
#include "ROVivazevazo/Media/Track/MediaDecoder.h"
#include "ROVivazevazo/Media/Track/MediaExtractorWrapper.h"
#include "ROVivazevazo/Media/Track/Source.h"
#include "ROVivazevazo/Media/Track/SpeedTimeGenerator.h"
#include "ROVivazevazo/Storage/Item/InputMediaItem.h"
#include "VUVurevoruvo/Task.h"

namespace ROVivazevazo {

MediaTrack::MediaTrack(const std::weak_ptr<MultimediaContext>& context,
                       const std::shared_ptr<VUVurevoruvo::Task>& notify)
    : mNotify(notify), mContext(context) {}

MediaTrack::~MediaTrack() = default;

std::shared_ptr<VUVurevoruvo::Task> MediaTrack::makeNotification(int32_t type) const {
    if (!mNotify) return nullptr;
    std::shared_ptr<VUVurevoruvo::Task> task = mNotify->dup();
    task->setInt("type", type);
    return task;
}

void MediaTrack::notifyFormatChanged(const android::sp<android::AMessage>& format) {
    mFormat = format;
    MM_LOGI("[%s] %s");
    if (std::shared_ptr<MediaTrack> group = container()) {
        group->notifyFormatChanged(format);
        return;
    }
    if (auto task = makeNotification(kWhatFormatChanged)) {
        task->setSharedPtr("targetTrack", shared_from_this());
        task->setObject("format", format);
        task->post();
    }
}

void MediaTrack::notifyError(int err) {
    MM_LOGE("[%s] %s err %d", err);
    if (std::shared_ptr<MediaTrack> group = container()) {
        group->notifyError(err);
        return;
    }
    if (auto task = makeNotification(kWhatError)) {
        task->setInt("err", err);
        task->post();
    }
}

void MediaTrack::notifyPrepareNextItem() {
    MM_LOGI("[%s] %s");
    if (std::shared_ptr<MediaTrack> group = container()) {
        group->notifyPrepareNextItem();
        return;
    }
    if (auto task = makeNotification(kWhatPrepareNextItem)) {
        task->setInt("itemId", mMediaItem ? mMediaItem->getID() : -1);
        task->post();
    }
}

void MediaTrack::notifyPrepareTransition() {
    MM_LOGI("[%s] %s");
    if (std::shared_ptr<MediaTrack> group = container()) {
        group->notifyPrepareTransition();
        return;
    }
    if (auto task = makeNotification(kWhatPrepareTransition)) {
        task->setInt("itemId", mMediaItem ? mMediaItem->getID() : -1);
        task->post();
    }
}

}  // namespace ROVivazevazo
