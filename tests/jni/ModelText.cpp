/*
 * Turns parsed or stored edit-model objects into plain text, one "key=value" line per field, so
 * that the Java side can compare whole objects as strings. The describe functions at the end are
 * the entry points: most of them fill a local Text through the add helpers and return its string,
 * while strokes and point lists come back as bare one-line values. describeElement finds the
 * concrete class by dynamic_cast and passes the object on to the helper for that kind. Lines
 * appear in the order of the add calls, so moving a call changes the result. Nothing here changes
 * the model, and no state is kept between calls.
 */
#include "jni/ModelText.h"

#include <cstdio>
#include <sstream>
#include <vector>

#include "editmodel/AnalyzeInfo.h"
#include "editmodel/Animation.h"
#include "editmodel/AudioSegment.h"
#include "editmodel/BitmapBuffer.h"
#include "editmodel/Content.h"
#include "editmodel/DoodleItem.h"
#include "editmodel/DoodleStroke.h"
#include "editmodel/ExportInfo.h"
#include "editmodel/Filter.h"
#include "editmodel/FilterInfo.h"
#include "editmodel/Item.h"
#include "editmodel/Layer.h"
#include "editmodel/LayerGroup.h"
#include "editmodel/PortraitVideoInfo.h"
#include "editmodel/PreviewInfo.h"
#include "editmodel/Region.h"
#include "editmodel/SlowVideoInfo.h"
#include "editmodel/SpeakerIDInfo.h"
#include "editmodel/TransitionAnimation.h"
#include "math/Matrix.h"
#include "math/Vector2.h"
#include "math/Vector3.h"

namespace jnitest {
namespace {

// Formats with %g, which keeps six significant digits: the float nearest 0.1 prints as "0.1" and
// 1234567 as "1.23457e+06". Floats that differ only beyond the sixth digit therefore give the same
// text. The longest results, such as "-1.17549e-38", need 12 characters and fit the buffer easily.
std::string num(float value) {
    char text[32];
    std::snprintf(text, sizeof(text), "%g", value);
    return text;
}

// Joins count values with commas, so {1, 0.5, 0} gives "1,0.5,0". The caller vouches that values
// holds at least count floats. With a count of zero or less the pointer is not read and the result
// is empty.
std::string floats(const float* values, int count) {
    std::string text;
    for (int i = 0; i < count; ++i) {
        text += (i == 0 ? "" : ",") + num(values[i]);
    }
    return text;
}

std::string vec(const ZUMath::Vector2& v) {
    return num(v.x) + "," + num(v.y);
}
std::string vec(const ZUMath::Vector3& v) {
    return num(v.x) + "," + num(v.y) + "," + num(v.z);
}

// Collects the lines of one description. Each add returns the object itself, which allows the long
// call chains below. Keys and values are written as they are, without escaping, so a line break
// inside a name or path would show up as an extra line.
class Text {
public:
    // Takes whatever the stream can print, including string literals: for these the template is an
    // exact match and wins over the bool overload, which would need a pointer conversion.
    template <typename T>
    Text& add(const std::string& key, const T& value) {
        mOut << key << '=' << value << '\n';
        return *this;
    }
    // Being a plain function with an exact match, this wins over the template for bool arguments,
    // which would otherwise print as 1 or 0. The inner call passes a const char* and so reaches
    // the template, not this overload again.
    Text& add(const std::string& key, bool value) { return add(key, value ? "true" : "false"); }
    // Sends floats through num, so that a single value looks the same as one inside a
    // comma-separated list. The inner call passes a std::string and ends in the template.
    Text& add(const std::string& key, float value) { return add(key, num(value)); }
    std::string str() const { return mOut.str(); }

private:
    std::ostringstream mOut;
};

// Works on any class with these getters; items, layers and the layer group all use it. Both
// matrices are written as 16 floats in the order in which they lie in memory, with no transposing,
// so a change of the storage layout changes the text.
template <typename T>
void addTransform(Text& text, const T& target) {
    text.add("matrix", floats(target.getMatrix().data(), 16))
            .add("perspective", vec(target.getPerspective()))
            .add("perspectiveMatrix", floats(target.getPerspectiveMatrix().data(), 16))
            .add("position", vec(target.getPosition()))
            .add("scale", vec(target.getScale()))
            .add("rotation", vec(target.getRotation()))
            .add("width", target.getWidth())
            .add("height", target.getHeight());
}

// Tells a missing map ("segments=none") from an empty one ("segments=0"). Segment lines follow the
// iteration order of the map, and the map must hold no null segment, since entries are
// dereferenced directly.
void addSegments(Text& text, const std::shared_ptr<ZUCore::AudioSegmentMap>& map) {
    if (!map) {
        text.add("segments", "none");
        return;
    }
    text.add("segments", map->size());
    for (const auto& entry : *map) {
        std::string regions;
        // A segment may lack a region list; its region part then stays empty, just as for an empty
        // list.
        if (entry.second->getRegionList()) {
            for (const auto& region : *entry.second->getRegionList()) {
                regions += "[" + std::to_string(region->getStartTime()) + "," + std::to_string(region->getEndTime()) +
                           "," + std::to_string(region->getFadeInDuration()) + "," +
                           std::to_string(region->getFadeOutDuration()) + "," + num(region->getVolume()) + "]";
            }
        }
        // The map key goes into the line's key and the segment's own key into its value, so a
        // segment filed under the wrong key is visible. An enabled segment "a" without regions
        // gives "segment.a=a|on|".
        text.add("segment." + entry.first,
                 entry.second->getKey() + "|" + (entry.second->isEnable() ? "on" : "off") + "|" + regions);
    }
}

// Follows the pattern of addSegments: "none" for no map, a count of 0 for an empty one, and both
// the map key and the record's own key on the line. The data must hold at least getCount() floats,
// because that count alone bounds the read; a count of 0 leaves the last part empty.
void addSpeakers(Text& text, const std::shared_ptr<ZUCore::SpeakerIDInfoMap>& map) {
    if (!map) {
        text.add("speakers", "none");
        return;
    }
    text.add("speakers", map->size());
    for (const auto& entry : *map) {
        text.add("speaker." + entry.first, entry.second->getKey() + "|" + std::to_string(entry.second->getCount()) +
                                                   "|" + floats(entry.second->getData(), entry.second->getCount()));
    }
}

// The order is contrast, saturation, temperature, grain. The text for a FilterInfo value further
// down lists its option in the same order, so keep the two in step.
void addFilterOption(Text& text, const std::shared_ptr<ZUCore::FilterOption>& option) {
    if (!option) {
        text.add("filterOption", "none");
        return;
    }
    text.add("filterOption", num(option->getContrast()) + "," + num(option->getSaturation()) + "," +
                                     num(option->getTemperature()) + "," + num(option->getGrain()));
}

// Asks the item for one tone type after another, which relies on the ToneType values running from
// 0 to kToneTypeCount - 1. The line has kToneTypeCount entries whether or not a tone was set, so
// an entry's position tells its type.
template <typename T>
void addTones(Text& text, const T& item) {
    std::string tones;
    for (int i = 0; i < ZUCore::kToneTypeCount; ++i) {
        tones += (i == 0 ? "" : ",") + std::to_string(item.getToneIntensity(static_cast<ZUCore::ToneType>(i)));
    }
    text.add("tones", tones);
}

// Writes what all kinds of item share; describeElement adds the lines of the concrete kind after
// it.
void addItem(Text& text, const ZUCore::Item& item) {
    text.add("itemType", static_cast<int>(item.getType()))
            .add("content", item.getContent())
            .add("padding", item.getPadding())
            .add("duration", item.getDuration())
            .add("visible", item.isVisible())
            .add("parent", item.getParent())
            .add("meshType", static_cast<int>(item.getMeshType()))
            .add("notifyPcm", item.isNotifyPcmInfo());
    // The region list is dereferenced without a test, so an item must carry one, though it may be
    // empty; the line is then "regions=".
    std::string regions;
    for (const auto& region : *item.getRegionList()) {
        regions += "[" + std::to_string(region->getStartTime()) + "," + std::to_string(region->getEndTime()) + "," +
                   num(region->getSpeed()) + "," + (region->isFrcOn() ? "frc" : "-") + "]";
    }
    text.add("regions", regions);
    addTransform(text, item);
}

// Serves plain video items and, through their base class, portrait video items, for which
// describeElement calls addPortrait afterwards.
void addVideoItem(Text& text, const ZUCore::VideoItem& item) {
    text.add("startContentTime", item.getStartContentTimeMs())
            .add("endContentTime", item.getEndContentTimeMs())
            .add("filter", item.getFilter())
            .add("filterIntensity", item.getFilterIntensity())
            .add("opacity", item.getOpacity())
            .add("volume", item.getVolume())
            .add("deflicker", item.isEnableDeflicker())
            .add("frc", item.isEnableFRC())
            .add("fadeIn", item.getFadeInDuration())
            .add("fadeOut", item.getFadeOutDuration());
    addFilterOption(text, item.getFilterOption());
    addTones(text, item);
    addSegments(text, item.getAudioSegmentMap());
    addSpeakers(text, item.getSpeakerIDInfoMap());
}

// Adds the portrait-only part: blur strength, key frames and frame information. The fields of a
// key frame stand in the same order as in the Probe's describeKeyFrameList, so a stored list can
// be compared with a freshly packed one.
void addPortrait(Text& text, const ZUCore::PortraitVideoItem& item) {
    text.add("blurStrength", item.getBlurStrength());
    if (const auto& list = item.getPVKeyFrameList()) {
        // Prints the count as the record stores it. How many keyFrame lines follow is decided by
        // validCount(), not by this number.
        text.add("keyFrames", list->count);
        for (int i = 0; i < list->validCount(); ++i) {
            const ZUCore::_tag_KeyFrame& k = list->keyFrames[i];
            text.add("keyFrame." + std::to_string(i),
                     std::to_string(k.id) + "," + std::to_string(k.startFrameNum) + "," +
                             std::to_string(k.endFrameNum) + "," + std::to_string(k.startTime) + "," +
                             std::to_string(k.endTime) + "," + std::to_string(k.duration) + "," +
                             std::to_string(k.mainObjectId) + "," + std::to_string(k.type));
        }
        // Slots after the list must stay zero.
        bool zero = true;
        // Goes on at the slot where the loop above stopped, so together they visit each slot of
        // the fixed array once, provided validCount() lies between 0 and kMaxKeyFrameCount. When
        // the list fills the array this loop does not run and restZero is true.
        for (int i = list->validCount(); i < ZUCore::_tag_metaKeyFrame::kMaxKeyFrameCount; ++i) {
            const ZUCore::_tag_KeyFrame& k = list->keyFrames[i];
            zero = zero && k.id == 0 && k.startTime == 0 && k.endTime == 0 && k.duration == 0 && k.type == 0;
        }
        text.add("restZero", zero);
    } else {
        text.add("keyFrames", "none");
    }
    if (const auto& info = item.getPVFrameInfo()) {
        const ZUCore::PVFrameData& d = info->mData;
        text.add("frameInfo", std::to_string(d.frameId) + "," + std::to_string(d.timestamp) + "," +
                                      std::to_string(d.deviceRoll) + "," + std::to_string(d.focusX) + "," +
                                      std::to_string(d.focusY) + "," + std::to_string(d.objectCount) + "," +
                                      std::to_string(d.mainObjectId) + "," + std::to_string(d.blurLevel));
        // Walks all slots rather than the first objectCount, so data left beyond the stated number
        // of objects shows up too.
        for (int i = 0; i < ZUCore::PVFrameData::kMaxDetectionCount; ++i) {
            const ZUCore::_detectionInfo& o = d.detectionInfo[i];
            // A slot with all eight fields zero counts as empty and gets no line. The number in
            // the key is the slot index, not a running number: with slots 0 and 2 filled, the
            // lines are detection.0 and detection.2, and the gap stays visible.
            if (o.left || o.top || o.right || o.bottom || o.angles || o.id || o.status || o.objectType) {
                text.add("detection." + std::to_string(i),
                         std::to_string(o.left) + "," + std::to_string(o.top) + "," + std::to_string(o.right) + "," +
                                 std::to_string(o.bottom) + "," + std::to_string(o.angles) + "," +
                                 std::to_string(o.id) + "," + std::to_string(o.status) + "," +
                                 std::to_string(o.objectType));
            }
        }
    } else {
        text.add("frameInfo", "none");
    }
}

// The valueText overloads let addKeyFrames print any kind of key frame, chosen at compile time by
// the type of the frame's value. A new overload belongs above addKeyFrames: for int, float or a
// shared_ptr to a ZUMath or ZUCore type, a template finds only those functions of this namespace
// declared before it. A double or int64_t value would not compile, as int and float are equally
// good conversions.
std::string valueText(int value) {
    return std::to_string(value);
}
std::string valueText(float value) {
    return num(value);
}
std::string valueText(const std::shared_ptr<ZUMath::Vector3>& value) {
    return value ? vec(*value) : "none";
}
// The pointer must lead to 16 floats, a whole matrix; its type says nothing of the length, so this
// function takes it on trust from the animation.
std::string valueText(const std::shared_ptr<float>& value) {
    return value ? floats(value.get(), 16) : "none";
}
std::string valueText(const ZUCore::ToneInfo& value) {
    return floats(value.getToneArray(), ZUCore::kToneTypeCount);
}
std::string valueText(const std::shared_ptr<ZUCore::WaveInfo>& value) {
    return value ? std::to_string(value->getWidth()) + "," + std::to_string(value->getHeight()) + "," +
                           num(value->getSpeed()) + "," + num(value->getDegree())
                 : "none";
}
// The text has two values without an option and six with one. Filter 3 at intensity 0.5 gives
// "3,0.5"; with the option values 1, 1, 0 and 0.25 it gives "3,0.5,1,1,0,0.25".
std::string valueText(const std::shared_ptr<ZUCore::FilterInfo>& value) {
    if (!value) {
        return "none";
    }
    std::string text = std::to_string(value->getFilter()) + "," + num(value->getIntensity());
    if (const auto& option = value->getFilterOption()) {
        text += "," + num(option->getContrast()) + "," + num(option->getSaturation()) + "," +
                num(option->getTemperature()) + "," + num(option->getGrain());
    }
    return text;
}

// Needs the concrete animation class, because the type of the list and of its values depends on
// it. The list itself must exist, though it may be empty. Each line holds the value, the time, the
// four curve numbers x1, y1, x2, y2 and the interpolation type, parted by "|".
template <typename Kind>
void addKeyFrames(Text& text, const Kind& animation) {
    const auto& list = animation.getKeyFrameList();
    text.add("keyFrames", list->size());
    for (size_t i = 0; i < list->size(); ++i) {
        const auto& frame = (*list)[i];
        // A null frame still gets its line, such as "keyFrame.1=none", so the indexes of the later
        // frames and the printed size stay in agreement.
        if (!frame) {
            text.add("keyFrame." + std::to_string(i), "none");
            continue;
        }
        text.add("keyFrame." + std::to_string(i), valueText(frame->value) + "|" + std::to_string(frame->time) + "|" +
                                                          num(frame->x1) + "," + num(frame->y1) + "," + num(frame->x2) +
                                                          "," + num(frame->y2) + "|" +
                                                          std::to_string(frame->interpolationType));
    }
}

// Writes the fields common to all animations, then those of the first class in the chain that
// matches. A class derived from another one in the chain has to be tested before its base, or the
// base branch would take it. An animation that matches none keeps just the common lines.
void addAnimation(Text& text, const ZUCore::Animation& animation) {
    text.add("animationType", static_cast<int>(animation.getAnimationType()))
            .add("firstTarget", animation.getFirstTarget())
            .add("firstTargetType", static_cast<int>(animation.getFirstTargetType()))
            .add("fromLoop", animation.getFromLoop())
            .add("toLoop", animation.getToLoop())
            .add("repeatCount", animation.getRepeatCount())
            .add("startTime", animation.getStartTimeMS())
            .add("animationDuration", animation.getDurationMS());
    using namespace ZUCore;
    if (auto* a = dynamic_cast<const TransitionAnimation*>(&animation)) {
        text.add("secondTarget", a->getSecondTarget()).add("transitionType", static_cast<int>(a->getTransitionType()));
        // Slide and wipe are kinds of transition that add one line of their own. They are tested
        // inside this branch, so that they also get the second target, the transition type and the
        // key frames.
        if (auto* slide = dynamic_cast<const SlideAnimation*>(a)) {
            text.add("slideType", static_cast<int>(slide->getSlideType()));
        }
        if (auto* wipe = dynamic_cast<const WipeAnimation*>(a)) {
            text.add("wipeType", static_cast<int>(wipe->getWipeType()));
        }
        addKeyFrames(text, *a);
    } else if (auto* a = dynamic_cast<const TransformAnimation*>(&animation)) {
        addKeyFrames(text, *a);
    } else if (auto* a = dynamic_cast<const FilterAnimation*>(&animation)) {
        addKeyFrames(text, *a);
    } else if (auto* a = dynamic_cast<const ToneAnimation*>(&animation)) {
        addKeyFrames(text, *a);
    } else if (auto* a = dynamic_cast<const AlphaAnimation*>(&animation)) {
        addKeyFrames(text, *a);
    } else if (auto* a = dynamic_cast<const ClipAnimation*>(&animation)) {
        text.add("clipType", static_cast<int>(a->getClipType()));
        addKeyFrames(text, *a);
    } else if (auto* a = dynamic_cast<const WaveAnimation*>(&animation)) {
        text.add("waveType", static_cast<int>(a->getWaveType()));
        addKeyFrames(text, *a);
    } else if (auto* a = dynamic_cast<const ScaleAnimation*>(&animation)) {
        addKeyFrames(text, *a);
    } else if (auto* a = dynamic_cast<const RotateAnimation*>(&animation)) {
        addKeyFrames(text, *a);
    } else if (auto* a = dynamic_cast<const TranslateAnimation*>(&animation)) {
        addKeyFrames(text, *a);
    }
}

// Writes the size, duration and colour type shared by all content, then the fields of the concrete
// class. As in addAnimation, the first match wins, and content of another class ends after the
// common lines.
void addContent(Text& text, const ZUCore::Content& content) {
    using namespace ZUCore;
    text.add("contentType", static_cast<int>(content.getType()))
            .add("width", content.getWidth())
            .add("height", content.getHeight())
            .add("duration", content.getDuration())
            .add("colorType", static_cast<int>(content.getColorType()));
    if (auto* v = dynamic_cast<const Video*>(&content)) {
        text.add("filePath", v->getFilePath())
                .add("fileOffset", v->getFileOffset())
                .add("fileLength", v->getFileLength())
                .add("recordingMode", v->getRecordingMode())
                .add("frameRate", v->getFrameRate())
                .add("slowMotion", v->isSlowMotion())
                .add("orientation", v->getOrientation());
        if (auto slow = v->getSlowVideoInfo()) {
            text.add("slowVideoInfo", std::to_string(slow->getNumOfSvcLayer()) + "," +
                                              std::to_string(slow->getCaptureFrameRate()) + "," +
                                              std::to_string(slow->getInputFrameRate()) + "," +
                                              std::to_string(slow->getSuperSlowStartTime()) + "," +
                                              std::to_string(slow->getSuperSlowEndTime()));
        } else {
            text.add("slowVideoInfo", "none");
        }
        addSegments(text, v->getAudioSegmentMap());
    } else if (auto* i = dynamic_cast<const Image*>(&content)) {
        // Of the pixel copy it says just whether there is one. The Probe's imageBuffer gives the
        // bytes themselves.
        text.add("needUpdate", i->isNeedUpdate())
                .add("storageType", static_cast<int>(i->getImageStorageType()))
                .add("buffer", i->getBuffer() ? "set" : "none")
                .add("filePath", i->getFilePath())
                .add("targetWidth", i->getTargetWidth())
                .add("targetHeight", i->getTargetHeight())
                .add("orientation", i->getOrientation());
    } else if (auto* a = dynamic_cast<const AnimatedImage*>(&content)) {
        std::string paths;
        for (const auto& path : a->getImagePathList()) {
            paths += (paths.empty() ? "" : "|") + path;
        }
        text.add("paths", paths);
    } else if (auto* c = dynamic_cast<const Caption*>(&content)) {
        text.add("filePath", c->getFilePath());
    } else if (auto* d = dynamic_cast<const Doodle*>(&content)) {
        text.add("capturedImagePath", d->getCapturedImagePath())
                .add("capturedStrokeCount", d->getCapturedStrokeCount())
                .add("hasCapturedMask", d->hasCapturedMask())
                .add("strokeListSize", d->getStrokeListSize());
        // Without a panel there is a panelPosition line reading "none" and no panelWidth line at
        // all.
        if (const auto& panel = d->getCapturedImagePanel()) {
            text.add("panelPosition", vec(panel->getPosition())).add("panelWidth", panel->getWidth());
        } else {
            text.add("panelPosition", "none");
        }
    } else if (auto* au = dynamic_cast<const Audio*>(&content)) {
        text.add("filePath", au->getFilePath());
        addSegments(text, au->getAudioSegmentMap());
    } else if (auto* f = dynamic_cast<const FragmentAudio*>(&content)) {
        text.add("introPath", f->getIntroPath())
                .add("outroPath", f->getOutroPath())
                .add("introDuration", f->getIntroDuration())
                .add("outroDuration", f->getOutroDuration());
        // A missing list reads "none", an empty one "0:", and the paths a and b give "2:a;b;". The
        // durations below take the same form with a count of their own, so lists of unequal length
        // can be told apart.
        std::string paths = "none";
        if (auto list = f->getBodyPathList()) {
            paths = std::to_string(list->size()) + ":";
            for (const auto& p : *list)
                paths += p + ";";
        }
        text.add("bodyPaths", paths);
        std::string durations = "none";
        if (auto list = f->getBodyDurationList()) {
            durations = std::to_string(list->size()) + ":";
            for (int64_t d : *list)
                durations += std::to_string(d) + ";";
        }
        text.add("bodyDurations", durations);
    }
}

}  // namespace

// Points are parted by "|" and their fields by ":", in the order x, y, pressure, tangent x,
// tangent y, time in microseconds. Each point adds at least its colons, so an empty text reliably
// means that no point has been written yet. An empty list gives an empty string.
std::string describePoints(const ZUCore::DoodlePointList& points) {
    std::string text;
    for (const auto& p : points) {
        text += (text.empty() ? "" : "|") + num(p->getPointX()) + ":" + num(p->getPointY()) + ":" +
                num(p->getPressure()) + ":" + num(p->getTanX()) + ":" + num(p->getTanY()) + ":" +
                std::to_string(p->getTimeStampUS());
    }
    return text;
}

// One line without a key, used alone by the Probe and as the value of a stroke line in a doodle
// item. The pattern URI is inserted as it is and may contain commas; the point list uses none of
// its own, so the points are what follows the last comma.
std::string describeStroke(const ZUCore::DoodleStroke& stroke) {
    return std::to_string(static_cast<int>(stroke.getPenType())) + "," + std::to_string(stroke.getStrokeColor()) +
           "," + std::to_string(stroke.getStrokeSize()) + "," + std::to_string(stroke.getMosaicStrength()) + "," +
           (stroke.getIsAuto() ? "auto" : "manual") + "," + stroke.getPatternUri() + "," +
           describePoints(stroke.getPointList());
}

// A null element gives the bare word "null", without a line break, which lets a caller tell a
// missing element from one with empty fields. Otherwise the type, id and name come first and the
// branches add the rest. An element of some other class still yields those three lines.
std::string describeElement(const std::shared_ptr<ZUCore::Element>& element) {
    using namespace ZUCore;
    if (!element) {
        return "null";
    }
    Text text;
    text.add("elementType", static_cast<int>(element->getElementType()))
            .add("id", element->getId())
            .add("name", element->getName());
    if (auto* item = dynamic_cast<const Item*>(element.get())) {
        addItem(text, *item);
        // A portrait item is also a VideoItem, so it has to be tested first. With the two branches
        // swapped it would be printed as a plain video, without blur strength, key frames and
        // frame information.
        if (auto* portrait = dynamic_cast<const PortraitVideoItem*>(item)) {
            addVideoItem(text, *portrait);
            addPortrait(text, *portrait);
        } else if (auto* video = dynamic_cast<const VideoItem*>(item)) {
            addVideoItem(text, *video);
        } else if (auto* image = dynamic_cast<const ImageItem*>(item)) {
            text.add("filter", image->getFilter())
                    .add("filterIntensity", image->getFilterIntensity())
                    .add("opacity", image->getOpacity());
            addFilterOption(text, image->getFilterOption());
            addTones(text, *image);
        } else if (auto* doodle = dynamic_cast<const DoodleItem*>(item)) {
            text.add("doodleType", static_cast<int>(doodle->getDoodleType()))
                    .add("strokes", doodle->getStrokeListSize());
            // The index in the key is the stroke's place in the list, so the order of the strokes
            // is part of the text. An item that reports a size above zero must have a list to read
            // from.
            for (size_t i = 0; i < doodle->getStrokeListSize(); ++i) {
                text.add("stroke." + std::to_string(i), describeStroke(*doodle->getStrokeList()->at(i)));
            }
        } else if (auto* audio = dynamic_cast<const AudioItem*>(item)) {
            text.add("volume", audio->getVolume())
                    .add("startContentTime", audio->getStartContentTimeMs())
                    .add("endContentTime", audio->getEndContentTimeMs())
                    .add("fadeIn", audio->getFadeInDuration())
                    .add("fadeOut", audio->getFadeOutDuration());
            addSegments(text, audio->getAudioSegmentMap());
            addSpeakers(text, audio->getSpeakerIDInfoMap());
        } else if (auto* fragment = dynamic_cast<const FragmentAudioItem*>(item)) {
            text.add("volume", fragment->getVolume())
                    .add("enableOutro", fragment->isEnableOutro())
                    .add("enableAnimation", fragment->isEnableAnimation())
                    .add("bodyFragmentCount", fragment->getBodyFragmentCount());
        } else if (auto* color = dynamic_cast<const ColorItem*>(item)) {
            const Color4& c = color->getColor();
            text.add("color", num(c.r) + "," + num(c.g) + "," + num(c.b) + "," + num(c.a))
                    .add("opacity", color->getOpacity());
        }
    } else if (auto* layer = dynamic_cast<const Layer*>(element.get())) {
        text.add("layerType", static_cast<int>(layer->getType())).add("visible", layer->isVisible());
        if (auto* media = dynamic_cast<const MediaLayer*>(layer)) {
            text.add("volume", media->getVolume());
        } else if (auto* audio = dynamic_cast<const AudioLayer*>(layer)) {
            text.add("volume", audio->getVolume());
        }
        addTransform(text, *layer);
    } else if (auto* group = dynamic_cast<const LayerGroup*>(element.get())) {
        text.add("visible", group->isVisible()).add("totalDuration", group->getTotalDuration());
        addTransform(text, *group);
    } else if (auto* filter = dynamic_cast<const Filter*>(element.get())) {
        // The four paths share one line with three separators, so an empty path keeps its place:
        // with only the first and third set it reads "paths=a||c|".
        text.add("paths", filter->getPath() + "|" + filter->getJsonPath() + "|" + filter->getAuxPath() + "|" +
                                  filter->getGrainPath())
                .add("grainPower", filter->getGrainPower())
                .add("grainRadius", filter->getGrainRadius())
                .add("noiseIntensity", filter->getNoiseIntensity())
                .add("noiseType", filter->getNoiseType())
                .add("enableVignette", filter->isEnableVignette())
                .add("enableGrain", filter->isEnableGrain())
                .add("enableAiGrain", filter->isEnableAiGrain())
                .add("aiGrainPower", filter->getAiGrainPower())
                .add("aiGrainRadius", filter->getAiGrainRadius())
                .add("aiGrainStyle", filter->getAiGrainStyle())
                .add("aiGrainDefaultIntensity", filter->getAiGrainDefaultIntensity())
                .add("filterType", static_cast<int>(filter->getFilterType()));
    } else if (auto* animation = dynamic_cast<const Animation*>(element.get())) {
        addAnimation(text, *animation);
    } else if (auto* content = dynamic_cast<const Content*>(element.get())) {
        addContent(text, *content);
    }
    return text.str();
}

// Reads the record without taking over its descriptor, which stays open for as long as the record
// keeps it. The Probe relies on this when it examines the descriptor after calling this function
// and before letting the record go.
std::string describeExportInfo(const ZUCore::ExportInfo& info) {
    Text text;
    text.add("width", info.getWidth())
            .add("height", info.getHeight())
            .add("hasFd", info.getFd() >= 0)
            .add("bitDepth", info.getBitDepth())
            .add("frameRate", info.getFrameRate())
            .add("orientation", info.getOrientation())
            .add("videoCodecType", static_cast<int>(info.getVideoCodecType()))
            .add("recordingMode", info.getRecordingMode())
            .add("videoBitrate", info.getVideoBitrate())
            .add("preserveAudio", info.getPreserveAudio())
            .add("rewriteMode", info.getRewriteMode())
            .add("contentColorType", static_cast<int>(info.getContentColorType()))
            .add("bFrameEncodeType", static_cast<int>(info.getBframeEncodeType()))
            .add("contentOriginType", static_cast<int>(info.getContentOriginType()));
    if (const auto& reference = info.getReferenceInfo()) {
        text.add("reference", std::to_string(reference->getWidth()) + "," + std::to_string(reference->getHeight()) +
                                      "," + std::to_string(reference->getBitrate()));
    } else {
        text.add("reference", "none");
    }
    return text.str();
}

std::string describePreviewInfo(const ZUCore::PreviewInfo& info) {
    Text text;
    text.add("colorType", static_cast<int>(info.getColorType()));
    return text.str();
}

// Can be called on a record that was left at its defaults, which is what the Probe passes if
// parsing fills in nothing; a missing target element then reads "none".
std::string describeAnalyzeInfo(const ZUCore::AnalyzeInfo& info) {
    Text text;
    text.add("analyzeType", static_cast<int>(info.getType()))
            .add("path", info.getAnalyzedDataPath())
            .add("extension", info.getExtension());
    if (info.getElement()) {
        // Names the target by type, id and name without describing it in full; describeElement
        // does that. The name comes last, so a colon in it cannot be mistaken for one of the two
        // separators before it.
        text.add("target", std::to_string(static_cast<int>(info.getElement()->getElementType())) + ":" +
                                   std::to_string(info.getElement()->getId()) + ":" + info.getElement()->getName());
    } else {
        text.add("target", "none");
    }
    return text.str();
}

}  // namespace jnitest
