// Converts between the plain C records of the NDK interface and the C++ frame, user-data and
// gain-map types, for two generations of records. Inbound pixels pass a check of buffer size
// against geometry before a frame is made, and the metadata is set on that frame afterwards.
// Outbound records are zeroed heap blocks filled with copies, which the caller hands back to the
// matching release method. Both generations share the helpers in the `ndk` namespace, so they
// differ mainly in record layout and in how many gain-map channels they fill.
#define LOG_TAG "TolvaEncoderUtilsNdk"

#include "ndk/TolvaEncoderUtilsNdk.h"

#include <log/log.h>

#include <cstdlib>
#include <cstring>

namespace android {
namespace ndk {

// Tells whether `size` bytes hold the planes the geometry describes; unknown formats are refused.
// The stride counts bytes, so packed formats need just stride x elevation, while the 4:2:0 ones
// add half for chroma: 1920 x 1080 needs 2073600 x 3 / 2 = 3110400.
bool coversGeometry(int32_t format, int32_t stride, int32_t elevation, int32_t size) {
    if (stride < 0 || elevation < 0 || size < 0) return false;
    // Multiplied in 64 bits, because 50000 x 50000 already exceeds int32_t.
    const int64_t plane = static_cast<int64_t>(stride) * elevation;
    int64_t needed = 0;
    switch (format) {
        case TOLVA_COLOR_FORMAT_YUV420:
        case TOLVA_COLOR_FORMAT_NV21:
        case TOLVA_COLOR_FORMAT_NV12:
        case TOLVA_COLOR_FORMAT_P010:
            needed = plane * 3 / 2;
            break;
        case TOLVA_COLOR_FORMAT_RGBA8888:
        case TOLVA_COLOR_FORMAT_SCRGB:
        case TOLVA_COLOR_FORMAT_RGBA1010102:
            needed = plane;
            break;
        default:
            return false;
    }
    return size >= needed;
}

// The length is bounded by the array, as a version that fills it has no terminating zero.
std::string versionOf(const tolva_gainmap_info& info) {
    return std::string(info.version, strnlen(info.version, sizeof(info.version)));
}

// The C record has one value per parameter, so channel 0 stands for all channels and differences
// between them are lost.
void fillGainmapInfo(const TolvaGainmapInfo& info, tolva_gainmap_info* out) {
    // A version that does not fit with its terminator is skipped rather than cut, leaving
    // `out->version` as it was.
    if (info.version.size() < sizeof(out->version)) {
        memcpy(out->version, info.version.c_str(), info.version.size() + 1);
    }
    out->max_content_boost = info.maxContentBoost[0];
    out->min_content_boost = info.minContentBoost[0];
    out->offset_hdr = info.offsetHdr[0];
    out->offset_sdr = info.offsetSdr[0];
    out->hdr_capacity_max = info.hdrCapacityMax;
    out->hdr_capacity_min = info.hdrCapacityMin;
    out->gamma = info.gamma[0];
    out->base_rendition_is_hdr = info.baseRenditionIsHdr ? 1 : 0;
}

// An empty block passes as long as its pointer is set.
bool entryUsable(const tolva_mem_block& entry) {
    return entry.data && entry.size >= 0 && entry.size <= entry.capacity;
}

namespace {

// Wraps caller pixels into a new frame after checking that they cover the geometry.
sp<TolvaFrame> wrapPixels(int32_t format, int32_t width, int32_t height, int32_t stride, int32_t elevation,
                          int32_t rotation, void* pixels, int32_t size) {
    if (!pixels || !coversGeometry(format, stride, elevation, size)) return nullptr;
    sp<TolvaFrame> frame = new TolvaFrame();
    // `set` may still refuse the values; the new frame is then released as the strong pointer goes
    // out of scope.
    if (!frame->set(static_cast<TolvaColorFormat>(format), width, height, stride, elevation, rotation, pixels,
                    size)) {
        return nullptr;
    }
    return frame;
}

// Missing or empty data gives a null pointer, not an empty object.
sp<TolvaUserData> userDataOf(const void* data, int32_t size) {
    if (!data || size < 1) return nullptr;
    sp<TolvaUserData> userData = new TolvaUserData();
    userData->setCameraInfo(data, size);
    return userData;
}

// Spreads the record's single values over the first `channels` entries; later entries, or the
// whole result for a null `info`, keep the defaults of TolvaGainmapInfo. `channels` must not
// exceed the length of those arrays.
TolvaGainmapInfo gainmapInfoOf(const tolva_gainmap_info* info, int channels) {
    TolvaGainmapInfo out;
    if (!info) return out;
    out.version = versionOf(*info);
    for (int c = 0; c < channels; ++c) {
        out.maxContentBoost[c] = info->max_content_boost;
        out.minContentBoost[c] = info->min_content_boost;
        out.offsetHdr[c] = info->offset_hdr;
        out.offsetSdr[c] = info->offset_sdr;
        out.gamma[c] = info->gamma;
    }
    out.hdrCapacityMax = info->hdr_capacity_max;
    out.hdrCapacityMin = info->hdr_capacity_min;
    out.baseRenditionIsHdr = info->base_rendition_is_hdr != 0;
    return out;
}

// A malloc'ed copy of the block into `out`; false only when the copy cannot be made.
bool copyOut(const void* data, int size, tolva_mem_block* out) {
    // Nothing to copy counts as success and leaves `out` untouched, so an absent ICC or EXIF block
    // stays null in a zeroed record.
    if (!data || size < 1) return true;
    void* copy = malloc(static_cast<size_t>(size));
    if (!copy) return false;
    memcpy(copy, data, static_cast<size_t>(size));
    // Assigned once the copy exists, so a failed call leaves no dangling pointer for the cleanup.
    out->data = copy;
    out->size = out->capacity = size;
    return true;
}

}  // namespace
}  // namespace ndk

// Returns null for a null record or for pixels that do not cover the geometry.
sp<TolvaFrame> TolvaEncoderUtilsNdk::convertFrameTo(tolva_frame* record) {
    if (!record) return nullptr;
    sp<TolvaFrame> frame = ndk::wrapPixels(record->color_format, record->width, record->height, record->stride,
                                           record->elevation, record->rotation, record->pixels, record->pixels_size);
    if (!frame) {
        ALOGE("can not set information from tolva_frame_t");
        return nullptr;
    }
    frame->setQuality(record->quality);
    // A null pointer forces the size to 0, whatever the record says; the ICC line does the same.
    frame->setExif(record->exif, record->exif ? record->exif_size : 0);
    frame->setIcc(record->icc, record->icc ? record->icc_size : 0);
    return frame;
}

sp<TolvaUserData> TolvaEncoderUtilsNdk::convertUserDataTo(tolva_user_data* userData) {
    return userData ? ndk::userDataOf(userData->data, userData->size) : nullptr;
}

// Fills channel 0 alone, whereas the V2 conversion fills every gain-map channel.
TolvaGainmapInfo TolvaEncoderUtilsNdk::convertGainmapInfoTo(tolva_gainmap_info* info) {
    return ndk::gainmapInfoOf(info, 1);
}

#undef LOG_TAG
// The log macros take LOG_TAG where they are used, so messages from here on carry the V2 name.
#define LOG_TAG "TolvaEncoderUtilsNdkV2"

// Unlike the first version, this record also carries gamut, transfer and range, and holds its
// buffers as blocks with their own sizes.
sp<TolvaFrame> TolvaEncoderUtilsNdkV2::convertFrameTo(tolva_raw_image* record) {
    if (!record) return nullptr;
    sp<TolvaFrame> frame =
            ndk::wrapPixels(record->color_format, record->width, record->height, record->stride, record->elevation,
                            record->rotation, record->pixels.data, record->pixels.size);
    if (!frame) {
        ALOGE("can not set information from tolva_raw_image_t");
        return nullptr;
    }
    frame->setQuality(record->quality);
    frame->setColorGamut(static_cast<TolvaColorGamut>(record->color_gamut));
    frame->setColorTransfer(static_cast<TolvaColorTransfer>(record->color_transfer));
    frame->setColorRange(static_cast<TolvaColorRange>(record->color_range));
    frame->setExif(record->exif.data, record->exif.data ? record->exif.size : 0);
    frame->setIcc(record->icc.data, record->icc.data ? record->icc.size : 0);
    return frame;
}

// The result is a deep copy that outlives the frame and must go to `releaseRawImage`. Quality is
// not carried over and stays 0.
tolva_raw_image* TolvaEncoderUtilsNdkV2::convertFrameNdkTo(const sp<TolvaFrame>& frame) {
    if (!frame) return nullptr;
    // Zeroing matters: block pointers not yet filled are null, so `releaseRawImage` can take a
    // half-built record.
    auto* image = static_cast<tolva_raw_image*>(calloc(1, sizeof(tolva_raw_image)));
    if (!image) {
        ALOGE("Can not allocate gainmap instance");
        return nullptr;
    }
    image->width = frame->getWidth();
    image->height = frame->getHeight();
    image->stride = frame->getStride();
    image->elevation = frame->getElevation();
    image->rotation = frame->getRotation();
    image->color_format = frame->getColorFormat();
    image->color_transfer = frame->getColorTransfer();
    image->color_gamut = frame->getColorGamut();
    image->color_range = frame->getColorRange();
    const char* failure = nullptr;
    // The chain stops at the first copy that fails, and the blocks made before it are freed with
    // the record below.
    if (!ndk::copyOut(frame->getPixels(), frame->getPixelsSize(), &image->pixels)) {
        failure = "Can not allocate image memory";
    } else if (!ndk::copyOut(frame->getIcc(), frame->getIccSize(), &image->icc)) {
        failure = "Can not allocate icc of image memory";
    } else if (!ndk::copyOut(frame->getExif(), frame->getExifSize(), &image->exif)) {
        failure = "Can not allocate exif of image memory";
    }
    if (failure) {
        ALOGE("%s", failure);
        releaseRawImage(image);
        return nullptr;
    }
    return image;
}

sp<TolvaUserData> TolvaEncoderUtilsNdkV2::convertUserDataTo(tolva_mem_block* userData) {
    return userData ? ndk::userDataOf(userData->data, userData->size) : nullptr;
}

TolvaGainmapInfo TolvaEncoderUtilsNdkV2::convertGainmapInfoTo(tolva_gainmap_info* info) {
    TolvaGainmapInfo out = ndk::gainmapInfoOf(info, kGainmapChannels);
    if (info) ALOGI("version %s", out.version.c_str());
    return out;
}

// The caller owns the result and gives it back through `releaseGainmapInfo`; a version too long to
// fit comes out empty, as the record starts zeroed.
tolva_gainmap_info* TolvaEncoderUtilsNdkV2::convertGainmapInfoNdkTo(const TolvaGainmapInfo* info) {
    if (!info) return nullptr;
    auto* out = static_cast<tolva_gainmap_info*>(calloc(1, sizeof(tolva_gainmap_info)));
    if (!out) {
        ALOGE("Can not allocate gainmap info. instance");
        return nullptr;
    }
    ndk::fillGainmapInfo(*info, out);
    return out;
}

// Meant for records whose blocks and struct all came from malloc or calloc, as `convertFrameNdkTo`
// builds them, not for records that point at a caller's own pixels.
void TolvaEncoderUtilsNdkV2::releaseRawImage(tolva_raw_image* image) {
    if (!image) return;
    free(image->pixels.data);
    free(image->exif.data);
    free(image->icc.data);
    free(image);
}

// One free is enough, since the version text is stored inside the record.
void TolvaEncoderUtilsNdkV2::releaseGainmapInfo(tolva_gainmap_info* info) {
    free(info);
}

}  // namespace android
