// Enumerations of the edit model. Every value crosses the Java boundary as the ordinal of the Java enum of the
// same name and is stored as a 32-bit int; any int (-1 for a null Java enum included) can be held.
#pragma once

#include <cstdint>

namespace ZUCore {

enum ElementType : int32_t {
    ELEMENT_CONTENT = 0,
    ELEMENT_ITEM = 1,
    ELEMENT_LAYER = 2,
    ELEMENT_LAYERGROUP = 3,
    ELEMENT_ANIMATION = 4,
    ELEMENT_MANAGER = 5,
    ELEMENT_FILTER = 6,
    ELEMENT_CONTEXT = 7,
    ELEMENT_CONTROLLER = 8,
    ELEMENT_ANALYZER = 9,
};

enum ContentType : int32_t {
    CONTENT_VIDEO = 0,
    CONTENT_IMAGE = 1,
    CONTENT_ANIMATED_IMAGE = 2,
    CONTENT_CAPTION = 3,
    CONTENT_DOODLE = 4,
    CONTENT_AUDIO = 5,
    CONTENT_FRAGMENT_AUDIO = 6,
    CONTENT_PORTRAIT_VIDEO = 7,
};

enum ItemType : int32_t {
    ITEM_VIDEO = 0,
    ITEM_IMAGE = 1,
    ITEM_CAPTION = 2,
    ITEM_DOODLE = 3,
    ITEM_AUDIO = 4,
    ITEM_FRAGMENT_AUDIO = 5,
    ITEM_COLOR = 6,
    ITEM_EMPTY = 7,
    ITEM_PORTRAIT_VIDEO = 8,
};

enum LayerType : int32_t {
    LAYER_MEDIA = 0,
    LAYER_AUDIO = 1,
    LAYER_IMAGE = 2,
    LAYER_DOODLE = 3,
    LAYER_CAPTION = 4,
};

// 0 and values outside 1 to 10 name no animation.
enum AnimationType : int32_t {
    ANIMATION_NONE = 0,
    ANIMATION_TRANSFORM = 1,
    ANIMATION_FILTER = 2,
    ANIMATION_TONE = 3,
    ANIMATION_TRANSITION = 4,
    ANIMATION_ALPHA = 5,
    ANIMATION_CLIP = 6,
    ANIMATION_WAVE = 7,
    ANIMATION_SCALE = 8,
    ANIMATION_ROTATE = 9,
    ANIMATION_TRANSLATE = 10,
};

enum TransitionType : int32_t {
    TRANSITION_NONE = 0,
    TRANSITION_FADE = 1,
    TRANSITION_DISSOLVE = 2,
    TRANSITION_SLIDE = 3,
    TRANSITION_WIPE = 4,
};

enum ViewMode : int32_t {
    VIEW_MODE_PREVIEW = 0,
    VIEW_MODE_EXPORT = 1,
};

enum ContentColorType : int32_t {
    CONTENT_COLOR_SDR = 0,
    CONTENT_COLOR_HDR10_PLUS = 1,
    CONTENT_COLOR_HLG = 2,
};

// Manager type words.
enum ManagerType : int32_t {
    MANAGER_CONTENT = 0,
    MANAGER_ITEM = 1,
    MANAGER_ANIMATION = 2,
    MANAGER_FILTER = 3,
    MANAGER_LAYER = 4,
};

// Indices of the frame-rate-conversion tables: 0 to 5 each, 6 and above are invalid.
enum FpsType : int32_t {};
enum SpeedType : int32_t {};
constexpr int kFrcTypeCount = 6;

enum AnalyzeType : int32_t {
    ANALYZE_AUDIO_SCANNER = 0,
    ANALYZE_CONTEXT_ANALYZER = 1,
};

enum FrameEncodeType : int32_t {};
constexpr FrameEncodeType kDefaultFrameEncodeType = static_cast<FrameEncodeType>(2);

// The ten tone channels, 0 to 9.
enum ToneType : int32_t {};
constexpr int kToneTypeCount = 10;

enum Axis : int32_t {};
constexpr Axis kDefaultAxis = static_cast<Axis>(2);

enum ImageStorageType : int32_t {
    IMAGE_STORAGE_BUFFER = 0,
    IMAGE_STORAGE_FILE = 1,
};

enum MeshType : int32_t {
    MESH_PLANE = 0,
    MESH_SPHERE = 1,
};

// Values of these are the Java enums' ordinals; the model only stores them.
enum FilterType : int32_t {};
enum ContentOriginType : int32_t {};
enum ClipType : int32_t {};
enum SlideType : int32_t {};
enum WipeType : int32_t {};
enum WaveType : int32_t {};
enum AnimationStatus : int32_t {};

// Colour format of a captured HDR buffer, numbered as the still-image library's frame formats.
enum GlimraColorFormat : int32_t {
    GLIMRA_COLOR_FORMAT_NONE = 0,
    GLIMRA_COLOR_FORMAT_NO_BUFFER = 5,    // the capture produced no buffer
    GLIMRA_COLOR_FORMAT_P010 = 6,
    GLIMRA_COLOR_FORMAT_RGBA1010102 = 7,  // the full-screen capture
};

}  // namespace ZUCore

// Export codecs; 1 is HEVC (the HDR export modes need it with a bit depth of 10).
enum VideoCodecType : int32_t {
    VIDEO_CODEC_AVC = 0,
    VIDEO_CODEC_HEVC = 1,
};

// How a doodle is drawn and with which pen; the graphics doodle model gives the values their meaning.
enum DoodleType : int32_t {};
enum PenType : int32_t {};
