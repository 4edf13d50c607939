/*
 * Copies a pass-through sample's times, flags and stream fields into a pool record, which has no
 * render target.
 */
#include "ROVivazevazo/Media/Dispatch/RewriteBufferInfo.h"

#include "ROVivazevazo/Media/Track/Rewrite/RewriteVideoOutputChunk.h"

namespace ROVivazevazo {

std::shared_ptr<RewriteBufferInfo> RewriteBufferInfo::BuildFromRewriteOutputChunk(
    const std::shared_ptr<RewriteVideoOutputChunk>& chunk, int /*graphicBufferIndex*/, bool seekCompleted) {
    auto info = std::make_shared<RewriteBufferInfo>();
    info->fillFrom(chunk.get(), seekCompleted);
    return info;
}

void RewriteBufferInfo::fillFrom(const RewriteVideoOutputChunk* chunk, bool seekCompleted) {
    // These four are set before the null check, so a record filled from no chunk has them too; its
    // other fields keep the values they had.
    graphicBufferIndex = -1;
    this->seekCompleted = seekCompleted;
    durationUs = 0;
    frameRate = kDefaultFrameRate;
    if (!chunk) return;
    seekTimeMs = chunk->absoluteTimeMs;
    layerIndex = chunk->layerIndex;
    // Pass-through flags combine bits.
    mIsEos = (chunk->flags & OutputChunk::kFlagEos) != 0;
    // Each flag is tested by its own bit, so one sample can be both codec data and end of stream.
    mIsError = (chunk->flags & OutputChunk::kFlagError) != 0;
    isCsd = (chunk->flags & RewriteVideoOutputChunk::kFlagCsd) != 0;
    mediaItem = chunk->mediaItem;
    streamData = chunk->streamData;
    streamSize = static_cast<int>(chunk->streamSize);
    codecType = chunk->codecType;
    bufferTimeUS = chunk->timeUs;
}

}  // namespace ROVivazevazo
