// Builds the pool record of a chunk for the dispatchers: a converted frame's record, or a pass-through sample's.
// The records live in blocks of the record arena, so steady-state dispatch allocates nothing.
#pragma once

#include <memory>

#include "ROVivazevazo/Media/Track/GraphicBufferInfo.h"

namespace ROVivazevazo {

class OutputChunk;

// What a dispatcher queues: 0 converted frames, 1 pass-through samples.
enum ExportOutputType : int32_t {
    EXPORT_OUTPUT_TYPE_GRAPHIC_BUFFER = 0,
    EXPORT_OUTPUT_TYPE_REWRITE = 1,
};

class GraphicBufferInfoFactory {
public:
    // Type 0 wants a VideoOutputChunk, type 1 a RewriteVideoOutputChunk; null for any other type or a chunk of
    // the wrong kind.
    static std::shared_ptr<GraphicBufferInfo> BuildFromOutputChunk(ExportOutputType type,
                                                                   const std::shared_ptr<OutputChunk>& chunk,
                                                                   int graphicBufferIndex, bool seekCompleted);
};

}  // namespace ROVivazevazo
