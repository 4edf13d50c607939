/*
 * Creates edit-model objects from enum values and duplicates existing ones by their runtime class.
 * The create functions are plain switches that return a default object or null. copyElement tries
 * the copy constructor for filters and layer groups, then a list of classes that are default-built
 * and updated from the source, and last adds the lists that update leaves behind. A new element
 * class therefore needs both a case in its create function and an entry in copyElement's class
 * list.
 */
#include "editmodel/ElementFactory.h"

#include <typeinfo>

#include "editmodel/Animation.h"
#include "editmodel/Content.h"
#include "editmodel/DoodleItem.h"
#include "editmodel/Filter.h"
#include "editmodel/Item.h"
#include "editmodel/Layer.h"
#include "editmodel/LayerGroup.h"
#include "editmodel/TransitionAnimation.h"
#include "editmodel/ZuCoreLog.h"

namespace ZUCore {

// The switch has no default, so a number cast to ContentType without a matching case falls through
// to the null return; callers must check the result.
std::shared_ptr<Element> createContent(ContentType type) {
    switch (type) {
        case CONTENT_VIDEO: return std::make_shared<Video>();
        case CONTENT_IMAGE: return std::make_shared<Image>();
        case CONTENT_ANIMATED_IMAGE: return std::make_shared<AnimatedImage>();
        case CONTENT_CAPTION: return std::make_shared<Caption>();
        case CONTENT_DOODLE: return std::make_shared<Doodle>();
        case CONTENT_AUDIO: return std::make_shared<Audio>();
        case CONTENT_FRAGMENT_AUDIO: return std::make_shared<FragmentAudio>();
        case CONTENT_PORTRAIT_VIDEO: return std::make_shared<PortraitVideo>();
    }
    return nullptr;
}

std::shared_ptr<Element> createItem(ItemType type) {
    switch (type) {
        case ITEM_VIDEO: return std::make_shared<VideoItem>();
        case ITEM_IMAGE: return std::make_shared<ImageItem>();
        case ITEM_CAPTION: return std::make_shared<CaptionItem>();
        case ITEM_DOODLE: return std::make_shared<DoodleItem>();
        case ITEM_AUDIO: return std::make_shared<AudioItem>();
        case ITEM_FRAGMENT_AUDIO: return std::make_shared<FragmentAudioItem>();
        case ITEM_COLOR: return std::make_shared<ColorItem>();
        case ITEM_EMPTY: return std::make_shared<EmptyItem>();
        case ITEM_PORTRAIT_VIDEO: return std::make_shared<PortraitVideoItem>();
    }
    return nullptr;
}

std::shared_ptr<Element> createLayer(LayerType type) {
    switch (type) {
        case LAYER_MEDIA: return std::make_shared<MediaLayer>();
        case LAYER_AUDIO: return std::make_shared<AudioLayer>();
        case LAYER_IMAGE: return std::make_shared<ImageLayer>();
        case LAYER_DOODLE: return std::make_shared<DoodleLayer>();
        case LAYER_CAPTION: return std::make_shared<CaptionLayer>();
    }
    return nullptr;
}

// ANIMATION_NONE is a valid value with no object behind it and ends in the same null as an unknown
// number.
std::shared_ptr<Element> createAnimation(AnimationType type) {
    switch (type) {
        case ANIMATION_TRANSFORM: return std::make_shared<TransformAnimation>();
        case ANIMATION_FILTER: return std::make_shared<FilterAnimation>();
        case ANIMATION_TONE: return std::make_shared<ToneAnimation>();
        case ANIMATION_TRANSITION: return std::make_shared<TransitionAnimation>();
        case ANIMATION_ALPHA: return std::make_shared<AlphaAnimation>();
        case ANIMATION_CLIP: return std::make_shared<ClipAnimation>();
        case ANIMATION_WAVE: return std::make_shared<WaveAnimation>();
        case ANIMATION_SCALE: return std::make_shared<ScaleAnimation>();
        case ANIMATION_ROTATE: return std::make_shared<RotateAnimation>();
        case ANIMATION_TRANSLATE: return std::make_shared<TranslateAnimation>();
        case ANIMATION_NONE: break;
    }
    return nullptr;
}

// The result depends on the transition kind alone; TRANSITION_NONE gives null, so a caller cannot
// tell it from an unknown value by the result.
std::shared_ptr<Element> createTransition(TransitionType type) {
    switch (type) {
        case TRANSITION_FADE: return std::make_shared<FadeAnimation>();
        case TRANSITION_DISSOLVE: return std::make_shared<DissolveAnimation>();
        case TRANSITION_SLIDE: return std::make_shared<SlideAnimation>();
        case TRANSITION_WIPE: return std::make_shared<WipeAnimation>();
        case TRANSITION_NONE: break;
    }
    return nullptr;
}

namespace {

// A fresh K updated from source when source is exactly of class K.
template <typename K>
bool copyAs(const std::shared_ptr<Element>& source, std::shared_ptr<Element>* copy) {
    // Element has virtual functions, so typeid sees the object's real class; source must not be
    // null here. A dynamic_cast would also accept a class derived from K and produce a K without
    // the derived part.
    if (typeid(*source) != typeid(K)) {
        return false;
    }
    *copy = std::make_shared<K>();
    (*copy)->update(source);
    return true;
}

// The fold over || stops at the first class that matches. As the match is exact, the order of the
// classes does not matter, and the result stays null when none fits.
template <typename... Kinds>
std::shared_ptr<Element> copyAsOneOf(const std::shared_ptr<Element>& source) {
    std::shared_ptr<Element> copy;
    (void)(copyAs<Kinds>(source, &copy) || ...);
    return copy;
}

}  // namespace

// Picks the class by typeid and not by the element type field, which setElementType can change.
// The id comes along with the other fields, so source and copy carry the same id.
std::shared_ptr<Element> copyElement(const std::shared_ptr<Element>& source) {
    if (!source) {
        return nullptr;
    }
    // The copy constructor carries the filter's fields itself, so the function can return before
    // the list steps below.
    if (typeid(*source) == typeid(Filter)) {
        return std::make_shared<Filter>(static_cast<const Filter&>(*source));
    }
    // Also returns early, so whatever a layer group's copy needs must come from its copy
    // constructor.
    if (typeid(*source) == typeid(LayerGroup)) {
        return std::make_shared<LayerGroup>(static_cast<const LayerGroup&>(*source));
    }
    // A class missing from this list ends in the error log and a null result, even if a create
    // function can make it.
    std::shared_ptr<Element> copy =
        copyAsOneOf<Video, PortraitVideo, Image, AnimatedImage, Caption, Doodle, Audio, FragmentAudio,
                    VideoItem, PortraitVideoItem, ImageItem, CaptionItem, DoodleItem, AudioItem, FragmentAudioItem,
                    ColorItem, EmptyItem, MediaLayer, AudioLayer, ImageLayer, DoodleLayer, CaptionLayer,
                    TransformAnimation, FilterAnimation, ToneAnimation, AlphaAnimation, ClipAnimation,
                    WaveAnimation, ScaleAnimation, RotateAnimation, TranslateAnimation, TransitionAnimation,
                    FadeAnimation, DissolveAnimation, SlideAnimation, WipeAnimation>(source);
    // Covers objects that are exactly Element; their type goes to the constructor because there is
    // no default one.
    if (!copy && typeid(*source) == typeid(Element)) {
        copy = std::make_shared<Element>(source->getElementType());
        copy->update(source);
    }
    if (!copy) {
        ZUCORE_LOGE(kTagCore, "[%s] %s element (id %d, type %d) cannot be copied", "copyElement", source->getId(),
                    static_cast<int>(source->getElementType()));
        return nullptr;
    }
    // The static casts in these steps hold because copy has exactly the same class as source.
    if (auto item = std::dynamic_pointer_cast<Item>(source)) {
        std::static_pointer_cast<Item>(copy)->mAnimationList = item->mAnimationList;
    }
    // The vector's contents are assigned, not the pointer to it; sharing the vector would let a
    // later addStroke on source show up in the copy. With 3 strokes and index 2, the copy keeps 3
    // and 2 after source grows to 4 and 3. The strokes themselves are shared, so changing one in
    // place is seen through both.
    if (auto doodle = std::dynamic_pointer_cast<DoodleItem>(source)) {
        auto doodleCopy = std::static_pointer_cast<DoodleItem>(copy);
        *doodleCopy->mStrokeList = *doodle->mStrokeList;
        doodleCopy->mCurrentStrokeIndex = doodle->mCurrentStrokeIndex;
    }
    // A further list added to Layer that its update does not copy has to be added here, or copies
    // will lack it.
    if (auto layer = std::dynamic_pointer_cast<Layer>(source)) {
        auto layerCopy = std::static_pointer_cast<Layer>(copy);
        layerCopy->mChildren = layer->mChildren;
        layerCopy->mAnimationList = layer->mAnimationList;
        layerCopy->mTransitionAnimationList = layer->mTransitionAnimationList;
    }
    return copy;
}

}  // namespace ZUCore
