// Shared by the parser's sources: JNI signatures of the kit's classes and small reading helpers.
#pragma once

#include "Jni/JavaRead.h"
#include "Jni/JniLog.h"
#include "editmodel/Panel.h"

namespace ZUFramework {

namespace sig {
// Holds what the parser sources share when they read the kit's Java objects: type descriptors for
// lookups, a list walk that logs the size, and a panel copy. The class descriptors are in the JNI
// form with a leading L and a closing semicolon, which field lookups need, whereas FindClass takes
// the bare slash-separated name. Readers pass a descriptor together with the field's name to the
// reading helpers. A panel is first filled from Java into a ZUCore::Panel, and applyPanelTo then
// passes its values on to the element.
constexpr const char* kElement = "Lcom/korvane/morpa/Common/Object/Element;";
constexpr const char* kElementType = "Lcom/korvane/morpa/Common/Type/ElementType;";
constexpr const char* kLayerType = "Lcom/korvane/morpa/Common/Type/LayerType;";
constexpr const char* kItemType = "Lcom/korvane/morpa/Common/Type/ItemType;";
constexpr const char* kContentType = "Lcom/korvane/morpa/Common/Type/ContentType;";
constexpr const char* kAnimationType = "Lcom/korvane/morpa/Common/Type/AnimationType;";
constexpr const char* kTransitionType = "Lcom/korvane/morpa/Common/Type/TransitionType;";
constexpr const char* kSlideType = "Lcom/korvane/morpa/Common/Type/SlideType;";
constexpr const char* kWipeType = "Lcom/korvane/morpa/Common/Type/WipeType;";
constexpr const char* kClipType = "Lcom/korvane/morpa/Common/Type/ClipType;";
constexpr const char* kInterpolationType = "Lcom/korvane/morpa/Common/Type/InterpolationType;";
constexpr const char* kMeshType = "Lcom/korvane/morpa/Common/Type/MeshType;";
constexpr const char* kDoodleType = "Lcom/korvane/morpa/Common/Type/DoodleType;";
constexpr const char* kFilterType = "Lcom/korvane/morpa/Common/Type/FilterType;";
constexpr const char* kContentColorType = "Lcom/korvane/morpa/Common/Type/ContentColorType;";
constexpr const char* kVideoCodecType = "Lcom/korvane/morpa/Common/Type/VideoCodecType;";
constexpr const char* kFrameEncodeType = "Lcom/korvane/morpa/Common/Type/FrameEncodeType;";
constexpr const char* kContentOriginType = "Lcom/korvane/morpa/Common/Type/ContentOriginType;";
constexpr const char* kAnalyzeType = "Lcom/korvane/morpa/Common/Type/AnalyzeType;";
constexpr const char* kPVFocusType = "Lcom/korvane/morpa/Common/Type/PVFocusType;";
constexpr const char* kPVObjectType = "Lcom/korvane/morpa/Common/Type/PVObjectType;";
constexpr const char* kPenType = "Lcom/korvane/morpa/Common/Type/PenType;";
// The dollar sign marks a nested class: ImageStorageType is declared inside Image, and JNI wants
// this binary name rather than a dot.
constexpr const char* kImageStorageType = "Lcom/korvane/morpa/Content/Image$ImageStorageType;";
constexpr const char* kPanel = "Lcom/korvane/morpa/Panel/Panel;";
constexpr const char* kMatrix4 = "Lcom/korvane/morpa/Common/Object/Matrix4;";
constexpr const char* kVector2 = "Lcom/korvane/morpa/Common/Object/Vector2;";
constexpr const char* kVector3 = "Lcom/korvane/morpa/Common/Object/Vector3;";
constexpr const char* kContent = "Lcom/korvane/morpa/Content/Content;";
constexpr const char* kLayer = "Lcom/korvane/morpa/Layer/Layer;";
constexpr const char* kItem = "Lcom/korvane/morpa/Item/Item;";
constexpr const char* kFilter = "Lcom/korvane/morpa/Common/Object/Filter;";
constexpr const char* kFilterOption = "Lcom/korvane/morpa/Common/Object/FilterOption;";
constexpr const char* kToneInfo = "Lcom/korvane/morpa/Common/Object/ToneInfo;";
constexpr const char* kPcmInfoListener = "Lcom/korvane/morpa/Listener/PcmInfoListener;";
constexpr const char* kColor = "Landroid/graphics/Color;";
constexpr const char* kBitmap = "Landroid/graphics/Bitmap;";
constexpr const char* kPVFrameInfo = "Lcom/korvane/morpa/Common/Object/PVFrameInfo;";
constexpr const char* kSlowVideoInfo = "Lcom/korvane/morpa/Common/Object/SlowVideoInfo;";
constexpr const char* kBezierControlPoint = "Lcom/korvane/morpa/Common/Object/BezierControlPoint;";
constexpr const char* kFileDescriptor = "Ljava/io/FileDescriptor;";
constexpr const char* kArrayList = "Ljava/util/ArrayList;";
constexpr const char* kHashMap = "Ljava/util/HashMap;";
// Fits fields declared as Object, such as a key frame's `target`: JNI finds a field by its
// declared type, not by the class of the value it holds at the moment.
constexpr const char* kObject = "Ljava/lang/Object;";
constexpr const char* kString = "Ljava/lang/String;";
// A method signature, unlike the type descriptors above: no arguments, float[] returned. The tone,
// colour and matrix getters share it.
constexpr const char* kFloatArrayGetter = "()[F";
}  // namespace sig

// Walks a Java list as the list reader does: logs "[ZU Framework] parseArrayList : size : <n>", then calls
// fn(index, element) for each element in its own local frame. Returns the size (-1 when it cannot be walked).
template <typename F>
jint walkArrayList(JNIEnv* env, jobject list, F&& fn) {
    // Asked for before the walk so that the size line comes ahead of anything fn logs; an empty
    // list still logs size 0.
    const jint size = listSize(env, list);
    if (size < 0) {
        // A negative size goes back unchanged, with no size line and no call of fn.
        return size;
    }
    __android_log_print(ANDROID_LOG_INFO, kTagParser, "[%s] %s : size : %d", kLogModule, "parseArrayList", size);
    return forEachListElement(env, list, std::forward<F>(fn));
}

// Hands a panel's values to a transformable element, in the order the readers use.
template <typename Target>
void applyPanelTo(const ZUCore::Panel& panel, Target& target) {
    // Target needs no common base class, only these eight setters; a type that lacks one fails to
    // compile where the template is used. A value added to Panel reaches the elements only when a
    // line for it is added here.
    target.setMatrix(panel.getMatrix());
    target.setPerspective(panel.getPerspective());
    target.setPerspectiveMatrix(panel.getPerspectiveMatrix());
    target.setPosition(panel.getPosition());
    target.setScale(panel.getScale());
    target.setRotation(panel.getRotation());
    target.setWidth(panel.getWidth());
    target.setHeight(panel.getHeight());
}

// Records a fault for a kind ordinal outside its table and logs it as "[ZU Framework] <ordinal> illegal <kind>".
void noteIllegalKind(JNIEnv* env, const char* kind, int ordinal);

}  // namespace ZUFramework
