#include "ROVivazevazo/Common/TimeUtility.h"

#include "ROVivazevazo/Storage/Item/InputMediaItem.h"

namespace ROVivazevazo {

namespace {
constexpr int64_t kUsPerMs = 1000;
}

int64_t TimeUtility::adjustAbsoluteTimeUs(const std::shared_ptr<InputMediaItem>& item, int64_t adjustedTimeUs) {
    if (!item) return adjustedTimeUs;
    return adjustedTimeUs - item->getStartContentTimeUs() + item->getAbsoluteTimeUs() + item->getPadding() * kUsPerMs;
}

}  // namespace ROVivazevazo
