// Timeline pieces for the player's tests: image, clip and tone items on their layers.
#pragma once

#include <memory>
#include <string>

#include "ROVivazevazo/Common/MultimediaContext.h"
#include "ROVivazevazo/Storage/Content.h"
#include "ROVivazevazo/Storage/InputMediaLayer.h"
#include "ROVivazevazo/Storage/Item/InputAudioItem.h"
#include "ROVivazevazo/Storage/Item/InputVideoItem.h"
#include "support/TestSupport.h"

namespace ROVivazevazo {
namespace timelinerig {

// A video item of the layer: an image without a clip name, else that test clip; it starts in its content at 0.
inline std::shared_ptr<InputVideoItem> videoItem(const std::shared_ptr<MultimediaContext>& context,
                                                 const std::shared_ptr<InputMediaLayer>& layer, int id,
                                                 int64_t durationMs, bool last, const char* clip = nullptr) {
    auto item = std::make_shared<InputVideoItem>(context);
    if (clip) {
        auto video = std::make_shared<Video>();
        video->setFilePath(testsupport::testMedia(clip));
        item->setContent(video);
    } else {
        item->setContent(std::make_shared<Image>());
    }
    item->setID(id);
    item->setStartContentTimeMs(0);
    item->setEndContentTimeMs(durationMs);
    item->setDuration(durationMs);
    item->setLastItem(last);
    item->setParent(layer);
    return item;
}

// An audio layer with one 1 kHz tone item from 0.
inline std::shared_ptr<InputAudioLayer> toneLayer(const std::shared_ptr<MultimediaContext>& context, int layerId,
                                                  int itemId, int64_t durationMs = 1000) {
    auto layer = std::make_shared<InputAudioLayer>();
    layer->setID(layerId);
    auto tone = std::make_shared<InputAudioItem>(context);
    auto content = std::make_shared<Audio>();
    content->setFilePath(testsupport::testMedia("tone1k_10s.wav"));
    content->setSampleRate(48000);
    content->setChannelCount(2);
    content->setPcmSize(2);
    tone->setContent(content);
    tone->setID(itemId);
    tone->setStartContentTimeMs(0);
    tone->setEndContentTimeMs(durationMs);
    tone->setDuration(durationMs);
    tone->setLastItem(true);
    tone->setParent(layer);
    layer->addMediaItem({tone}, -1);
    return layer;
}

}  // namespace timelinerig
}  // namespace ROVivazevazo
