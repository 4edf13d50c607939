// The still library's HEIF reading from files: the decoder by path and by a window of a descriptor, the library
// object by path, and the engine's plain functions by path and by a descriptor window record. The first byte
// picks the bytes before the picture in the descriptor's file (bits 0-2, in 61-byte steps) and the window's
// length against the picture's (bits 3-4: exact, one byte short, past the end, zero); the rest is the picture,
// written as a file of its own for the path routes.
#include <sys/mman.h>
#include <unistd.h>

#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "FuzzFile.h"
#include "Tolva.h"
#include "TolvaDecoderHeif.h"
#include "heif/quilldec.h"

using android::sp;

namespace {

constexpr int kMaxSide = 4096;
constexpr long kPrefixStepBytes = 61;
constexpr long kPastEndBytes = 4096;
constexpr uint8_t kFillByte = 0x5A;
constexpr size_t kExifBufferBytes = 1 << 16;

bool small(const android::TolvaPictureInfo& p) {
    return p.width > 0 && p.height > 0 && p.width <= kMaxSide && p.height <= kMaxSide;
}

// Reports and decodes every picture of an initialised decoder, whole and one region.
void decodeAll(const sp<android::TolvaDecoderHeif>& d) {
    d->setPreferredOutputColorFormat(android::TOLVA_COLOR_FORMAT_YUV420);
    android::TolvaInfo info;
    d->getInfo(&info);
    d->hasGainmap();
    const android::TolvaPictureInfo* pictures[] = {&info.cover, &info.thumbnail, &info.gainmap};
    const android::TolvaDecodeMode modes[] = {android::TOLVA_DECODE_MODE_PRIMARY,
                                              android::TOLVA_DECODE_MODE_THUMBNAIL,
                                              android::TOLVA_DECODE_MODE_GAINMAP};
    for (int i = 0; i < 3; ++i) {
        if (!small(*pictures[i])) continue;
        d->process(modes[i]);
        const android::TolvaRegion region = {pictures[i]->width / 3, 0, 48, 48};
        d->processRegion(modes[i], &region);
        d->getXmpData(modes[i]);
        d->getIccData(modes[i]);
    }
    d->process(android::TOLVA_DECODE_MODE_EXIF);
}

// The engine's plain functions on a context opened without error; then closed.
void plainCalls(QUILLDEC_CTX* ctx, const QUILLDEC_FILE_INFO& info, int err) {
    if (ctx == nullptr) return;
    if (err != 0) {
        quilldec_close(ctx);
        return;
    }
    android::PLOV_IMGB imgb;
    if (info.primary.width <= kMaxSide && info.primary.height <= kMaxSide &&
        allocImgb(&imgb, int(info.primary.width), int(info.primary.height), android::PLOV_CS_YUV420) == 0) {
        getCoverImage(ctx, &imgb);
        releaseImgb(&imgb);
    }
    if (info.thumbnail.width <= kMaxSide && info.thumbnail.height <= kMaxSide &&
        allocImgb(&imgb, int(info.thumbnail.width), int(info.thumbnail.height), android::PLOV_CS_YUV420) == 0) {
        getThumbnail(ctx, &imgb);
        releaseImgb(&imgb);
    }
    std::vector<uint8_t> exif(kExifBufferBytes);
    uint32_t length = uint32_t(exif.size());
    getExifData(ctx, exif.data(), &length);
    quilldec_close(ctx);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > INT_MAX) return 0;
    const uint8_t* picture = data + 1;
    const long pictureSize = long(size - 1);
    const long prefix = (data[0] & 7) * kPrefixStepBytes;
    const long lengths[] = {pictureSize, pictureSize > 0 ? pictureSize - 1 : 0, pictureSize + kPastEndBytes, 0};
    const long windowLength = lengths[(data[0] >> 3) & 3];

    static const std::string path = std::string(P_tmpdir) + "/fuzz-heif-" + std::to_string(getpid());
    FILE* file = fopen(path.c_str(), "wb");
    if (file == nullptr) return 0;
    fwrite(picture, 1, size_t(pictureSize), file);
    fclose(file);
    const fuzzfile::Fd window{memfd_create("fuzz-heif-window", 0)};
    if (window.fd < 0) return 0;
    const std::vector<uint8_t> before(size_t(prefix), kFillByte);
    if (!fuzzfile::writeAll(window.fd, before.data(), before.size()) ||
        !fuzzfile::writeAll(window.fd, picture, size_t(pictureSize)) ||
        !fuzzfile::writeAll(window.fd, before.data(), before.size())) {
        return 0;
    }

    {
        sp<android::TolvaDecoderHeif> d = new android::TolvaDecoderHeif();
        if (d->init(path.c_str())) decodeAll(d);
    }
    {
        sp<android::TolvaDecoderHeif> d = new android::TolvaDecoderHeif();
        if (d->init(window.fd, prefix, windowLength)) decodeAll(d);
    }
    {
        sp<android::Tolva> tolva = new android::Tolva();
        sp<android::TolvaRole> role = new android::TolvaRole(android::TOLVA_ROLE_MODE_DECODE, android::TOLVA_ENCODER_TYPE_HEIF);
        if (tolva->init(role, path.c_str())) {
            tolva->setPreferredColorFormat(android::TOLVA_COLOR_FORMAT_YUV420);
            android::TolvaInfo info;
            if (tolva->getInfo(&info) && small(info.cover)) tolva->decode(android::TOLVA_DECODE_MODE_PRIMARY);
            tolva->getExifData();
            tolva->getXmpData(android::TOLVA_DECODE_MODE_PRIMARY);
            tolva->deinit();
        }
    }
    QUILLDEC_FILE_INFO info{};
    int err = 0;
    QUILLDEC_CTX* ctx = quilldec_open(path.c_str(), &info, &err);
    plainCalls(ctx, info, err);
    QEMN_MFAL_FILE descriptor{};
    descriptor.fd = window.fd;
    descriptor.offset = prefix;
    descriptor.length = windowLength;
    QEMN_MFAL record{};
    qemn_mfal_file_fill(&record, &descriptor);
    info = QUILLDEC_FILE_INFO{};
    err = 0;
    ctx = quilldec_open_mfal(&record, &info, &err);
    plainCalls(ctx, info, err);
    return 0;
}
