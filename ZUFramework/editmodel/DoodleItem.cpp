/*
 * Edits a doodle item's stroke list and current index, and moves strokes between the item and its
 * Doodle content. New strokes enter through addStroke; saveDoodle pushes the list into the content
 * and loadDoodle pulls it back, and both look the content up by id through the content manager and
 * change nothing when that fails. Strokes travel as pointers, so item and content share the same
 * objects after a save.
 */
#include "editmodel/DoodleItem.h"

#include "editmodel/Content.h"
#include "editmodel/DoodleStroke.h"
#include "editmodel/Manager.h"
#include "editmodel/ZuCoreContext.h"
#include "editmodel/ZuCoreLog.h"

namespace ZUCore {

namespace {
constexpr const char* kTag = "DoodleItem";

// The Doodle content under the item's content id; logs and gives null when there is none (or it is not a
// doodle).
std::shared_ptr<Doodle> findDoodleContent(int contentId, const char* function) {
    std::shared_ptr<Element> element = ZuCoreContext::getInstance()->getContentManager()->get(contentId);
    if (!element) {
        ZUCORE_LOGE(kTag, "[%s] %s doodle content is nullptr", function);
        return nullptr;
    }
    auto doodle = std::dynamic_pointer_cast<Doodle>(element);
    if (!doodle) {
        ZUCORE_LOGE(kTag, "[%s] %s content %d is not a doodle", function, contentId);
    }
    return doodle;
}
}  // namespace

// The list is allocated here and the pointer is not reassigned in this class, so the methods below
// dereference it without a null check.
DoodleItem::DoodleItem()
    : Item(ITEM_DOODLE), mStrokeList(std::make_shared<std::vector<std::shared_ptr<DoodleStroke>>>()) {}

DoodleItem::~DoodleItem() = default;

void DoodleItem::update(const std::shared_ptr<Element>& other) {
    const DoodleItem* source = sourceAs<DoodleItem>(other, "DoodleItem");
    if (source == nullptr || source == this) {
        return;
    }
    Item::update(other);
    mDoodleType = source->mDoodleType;
    mOpacity = source->mOpacity;
}

void DoodleItem::addStroke(const std::shared_ptr<DoodleStroke>& stroke) {
    mStrokeList->push_back(stroke);
    ++mCurrentStrokeIndex;
}

void DoodleItem::removeStroke() {
    if (mStrokeList->empty()) {
        return;
    }
    mStrokeList->pop_back();
    --mCurrentStrokeIndex;
}

void DoodleItem::clearStrokeList() {
    mStrokeList->clear();
    mCurrentStrokeIndex = kNoStroke;
}

std::shared_ptr<DoodleStroke> DoodleItem::getCurrentStroke() const {
    // setCurrentStrokeIndex stores any value, so the range is checked here: with 2 strokes, index
    // 1 gives the second, while -1 or 2 gives null.
    if (mCurrentStrokeIndex < 0 || mCurrentStrokeIndex >= static_cast<int>(mStrokeList->size())) {
        return nullptr;
    }
    return (*mStrokeList)[mCurrentStrokeIndex];
}

void DoodleItem::saveDoodle() {
    std::shared_ptr<Doodle> doodle = findDoodleContent(getContent(), "saveDoodle");
    if (!doodle) {
        return;
    }
    doodle->clearStrokeList();
    for (const auto& stroke : *mStrokeList) {
        doodle->addStroke(stroke);
    }
}

void DoodleItem::loadDoodle() {
    std::shared_ptr<Doodle> doodle = findDoodleContent(getContent(), "loadDoodle");
    if (!doodle) {
        return;
    }
    // Taken by value first: the content's list may be the same objects the item holds.
    const std::vector<std::shared_ptr<DoodleStroke>> strokes = *doodle->getStrokeList();
    mStrokeList->clear();
    // Must be back at -1 before the refill because addStroke only increments: 3 loaded strokes
    // then end at index 2.
    mCurrentStrokeIndex = kNoStroke;
    for (const auto& stroke : strokes) {
        addStroke(stroke);
    }
}

}  // namespace ZUCore
