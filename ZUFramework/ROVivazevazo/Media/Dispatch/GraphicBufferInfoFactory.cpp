/*
 * Picks the record type by output type and checks by dynamic cast that the chunk matches before a
 * record is allocated and filled from it.
 */
#include "ROVivazevazo/Media/Dispatch/GraphicBufferInfoFactory.h"

#include "ROVivazevazo/Media/Dispatch/RewriteBufferInfo.h"
#include "ROVivazevazo/Media/Track/RecordArena.h"
#include "ROVivazevazo/Media/Track/Rewrite/RewriteVideoOutputChunk.h"
#include "ROVivazevazo/Media/Track/VideoOutputChunk.h"

namespace ROVivazevazo {

std::shared_ptr<GraphicBufferInfo> GraphicBufferInfoFactory::BuildFromOutputChunk(
    ExportOutputType type, const std::shared_ptr<OutputChunk>& chunk, int graphicBufferIndex, bool seekCompleted) {
    switch (type) {
        case EXPORT_OUTPUT_TYPE_GRAPHIC_BUFFER: {
            auto* video = dynamic_cast<VideoOutputChunk*>(chunk.get());
            // The cast gives null for an absent chunk as well as for one of the wrong kind. Only
            // the wrong kind is refused; an absent chunk goes on to fillFrom as a null pointer.
            if (chunk && !video) return nullptr;
            auto info = makeRecordShared<GraphicBufferInfo>();
            info->fillFrom(video, graphicBufferIndex, seekCompleted);
            return info;
        }
        case EXPORT_OUTPUT_TYPE_REWRITE: {
            auto* rewrite = dynamic_cast<RewriteVideoOutputChunk*>(chunk.get());
            if (chunk && !rewrite) return nullptr;
            auto info = makeRecordShared<RewriteBufferInfo>();
            info->fillFrom(rewrite, seekCompleted);
            return info;
        }
    }
    // Reached only with a value outside the two enumerators, since both cases return.
    return nullptr;
}

}  // namespace ROVivazevazo
