// Stands in for the media common library's colour converter, scaler and rotator over PLOV_IMGB records;
// libyuv does the conversions, scaling and turns for real, except limited-range BT.709 YUV to RGB: libyuv's
// 8-bit constants clamp its blue-from-Cb coefficient, so those go through the frame converters' exact one.
#include <tazo/tazo_csc.h>

#include <media/stagefright/MediaCodecConstants.h>
#include <platform/YuvToRgba.h>

#include <libyuv/convert.h>
#include <libyuv/convert_argb.h>
#include <libyuv/convert_from.h>
#include <libyuv/convert_from_argb.h>
#include <libyuv/planar_functions.h>
#include <libyuv/rotate.h>
#include <libyuv/scale.h>
#include <libyuv/scale_argb.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <utility>
#include <vector>

using android::PLOV_IMGB;

namespace {

constexpr int kOk = 0;
constexpr int kError = -1;
constexpr int kArgbBytes = 4;
constexpr int kRgb565Bytes = 2;
constexpr int kRgb888Bytes = 3;
constexpr int kP010Bytes = 2;

// Chroma size for a luma size, rounded up so that an odd last column or row still has a chroma
// sample: half(5) is 3.
int half(int v) { return (v + 1) / 2; }

// One picture as the converter sees it: the size of plane 0 and the planes a code needs.
struct Picture {
    int cs = 0;
    int range = 0;
    int w = 0;
    int h = 0;
    // Borrowed pointers into the caller's record or a Scratch; Picture frees nothing. Planes the
    // code doesn't use stay null.
    uint8_t* p[3] = {};
    // Strides in bytes for every code, P010 included, though libyuv wants that one in 16-bit
    // samples.
    int s[3] = {};
};

// A range test, so it depends on the 32-bit codes having consecutive values from PLOV_CS_RGBA8888
// to PLOV_CS_ABGR8888.
bool isRgb32(int cs) { return cs >= android::PLOV_CS_RGBA8888 && cs <= android::PLOV_CS_ABGR8888; }
bool isNv(int cs) { return cs == android::PLOV_CS_NV12 || cs == android::PLOV_CS_NV21; }

// Zero means the code is unsupported, which is how describe turns it away. A new format has to be
// added here and in rowBytes together, since the 4-byte default there would otherwise be used for
// it.
int planeCount(int cs) {
    if (cs == android::PLOV_CS_YUV420) return 3;
    if (isNv(cs) || cs == android::PLOV_CS_P010) return 2;
    if (isRgb32(cs) || cs == android::PLOV_CS_RGB565 || cs == android::PLOV_CS_RGB888 ||
        cs == android::PLOV_CS_RGBA1010102) {
        return 1;
    }
    return 0;
}

// Bytes of one row of plane `i` at picture width w.
int rowBytes(int cs, int i, int w) {
    // Interleaved chroma holds a U and V pair for each two columns, so at width 5 an NV12 chroma
    // row takes 2 * 3 = 6 bytes, one more than its luma row. P010 doubles both, to 10 and 12.
    switch (cs) {
        case android::PLOV_CS_YUV420: return i == 0 ? w : half(w);
        case android::PLOV_CS_NV12:
        case android::PLOV_CS_NV21: return i == 0 ? w : 2 * half(w);
        case android::PLOV_CS_P010: return i == 0 ? kP010Bytes * w : kP010Bytes * 2 * half(w);
        case android::PLOV_CS_RGB565: return kRgb565Bytes * w;
        case android::PLOV_CS_RGB888: return kRgb888Bytes * w;
        default: return kArgbBytes * w;
    }
}

// Reads a record, checking that every plane the code needs is present and wide enough.
bool describe(const PLOV_IMGB* rec, int w, int h, Picture* out) {
    // The size comes from the caller and not from the record, because tazo_csc_v2 works on an area
    // that may be smaller than the picture.
    if (!rec || w <= 0 || h <= 0) return false;
    const int planes = planeCount(rec->cs);
    if (planes == 0) return false;
    out->cs = rec->cs;
    out->range = rec->range;
    out->w = w;
    out->h = h;
    for (int i = 0; i < planes; ++i) {
        // Also refuses negative strides, so bottom-up pictures aren't accepted. On failure the
        // output may be partly filled and must not be used.
        if (!rec->a[i] || rec->s[i] < rowBytes(rec->cs, i, w)) return false;
        out->p[i] = static_cast<uint8_t*>(rec->a[i]);
        out->s[i] = rec->s[i];
    }
    return true;
}

bool isYuv(int cs) { return cs == android::PLOV_CS_YUV420 || isNv(cs) || cs == android::PLOV_CS_P010; }

// With swapUv it returns the constants for a caller that passes U and V exchanged, which makes
// libyuv write red and blue exchanged as well. An unknown range gives null, and callers report
// that as an error; toI420 calls it only for that check.
const libyuv::YuvConstants* yuvMatrix(int range, bool swapUv) {
    switch (range) {
        case android::PLOV_RANGE_BT601_LIMITED: return swapUv ? &libyuv::kYvuI601Constants : &libyuv::kYuvI601Constants;
        case android::PLOV_RANGE_BT601_FULL: return swapUv ? &libyuv::kYvuJPEGConstants : &libyuv::kYuvJPEGConstants;
        case android::PLOV_RANGE_BT709_LIMITED: return swapUv ? &libyuv::kYvuH709Constants : &libyuv::kYuvH709Constants;
        case android::PLOV_RANGE_BT709_FULL: return swapUv ? &libyuv::kYvuF709Constants : &libyuv::kYuvF709Constants;
        default: return nullptr;
    }
}

// A scratch picture owned by the converter for two-step conversions.
struct Scratch {
    // Owns the memory that pic points into, so the Scratch must outlive every use of pic.
    std::unique_ptr<uint8_t[]> data;
    Picture pic;
    // Lays the planes out one after another with no row padding. A 5 x 3 YUV420 picture takes 15
    // bytes of luma and two chroma planes of 3 * 2 = 6, 27 in all. The pic has no range set, so
    // callers pass the range separately.
    bool make(int cs, int w, int h) {
        pic = Picture();
        pic.cs = cs;
        pic.w = w;
        pic.h = h;
        const int planes = planeCount(cs);
        size_t total = 0;
        size_t offsets[3] = {};
        for (int i = 0; i < planes; ++i) {
            offsets[i] = total;
            pic.s[i] = rowBytes(cs, i, w);
            const int rows = i == 0 ? h : half(h);
            total += static_cast<size_t>(pic.s[i]) * rows;
        }
        // The non-throwing form turns a failed allocation into a false return, which callers pass
        // on as kError.
        data.reset(new (std::nothrow) uint8_t[total]);
        if (!data) return false;
        for (int i = 0; i < planes; ++i) pic.p[i] = data.get() + offsets[i];
        return true;
    }
};

// Takes the format and size from src; dst must have the same code and at least that size. Copying
// goes row by row, so the strides may differ and destination padding is left alone.
void copyPicture(const Picture& src, const Picture& dst) {
    for (int i = 0; i < planeCount(src.cs); ++i) {
        libyuv::CopyPlane(src.p[i], src.s[i], dst.p[i], dst.s[i], rowBytes(src.cs, i, src.w),
                          i == 0 ? src.h : half(src.h));
    }
}

// RGB (libyuv ARGB: bytes B, G, R, A) to I420 with BT.709 coefficients, which libyuv does not offer.
void argbToI420Bt709(const Picture& src, const Picture& dst, bool full) {
    constexpr double kr = 0.2126, kb = 0.0722, kg = 1.0 - kr - kb;
    // Limited range puts luma in 16 to 235 and chroma in 16 to 240; full range uses 0 to 255.
    // White in limited range gives 16 + 219 = 235 with both chroma values at 128.
    const double yScale = full ? 255.0 : 219.0, yOffset = full ? 0.0 : 16.0, cScale = full ? 255.0 : 224.0;
    // Clamping matters at the ends: pure blue in full range gives Cb = 128 + 127.5, which rounds
    // to 256 and would wrap to 0 in a byte.
    auto clamp8 = [](double v) { return static_cast<uint8_t>(std::clamp(std::lround(v), 0L, 255L)); };
    // Each step handles one 2 x 2 block, writing luma for each pixel and one chroma pair for the
    // block. At an odd right or bottom edge the block has fewer pixels, and n counts those really
    // read so the average stays right.
    for (int y = 0; y < src.h; y += 2) {
        for (int x = 0; x < src.w; x += 2) {
            double sumR = 0, sumG = 0, sumB = 0;
            int n = 0;
            for (int dy = 0; dy < 2 && y + dy < src.h; ++dy) {
                for (int dx = 0; dx < 2 && x + dx < src.w; ++dx) {
                    const uint8_t* px = src.p[0] + static_cast<size_t>(y + dy) * src.s[0] + (x + dx) * kArgbBytes;
                    const double b = px[0] / 255.0, g = px[1] / 255.0, r = px[2] / 255.0;
                    const double luma = kr * r + kg * g + kb * b;
                    dst.p[0][static_cast<size_t>(y + dy) * dst.s[0] + x + dx] = clamp8(yOffset + yScale * luma);
                    sumR += r;
                    sumG += g;
                    sumB += b;
                    ++n;
                }
            }
            // Chroma comes from the block's mean colour. The conversion is linear, so this equals
            // averaging the pixels' chroma, but it rounds only once.
            const double r = sumR / n, g = sumG / n, b = sumB / n;
            const double luma = kr * r + kg * g + kb * b;
            // The divisors scale both differences to -0.5 to 0.5. For pure blue, luma is 0.0722
            // and cb is 0.9278 / 1.8556 = 0.5, which limited range stores as 128 + 112 = 240.
            const double cb = (b - luma) / (2.0 * (1.0 - kb));
            const double cr = (r - luma) / (2.0 * (1.0 - kr));
            dst.p[1][static_cast<size_t>(y / 2) * dst.s[1] + x / 2] = clamp8(128.0 + cScale * cb);
            dst.p[2][static_cast<size_t>(y / 2) * dst.s[2] + x / 2] = clamp8(128.0 + cScale * cr);
        }
    }
}

// Declared early because toI420 goes through toArgb for some sources, and toArgb is defined
// further down.
int toArgb(const Picture& src, const Picture& dst, int yuvRange);

// The frame converters' view of a YUV picture; planar chroma of two strides is first copied to one.
platform::media::YuvPlanes yuvPlanesOf(const Picture& src, Scratch* scratch) {
    // The result only points at samples, either the source's own or those in scratch, so the
    // caller must keep scratch alive until the conversion is done.
    platform::media::YuvPlanes planes;
    const Picture* pic = &src;
    // YuvPlanes has a single chroma stride for both planes. The copy in scratch has equal strides
    // because both of its chroma rows are packed to half(w) bytes.
    if (src.cs == android::PLOV_CS_YUV420 && src.s[1] != src.s[2]) {
        if (!scratch->make(src.cs, src.w, src.h)) return planes;  // no planes: the conversion refuses it
        copyPicture(src, scratch->pic);
        pic = &scratch->pic;
    }
    planes.y = pic->p[0];
    planes.yStride = pic->s[0];
    planes.chromaStride = pic->s[1];
    switch (pic->cs) {
        case android::PLOV_CS_YUV420:
            planes.u = pic->p[1];
            planes.v = pic->p[2];
            break;
        case android::PLOV_CS_NV12:
        case android::PLOV_CS_NV21:
            // NV12 stores U first and NV21 stores V first. The comparison adds 0 or 1 byte, so for
            // NV21 u starts at offset 1 and v at offset 0.
            planes.u = pic->p[1] + (pic->cs == android::PLOV_CS_NV21);
            planes.v = pic->p[1] + (pic->cs == android::PLOV_CS_NV12);
            planes.chromaStep = 2;
            break;
        // Each chroma sample takes two bytes, so V starts 2 bytes after U and the next pair 4
        // bytes on.
        default:  // P010
            planes.u = pic->p[1];
            planes.v = pic->p[1] + kP010Bytes;
            planes.chromaStep = 2 * kP010Bytes;
            planes.layout = platform::media::SampleLayout::k10BitHigh;
            break;
    }
    return planes;
}

const platform::media::ColorDescription& bt709LimitedColors() {
    // Built once, on first use, and shared by the RGBA and RGB565 paths, so both convert with the
    // same colours.
    static const platform::media::ColorDescription colors{android::COLOR_STANDARD_BT709, android::COLOR_RANGE_LIMITED,
                                                          android::COLOR_TRANSFER_SDR_VIDEO, 0.0f};
    return colors;
}

// Limited-range BT.709 YUV into bytes R, G, B, A, or B, G, R, A (libyuv ARGB) when `bgra`.
int bt709LimitedToRgba(const Picture& src, const Picture& dst, bool bgra) {
    Scratch scratch;
    const platform::media::YuvPlanes planes = yuvPlanesOf(src, &scratch);
    if (!platform::media::yuvToRgba(planes, src.w, src.h, bt709LimitedColors(), dst.p[0], dst.s[0])) return kError;
    // Exchanges red and blue in place. This works on a single buffer because every pixel keeps its
    // four bytes at the same position.
    if (bgra) return libyuv::ABGRToARGB(dst.p[0], dst.s[0], dst.p[0], dst.s[0], src.w, src.h);
    return kOk;
}

// convert sends only 8-bit sources here; P010 to RGB565 goes by way of ARGB.
int bt709LimitedToRgb565(const Picture& src, const Picture& dst) {
    Scratch scratch;
    const platform::media::YuvPlanes planes = yuvPlanesOf(src, &scratch);
    return platform::media::yuvToRgb565(planes, src.w, src.h, bt709LimitedColors(), dst.p[0], dst.s[0]) ? kOk : kError;
}

// Any supported picture into I420 (dst.cs == 1).
int toI420(const Picture& src, const Picture& dst, int yuvRange) {
    // YUV420, NV12 and NV21 sources only have their samples rearranged, so they need no matrix and
    // return before the range is looked at.
    switch (src.cs) {
        case android::PLOV_CS_YUV420:
            copyPicture(src, dst);
            return kOk;
        case android::PLOV_CS_NV12:
            return libyuv::NV12ToI420(src.p[0], src.s[0], src.p[1], src.s[1], dst.p[0], dst.s[0], dst.p[1], dst.s[1],
                                      dst.p[2], dst.s[2], src.w, src.h);
        case android::PLOV_CS_NV21:
            return libyuv::NV21ToI420(src.p[0], src.s[0], src.p[1], src.s[1], dst.p[0], dst.s[0], dst.p[1], dst.s[1],
                                      dst.p[2], dst.s[2], src.w, src.h);
        default:
            break;
    }
    const bool full = yuvRange == android::PLOV_RANGE_BT601_FULL || yuvRange == android::PLOV_RANGE_BT709_FULL;
    const bool bt601 = yuvRange == android::PLOV_RANGE_BT601_FULL || yuvRange == android::PLOV_RANGE_BT601_LIMITED;
    // Used only as a test that the range is known; the conversions below carry their own
    // coefficients.
    if (!yuvMatrix(yuvRange, false)) return kError;
    // A shortcut without a scratch picture: libyuv's ABGR has bytes R, G, B, A in memory, which is
    // this code's layout.
    if (bt601 && src.cs == android::PLOV_CS_RGBA8888) {
        return full ? libyuv::ABGRToJ420(src.p[0], src.s[0], dst.p[0], dst.s[0], dst.p[1], dst.s[1], dst.p[2],
                                         dst.s[2], src.w, src.h)
                    : libyuv::ABGRToI420(src.p[0], src.s[0], dst.p[0], dst.s[0], dst.p[1], dst.s[1], dst.p[2],
                                         dst.s[2], src.w, src.h);
    }
    const Picture* argb = &src;
    // Declared outside the block below because argb may point into it until the final conversion
    // has read it.
    Scratch scratch;
    if (src.cs != android::PLOV_CS_BGRA8888) {
        if (!scratch.make(android::PLOV_CS_BGRA8888, src.w, src.h)) return kError;
        if (toArgb(src, scratch.pic, android::PLOV_RANGE_BT601_FULL) != kOk) return kError;
        argb = &scratch.pic;
    }
    if (bt601) {
        return full ? libyuv::ARGBToJ420(argb->p[0], argb->s[0], dst.p[0], dst.s[0], dst.p[1], dst.s[1], dst.p[2],
                                         dst.s[2], src.w, src.h)
                    : libyuv::ARGBToI420(argb->p[0], argb->s[0], dst.p[0], dst.s[0], dst.p[1], dst.s[1], dst.p[2],
                                         dst.s[2], src.w, src.h);
    }
    argbToI420Bt709(*argb, dst, full);
    return kOk;
}

// The one-plane RGB codes other than libyuv ARGB itself, with libyuv's converters into ARGB and back.
using RowConverter = int (*)(const uint8_t* src, int srcStride, uint8_t* dst, int dstStride, int width, int height);
struct RgbConversion {
    int cs;
    RowConverter toArgb;
    RowConverter fromArgb;
};
// The names look crossed because libyuv names the channels from the top of a little-endian word,
// while these codes name the bytes in memory order: RGBA8888 is libyuv's ABGR. RAW is libyuv's
// name for bytes R, G, B.
constexpr RgbConversion kRgbConversions[] = {
        {android::PLOV_CS_RGBA8888, libyuv::ABGRToARGB, libyuv::ARGBToABGR},
        {android::PLOV_CS_ARGB8888, libyuv::BGRAToARGB, libyuv::ARGBToBGRA},
        {android::PLOV_CS_ABGR8888, libyuv::RGBAToARGB, libyuv::ARGBToRGBA},
        {android::PLOV_CS_RGB565, libyuv::RGB565ToARGB, libyuv::ARGBToRGB565},
        {android::PLOV_CS_RGB888, libyuv::RAWToARGB, libyuv::ARGBToRAW},
};

// Null for anything not in the table, including BGRA8888, which already is libyuv ARGB; toArgb and
// fromArgb handle that one themselves.
const RgbConversion* rgbConversion(int cs) {
    for (const RgbConversion& conversion : kRgbConversions) {
        if (conversion.cs == cs) return &conversion;
    }
    return nullptr;
}

// Any supported picture into libyuv ARGB (bytes B, G, R, A; PLOV code 501).
int toArgb(const Picture& src, const Picture& dst, int yuvRange) {
    // RGB sources are settled before the range is looked at, so yuvRange doesn't matter for them.
    if (const RgbConversion* rgb = rgbConversion(src.cs)) {
        return rgb->toArgb(src.p[0], src.s[0], dst.p[0], dst.s[0], src.w, src.h);
    }
    switch (src.cs) {
        case android::PLOV_CS_BGRA8888:
            copyPicture(src, dst);
            return kOk;
        case android::PLOV_CS_RGBA1010102:
            // Red in the low bits: libyuv's AR30 reader with red and blue exchanged.
            if (libyuv::AR30ToARGB(src.p[0], src.s[0], dst.p[0], dst.s[0], src.w, src.h) != 0) return kError;
            return libyuv::ABGRToARGB(dst.p[0], dst.s[0], dst.p[0], dst.s[0], src.w, src.h);
        default:
            break;
    }
    // Must come before the matrix lookup, which knows this range too and would send the picture
    // through libyuv's constants.
    if (isYuv(src.cs) && yuvRange == android::PLOV_RANGE_BT709_LIMITED) return bt709LimitedToRgba(src, dst, true);
    const libyuv::YuvConstants* m = yuvMatrix(yuvRange, false);
    if (!m) return kError;
    switch (src.cs) {
        case android::PLOV_CS_YUV420:
            return libyuv::I420ToARGBMatrix(src.p[0], src.s[0], src.p[1], src.s[1], src.p[2], src.s[2], dst.p[0],
                                            dst.s[0], m, src.w, src.h);
        case android::PLOV_CS_NV12:
            return libyuv::NV12ToARGBMatrix(src.p[0], src.s[0], src.p[1], src.s[1], dst.p[0], dst.s[0], m, src.w,
                                            src.h);
        case android::PLOV_CS_NV21:
            return libyuv::NV21ToARGBMatrix(src.p[0], src.s[0], src.p[1], src.s[1], dst.p[0], dst.s[0], m, src.w,
                                            src.h);
        // libyuv takes 16-bit planes with strides counted in samples, so the byte strides are
        // divided by two: 3840 bytes become 1920.
        case android::PLOV_CS_P010:
            return libyuv::P010ToARGBMatrix(reinterpret_cast<const uint16_t*>(src.p[0]), src.s[0] / kP010Bytes,
                                            reinterpret_cast<const uint16_t*>(src.p[1]), src.s[1] / kP010Bytes,
                                            dst.p[0], dst.s[0], m, src.w, src.h);
        default:
            return kError;
    }
}

// libyuv ARGB into one of the one-plane RGB codes.
int fromArgb(const Picture& argb, const Picture& dst) {
    if (dst.cs == android::PLOV_CS_BGRA8888) {
        // When both describe the same memory the pixels are already in place and the copy is
        // skipped.
        if (argb.p[0] != dst.p[0]) copyPicture(argb, dst);
        return kOk;
    }
    const RgbConversion* rgb = rgbConversion(dst.cs);
    return rgb ? rgb->fromArgb(argb.p[0], argb.s[0], dst.p[0], dst.s[0], argb.w, argb.h) : kError;
}

// Into one of the one-plane RGB codes by way of libyuv ARGB.
int convertThroughArgb(const Picture& src, const Picture& dst, int yuvRange) {
    // BGRA8888 is the intermediate format itself, so it is written straight into the destination.
    // Any other code needs a scratch picture of four bytes per pixel.
    if (dst.cs == android::PLOV_CS_BGRA8888) return toArgb(src, dst, yuvRange) == 0 ? kOk : kError;
    Scratch scratch;
    if (!scratch.make(android::PLOV_CS_BGRA8888, src.w, src.h)) return kError;
    if (toArgb(src, scratch.pic, yuvRange) != 0) return kError;
    return fromArgb(scratch.pic, dst) == 0 ? kOk : kError;
}

// Picks the shortest path for a pair of codes. Both pictures must already have passed describe
// with the same width and height, because the steps below take the size from src.
int convert(const Picture& src, const Picture& dst) {
    // With equal codes the samples are copied as they are; a difference in range between the two
    // records isn't converted.
    if (src.cs == dst.cs) {
        copyPicture(src, dst);
        return kOk;
    }
    const bool srcYuv = isYuv(src.cs);
    // The range belongs to the YUV side: the source's when it is YUV, otherwise the destination's,
    // which says how the RGB is to be encoded.
    const int yuvRange = srcYuv ? src.range : dst.range;
    if (dst.cs == android::PLOV_CS_YUV420) return toI420(src, dst, yuvRange) == 0 ? kOk : kError;
    // Semi-planar output is always woven from I420, so any source other than YUV420 is first
    // converted into a scratch picture.
    if (isNv(dst.cs)) {
        const Picture* i420 = &src;
        Scratch scratch;
        if (src.cs != android::PLOV_CS_YUV420) {
            if (!scratch.make(android::PLOV_CS_YUV420, src.w, src.h)) return kError;
            if (toI420(src, scratch.pic, yuvRange) != 0) return kError;
            i420 = &scratch.pic;
        }
        const int rc = dst.cs == android::PLOV_CS_NV12
                           ? libyuv::I420ToNV12(i420->p[0], i420->s[0], i420->p[1], i420->s[1], i420->p[2],
                                                i420->s[2], dst.p[0], dst.s[0], dst.p[1], dst.s[1], src.w, src.h)
                           : libyuv::I420ToNV21(i420->p[0], i420->s[0], i420->p[1], i420->s[1], i420->p[2],
                                                i420->s[2], dst.p[0], dst.s[0], dst.p[1], dst.s[1], src.w, src.h);
        return rc == 0 ? kOk : kError;
    }
    // Everything below writes one-plane RGB, so other destinations stop here.
    if (!isRgb32(dst.cs) && dst.cs != android::PLOV_CS_RGB565 && dst.cs != android::PLOV_CS_RGB888) return kError;
    // Limited BT.709 sources must branch off before the one-pass libyuv paths below. RGBA8888, and
    // RGB565 from 8-bit sources, are written directly; the rest go through toArgb, which picks the
    // exact converter itself.
    if (srcYuv && yuvRange == android::PLOV_RANGE_BT709_LIMITED) {
        if (dst.cs == android::PLOV_CS_RGBA8888) return bt709LimitedToRgba(src, dst, false);
        if (dst.cs == android::PLOV_CS_RGB565 && src.cs != android::PLOV_CS_P010) return bt709LimitedToRgb565(src, dst);
        return convertThroughArgb(src, dst, yuvRange);
    }
    // Semi-planar YUV to packed R, G, B in one pass: libyuv's RGB24 writer (bytes B, G, R) with U and V exchanged.
    if (isNv(src.cs) && dst.cs == android::PLOV_CS_RGB888) {
        const libyuv::YuvConstants* m = yuvMatrix(yuvRange, true);
        if (!m) return kError;
        // The NV21 reader is used on NV12 data, and the other way round, on purpose: it takes U
        // for V, and together with the swapped constants that turns the B, G, R output into R, G,
        // B. Changing only one of the two would give wrong colours.
        const int rc = src.cs == android::PLOV_CS_NV12
                           ? libyuv::NV21ToRGB24Matrix(src.p[0], src.s[0], src.p[1], src.s[1], dst.p[0], dst.s[0], m,
                                                       src.w, src.h)
                           : libyuv::NV12ToRGB24Matrix(src.p[0], src.s[0], src.p[1], src.s[1], dst.p[0], dst.s[0], m,
                                                       src.w, src.h);
        return rc == 0 ? kOk : kError;
    }
    // The main path, I420 to RGBA8888, in one pass: libyuv's ARGB writer with U and V exchanged.
    if (src.cs == android::PLOV_CS_YUV420 && dst.cs == android::PLOV_CS_RGBA8888) {
        const libyuv::YuvConstants* m = yuvMatrix(yuvRange, true);
        if (!m) return kError;
        // Plane 2 is passed before plane 1 to match the swapped constants from yuvMatrix(yuvRange,
        // true); the two have to change together.
        return libyuv::I420ToARGBMatrix(src.p[0], src.s[0], src.p[2], src.s[2], src.p[1], src.s[1], dst.p[0],
                                        dst.s[0], m, src.w, src.h) == 0
                   ? kOk
                   : kError;
    }
    // No exchange here: libyuv's RGB565 is the same layout as this code's, as the conversion table
    // also assumes.
    if (src.cs == android::PLOV_CS_YUV420 && dst.cs == android::PLOV_CS_RGB565) {
        const libyuv::YuvConstants* m = yuvMatrix(yuvRange, false);
        if (!m) return kError;
        return libyuv::I420ToRGB565Matrix(src.p[0], src.s[0], src.p[1], src.s[1], src.p[2], src.s[2], dst.p[0],
                                          dst.s[0], m, src.w, src.h) == 0
                   ? kOk
                   : kError;
    }
    return convertThroughArgb(src, dst, yuvRange);
}

}  // namespace

// Converts between two records of exactly the same size; any difference in width or height is
// refused. Use tazo_csc_v2 when the sizes may differ.
int tazo_csc(const PLOV_IMGB* src, PLOV_IMGB* dst) {
    if (!src || !dst || src->w[0] != dst->w[0] || src->h[0] != dst->h[0]) return kError;
    Picture s, d;
    if (!describe(src, src->w[0], src->h[0], &s) || !describe(dst, dst->w[0], dst->h[0], &d)) return kError;
    return convert(s, d);
}

// Converts only the top-left area that both pictures share. From 1920 x 1088 to 1920 x 1080 the
// last 8 rows are dropped; if the destination is larger, the part outside the area isn't written.
int tazo_csc_v2(const PLOV_IMGB* src, PLOV_IMGB* dst) {
    if (!src || !dst) return kError;
    const int w = std::min(src->w[0], dst->w[0]);
    const int h = std::min(src->h[0], dst->h[0]);
    Picture s, d;
    if (!describe(src, w, h, &s) || !describe(dst, w, h, &d)) return kError;
    return convert(s, d);
}

// Scales between records of the same code, with no colour conversion.
int tazo_rsz(const PLOV_IMGB* src, PLOV_IMGB* dst, int filter) {
    if (!src || !dst || src->cs != dst->cs) return kError;
    Picture s, d;
    if (!describe(src, src->w[0], src->h[0], &s) || !describe(dst, dst->w[0], dst->h[0], &d)) return kError;
    // Any value other than TAZO_RSZ_BOX selects bilinear filtering.
    const libyuv::FilterMode mode = filter == TAZO_RSZ_BOX ? libyuv::kFilterBox : libyuv::kFilterBilinear;
    // Starts as an error, so a code that describe accepts but no branch below scales, such as
    // RGB565, fails without touching the destination.
    int rc = kError;
    if (s.cs == android::PLOV_CS_YUV420) {
        rc = libyuv::I420Scale(s.p[0], s.s[0], s.p[1], s.s[1], s.p[2], s.s[2], s.w, s.h, d.p[0], d.s[0], d.p[1],
                               d.s[1], d.p[2], d.s[2], d.w, d.h, mode);
    } else if (isNv(s.cs)) {
        // Serves NV21 as well, since scaling treats both bytes of a chroma pair alike and keeps
        // their order.
        rc = libyuv::NV12Scale(s.p[0], s.s[0], s.p[1], s.s[1], s.w, s.h, d.p[0], d.s[0], d.p[1], d.s[1], d.w, d.h,
                               mode);
    } else if (isRgb32(s.cs)) {
        // Works on four separate bytes per pixel, so one scaler fits every channel order.
        rc = libyuv::ARGBScale(s.p[0], s.s[0], s.w, s.h, d.p[0], d.s[0], d.w, d.h, mode);
    }
    return rc == 0 ? kOk : kError;
}

namespace {

// Scratch storage of the turning path, kept per thread so that a stream of frames allocates once.
uint8_t* turnScratch(size_t bytes) {
    // Grows but never shrinks. The pointer is good only until a larger request on the same thread,
    // so an operation has to ask once for everything it needs. The bytes may hold data from an
    // earlier picture.
    thread_local std::vector<uint8_t> storage;
    if (storage.size() < bytes) storage.resize(bytes);
    return storage.data();
}

// Anything other than the three turns maps to no rotation, so the caller has to check the code
// beforehand.
libyuv::RotationMode rotationMode(int rotation) {
    switch (rotation) {
        case TAZO_ROT_90: return libyuv::kRotate90;
        case TAZO_ROT_180: return libyuv::kRotate180;
        case TAZO_ROT_270: return libyuv::kRotate270;
        default: return libyuv::kRotate0;
    }
}

// An I420 picture in a packed scratch block: planes Y, U, V of strides w, w / 2, w / 2.
struct I420View {
    uint8_t* y;
    uint8_t* u;
    uint8_t* v;
    int w;
    int h;
    // Exact only for even sizes, which tazo_rsz_rot checks first. A 4 x 2 picture takes 12 bytes:
    // Y at 0, U at 8 and V at 10.
    static size_t bytes(int w, int h) { return static_cast<size_t>(w) * h * 3 / 2; }
    static I420View at(uint8_t* base, int w, int h) {
        const size_t luma = static_cast<size_t>(w) * h;
        return I420View{base, base + luma, base + luma + luma / 4, w, h};
    }
};

}  // namespace

// Scales and turns in one call, for YUV420, NV12 and NV21. The steps are split into planes, scale,
// turn, then write to dst; semi-planar input is split because the scale and turn steps work on
// I420.
int tazo_rsz_rot(const PLOV_IMGB* src, int rotation, PLOV_IMGB* dst) {
    // The check treats TAZO_ROT_180 as the highest code, so a new rotation code above it would be
    // refused here.
    if (rotation < TAZO_ROT_NONE || rotation > TAZO_ROT_180) return kError;
    // Without a turn the plain scaler does the work, which also takes 32-bit RGB and odd sizes.
    if (rotation == TAZO_ROT_NONE) return tazo_rsz(src, dst);
    if (!src || !dst || src->cs != dst->cs) return kError;
    const bool semiPlanar = isNv(src->cs);
    if (!semiPlanar && src->cs != android::PLOV_CS_YUV420) return kError;
    Picture s, d;
    if (!describe(src, src->w[0], src->h[0], &s) || !describe(dst, dst->w[0], dst->h[0], &d)) return kError;
    // Joining the four sizes with | leaves the lowest bit set if any of them is odd.
    if ((s.w | s.h | d.w | d.h) & 1) return kError;  // 4:2:0 planes turn as whole chroma pairs
    // Scale first, in the source's orientation, to the size that turns into the destination's.
    const bool quarterTurn = rotation != TAZO_ROT_180;
    // A quarter turn swaps width and height: for a 720 x 1280 destination the picture is first
    // scaled to 1280 x 720 and then turned.
    const int sw = quarterTurn ? d.h : d.w, sh = quarterTurn ? d.w : d.h;
    const size_t splitBytes = semiPlanar ? I420View::bytes(s.w, s.h) : 0;
    // One request covers the split source, the scaled and the turned picture, in that order.
    // Separate requests could move the storage and leave the earlier views pointing at freed
    // memory.
    uint8_t* base = turnScratch(splitBytes + I420View::bytes(sw, sh) + I420View::bytes(d.w, d.h));
    I420View source{s.p[0], s.p[1], s.p[2], s.w, s.h};
    int sourceStrides[3] = {s.s[0], s.s[1], s.s[2]};
    if (semiPlanar) {
        source = I420View::at(base, s.w, s.h);
        // The NV12 splitter writes the first byte of each pair to the plane passed as U. For NV21
        // that byte is V, so the two plane pointers are exchanged for the call and exchanged back
        // afterwards, which leaves u and v naming the right samples.
        if (src->cs == android::PLOV_CS_NV21) std::swap(source.u, source.v);
        if (libyuv::NV12ToI420(s.p[0], s.s[0], s.p[1], s.s[1], source.y, s.w, source.u, s.w / 2, source.v, s.w / 2,
                               s.w, s.h) != 0) {
            return kError;
        }
        if (src->cs == android::PLOV_CS_NV21) std::swap(source.u, source.v);
        sourceStrides[0] = s.w;
        sourceStrides[1] = sourceStrides[2] = s.w / 2;
    }
    const I420View scaled = I420View::at(base + splitBytes, sw, sh);
    const I420View turned = I420View::at(base + splitBytes + I420View::bytes(sw, sh), d.w, d.h);
    // The || keeps the turn from running on a failed scale. Nothing has been written to the
    // destination yet, so an error up to here leaves it unchanged.
    if (libyuv::I420Scale(source.y, sourceStrides[0], source.u, sourceStrides[1], source.v, sourceStrides[2], s.w,
                          s.h, scaled.y, sw, scaled.u, sw / 2, scaled.v, sw / 2, sw, sh,
                          libyuv::kFilterBilinear) != 0 ||
        libyuv::I420Rotate(scaled.y, sw, scaled.u, sw / 2, scaled.v, sw / 2, turned.y, d.w, turned.u, d.w / 2,
                           turned.v, d.w / 2, sw, sh, rotationMode(rotation)) != 0) {
        return kError;
    }
    // Only this last step uses the destination's own strides; it copies the packed planes out or
    // weaves U and V back together in the order dst needs.
    int rc;
    if (!semiPlanar) {
        rc = libyuv::I420Copy(turned.y, d.w, turned.u, d.w / 2, turned.v, d.w / 2, d.p[0], d.s[0], d.p[1], d.s[1],
                              d.p[2], d.s[2], d.w, d.h);
    } else if (dst->cs == android::PLOV_CS_NV12) {
        rc = libyuv::I420ToNV12(turned.y, d.w, turned.u, d.w / 2, turned.v, d.w / 2, d.p[0], d.s[0], d.p[1], d.s[1],
                                d.w, d.h);
    } else {
        rc = libyuv::I420ToNV21(turned.y, d.w, turned.u, d.w / 2, turned.v, d.w / 2, d.p[0], d.s[0], d.p[1], d.s[1],
                                d.w, d.h);
    }
    return rc == 0 ? kOk : kError;
}
