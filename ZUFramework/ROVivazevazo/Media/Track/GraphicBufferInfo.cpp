#include "ROVivazevazo/Media/Track/GraphicBufferInfo.h"

#include "ROVivazevazo/Media/Track/VideoOutputChunk.h"
#include "ROVivazevazo/Storage/PortraitVideoInfo.h"

namespace ROVivazevazo {

std::shared_ptr<GraphicBufferInfo> GraphicBufferInfo::BuildFromOutputChunk(
    const std::shared_ptr<VideoOutputChunk>& chunk, int graphicBufferIndex, bool seekCompleted) {
    auto info = std::make_shared<GraphicBufferInfo>();
    info->graphicBufferIndex = graphicBufferIndex;
    info->seekCompleted = seekCompleted;
    if (!chunk) return info;
    info->seekTimeMs = chunk->absoluteTimeMs;
    info->durationUs = chunk->durationUs;
    info->layerIndex = chunk->layerIndex;
    info->mIsEos = chunk->flags == OutputChunk::kFlagEos;
    info->mIsError = chunk->flags == OutputChunk::kFlagError;
    info->mediaItem = chunk->mediaItem;
    if (chunk->targetFrameRate > 0.0f) info->frameRate = chunk->targetFrameRate;
    if (chunk->pvFrameInfo) info->pvFrameInfo = std::make_shared<PVFrameInfo>(*chunk->pvFrameInfo);
    return info;
}

}  // namespace ROVivazevazo
