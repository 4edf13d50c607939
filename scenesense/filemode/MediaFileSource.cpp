/*
 * Gives the file-mode decoders a private copy of a path and turns a path into an open descriptor
 * with an extractor reading from it, reporting which of the two steps failed.
 */
#include "filemode/MediaFileSource.h"

#include <android/log.h>
#include <platform/RegularFile.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <unistd.h>

namespace MediaContextAnalyzer {

char* copyFilePath(const char* path, int length) {
    // strnlen stops at length, so a path without a terminator is not read past it; null or a
    // length below 1 gives n = 0.
    const size_t n = path != nullptr && length > 0 ? strnlen(path, static_cast<size_t>(length)) : 0;
    auto* copy = static_cast<char*>(std::malloc(n + 1));
    if (copy == nullptr) return nullptr;
    if (n > 0) std::memcpy(copy, path, n);
    copy[n] = '\0';
    return copy;
}

int openMediaFile(const char* tag, const char* path, int32_t pathLength, int32_t* fd, AMediaExtractor** extractor) {
    // Only a regular file: a named pipe would block the analysis in open().
    *fd = platform::openRegularFile(path);
    if (*fd < 0) {
        // Saved first, since the logging calls may change errno.
        const int err = errno;
        __android_log_print(ANDROID_LOG_ERROR, tag, "file open failed : %d (%s)", *fd, std::strerror(err));
        __android_log_print(ANDROID_LOG_ERROR, tag, "file length is %d, name is %s", pathLength,
                            path != nullptr ? path : "");
        *fd = -1;
        return kMediaFileOpenFailed;
    }
    *extractor = AMediaExtractor_new();
    // The maximum length lets the extractor read to the end of the file.
    const media_status_t status =
        AMediaExtractor_setDataSourceFd(*extractor, *fd, 0, std::numeric_limits<off64_t>::max());
    if (status != AMEDIA_OK) {
        __android_log_print(ANDROID_LOG_ERROR, tag, "setDataSource error: %d", status);
        return kMediaFileSourceFailed;
    }
    return kMediaFileOk;
}

}  // namespace MediaContextAnalyzer
