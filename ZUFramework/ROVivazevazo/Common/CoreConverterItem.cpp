// Carries the editor's timeline items over to the clips in the context's ItemManager. The first
// request for an item only registers a clip with its id; a later request finds that clip and fills
// it. Filling hands the incoming values to updateDirty first and runs the matching setters after
// it, so the clip still holds its previous values during that call. The portrait overload handles
// its own fields and then goes through the two-argument video overload, which also serves plain
// video items. Items must be non-null, as they are dereferenced at once.
#define LOG_TAG "MediaCoreConverter"
#include "ROVivazevazo/Common/ContentManager.h"
#include "ROVivazevazo/Common/CoreConverter.h"
#include "ROVivazevazo/Common/ElementManagers.h"
#include "ROVivazevazo/Common/MultimediaContext.h"
#include "ROVivazevazo/Common/MultimediaLog.h"
#include "ROVivazevazo/Storage/Content.h"
#include "ROVivazevazo/Storage/Item/InputAudioItem.h"
#include "ROVivazevazo/Storage/Item/InputEmptyItem.h"
#include "ROVivazevazo/Storage/Item/InputPortraitVideoItem.h"
#include "ROVivazevazo/Storage/Item/InputVideoItem.h"
#include "ROVivazevazo/Storage/ZMFData.h"
#include "editmodel/Item.h"
#include "editmodel/Region.h"

namespace ROVivazevazo {

namespace {

constexpr const char* kConvert = "convert";

// The clip under the item's key; when there is none a new T is registered with the item's id, its creation
// line is logged and null returned.
template <typename T>
std::shared_ptr<InputMediaItem> findOrAddClip(const std::shared_ptr<MultimediaContext>& context,
                                              const ZUCore::Element& element, const char* operation,
                                              const char* createdLine, std::string* key) {
    *key = CoreConverter::requestKey(ZUCore::ELEMENT_ITEM, element.getId());
    auto items = context ? context->getItemManager() : nullptr;
    // The caller gets null here as well, so a missing context or manager looks the same to it as a
    // newly registered clip.
    if (!items) return nullptr;
    if (auto found = items->get(*key)) return found;
    // The type chosen by the caller fixes the kind of clip for this key, since add never replaces
    // an entry. A later request through another overload finds this same clip.
    auto clip = std::make_shared<T>(context);
    clip->setID(element.getId());
    items->add(*key, clip);
    // createdLine is the format itself and must take exactly three strings: module, operation and
    // key.
    __android_log_print(ANDROID_LOG_DEBUG, LOG_TAG, createdLine, kLogModule, operation, key->c_str());
    return nullptr;
}

// The item's content from the registry, logged when missing.
std::shared_ptr<Content> contentOf(const std::shared_ptr<MultimediaContext>& context, const ZUCore::Item& item,
                                   const char* operation, const char* missingLine) {
    auto contents = context ? context->getContentManager() : nullptr;
    auto content = contents ? contents->get(item.getContent()) : nullptr;
    // missingLine serves as the format and must take two strings, module and operation. Callers
    // pass a null result on to setContent too.
    if (!content) __android_log_print(ANDROID_LOG_DEBUG, LOG_TAG, missingLine, kLogModule, operation);
    return content;
}

// Fills the fields that video and audio items have in common. Callers pass the same object as item
// and as audio, because those items are both; the video overload adds deflicker and FRC itself
// before updateDirty.
void fillMediaTail(MediaItemDirtyParam& param, const ZUCore::Item& item, const ZUCore::ItemAudio& audio,
                   const std::shared_ptr<AudioSegmentMap>& map) {
    param.padding = item.getPadding();
    param.duration = item.getDuration();
    param.audioSegmentMap = map;
    param.media.startContentTime = audio.getStartContentTimeMs();
    param.media.endContentTime = audio.getEndContentTimeMs();
    param.media.volume = audio.getVolume();
    param.media.fadeInDuration = audio.getFadeInDuration();
    param.media.fadeOutDuration = audio.getFadeOutDuration();
}

// Builds a new list and never returns null: a missing source list gives an empty one, and null
// entries are dropped, so three entries with one null among them give two regions. withFrc changes
// only the log line; the FRC flag is not carried into Region.
std::shared_ptr<RegionList> convertRegions(const ZUCore::Item& item, bool withFrc) {
    auto list = std::make_shared<RegionList>();
    auto source = item.getRegionList();
    if (!source) return list;
    for (const auto& r : *source) {
        if (!r) continue;
        list->push_back(std::make_shared<Region>(r->getStartTime(), r->getEndTime(), r->getSpeed()));
        if (withFrc) {
            MM_LOGD_AS(kConvert,
                       "[%s] %s addRegion regionStartTime = %ld, regionEndTime = %ld , regionSpeed= %f, isFrcOn = %d ",
                       static_cast<long>(r->getStartTime()), static_cast<long>(r->getEndTime()),
                       static_cast<double>(r->getSpeed()), r->isFrcOn());
        } else {
            MM_LOGD_AS(kConvert, "[%s] %s addRegion regionStartTime = %ld, regionEndTime = %ld , regionSpeed= %f ",
                       static_cast<long>(r->getStartTime()), static_cast<long>(r->getEndTime()),
                       static_cast<double>(r->getSpeed()));
        }
    }
    return list;
}

// Converts into a new map, so the clip never shares the editor's own map object. The log lines put
// the speaker key where other lines have the operation name.
void storeSpeakers(CoreConverter& converter, InputMediaItem& clip,
                   const std::shared_ptr<ZUCore::SpeakerIDInfoMap>& source) {
    auto map = newSpeakerIDInfoMap();
    converter.convertSpeakerIDInfoMap(map, source);
    clip.setSpeakerIDInfoMap(map);
    for (const auto& entry : *map) {
        MM_LOGD_AS(entry.first.c_str(), "[%s] %s,%f", static_cast<double>(entry.second->lastValue()));
    }
}

}  // namespace

bool CoreConverter::convert(const std::shared_ptr<ZUCore::VideoItem>& item) {
    auto context = mContext.lock();
    std::string key;
    auto found = findOrAddClip<InputVideoItem>(context, *item, kConvert, "[%s] %s VideoItem created : key = %s", &key);
    // Null covers a clip registered just now, which stays without the item's values until the next
    // request, and a missing context; both count as handled.
    if (!found) return true;
    MM_LOGD_AS(kConvert, "[%s] %s update VideoItem : key =  %s", key.c_str());
    // A clip of another kind under this key is left untouched, and the result is still true.
    if (auto clip = std::dynamic_pointer_cast<InputVideoItem>(found)) convert(item, clip);
    return true;
}

bool CoreConverter::convert(const std::shared_ptr<ZUCore::VideoItem>& item, const std::shared_ptr<InputVideoItem>& clip) {
    auto context = mContext.lock();
    MediaItemDirtyParam param;
    // This one map is handed to updateDirty through param and to the clip further down.
    auto segments = newAudioSegmentMap();
    convertAudioSegmentMap(segments, item->getAudioSegmentMap());
    fillMediaTail(param, *item, *item, segments);
    param.media.deflicker = item->isEnableDeflicker();
    param.media.frc = item->isEnableFRC();
    clip->updateDirty(param);

    auto content = contentOf(context, *item, kConvert, "[%s] %s content is null");
    // A null content takes neither branch, as contentOf has already logged it. Content that is not
    // a Video is logged as an error and still given to the clip, while recording mode, slow-motion
    // flag and ZMF data are not set from it.
    if (auto video = std::dynamic_pointer_cast<Video>(content)) {
        clip->setRecordingMode(video->getRecordingMode());
        clip->setIsSlowMotion(video->isSlowMotion());
        MM_LOGD_AS(kConvert, "[%s] %s isSlowMotion = %d, recordingMode = %d ", video->isSlowMotion(),
                   video->getRecordingMode());
        if (video->isSlowMotion()) {
            const SlowVideoInfo& slow = video->getSlowVideoInfo();
            auto zmf = std::make_shared<ZMFData>(slow.numOfSvcLayer, slow.captureFrameRate, slow.inputFrameRate,
                                                 video->getRecordingMode());
            // Both times at zero mean that there is no super slow section to set. One non-zero end
            // is enough, so a section from 0 to 400 is still passed on.
            if (slow.superSlowStartTime != 0 || slow.superSlowEndTime != 0) {
                zmf->setSuperSlowTime(slow.superSlowStartTime, slow.superSlowEndTime);
            }
            clip->setZMFData(zmf);
        }
    } else if (content) {
        MM_LOGE_AS(kConvert, "[%s] %s content %d of item %d is not a video", content->getID(), item->getId());
    }
    clip->setContent(content);
    clip->setDuration(item->getDuration());
    clip->setPadding(item->getPadding());
    clip->setStartContentTimeMs(item->getStartContentTimeMs());
    clip->setEndContentTimeMs(item->getEndContentTimeMs());
    clip->setVolume(item->getVolume());
    storeSpeakers(*this, *clip, item->getSpeakerIDInfoMap());
    const ZUMath::Vector3& rotation = item->getRotation();
    clip->setRotation({rotation.x, rotation.y, rotation.z});
    auto regions = convertRegions(*item, true);
    // Compares the request with the flags the clip still holds, so it must run before
    // setDeflickerOn and setFrcOn below, which overwrite them. Turning FRC on gives true for that
    // request and false for the next one with the same settings.
    const bool specialShot = item->isEnableFRC() != clip->isFRCOn() || item->isEnableDeflicker() != clip->isDeflickerOn();
    clip->setDirtyOnSpecialShot(specialShot);
    clip->setAudioSegmentMap(segments);
    clip->setNotifyPcmInfo(item->isNotifyPcmInfo());
    clip->setRegionList(regions);
    clip->setDeflickerOn(item->isEnableDeflicker());
    clip->setFrcOn(item->isEnableFRC());
    clip->setFadeInDuration(item->getFadeInDuration());
    clip->setFadeOutDuration(item->getFadeOutDuration());
    return true;
}

bool CoreConverter::convert(const std::shared_ptr<ZUCore::AudioItem>& item) {
    auto context = mContext.lock();
    std::string key;
    // Stays with the InputMediaItem interface and needs no cast, so the clip under the key is
    // updated whatever its kind.
    auto clip = findOrAddClip<InputAudioItem>(context, *item, kConvert, "[%s] %s AudioItem created : key = %s", &key);
    if (!clip) return true;
    MediaItemDirtyParam param;
    auto segments = newAudioSegmentMap();
    convertAudioSegmentMap(segments, item->getAudioSegmentMap());
    fillMediaTail(param, *item, *item, segments);
    clip->updateDirty(param);
    MM_LOGD_AS(kConvert, "[%s] %s update AudioItem : key =  %s", key.c_str());
    clip->setContent(contentOf(context, *item, kConvert, "[%s] %s content is null"));
    clip->setVolume(item->getVolume());
    clip->setDuration(item->getDuration());
    clip->setPadding(item->getPadding());
    clip->setStartContentTimeMs(item->getStartContentTimeMs());
    clip->setEndContentTimeMs(item->getEndContentTimeMs());
    clip->setFadeInDuration(item->getFadeInDuration());
    clip->setFadeOutDuration(item->getFadeOutDuration());
    clip->setNotifyPcmInfo(item->isNotifyPcmInfo());
    storeSpeakers(*this, *clip, item->getSpeakerIDInfoMap());
    clip->setRegionList(convertRegions(*item, false));
    clip->setAudioSegmentMap(segments);
    return true;
}

bool CoreConverter::convert(const std::shared_ptr<ZUCore::FragmentAudioItem>& item) {
    auto context = mContext.lock();
    std::string key;
    auto found = findOrAddClip<InputFragmentAudioItem>(context, *item, kConvert,
                                                       "[%s] %s FragmentAudioItem created : key = %s", &key);
    // The cast turns a clip of another kind into null, so it ends like a newly registered one:
    // nothing is filled and the result is true.
    auto clip = std::dynamic_pointer_cast<InputFragmentAudioItem>(found);
    if (!clip) return true;
    MediaItemDirtyParam param;
    param.padding = item->getPadding();
    param.duration = item->getDuration();
    // Fragment audio sends its volume through param.fragment, not through param.media as
    // fillMediaTail does. The braces depend on the member order of that type.
    param.fragment = {item->getVolume(), item->isEnableOutro(), item->isEnableAnimation(),
                      item->getBodyFragmentCount()};
    clip->updateDirty(param);
    clip->setContent(contentOf(context, *item, kConvert, "[%s] %s content is nullptr"));
    clip->setDuration(item->getDuration());
    clip->setPadding(item->getPadding());
    // The content start is fixed at 0 for this kind of item; no end time, fades, regions or
    // segment map are passed on.
    clip->setStartContentTimeMs(0);
    clip->setVolume(item->getVolume());
    clip->setEnableOutro(item->isEnableOutro());
    clip->setEnableAnimation(item->isEnableAnimation());
    clip->setBodyFragmentCount(item->getBodyFragmentCount());
    MM_LOGD_AS(kConvert,
               "[%s] %s FragmentAudioItem volume : %d, enableOutro : %d, enableAnimation : %d, bodyFragmentCount : %d",
               clip->getVolume(), clip->isOutroEnabled(), clip->isAnimationEnabled(), clip->getBodyFragmentCount());
    return true;
}

// Takes the item as a plain Item, so only padding, duration and content are passed on. Empty items
// share the key space of the other kinds: id 7 is stored under "I7" whichever overload registered
// it.
bool CoreConverter::convertEmptyItem(const std::shared_ptr<ZUCore::Item>& item) {
    static constexpr const char* kOperation = "convertEmptyItem";
    auto context = mContext.lock();
    std::string key;
    auto clip =
        findOrAddClip<InputEmptyItem>(context, *item, kOperation, "[%s] %s EmptyItem created : key = %s", &key);
    if (!clip) return true;
    MediaItemDirtyParam param;
    param.padding = item->getPadding();
    param.duration = item->getDuration();
    clip->updateDirty(param);
    MM_LOGD_AS(kOperation, "[%s] %s update EmptyItem : key =  %s", key.c_str());
    clip->setContent(contentOf(context, *item, kOperation, "[%s] %s content is null"));
    clip->setDuration(item->getDuration());
    clip->setPadding(item->getPadding());
    return true;
}

bool CoreConverter::convert(const std::shared_ptr<ZUCore::PortraitVideoItem>& item) {
    auto context = mContext.lock();
    std::string key;
    auto found = findOrAddClip<InputPortraitVideoItem>(context, *item, kConvert,
                                                       "[%s] %s PortraitVideoItem created : key = %s", &key);
    auto clip = std::dynamic_pointer_cast<InputPortraitVideoItem>(found);
    if (!clip) return true;
    MM_LOGD_AS(kConvert, "[%s] %s update PortraitVideoItem : key =  %s", key.c_str());
    auto frameInfo = std::make_shared<PVFrameInfo>();
    // Without frame info in the item the clip still gets an object, holding only the initial
    // values of PVFrameInfo.
    if (item->getPVFrameInfo()) convertPVFrameInfo(*frameInfo, *item->getPVFrameInfo());
    clip->setPVFrameInfo(frameInfo);
    // Starts from a cleared struct, so an item without key frames gives defined, empty contents.
    // The same object goes into param and then to the clip.
    auto keyFrames = std::make_shared<_tag_metaKeyFrame>();
    *keyFrames = _tag_metaKeyFrame{};
    if (item->getPVKeyFrameList()) convertPVKeyFrameList(*keyFrames, *item->getPVKeyFrameList());
    // Covers only key frames and blur strength; the call at the end of this method runs
    // updateDirty again with the common media fields.
    PortraitVideoItemDirtyParam param;
    param.keyFrameList = keyFrames;
    param.blurStrength = item->getBlurStrength();
    clip->updateDirty(param);
    clip->setPVKeyFrameList(keyFrames);
    clip->setBlurStrength(item->getBlurStrength());
    // With both pointers cast to their video types this selects the two-argument overload, which
    // fills the clip directly and does no second lookup.
    convert(std::static_pointer_cast<ZUCore::VideoItem>(item), std::static_pointer_cast<InputVideoItem>(clip));
    return true;
}

}  // namespace ROVivazevazo
