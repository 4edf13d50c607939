// Opening a media file for the file-mode decoders: the path copy and the extractor over its descriptor.
#pragma once

#include <media/NdkMediaExtractor.h>

#include <cstdint>

namespace MediaContextAnalyzer {

// Results of openMediaFile.
constexpr int kMediaFileOk = 0;
constexpr int kMediaFileOpenFailed = -1;
constexpr int kMediaFileSourceFailed = -2;

// A NUL-terminated copy (C allocator) of at most `length` bytes of `path`; an empty string for no path.
char* copyFilePath(const char* path, int length);

// Opens `path` read-only into `*fd` and attaches a new extractor to it in `*extractor`. Failures are logged under
// `tag`; on kMediaFileSourceFailed the descriptor and the extractor are left for the caller to close.
int openMediaFile(const char* tag, const char* path, int32_t pathLength, int32_t* fd, AMediaExtractor** extractor);

}  // namespace MediaContextAnalyzer
