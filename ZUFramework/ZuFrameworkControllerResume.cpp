// Resume rebuild: the whole edit model replayed into freshly started engines through the element handlers.
#define LOG_TAG "ZuFrameworkController"
#include "FrameworkLog.h"
#include "VUVurevoruvo/Task.h"
#include "ZuFrameworkController.h"
#include "editmodel/Content.h"
#include "editmodel/DoodleItem.h"
#include "editmodel/Item.h"
#include "editmodel/Layer.h"
#include "editmodel/LayerGroup.h"
#include "editmodel/Manager.h"
#include "editmodel/ZuCoreContext.h"

namespace ZUFramework {

using VUVurevoruvo::Task;

// Rebuilds the engines' picture of the edit model after a resume by sending the existing elements
// through the ordinary create, update and attach handlers. onUpdateContext drives it, walking the
// managers in a fixed order and finishing with the layer group, while the small replay helpers
// wrap each step in a task marked isResume. The handlers are called directly, so one step returns
// before the next begins. That order matters: an element is created before it is updated, and both
// sides of an attachment are replayed before they are joined.
void ZuFrameworkController::replayCreate(const std::shared_ptr<ZUCore::Element>& element) {
    auto task = newTask(kWhatCreate);
    task->setSharedPtr("element", element);
    task->setBool("isResume", true);
    onCreateElement(task);
}

void ZuFrameworkController::replayUpdate(const std::shared_ptr<ZUCore::Element>& element) {
    auto task = newTask(kWhatUpdate);
    task->setSharedPtr("element", element);
    task->setBool("isResume", true);
    onUpdateElement(task);
}

// Sends the whole child list in one task, in the order given, with index -1 to append instead of
// inserting at a position. The vector is copied to the heap because the task carries shared
// pointers, so the caller's list is not tied to the handler.
void ZuFrameworkController::replayAttach(int elementType, int parentId, const std::vector<int>& childList) {
    constexpr int kAppend = -1;
    auto task = newTask(kWhatAttach);
    task->setInt("elementType", elementType);
    task->setInt("parentId", parentId);
    task->setSharedPtr("childList", std::make_shared<std::vector<int>>(childList));
    task->setInt("index", kAppend);
    task->setBool("isResume", true);
    onAttachElement(task);
}

// elementId names the owner and elementType says what kind of owner it is: item, layer, layer
// group or manager. All three parameters are ints, so the compiler will not notice swapped
// arguments.
void ZuFrameworkController::replayAttachAnimation(int elementId, int animationId, int elementType) {
    auto task = newTask(kWhatAttachAnimation);
    task->setInt("elementId", elementId);
    task->setInt("animationId", animationId);
    task->setBool("isResume", true);
    task->setInt("elementType", elementType);
    onAttachAnimation(task);
}

void ZuFrameworkController::onUpdateContext() {
    ZUFW_LOGI("[%s] %s ( when pauseResume ) start");
    ZUCore::ZuCoreContext* context = ZUCore::ZuCoreContext::getInstance();
    auto animationManager = context->getAnimationManager();
    // Dependencies come first: animations are replayed before the items and layers that attach
    // them, and items before the layers that hold them. Moving a manager up would attach elements
    // that the engines have not been given yet.
    onCreateUpdateCoreContextManager(context->getFilterManager());
    onCreateUpdateCoreContextManager(context->getContentManager());
    onCreateUpdateCoreContextManager(animationManager);
    onCreateUpdateCoreContextManager(context->getItemManager());
    onCreateUpdateCoreContextManager(context->getLayerManager());

    // The group comes last because its children are the layers, which the manager pass has just
    // replayed.
    auto group = context->getLayerGroup();
    replayCreate(group);
    replayUpdate(group);
    replayAttach(ZUCore::ELEMENT_LAYERGROUP, group->getId(), group->getChildren());
    // Loop over a copy, so that a handler changing the group's own list cannot upset the
    // iteration. Ids that no longer have an animation are skipped.
    const std::vector<int> groupAnimations = group->getAnimationList();
    for (int animationId : groupAnimations) {
        auto animation = animationManager->get(animationId);
        if (animation) replayAttachAnimation(group->getId(), animation->getId(), ZUCore::ELEMENT_LAYERGROUP);
    }
    ZUFW_LOGI("[%s] %s ( when pauseResume ) end");
}

// Replays one manager's elements in ascending id order, as the map yields them. A null manager is
// skipped, and one of a type not listed below replays nothing.
void ZuFrameworkController::onCreateUpdateCoreContextManager(const std::shared_ptr<ZUCore::Manager>& manager) {
    if (!manager) return;
    ZUCore::ZuCoreContext* context = ZUCore::ZuCoreContext::getInstance();
    auto animationManager = context->getAnimationManager();
    auto itemManager = context->getItemManager();
    // The replay changes item parents; iterate over a snapshot of the map.
    const std::map<int, std::shared_ptr<ZUCore::Element>> elements = manager->getMap();
    switch (manager->getType()) {
        case ZUCore::MANAGER_FILTER:
            for (const auto& entry : elements) {
                replayCreate(entry.second);
                replayUpdate(entry.second);
            }
            break;
        case ZUCore::MANAGER_CONTENT:
            for (const auto& entry : elements) {
                replayCreate(entry.second);
                auto image = std::dynamic_pointer_cast<ZUCore::Image>(entry.second);
                // The flag must be set between create and update, so that the update sees it. The
                // type test limits it to plain images and leaves out an object that casts to Image
                // but reports another content type.
                if (image && image->getType() == ZUCore::CONTENT_IMAGE) image->setNeedUpdate(true);
                replayUpdate(entry.second);
            }
            break;
        case ZUCore::MANAGER_ANIMATION: {
            for (const auto& entry : elements) {
                replayCreate(entry.second);
                replayUpdate(entry.second);
            }
            // UI animations belong to the animation manager itself, so they are attached under its
            // own id. This waits until the loop above has created every animation.
            const std::vector<int> uiAnimations = animationManager->getUIAnimationList();
            for (int animationId : uiAnimations) {
                replayAttachAnimation(animationManager->getId(), animationId, ZUCore::ELEMENT_MANAGER);
            }
            break;
        }
        case ZUCore::MANAGER_ITEM:
            for (const auto& entry : elements) {
                auto item = std::dynamic_pointer_cast<ZUCore::Item>(entry.second);
                replayCreate(entry.second);
                auto doodle = std::dynamic_pointer_cast<ZUCore::DoodleItem>(entry.second);
                if (item && item->getType() == ZUCore::ITEM_DOODLE && doodle) {
                    // Strokes go in after the doodle exists and before its update. They are copied
                    // first, as attaching a stroke may change the doodle's own list during the
                    // loop.
                    const auto strokes = *doodle->getStrokeList();
                    for (const auto& stroke : strokes) {
                        auto task = newTask(kWhatAttachStroke);
                        task->setInt("itemId", doodle->getId());
                        task->setSharedPtr("stroke", stroke);
                        task->setBool("isResume", true);
                        onAttachStroke(task);
                    }
                }
                replayUpdate(entry.second);
                // An element that is not an Item has still been created and updated; only the
                // animation step is left out.
                if (!item) continue;
                for (int animationId : item->getAnimationList()) {
                    auto animation = animationManager->get(animationId);
                    if (animation) replayAttachAnimation(item->getId(), animation->getId(), ZUCore::ELEMENT_ITEM);
                }
            }
            break;
        case ZUCore::MANAGER_LAYER:
            for (const auto& entry : elements) {
                auto layer = std::dynamic_pointer_cast<ZUCore::Layer>(entry.second);
                replayCreate(entry.second);
                replayUpdate(entry.second);
                if (!layer) continue;
                // Only children that still exist as items are attached. With child ids 4, 5 and 6
                // and no item 5, the layer gets 4 and 6 in that order.
                std::vector<int> children;
                const std::vector<int> childIds = layer->getChildren();
                for (int childId : childIds) {
                    auto item = std::dynamic_pointer_cast<ZUCore::Item>(itemManager->get(childId));
                    if (!item) continue;
                    // The parent is set in the edit model before the attach is replayed, so the
                    // item already names this layer when the handler runs.
                    item->setParent(layer->getId());
                    children.push_back(item->getId());
                }
                // A layer without usable children sends no attach task, but its animations and
                // transitions are still replayed below.
                if (!children.empty()) replayAttach(ZUCore::ELEMENT_LAYER, layer->getId(), children);
                const std::vector<int> layerAnimations = layer->getAnimationList();
                for (int animationId : layerAnimations) {
                    // Unlike the item and group loops, this passes the id on without looking the
                    // animation up first.
                    replayAttachAnimation(layer->getId(), animationId, ZUCore::ELEMENT_LAYER);
                }
                const std::list<int> transitions = layer->getTransitionAnimationList();
                for (int transitionId : transitions) {
                    auto transition = animationManager->get(transitionId);
                    if (!transition) continue;
                    // Transitions were already updated in the animation pass, before any layer was
                    // replayed. They are updated again now that the layer and its items are in
                    // place, and then attached.
                    replayUpdate(transition);
                    replayAttachAnimation(layer->getId(), transition->getId(), ZUCore::ELEMENT_LAYER);
                }
            }
            break;
        default:
            break;
    }
}

}  // namespace ZUFramework
