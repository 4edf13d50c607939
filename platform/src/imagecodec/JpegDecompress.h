// libjpeg error handling shared by the JPEG readers: errors jump back to the caller's setjmp, warnings (corrupt or
// truncated data) are counted so that the caller fails the decode, trace messages are dropped.
#pragma once

#include <csetjmp>
#include <cstdio>

#include <jpeglib.h>

namespace imagecodec {

constexpr int kMaxJpegDctScale = 8;

struct JpegError {
    jpeg_error_mgr manager;
    jmp_buf jump;
    int warnings = 0;
};

inline void jpegErrorExit(j_common_ptr info) { longjmp(reinterpret_cast<JpegError*>(info->err)->jump, 1); }

inline void jpegMessage(j_common_ptr info, int level) {
    if (level < 0) reinterpret_cast<JpegError*>(info->err)->warnings++;
}

// Points `info` at `error` with the handlers above.
inline void attachJpegError(jpeg_decompress_struct& info, JpegError& error) {
    info.err = jpeg_std_error(&error.manager);
    error.manager.error_exit = jpegErrorExit;
    error.manager.emit_message = jpegMessage;
}

// The largest of 1, 2, 4 and 8 not above the sample size.
inline int dctScaleFor(int sampleSize) {
    int scale = 1;
    while (scale * 2 <= sampleSize && scale * 2 <= kMaxJpegDctScale) scale *= 2;
    return scale;
}

}  // namespace imagecodec
