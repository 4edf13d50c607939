// A doodle on the timeline: an item holding the strokes drawn so far and the index of the current stroke.
// Strokes are shared with the tasks that carried them and, after a save, with the item's doodle content.
// Changed on the controller thread only.
#pragma once

#include <memory>
#include <vector>

#include "editmodel/Item.h"

namespace ZUCore {

class DoodleStroke;

class DoodleItem : public Item {
public:
    static constexpr int kNoStroke = -1;
    static constexpr DoodleType kDefaultDoodleType = static_cast<DoodleType>(2);

    DoodleItem();
    ~DoodleItem() override;

    // The item's update, then the doodle type and opacity; the strokes and the index are kept.
    void update(const std::shared_ptr<Element>& other) override;

    // Appends the stroke (shared) and steps the current index forward.
    void addStroke(const std::shared_ptr<DoodleStroke>& stroke);
    // Drops the last stroke and steps the index back; an empty list is left alone.
    void removeStroke();
    // Empties the list; index -1.
    void clearStrokeList();
    std::shared_ptr<std::vector<std::shared_ptr<DoodleStroke>>> getStrokeList() const { return mStrokeList; }
    size_t getStrokeListSize() const { return mStrokeList->size(); }
    // The stroke at the current index, empty when the index is outside the list.
    std::shared_ptr<DoodleStroke> getCurrentStroke() const;
    int getCurrentStrokeIndex() const { return mCurrentStrokeIndex; }
    void setCurrentStrokeIndex(int index) { mCurrentStrokeIndex = index; }
    DoodleType getDoodleType() const { return mDoodleType; }
    void setDoodleType(DoodleType type) { mDoodleType = type; }
    float getOpacity() const { return mOpacity; }
    void setOpacity(float opacity) { mOpacity = opacity; }

    // Puts the item's strokes (the same objects) into its Doodle content, found by the content id.
    void saveDoodle();
    // Replaces the item's strokes by those of its Doodle content; the index ends on the last one.
    void loadDoodle();

private:
    std::shared_ptr<std::vector<std::shared_ptr<DoodleStroke>>> mStrokeList;
    DoodleType mDoodleType = kDefaultDoodleType;
    int mCurrentStrokeIndex = kNoStroke;
    float mOpacity = VideoItem::kOpaque;

    friend std::shared_ptr<Element> copyElement(const std::shared_ptr<Element>& source);
};

}  // namespace ZUCore
