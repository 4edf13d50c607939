// A layer of the multimedia timeline: clips in timeline order, the transitions between them, a volume and two
// dirty flags. Changed on the "RoVivazevazo" thread (converter, player model, transition tasks) and read on the
// player's, processors', dispatchers' and renderers' threads. List, flag and look-up operations hold the
// layer's mutex; readers of the two lists hold getLock() themselves. Lock order: model, layer, item.
#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <vector>

namespace ROVivazevazo {

class InputMediaItem;
class TransitionAnimation;

enum ProcessorType : int32_t {
    PROCESSOR_VIDEO = 0,
    PROCESSOR_AUDIO = 1,
};

enum LayerKind : int32_t {
    LAYER_VIDEO = 0,
    LAYER_AUDIO = 1,
    LAYER_NONE = 2,
};

struct MediaLayerDirtyParam {
    int32_t volume = 0;
};

using MediaItemList = std::vector<std::shared_ptr<InputMediaItem>>;
using TransitionAnimationList = std::list<std::shared_ptr<TransitionAnimation>>;

class InputMediaLayer {
public:
    static constexpr int32_t kMaxVolume = 100;
    static constexpr int32_t kNoId = -1;
    static constexpr int32_t kAttachedParentId = 0;

    virtual ~InputMediaLayer();
    InputMediaLayer(const InputMediaLayer&) = delete;
    InputMediaLayer& operator=(const InputMediaLayer&) = delete;

    virtual bool isDirty(ProcessorType type) = 0;
    virtual void resetDirty();
    virtual bool needUpdate(ProcessorType type);

    void setID(int32_t id) { mID = id; }
    int32_t getID() const { return mID; }
    // 0 while attached to the layer group, -1 otherwise.
    void setParentID(int32_t id) { mParentID = id; }
    int32_t getParentID() const { return mParentID; }
    int32_t getLayerType() const { return mLayerType; }
    // Values outside 0 to kMaxVolume are clamped with a log.
    void setVolume(int32_t volume);
    int32_t getVolume() const { return mVolume; }

    void setStatusDirty(bool dirty);
    void setRelationDirty(bool dirty);
    void updateDirty(const MediaLayerDirtyParam& param);
    std::mutex& getLock() const { return mLock; }

    // Hold getLock() while walking these.
    MediaItemList& getMediaItemList() { return mItems; }
    TransitionAnimationList& getTransitionAnimationList() { return mTransitions; }

    // Inserts before the item at index; a negative or too large index appends.
    void addMediaItem(const MediaItemList& items, int index);
    void removeMediaItem(int id);
    void clearMediaItemList();

    void attachTransitionAnimation(const std::shared_ptr<TransitionAnimation>& transition);
    void detachTransitionAnimation(const std::shared_ptr<TransitionAnimation>& transition);
    void clearTransitionAnimations();
    std::shared_ptr<TransitionAnimation> findTransitionAnimation(const std::shared_ptr<InputMediaItem>& first,
                                                                 const std::shared_ptr<InputMediaItem>& second);
    // The transition that ends item (item is its first target).
    std::shared_ptr<TransitionAnimation> findFirstTransitionAnimation(const std::shared_ptr<InputMediaItem>& item);
    // The transition that starts item (item is its second target).
    std::shared_ptr<TransitionAnimation> findSecondTransitionAnimation(const std::shared_ptr<InputMediaItem>& item);

protected:
    explicit InputMediaLayer(int32_t layerType);
    void logDirtyQuestion(const char* operation, ProcessorType type) const;
    // Clears both flags and every item's dirty flag; call with the lock held.
    void resetDirtyLocked();

    mutable std::mutex mLock;
    MediaItemList mItems;
    TransitionAnimationList mTransitions;
    bool mStatusDirty = false;
    bool mRelationDirty = false;

private:
    int32_t mID = kNoId;
    int32_t mParentID = kNoId;
    int32_t mLayerType;
    int32_t mVolume = kMaxVolume;
};

class InputVideoLayer : public InputMediaLayer {
public:
    InputVideoLayer() : InputMediaLayer(LAYER_VIDEO) {}

    bool isDirty(ProcessorType type) override;
    void resetDirty() override;
    // Video side: a portrait item has portrait dirty bits.
    bool needUpdate(ProcessorType type) override;
};

class InputAudioLayer : public InputMediaLayer {
public:
    InputAudioLayer() : InputMediaLayer(LAYER_AUDIO) {}

    bool isDirty(ProcessorType type) override;
};

}  // namespace ROVivazevazo
