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
class AnimatedImage;
class Audio;
class FragmentAudio;
class Image;
class PortraitVideo;
class PVFrameInfo;
class Video;
}  // namespace ZUCore

namespace ROVivazevazo {

class MultimediaContext;
class Video;

class CoreConverter {
public:
    explicit CoreConverter(const std::weak_ptr<MultimediaContext>& context);

    // The registry key of an element: "I" + id for items, "L" + id for layers, "G" + id for the layer group,
    // the id alone otherwise.
    static std::string requestKey(ZUCore::ElementType type, int id);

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
