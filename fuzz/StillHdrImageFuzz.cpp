// The HDR-image decoder on arbitrary files: the ZMF trailer's buffer reader, the "Lumeq_Metadata" unit and the
// decodes and rendition it leads to.
#include <unistd.h>
#include <zmf/ZmfExtension.h>

#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "TolvaDecoderHdrImage.h"

// Takes one input down two independent paths: the bytes in memory go through the trailer lookup,
// whose offset and length are discarded, then the same bytes are written to a temporary file,
// because the decoder is initialised from a path. Decoding runs only if that init succeeds.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > INT_MAX) return 0;
    void* handle = checkZMFInBuffer(data, int64_t(size));
    int64_t offset = 0, length = 0;
    if (handle != nullptr) getZMFInFileByName(handle, "Lumeq_Metadata", &offset, &length);
    releaseZMFBuffer(handle);

    // Made once per process, so later inputs reuse the name, and opening with "wb" truncates what
    // the previous input left.
    static const std::string path = [] {
        char name[] = "/tmp/still-hdr-fuzz-XXXXXX";
        const int fd = mkstemp(name);
        if (fd >= 0) close(fd);
        return std::string(name);
    }();
    FILE* file = fopen(path.c_str(), "wb");
    if (file == nullptr) return 0;
    fwrite(data, 1, size, file);
    fclose(file);
    android::sp<android::TolvaDecoderHdrImage> decoder = new android::TolvaDecoderHdrImage();
    if (decoder->init(path.c_str())) {
        // The size's parity picks the output format: 101 bytes asks for YUV420, 100 bytes for
        // SCRGB.
        decoder->setPreferredOutputColorFormat(size % 2 ? android::TOLVA_COLOR_FORMAT_YUV420
                                                        : android::TOLVA_COLOR_FORMAT_SCRGB);
        decoder->process(android::TOLVA_DECODE_MODE_PRIMARY);
    }
    return 0;
}
