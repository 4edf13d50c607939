/*
 * Carries elements of the edit model over into the graphics objects that the context's managers
 * hold: contents, models, animations and filters. The entry point looks at the element's type,
 * casts it down and passes it to the overload for that kind. For most kinds the first call with a
 * new id only registers a bare object, and a later call with the same id copies the element's
 * values into it; a filter is filled and loaded at once. References between elements are resolved
 * by id during the update, so contents, filters and target models have to be registered before
 * whatever refers to them is updated.
 */
#include "CoreConverter.h"

#include "KeyFrameConverter.h"
#include "Scene.h"
#include "Shape.h"
#include "ZUGraphics/contents/AnimatedImage.h"
#include "ZUGraphics/contents/ContentManager.h"
#include "ZUGraphics/contents/Doodle.h"
#include "ZUGraphics/contents/Filter.h"
#include "ZUGraphics/contents/FilterInfo.h"
#include "ZUGraphics/contents/FilterManager.h"
#include "ZUGraphics/contents/FilterOption.h"
#include "ZUGraphics/contents/Image.h"
#include "ZUGraphics/contents/ToneInfo.h"
#include "ZUGraphics/contents/Video.h"
#include "ZUGraphics/contents/WaveInfo.h"
#include "ZUGraphics/doodle/DoodleLayer.h"
#include "ZUGraphics/doodle/DoodleModel.h"
#include "ZUGraphics/doodle/DoodlePoint.h"
#include "ZUGraphics/doodle/DoodleStroke.h"
#include "ZUGraphics/engine/AnimationManager.h"
#include "ZUGraphics/engine/Context.h"
#include "ZUGraphics/engine/Model.h"
#include "ZUGraphics/engine/PropertyAnimation.h"
#include "ZUGraphics/engine/TransitionAnimation.h"
#include "ZUGraphics/materials/ColorMaterial.h"
#include "ZUGraphics/materials/DoodleCompositionMaterial.h"
#include "ZUGraphics/materials/MaterialManager.h"
#include "ZUGraphics/materials/TextureMaterial.h"
#include "editmodel/Animation.h"
#include "editmodel/Content.h"
#include "editmodel/DoodleItem.h"
#include "editmodel/DoodleStroke.h"
#include "editmodel/Filter.h"
#include "editmodel/Item.h"
#include "editmodel/Layer.h"
#include "editmodel/LayerGroup.h"
#include "editmodel/Panel.h"
#include "editmodel/TransitionAnimation.h"

#include <GLES3/gl32.h>

#define LOG_TAG "CoreConverter"
#include "ZUGraphics/engine/GraphicsLog.h"

namespace ZUGraphics {

namespace {

// Limit for both width and height of an image's target size in preview mode; the constructor
// copies it into the two members that the image conversion uses.
constexpr int kMaxPreviewImageSize = 2160;
// Turns percentages into fractions, for filter intensities and for integer key frames.
constexpr float kPercent = 100.0f;

// Gives null when the object is not of the kind its type field claims. The overload that receives
// the result tests for null first, so such a mismatch ends there without touching a manager.
template <typename T>
std::shared_ptr<T> as(const std::shared_ptr<ZUCore::Element>& element) {
    return std::dynamic_pointer_cast<T>(element);
}

// Value mappings of the key-frame kinds. A frame without a value gives nothing and is skipped.
std::shared_ptr<KeyFrame<float>> percentFrame(const std::weak_ptr<Context>&,
                                              const std::shared_ptr<ZUCore::KeyFrame<int>>& source) {
    // Integer key frames hold percentages: 40 becomes 0.4. Float key frames are copied unscaled by
    // floatFrame, so the edit value's type decides whether a division takes place.
    auto frame = std::make_shared<KeyFrame<float>>();
    frame->setValue(static_cast<float>(source->value) / kPercent);
    return frame;
}

std::shared_ptr<KeyFrame<float>> floatFrame(const std::weak_ptr<Context>&,
                                            const std::shared_ptr<ZUCore::KeyFrame<float>>& source) {
    auto frame = std::make_shared<KeyFrame<float>>();
    frame->setValue(source->value);
    return frame;
}

std::shared_ptr<KeyFrame<ZUMath::Vector3>> vectorFrame(
    const std::weak_ptr<Context>&, const std::shared_ptr<ZUCore::KeyFrame<std::shared_ptr<ZUMath::Vector3>>>& source) {
    // The value is a pointer and is read component by component below, so a frame without one has
    // to leave here.
    if (!source->value) return nullptr;
    auto frame = std::make_shared<KeyFrame<ZUMath::Vector3>>();
    frame->setValue(ZUMath::Vector3(source->value->x, source->value->y, source->value->z));
    return frame;
}

std::shared_ptr<KeyFrame<ZUMath::Matrix>> matrixFrame(
    const std::weak_ptr<Context>&, const std::shared_ptr<ZUCore::KeyFrame<std::shared_ptr<float>>>& source) {
    // The value is a bare float pointer that carries no length, so the edit model must supply a
    // complete matrix behind it.
    if (!source->value) return nullptr;
    auto frame = std::make_shared<KeyFrame<ZUMath::Matrix>>();
    frame->setValue(ZUMath::Matrix(source->value.get()));
    return frame;
}

std::shared_ptr<KeyFrame<ToneInfo>> toneFrame(const std::weak_ptr<Context>&,
                                              const std::shared_ptr<ZUCore::KeyFrame<ZUCore::ToneInfo>>& source) {
    auto frame = std::make_shared<KeyFrame<ToneInfo>>();
    // The tone value is held directly and not through a pointer, so there is no empty case to skip
    // as in the neighbouring mappings.
    frame->setValue(ToneInfo(source->value.getToneArray()));
    return frame;
}

std::shared_ptr<KeyFrame<std::shared_ptr<WaveInfo>>> waveFrame(
    const std::weak_ptr<Context>&, const std::shared_ptr<ZUCore::KeyFrame<std::shared_ptr<ZUCore::WaveInfo>>>& source) {
    if (!source->value) return nullptr;
    const auto& wave = *source->value;
    auto frame = std::make_shared<KeyFrame<std::shared_ptr<WaveInfo>>>();
    // Builds a graphics-side object of its own from the four values, so the frame does not refer
    // to the edit model's wave.
    frame->setValue(std::make_shared<WaveInfo>(static_cast<float>(wave.getWidth()), static_cast<float>(wave.getHeight()),
                                               wave.getSpeed(), wave.getDegree()));
    return frame;
}

std::shared_ptr<KeyFrame<std::shared_ptr<FilterInfo>>> filterFrame(
    const std::weak_ptr<Context>& context,
    const std::shared_ptr<ZUCore::KeyFrame<std::shared_ptr<ZUCore::FilterInfo>>>& source) {
    // A frame without a filter option is skipped, but one whose filter can't be found is kept: it
    // is logged and gets a null filter, so its option and intensity still take their place in the
    // sequence.
    if (!source->value || !source->value->getFilterOption()) return nullptr;
    const auto& info = *source->value;
    std::shared_ptr<Filter> filter;
    // The filter stays null when the context has expired as well as when the id is not registered,
    // so a filter element should be converted before the animations that use it.
    if (auto locked = context.lock()) filter = locked->getFilterManager()->get(info.getFilter());
    if (!filter) ZUG_LOGE_M("[%s] KeyFrame : Filter of FilterAnimation is nullptr");
    auto option = std::make_shared<FilterOption>();
    CoreConverter::convertFilterOption(option, info.getFilterOption());
    auto frame = std::make_shared<KeyFrame<std::shared_ptr<FilterInfo>>>();
    // The intensity becomes a fraction, for instance 50 gives 0.5, as updatePicture() does for a
    // model's own filter. The option goes through the same mapping there too.
    frame->setValue(std::make_shared<FilterInfo>(filter, info.getIntensity() / kPercent, option));
    return frame;
}

// The mapFrame overloads give the mappings one common name, so that replaceKeyFrames() can pick
// one by type. Integer and float frames both produce float frames and are told apart by the source
// type alone.
std::shared_ptr<KeyFrame<float>> mapFrame(const std::weak_ptr<Context>& c,
                                          const std::shared_ptr<ZUCore::KeyFrame<int>>& s) {
    return percentFrame(c, s);
}
std::shared_ptr<KeyFrame<float>> mapFrame(const std::weak_ptr<Context>& c,
                                          const std::shared_ptr<ZUCore::KeyFrame<float>>& s) {
    return floatFrame(c, s);
}
std::shared_ptr<KeyFrame<ZUMath::Vector3>> mapFrame(
    const std::weak_ptr<Context>& c, const std::shared_ptr<ZUCore::KeyFrame<std::shared_ptr<ZUMath::Vector3>>>& s) {
    return vectorFrame(c, s);
}
std::shared_ptr<KeyFrame<ZUMath::Matrix>> mapFrame(const std::weak_ptr<Context>& c,
                                                   const std::shared_ptr<ZUCore::KeyFrame<std::shared_ptr<float>>>& s) {
    return matrixFrame(c, s);
}
std::shared_ptr<KeyFrame<ToneInfo>> mapFrame(const std::weak_ptr<Context>& c,
                                             const std::shared_ptr<ZUCore::KeyFrame<ZUCore::ToneInfo>>& s) {
    return toneFrame(c, s);
}
std::shared_ptr<KeyFrame<std::shared_ptr<WaveInfo>>> mapFrame(
    const std::weak_ptr<Context>& c, const std::shared_ptr<ZUCore::KeyFrame<std::shared_ptr<ZUCore::WaveInfo>>>& s) {
    return waveFrame(c, s);
}
std::shared_ptr<KeyFrame<std::shared_ptr<FilterInfo>>> mapFrame(
    const std::weak_ptr<Context>& c, const std::shared_ptr<ZUCore::KeyFrame<std::shared_ptr<ZUCore::FilterInfo>>>& s) {
    return filterFrame(c, s);
}

// Converts the element's frames into a new list and puts it into the graphics animation; an unrolling that is
// refused leaves the animation's previous frames.
template <typename GraphicsAnimation, typename EditAnimation>
void replaceKeyFrames(const std::weak_ptr<Context>& context, GraphicsAnimation& target, const EditAnimation& source) {
    using List = typename std::remove_reference_t<decltype(target.getKeyFrameList())>::element_type;
    using T = typename List::value_type::element_type::ValueType;
    using EditList = typename std::remove_reference_t<decltype(source.getKeyFrameList())>::element_type;
    using U = decltype(EditList::value_type::element_type::value);
    // The frame types are derived from the two animations: T is the value type of the graphics
    // list, U that of the edit list. A fresh list is filled, so the animation's current frames
    // stay intact until the conversion has succeeded.
    auto list = std::make_shared<List>();
    const auto& frames = source.getKeyFrameList();
    // An empty source list skips the converter and still reaches the assignment below, which
    // clears the animation's frames.
    if (!frames->empty()) {
        // The declared pointer type selects the overload for this pair of T and U. A new kind of
        // key frame needs its own mapFrame overload, or this line does not compile.
        KeyFrameConverter::Mapping<T, U> mapping = &mapFrame;
        if (!KeyFrameConverter::convert<T, U>(context, mapping, list, frames, source)) return;
    }
    // The list is swapped as a whole, not edited in place; anything that still holds the old list
    // keeps seeing the old frames.
    target.getKeyFrameList() = list;
}

// Kind-specific fields copied on update.
void copyKindFields(ClipAnimation& target, const ZUCore::ClipAnimation& source) {
    // Converted by number, so the two clip type enums must keep the same values. The wave type
    // below depends on the same rule.
    target.setClipType(static_cast<ClipType>(source.getClipType()));
}
void copyKindFields(WaveAnimation& target, const ZUCore::WaveAnimation& source) {
    target.setWaveType(static_cast<WaveType>(source.getWaveType()));
}
// Fallback for kinds without extra fields. For clip and wave animations the overloads above match
// exactly and win over this conversion to the base class; a new kind with its own fields needs an
// overload too.
void copyKindFields(Animation&, const ZUCore::Animation&) {}

// Looks a material up by key and makes it only when the key is unknown, so models using the same
// key share one instance. The key alone decides: a different make function under an existing key
// is ignored, so each variant needs a key of its own.
std::shared_ptr<Material> requestMaterial(Context& context, const std::string& key,
                                          std::shared_ptr<Material> (*make)(const std::weak_ptr<Context>&)) {
    auto materials = context.getMaterialManager();
    auto material = materials->request(key);
    if (!material) {
        material = make(context.weak_from_this());
        materials->attach(key, material);
    }
    return material;
}

// These small functions fix the precision and return the base type, which gives them the one
// signature requestMaterial() accepts.
std::shared_ptr<Material> makeHighTexture(const std::weak_ptr<Context>& c) {
    return TextureMaterial::create(c, PRECISION_HIGH);
}
std::shared_ptr<Material> makeMediumTexture(const std::weak_ptr<Context>& c) {
    return TextureMaterial::create(c, PRECISION_MEDIUM);
}
std::shared_ptr<Material> makeColor(const std::weak_ptr<Context>& c) { return ColorMaterial::create(c); }
std::shared_ptr<Material> makeDoodleComposition(const std::weak_ptr<Context>& c) {
    return DoodleCompositionMaterial::create(c);
}

// Spheres use the medium precision texture material and other meshes the high precision one. It is
// called on creation and on each update, so an item whose mesh type changes also changes its
// material.
void videoMaterial(Context& context, Model& model, ZUCore::MeshType mesh) {
    if (mesh == ZUCore::MESH_SPHERE) {
        model.setMaterial(requestMaterial(context, "VideoMaterial1_MediumPrecision", &makeMediumTexture));
    } else {
        model.setMaterial(requestMaterial(context, "VideoMaterial1", &makeHighTexture));
    }
}

// Visibility, size, matrix and perspective: the transform part shared by layers, the group and items.
template <typename Source>
void copyPanel(Model& model, const Source& source) {
    // Depth is passed as 0. The visibility flag is not copied here; the callers set it themselves
    // before they call this.
    model.setSize(source.getWidth(), source.getHeight(), 0.0f);
    model.setLocalMatrix(source.getMatrix());
    model.setPerspective(source.getPerspective());
    model.setPerspectiveMatrix(source.getPerspectiveMatrix());
}

// "shared" and "sharedSource" are the same objects as "filter" and "source", passed again as
// shared pointers because convertGrainFilter() takes those. A field added here must also be
// compared in filterChanged(), or editing it alone will not refresh a registered filter.
void fillFilter(Filter& filter, const ZUCore::Filter& source, CoreConverter& converter,
                const std::shared_ptr<Filter>& shared, const std::shared_ptr<ZUCore::Filter>& sharedSource) {
    filter.setPath(source.getPath());
    filter.setAuxPath(source.getAuxPath());
    filter.setEnableGrain(source.isEnableGrain());
    // The grain details are copied only while grain is on; with grain off the filter keeps its
    // earlier ones.
    if (source.isEnableGrain()) {
        filter.setGrainPath(source.getGrainPath());
        filter.setGrainRadius(source.getGrainRadius());
        filter.setGrainPower(source.getGrainPower());
    }
    filter.setEnableVignette(source.isEnableVignette());
    filter.setEnableAiGrain(source.isEnableAiGrain());
    if (source.isEnableAiGrain()) converter.convertGrainFilter(shared, sharedSource);
    filter.setNoiseIntensity(source.getNoiseIntensity());
    filter.setNoiseType(source.getNoiseType());
    filter.setFilterType(static_cast<FilterType>(source.getFilterType()));
}

// Used both when filling a filter and when comparing it, so that a stored index is checked against
// an index and not against the raw style.
int aiGrainIndex(int style) { return (style == 2 || style == 3) ? 0 : 1; }

// Whether an edit of the element changed anything the graphics filter was filled from.
bool filterChanged(const Filter& f, const ZUCore::Filter& s) {
    // These values are copied unconditionally, so they are compared unconditionally. The name is
    // left out: it is set once on creation, and a new name alone does not cause a reload.
    if (f.getPath() != s.getPath() || f.getAuxPath() != s.getAuxPath() || f.isEnableGrain() != s.isEnableGrain() ||
        f.isEnableVignette() != s.isEnableVignette() || f.isEnableAiGrain() != s.isEnableAiGrain() ||
        f.getNoiseIntensity() != s.getNoiseIntensity() || f.getNoiseType() != s.getNoiseType() ||
        static_cast<int>(f.getFilterType()) != static_cast<int>(s.getFilterType())) {
        return true;
    }
    // Grain details are compared only while grain is on. With grain off fillFilter() does not copy
    // them, so a difference would never go away and the filter would be reloaded on each
    // conversion.
    if (s.isEnableGrain() && (f.getGrainPath() != s.getGrainPath() || f.getGrainRadius() != s.getGrainRadius() ||
                              f.getGrainPower() != s.getGrainPower())) {
        return true;
    }
    // The same rule for the AI grain values. Since the style is mapped first, going from style 2
    // to 3 is no change: both give index 0.
    return s.isEnableAiGrain() &&
           (f.getAiGrainRadius() != s.getAiGrainRadius() || f.getAiGrainPower() != s.getAiGrainPower() ||
            f.getAiGrainDefaultIntensity() != s.getAiGrainDefaultIntensity() ||
            f.getAiGrainTextureIndex() != aiGrainIndex(s.getAiGrainStyle()));
}

}  // namespace

CoreConverter::CoreConverter(const std::weak_ptr<Context>& context)
    : mMaxImageWidth(kMaxPreviewImageSize), mMaxImageHeight(kMaxPreviewImageSize), mContext(context) {}

// The prefix keeps kinds with equal ids apart in the model manager: item 7 is "I7", layer 7 is
// "L7" and group 7 is "G7". Creation, removal and target lookup must all build their keys here to
// find the same model.
std::string CoreConverter::requestKey(ZUCore::ElementType type, int id) {
    switch (type) {
        case ZUCore::ELEMENT_ITEM: return "I" + std::to_string(id);
        case ZUCore::ELEMENT_LAYER: return "L" + std::to_string(id);
        case ZUCore::ELEMENT_LAYERGROUP: return "G" + std::to_string(id);
        default: return std::to_string(id);
    }
}

// Returns false for a type without a counterpart and then leaves "out" unwritten, so the caller
// may read it only after a true result.
bool CoreConverter::graphicsLayerType(ZUCore::LayerType type, LayerType& out) {
    switch (type) {
        case ZUCore::LAYER_MEDIA: out = LAYER_TYPE_MEDIA; return true;
        case ZUCore::LAYER_IMAGE: out = LAYER_TYPE_IMAGE; return true;
        case ZUCore::LAYER_DOODLE: out = LAYER_TYPE_DOODLE; return true;
        case ZUCore::LAYER_CAPTION: out = LAYER_TYPE_CAPTION; return true;
        default: return false;
    }
}

// HDR10+ is shown as plain HDR10 and HLG is named explicitly. The remaining types are converted by
// number, so their values must agree in both enums.
DisplayColorType CoreConverter::displayColorType(ZUCore::ContentColorType type) {
    switch (type) {
        case ZUCore::CONTENT_COLOR_HDR10_PLUS: return DISPLAY_COLOR_HDR10;
        case ZUCore::CONTENT_COLOR_HLG: return DISPLAY_COLOR_HLG;
        default: return static_cast<DisplayColorType>(type);
    }
}

// Maps slider values around 0 to factors around 1. Contrast 50 gives 1.2 and -50 gives 0.9;
// saturation 50 gives 2.0 and -50 gives 0.5. Temperature only changes sign and scale, so 50 gives
// -0.5, and grain is copied as it is. If either argument is null the option keeps the values it
// had, and the answer is still true.
bool CoreConverter::convertFilterOption(const std::shared_ptr<FilterOption>& option,
                                        const std::shared_ptr<ZUCore::FilterOption>& source) {
    if (!option || !source) return true;
    const float c = source->getContrast();
    const float s = source->getSaturation();
    const float t = source->getTemperature();
    option->setContrast(c > 0.0f ? (c * 0.4f) / 100.0f + 1.0f : (c * 0.2f) / 100.0f + 1.0f);
    const float q = s / 100.0f;
    option->setSaturation(s < 0.0f ? q + 1.0f : (q + q) + 1.0f);
    option->setTemperature(t / -100.0f);
    option->setGrain(source->getGrain());
    return true;
}

// ---- dispatch ----

bool CoreConverter::convert(const std::shared_ptr<ZUCore::Element>& element) {
    // The cast to the concrete kind selects the next overload by its static type. Content, items
    // and animations go through a second switch of their own, while layers, the group and filters
    // are converted directly. An element type not listed answers false.
    if (!element) return false;
    ZUG_LOGI("[%s] %s key : %d, type : %d", element->getId(), static_cast<int>(element->getElementType()));
    switch (element->getElementType()) {
        case ZUCore::ELEMENT_CONTENT: return convert(as<ZUCore::Content>(element));
        case ZUCore::ELEMENT_ITEM: return convert(as<ZUCore::Item>(element));
        case ZUCore::ELEMENT_LAYER: return convert(as<ZUCore::Layer>(element));
        case ZUCore::ELEMENT_LAYERGROUP: return convert(as<ZUCore::LayerGroup>(element));
        case ZUCore::ELEMENT_ANIMATION: return convert(as<ZUCore::Animation>(element));
        case ZUCore::ELEMENT_FILTER: return convert(as<ZUCore::Filter>(element));
        default: return false;
    }
}

bool CoreConverter::convert(const std::shared_ptr<ZUCore::Content>& content) {
    if (!content) return false;
    // Portrait videos are converted as ordinary videos, as are portrait video items in the item
    // switch below.
    switch (content->getType()) {
        case ZUCore::CONTENT_VIDEO:
        case ZUCore::CONTENT_PORTRAIT_VIDEO: return convert(as<ZUCore::Video>(content));
        case ZUCore::CONTENT_IMAGE: return convert(as<ZUCore::Image>(content));
        case ZUCore::CONTENT_ANIMATED_IMAGE: return convert(as<ZUCore::AnimatedImage>(content));
        case ZUCore::CONTENT_DOODLE: return convert(as<ZUCore::Doodle>(content));
        default: return false;
    }
}

bool CoreConverter::convert(const std::shared_ptr<ZUCore::Item>& item) {
    if (!item) return false;
    switch (item->getType()) {
        case ZUCore::ITEM_VIDEO:
        case ZUCore::ITEM_PORTRAIT_VIDEO: return convert(as<ZUCore::VideoItem>(item));
        case ZUCore::ITEM_IMAGE: return convert(as<ZUCore::ImageItem>(item));
        case ZUCore::ITEM_DOODLE: return convert(as<ZUCore::DoodleItem>(item));
        case ZUCore::ITEM_COLOR: return convert(as<ZUCore::ColorItem>(item));
        case ZUCore::ITEM_EMPTY: return convert(as<ZUCore::EmptyItem>(item));
        default: return false;
    }
}

bool CoreConverter::convert(const std::shared_ptr<ZUCore::Animation>& animation) {
    if (!animation) return false;
    ZUG_LOGD("[%s] %s Animation %d type %d", animation->getId(), static_cast<int>(animation->getAnimationType()));
    // The transition case leads to one more switch on the transition type; the other cases end in
    // convertKeyFrameAnimation().
    switch (animation->getAnimationType()) {
        case ZUCore::ANIMATION_TRANSFORM: return convert(as<ZUCore::TransformAnimation>(animation));
        case ZUCore::ANIMATION_FILTER: return convert(as<ZUCore::FilterAnimation>(animation));
        case ZUCore::ANIMATION_TONE: convert(as<ZUCore::ToneAnimation>(animation)); return true;
        case ZUCore::ANIMATION_TRANSITION: return convert(as<ZUCore::TransitionAnimation>(animation));
        case ZUCore::ANIMATION_ALPHA: return convert(as<ZUCore::AlphaAnimation>(animation));
        case ZUCore::ANIMATION_CLIP: return convert(as<ZUCore::ClipAnimation>(animation));
        case ZUCore::ANIMATION_WAVE: return convert(as<ZUCore::WaveAnimation>(animation));
        case ZUCore::ANIMATION_SCALE: return convert(as<ZUCore::ScaleAnimation>(animation));
        case ZUCore::ANIMATION_ROTATE: return convert(as<ZUCore::RotateAnimation>(animation));
        case ZUCore::ANIMATION_TRANSLATE: return convert(as<ZUCore::TranslateAnimation>(animation));
        default: return false;
    }
}

// Contents and filters are registered under their plain id, models under the prefixed key from
// requestKey(). Animations are not handled here and fall to the default, which answers false.
bool CoreConverter::remove(const std::shared_ptr<ZUCore::Element>& element) {
    auto context = mContext.lock();
    if (!element || !context) return false;
    const int id = element->getId();
    switch (element->getElementType()) {
        case ZUCore::ELEMENT_CONTENT: return context->getContentManager()->remove(id);
        case ZUCore::ELEMENT_ITEM:
        case ZUCore::ELEMENT_LAYER:
        case ZUCore::ELEMENT_LAYERGROUP:
            return context->getModelManager()->remove(requestKey(element->getElementType(), id));
        case ZUCore::ELEMENT_FILTER: return context->getFilterManager()->remove(id);
        default: return false;
    }
}

// Changes the matrix alone and leaves the rest of the model as the last full conversion set it. A
// null model is accepted and also answers true.
bool CoreConverter::convertTransform(const std::shared_ptr<Model>& model, const ZUMath::Matrix& matrix) {
    if (model) model->setLocalMatrix(matrix);
    return true;
}

// ---- animations ----

template <typename GraphicsKind, typename EditKind>
bool CoreConverter::convertKeyFrameAnimation(const std::shared_ptr<EditKind>& source, const char* kindName) {
    // Common path of the key-frame animations. The first call for an id registers an animation
    // with only id and name; the next one brings the frames, the kind's own fields, the timing and
    // the target. An animation therefore has to be converted twice before it has anything to play.
    auto context = mContext.lock();
    if (!source || !context) return false;
    ZUG_LOGI("[%s] %s %s : [id : %d, name : %s]", kindName, source->getId(), source->getName().c_str());
    auto manager = context->getAnimationManager();
    // The cast gives null both for an unknown id and for an id held by another kind. The lookup
    // inside the branch tells the two apart, so an animation of another kind is never replaced.
    auto existing = std::dynamic_pointer_cast<GraphicsKind>(manager->get(source->getId()));
    if (!existing) {
        if (manager->get(source->getId())) {
            ZUG_LOGE("[%s] %s %s : id %d is held by another kind", kindName, source->getId());
            return false;
        }
        auto animation = std::make_shared<GraphicsKind>(mContext);
        animation->setId(source->getId());
        animation->setName(source->getName());
        manager->add(animation);
        ZUG_LOGI("[%s] %s %s is created : %d", kindName, animation->getId());
        return true;
    }
    // Frames and kind fields are stored before the target is looked up. If the target is missing
    // the result is false, but these new values stay in the animation.
    replaceKeyFrames(mContext, *existing, *source);
    copyKindFields(*existing, *source);
    return convertAnimation(existing, source);
}

// Each of these overloads names the graphics class that belongs to its edit class; the edit class
// itself is deduced from the argument. The text is used for logging only.
bool CoreConverter::convert(const std::shared_ptr<ZUCore::TransformAnimation>& a) {
    return convertKeyFrameAnimation<TransformAnimation>(a, "TransformAnimation");
}
bool CoreConverter::convert(const std::shared_ptr<ZUCore::FilterAnimation>& a) {
    return convertKeyFrameAnimation<FilterAnimation>(a, "FilterAnimation");
}
bool CoreConverter::convert(const std::shared_ptr<ZUCore::ToneAnimation>& a) {
    return convertKeyFrameAnimation<ToneAnimation>(a, "ToneAnimation");
}
bool CoreConverter::convert(const std::shared_ptr<ZUCore::AlphaAnimation>& a) {
    return convertKeyFrameAnimation<AlphaAnimation>(a, "AlphaAnimation");
}
bool CoreConverter::convert(const std::shared_ptr<ZUCore::ClipAnimation>& a) {
    return convertKeyFrameAnimation<ClipAnimation>(a, "ClipAnimation");
}
bool CoreConverter::convert(const std::shared_ptr<ZUCore::WaveAnimation>& a) {
    return convertKeyFrameAnimation<WaveAnimation>(a, "WaveAnimation");
}
bool CoreConverter::convert(const std::shared_ptr<ZUCore::ScaleAnimation>& a) {
    return convertKeyFrameAnimation<ScaleAnimation>(a, "ScaleAnimation");
}
bool CoreConverter::convert(const std::shared_ptr<ZUCore::RotateAnimation>& a) {
    return convertKeyFrameAnimation<RotateAnimation>(a, "RotateAnimation");
}
bool CoreConverter::convert(const std::shared_ptr<ZUCore::TranslateAnimation>& a) {
    return convertKeyFrameAnimation<TranslateAnimation>(a, "TranslateAnimation");
}

// The part shared by key-frame animations and transitions: timing and first target. Start time and
// duration are already stored when a missing target makes it return false, and the animation then
// keeps its previous target.
bool CoreConverter::convertAnimation(const std::shared_ptr<Animation>& animation,
                                     const std::shared_ptr<ZUCore::Animation>& source) {
    auto context = mContext.lock();
    if (!animation || !source || !context) return false;
    ZUG_LOGI("[%s] %s animation : [id : %d, name : %s]", animation->getId(), animation->getName().c_str());
    animation->setDuration(static_cast<long>(source->getDurationMS()));
    animation->setStartTime(static_cast<long>(source->getStartTimeMS()));
    ZUG_LOGD("[%s] %s startTime : %ld, duration : %ld", animation->getStartTime(), animation->getDuration());
    // The target's type is part of the key, so an animation can aim at an item, a layer or the
    // group even when their ids are equal.
    auto model = context->getModelManager()->get(requestKey(source->getFirstTargetType(), source->getFirstTarget()));
    if (!model) {
        ZUG_LOGE("[%s] %s target is nullptr");
        return false;
    }
    animation->setTarget(model);
    ZUG_LOGI("[%s] %s target id is : %s", model->getName().c_str());
    ZUG_LOGI("[%s] %s Animation updated : [id : %d, name : %s]", animation->getId(), animation->getName().c_str());
    return true;
}

// ---- transitions ----

bool CoreConverter::convert(const std::shared_ptr<ZUCore::TransitionAnimation>& transition) {
    if (!transition) return false;
    switch (transition->getTransitionType()) {
        case ZUCore::TRANSITION_FADE: convert(as<ZUCore::FadeAnimation>(transition)); return true;
        case ZUCore::TRANSITION_DISSOLVE: convert(as<ZUCore::DissolveAnimation>(transition)); return true;
        case ZUCore::TRANSITION_SLIDE: convert(as<ZUCore::SlideAnimation>(transition)); return true;
        case ZUCore::TRANSITION_WIPE: convert(as<ZUCore::WipeAnimation>(transition)); return true;
        default: return false;
    }
}

// Works in two calls like the key-frame animations, but answers true in all cases: a missing
// context, an id held by another kind or a missing target shows only in the log.
template <typename GraphicsKind, typename EditKind>
bool CoreConverter::convertTransition(const std::shared_ptr<EditKind>& source, const char* kindName) {
    auto context = mContext.lock();
    if (!source || !context) return true;
    ZUG_LOGI("[%s] %s %s : [id : %d, name : %s]", kindName, source->getId(), source->getName().c_str());
    auto manager = context->getAnimationManager();
    auto existing = std::dynamic_pointer_cast<GraphicsKind>(manager->get(source->getId()));
    if (!existing) {
        if (manager->get(source->getId())) {
            ZUG_LOGE("[%s] %s %s : id %d is held by another kind", kindName, source->getId());
            return true;
        }
        auto transition = std::make_shared<GraphicsKind>(mContext);
        transition->setId(source->getId());
        transition->setName(source->getName());
        manager->add(transition);
        ZUG_LOGI("[%s] %s %s is created : %d", kindName, transition->getId());
        return true;
    }
    // The two steps are independent. The first sets timing and first target, the second the
    // frames, the second target and the slide or wipe type; a missing first target does not keep
    // the second from being set.
    convertAnimation(existing, source);
    convertTransitionAnimation(existing, source);
    ZUG_LOGI("[%s] %s %s is updated : %d", kindName, existing->getId());
    return true;
}

bool CoreConverter::convert(const std::shared_ptr<ZUCore::FadeAnimation>& t) {
    return convertTransition<FadeAnimation>(t, "FadeAnimation");
}
bool CoreConverter::convert(const std::shared_ptr<ZUCore::DissolveAnimation>& t) {
    return convertTransition<DissolveAnimation>(t, "DissolveAnimation");
}
bool CoreConverter::convert(const std::shared_ptr<ZUCore::SlideAnimation>& t) {
    return convertTransition<SlideAnimation>(t, "SlideAnimation");
}
bool CoreConverter::convert(const std::shared_ptr<ZUCore::WipeAnimation>& t) {
    return convertTransition<WipeAnimation>(t, "WipeAnimation");
}

// Completes a transition that convertAnimation() has given its timing and first target. The frames
// are replaced first, so they change even when the second target is missing.
bool CoreConverter::convertTransitionAnimation(const std::shared_ptr<TransitionAnimation>& transition,
                                               const std::shared_ptr<ZUCore::TransitionAnimation>& source) {
    auto context = mContext.lock();
    if (!transition || !source || !context) return false;
    replaceKeyFrames(mContext, *transition, *source);
    // The second target is always looked up as an item, unlike the first, whose type comes from
    // the source.
    auto model = context->getModelManager()->get(requestKey(ZUCore::ELEMENT_ITEM, source->getSecondTarget()));
    if (!model) {
        ZUG_LOGE("[%s] %s getSecondTarget is nullptr");
        return false;
    }
    transition->setSecondTarget(model);
    ZUG_LOGI("[%s] %s getSecondTarget id is : %s", model->getName().c_str());
    // Reached only once the second target is found, so a transition without one keeps its old
    // direction. The wipe and slide types are converted by number, so the edit enums must use the
    // same values as WipeType and SlideType.
    if (source->getTransitionType() == ZUCore::TRANSITION_WIPE) {
        auto wipe = std::dynamic_pointer_cast<WipeAnimation>(transition);
        auto sourceWipe = std::dynamic_pointer_cast<ZUCore::WipeAnimation>(source);
        if (wipe && sourceWipe) wipe->setWipeType(static_cast<WipeType>(sourceWipe->getWipeType()));
    } else if (source->getTransitionType() == ZUCore::TRANSITION_SLIDE) {
        auto slide = std::dynamic_pointer_cast<SlideAnimation>(transition);
        auto sourceSlide = std::dynamic_pointer_cast<ZUCore::SlideAnimation>(source);
        if (slide && sourceSlide) slide->setSlideType(static_cast<SlideType>(sourceSlide->getSlideType()));
    }
    return true;
}

// ---- layers, the layer group and filters ----

bool CoreConverter::convert(const std::shared_ptr<ZUCore::Layer>& layer) {
    // A layer's class and type are fixed on the first call, and later calls update only visibility
    // and the panel values. Changing the type of a registered layer therefore has no effect until
    // it is removed and converted again.
    auto context = mContext.lock();
    if (!layer || !context) return true;
    ZUG_LOGI("[%s] %s Layer : [id : %d, name : %s]", layer->getId(), layer->getName().c_str());
    const std::string key = requestKey(ZUCore::ELEMENT_LAYER, layer->getId());
    auto models = context->getModelManager();
    auto model = models->get(key);
    if (!model) {
        // Doodle layers need their own class; the conditional casts the result to the base pointer
        // so that both branches have one type.
        std::shared_ptr<Layer> created = layer->getType() == ZUCore::LAYER_DOODLE
                                             ? std::shared_ptr<Layer>(DoodleLayer::create(mContext, key))
                                             : Layer::create(mContext, key);
        // Not initialised here on purpose of the next line: it is read only when
        // graphicsLayerType() has returned true and so has written it.
        LayerType type;
        if (graphicsLayerType(layer->getType(), type)) created->setLayerType(type);
        models->add(key, created);
        ZUG_LOGI("[%s] %s layer created : %s", key.c_str());
        return true;
    }
    model->setVisibility(layer->isVisible());
    copyPanel(*model, *layer);
    ZUG_LOGI("[%s] %s layer updated : %s", key.c_str());
    return true;
}

bool CoreConverter::convert(const std::shared_ptr<ZUCore::LayerGroup>& group) {
    auto context = mContext.lock();
    if (!group || !context) return true;
    ZUG_LOGI("[%s] %s LayerGroup : [id : %d, name : %s]", group->getId(), group->getName().c_str());
    const std::string key = requestKey(ZUCore::ELEMENT_LAYERGROUP, group->getId());
    auto models = context->getModelManager();
    auto layer = std::dynamic_pointer_cast<Layer>(models->get(key));
    if (!layer) {
        layer = Layer::create(mContext, key);
        models->add(key, layer);
        // The group is attached to the scene on creation only, so a scene must be current at that
        // moment; the update path below does not attach it. Ordinary layers are registered by
        // their own overload without being attached there.
        if (auto scene = context->getSceneManager()->getCurrentScene()) scene->attach(layer);
        ZUG_LOGI("[%s] %s LayerGroup created & attached : %s", key.c_str());
        return true;
    }
    // Besides the visibility and panel values that other layers get, the group carries the total
    // duration of the composition.
    layer->setVisibility(group->isVisible());
    layer->setTotalDuration(static_cast<long>(group->getTotalDuration()));
    copyPanel(*layer, *group);
    ZUG_LOGI("[%s] %s LayerGroup updated : %s", key.c_str());
    return true;
}

// Filters differ from the other kinds: a new one is registered, filled and loaded within a single
// call. A registered one is touched only if filterChanged() finds a difference, so converting an
// unchanged filter again costs no reload.
bool CoreConverter::convert(const std::shared_ptr<ZUCore::Filter>& source) {
    auto context = mContext.lock();
    if (!source || !context) return true;
    auto filters = context->getFilterManager();
    if (auto filter = filters->get(source->getId())) {
        // An edited filter is refilled in place, so every model holding it draws the new look.
        if (filterChanged(*filter, *source)) {
            // unLoad() runs while the filter still has its old paths and settings, and load() only
            // after the new ones are in. Both must enclose the refill.
            filter->unLoad();
            fillFilter(*filter, *source, *this, filter, source);
            filter->load();
            ZUG_LOGD("[%s] %s Filter updated : id : %d, path : %s", source->getId(), source->getPath().c_str());
        }
        return true;
    }
    auto filter = std::make_shared<Filter>(mContext);
    filter->setId(source->getId());
    filter->setName(source->getName());
    filters->add(filter);
    fillFilter(*filter, *source, *this, filter, source);
    filter->load();
    ZUG_LOGD("[%s] %s Filter created : id : %d, path : %s, enableGrain : %d, enableVignette : %d", source->getId(),
             source->getPath().c_str(), source->isEnableGrain(), source->isEnableVignette());
    ZUG_LOGD("[%s] %s Filter created : FilterType : %d, NoiseType : %d, NoiseIntensity : %f, GrainRadius : %f, GrainPower : %f",
             static_cast<int>(source->getFilterType()), source->getNoiseType(), source->getNoiseIntensity(),
             source->getGrainRadius(), source->getGrainPower());
    return true;
}

// Called from fillFilter() when AI grain is on. The style is stored as a texture index: styles 2
// and 3 give 0, the others 1.
bool CoreConverter::convertGrainFilter(const std::shared_ptr<Filter>& filter,
                                       const std::shared_ptr<ZUCore::Filter>& source) {
    if (!filter || !source) return true;
    filter->setAiGrainRadius(source->getAiGrainRadius());
    filter->setAiGrainDefaultIntensity(source->getAiGrainDefaultIntensity());
    filter->setAiGrainPower(source->getAiGrainPower());
    filter->setAiGrainTextureIndex(aiGrainIndex(source->getAiGrainStyle()));
    return true;
}

// ---- items ----

void CoreConverter::updatePicture(const std::shared_ptr<Model>& model, int filter, float intensity,
                                  const std::shared_ptr<ZUCore::FilterOption>& option, const int* tones, bool video) {
    // Sets the look of a video or image model: filter, filter option and tones. "tones" must hold
    // kToneTypeCount entries, which the callers fill through readTones().
    auto context = mContext.lock();
    // Without a filter only the filter itself is cleared, and the model's filter intensity keeps
    // its last value. With one, an intensity of 80 becomes 0.8.
    if (filter == ZUCore::FilterInfo::kNoFilter) {
        model->setFilter(nullptr);
    } else {
        model->setFilter(context ? context->getFilterManager()->get(filter) : nullptr);
        model->setFilterIntensity(intensity / kPercent);
    }
    // A new option is made for each update, so a null source option resets the model to the
    // defaults instead of keeping the previous settings.
    auto graphicsOption = std::make_shared<FilterOption>();
    convertFilterOption(graphicsOption, option);
    model->setFilterOption(graphicsOption);
    bool anyTone = false;
    // Tone values are passed on unscaled, and the type is converted by number, so both tone enums
    // must list the tones in the same order. One value other than 0, negative ones included, is
    // enough to switch tones on.
    for (int type = 0; type < ZUCore::kToneTypeCount; ++type) {
        model->setToneIntensity(static_cast<ToneType>(type), static_cast<float>(tones[type]));
        anyTone = anyTone || tones[type] != 0;
    }
    // The blur pass is switched for videos only, by tones 8 and 9. It reads them back from the
    // model, so it has to come after the loop; a negative value does not count, although it does
    // count for enabling tones.
    if (video) {
        const bool blur = model->getToneIntensity(static_cast<ToneType>(8)) > 0.0f ||
                          model->getToneIntensity(static_cast<ToneType>(9)) > 0.0f;
        model->setRenderFilter(RENDER_FILTER_BLUR, blur);
    }
    model->setEnableTone(anyTone);
}

namespace {

// Fills kToneTypeCount entries without checking, so the caller's array must be at least that long.
void readTones(const ZUCore::ItemPicture& picture, int* tones) {
    for (int type = 0; type < ZUCore::kToneTypeCount; ++type) {
        tones[type] = picture.getToneIntensity(static_cast<ZUCore::ToneType>(type));
    }
}

// Returns null after logging when the id is unknown, and the callers hand that null on to the
// model. The name passed in makes the log show the calling method instead of this helper.
std::shared_ptr<Content> findContent(Context& context, int id, const char* function) {
    auto content = context.getContentManager()->get(id);
    if (!content) {
        __android_log_print(ANDROID_LOG_INFO, LOG_TAG, "[%s] %s content is nullptr", kLogModule, function);
    }
    return content;
}

}  // namespace

bool CoreConverter::convert(const std::shared_ptr<ZUCore::VideoItem>& item) {
    auto context = mContext.lock();
    if (!item || !context) return true;
    ZUG_LOGI("[%s] %s VideoItem : [id : %d, name : %s]", item->getId(), item->getName().c_str());
    const std::string key = requestKey(ZUCore::ELEMENT_ITEM, item->getId());
    auto models = context->getModelManager();
    auto model = models->get(key);
    if (!model) {
        // Starts as a 1 by 1 shape without a mesh; the real size and mesh type arrive with the
        // update call.
        auto shape = Shape::create(mContext, key, SHAPE_TYPE_NONE, 1.0f, 1.0f);
        shape->setItemId(item->getId());
        videoMaterial(*context, *shape, item->getMeshType());
        models->add(key, shape);
        ZUG_LOGI("[%s] %s VideoItem created : %s", key.c_str());
        return true;
    }
    // Requested again on each update because the mesh type, and with it the needed precision, may
    // have changed.
    videoMaterial(*context, *model, item->getMeshType());
    // The mesh type is converted to a shape type by number, here and for image and color items, so
    // the two enums must agree.
    if (auto shape = std::dynamic_pointer_cast<Shape>(model)) shape->setShapeType(static_cast<ShapeType>(item->getMeshType()));
    model->setOpacity(item->getOpacity());
    updateModel(item, model);
    ZUG_LOGI("[%s] %s VideoItem updated : %s", key.c_str());
    return true;
}

// Fills the model from the item in one pass; a null argument or an expired context leaves it
// unchanged. The content is looked up by id each time, so a content registered after the item is
// picked up by the item's next conversion.
void CoreConverter::updateModel(const std::shared_ptr<ZUCore::VideoItem>& item, const std::shared_ptr<Model>& model) {
    auto context = mContext.lock();
    if (!item || !model || !context) return;
    model->setVisibility(item->isVisible());
    model->setDuration(static_cast<long>(item->getDuration()));
    model->setPadding(static_cast<long>(item->getPadding()));
    copyPanel(*model, *item);
    int tones[ZUCore::kToneTypeCount];
    readTones(*item, tones);
    updatePicture(model, item->getFilter(), item->getFilterIntensity(), item->getFilterOption(), tones, true);
    model->setContent(findContent(*context, item->getContent(), "updateModel"));
}

// Follows the video item's two steps, with a plane as the starting shape. Mesh and opacity come
// from the item, but the material chosen on creation is kept, whatever mesh is set later.
bool CoreConverter::convert(const std::shared_ptr<ZUCore::ImageItem>& item) {
    auto context = mContext.lock();
    if (!item || !context) return true;
    ZUG_LOGI("[%s] %s ImageItem : [id : %d, name : %s]", item->getId(), item->getName().c_str());
    const std::string key = requestKey(ZUCore::ELEMENT_ITEM, item->getId());
    auto models = context->getModelManager();
    auto model = models->get(key);
    if (!model) {
        auto shape = Shape::create(mContext, key, SHAPE_TYPE_PLANE, 1.0f, 1.0f);
        shape->setItemId(item->getId());
        // The same key as for flat videos, so images and those videos share one material instance.
        shape->setMaterial(requestMaterial(*context, "VideoMaterial1", &makeHighTexture));
        models->add(key, shape);
        ZUG_LOGI("[%s] %s ImageItem created : %s", key.c_str());
        return true;
    }
    model->setVisibility(item->isVisible());
    model->setDuration(static_cast<long>(item->getDuration()));
    model->setPadding(static_cast<long>(item->getPadding()));
    copyPanel(*model, *item);
    // Blending for colours that already contain their alpha. Red stored as 0.5 with alpha 0.5 over
    // a white background gives 0.5 + 1.0 · 0.5 = 1.0 in red and 0.5 in green and blue.
    model->setBlendFunction(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    int tones[ZUCore::kToneTypeCount];
    readTones(*item, tones);
    // The false argument leaves the model's blur pass as it is, even when tones 8 or 9 are set.
    updatePicture(model, item->getFilter(), item->getFilterIntensity(), item->getFilterOption(), tones, false);
    model->setOpacity(item->getOpacity());
    if (auto shape = std::dynamic_pointer_cast<Shape>(model)) shape->setShapeType(static_cast<ShapeType>(item->getMeshType()));
    model->setContent(findContent(*context, item->getContent(), "convert"));
    ZUG_LOGI("[%s] %s ImageItem updated : %s", key.c_str());
    return true;
}

// A color item has no content, filter or tones; the update brings its colour, the common timing
// and panel values, and the shape. Its transparency is the alpha carried in the colour.
bool CoreConverter::convert(const std::shared_ptr<ZUCore::ColorItem>& item) {
    auto context = mContext.lock();
    if (!item || !context) return true;
    ZUG_LOGI("[%s] %s ColorItem : [id : %d, name : %s]", item->getId(), item->getName().c_str());
    const std::string key = requestKey(ZUCore::ELEMENT_ITEM, item->getId());
    auto models = context->getModelManager();
    auto model = models->get(key);
    if (!model) {
        auto shape = Shape::create(mContext, key, SHAPE_TYPE_NONE, 1.0f, 1.0f);
        shape->setMaterial(requestMaterial(*context, "ColorMaterial1", &makeColor));
        models->add(key, shape);
        ZUG_LOGI("[%s] %s ColorItem created : %s", key.c_str());
        return true;
    }
    const ZUCore::Color4& color = item->getColor();
    model->setColor(ZUMath::Color4(color.r, color.g, color.b, color.a));
    updateModel(item, model);
    if (auto shape = std::dynamic_pointer_cast<Shape>(model)) shape->setShapeType(static_cast<ShapeType>(item->getMeshType()));
    ZUG_LOGI("[%s] %s ColorItem updated : %s", key.c_str());
    return true;
}

void CoreConverter::updateModel(const std::shared_ptr<ZUCore::ColorItem>& item, const std::shared_ptr<Model>& model) {
    if (!item || !model) return;
    model->setVisibility(item->isVisible());
    model->setDuration(static_cast<long>(item->getDuration()));
    model->setPadding(static_cast<long>(item->getPadding()));
    copyPanel(*model, *item);
}

// A doodle item is sized by the context's last viewport and not by its own width and height, so
// the viewport must be known before the first conversion. The model takes on a changed viewport
// only when the item is converted again.
bool CoreConverter::convert(const std::shared_ptr<ZUCore::DoodleItem>& item) {
    auto context = mContext.lock();
    if (!item || !context) return true;
    ZUG_LOGI("[%s] %s DoodleItem : [id : %d, name : %s]", item->getId(), item->getName().c_str());
    const RectInt viewport = context->getLastViewport();
    const std::string key = requestKey(ZUCore::ELEMENT_ITEM, item->getId());
    auto models = context->getModelManager();
    auto model = models->get(key);
    if (!model) {
        auto doodle = DoodleModel::create(mContext, key, static_cast<float>(viewport.width),
                                          static_cast<float>(viewport.height));
        doodle->setMaterial(requestMaterial(*context, "DoodleCompositionMaterial", &makeDoodleComposition));
        models->add(key, doodle);
        ZUG_LOGI("[%s] %s DoodleItem created : %s", key.c_str());
        return true;
    }
    // The size comes from the viewport, which is why copyPanel() is not used: it would overwrite
    // it with the item's. The matrix and perspective values are copied one by one further down.
    model->setSize(static_cast<float>(viewport.width), static_cast<float>(viewport.height), 0.0f);
    ZUG_LOGD("[%s] %s doodleType : %d", static_cast<int>(item->getDoodleType()));
    if (auto doodle = std::dynamic_pointer_cast<DoodleModel>(model)) {
        doodle->setDoodleType(static_cast<DoodleType>(item->getDoodleType()));
    }
    model->setVisibility(item->isVisible());
    model->setDuration(static_cast<long>(item->getDuration()));
    model->setPadding(static_cast<long>(item->getPadding()));
    model->setLocalMatrix(item->getMatrix());
    model->setPerspective(item->getPerspective());
    model->setPerspectiveMatrix(item->getPerspectiveMatrix());
    model->setOpacity(item->getOpacity());
    model->setContent(findContent(*context, item->getContent(), "convert"));
    ZUG_LOGI("[%s] %s DoodleItem updated : %s", key.c_str());
    return true;
}

// An empty item fills time without a picture: its model gets neither material nor content, and an
// update sets only duration and padding.
bool CoreConverter::convert(const std::shared_ptr<ZUCore::EmptyItem>& item) {
    auto context = mContext.lock();
    if (!item || !context) return true;
    ZUG_LOGI("[%s] %s EmptyItem : [id : %d, name : %s]", item->getId(), item->getName().c_str());
    const std::string key = requestKey(ZUCore::ELEMENT_ITEM, item->getId());
    auto models = context->getModelManager();
    auto model = models->get(key);
    if (!model) {
        models->add(key, Model::create(mContext, key));
        ZUG_LOGI("[%s] %s EmptyItem created : %s", key.c_str());
        return true;
    }
    model->setDuration(static_cast<long>(item->getDuration()));
    model->setPadding(static_cast<long>(item->getPadding()));
    ZUG_LOGI("[%s] %s EmptyItem updated : %s", key.c_str());
    return true;
}

// ---- contents ----

namespace {

// Registers a new content of the kind with the element's id and name; the existing one otherwise.
template <typename Kind>
std::shared_ptr<Kind> findOrCreate(Context& context, const std::weak_ptr<Context>& weak, const ZUCore::Content& source,
                                   bool& created) {
    // "created" tells the callers which of the two steps they are in. If the id is held by a
    // content of another kind, the result is null while "created" is false, so callers that use
    // the result must check it.
    auto contents = context.getContentManager();
    auto existing = contents->get(source.getId());
    created = !existing;
    if (existing) return std::dynamic_pointer_cast<Kind>(existing);
    auto content = std::make_shared<Kind>(weak);
    content->setId(source.getId());
    content->setName(source.getName());
    contents->add(content);
    return content;
}

}  // namespace

bool CoreConverter::convert(const std::shared_ptr<ZUCore::Video>& video) {
    auto context = mContext.lock();
    if (!video || !context) return true;
    ZUG_LOGI("[%s] %s Video : [id : %d, name : %s]", video->getId(), video->getName().c_str());
    bool created = false;
    // Nothing beyond id and name is copied for a video, so the returned object is not needed, and
    // a repeated call leaves the registered content as it was.
    findOrCreate<Video>(*context, mContext, *video, created);
    if (created) {
        ZUG_LOGI("[%s] %s Video created : %d", video->getId());
    } else {
        ZUG_LOGI("[%s] %s Video updated : %d", video->getId());
    }
    return true;
}

bool CoreConverter::convert(const std::shared_ptr<ZUCore::Image>& source) {
    auto context = mContext.lock();
    if (!source || !context) return true;
    ZUG_LOGI("[%s] %s Image : [id : %d, name : %s]", source->getId(), source->getName().c_str());
    bool created = false;
    // The creating call returns before the update flag is looked at. The flag stays set on the
    // source, and the next call then hands over the file path or buffer.
    auto image = findOrCreate<Image>(*context, mContext, *source, created);
    if (created) {
        ZUG_LOGI("[%s] %s Image created : %d", source->getId());
        return true;
    }
    if (!image) return true;
    image->setWidth(source->getWidth());
    image->setHeight(source->getHeight());
    image->setOrientation(source->getOrientation());
    int targetWidth = source->getTargetWidth();
    int targetHeight = source->getTargetHeight();
    // Only previews are reduced; other view modes keep the full target size. Both sides are
    // divided by the same number, so the aspect ratio holds apart from rounding down: 4000 by 3000
    // becomes 2000 by 1500.
    if (context->getViewMode() == VIEW_MODE_PREVIEW) {
        const int s = calculateInSampleSize(targetWidth, targetHeight, mMaxImageWidth, mMaxImageHeight);
        if (s != 1) {
            targetWidth /= s;
            targetHeight /= s;
        }
    }
    image->setTargetWidth(targetWidth);
    image->setTargetHeight(targetHeight);
    // The path or buffer is handed over only when the source is marked as changed. Clearing the
    // mark writes to the edit element itself, so a later conversion does not set the same image
    // data again.
    if (source->isNeedUpdate()) {
        if (source->getImageStorageType() == ZUCore::IMAGE_STORAGE_FILE) {
            image->setImageStorageType(ZUCore::IMAGE_STORAGE_FILE);
            image->setFilePath(source->getFilePath());
        } else if (source->getImageStorageType() == ZUCore::IMAGE_STORAGE_BUFFER) {
            image->setImageStorageType(ZUCore::IMAGE_STORAGE_BUFFER);
            image->setBuffer(source->getBuffer());
        }
        source->setNeedUpdate(false);
    }
    ZUG_LOGI("[%s] %s Image updated : %d", source->getId());
    return true;
}

// Finds the smallest whole divisor that brings both sides within their limits; an image that
// already fits gives 1.
int CoreConverter::calculateInSampleSize(int width, int height, int maxWidth, int maxHeight) {
    if (width <= maxWidth && height <= maxHeight) return 1;
    // Needed for the loop below to end sensibly: the quotients stop at 0, which is never below a
    // negative limit, and a limit of 0 would shrink the image to nothing.
    if (maxWidth <= 0 || maxHeight <= 0) return 1;
    // Counts up by one, not in powers of two. For 8000 by 6000 and limits of 2160, 2 and 3 leave
    // widths of 4000 and 2666, and 4 gives 2000 by 1500.
    int s = 2;
    while (width / s > maxWidth || height / s > maxHeight) ++s;
    ZUG_LOGI("[%s] %s : sampleSize %d, targetWidth = %d, targetHeight = %d", s, width / s, height / s);
    return s;
}

bool CoreConverter::convert(const std::shared_ptr<ZUCore::AnimatedImage>& source) {
    auto context = mContext.lock();
    if (!source || !context) return true;
    ZUG_LOGI("[%s] %s AnimatedImage : [id : %d, name : %s]", source->getId(), source->getName().c_str());
    bool created = false;
    auto image = findOrCreate<AnimatedImage>(*context, mContext, *source, created);
    if (created) {
        ZUG_LOGI("[%s] %s AnimatedImage created : %d", source->getId());
        return true;
    }
    if (!image) return true;
    image->setWidth(source->getWidth());
    image->setHeight(source->getHeight());
    // The complete path list is set on each update, with no change mark as still images have. The
    // size is not reduced for previews.
    image->setFilePathList(source->getImagePathList());
    ZUG_LOGI("[%s] %s AnimatedImage updated : %d", source->getId());
    return true;
}

// The creating call registers the doodle without strokes. Each later call copies the
// captured-image data and rebuilds the stroke list from the source, so strokes removed in the edit
// model disappear here too.
bool CoreConverter::convert(const std::shared_ptr<ZUCore::Doodle>& source) {
    auto context = mContext.lock();
    if (!source || !context) return true;
    ZUG_LOGI("[%s] %s doodle : [id : %d, name : %s]", source->getId(), source->getName().c_str());
    bool created = false;
    auto doodle = findOrCreate<Doodle>(*context, mContext, *source, created);
    if (created) {
        ZUG_LOGI("[%s] %s Doodle is created : %d", source->getId());
        return true;
    }
    if (!doodle) return true;
    doodle->setWidth(source->getWidth());
    doodle->setHeight(source->getHeight());
    doodle->setCapturedStrokeCount(source->getCapturedStrokeCount());
    doodle->setContentColorType(displayColorType(source->getColorType()));
    doodle->setHasCapturedMask(source->hasCapturedMask());
    // In export mode with framework type 0 the path of the captured image is withheld; in the
    // other cases it is passed on as the source gives it.
    const bool exportWithoutCapture = context->getViewMode() == VIEW_MODE_EXPORT &&
                                      static_cast<int>(context->getFrameworkType()) == 0;
    doodle->setCapturedImagePath(exportWithoutCapture ? std::string() : source->getCapturedImagePath());
    // Without a panel the matrix of an earlier update stays in place.
    if (const auto& panel = source->getCapturedImagePanel()) doodle->setCapturedImageMatrix(panel->getMatrix());
    // Read after the new width and height are set, and handed to each stroke below. The order must
    // be kept, so that the strokes are built for the current size.
    const float diagonal = doodle->getDiagonal();
    // The saved strokes replace those of the previous update.
    doodle->clearStrokeList();
    if (auto strokes = source->getStrokeList()) {
        for (const auto& stroke : *strokes) {
            if (stroke) doodle->addStroke(convertDoodleStroke(stroke, diagonal));
        }
    }
    ZUG_LOGI("[%s] %s Doodle is updated : %d", source->getId());
    return true;
}

std::shared_ptr<DoodleStroke> CoreConverter::convertDoodleStroke(const std::shared_ptr<ZUCore::DoodleStroke>& stroke,
                                                                 float diagonal) {
    if (!stroke) return nullptr;
    // The colour is packed with red in bits 16 to 23, green in 8 to 15 and blue in 0 to 7. For
    // 0xFF336699 this gives 0.2, 0.4 and 0.6. The top byte is dropped and the stroke is made
    // opaque.
    const auto argb = static_cast<uint32_t>(stroke->getStrokeColor());
    const ZUMath::Color4 color(static_cast<float>((argb >> 16) & 0xFF) / 255.0f,
                               static_cast<float>((argb >> 8) & 0xFF) / 255.0f, static_cast<float>(argb & 0xFF) / 255.0f,
                               1.0f);
    // Strokes have a minimum width of 5: a size of 3 is raised to 5, while 12 stays 12.
    const int width = stroke->getStrokeSize() > 5 ? stroke->getStrokeSize() : 5;
    const auto penType = static_cast<PenType>(stroke->getPenType());
    auto graphics = DoodleStroke::create(mContext, "", penType, color, width, diagonal, stroke->getIsAuto());
    // A pattern address or mosaic strength is passed only for the pen type that has one.
    if (penType == PenType::PATTERN) {
        std::string uri = stroke->getPatternUri();
        graphics->setPatternUri(uri);
    } else if (penType == PenType::MOSAIC) {
        graphics->setMosaicStrength(stroke->getMosaicStrength());
    }
    // A flag and not the loop index marks the first point, because null points are skipped: if the
    // list starts with one, the first usable point still goes through addFirstPoint().
    bool first = true;
    for (const auto& point : stroke->getPointList()) {
        auto converted = convertDoodlePoint(point);
        if (!converted) continue;
        if (first) {
            graphics->addFirstPoint(converted, true);
            first = false;
        } else {
            graphics->addPoint(converted, true);
        }
    }
    // Works on the points collected by the loop, so it has to run after the last one has been
    // added.
    graphics->calculateGeneratedPointList();
    return graphics;
}

// A null point is logged and gives null, which the stroke conversion skips; one missing point does
// not discard the stroke.
std::shared_ptr<DoodlePoint> CoreConverter::convertDoodlePoint(const std::shared_ptr<ZUCore::DoodlePoint>& point) {
    if (!point) {
        ZUG_LOGE("[%s] %s point is nullptr");
        return nullptr;
    }
    return std::make_shared<DoodlePoint>(point->getPointX(), point->getPointY(), point->getPressure(),
                                         point->getTanX(), point->getTanY(),
                                         static_cast<long>(point->getTimeStampUS()));
}

}  // namespace ZUGraphics
