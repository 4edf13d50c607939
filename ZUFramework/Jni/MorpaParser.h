// The Java object parser: turns the kit's Java objects into new edit-model objects, field by field, on the
// thread of the JNI call with that thread's JNIEnv. A process-wide singleton without state of its own; every
// operation may run on any Java thread. Faults of the Java input are collected by the caller's JavaReadScope
// (Jni/JavaRead.h): a refused read must not be posted.
#pragma once

#include <jni.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace ZUMath {
class Vector2;
class Vector3;
}  // namespace ZUMath

namespace ZUCore {
class AnalyzeInfo;
class AnimatedImage;
class Animation;
class Audio;
class AudioItem;
class AudioLayer;
class AudioRegion;
class AudioSegment;
class Caption;
class CaptionItem;
class CaptionLayer;
class ClipAnimation;
class ColorItem;
class Content;
class ContentReferenceInfo;
class Doodle;
class DoodleItem;
class DoodlePoint;
class DoodleStroke;
class DoodleLayer;
class Element;
class ExportInfo;
class Filter;
class FilterAnimation;
class FilterInfo;
class FilterOption;
class FragmentAudio;
class FragmentAudioItem;
struct Gainmap;
class Image;
class ImageItem;
class ImageLayer;
class Item;
class Layer;
class LayerGroup;
struct MainFrame;
class MediaLayer;
class Panel;
class PortraitVideo;
class PortraitVideoItem;
class PVFrameInfo;
class RotateAnimation;
class ScaleAnimation;
class SpeakerIDInfo;
class ToneAnimation;
class ToneInfo;
class TransformAnimation;
class TransitionAnimation;
class TranslateAnimation;
class AlphaAnimation;
class Video;
class VideoItem;
class WaveAnimation;
class WaveInfo;
struct PreviewInfo;
struct _detectionInfo;
struct _tag_KeyFrame;
struct _tag_metaKeyFrame;
template <typename T>
struct KeyFrame;
template <typename T>
class Rect;
}  // namespace ZUCore

namespace ZUFramework {

using AudioSegmentMap = std::unordered_map<std::string, std::shared_ptr<ZUCore::AudioSegment>>;
using SpeakerIDInfoMap = std::unordered_map<std::string, std::shared_ptr<ZUCore::SpeakerIDInfo>>;
template <typename T>
using KeyFrameVector = std::vector<std::shared_ptr<ZUCore::KeyFrame<T>>>;

// The four control values of a cubic Bezier easing.
struct BezierPoint {
    float x1;
    float y1;
    float x2;
    float y2;
};

class MorpaParser {
public:
    // Component descriptor the vector readers accept (its hash is checked, not the text).
    static constexpr const char* kFloatDescriptor = "Ljava/lang/Float";
    // Largest number of focus key frames and of detected objects a portrait-video record holds.
    static constexpr int kMaxPVKeyFrames = 1000;
    static constexpr int kMaxPVDetections = 20;

    static void createInstance();
    static std::shared_ptr<MorpaParser> getInstance();
    static void release();

    // Reading primitives. Natives call these with their own JavaReadScope.
    jvalue parseField(JNIEnv* env, jboolean* exceptionFlag, jobject object, const char* name, const char* signature);
    std::string parseString(JNIEnv* env, jstring string);
    int parseEnum(JNIEnv* env, jobject enumObject);
    int parseEnumField(JNIEnv* env, jobject object, const char* name, const char* signature);
    // Appends the list's elements (null ones included) as local references that the caller deletes.
    void parseArrayList(JNIEnv* env, jobject list, std::vector<jobject>& elements);
    // Inserts the map's entries as local references that the caller deletes.
    void parseHashMap(JNIEnv* env, jobject map, std::unordered_map<jobject, jobject>& entries);
    jfloatArray parseMatrix(JNIEnv* env, jobject object);
    jfloatArray parseToneInfo(JNIEnv* env, jobject object);
    jfloatArray parseSpeakerIDInfo(JNIEnv* env, jobject object);

    // Element identity and dispatch. updateElement gives a new object of the Java element's kind, or empty for
    // a manager or controller element and for a refused read.
    void parseElement(JNIEnv* env, jobject object, ZUCore::Element& element);
    std::shared_ptr<ZUCore::Element> updateElement(JNIEnv* env, jobject object, bool identityOnly);
    void updateController(JNIEnv* env, jobject object);
    void parsePortraitVideo(JNIEnv* env, jobject object, ZUCore::PortraitVideo& video);

    // Layers, the layer group and placement.
    std::shared_ptr<ZUCore::Element> updateLayer(JNIEnv* env, jobject object, bool identityOnly);
    std::shared_ptr<ZUCore::Element> updateLayerGroup(JNIEnv* env, jobject object, bool identityOnly);
    void parseLayer(JNIEnv* env, jobject object, ZUCore::Layer& layer);
    void parseMediaLayer(JNIEnv* env, jobject object, ZUCore::MediaLayer& layer);
    void parseAudioLayer(JNIEnv* env, jobject object, ZUCore::AudioLayer& layer);
    void parseImageLayer(JNIEnv* env, jobject object, ZUCore::ImageLayer& layer);
    void parseDoodleLayer(JNIEnv* env, jobject object, ZUCore::DoodleLayer& layer);
    void parseCaptionLayer(JNIEnv* env, jobject object, ZUCore::CaptionLayer& layer);
    void parseLayerGroup(JNIEnv* env, jobject object, ZUCore::LayerGroup& group);
    void parsePanel(JNIEnv* env, jobject object, ZUCore::Panel& panel, const std::string& ownerName, int ownerId);

    // Filters.
    std::shared_ptr<ZUCore::Element> updateFilter(JNIEnv* env, jobject object);
    void parseFilter(JNIEnv* env, jobject object, ZUCore::Filter& filter);

    // Settings. The preview and export readers give a new record for every call.
    std::shared_ptr<ZUCore::PreviewInfo> parsePreviewInfo(JNIEnv* env, jobject object);
    // Also hands the record to the controller. The record owns a duplicate of the Java descriptor, closed when
    // the last holder of the record lets it go.
    std::shared_ptr<ZUCore::ExportInfo> parseExportInfo(JNIEnv* env, jobject object);
    void parseContentReferenceInfo(JNIEnv* env, jobject object,
                                   const std::shared_ptr<ZUCore::ContentReferenceInfo>& info);
    void parseAnalyzeInfo(JNIEnv* env, jobject object, const std::shared_ptr<ZUCore::AnalyzeInfo>& info);
    // A new Java FrcSupportInfo from the edit model's table of the view mode; null for an unknown view mode.
    jobject extractFrcSupportInfo(JNIEnv* env, int viewMode);
    void parseManager(JNIEnv* env, jobject object);
    void parseContentManager(JNIEnv* env, jobject object);
    void parseItemManager(JNIEnv* env, jobject object);
    void parseAnimationManager(JNIEnv* env, jobject object);
    void parseFilterManager(JNIEnv* env, jobject object);
    void parseLayerManager(JNIEnv* env, jobject object);

    // Items.
    std::shared_ptr<ZUCore::Element> updateItem(JNIEnv* env, jobject object, bool identityOnly);
    void parseItem(JNIEnv* env, jobject object, ZUCore::Item& item);
    void parseVideoItem(JNIEnv* env, jobject object, ZUCore::VideoItem& item);
    void parseImageItem(JNIEnv* env, jobject object, ZUCore::ImageItem& item);
    void parseCaptionItem(JNIEnv* env, jobject object, ZUCore::CaptionItem& item);
    void parseDoodleItem(JNIEnv* env, jobject object, ZUCore::DoodleItem& item);
    void parseAudioItem(JNIEnv* env, jobject object, ZUCore::AudioItem& item);
    void parseFragmentAudioItem(JNIEnv* env, jobject object, ZUCore::FragmentAudioItem& item);
    void parseColorItem(JNIEnv* env, jobject object, ZUCore::ColorItem& item);

    // Portrait video.
    void parsePortraitVideoItem(JNIEnv* env, jobject object, ZUCore::PortraitVideoItem& item);
    void parsePVFrameInfo(JNIEnv* env, jobject object, std::shared_ptr<ZUCore::PVFrameInfo>& frameInfo);
    void parsePVKeyFrame(JNIEnv* env, jobject object, std::shared_ptr<ZUCore::_tag_KeyFrame>& keyFrame);
    // Appends the Java list's key frames to the record in list order. A list over the record's slots, or with a
    // null element, is a fault.
    void parsePVKeyFrameList(JNIEnv* env, jobject list, ZUCore::_tag_metaKeyFrame& keyFrames);
    void parsePVDetectionInfo(JNIEnv* env, jobject object, ZUCore::_detectionInfo& detectionInfo);

    // Audio segments and speakers.
    std::shared_ptr<AudioSegmentMap> parseAudioSegmentMap(JNIEnv* env, jobject map, bool logEntries);
    void parseAudioSegment(JNIEnv* env, jobject object, const std::shared_ptr<ZUCore::AudioSegment>& segment);
    void parseAudioRegion(JNIEnv* env, jobject object, const std::shared_ptr<ZUCore::AudioRegion>& region);
    void parseSpeakerIDInfoMap(JNIEnv* env, jobject item, std::shared_ptr<SpeakerIDInfoMap>& map);

    // Animations and transitions.
    std::shared_ptr<ZUCore::Element> updateAnimation(JNIEnv* env, jobject object, bool identityOnly);
    void parseAnimation(JNIEnv* env, jobject object, ZUCore::Animation& animation);
    void parseTransformAnimation(JNIEnv* env, jobject object, ZUCore::TransformAnimation& animation);
    void parseFilterAnimation(JNIEnv* env, jobject object, ZUCore::FilterAnimation& animation);
    void parseToneAnimation(JNIEnv* env, jobject object, ZUCore::ToneAnimation& animation);
    void parseAlphaAnimation(JNIEnv* env, jobject object, ZUCore::AlphaAnimation& animation);
    void parseClipAnimation(JNIEnv* env, jobject object, ZUCore::ClipAnimation& animation);
    void parseWaveAnimation(JNIEnv* env, jobject object, ZUCore::WaveAnimation& animation);
    void parseScaleAnimation(JNIEnv* env, jobject object, ZUCore::ScaleAnimation& animation);
    void parseRotateAnimation(JNIEnv* env, jobject object, ZUCore::RotateAnimation& animation);
    void parseTranslateAnimation(JNIEnv* env, jobject object, ZUCore::TranslateAnimation& animation);
    std::shared_ptr<ZUCore::Element> updateTransitionAnimation(JNIEnv* env, jobject object, bool identityOnly);
    void parseTransitionAnimation(JNIEnv* env, jobject object, ZUCore::TransitionAnimation& animation);

    // Key frames: instantiated for int, float, shared_ptr<Vector3>, shared_ptr<float> (16 floats), ToneInfo,
    // shared_ptr<WaveInfo> and shared_ptr<FilterInfo>.
    template <typename T>
    void parseKeyFrameList(JNIEnv* env, jobject animation, KeyFrameVector<T>& list);
    void parseKeyFrame(JNIEnv* env, jobject object, std::shared_ptr<ZUCore::KeyFrame<int>>& keyFrame);
    void parseKeyFrame(JNIEnv* env, jobject object, std::shared_ptr<ZUCore::KeyFrame<float>>& keyFrame);
    void parseKeyFrame(JNIEnv* env, jobject object,
                       std::shared_ptr<ZUCore::KeyFrame<std::shared_ptr<ZUMath::Vector3>>>& keyFrame);
    void parseKeyFrame(JNIEnv* env, jobject object,
                       std::shared_ptr<ZUCore::KeyFrame<std::shared_ptr<float>>>& keyFrame);
    void parseKeyFrame(JNIEnv* env, jobject object, std::shared_ptr<ZUCore::KeyFrame<ZUCore::ToneInfo>>& keyFrame);
    void parseKeyFrame(JNIEnv* env, jobject object,
                       std::shared_ptr<ZUCore::KeyFrame<std::shared_ptr<ZUCore::WaveInfo>>>& keyFrame);
    void parseKeyFrame(JNIEnv* env, jobject object,
                       std::shared_ptr<ZUCore::KeyFrame<std::shared_ptr<ZUCore::FilterInfo>>>& keyFrame);
    BezierPoint parseBezierPoint(JNIEnv* env, jobject keyFrame);
    std::shared_ptr<ZUCore::WaveInfo> parseWaveInfo(JNIEnv* env, jobject object);
    std::shared_ptr<ZUCore::FilterInfo> parseFilterInfo(JNIEnv* env, jobject object);
    // Never empty: a null object gives neutral options.
    std::shared_ptr<ZUCore::FilterOption> parseFilterOption(JNIEnv* env, jobject object);

    // Contents.
    std::shared_ptr<ZUCore::Element> updateContent(JNIEnv* env, jobject object, bool identityOnly);
    void parseContent(JNIEnv* env, jobject object, ZUCore::Content& content);
    void parseVideo(JNIEnv* env, jobject object, ZUCore::Video& video);
    void parseImage(JNIEnv* env, jobject object, ZUCore::Image& image);
    void parseAnimatedImage(JNIEnv* env, jobject object, ZUCore::AnimatedImage& image);
    void parseCaption(JNIEnv* env, jobject object, ZUCore::Caption& caption);
    void parseDoodle(JNIEnv* env, jobject object, ZUCore::Doodle& doodle);
    void parseAudio(JNIEnv* env, jobject object, ZUCore::Audio& audio);
    void parseFragmentAudio(JNIEnv* env, jobject object, ZUCore::FragmentAudio& audio);
    // Bytes per pixel of a platform bitmap format code: 4, 2, 1 or 4 for 1, 4, 8, 10; 0 (logged) otherwise.
    int getBytePerPixel(int format);

    // Bitmaps and gain maps. A Java byte array of the bitmap's pixels (row bytes x height).
    jbyteArray parseBitmap(JNIEnv* env, jobject bitmap);
    // A new ARGB_8888 Java bitmap holding the buffer's pixels; null (logged) on failure. Takes the buffer
    // (array new) and frees it in every case. With item id -1 the bitmap is width x height and byteCount bytes
    // are copied (width x height x 4 when byteCount < 1). With the id of a doodle item the buffer is that item's
    // static doodle: width x height pixels of 4 bytes (8 when the item's content is not SDR), then width x height
    // mask bytes; the bitmap is 1 pixel wide and tall enough for every byte, the last row padded with zeros.
    jobject createBitmapFromBuffer(JNIEnv* env, int width, int height, uint8_t* buffer, int itemId, int byteCount);
    // The main picture as a width x height bitmap with its gain map attached; null (logged) on failure. Takes and
    // frees both records' pixel buffers.
    jobject createGlimraFrameFromBuffer(JNIEnv* env, int itemId, int width, int height, ZUCore::MainFrame& mainFrame,
                                        ZUCore::Gainmap& gainmap);
    // A new Java gain map on the record's pixels, with its values set; null (logged) on failure. Takes and frees
    // the record's pixel buffer.
    jobject createGainMap(JNIEnv* env, ZUCore::Gainmap& gainmap);

    // Doodle strokes and points.
    void parseDoodleStroke(JNIEnv* env, jobject object, const std::shared_ptr<ZUCore::DoodleStroke>& stroke);
    void addDoodlePointList(JNIEnv* env, jobject object, const std::shared_ptr<ZUCore::DoodleStroke>& stroke);
    void parseDoodlePoint(JNIEnv* env, jobject object, const std::shared_ptr<ZUCore::DoodlePoint>& point);
    // Appends one new point per element of the Java list, in list order; a null element is a fault.
    void parseDoodlePointList(JNIEnv* env, jobject list,
                              std::vector<std::shared_ptr<ZUCore::DoodlePoint>>& points);
    void addDoodleStrokeList(JNIEnv* env, jobject list,
                             const std::shared_ptr<std::vector<std::shared_ptr<ZUCore::DoodleStroke>>>& strokes);

private:
    template <typename Kind, typename T>
    void parseKeyFrameAnimation(JNIEnv* env, jobject object, Kind& animation, const char* name);
    void applyPanel(JNIEnv* env, jobject owner, const char* field, const std::string& ownerName, int ownerId,
                    ZUCore::Panel& panel);
    void copyImagePixels(JNIEnv* env, jobject bitmap, ZUCore::Image& image);

    // Never destroyed: a native call still running on a Java thread reads it while exit() runs the destructors.
    static std::shared_ptr<MorpaParser>& mInstance;
    static std::mutex mInstanceLock;
};

// A 32-bit hash of a NUL-terminated byte string, from the end: "" hashes to 8603, c followed by rest to
// c + hash(rest) * 0xEDB8832F modulo 2^32.
uint32_t HashCode(const char* text);
// The vector readers give the zero vector, and parseRect an empty pointer, for a descriptor other than
// kFloatDescriptor (parseRect: the same followed by a semicolon).
ZUMath::Vector2 parseVector2(JNIEnv* env, jobject object, const char* descriptor);
ZUMath::Vector3 parseVector3(JNIEnv* env, jobject object, const char* descriptor);
std::shared_ptr<ZUCore::Rect<float>> parseRect(JNIEnv* env, jobject object, const char* descriptor);
// Tone intensities of a video, portrait-video or image item from the Java field `toneMap`.
void parseToneMap(JNIEnv* env, jobject item, ZUCore::Item* target);

// Held by the Java bridge while a Java thread uses the edit-model root, and by releaseFramework while it deletes
// the root, so that the two never overlap.
std::unique_lock<std::mutex> lockEditModelRoot();

}  // namespace ZUFramework
