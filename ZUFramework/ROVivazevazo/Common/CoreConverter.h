// Mirrors the edit model into the multimedia timeline: contents, audio envelopes and portrait-video records.
// Runs on the "RoVivazevazo" thread only; it keeps no state but a weak reference to its context, whose
// registries tell whether an element was seen before.
#pragma once

#include <memory>
#include <string>

#include "ROVivazevazo/Storage/AudioSegment.h"
#include "ROVivazevazo/Storage/PortraitVideoInfo.h"
#include "editmodel/AudioSegment.h"
#include "editmodel/SpeakerIDInfo.h"
#include "editmodel/ZuCoreTypes.h"

namespace ZUCore {
class AnalyzeInfo;
class AnimatedImage;
class Audio;
class AudioItem;
class AudioLayer;
class ExportInfo;
class Content;
class Element;
class FragmentAudio;
class FragmentAudioItem;
class Image;
class Item;
class Layer;
class MediaLayer;
class PortraitVideo;
class PortraitVideoItem;
class PVFrameInfo;
class TransitionAnimation;
class Video;
class VideoItem;
}  // namespace ZUCore

namespace ROVivazevazo {

class InputVideoItem;
class MultimediaContext;
class Video;

class CoreConverter {
public:
    explicit CoreConverter(const std::weak_ptr<MultimediaContext>& context);

    // The registry key of an element: "I" + id for items, "L" + id for layers, "G" + id for the layer group,
    // the id alone otherwise.
    static std::string requestKey(ZUCore::ElementType type, int id);

    // Dispatch by element, content, item and layer kind; false for kinds without a timeline object.
    bool convert(const std::shared_ptr<ZUCore::Element>& element);
    bool convert(const std::shared_ptr<ZUCore::Content>& content);
    bool convert(const std::shared_ptr<ZUCore::Item>& item);
    bool convert(const std::shared_ptr<ZUCore::Layer>& layer);
    // Layers: created with their id, then their volume is compared and stored. Always true.
    bool convert(const std::shared_ptr<ZUCore::MediaLayer>& layer);
    bool convert(const std::shared_ptr<ZUCore::AudioLayer>& layer);
    // Transitions: created with id and name, then duration and targets; false while a target clip is missing.
    bool convert(const std::shared_ptr<ZUCore::TransitionAnimation>& transition);
    // Export settings: the output part once per settings (replaced when they change before an export), the
    // input part once the source is described. True when the input description exists.
    bool convert(const std::shared_ptr<ZUCore::ExportInfo>& exportInfo);
    static int32_t convertVideoCodecType(int videoCodecType);

    // Fills the context's analysis request from the edit model's; false when the target is refused.
    bool convert(const std::shared_ptr<ZUCore::AnalyzeInfo>& analyzeInfo);

    // Removal is done by the engine front and the player model. Always true.
    bool remove(const std::shared_ptr<ZUCore::Element>& element);

    // Clips: created with their id, then compared (updateDirty) and filled. Always true.
    bool convert(const std::shared_ptr<ZUCore::VideoItem>& item);
    bool convert(const std::shared_ptr<ZUCore::VideoItem>& item, const std::shared_ptr<InputVideoItem>& clip);
    bool convert(const std::shared_ptr<ZUCore::AudioItem>& item);
    bool convert(const std::shared_ptr<ZUCore::FragmentAudioItem>& item);
    bool convert(const std::shared_ptr<ZUCore::PortraitVideoItem>& item);
    bool convertEmptyItem(const std::shared_ptr<ZUCore::Item>& item);

    // Contents: the first conversion of an element makes the timeline content with its id and name, the next
    // ones fill it. Always true.
    bool convert(const std::shared_ptr<ZUCore::Video>& video);
    bool convert(const std::shared_ptr<ZUCore::PortraitVideo>& portraitVideo);
    bool convert(const std::shared_ptr<ZUCore::Video>& video, const std::shared_ptr<Video>& content);
    bool convert(const std::shared_ptr<ZUCore::Image>& image);
    bool convert(const std::shared_ptr<ZUCore::AnimatedImage>& animatedImage);
    bool convert(const std::shared_ptr<ZUCore::Audio>& audio);
    bool convert(const std::shared_ptr<ZUCore::FragmentAudio>& fragmentAudio);

    // Adds a copy of each segment of in to out under its map key; entries already in out stay. Always true.
    bool convertAudioSegmentMap(const std::shared_ptr<AudioSegmentMap>& out,
                                const std::shared_ptr<ZUCore::AudioSegmentMap>& in);
    // Adds a copy of each speaker record of in to out under its map key; entries already in out stay.
    bool convertSpeakerIDInfoMap(const std::shared_ptr<SpeakerIDInfoMap>& out,
                                 const std::shared_ptr<ZUCore::SpeakerIDInfoMap>& in);

    // Portrait-video copies; the key-frame list copies at most its 1000 slots. Always true.
    bool convertPVDetectionInfo(_detectionInfo& out, ZUCore::_detectionInfo& in);
    bool convertPVKeyFrame(_tag_KeyFrame& out, ZUCore::_tag_KeyFrame& in);
    bool convertPVKeyFrameList(_tag_metaKeyFrame& out, ZUCore::_tag_metaKeyFrame& in);
    bool convertPVFrameInfo(PVFrameInfo& out, ZUCore::PVFrameInfo& in);

private:
    std::weak_ptr<MultimediaContext> mContext;
};

}  // namespace ROVivazevazo
