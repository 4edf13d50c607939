// The multimedia timeline as the player sees it: the layers attached to the layer group, with attach, detach
// and removal, absolute times, dirty questions, the export volume optimisation and the look-ups by layer,
// item and time. Edits run on the "RoVivazevazo" thread, timing, reset and optimisation on the player's
// thread, look-ups on processor, dispatcher and renderer threads. The model's mutex guards the layer map; the
// look-ups that callers may make while holding it read a snapshot of the map kept under a lock of its own.
// Lock order: model, layer, item.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace ROVivazevazo {

class InputMediaItem;
class InputMediaLayer;
class MultimediaContext;
class TransitionAnimation;

using MediaLayerMap = std::unordered_map<std::string, std::shared_ptr<InputMediaLayer>>;

class PlayerModel {
public:
    static constexpr int kParentLayerGroup = 3;
    static constexpr int kParentLayer = 2;

    explicit PlayerModel(const std::weak_ptr<MultimediaContext>& context);
    ~PlayerModel();

    bool attachElement(int parentType, int parentId, const std::shared_ptr<std::vector<int>>& childIds, int index);
    bool attachItemToLayer(const std::shared_ptr<InputMediaLayer>& layer,
                           const std::vector<std::shared_ptr<InputMediaItem>>& items, int index);
    void attachMediaLayer(const std::string& key, const std::shared_ptr<InputMediaLayer>& layer, int index);
    bool detachElement(int parentType, int id);
    bool detachItemFromLayer(const std::shared_ptr<InputMediaLayer>& layer,
                             const std::shared_ptr<InputMediaItem>& item);
    void detachMediaLayer(const std::string& key);
    void removeItem(int id);
    void removeLayer(int id);
    void clearMediaLayers();

    // Hold getLock() while using it.
    MediaLayerMap& getMediaLayerMap() { return mMediaLayerMap; }
    std::shared_ptr<InputMediaLayer> getMediaLayer(const std::string& key) const;
    std::mutex& getLock() const { return mLock; }

    bool isLayerGroupRelationDirty() const;
    void setLayerGroupRelationDirty(bool dirty);
    bool isDirty();
    bool needUpdate();
    void resetDirty();
    void updateAbsoluteTime();
    bool isAudioSegmentExist();
    void volumeOptimize();

    // Index of the item playing at timeMs on the layer, -1 when none.
    int32_t getTargetItemIndexOnTimestamp(const std::shared_ptr<InputMediaLayer>& layer, int64_t timeMs);
    int32_t getNextItemBy(int layerId, int itemId) const;
    bool checkAnimationExisting(int layerId, int64_t timeMs) const;
    std::shared_ptr<TransitionAnimation> getTargetAnimationAt(int layerId, int64_t timeMs) const;
    std::shared_ptr<TransitionAnimation> getTargetAnimationByItemId(int layerId, int firstItemId,
                                                                    int secondItemId) const;

private:
    // Call with mLock held after every change of the map.
    void publishSnapshotLocked();
    std::shared_ptr<const MediaLayerMap> snapshot() const;
    std::shared_ptr<InputMediaLayer> findLayerById(int layerId) const;
    std::shared_ptr<InputMediaLayer> findLayerByKey(int layerId) const;

    std::weak_ptr<MultimediaContext> mContext;
    MediaLayerMap mMediaLayerMap;
    mutable std::mutex mLock;
    bool mLayerGroupRelationDirty = true;
    mutable std::mutex mSnapshotLock;
    std::shared_ptr<const MediaLayerMap> mSnapshot;
};

}  // namespace ROVivazevazo
