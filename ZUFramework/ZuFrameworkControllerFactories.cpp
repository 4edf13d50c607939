// Element factories: default edit-model objects of the kind a type value names.
#include "ZuFrameworkController.h"
#include "editmodel/Animation.h"
#include "editmodel/Content.h"
#include "editmodel/DoodleItem.h"
#include "editmodel/Item.h"
#include "editmodel/Layer.h"
#include "editmodel/TransitionAnimation.h"

namespace ZUFramework {

// Turns a type value into a new, default-constructed edit-model object, with one switch per
// family: contents, items, layers, animations and transitions. The methods read and change no
// controller state, so they can be called in any order. Each result comes back as a shared pointer
// to the common Element base, and the caller has to cast it to reach the concrete class. A value
// that a switch does not list gives a null pointer instead of an error, so a caller must test the
// result before using it.
std::shared_ptr<ZUCore::Element> ZuFrameworkController::createContentElement(ZUCore::ContentType type) {
    switch (type) {
        case ZUCore::CONTENT_VIDEO: return std::make_shared<ZUCore::Video>();
        case ZUCore::CONTENT_IMAGE: return std::make_shared<ZUCore::Image>();
        case ZUCore::CONTENT_ANIMATED_IMAGE: return std::make_shared<ZUCore::AnimatedImage>();
        case ZUCore::CONTENT_CAPTION: return std::make_shared<ZUCore::Caption>();
        case ZUCore::CONTENT_DOODLE: return std::make_shared<ZUCore::Doodle>();
        case ZUCore::CONTENT_AUDIO: return std::make_shared<ZUCore::Audio>();
        case ZUCore::CONTENT_FRAGMENT_AUDIO: return std::make_shared<ZUCore::FragmentAudio>();
        case ZUCore::CONTENT_PORTRAIT_VIDEO: return std::make_shared<ZUCore::PortraitVideo>();
        default: return nullptr;
    }
}

// Item values and content values are separate enums and do not pair up one to one: colour and
// empty items have no content class in createContentElement, and an animated image content has no
// item class here. Choose by ItemType and never by a cast ContentType.
std::shared_ptr<ZUCore::Element> ZuFrameworkController::createItemElement(ZUCore::ItemType type) {
    switch (type) {
        case ZUCore::ITEM_VIDEO: return std::make_shared<ZUCore::VideoItem>();
        case ZUCore::ITEM_IMAGE: return std::make_shared<ZUCore::ImageItem>();
        case ZUCore::ITEM_CAPTION: return std::make_shared<ZUCore::CaptionItem>();
        case ZUCore::ITEM_DOODLE: return std::make_shared<ZUCore::DoodleItem>();
        case ZUCore::ITEM_AUDIO: return std::make_shared<ZUCore::AudioItem>();
        case ZUCore::ITEM_FRAGMENT_AUDIO: return std::make_shared<ZUCore::FragmentAudioItem>();
        case ZUCore::ITEM_COLOR: return std::make_shared<ZUCore::ColorItem>();
        // An empty item is a real object, unlike the null that an unlisted value gives.
        case ZUCore::ITEM_EMPTY: return std::make_shared<ZUCore::EmptyItem>();
        case ZUCore::ITEM_PORTRAIT_VIDEO: return std::make_shared<ZUCore::PortraitVideoItem>();
        default: return nullptr;
    }
}

// Five layer kinds serve the nine item kinds above, so a layer type cannot be had by casting an
// item type. An unlisted value gives null.
std::shared_ptr<ZUCore::Element> ZuFrameworkController::createLayerElement(ZUCore::LayerType type) {
    // make_shared sets up the layers' shared self reference.
    switch (type) {
        case ZUCore::LAYER_MEDIA: return std::make_shared<ZUCore::MediaLayer>();
        case ZUCore::LAYER_AUDIO: return std::make_shared<ZUCore::AudioLayer>();
        case ZUCore::LAYER_IMAGE: return std::make_shared<ZUCore::ImageLayer>();
        case ZUCore::LAYER_DOODLE: return std::make_shared<ZUCore::DoodleLayer>();
        case ZUCore::LAYER_CAPTION: return std::make_shared<ZUCore::CaptionLayer>();
        default: return nullptr;
    }
}

// Covers the animations that AnimationType alone identifies. A transition is a valid AnimationType
// too, yet it ends in the default branch and gives null, so a caller must test for it first and go
// to the transition factory.
std::shared_ptr<ZUCore::Element> ZuFrameworkController::createAnimationElement(ZUCore::AnimationType type) {
    switch (type) {
        case ZUCore::ANIMATION_TRANSFORM: return std::make_shared<ZUCore::TransformAnimation>();
        case ZUCore::ANIMATION_FILTER: return std::make_shared<ZUCore::FilterAnimation>();
        case ZUCore::ANIMATION_TONE: return std::make_shared<ZUCore::ToneAnimation>();
        case ZUCore::ANIMATION_ALPHA: return std::make_shared<ZUCore::AlphaAnimation>();
        case ZUCore::ANIMATION_CLIP: return std::make_shared<ZUCore::ClipAnimation>();
        case ZUCore::ANIMATION_WAVE: return std::make_shared<ZUCore::WaveAnimation>();
        case ZUCore::ANIMATION_SCALE: return std::make_shared<ZUCore::ScaleAnimation>();
        case ZUCore::ANIMATION_ROTATE: return std::make_shared<ZUCore::RotateAnimation>();
        case ZUCore::ANIMATION_TRANSLATE: return std::make_shared<ZUCore::TranslateAnimation>();
        default: return nullptr;  // transitions (4) are made by createTransitionAnimationElement
    }
}

// Second step for transitions: AnimationType only says that an animation is a transition, while
// TransitionType picks the class. For example, TRANSITION_WIPE gives a WipeAnimation. An unlisted
// value gives null, as in the other factories.
std::shared_ptr<ZUCore::Element> ZuFrameworkController::createTransitionAnimationElement(
    ZUCore::TransitionType type) {
    switch (type) {
        case ZUCore::TRANSITION_FADE: return std::make_shared<ZUCore::FadeAnimation>();
        case ZUCore::TRANSITION_DISSOLVE: return std::make_shared<ZUCore::DissolveAnimation>();
        case ZUCore::TRANSITION_SLIDE: return std::make_shared<ZUCore::SlideAnimation>();
        case ZUCore::TRANSITION_WIPE: return std::make_shared<ZUCore::WipeAnimation>();
        default: return nullptr;
    }
}

}  // namespace ZUFramework
