/*
 * Copies a chunk's times, flags and frame information into a record, through one routine for new
 * and reused records.
 */
#include "ROVivazevazo/Media/Track/GraphicBufferInfo.h"

#include "ROVivazevazo/Media/Track/VideoOutputChunk.h"
#include "ROVivazevazo/Storage/PortraitVideoInfo.h"

namespace ROVivazevazo {

std::shared_ptr<GraphicBufferInfo> GraphicBufferInfo::BuildFromOutputChunk(
    const std::shared_ptr<VideoOutputChunk>& chunk, int graphicBufferIndex, bool seekCompleted) {
    auto info = std::make_shared<GraphicBufferInfo>();
    info->fillFrom(chunk.get(), graphicBufferIndex, seekCompleted);
    return info;
}

void GraphicBufferInfo::fillFrom(const VideoOutputChunk* chunk, int graphicBufferIndex, bool seekCompleted) {
    this->graphicBufferIndex = graphicBufferIndex;
    this->seekCompleted = seekCompleted;
    // Without a chunk only the index and the seek flag are set; a reused record keeps its other
    // fields.
    if (!chunk) return;
    seekTimeMs = chunk->absoluteTimeMs;
    durationUs = chunk->durationUs;
    layerIndex = chunk->layerIndex;
    // Compared as whole values, not as bits.
    mIsEos = chunk->flags == OutputChunk::kFlagEos;
    mIsError = chunk->flags == OutputChunk::kFlagError;
    mediaItem = chunk->mediaItem;
    // Otherwise the rate stays: 30 in a new record, the former one in a reused record.
    if (chunk->targetFrameRate > 0.0f) frameRate = chunk->targetFrameRate;
    if (chunk->pvFrameInfo) pvFrameInfo = std::make_shared<PVFrameInfo>(*chunk->pvFrameInfo);
}

}  // namespace ROVivazevazo
