// Builds an item of the empty type and reads its path through the content, held in a local so the
// null test and the call use the same object.
#define LOG_TAG "InputEmptyItem"
#include "ROVivazevazo/Storage/Item/InputEmptyItem.h"

#include "ROVivazevazo/Common/MultimediaLog.h"
#include "ROVivazevazo/Storage/Content.h"

namespace ROVivazevazo {

InputEmptyItem::InputEmptyItem(const std::weak_ptr<MultimediaContext>& context)
    : InputMediaItem(context, INPUT_ITEM_EMPTY) {
    MM_LOGI_AS("InputEmptyItem", "[%s] %s enter.");
}

InputEmptyItem::~InputEmptyItem() = default;

std::string InputEmptyItem::getFilePath() {
    auto content = getContent();
    return content ? content->getFilePath() : mFilePath;
}

}  // namespace ROVivazevazo
