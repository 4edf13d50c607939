// Converts the edit model's contents into timeline contents kept in the content registry. Each
// conversion looks its content up by id: the first one registers an object with just id and name,
// a later one fills it, so an element must be converted twice before its further values are there.
// Where a fill calls updateDirty, it does so ahead of the setters, so that the new values still
// meet the old ones. A missing registry is logged and otherwise ignored, as is a wrong kind where
// the kind is checked; the result stays true.
#define LOG_TAG "MediaCoreConverter"
#include <algorithm>

#include "ROVivazevazo/Common/ContentManager.h"
#include "ROVivazevazo/Common/CoreConverter.h"
#include "ROVivazevazo/Common/MultimediaContext.h"
#include "ROVivazevazo/Common/MultimediaLog.h"
#include "ROVivazevazo/Storage/Content.h"
#include "editmodel/Content.h"
#include "editmodel/SlowVideoInfo.h"

namespace ROVivazevazo {

namespace {

// The content registered under the element's id. When there is none, a new T with the element's id and name
// is registered and null returned: the next conversion fills it.
template <typename T>
std::shared_ptr<Content> findOrAdd(const std::weak_ptr<MultimediaContext>& weakContext,
                                   const ZUCore::Element& element, bool* created) {
    *created = false;
    auto context = weakContext.lock();
    auto manager = context ? context->getContentManager() : nullptr;
    if (!manager) {
        // Null with created still false: the callers take this as nothing to do and return true.
        MM_LOGE_AS("convert", "[%s] %s no content manager for content %d", element.getId());
        return nullptr;
    }
    // What is found is returned whatever its kind; callers that need a given class check it
    // through asKind.
    if (auto found = manager->get(element.getId())) return found;
    auto content = std::make_shared<T>();
    // The id must be set before add, which files the content under getID().
    content->setID(element.getId());
    content->setName(element.getName());
    manager->add(content);
    *created = true;
    // The new content is returned too, and created tells the caller to leave it unfilled this
    // time.
    return content;
}

// A found content of another kind than the element's is left alone.
template <typename T>
std::shared_ptr<T> asKind(const std::shared_ptr<Content>& content, int id) {
    // Null when the kind does not match, which the callers take as nothing to update. The content
    // itself must not be null, as its type is read for the log.
    auto typed = std::dynamic_pointer_cast<T>(content);
    if (!typed) {
        MM_LOGE_AS("convert", "[%s] %s content %d is of type %d, not updated", id, content->getContentType());
    }
    return typed;
}

// Envelopes are converted into a new map on every update, so that changed or removed segments take effect;
// a map that differs from the stored one makes the content dirty.
template <typename C>
void replaceSegmentMap(CoreConverter& converter, C& content, const std::shared_ptr<ZUCore::AudioSegmentMap>& in) {
    // A null source leaves this map empty, so an envelope removed from the element is removed here
    // too.
    auto map = std::make_shared<AudioSegmentMap>();
    converter.convertAudioSegmentMap(map, in);
    // The comparison has to come before the map is stored. It can only raise the dirty flag, so a
    // mark set earlier survives an equal map.
    if (!AudioSegment::isAudioSegmentMapEqual(map, content.getAudioSegmentMap())) content.setDirty(true);
    content.setAudioSegmentMap(map);
}

// The lists are duplicated so that the content does not share them with the edit model; a null
// list becomes an empty one.
template <typename T>
std::shared_ptr<std::vector<T>> copyList(const std::shared_ptr<std::vector<T>>& in) {
    return in ? std::make_shared<std::vector<T>>(*in) : std::make_shared<std::vector<T>>();
}

}  // namespace

bool CoreConverter::convert(const std::shared_ptr<ZUCore::Video>& video) {
    bool created = false;
    auto content = findOrAdd<Video>(mContext, *video, &created);
    // Stops on a missing registry as well as on a content just created.
    if (!content || created) return true;
    if (auto typed = asKind<Video>(content, video->getId())) convert(video, typed);
    return true;
}

bool CoreConverter::convert(const std::shared_ptr<ZUCore::PortraitVideo>& portraitVideo) {
    bool created = false;
    auto content = findOrAdd<PortraitVideo>(mContext, *portraitVideo, &created);
    if (!content || created) return true;
    // Only what a Video holds is filled here: the upcast leads to the same two-argument conversion
    // as for a plain video.
    if (auto typed = asKind<Video>(content, portraitVideo->getId())) {
        convert(std::static_pointer_cast<ZUCore::Video>(portraitVideo), typed);
    }
    return true;
}

bool CoreConverter::convert(const std::shared_ptr<ZUCore::Video>& video, const std::shared_ptr<Video>& content) {
    const std::string& path = video->getFilePath();
    const auto editSlow = video->getSlowVideoInfo();
    // Stays at its defaults unless the video is slow motion and has a record, so data from an
    // earlier slow-motion state is overwritten.
    SlowVideoInfo slow;
    if (video->isSlowMotion() && editSlow) {
        slow.inputFrameRate = editSlow->getInputFrameRate();
        slow.captureFrameRate = editSlow->getCaptureFrameRate();
        slow.numOfSvcLayer = editSlow->getNumOfSvcLayer();
        slow.superSlowStartTime = editSlow->getSuperSlowStartTime();
        slow.superSlowEndTime = editSlow->getSuperSlowEndTime();
    }
    VideoDirtyParam param;
    param.filePath = path;
    param.isSlowMotion = video->isSlowMotion();
    param.recordingMode = video->getRecordingMode();
    param.frameRate = video->getFrameRate();
    param.slowVideoInfo = slow;
    param.fileOffset = video->getFileOffset();
    param.fileLength = video->getFileLength();
    param.colorType = video->getColorType();
    content->updateDirty(param);

    MM_LOGD_AS("convert", "[%s] %s Video update : %d, path = %s, offset = %ld, length = %ld durationMs %ld",
               video->getId(), path.c_str(), static_cast<long>(video->getFileOffset()),
               static_cast<long>(video->getFileLength()), static_cast<long>(video->getDuration()));
    content->setFilePath(path);
    content->setRecordingMode(video->getRecordingMode());
    content->setIsSlowMotion(video->isSlowMotion());
    content->setFrameRate(video->getFrameRate());
    content->setDurationMs(video->getDuration());
    content->setSlowVideoInfo(slow);
    content->setContentColorType(video->getColorType());
    // The envelopes are no part of VideoDirtyParam; this call compares them and marks the content
    // itself.
    replaceSegmentMap(*this, *content, video->getAudioSegmentMap());
    content->setFileLength(video->getFileLength());
    content->setFileOffset(video->getFileOffset());
    return true;
}

bool CoreConverter::convert(const std::shared_ptr<ZUCore::Image>& image) {
    bool created = false;
    // No kind check follows: the calls below go through the common Content interface.
    auto content = findOrAdd<Image>(mContext, *image, &created);
    if (!content) return true;
    if (created) {
        MM_LOGD_AS("convert", "[%s] %s Image created : %d, path = %s", image->getId(), image->getFilePath().c_str());
        return true;
    }
    ContentDirtyParam param;
    param.filePath = image->getFilePath();
    content->updateDirty(param);
    content->setContentColorType(image->getColorType());
    content->setFilePath(image->getFilePath());
    return true;
}

bool CoreConverter::convert(const std::shared_ptr<ZUCore::AnimatedImage>& animatedImage) {
    bool created = false;
    // Animated images are kept as Image in the timeline, like still ones. A later conversion
    // updates just the colour type.
    auto content = findOrAdd<Image>(mContext, *animatedImage, &created);
    if (!content) return true;
    if (created) {
        MM_LOGD_AS("convert", "[%s] %s AnimatedImage created : %d", animatedImage->getId());
        return true;
    }
    content->setContentColorType(animatedImage->getColorType());
    MM_LOGD_AS("convert", "[%s] %s AnimatedImage is updated %d", animatedImage->getId());
    return true;
}

bool CoreConverter::convert(const std::shared_ptr<ZUCore::Audio>& audio) {
    bool created = false;
    auto found = findOrAdd<Audio>(mContext, *audio, &created);
    if (!found) return true;
    if (created) {
        MM_LOGD_AS("convert", "[%s] %s Audio created : %d, path = %s", audio->getId(), audio->getFilePath().c_str());
        return true;
    }
    auto content = asKind<Audio>(found, audio->getId());
    if (!content) return true;
    ContentDirtyParam param;
    param.filePath = audio->getFilePath();
    content->updateDirty(param);
    content->setFilePath(audio->getFilePath());
    content->setDurationMs(audio->getDuration());
    MM_LOGD_AS("convert", "[%s] %s Audio update : %d, path = %s durationMs %ld", audio->getId(),
               audio->getFilePath().c_str(), static_cast<long>(audio->getDuration()));
    // A changed envelope marks the content dirty on its own, even when the path compared above is
    // unchanged.
    replaceSegmentMap(*this, *content, audio->getAudioSegmentMap());
    return true;
}

bool CoreConverter::convert(const std::shared_ptr<ZUCore::FragmentAudio>& fragmentAudio) {
    bool created = false;
    auto found = findOrAdd<FragmentAudio>(mContext, *fragmentAudio, &created);
    if (!found) return true;
    if (created) {
        MM_LOGD_AS("convert", "[%s] %s FragmentAudio created id : %d", fragmentAudio->getId());
        return true;
    }
    auto content = asKind<FragmentAudio>(found, fragmentAudio->getId());
    if (!content) return true;
    // One copy of each list serves both the comparison and the content, so both get the same
    // values.
    auto bodyPaths = copyList(fragmentAudio->getBodyPathList());
    auto bodyDurations = copyList(fragmentAudio->getBodyDurationList());
    FragmentAudioDirtyParam param;
    param.introPath = fragmentAudio->getIntroPath();
    param.outroPath = fragmentAudio->getOutroPath();
    param.introDuration = fragmentAudio->getIntroDuration();
    param.outroDuration = fragmentAudio->getOutroDuration();
    param.bodyPaths = bodyPaths;
    param.bodyDurations = bodyDurations;
    content->updateDirty(param);
    content->setIntroPath(fragmentAudio->getIntroPath());
    content->setOutroPath(fragmentAudio->getOutroPath());
    content->setIntroDuration(fragmentAudio->getIntroDuration());
    content->setOutroDuration(fragmentAudio->getOutroDuration());
    content->setBodyPaths(bodyPaths);
    content->setBodyDurations(bodyDurations);
    return true;
}

}  // namespace ROVivazevazo
