// Presents three member tracks and a bokeh handler as a single track. Preparation creates the
// handler first, then makes each member, files it by track id and registers its observer with the
// handler. Output frames come from the handler alone, and the group adds the layer id and may
// remember the first and last frame. Seeks go to each member between pausing and flushing the
// handler, and format changes are routed by the track id in the message. Portrait edit requests
// are unpacked from the task and passed to the handler.
#define LOG_TAG "TrackGroup"
#include "ROVivazevazo/Media/Track/Group/TrackGroup.h"

#include "ROVivazevazo/Common/MultimediaContext.h"
#include "ROVivazevazo/Common/MultimediaLog.h"
#include "ROVivazevazo/Media/Track/Group/BokehSolutionHandler.h"
#include "ROVivazevazo/Media/Track/Group/GroupTrackInfo.h"
#include "ROVivazevazo/Media/Track/VideoOutputChunk.h"
#include "ROVivazevazo/Storage/InputMediaLayer.h"
#include "ROVivazevazo/Storage/Item/InputMediaItem.h"
#include "ROVivazevazo/Storage/PortraitVideoInfo.h"
#include "VUVurevoruvo/Task.h"

namespace ROVivazevazo {

namespace {
constexpr int kNoComponent = -19;
// Same value as GroupTrackInfo::kMainVideoTrackId, under which mainVideo() finds the main video's
// description, so the two must change together.
constexpr int kMainTrackIndex = 2;
constexpr int kDepthTrackIndex = 3;
// The metadata member selects its track by MIME type, so no index is given.
constexpr int kAnyMetadataTrack = -1;
constexpr int32_t kMinBuffersForTransitions = 2;
}  // namespace

TrackGroup::TrackGroup(const std::weak_ptr<MultimediaContext>& context,
                       const std::shared_ptr<VUVurevoruvo::Task>& notify)
    : MediaTrack(context, notify), mGroupTrackInfo(std::make_shared<GroupTrackInfo>()) {
    mIsVideo = true;
}

TrackGroup::~TrackGroup() {
    mTracks.clear();
    mGroupTrackInfo.reset();
    mBokehSolutionHandler.clear();
}

// Reports two kinds of failure. The return value is false only when the track could not be
// created, which stops the group's preparation. A member that was created but failed to prepare,
// or has no description, clears *prepared and still returns true, so the remaining members are
// tried. *prepared is never set back to true here, so the caller must start with true.
bool TrackGroup::addMember(int32_t type, int trackIndex, bool asContainer, int32_t slot, bool* prepared) {
    std::shared_ptr<MediaTrack> track = MediaTrack::Create(type, mContext, mNotify, mMediaItem);
    if (!track) {
        MM_LOGE_AS("prepare", "[%s] %s MediaTrack::Create failed");
        return false;
    }
    // Needs the group itself to be owned by a shared_ptr.
    if (asContainer) track->setContainerTrack(shared_from_this());
    if (track->prepare(mMediaItem, trackIndex) != 0) *prepared = false;
    std::shared_ptr<MediaTrackInfo> info = track->getTrackInfo();
    if (!info) {
        if (slot == BokehSolutionHandler::kSlotMetadata) {
            MM_LOGI_AS("prepare", "[%s] %s can't get the metatrack ");
        } else {
            MM_LOGI_AS("prepare", "[%s] %s can't get the track[%d] ", trackIndex);
        }
        *prepared = false;
        return true;
    }
    MM_LOGI_AS("prepare", "[%s] %s track[%d] is added on the group track info", info->mTrackID);
    // A member that failed to prepare but has a description is filed too, so release() reaches it.
    // With a duplicate id both maps keep the first entry.
    mGroupTrackInfo->add(info->mTrackID, info);
    mTracks.emplace(info->mTrackID, track);
    // Observers are registered under the slot, not the track id, and members without one are
    // skipped.
    if (android::sp<android::AMessage> observer = track->getObserver()) {
        mBokehSolutionHandler->registerObserver(slot, observer);
    }
    return true;
}

// The base class goes first because the members are created from mMediaItem.
int TrackGroup::prepare(const std::shared_ptr<InputMediaItem>& item, int trackIndex) {
    const int base = MediaTrack::prepare(item, trackIndex);
    MM_LOGI("[%s] %s enter mediaItem[%d]", item ? item->getID() : -1);
    if (base != 0) return base;
    clearFrameOutputs();
    // Must exist before the first addMember, which registers observers on it without a null check.
    mBokehSolutionHandler = new BokehSolutionHandler(mContext, mGroupTrackInfo, mMediaItem, mNotify);
    mBokehSolutionHandler->initialize();
    // A member that fails to prepare fails the item, so that its processor falls back instead of waiting.
    bool prepared = true;
    // The chain stops at the first member that cannot be created. If the depth member is created
    // but fails to prepare, the metadata member is still added, and the error is returned further
    // down.
    const bool made = addMember(kTypeVideo, kMainTrackIndex, true, BokehSolutionHandler::kSlotMain, &prepared) &&
                      addMember(kTypeDepth, kDepthTrackIndex, true, BokehSolutionHandler::kSlotDepth, &prepared) &&
                      addMember(kTypeMetadata, kAnyMetadataTrack, false, BokehSolutionHandler::kSlotMetadata, &prepared);
    if (!made) return kNoComponent;
    mBokehSolutionHandler->setMediaTrack(shared_from_this());
    if (!prepared) {
        MM_LOGE("[%s] %s mediaItem[%d] a member failed to prepare", itemId());
        return kUnknownError;
    }
    return 0;
}

// Supplies the next frame from the bokeh handler, or null when there is no handler or it has
// nothing to give.
std::shared_ptr<OutputChunk> TrackGroup::pullFrameOutput() {
    if (mBokehSolutionHandler == nullptr) return nullptr;
    std::shared_ptr<OutputChunk> chunk = mBokehSolutionHandler->getFrameOutput();
    if (!chunk) return nullptr;
    std::shared_ptr<InputMediaLayer> layer = mMediaItem ? mMediaItem->getParent().lock() : nullptr;
    // The parent layer is held weakly, so its id becomes -1 if the layer is gone.
    chunk->layerIndex = layer ? layer->getID() : -1;
    std::shared_ptr<MultimediaContext> ctx = mContext.lock();
    // The first and last frames are kept only when the context has at least two graphic buffers.
    if (ctx && ctx->getNumOfGraphicBuffers() >= kMinBuffersForTransitions) {
        // The base version is named to avoid the override below, which would log for each frame
        // once one is stored.
        if (!MediaTrack::getFirstFrameOutput()) setFirstFrameOutput(chunk);
        // End-of-stream and padding chunks do not replace the stored last frame. Flags are
        // compared as whole values, not as bits.
        if (chunk->flags != OutputChunk::kFlagEos && chunk->flags != OutputChunk::kFlagPadding &&
            chunk->flags != OutputChunk::kFlagEndPadding) {
            setLastFrameOutput(chunk);
        }
    }
    return chunk;
}

std::shared_ptr<OutputChunk> TrackGroup::getFirstFrameOutput() {
    std::shared_ptr<OutputChunk> chunk = MediaTrack::getFirstFrameOutput();
    if (chunk) MM_LOGI("[%s] %s enter. outputChunk timeStamp = %ld", static_cast<long>(chunk->absoluteTimeMs));
    return chunk;
}

std::shared_ptr<OutputChunk> TrackGroup::getLastFrameOutput() {
    std::shared_ptr<OutputChunk> chunk = MediaTrack::getLastFrameOutput();
    if (chunk) MM_LOGI("[%s] %s enter. outputChunk timeStamp = %ld", static_cast<long>(chunk->absoluteTimeMs));
    return chunk;
}

// The handler is paused before the first member moves and flushed after the last one has, so
// frames from the old position are not mixed with the new.
bool TrackGroup::seekTo(int64_t absoluteSeekTimeUs, SeekMode mode) {
    MM_LOGI("[%s] %s enter seekTimeMs %ld", static_cast<long>(absoluteSeekTimeUs / 1000));
    if (mBokehSolutionHandler == nullptr) return false;
    mBokehSolutionHandler->Pause();
    int count = 0;
    bool accepted = false;
    for (auto& member : mTracks) {
        // The member is called before the results are combined; putting the call inside the ||
        // would skip the remaining members once one had accepted.
        const bool result = member.second->seekTo(absoluteSeekTimeUs, mode);
        accepted = accepted || result;
        MM_LOGI("[%s] %s result = %d, count = %d", result ? 1 : 0, ++count);
    }
    mBokehSolutionHandler->updateItem(true);
    mBokehSolutionHandler->flush();
    return accepted;
}

// Pauses the handler before the members go away and finalizes it after them. Clearing the map
// makes a repeated call find no members to release.
void TrackGroup::release() {
    MM_LOGI("[%s] %s enter mediaItem[%d]", itemId());
    if (mBokehSolutionHandler != nullptr) mBokehSolutionHandler->Pause();
    int count = 0;
    for (auto& member : mTracks) {
        member.second->release();
        if (mBokehSolutionHandler != nullptr) mBokehSolutionHandler->unRegisterObserver(member.first);
        MM_LOGI("[%s] %s count = %d", ++count);
    }
    mTracks.clear();
    if (mBokehSolutionHandler != nullptr) mBokehSolutionHandler->finalize();
    clearFrameOutputs();
}

// Reads the member's id out of the format so that the posted change can find its way back through
// handleFormatChanged. The id is -1 when the format is null or has none.
void TrackGroup::notifyFormatChanged(const android::sp<android::AMessage>& format) {
    int32_t trackId = -1;
    if (format != nullptr) format->findInt32("trackId", &trackId);
    postFormatChanged(format, trackId);
}

// Passes the change to the member filed under its track id: a format with trackId 3 goes to member
// 3. An id without a member is logged and dropped.
void TrackGroup::handleFormatChanged(const android::sp<android::AMessage>& format) {
    int32_t trackId = -1;
    if (format != nullptr) format->findInt32("trackId", &trackId);
    auto it = mTracks.find(trackId);
    if (it == mTracks.end()) {
        MM_LOGE("[%s] %s invalid track id %d", trackId);
        return;
    }
    it->second->handleFormatChanged(format);
}

// Null when the task is null or has no "data" task; the callers below then do nothing.
std::shared_ptr<VUVurevoruvo::Task> TrackGroup::requestData(const std::shared_ptr<VUVurevoruvo::Task>& task) const {
    std::shared_ptr<VUVurevoruvo::Task> data;
    if (task) task->findTask("data", &data);
    return data;
}

// A detected object takes precedence over a point. The point is used only if both coordinates are
// zero or more, so a request with focusX 320 and no focusY keeps -1 for the latter and changes
// nothing. seekTimeMs is passed on as -1 when absent.
void TrackGroup::changePortraitVideoFocus(const std::shared_ptr<VUVurevoruvo::Task>& task) {
    MM_LOGI("[%s] %s enter ");
    std::shared_ptr<VUVurevoruvo::Task> data = requestData(task);
    if (!data || mBokehSolutionHandler == nullptr) return;
    std::shared_ptr<void> detection;
    int32_t focusX = -1, focusY = -1;
    int64_t seekTimeMs = -1;
    data->findSharedPtr("detectionInfo", &detection);
    data->findInt("focusX", &focusX);
    data->findInt("focusY", &focusY);
    data->findAsLong("seekTimeMs", &seekTimeMs);
    if (detection) {
        // shared_ptr<void> carries no type, so the sender must have stored a _detectionInfo under
        // this key; the same holds for the key frame casts below.
        mBokehSolutionHandler->setFocusChange(seekTimeMs, static_cast<_detectionInfo*>(detection.get())->id);
    } else if (focusX >= 0 && focusY >= 0) {
        mBokehSolutionHandler->setFocusChange(seekTimeMs, focusX, focusY);
    } else {
        MM_LOGE("[%s] %s can't change portrait video focus ");
    }
}

// Only the id of the key frame reaches the handler, so the object is not needed after the call.
void TrackGroup::changePortraitVideoFrame(const std::shared_ptr<VUVurevoruvo::Task>& task) {
    MM_LOGI("[%s] %s enter ");
    std::shared_ptr<VUVurevoruvo::Task> data = requestData(task);
    std::shared_ptr<void> keyFrame;
    if (!data || mBokehSolutionHandler == nullptr || !data->findSharedPtr("keyFrames", &keyFrame) || !keyFrame) return;
    mBokehSolutionHandler->setKeyFrames(static_cast<_tag_KeyFrame*>(keyFrame.get())->id);
}

void TrackGroup::changePortraitVideoFrameList(const std::shared_ptr<VUVurevoruvo::Task>& task) {
    MM_LOGI("[%s] %s enter ");
    std::shared_ptr<VUVurevoruvo::Task> data = requestData(task);
    std::shared_ptr<void> list;
    if (!data || mBokehSolutionHandler == nullptr || !data->findSharedPtr("keyFrameList", &list) || !list) return;
    // Unlike the single key frame, the list is passed as a shared pointer, so the handler can
    // share its ownership beyond this request.
    mBokehSolutionHandler->setKeyFrameList(std::static_pointer_cast<_tag_metaKeyFrame>(list));
}

void TrackGroup::deletePortraitVideoFrame(const std::shared_ptr<VUVurevoruvo::Task>& task) {
    MM_LOGI("[%s] %s enter ");
    std::shared_ptr<VUVurevoruvo::Task> data = requestData(task);
    if (!data || mBokehSolutionHandler == nullptr) return;
    int32_t keyFrameId = 0;
    data->findInt("keyFrameId", &keyFrameId);
    // Negative ids are ignored, while 0 counts as a valid id.
    if (keyFrameId >= 0) mBokehSolutionHandler->deleteKeyFrames(keyFrameId);
}

}  // namespace ROVivazevazo
