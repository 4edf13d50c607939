// Turns edit-model elements into graphics objects. The first conversion of an element makes its graphics object
// and registers it (models by key in the model manager, contents, animations and filters by id); every later
// conversion copies the element's current state into that same object. One per context; "ZuGraphics" thread only.
#pragma once

#include "ZUGraphics/Interface/ZuGraphicsTypes.h"
#include "ZUGraphics/scene/Layer.h"
#include "editmodel/ZuCoreTypes.h"
#include "math/Matrix.h"

#include <memory>
#include <string>

namespace ZUCore {
// Forward declarations are enough here because every use below is a reference to a shared_ptr.
// Several names, such as Animation, Filter and Layer, exist in both namespaces, so the ZUCore::
// prefix is what marks the edit-model side of a signature.
class AlphaAnimation;
class AnimatedImage;
class Animation;
class ClipAnimation;
class ColorItem;
class Content;
class DissolveAnimation;
class Doodle;
class DoodleItem;
class DoodlePoint;
class DoodleStroke;
class Element;
class EmptyItem;
class FadeAnimation;
class Filter;
class FilterAnimation;
class FilterOption;
class Image;
class ImageItem;
class Item;
class Layer;
class LayerGroup;
class RotateAnimation;
class ScaleAnimation;
class SlideAnimation;
class ToneAnimation;
class TransformAnimation;
class TransitionAnimation;
class TranslateAnimation;
class Video;
class VideoItem;
class WaveAnimation;
class WipeAnimation;
}  // namespace ZUCore

namespace ZUGraphics {

class Animation;
class Context;
class DoodlePoint;
class DoodleStroke;
class Filter;
class FilterOption;
class Model;
class TransitionAnimation;

// Overloads are picked at compile time from the static type of the pointer. An exact match wins,
// and a shared_ptr to a derived class also converts to one of its base. A type without its own
// overload but with two bases listed here would make the call ambiguous.
class CoreConverter {
public:
    // The context is kept as a weak_ptr, so the converter does not extend its life. Methods that
    // need it have to lock it and deal with an empty result.
    explicit CoreConverter(const std::weak_ptr<Context>& context);

    // A caller holding only an Element pointer binds to this overload whatever the object really
    // is, because the choice follows the pointer's type and not the object.
    bool convert(const std::shared_ptr<ZUCore::Element>& element);
    bool remove(const std::shared_ptr<ZUCore::Element>& element);

    // Contents are registered under the bare id. A content and an animation that both have id 5
    // give the same key "5", so their registries have to stay separate.
    bool convert(const std::shared_ptr<ZUCore::Content>& content);
    bool convert(const std::shared_ptr<ZUCore::Video>& video);
    bool convert(const std::shared_ptr<ZUCore::Image>& image);
    bool convert(const std::shared_ptr<ZUCore::AnimatedImage>& image);
    bool convert(const std::shared_ptr<ZUCore::Doodle>& doodle);

    // Items, layers and layer groups are all models and share one key space. The requestKey prefix
    // keeps equal ids apart: item 5 becomes "I5" and layer 5 becomes "L5".
    bool convert(const std::shared_ptr<ZUCore::Item>& item);
    bool convert(const std::shared_ptr<ZUCore::VideoItem>& item);
    bool convert(const std::shared_ptr<ZUCore::ImageItem>& item);
    bool convert(const std::shared_ptr<ZUCore::ColorItem>& item);
    bool convert(const std::shared_ptr<ZUCore::DoodleItem>& item);
    bool convert(const std::shared_ptr<ZUCore::EmptyItem>& item);
    void updateModel(const std::shared_ptr<ZUCore::VideoItem>& item, const std::shared_ptr<Model>& model);
    void updateModel(const std::shared_ptr<ZUCore::ColorItem>& item, const std::shared_ptr<Model>& model);

    bool convert(const std::shared_ptr<ZUCore::Layer>& layer);
    bool convert(const std::shared_ptr<ZUCore::LayerGroup>& group);
    bool convert(const std::shared_ptr<ZUCore::Filter>& filter);
    bool convertGrainFilter(const std::shared_ptr<Filter>& filter, const std::shared_ptr<ZUCore::Filter>& source);

    bool convert(const std::shared_ptr<ZUCore::Animation>& animation);
    bool convert(const std::shared_ptr<ZUCore::TransformAnimation>& animation);
    bool convert(const std::shared_ptr<ZUCore::FilterAnimation>& animation);
    bool convert(const std::shared_ptr<ZUCore::ToneAnimation>& animation);
    bool convert(const std::shared_ptr<ZUCore::AlphaAnimation>& animation);
    bool convert(const std::shared_ptr<ZUCore::ClipAnimation>& animation);
    bool convert(const std::shared_ptr<ZUCore::WaveAnimation>& animation);
    bool convert(const std::shared_ptr<ZUCore::ScaleAnimation>& animation);
    bool convert(const std::shared_ptr<ZUCore::RotateAnimation>& animation);
    bool convert(const std::shared_ptr<ZUCore::TranslateAnimation>& animation);
    // Takes the graphics object to fill first and the edit-model source second, the same order as
    // convertGrainFilter, convertTransitionAnimation and convertFilterOption.
    bool convertAnimation(const std::shared_ptr<Animation>& animation,
                          const std::shared_ptr<ZUCore::Animation>& source);

    bool convert(const std::shared_ptr<ZUCore::TransitionAnimation>& transition);
    bool convert(const std::shared_ptr<ZUCore::FadeAnimation>& transition);
    bool convert(const std::shared_ptr<ZUCore::DissolveAnimation>& transition);
    bool convert(const std::shared_ptr<ZUCore::SlideAnimation>& transition);
    bool convert(const std::shared_ptr<ZUCore::WipeAnimation>& transition);
    // Layer::attachTransitionAnimation appends without looking for an existing entry. A repeated
    // conversion of the same transition must therefore not attach it again, or the layer would
    // list it twice and animate it twice.
    bool convertTransitionAnimation(const std::shared_ptr<TransitionAnimation>& transition,
                                    const std::shared_ptr<ZUCore::TransitionAnimation>& source);

    bool convertTransform(const std::shared_ptr<Model>& model, const ZUMath::Matrix& matrix);
    int calculateInSampleSize(int width, int height, int maxWidth, int maxHeight);
    // Unlike the bool conversions, this one and convertDoodlePoint hand back the graphics object
    // itself instead of filling one passed in.
    std::shared_ptr<DoodleStroke> convertDoodleStroke(const std::shared_ptr<ZUCore::DoodleStroke>& stroke,
                                                      float diagonal);
    std::shared_ptr<DoodlePoint> convertDoodlePoint(const std::shared_ptr<ZUCore::DoodlePoint>& point);

    // "I", "L" or "G" followed by the id for items, layers and layer groups; the id alone for the rest.
    static std::string requestKey(ZUCore::ElementType type, int id);
    static bool convertFilterOption(const std::shared_ptr<FilterOption>& option,
                                    const std::shared_ptr<ZUCore::FilterOption>& source);

    // The two numberings that differ between the edit model and the engine. A layer type without a graphics
    // counterpart (audio, unknown) gives false and leaves `out` alone.
    static bool graphicsLayerType(ZUCore::LayerType type, LayerType& out);
    // Has no way to report a failure, unlike graphicsLayerType, whose result has to be checked
    // before its out value is used.
    static DisplayColorType displayColorType(ZUCore::ContentColorType type);

private:
    // GraphicsKind appears in no parameter, so each call must name it explicitly while EditKind is
    // deduced from source. KeyFrameConverter::convert appends to the list it is given and may
    // refuse, so refreshing an animation needs an empty list that replaces the old frames only on
    // success.
    template <typename GraphicsKind, typename EditKind>
    bool convertKeyFrameAnimation(const std::shared_ptr<EditKind>& source, const char* kindName);
    // As above, GraphicsKind has to be spelled out at the call and EditKind follows from source.
    template <typename GraphicsKind, typename EditKind>
    bool convertTransition(const std::shared_ptr<EditKind>& source, const char* kindName);
    // The tones pointer carries no length, so caller and callee must agree on the number of
    // entries.
    void updatePicture(const std::shared_ptr<Model>& model, int filter, float intensity,
                       const std::shared_ptr<ZUCore::FilterOption>& option, const int* tones, bool video);

    // Neither limit has an initializer here, so the constructor must set both before they are
    // read.
    int mMaxImageWidth;
    int mMaxImageHeight;
    std::weak_ptr<Context> mContext;
};

}  // namespace ZUGraphics
