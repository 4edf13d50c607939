// Animation handlers (attach, detach, clear) and doodle handlers.
#define LOG_TAG "ZuFrameworkController"
#include <media/stagefright/foundation/ADebug.h>

#include "EngineCopy.h"
#include "FrameworkLog.h"
#include "GraphicsController.h"
#include "MultimediaController.h"
#include "VUVurevoruvo/Task.h"
#include "ZuFrameworkController.h"
#include "editmodel/Animation.h"
#include "editmodel/DoodleItem.h"
#include "editmodel/DoodleStroke.h"
#include "editmodel/Item.h"
#include "editmodel/Layer.h"
#include "editmodel/LayerGroup.h"
#include "editmodel/Manager.h"
#include "editmodel/TransitionAnimation.h"
#include "editmodel/ZuCoreContext.h"

namespace ZUFramework {

using VUVurevoruvo::Task;

namespace {

using ElementPtr = std::shared_ptr<ZUCore::Element>;

// The dynamic cast folds two cases into one null: no element under the id, and an element there
// that is not an Animation. The caller therefore needs a single null check.
std::shared_ptr<ZUCore::Animation> findStoredAnimation(int animationId) {
    return std::dynamic_pointer_cast<ZUCore::Animation>(
        ZUCore::ZuCoreContext::getInstance()->getAnimationManager()->get(animationId));
}

// Dereferences the pointer without a check, so the animation must be known to be non-null first;
// changeAnimation returns early on a null one for this reason.
bool isTransition(const std::shared_ptr<ZUCore::Animation>& animation) {
    return animation->getAnimationType() == ZUCore::ANIMATION_TRANSITION;
}

// Attaches the animation to a target of any kind, or detaches it.
template <typename Target>
void changeAnimationOf(Target& target, const std::shared_ptr<ZUCore::Animation>& animation, bool attach) {
    // Item, Layer, LayerGroup and AnimationManager are served by one body because the template
    // asks only that a target has attachAnimation and detachAnimation under those names. A new
    // kind of target needs both, or its instantiation does not compile.
    if (attach) {
        target.attachAnimation(animation);
    } else {
        target.detachAnimation(animation);
    }
}

// The edit-model side of an attach or a detach; a layer keeps a transition apart from its other animations.
void changeModelAnimation(int elementType, const ElementPtr& target,
                          const std::shared_ptr<ZUCore::Animation>& animation, bool attach) {
    // The static casts below check nothing. They hold because findAnimationTarget picked the
    // target by this same elementType, for instance from the item manager for ELEMENT_ITEM. The
    // two switches must stay in step: a kind added to one of them needs its case in the other.
    switch (elementType) {
        case ZUCore::ELEMENT_ITEM:
            changeAnimationOf(*std::static_pointer_cast<ZUCore::Item>(target), animation, attach);
            break;
        case ZUCore::ELEMENT_LAYER: {
            auto layer = std::static_pointer_cast<ZUCore::Layer>(target);
            auto transition = std::dynamic_pointer_cast<ZUCore::TransitionAnimation>(animation);
            // Two conditions have to agree before the transition calls are used: the type tag must
            // say transition and the object must really be a TransitionAnimation. If either fails,
            // the animation goes the ordinary way. Detach runs the same test as attach, so an
            // animation is taken off by the same route it was put on.
            if (!isTransition(animation) || !transition) {
                changeAnimationOf(*layer, animation, attach);
            } else if (attach) {
                layer->attachTransitionAnimation(transition);
            } else {
                layer->detachTransitionAnimation(transition);
            }
            break;
        }
        case ZUCore::ELEMENT_LAYERGROUP:
            changeAnimationOf(*std::static_pointer_cast<ZUCore::LayerGroup>(target), animation, attach);
            break;
        case ZUCore::ELEMENT_MANAGER:
            changeAnimationOf(*std::static_pointer_cast<ZUCore::AnimationManager>(target), animation, attach);
            break;
        // Not reached from changeAnimation: findAnimationTarget returns null for a kind outside
        // these four, and the caller stops there.
        default:
            break;
    }
}

// The doodle item under the id; null, with a log, when there is none or the item is of another kind.
std::shared_ptr<ZUCore::DoodleItem> findDoodleItem(int itemId, const char* handler) {
    // The lookup and the cast are kept as separate steps so that a missing id and an item of the
    // wrong kind give different log lines, although both end in null for the caller.
    auto item = ZUCore::ZuCoreContext::getInstance()->getItemManager()->get(itemId);
    if (!item) {
        ZUFW_LOGE_AS(handler, "[%s] %s : DoodleItem doesn't exist in ItemManager");
        return nullptr;
    }
    auto doodle = std::dynamic_pointer_cast<ZUCore::DoodleItem>(item);
    if (!doodle) {
        // Only the arguments after the first two placeholders are passed at the call; the leading
        // pair has to come from the macro. A new message must therefore begin with the same two
        // %s, or its own arguments shift.
        ZUFW_LOGE_AS(handler, "[%s] %s : Item (id: %d) is not a DoodleItem", itemId);
    }
    // Null here has already been logged above, so callers just return without a message of their
    // own.
    return doodle;
}

}  // namespace

// Turns a kind and an id into the model object that the animation calls work on. A null result
// covers an unknown kind as well as a missing item or layer, and both are logged here under the
// name in handler, so callers only have to stop.
ElementPtr ZuFrameworkController::findAnimationTarget(int elementType, int elementId, const char* handler) {
    ZUCore::ZuCoreContext* context = ZUCore::ZuCoreContext::getInstance();
    ElementPtr target;
    switch (elementType) {
        case ZUCore::ELEMENT_ITEM: target = context->getItemManager()->get(elementId); break;
        case ZUCore::ELEMENT_LAYER: target = context->getLayerManager()->get(elementId); break;
        // The layer group and the animation manager come from the context itself, so elementId
        // plays no part for these two kinds. They also return past the existence check below,
        // which serves items and layers.
        case ZUCore::ELEMENT_LAYERGROUP: return context->getLayerGroup();
        case ZUCore::ELEMENT_MANAGER: return context->getAnimationManager();
        default:
            ZUFW_LOGD_AS(handler, "[%s] %s : Invalid Target");
            return nullptr;
    }
    if (!target) {
        // The engines are not told either: they would get no element to work on.
        ZUFW_LOGE_AS(handler, "[%s] %s target (type %d, id %d) doesn't exist", elementType, elementId);
    }
    return target;
}

void ZuFrameworkController::onAttachAnimation(const std::shared_ptr<Task>& task) {
    // __func__ is taken here and passed on, because inside the shared body it would name
    // changeAnimation instead of the handler that the task was sent to.
    changeAnimation(task, true, __func__);
}

void ZuFrameworkController::onDetachAnimation(const std::shared_ptr<Task>& task) {
    changeAnimation(task, false, __func__);
}

// Works in a fixed order: read the task, find the animation, find the target, change the model,
// then tell the engines. Both lookups come before the first change, so an unknown animation or
// target leaves model and engines as they were.
void ZuFrameworkController::changeAnimation(const std::shared_ptr<Task>& task, bool attach, const char* handler) {
    bool isResume = false;
    int32_t elementId = 0, animationId = 0, elementType = 0;
    // Only an attach has to carry isResume, and CHECK aborts the process when its condition is
    // false, so asking a detach for the key would be fatal. For a detach the flag stays false,
    // which means that a detach changes the model each time.
    if (attach) {
        CHECK(task->findBool("isResume", &isResume));
    }
    CHECK(task->findInt("elementId", &elementId));
    CHECK(task->findInt("animationId", &animationId));
    CHECK(task->findInt("elementType", &elementType));
    ZUFW_LOGI_AS(handler, "[%s] %s enter  elementId = %d, animationId = %d, elementType=%d ", elementId, animationId,
                 elementType);
    // Must come before any use of isTransition, which reads through the pointer. It is also the
    // same stored object that is later handed to the model and to the engines.
    auto animation = findStoredAnimation(animationId);
    if (!animation) {
        ZUFW_LOGE_AS(handler, "[%s] %s can't control animation id = %d", animationId);
        return;
    }
    ElementPtr target = findAnimationTarget(elementType, elementId, handler);
    if (!target) return;
    // An attach replayed on resume is already in the edit model: only the engines hear of it again.
    if (!isResume) changeModelAnimation(elementType, target, animation, attach);
    // Leaves out the engine part only: the model change made just above stays in place.
    if (!bothEngines()) {
        ZUFW_LOGD_AS(handler, "[%s] %s Skip updating multimedia and graphic controller");
        return;
    }
    // Called after the model change, so engineCopy works from the target as it stands with the
    // animation already attached or detached.
    ElementPtr copy = engineCopy(target);
    if (attach) {
        // The multimedia engine hears of transitions only, while the graphics engine hears of each
        // animation. An ordinary animation on an item thus leads to one engine call and a
        // transition to two. The detach branch mirrors this, so that an engine which was told of
        // the attach is also told of the detach.
        if (isTransition(animation)) mMultimediaController->attachAnimation(copy, animation);
        mGraphicsController->attachAnimation(copy, animation);
    } else {
        if (isTransition(animation)) mMultimediaController->detachAnimation(copy, animation);
        mGraphicsController->detachAnimation(copy, animation);
    }
}

// There is no isResume here, so the model is cleared on each call. The steps otherwise follow
// changeAnimation: find the target, change the model, then tell the engines.
void ZuFrameworkController::onClearAnimation(const std::shared_ptr<Task>& task) {
    ZUFW_LOGD("[%s] %s enter");
    int32_t elementId = 0, elementType = 0;
    CHECK(task->findInt("elementId", &elementId));
    CHECK(task->findInt("elementType", &elementType));
    ElementPtr target = findAnimationTarget(elementType, elementId, __func__);
    if (!target) return;
    // The cast in each case relies on findAnimationTarget having chosen the object by the same
    // elementType; the default case is not reached, since other kinds have already come back as
    // null.
    switch (elementType) {
        case ZUCore::ELEMENT_ITEM: std::static_pointer_cast<ZUCore::Item>(target)->clearAnimations(); break;
        case ZUCore::ELEMENT_LAYER: std::static_pointer_cast<ZUCore::Layer>(target)->clearAnimations(); break;
        case ZUCore::ELEMENT_LAYERGROUP:
            std::static_pointer_cast<ZUCore::LayerGroup>(target)->clearAnimations();
            break;
        case ZUCore::ELEMENT_MANAGER:
            std::static_pointer_cast<ZUCore::AnimationManager>(target)->clearAnimations();
            break;
        default:
            break;
    }
    if (!bothEngines()) {
        ZUFW_LOGD("[%s] %s Skip updating multimedia and graphic controller");
        return;
    }
    ElementPtr copy = engineCopy(target);
    // Unlike attach and detach, this call is not limited to transitions: the task names no single
    // animation whose type could be tested, so both engines are told.
    mMultimediaController->clearAnimations(copy);
    mGraphicsController->clearAnimations(copy);
}

// ---- doodles: the graphics engine gets copies of the item and the stroke, and only the new points of a draw.

void ZuFrameworkController::onStartDoodle(const std::shared_ptr<Task>& task) {
    // Tested before the task is read or the model touched, so a finalized controller leaves the
    // doodle item unchanged.
    if (state() == STATE_FINALIZED) {
        refuse(__func__);
        return;
    }
    int32_t itemId = 0;
    std::shared_ptr<void> strokePtr;
    // These two reads are not wrapped in CHECK, so a missing key does not abort the process. The
    // item lookup and the null test on the stroke decide whether the handler goes on.
    task->findInt("itemId", &itemId);
    task->findSharedPtr("stroke", &strokePtr);
    auto item = findDoodleItem(itemId, __func__);
    if (!item) return;
    // A cast from void cannot verify the type: the sender must have stored a DoodleStroke under
    // this key. A null pointer passes through the cast as null and is caught next.
    auto stroke = std::static_pointer_cast<ZUCore::DoodleStroke>(strokePtr);
    if (!stroke) {
        ZUFW_LOGE("[%s] %s stroke is nullptr");
        return;
    }
    // The item is given the stroke from the task, while the engine gets a newly constructed one.
    // Points that onDrawDoodle later adds through the item are then not added to the object that
    // the engine was handed.
    item->addStroke(stroke);
    mGraphicsController->startDoodle(engineCopy(item), std::make_shared<ZUCore::DoodleStroke>(*stroke));
}

void ZuFrameworkController::onDrawDoodle(const std::shared_ptr<Task>& task) {
    if (state() == STATE_FINALIZED) {
        refuse(__func__);
        return;
    }
    int32_t itemId = 0;
    std::shared_ptr<void> pointListPtr;
    task->findInt("itemId", &itemId);
    task->findSharedPtr("pointList", &pointListPtr);
    auto item = findDoodleItem(itemId, __func__);
    if (!item) return;
    // The element type has to match what the sender stored, a vector of shared pointers to
    // DoodlePoint, because nothing checks the cast from void.
    auto pointList = std::static_pointer_cast<std::vector<std::shared_ptr<ZUCore::DoodlePoint>>>(pointListPtr);
    if (!pointList) {
        ZUFW_LOGE("[%s] %s pointList is nullptr");
        return;
    }
    // Points belong to a stroke that is already open on the item, normally one added by
    // onStartDoodle. Without one the handler returns before the engine call, so the engine does
    // not draw points that the model has no stroke for.
    auto stroke = item->getCurrentStroke();
    if (!stroke) {
        ZUFW_LOGE("[%s] %s item (id: %d) has no current stroke; points skipped", itemId);
        return;
    }
    // Null entries are left out of the stroke. An empty list adds nothing and is not an error: the
    // engine call below still follows.
    for (const auto& point : *pointList) {
        if (point) stroke->addPoint(point);
    }
    mGraphicsController->drawDoodle(engineCopy(item), pointList);
}

void ZuFrameworkController::onFinishDoodle(const std::shared_ptr<Task>& task) {
    if (state() == STATE_FINALIZED) {
        refuse(__func__);
        return;
    }
    // Finishing changes nothing in the model here, since the points were already added draw by
    // draw; the handler only finds the item and tells the graphics engine.
    int32_t itemId = 0;
    task->findInt("itemId", &itemId);
    auto item = findDoodleItem(itemId, __func__);
    if (!item) return;
    mGraphicsController->finishDoodle(engineCopy(item));
}

void ZuFrameworkController::onAttachStroke(const std::shared_ptr<Task>& task) {
    ZUFW_LOGD("[%s] %s enter");
    bool isResume = false;
    int32_t itemId = 0;
    std::shared_ptr<void> strokePtr;
    // CHECK makes all three keys mandatory, in contrast to onStartDoodle. It proves only that a
    // key was found, not that the stroke under it is non-null, so the null test further down is
    // still needed.
    CHECK(task->findBool("isResume", &isResume));
    CHECK(task->findInt("itemId", &itemId));
    CHECK(task->findSharedPtr("stroke", &strokePtr));
    auto item = findDoodleItem(itemId, __func__);
    if (!item) return;
    auto stroke = std::static_pointer_cast<ZUCore::DoodleStroke>(strokePtr);
    if (!stroke) {
        ZUFW_LOGE("[%s] %s stroke is nullptr");
        return;
    }
    // On resume the item already holds this stroke, and adding it again would put it in the model
    // twice. The graphics engine is told in both cases.
    if (!isResume) item->addStroke(stroke);
    mGraphicsController->attachStroke(engineCopy(item), std::make_shared<ZUCore::DoodleStroke>(*stroke));
}

void ZuFrameworkController::onDetachStroke(const std::shared_ptr<Task>& task) {
    ZUFW_LOGD("[%s] %s enter");
    int32_t itemId = 0;
    CHECK(task->findInt("itemId", &itemId));
    auto item = findDoodleItem(itemId, __func__);
    if (!item) return;
    // The task names the item but no stroke, so the choice of the stroke to remove lies with
    // DoodleItem. The engine is told after the model has changed.
    item->removeStroke();
    mGraphicsController->detachStroke(engineCopy(item));
}

// Common opening of the save and load handlers: the state test, the id and the lookup. Null means
// that the refusal or the failed lookup has been dealt with here, so the caller returns without a
// word.
std::shared_ptr<ZUCore::DoodleItem> ZuFrameworkController::doodleItemOfTask(const std::shared_ptr<Task>& task,
                                                                             const char* handler) {
    if (state() == STATE_FINALIZED) {
        refuse(handler);
        return nullptr;
    }
    int32_t itemId = 0;
    CHECK(task->findInt("itemId", &itemId));
    return findDoodleItem(itemId, handler);
}

void ZuFrameworkController::onSaveDoodle(const std::shared_ptr<Task>& task) {
    ZUFW_LOGD("[%s] %s enter");
    auto item = doodleItemOfTask(task, __func__);
    if (!item) return;
    // The model saves first, so engineCopy is applied to the item as it is after saveDoodle.
    item->saveDoodle();
    mGraphicsController->saveDoodle(engineCopy(item));
}

void ZuFrameworkController::onLoadDoodle(const std::shared_ptr<Task>& task) {
    ZUFW_LOGD("[%s] %s enter");
    auto item = doodleItemOfTask(task, __func__);
    if (!item) return;
    // Loading comes before engineCopy; in the reverse order the engine would be handed the item as
    // it was before the load.
    item->loadDoodle();
    mGraphicsController->loadDoodle(engineCopy(item));
}

}  // namespace ZUFramework
