// Element editing handlers: create, update, attach, detach and remove.
#define LOG_TAG "ZuFrameworkController"
#include <media/stagefright/foundation/ADebug.h>

#include "EngineCopy.h"
#include "FrameworkLog.h"
#include "GraphicsController.h"
#include "MultimediaController.h"
#include "VUVurevoruvo/Task.h"
#include "ZuFrameworkController.h"
#include "editmodel/Animation.h"
#include "editmodel/Content.h"
#include "editmodel/Filter.h"
#include "editmodel/FiniteValues.h"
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

// A missing key aborts through CHECK, but a key holding null comes back as null, which the
// handlers test for. The sender must have stored the pointer as an Element: the cast from void
// does not adjust an address that was stored as some derived class.
ElementPtr findElement(const std::shared_ptr<Task>& task, const char* key) {
    std::shared_ptr<void> value;
    CHECK(task->findSharedPtr(key, &value));
    return std::static_pointer_cast<ZUCore::Element>(value);
}

// The item error the engine sends for an item it cannot use, as for a clip that fails to prepare.
constexpr int kEventItemError = 101;
constexpr int kItemErrorFailToPrepare = 1;

// That error for an element of any kind, named by its kind and id.
std::shared_ptr<Task> elementError(ZUCore::ElementType type, int id) {
    auto event = std::make_shared<Task>();
    event->setInt("type", kEventItemError);
    event->setInt("detail", kItemErrorFailToPrepare);
    event->setInt("elementType", type);
    event->setInt("elementId", id);
    return event;
}

// A clip's trim that keeps nothing: its end at or before its start. The kit's default 0..0 of an item whose trim
// was never set is no trim.
bool hasEmptyTrim(const ElementPtr& element) {
    // An element that is not an ItemAudio, or a class derived from it, yields null and is never
    // counted as having an empty trim.
    const auto* clip = dynamic_cast<const ZUCore::ItemAudio*>(element.get());
    if (clip == nullptr) return false;
    const int64_t start = clip->getStartContentTimeMs();
    const int64_t end = clip->getEndContentTimeMs();
    // Traced with numbers: 5000..5000 and 3000..1000 are empty and give true, 0..4000 gives false,
    // and 0..0 gives false through the exception for a trim that was not set.
    return end <= start && !(start == 0 && end == 0);
}

// The root keeps id 0 whatever id the caller sent: engines and the model key the root by it.
void keepRootId(const ElementPtr& parsed, const std::shared_ptr<ZUCore::LayerGroup>& group) {
    // Runs after group->update, which may have taken over the sent id. If the caller sent 7 and
    // the group now reports 7, the log prints it first and then the group is set back. The parsed
    // element is corrected as well, because that is the object the engines receive.
    if (group->getId() != ZUCore::ZuCoreContext::kLayerGroupId) {
        ZUFW_LOGD_AS("keepRootId", "[%s] %s layer group keeps id %d (sent %d)", ZUCore::ZuCoreContext::kLayerGroupId,
                     group->getId());
        group->setId(ZUCore::ZuCoreContext::kLayerGroupId);
    }
    parsed->setId(ZUCore::ZuCoreContext::kLayerGroupId);
}

}  // namespace

// True means that the edit is refused and that both the log and the notification are done, so the
// caller just returns. It has to be called before the model is changed, otherwise the stored
// element would already hold the bad value.
bool ZuFrameworkController::refusedForValues(const std::shared_ptr<ZUCore::Element>& element) {
    const char* value = ZUCore::firstNonFiniteValue(*element);
    if (value == nullptr) return false;
    // A number that is not one would draw the element black or not at all: the edit is refused, the element keeps
    // what it had, and the app hears of it at once.
    ZUFW_LOGE_AS("refusedForValues", "[%s] %s ( id: %d name: %s ) refused: its %s is not a finite number",
                 element->getId(), element->getName().c_str(), value);
    notifyListenerOnly(elementError(element->getElementType(), element->getId()));
    return true;
}

// A new element is stored in the model first and then sent to the engines. On resume the model
// part is left out altogether, because the element is already stored there.
void ZuFrameworkController::onCreateElement(const std::shared_ptr<Task>& task) {
    bool isResume = false;
    CHECK(task->findBool("isResume", &isResume));
    ElementPtr elementPtr = findElement(task, "element");
    if (!elementPtr) {
        ZUFW_LOGE("[%s] %s element is nullptr. can't create");
        return;
    }
    // The engines get the parsed element at its creation too (a filter and the layer group come in full).
    if (!isResume && refusedForValues(elementPtr)) return;
    ZUCore::ZuCoreContext* context = ZUCore::ZuCoreContext::getInstance();
    if (isResume) {
        // The task carries the stored element: the engines get their own copy of it.
        elementPtr = engineCopy(elementPtr);
    } else {
        const int id = elementPtr->getId();
        std::shared_ptr<ZUCore::Manager> manager;
        ElementPtr created;
        // Each case makes a fresh object of the right subtype for the model instead of storing the
        // parsed one, and selects the manager that will hold it. Leaving the switch with no
        // manager means that there is nothing to add.
        switch (elementPtr->getElementType()) {
            case ZUCore::ELEMENT_CONTENT: {
                auto content = std::dynamic_pointer_cast<ZUCore::Content>(elementPtr);
                // The cast backs up the kind tag: an element tagged as content that is not a
                // Content gives null and ends in the same failure path as a subtype the factory
                // cannot make. The item and layer cases work the same way.
                created = content ? createContentElement(content->getType()) : nullptr;
                if (!created) {
                    ZUFW_LOGE("[%s] %s Content Create Failed");
                    return;
                }
                manager = context->getContentManager();
                break;
            }
            case ZUCore::ELEMENT_ITEM: {
                auto item = std::dynamic_pointer_cast<ZUCore::Item>(elementPtr);
                created = item ? createItemElement(item->getType()) : nullptr;
                if (!created) {
                    ZUFW_LOGE("[%s] %s Item Create Failed");
                    return;
                }
                manager = context->getItemManager();
                break;
            }
            case ZUCore::ELEMENT_LAYER: {
                auto layer = std::dynamic_pointer_cast<ZUCore::Layer>(elementPtr);
                created = layer ? createLayerElement(layer->getType()) : nullptr;
                if (!created) {
                    ZUFW_LOGE("[%s] %s Layer Create Failed");
                    return;
                }
                manager = context->getLayerManager();
                break;
            }
            case ZUCore::ELEMENT_LAYERGROUP: {
                // The context already owns the one layer group, so it is updated in place. The
                // manager stays null, and the add step below is passed over.
                auto group = context->getLayerGroup();
                group->update(elementPtr);
                keepRootId(elementPtr, group);
                break;
            }
            case ZUCore::ELEMENT_ANIMATION: {
                auto animation = std::dynamic_pointer_cast<ZUCore::Animation>(elementPtr);
                // A transition needs a second choice, since its animation type says only that it
                // is one; the transition type then selects the object to create. Other animations
                // are created from the animation type alone.
                if (animation && animation->getAnimationType() == ZUCore::ANIMATION_TRANSITION) {
                    auto transition = std::dynamic_pointer_cast<ZUCore::TransitionAnimation>(elementPtr);
                    created = transition ? createTransitionAnimationElement(transition->getTransitionType()) : nullptr;
                    if (!created) {
                        ZUFW_LOGE("[%s] %s TransitionAnimation Create Failed");
                        return;
                    }
                } else {
                    created = animation ? createAnimationElement(animation->getAnimationType()) : nullptr;
                    if (!created) {
                        ZUFW_LOGE("[%s] %s Animation Create Failed");
                        return;
                    }
                }
                manager = context->getAnimationManager();
                break;
            }
            case ZUCore::ELEMENT_FILTER: {
                auto filter = std::dynamic_pointer_cast<ZUCore::Filter>(elementPtr);
                if (!filter) {
                    ZUFW_LOGE("[%s] %s Filter Create Failed");
                    return;
                }
                // A filter is copied whole rather than created empty, so id and name come along
                // with its values. This is why the step below does not set them again for filters.
                created = std::make_shared<ZUCore::Filter>(*filter);
                manager = context->getFilterManager();
                break;
            }
            // A kind without a case stores nothing in the model, but control still reaches the
            // engine calls below.
            default:
                break;
        }
        // Whenever a manager was chosen, created is non-null, because each failed creation has
        // returned by now. Apart from filters, the stored object receives only its id and name
        // here; the remaining parsed values are not copied into it.
        if (manager) {
            if (created->getElementType() != ZUCore::ELEMENT_FILTER) {
                created->setId(id);
                created->setName(elementPtr->getName());
            }
            // A second create of an id would leave the engines with two objects for one stored element.
            if (!manager->add(id, created)) {
                ZUFW_LOGE("[%s] %s ( id: %d name: %s ) already exists in ZuCoreContext. create() is ignored", id,
                          elementPtr->getName().c_str());
                return;
            }
        }
    }
    // The model part is finished at this point, so an element created while the engines are not
    // both there remains stored.
    if (!bothEngines()) {
        ZUFW_LOGD("[%s] %s Skip updating multimedia and graphic controller");
        return;
    }
    mMultimediaController->create(elementPtr);
    mGraphicsController->create(elementPtr);
}

// A normal update writes the sent values into the stored element and passes the sent element on.
// On resume the direction turns round: the task supplies just the id and kind, and the engines get
// a new object filled from the stored element.
void ZuFrameworkController::onUpdateElement(const std::shared_ptr<Task>& task) {
    bool isResume = false;
    CHECK(task->findBool("isResume", &isResume));
    ElementPtr elementPtr = findElement(task, "element");
    if (!elementPtr) {
        ZUFW_LOGE("[%s] %s element is nullptr. can't updating");
        return;
    }
    ZUCore::ZuCoreContext* context = ZUCore::ZuCoreContext::getInstance();
    const int id = elementPtr->getId();
    const ZUCore::ElementType type = elementPtr->getElementType();
    ElementPtr stored;
    // Separates two meanings of a null stored element. If true, the kind has a place in the model
    // and null means that the element was never created, which is an error. If false, the kind is
    // not kept here and the element goes to the engines as sent.
    bool lookedUp = true;
    bool askCreateFirst = false;  // which of the two "not exist" texts the kind logs
    switch (type) {
        case ZUCore::ELEMENT_CONTENT: stored = context->getContentManager()->get(id); break;
        case ZUCore::ELEMENT_ITEM: stored = context->getItemManager()->get(id); break;
        case ZUCore::ELEMENT_LAYER: stored = context->getLayerManager()->get(id); break;
        case ZUCore::ELEMENT_FILTER: stored = context->getFilterManager()->get(id); break;
        case ZUCore::ELEMENT_ANIMATION:
            stored = context->getAnimationManager()->get(id);
            askCreateFirst = true;
            break;
        case ZUCore::ELEMENT_LAYERGROUP:
            stored = context->getLayerGroup();
            askCreateFirst = true;
            break;
        // The context is handled entirely by its own method, so neither the lookup result nor the
        // engine calls below apply to it.
        case ZUCore::ELEMENT_CONTEXT:
            onUpdateContext();
            return;
        default:
            lookedUp = false;
            break;
    }
    // Starts as the element from the task and is replaced only in the resume branch.
    ElementPtr toEngines = elementPtr;
    if (lookedUp) {
        if (!stored) {
            if (askCreateFirst) {
                ZUFW_LOGE("[%s] %s ( id: %d name: %s ) not exist in ZuCoreContext. Please call create() first before "
                          "update() ",
                          id, elementPtr->getName().c_str());
            } else {
                ZUFW_LOGE("[%s] %s ( id: %d name: %s ) not exist in ZuCoreContext. Please create() before update() ",
                          id, elementPtr->getName().c_str());
            }
            return;
        }
        // Both refusals, this one and the finite-number test, stand before stored->update, which
        // is what lets a refused edit leave the stored item untouched. A trim of 3000..1000 stops
        // here, whereas 0..0 goes on.
        if (!isResume && type == ZUCore::ELEMENT_ITEM && hasEmptyTrim(elementPtr)) {
            // Nothing of the clip would play and the player would wait for it: the edit is refused, the item
            // keeps what it had, and the app hears of it at once.
            const auto* clip = dynamic_cast<const ZUCore::ItemAudio*>(elementPtr.get());
            // The clip pointer needs no null test, because hasEmptyTrim returns true only after
            // the same cast has succeeded.
            ZUFW_LOGE("[%s] %s ( id: %d name: %s ) refused: trim %lld..%lld ms keeps nothing of the clip", id,
                      elementPtr->getName().c_str(), static_cast<long long>(clip->getStartContentTimeMs()),
                      static_cast<long long>(clip->getEndContentTimeMs()));
            notifyListenerOnly(elementError(ZUCore::ELEMENT_ITEM, id));
            return;
        }
        if (!isResume && refusedForValues(elementPtr)) return;
        if (!isResume) {
            // For the layer group the update must come before keepRootId: the update may bring in
            // the sent id, and the correction has to have the last word before the element goes to
            // the engines.
            stored->update(elementPtr);
            if (type == ZUCore::ELEMENT_LAYERGROUP) keepRootId(elementPtr, context->getLayerGroup());
        } else {
            // The resume branch builds a separate object so that the engines do not share the
            // stored one. Nothing in the model is changed on this path.
            ElementPtr fresh;
            switch (type) {
                case ZUCore::ELEMENT_CONTENT: {
                    // The subtype is read from the stored element, not from the one in the task,
                    // since the new object is about to take over the stored values.
                    auto content = std::dynamic_pointer_cast<ZUCore::Content>(stored);
                    fresh = content ? createContentElement(content->getType()) : nullptr;
                    if (!fresh) {
                        ZUFW_LOGE("[%s] %s Content Resume Failed");
                        return;
                    }
                    break;
                }
                case ZUCore::ELEMENT_ITEM: {
                    auto item = std::dynamic_pointer_cast<ZUCore::Item>(stored);
                    fresh = item ? createItemElement(item->getType()) : nullptr;
                    if (!fresh) {
                        ZUFW_LOGE("[%s] %s Item Resume Failed");
                        return;
                    }
                    break;
                }
                case ZUCore::ELEMENT_LAYER: {
                    auto layer = std::dynamic_pointer_cast<ZUCore::Layer>(stored);
                    fresh = layer ? createLayerElement(layer->getType()) : nullptr;
                    if (!fresh) {
                        ZUFW_LOGE("[%s] %s Layer Resume Failed");
                        return;
                    }
                    break;
                }
                case ZUCore::ELEMENT_ANIMATION: {
                    auto animation = std::dynamic_pointer_cast<ZUCore::Animation>(stored);
                    // Same two-level choice as at creation: a transition must be rebuilt from its
                    // transition type, as the animation type does not tell one transition from
                    // another.
                    if (animation && animation->getAnimationType() == ZUCore::ANIMATION_TRANSITION) {
                        auto transition = std::dynamic_pointer_cast<ZUCore::TransitionAnimation>(stored);
                        fresh = transition ? createTransitionAnimationElement(transition->getTransitionType())
                                           : nullptr;
                        if (!fresh) {
                            ZUFW_LOGE("[%s] %s TransitionAnimation Resume Failed");
                            return;
                        }
                    } else {
                        fresh = animation ? createAnimationElement(animation->getAnimationType()) : nullptr;
                        if (!fresh) {
                            ZUFW_LOGE("[%s] %s Animation Resume Failed");
                            return;
                        }
                    }
                    break;
                }
                // The layer group and the filter have no subtype to choose by, so they are
                // constructed directly, without a factory method.
                case ZUCore::ELEMENT_LAYERGROUP: fresh = std::make_shared<ZUCore::LayerGroup>(); break;
                case ZUCore::ELEMENT_FILTER: fresh = std::make_shared<ZUCore::Filter>(); break;
                // Not reached, because lookedUp is true only for the six kinds that have a case
                // here. A kind added to the lookup switch also needs a case in this one, or fresh
                // would be null at the update below.
                default: break;
            }
            fresh->update(stored);
            toEngines = fresh;
        }
    }
    // Comes after the model has been updated, so an edit made while the engines are not both there
    // is still kept in the model.
    if (!bothEngines() || !toEngines) {
        ZUFW_LOGD("[%s] %s Skip updating multimedia and graphic controller");
        return;
    }
    mMultimediaController->update(toEngines);
    mGraphicsController->update(toEngines);
}

// Here the engines are told first and the model follows, the reverse of create and update. The
// stored element therefore still exists in its manager while the engines handle the removal.
void ZuFrameworkController::onRemoveElement(const std::shared_ptr<Task>& task) {
    int32_t elementType = 0, id = 0;
    CHECK(task->findInt("elementType", &elementType));
    CHECK(task->findInt("id", &id));
    if (bothEngines()) {
        mMultimediaController->remove(elementType, id);
        mGraphicsController->remove(elementType, id);
    } else {
        ZUFW_LOGD("[%s] %s Skip updating multimedia and graphic controller");
    }
    ZUFW_LOGD("[%s] %s enter elementType = %d id = %d", elementType, id);
    ZUCore::ZuCoreContext* context = ZUCore::ZuCoreContext::getInstance();
    // The layer group has no case, so the model's root cannot be removed through this handler;
    // such a request only reaches the log here.
    switch (elementType) {
        case ZUCore::ELEMENT_CONTENT: context->getContentManager()->remove(id); break;
        case ZUCore::ELEMENT_ITEM: context->getItemManager()->remove(id); break;
        case ZUCore::ELEMENT_LAYER: context->getLayerManager()->remove(id); break;
        case ZUCore::ELEMENT_ANIMATION: context->getAnimationManager()->remove(id); break;
        case ZUCore::ELEMENT_FILTER: context->getFilterManager()->remove(id); break;
        default: ZUFW_LOGD("[%s] %s : Invalid Target"); break;
    }
}

// The elementType names the kind of the parent, not of the children. ELEMENT_LAYER puts items into
// the layer parentId, and ELEMENT_LAYERGROUP puts layers into the root. The model is changed
// first, and the engines then get the list of children that were really attached.
void ZuFrameworkController::onAttachElement(const std::shared_ptr<Task>& task) {
    ZUFW_LOGD("[%s] %s enter");
    bool isResume = false;
    int32_t elementType = 0, parentId = 0, index = 0;
    std::shared_ptr<void> childListPtr;
    CHECK(task->findBool("isResume", &isResume));
    CHECK(task->findInt("elementType", &elementType));
    CHECK(task->findInt("parentId", &parentId));
    CHECK(task->findSharedPtr("childList", &childListPtr));
    CHECK(task->findInt("index", &index));
    auto childList = std::static_pointer_cast<std::vector<int>>(childListPtr);
    // A null list counts as empty, so the loops below do not run and a normal attach ends at the
    // test for an empty result.
    const size_t childCount = childList ? childList->size() : 0;
    // On resume, and for a parent kind other than the two handled below, the engines receive the
    // sent list as it is.
    std::shared_ptr<std::vector<int>> toEngines = childList;

    // The model has its children already when an attach is replayed, so the loops are passed over.
    // Running them would find each child present and leave nothing for the engines.
    if (isResume) {
        ZUFW_LOGD("[%s] %s IGNORE [RESUME CASE] element type = %d parentId = %d childList size = %zu", elementType,
                  parentId, childCount);
    } else if (elementType == ZUCore::ELEMENT_LAYER || elementType == ZUCore::ELEMENT_LAYERGROUP) {
        ZUCore::ZuCoreContext* context = ZUCore::ZuCoreContext::getInstance();
        // The engines hear only of the children the model attached, in the order they now stand, each child k
        // of the list going to index + k so that the list keeps its order.
        toEngines = std::make_shared<std::vector<int>>();
        // Counts successful attachments rather than list positions, so a skipped child leaves no
        // gap. With index 2 and children 10, 11, 12, where 11 does not exist, 10 goes to position
        // 2 and 12 to 2 + 1 = 3.
        int inserted = 0;
        if (elementType == ZUCore::ELEMENT_LAYER) {
            auto layer = std::dynamic_pointer_cast<ZUCore::Layer>(context->getLayerManager()->get(parentId));
            // A missing parent ends the whole request, while a missing child further down is
            // skipped and the others still go in.
            if (!layer) {
                ZUFW_LOGE("[%s] %s layer (id: %d) doesn't exist in LayerManager", parentId);
                return;
            }
            for (size_t i = 0; i < childCount; ++i) {
                const int childId = (*childList)[i];
                auto item = std::dynamic_pointer_cast<ZUCore::Item>(context->getItemManager()->get(childId));
                if (!item) {
                    ZUFW_LOGE("[%s] %s item (id: %d) doesn't exist in ItemManager, skipped", childId);
                    continue;
                }
                // Also catches an id that appears twice in one list: for 5, 5 the first pass
                // attaches the item and the second finds it there and skips it.
                if (layer->contains(item)) {
                    ZUFW_LOGE("[%s] %s item (id: %d) is already a child of layer %d, skipped", childId, parentId);
                    continue;
                }
                // An index of -1 asks for the attach call without a position. It must not enter
                // the sum: -1 + 1 would give position 0 to the second child.
                if (index == -1) {
                    layer->attach(item);
                } else {
                    layer->attach(item, index + inserted);
                }
                // The attach call returns no result that is used here, so membership is asked
                // again. A child that the layer did not take is neither counted nor passed to the
                // engines.
                if (!layer->contains(item)) continue;
                ++inserted;
                toEngines->push_back(childId);
            }
            parentId = layer->getId();
            ZUFW_LOGD("[%s] %s layer[%d] layerType = %d attaches its children. ", parentId,
                      static_cast<int>(layer->getType()));
        } else {
            // The group comes from the context whatever parentId was sent, since there is a single
            // root; only the children are looked up by id.
            auto group = context->getLayerGroup();
            for (size_t i = 0; i < childCount; ++i) {
                const int childId = (*childList)[i];
                auto layer = std::dynamic_pointer_cast<ZUCore::Layer>(context->getLayerManager()->get(childId));
                if (!layer) {
                    ZUFW_LOGE("[%s] %s layer (id: %d) doesn't exist in LayerManager, skipped", childId);
                    continue;
                }
                if (group->contains(layer)) {
                    ZUFW_LOGE("[%s] %s layer (id: %d) is already a child of the layer group, skipped", childId);
                    continue;
                }
                // The same position rule as for items: -1 uses the call without a position, and
                // any other index moves on by the number of layers attached so far.
                if (index == -1) {
                    group->attach(layer);
                } else {
                    group->attach(layer, index + inserted);
                }
                if (!group->contains(layer)) continue;
                ++inserted;
                toEngines->push_back(childId);
            }
            // Replaces the sent parent id with the group's own, so that the engines address the
            // root by the id it has in the model.
            parentId = group->getId();
            ZUFW_LOGD("[%s] %s to [ LayerGroup ] end :  now children size :%zu , animationList size: %zu",
                      group->getChildren().size(), group->getAnimationList().size());
        }
        // Reached with an empty result when the sent list was null or empty, or when each child in
        // it was skipped. A list with at least one attached child goes on to the engines.
        if (toEngines->empty()) {
            ZUFW_LOGE("[%s] %s no child was attached; the engines are not told");
            return;
        }
    }
    if (!bothEngines()) {
        ZUFW_LOGD("[%s] %s Skip updating multimedia and graphic controller");
        return;
    }
    // The engines get the starting index as sent, not the advanced one. Since skipped children are
    // gone from the list, child k of it stands at index + k in the model, which lets the engines
    // arrive at the same order.
    mMultimediaController->attach(elementType, parentId, toEngines, index);
    mGraphicsController->attach(elementType, parentId, toEngines, index);
}

// The elementType is again the kind of the parent, while id is the child: a layer when detaching
// from the group, an item when detaching from a layer. The lookups come first, then the engines,
// and the model last.
void ZuFrameworkController::onDetachElement(const std::shared_ptr<Task>& task) {
    ZUFW_LOGD("[%s] %s enter");
    int32_t elementType = 0, id = 0;
    CHECK(task->findInt("elementType", &elementType));
    CHECK(task->findInt("id", &id));
    ZUCore::ZuCoreContext* context = ZUCore::ZuCoreContext::getInstance();

    // The model's side is looked up first: a child or parent that does not exist is refused before anything
    // is told.
    std::shared_ptr<ZUCore::Layer> layer;
    std::shared_ptr<ZUCore::Item> item;
    if (elementType == ZUCore::ELEMENT_LAYERGROUP) {
        layer = std::dynamic_pointer_cast<ZUCore::Layer>(context->getLayerManager()->get(id));
        if (!layer) {
            ZUFW_LOGE("[%s] %s layer (id: %d) doesn't exist in LayerManager", id);
            return;
        }
    } else if (elementType == ZUCore::ELEMENT_LAYER) {
        item = std::dynamic_pointer_cast<ZUCore::Item>(context->getItemManager()->get(id));
        if (!item) {
            ZUFW_LOGE("[%s] %s item (id: %d) doesn't exist in ItemManager", id);
            return;
        }
        // The task does not name the layer, so it is found through the parent id that the item
        // keeps. An item that is not attached to a known layer is refused here, before the engines
        // hear of it.
        layer = std::dynamic_pointer_cast<ZUCore::Layer>(context->getLayerManager()->get(item->getParent()));
        if (!layer) {
            ZUFW_LOGE("[%s] %s item (id: %d) has no parent layer (parent %d)", id, item->getParent());
            return;
        }
    }

    // The engines are told while the child is still attached in the model. For a parent kind other
    // than the two above, no lookup was made; the engines are told, and the model stays as it is.
    if (bothEngines()) {
        mMultimediaController->detach(elementType, id);
        mGraphicsController->detach(elementType, id);
    } else {
        ZUFW_LOGD("[%s] %s Skip updating multimedia and graphic controller");
    }

    // The layer, and the item in the other branch, are known to be non-null here, because each
    // failed lookup above has returned. The conditions must stay the same as in the lookup part
    // for this to hold.
    if (elementType == ZUCore::ELEMENT_LAYERGROUP) {
        auto group = context->getLayerGroup();
        group->detach(layer);
        ZUFW_LOGD("[%s] %s [ childId : %d ] from [ LayerGroup ] end :  now children size :%zu , animationList size: "
                  "%zu",
                  id, group->getChildren().size(), group->getAnimationList().size());
    } else if (elementType == ZUCore::ELEMENT_LAYER) {
        // Detaching only takes the item out of its layer. It stays in the item manager, so it can
        // be attached again by id; onRemoveElement is what drops it from there.
        layer->detach(item);
        ZUFW_LOGD("[%s] %s [ childId : %d ] from [ layerId : %d , layerName : %s ] end :  now children size :%zu , "
                  "animationList size: %zu, transitionList size: %zu",
                  id, layer->getId(), layer->getName().c_str(), layer->getChildren().size(),
                  layer->getAnimationList().size(), layer->getTransitionAnimationList().size());
    }
}

}  // namespace ZUFramework
