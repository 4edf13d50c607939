// A clip without media of its own (images, colours, empty items). Threads as its base.
#pragma once

#include <string>

#include "ROVivazevazo/Storage/Item/InputMediaItem.h"

namespace ROVivazevazo {

class InputEmptyItem : public InputMediaItem {
public:
    explicit InputEmptyItem(const std::weak_ptr<MultimediaContext>& context);
    ~InputEmptyItem() override;

    // The content's path, or the item's own (empty) path without a content.
    std::string getFilePath() override;

private:
    std::string mFilePath;
};

}  // namespace ROVivazevazo
