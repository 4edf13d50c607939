#include "ROVivazevazo/Storage/Item/InputMediaItem.h"

namespace ROVivazevazo {

namespace {
constexpr int32_t kNoId = -1;
}

InputMediaItem::InputMediaItem() : mID(kNoId) {}

InputMediaItem::~InputMediaItem() = default;

bool InputMediaItem::operator==(const InputMediaItem& other) const {
    return mID != kNoId && other.mID != kNoId && mID == other.mID;
}

}  // namespace ROVivazevazo
