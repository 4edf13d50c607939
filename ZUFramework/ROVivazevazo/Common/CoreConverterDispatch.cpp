// Routes an edit-model element to the conversion for its class, and converts layers and
// transitions itself. An element goes through two steps: its element type selects content, item,
// layer or animation, then that kind's own type selects the concrete conversion, each step with a
// checked cast. Layers and transitions are looked up in the context's registries; the first
// conversion creates the timeline object and the next ones update it. Items must therefore be
// registered before a transition between them can get its targets.
#define LOG_TAG "MediaCoreConverter"
#include "ROVivazevazo/Common/CoreConverter.h"
#include "ROVivazevazo/Common/ElementManagers.h"
#include "ROVivazevazo/Common/MultimediaContext.h"
#include "ROVivazevazo/Common/MultimediaLog.h"
#include "ROVivazevazo/Storage/Animation.h"
#include "ROVivazevazo/Storage/InputMediaLayer.h"
#include "ROVivazevazo/Storage/Item/InputMediaItem.h"
#include "editmodel/Content.h"
#include "editmodel/Item.h"
#include "editmodel/Layer.h"
#include "editmodel/TransitionAnimation.h"

namespace ROVivazevazo {

namespace {

constexpr const char* kConvert = "convert";

// Calls the conversion of the element seen as Kind; a pointer of another class converts nothing.
template <typename Kind, typename Element>
bool convertAs(CoreConverter& converter, const std::shared_ptr<Element>& element) {
    // The static type of kind selects the convert overload, so the cast decides both whether and
    // where the call goes. A null element fails the cast as well and gives false.
    auto kind = std::dynamic_pointer_cast<Kind>(element);
    return kind ? converter.convert(kind) : false;
}

// Shared by media and audio layers, which differ in the class created and the log texts. Both
// texts must take the module, the function name and an integer id, in that order.
template <typename TimelineLayer, typename EditLayer>
bool convertLayer(const std::weak_ptr<MultimediaContext>& weakContext, const EditLayer& layer, const char* existsLine,
                  const char* createdLine) {
    auto context = weakContext.lock();
    auto layers = context ? context->getLayerManager() : nullptr;
    // Without a context or registry nothing is done, yet the result is true.
    if (!layers) return true;
    const std::string key = CoreConverter::requestKey(ZUCore::ELEMENT_LAYER, layer.getId());
    if (auto found = layers->get(key)) {
        __android_log_print(ANDROID_LOG_DEBUG, LOG_TAG, existsLine, kLogModule, kConvert, found->getID());
        // Compared before the volume is stored; afterwards old and new would be equal.
        found->updateDirty(MediaLayerDirtyParam{layer.getVolume()});
        found->setVolume(layer.getVolume());
        return true;
    }
    // A new layer gets its id alone; the volume follows with the next conversion. Layer 3, for
    // instance, is filed under "L3" now and found there later.
    auto created = std::make_shared<TimelineLayer>();
    created->setID(layer.getId());
    layers->add(key, created);
    __android_log_print(ANDROID_LOG_DEBUG, LOG_TAG, createdLine, kLogModule, kConvert, created->getID());
    return true;
}

}  // namespace

bool CoreConverter::convert(const std::shared_ptr<ZUCore::Element>& element) {
    if (!element) return false;
    const int type = element->getElementType();
    MM_LOGD_AS(kConvert, "[%s] %s enter elementType = %d", type);
    switch (type) {
        case ZUCore::ELEMENT_CONTENT: return convertAs<ZUCore::Content>(*this, element);
        case ZUCore::ELEMENT_ITEM: return convertAs<ZUCore::Item>(*this, element);
        case ZUCore::ELEMENT_LAYER: return convertAs<ZUCore::Layer>(*this, element);
        case ZUCore::ELEMENT_ANIMATION: {
            auto animation = std::dynamic_pointer_cast<ZUCore::Animation>(element);
            // Of the animations, only transitions have a conversion; a failed cast is logged as
            // type -1.
            if (animation && animation->getAnimationType() == ZUCore::ANIMATION_TRANSITION) {
                return convertAs<ZUCore::TransitionAnimation>(*this, element);
            }
            MM_LOGD_AS(kConvert, "[%s] %s unsupported animation type %d while converting element.",
                       animation ? static_cast<int>(animation->getAnimationType()) : -1);
            return false;
        }
        default:
            MM_LOGE_AS(kConvert, "[%s] %s unsupported element type = %d", type);
            return false;
    }
}

// Needs a non-null content, which convertAs ensures for calls coming through the element dispatch.
bool CoreConverter::convert(const std::shared_ptr<ZUCore::Content>& content) {
    MM_LOGD_AS(kConvert, "[%s] %s Content Convert Enter");
    // A known type gives true whatever the conversion reports, even when the object is not of the
    // class its type claims; only an unknown type gives false.
    switch (content->getType()) {
        case ZUCore::CONTENT_VIDEO: convertAs<ZUCore::Video>(*this, content); return true;
        case ZUCore::CONTENT_IMAGE: convertAs<ZUCore::Image>(*this, content); return true;
        case ZUCore::CONTENT_ANIMATED_IMAGE: convertAs<ZUCore::AnimatedImage>(*this, content); return true;
        case ZUCore::CONTENT_AUDIO: convertAs<ZUCore::Audio>(*this, content); return true;
        case ZUCore::CONTENT_FRAGMENT_AUDIO: convertAs<ZUCore::FragmentAudio>(*this, content); return true;
        case ZUCore::CONTENT_PORTRAIT_VIDEO: convertAs<ZUCore::PortraitVideo>(*this, content); return true;
        default:
            MM_LOGE_AS(kConvert, "[%s] %s unsupported content type = %d", static_cast<int>(content->getType()));
            return false;
    }
}

bool CoreConverter::convert(const std::shared_ptr<ZUCore::Item>& item) {
    const int type = item->getType();
    MM_LOGD_AS(kConvert, "[%s] %s Item Convert Enter type %d", type);
    switch (type) {
        case ZUCore::ITEM_VIDEO: convertAs<ZUCore::VideoItem>(*this, item); return true;
        case ZUCore::ITEM_AUDIO: convertAs<ZUCore::AudioItem>(*this, item); return true;
        case ZUCore::ITEM_FRAGMENT_AUDIO: convertAs<ZUCore::FragmentAudioItem>(*this, item); return true;
        case ZUCore::ITEM_PORTRAIT_VIDEO: convertAs<ZUCore::PortraitVideoItem>(*this, item); return true;
        // These three kinds share one conversion, which receives the item uncast.
        case ZUCore::ITEM_IMAGE:
        case ZUCore::ITEM_COLOR:
        case ZUCore::ITEM_EMPTY: convertEmptyItem(item); return true;
        default:
            MM_LOGE_AS(kConvert, "[%s] %s unsupported item type = %d", type);
            return false;
    }
}

bool CoreConverter::convert(const std::shared_ptr<ZUCore::Layer>& layer) {
    MM_LOGD_AS(kConvert, "[%s] %s Layer Convert Enter");
    switch (layer->getType()) {
        case ZUCore::LAYER_MEDIA: convertAs<ZUCore::MediaLayer>(*this, layer); return true;
        case ZUCore::LAYER_AUDIO: convertAs<ZUCore::AudioLayer>(*this, layer); return true;
        default:
            MM_LOGE_AS(kConvert, "[%s] %s unsupported layer type = %d", static_cast<int>(layer->getType()));
            return false;
    }
}

bool CoreConverter::convert(const std::shared_ptr<ZUCore::MediaLayer>& layer) {
    return convertLayer<InputVideoLayer>(mContext, *layer, "[%s] %s InputMediaLayer already exists : id =  %d",
                                         "[%s] %s InputMediaLayer created : id =  %d");
}

bool CoreConverter::convert(const std::shared_ptr<ZUCore::AudioLayer>& layer) {
    return convertLayer<InputAudioLayer>(mContext, *layer, "[%s] %s InputAudioLayer already exists : id =  %d",
                                         "[%s] %s InputAudioLayer created : id =  %d");
}

bool CoreConverter::convert(const std::shared_ptr<ZUCore::TransitionAnimation>& transition) {
    auto context = mContext.lock();
    auto animations = context ? context->getAnimationManager() : nullptr;
    auto items = context ? context->getItemManager() : nullptr;
    // Unlike a layer, a transition without its registries is reported as a failure.
    if (!animations || !items) return false;
    auto found = std::dynamic_pointer_cast<TransitionAnimation>(animations->get(transition->getId()));
    if (!found) {
        // The cast above also fails for an animation of another class under this id; that one is
        // kept and the conversion refused.
        if (animations->get(transition->getId())) return false;
        auto created = std::make_shared<TransitionAnimation>();
        created->setId(transition->getId());
        created->setName(transition->getName());
        animations->add(created);
        MM_LOGD_AS(kConvert, "[%s] %s Animation created : id =  %d", transition->getId());
        return true;
    }
    MM_LOGD_AS(kConvert, "[%s] %s Animation already exists : id =  %d", found->getId());
    // Stored before the targets are checked, so the new duration stays even when the conversion
    // then fails.
    found->setDurationMS(transition->getDurationMS());
    // Targets are item ids in the edit model: first target 4 and second target 5 are looked up as
    // "I4" and "I5".
    const std::string firstKey = requestKey(ZUCore::ELEMENT_ITEM, transition->getFirstTarget());
    const std::string secondKey = requestKey(ZUCore::ELEMENT_ITEM, transition->getSecondTarget());
    auto first = items->get(firstKey);
    auto second = items->get(secondKey);
    // One missing clip is enough to refuse; setTargets is not reached then, and the log shows -1
    // for that clip.
    if (!first || !second) {
        MM_LOGE_AS(kConvert, "[%s] %s Animation target is invalid : id =  %d first target[%d], second target[%d]",
                   found->getId(), first ? first->getID() : -1, second ? second->getID() : -1);
        return false;
    }
    found->setTargets(first, second);
    MM_LOGD_AS(kConvert, "[%s] %s TransitionAnimation[%d] target %s, %s, startTime : %ld, duration : %ld",
               found->getId(), firstKey.c_str(), secondKey.c_str(), static_cast<long>(found->getStartTimeMS()),
               static_cast<long>(found->getDurationMS()));
    return true;
}

bool CoreConverter::remove(const std::shared_ptr<ZUCore::Element>&) { return true; }

}  // namespace ROVivazevazo
