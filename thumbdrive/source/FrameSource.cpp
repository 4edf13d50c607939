// Gives the fallback answers of a source that knows no duration and cannot seek, and turns the
// subclass's format metadata into a message.
#define LOG_TAG "FrameSource"
#include "source/FrameSource.h"

#include <log/log.h>
#include <media/stagefright/Utils.h>
#include <media/stagefright/foundation/ADebug.h>

namespace android {

// Aborts, so a subclass handles its own messages first and passes on just the unknown ones.
void FrameSource::onMessageReceived(const sp<AMessage>&) { TRESPASS(); }

sp<AMessage> FrameSource::getFormat() {
    ALOGI("getFormat");
    sp<MetaData> meta = getFormatMeta();
    if (meta == nullptr) return nullptr;
    sp<AMessage> format;
    if (convertMetaDataToMessage(meta, &format) != OK) return nullptr;
    return format;
}

status_t FrameSource::getDuration(int64_t*) { return INVALID_OPERATION; }

status_t FrameSource::seekTo(int64_t, MediaTrack::ReadOptions::SeekMode) { return INVALID_OPERATION; }

int64_t FrameSource::getPrevSyncFrameTime(int64_t) { return -1; }

}  // namespace android
