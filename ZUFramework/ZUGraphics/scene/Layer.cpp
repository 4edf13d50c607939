/*
 * Drives one layer's part of the scene for each frame. update() gives every child its local time,
 * loads or unloads content by visibility and steps the transitions between neighbouring media
 * clips; collectRenderModels() then lists the models of the running transitions ahead of the
 * children's. Transitions live in a list of their own, apart from other animations, and while it
 * is in use the layer keeps one hold on the storage manager's transition buffers.
 * calculateBackgroundCoordination() stands apart from this and maps the layer's area into viewport
 * fractions.
 */
#include "Layer.h"

#include "ZUGraphics/contents/Content.h"
#include "ZUGraphics/contents/ContentManager.h"
#include "ZUGraphics/engine/Context.h"
#include "ZUGraphics/engine/StorageManager.h"
#include "ZUGraphics/engine/TransitionAnimation.h"
#include "ZUGraphics/scene/TransitionModel.h"

#include <algorithm>

#define LOG_TAG "Layer"
#include "ZUGraphics/engine/GraphicsLog.h"

namespace ZUGraphics {

namespace {
// Elements 12 and 13 are the x and y translation of a column-major matrix. Only these two are
// written, so the result depends on a default Matrix being the identity.
ZUMath::Matrix translation(float x, float y) {
    ZUMath::Matrix m;
    m.m[12] = x;
    m.m[13] = y;
    return m;
}
}  // namespace

std::shared_ptr<Layer> Layer::create(const std::weak_ptr<Context>& context, const std::string& name) {
    auto layer = std::make_shared<Layer>(context, name);
    ZUG_LOGD("[%s] %s : %s", name.c_str());
    // Runs after make_shared because weak_from_this() is still empty inside a constructor.
    layer->init();
    return layer;
}

Layer::Layer(const std::weak_ptr<Context>& context, const std::string& name) : Model(context, name) {
    // update() and contentEnd() read this tag to tell nested layers, which run in parallel, from
    // items, which run one after another.
    mModelType = MODEL_TYPE_LAYER;
}

Layer::~Layer() {
    ZUG_LOGD_M("[%s] %s : %s", "~Layer", mName.c_str());
    releaseTransitionBuffers();
}

void Layer::update(long time) {
    ZUG_LOGI("[%s] %s start : %s", mName.c_str());
    // Comes before the early return so that a skipped layer does not leave last frame's transition
    // model showing.
    for (const auto& transition : mTransitionAnimations) {
        if (std::shared_ptr<TransitionModel> model = transition->getTransitionModel()) model->setVisibility(false);
    }
    // Only an invisible layer without a type stops here. Invisible layers of other types go on, so
    // their children still get their time and their content is still loaded or unloaded.
    if (!isVisible() && mLayerType == LAYER_TYPE_NONE) return;
    ZUG_LOGI("[%s] %s %s", mName.c_str());
    std::shared_ptr<Context> context = mContext.lock();
    std::shared_ptr<ContentManager> contents = context ? context->getContentManager() : nullptr;
    std::shared_ptr<ModelManager> models = context ? context->getModelManager() : nullptr;
    // Emptied once per update; every transition stepped in this pass is given the same collection.
    mFrameAnimationTypes.clear();
    mVisibleChildren.clear();
    long offset = 0;
    long groupEnd = -1;  // the group's end, walked once a frame and only by a layer that holds layers
    for (size_t i = 0; i < mChildren.size(); ++i) {
        const std::shared_ptr<Node>& node = mChildren[i];
        // A node that is not a model gets the time but takes up no room on the timeline.
        if (!dynamic_cast<Model*>(node.get())) {
            node->update(time - offset);
            continue;
        }
        std::shared_ptr<Model> child = std::static_pointer_cast<Model>(node);
        // Layers keep the default duration and padding: every layer of a group gets the group's time.
        const bool isLayer = child->getModelType() == MODEL_TYPE_LAYER;
        // Items run back to back, each after its own padding. Take a first item of 3000 ms and a
        // second of 2000 ms with 500 ms padding: at time 4000 the second one gets 4000 - 3000 -
        // 500 = 500. A negative value means the item has not started.
        const long localTime = isLayer ? time : time - offset - child->getPadding();
        // mTimelineEndMs is handed down by the enclosing layer before it updates this one. In the
        // example above with an end of 5500, only the second item matches, as 3000 + 500 + 2000 =
        // 5500. A negative end matches no item.
        if (!isLayer) {
            child->setEndsTimeline(mTimelineEndMs >= 0 &&
                                   offset + child->getPadding() + child->getDuration() == mTimelineEndMs);
        } else if (auto* layer = dynamic_cast<Layer*>(child.get())) {
            if (groupEnd < 0) groupEnd = contentEnd();
            layer->mTimelineEndMs = groupEnd;
        }
        child->update(localTime);
        // Layers do not advance the offset, so sibling layers play at the same time.
        if (!isLayer) offset += child->getDuration() + child->getPadding();
        const std::shared_ptr<Content>& content = child->getContent();
        if (child->isVisible()) {
            mVisibleChildren.push_back(child);
            if (mLayerType == LAYER_TYPE_NONE) continue;
            if (mLayerType == LAYER_TYPE_MEDIA) {
                // During an overlap several children pass here and each becomes active in turn;
                // the loop after this one switches off all but the last.
                if (models) models->setActiveModel(child);
                child->setRenderTargetPoolType(RENDER_TARGET_POOL_PRIMARY);
                // Must run inside the child's own turn, as it needs the child's index and local
                // time.
                animateTransition(static_cast<int>(i), localTime, child);
                if (contents) contents->loadMediaCache(content);
            } else if (contents) {
                contents->loadDecorationCache(content);
            }
            // A picture that cannot be read is the error of its item, told once, as a clip that cannot be
            // opened is; the item shows nothing.
            if (child->noteContentFailure(content && content->hasFailedToLoad()) && context) {
                ZUG_LOGE("[%s] %s %s : the content of item %d cannot be loaded", mName.c_str(), child->getItemId());
                context->notifyItemError(child->getItemId());
            }
        } else if (contents && mLayerType == LAYER_TYPE_MEDIA) {
            contents->unloadMediaCache(content);
        } else if (contents && mLayerType != LAYER_TYPE_NONE) {
            contents->unloadDecorationCache(content);
        }
    }
    // Only the last visible child stays active.
    for (size_t i = 0; i + 1 < mVisibleChildren.size(); ++i) mVisibleChildren[i]->setActive(false);
    // Drops the shared pointers so that the layer does not hold on to these children between
    // frames.
    mVisibleChildren.clear();
}

// Items follow each other, so their paddings and durations add up; nested layers run in parallel,
// so only the longest counts. Items adding up to 5500 beside a nested layer of 7000 give 7000, and
// an empty layer gives 0.
long Layer::contentEnd() {
    long items = 0, layers = 0;
    for (const std::shared_ptr<Node>& node : mChildren) {
        auto* model = dynamic_cast<Model*>(node.get());
        if (model == nullptr) continue;
        if (model->getModelType() != MODEL_TYPE_LAYER) {
            items += model->getPadding() + model->getDuration();
        } else if (auto* layer = dynamic_cast<Layer*>(model)) {
            layers = std::max(layers, layer->contentEnd());
        }
    }
    return std::max(items, layers);
}

std::shared_ptr<TransitionAnimation> Layer::findTransitionAnimation(const std::shared_ptr<Model>& first,
                                                                    const std::shared_ptr<Model>& second) {
    // An expired target locks to null. Without this check, two null arguments would match a
    // transition whose clips are both gone.
    if (!first || !second) return nullptr;
    for (const auto& transition : mTransitionAnimations) {
        // The order of the pair matters: a transition from A to B is not found when asked for B to
        // A.
        if (transition->getFirstTarget().lock() == first && transition->getSecondTarget().lock() == second) {
            return transition;
        }
    }
    return nullptr;
}

// One clip can be the incoming side of one transition and the outgoing side of the next within a
// single call. Both are stepped with the clip's own local time, and the target is set before
// animate() because it tells which clip that time belongs to. While both clips of a transition are
// visible, each of them steps it in its own turn.
void Layer::animateTransition(int index, long time, const std::shared_ptr<Model>& current) {
    std::shared_ptr<Context> context = mContext.lock();
    std::shared_ptr<ContentManager> contents = context ? context->getContentManager() : nullptr;
    auto modelAt = [this](size_t i) -> std::shared_ptr<Model> {
        // Gives null past the end or for a node that is not a model, which findTransitionAnimation
        // answers with no transition.
        if (i >= mChildren.size() || !dynamic_cast<Model*>(mChildren[i].get())) return nullptr;
        return std::static_pointer_cast<Model>(mChildren[i]);
    };
    const size_t i = static_cast<size_t>(index);
    if (index >= 1) {
        std::shared_ptr<Model> previous = modelAt(i - 1);
        if (std::shared_ptr<TransitionAnimation> transition = findTransitionAnimation(previous, current)) {
            transition->setTransitionTarget(TRANSITION_TARGET_INCOMING);
            transition->animate(time, mFrameAnimationTypes);
            // If the previous clip is already invisible, its own turn earlier in this update asked
            // for its cache to be unloaded. Loading it here again asks for the picture that the
            // transition still needs.
            if (contents) contents->loadMediaCache(previous->getContent());
        }
    }
    if (i + 1 < mChildren.size()) {
        std::shared_ptr<Model> next = modelAt(i + 1);
        if (std::shared_ptr<TransitionAnimation> transition = findTransitionAnimation(current, next)) {
            transition->setTransitionTarget(TRANSITION_TARGET_OUTGOING);
            transition->animate(time, mFrameAnimationTypes);
            if (contents) contents->loadMediaCache(next->getContent());
        }
    }
}

void Layer::buildGeometry() {
    for (const auto& transition : mTransitionAnimations) {
        if (std::shared_ptr<TransitionModel> model = transition->getTransitionModel()) model->resetGeometry();
    }
}

void Layer::collectRenderModels(std::shared_ptr<NodeList> list) {
    std::shared_ptr<Context> context = mContext.lock();
    for (const auto& transition : mTransitionAnimations) {
        if (!transition->isAnimating()) continue;
        transition->setParentModel(weak_from_this());
        std::shared_ptr<TransitionModel> model = transition->getTransitionModel();
        if (!model) continue;
        if (context) {
            const RectInt& viewport = context->getLastViewport();
            const float width = static_cast<float>(viewport.width), height = static_cast<float>(viewport.height);
            // Exact float comparison works here because the same integer viewport converts to the
            // same floats each time, so setSize() runs only after a real change. Without a context
            // the model keeps its last size.
            if (model->getWidth() != width || model->getHeight() != height || model->getDepth() != 0.0f) {
                model->setSize(width, height, 0.0f);
            }
        }
        list->push_back(model);
    }
    // Every child is asked, visible or not; leaving out hidden ones is up to the child.
    for (const auto& child : mChildren) child->collectRenderModels(list);
}

void Layer::attachAnimation(const std::shared_ptr<Animation>& animation) {
    // The type tag alone justifies the static cast, so an animation carrying it must really be a
    // TransitionAnimation. Null goes on to the base class.
    if (animation && animation->getAnimationType() == ANIMATION_TYPE_TRANSITION) {
        attachTransitionAnimation(std::static_pointer_cast<TransitionAnimation>(animation));
        return;
    }
    Model::attachAnimation(animation);
}

void Layer::attachTransitionAnimation(const std::shared_ptr<TransitionAnimation>& animation) {
    if (!animation) return;
    mTransitionAnimations.push_back(animation);
    std::shared_ptr<Context> context = mContext.lock();
    std::shared_ptr<StorageManager> storage = context ? context->getStorageManager() : nullptr;
    if (!storage) return;
    // The first transition takes the layer's single hold on the buffers, which the flag remembers;
    // later ones only ask for the buffers to be created. If there was no storage manager, the flag
    // stays false and the next attach tries again.
    if (!mHoldsTransitionBuffers) {
        storage->acquireTransitionBuffers();
        mHoldsTransitionBuffers = true;
    } else {
        storage->createTransitionBuffers();
    }
}

void Layer::detachAnimation(const std::shared_ptr<Animation>& animation) {
    if (!animation || animation->getAnimationType() != ANIMATION_TYPE_TRANSITION) {
        Model::detachAnimation(animation);
        return;
    }
    mTransitionAnimations.remove_if([&](const std::shared_ptr<TransitionAnimation>& entry) {
        // The entry is cast to Animation first so that both addresses refer to the same base part.
        // Every matching entry goes, including duplicates.
        return static_cast<Animation*>(entry.get()) == animation.get();
    });
    // The buffers are given back only with the last transition; the flag makes this harmless when
    // nothing was held.
    if (mTransitionAnimations.empty()) releaseTransitionBuffers();
}

void Layer::releaseTransitionBuffers() {
    if (!mHoldsTransitionBuffers) return;
    // Cleared before the storage manager is looked up, so one acquire is never answered by two
    // drops, whether the release comes from a detach or from the destructor.
    mHoldsTransitionBuffers = false;
    std::shared_ptr<Context> context = mContext.lock();
    if (std::shared_ptr<StorageManager> storage = context ? context->getStorageManager() : nullptr) {
        storage->dropTransitionBuffers();
    }
}

bool Layer::calculateBackgroundCoordination(ZUMath::Matrix& out, const ZUMath::Vector3& doodleScale, int width,
                                            int height) {
    // Set first so that the caller has a valid matrix even when the result is false.
    out = ZUMath::Matrix::IDENTITY;
    std::shared_ptr<Node> parent = mParent.lock();
    std::shared_ptr<Context> context = mContext.lock();
    if (!parent || !context) {
        ZUG_LOGE("[%s] %s parent is nullptr");
        return false;
    }
    const RectInt& viewport = context->getLastViewport();
    const ZUMath::Vector2 resolution(static_cast<float>(viewport.width), static_cast<float>(viewport.height));
    if (ZUG_DEBUG_ON()) ZUG_LOGD("[%s] %s lastViewport : %s", resolution.toString().c_str());
    const ZUMath::Vector2 layerSize(mWidth, mHeight);
    // Both sizes are divisors in the adjustment below.
    if (layerSize.x == 0.0f || layerSize.y == 0.0f) {
        ZUG_LOGE("[%s] %s layerSize size is invalid");
        return false;
    }
    if (ZUG_DEBUG_ON()) {
        ZUG_LOGD("[%s] %s layerSize : %s, resolution : %s, doodleScale : %s", layerSize.toString().c_str(),
                 resolution.toString().c_str(), doodleScale.toString().c_str());
    }
    ZUMath::Vector2 adjust(1.0f, 1.0f);
    // A width or height of -1 means that no texture size is given, and the adjustment stays at 1.
    // Otherwise it is the scaled texture's share of the layer: a width of 1000 at doodle scale 0.5
    // in a layer 1000 wide gives 0.5.
    if (width != -1 && height != -1) {
        adjust = ZUMath::Vector2(doodleScale.x * static_cast<float>(width) / layerSize.x,
                                 doodleScale.y * static_cast<float>(height) / layerSize.y);
        if (ZUG_DEBUG_ON()) {
            ZUG_LOGD("[%s] %s mBlendTexture width = %d, height %d adjustRatio %s", width, height,
                     adjust.toString().c_str());
        }
    }
    const ZUMath::Vector3 layerScale = parent->getScale(TRANSFORM_SPACE_WORLD);
    // The size on screen as a fraction of the viewport: a layer 1080 wide at world scale 0.5 in a
    // viewport of 1080 gives 0.5. The size is this layer's own, but scale and position come from
    // the parent.
    const ZUMath::Vector3 resolutionScale(layerSize.x * layerScale.x * adjust.x / resolution.x,
                                          layerSize.y * layerScale.y * adjust.y / resolution.y, 1.0f);
    if (ZUG_DEBUG_ON()) {
        ZUG_LOGD("[%s] %s resolutionScale : %s, layerScale : %s, doodleScale : %s",
                 resolutionScale.toString().c_str(), layerScale.toString().c_str(), doodleScale.toString().c_str());
    }
    const ZUMath::Vector3 position = parent->getPosition(TRANSFORM_SPACE_WORLD);
    if (ZUG_DEBUG_ON()) ZUG_LOGD("[%s] %s layerPosition : %s", position.toString().c_str());
    const ZUMath::Matrix t = translation(position.x / resolution.x, position.y / resolution.y);
    if (ZUG_DEBUG_ON()) ZUG_LOGD("[%s] %s translationMatrix : %s", t.toString().c_str());
    const ZUMath::Matrix c = translation(0.5f, 0.5f);
    ZUMath::Matrix s;
    s.m[0] = resolutionScale.x;
    s.m[5] = resolutionScale.y;
    // Read from right to left: move the centre (0.5, 0.5) to the origin, scale, move back, then
    // shift. With scale 0.5 and shift 0.25, x = 0 ends at 0.5 and x = 1 at 1.0. In another order
    // the scaling would no longer be about the centre, or the shift would be scaled too.
    out = t * c * s * c.inverse();
    if (ZUG_DEBUG_ON()) ZUG_LOGD("[%s] %s coordinatedMatrix : %s", out.toString().c_str());
    return true;
}

}  // namespace ZUGraphics
