// Codes a cover picture and its companions as HEVC intra pictures and writes them with their
// metadata into a caller's buffer as one HEIF file. Source pixels are checked by isReadable,
// brought to a 4:2:0 frame with even sides and coded by encodeFrame; the results wait in mCoded
// until write lays out the boxes. Three call orders lead there: start, then store with a builder;
// init, store per picture, then finish; or initOTF, storeCoverOTF from top to bottom, then
// finishOTF. The last two keep the output buffer in mOut and mCapacity between calls, whereas a
// builder brings its own. Errors come back as -1 and a written file as its length in bytes.
#define LOG_TAG "Corvel"

#include "corvel/Corvel.h"

#include <log/log.h>

#include <libyuv.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/opt.h>
}

#include <algorithm>
#include <climits>
#include <cstring>
#include <string>

#include "corvel/CorvelBox.h"

namespace android {

using corvel::box;
using corvel::Box;
using corvel::Bytes;
using corvel::fullBox;

namespace {

// Limit for either side, tested in isReadable and initOTF; it also keeps the rounding in codedSide
// far from int overflow.
constexpr int kMaxSide = 16384;
constexpr int kDefaultQuality = 90;
// HEVC NAL unit types. Types below 32 carry coded slices, and hvcCOf relies on the three parameter
// set types being consecutive.
constexpr int kNalVps = 32, kNalSps = 33, kNalPps = 34, kFirstNonVcl = 32;
const char kGainmapUrn[] = "urn:com:korvane:photo:2024:aux:hdrgainmap";
const char kIsoUri[] = "urn:iso:std:iso:ts:21496:-1";
const char kCameraUri[] = "urn:com:korvane:photo:2024:camerainfo";

// Freeing a frame releases only buffers it owns, so a frame that borrows the caller's planes in
// add leaves those pixels alone.
struct FrameFree {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct ContextFree {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct PacketFree {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
using FramePtr = std::unique_ptr<AVFrame, FrameFree>;

// 4:2:0 planes laid out as the still-image frames lay them: chroma of half the stride and elevation, rounded up.
int chromaStrideI420(int stride) { return (stride + 1) / 2; }
// Widened before the addition so that a huge elevation can not overflow; 5 luma rows give 3 chroma
// rows.
int64_t chromaRows(int elevation) { return (int64_t(elevation) + 1) / 2; }
int64_t chromaPlaneI420(int stride, int elevation) { return chromaStrideI420(stride) * chromaRows(elevation); }

// The HEVC encoder takes even sides of at least 16 samples.
constexpr int kMinCodedSide = 16;
// The mask rounds up to even and max lifts small sides: 5 becomes 16, 17 becomes 18, and 18 stays
// 18.
int codedSide(int v) { return std::max(kMinCodedSide, (v + 1) & ~1); }

// An 8-bit 4:2:0 frame of the coded (even) size of w x h.
FramePtr allocI420(int w, int h) {
    // Format and size must be set before av_frame_get_buffer, which derives the planes from them.
    // Because of the alignment a linesize may exceed the width, so rows have to be stepped by
    // linesize. Null is returned when either allocation fails.
    FramePtr f(av_frame_alloc());
    if (!f) return f;
    f->format = AV_PIX_FMT_YUV420P;
    f->width = codedSide(w);
    f->height = codedSide(h);
    if (av_frame_get_buffer(f.get(), 32) != 0) f.reset();
    return f;
}

// Rows [row, row + h) of the frame from a picture of the image's code and width; odd edges repeat the last pixel.
bool convertRows(const CorvelImage& img, AVFrame* f, int row) {
    // The row must be even, because a chroma row covers two luma rows and is addressed as row / 2.
    // Only the w x h samples are written; padEdges fills the rest once the whole picture is in.
    const int w = img.width(), h = img.height(), s = img.stride(), e = img.elevation();
    const uint8_t* p = img.pixels();
    uint8_t* y = f->data[0] + int64_t(row) * f->linesize[0];
    uint8_t* u = f->data[1] + int64_t(row / 2) * f->linesize[1];
    uint8_t* v = f->data[2] + int64_t(row / 2) * f->linesize[2];
    int r = -1;
    // The chroma starts after stride * elevation bytes, so spare rows below the picture are
    // stepped over. With I420, stride 64 and elevation 50, U starts at 3200 and V at 3200 + 32 *
    // 25 = 4000.
    const int64_t luma = int64_t(s) * e;
    switch (img.colorCode()) {
        case CORVEL_COLOR_I420: {
            const int cs = chromaStrideI420(s);
            r = libyuv::I420Copy(p, s, p + luma, cs, p + luma + chromaPlaneI420(s, e), cs, y, f->linesize[0], u,
                                 f->linesize[1], v, f->linesize[2], w, h);
            break;
        }
        case CORVEL_COLOR_NV12:
            // The interleaved chroma plane has the same stride as luma, since two samples stand
            // for two pixels.
            r = libyuv::NV12ToI420(p, s, p + luma, s, y, f->linesize[0], u, f->linesize[1], v, f->linesize[2], w, h);
            break;
        case CORVEL_COLOR_NV21:
            r = libyuv::NV21ToI420(p, s, p + luma, s, y, f->linesize[0], u, f->linesize[1], v, f->linesize[2], w, h);
            break;
        case CORVEL_COLOR_RGBA:  // bytes R, G, B, A: libyuv's ABGR, full-range BT.601 like the coded stream says
            r = libyuv::ABGRToJ420(p, s, y, f->linesize[0], u, f->linesize[1], v, f->linesize[2], w, h);
            break;
        default:
            return false;
    }
    return r == 0;
}

// Repeats the last column and row of a w x h picture over the rest of the coded frame.
void padEdges(AVFrame* f, int w, int h) {
    // Columns are filled before rows so that the copied last row already has its padding. A 17x5
    // picture in an 18x16 frame gets one luma column and luma rows 5 to 15, while its 9x3 chroma
    // needs no column, only rows 3 to 7. Both sides must be at least 1, as the last pixel of a row
    // is read.
    for (int c = 0; c < 3; ++c) {
        const int pw = c == 0 ? w : (w + 1) / 2, ph = c == 0 ? h : (h + 1) / 2;
        const int fw = c == 0 ? f->width : f->width / 2, fh = c == 0 ? f->height : f->height / 2;
        for (int y = 0; y < ph; ++y) {
            uint8_t* row = f->data[c] + int64_t(y) * f->linesize[c];
            memset(row + pw, row[pw - 1], size_t(fw - pw));
        }
        for (int y = ph; y < fh; ++y)
            memcpy(f->data[c] + int64_t(y) * f->linesize[c], f->data[c] + int64_t(ph - 1) * f->linesize[c], size_t(fw));
    }
}

// NAL units of an Annex-B stream, without start codes.
std::vector<std::pair<const uint8_t*, size_t>> splitAnnexB(const uint8_t* s, size_t n) {
    // The returned units point into s and stay valid only as long as that buffer does.
    std::vector<size_t> starts;
    // Written as i + 2 < n so that streams shorter than three bytes do not wrap the unsigned
    // length.
    for (size_t i = 0; i + 2 < n; ++i)
        if (s[i] == 0 && s[i + 1] == 0 && s[i + 2] == 1) {
            starts.push_back(i + 3);
            i += 2;
        }
    std::vector<std::pair<const uint8_t*, size_t>> units;
    for (size_t k = 0; k < starts.size(); ++k) {
        // A unit ends where the next 00 00 01 begins, and zeros before that are cut, such as the
        // first byte of a four-byte start code. In 00 00 00 01 40 01 00 00 00 01 42 the starts are
        // 4 and 10; the first end moves from 7 to 6, leaving 40 01. The last unit runs to n uncut.
        size_t end = k + 1 < starts.size() ? starts[k + 1] - 3 : n;
        while (k + 1 < starts.size() && end > starts[k] && s[end - 1] == 0) --end;
        units.emplace_back(s + starts[k], end - starts[k]);
    }
    return units;
}

int crfOf(int quality) {
    // A quality outside 1 to 100 counts as the default 90. A higher quality lowers the crf: 100
    // gives 6, 90 gives 11 and 1 gives 51.
    if (quality < 1 || quality > 100) quality = kDefaultQuality;
    return std::max(0, std::min(51, int(51 - quality * 0.45 + 0.5)));
}

}  // namespace

// One coded picture of the file with copies of its metadata.
struct Corvel::Coded {
    int32_t role = 0;
    int width = 0, height = 0, rotation = 0;  // the coded (even) size
    int shownWidth = 0, shownHeight = 0;       // the picture's own size, cut from the coded one by a clap
    // The parameter sets are kept bare for hvcC, while data is the finished item payload with a
    // length before each slice unit.
    Bytes vps, sps, pps, data;
    Bytes exif, icc, xmp, iso, camera;
};

// A cover that arrives in bands. rowsIn is both the number of rows received and the place of the
// next band; image is held because finishOTF reads quality, rotation and metadata from it.
struct Corvel::OtfCover {
    FramePtr frame;
    int width = 0, height = 0, code = 0, rowsIn = 0;
    sp<CorvelImage> image;
};

namespace {

// Codes the frame as one intra picture: parameter sets and the VCL units behind 4-byte lengths.
bool encodeFrame(AVFrame* frame, int quality, Corvel::Coded& out) {
    // Chosen by name because the crf and x265-params options below belong to this encoder.
    const AVCodec* codec = avcodec_find_encoder_by_name("libx265");
    if (codec == nullptr) {
        ALOGE("no HEVC encoder");
        return false;
    }
    std::unique_ptr<AVCodecContext, ContextFree> ctx(avcodec_alloc_context3(codec));
    if (!ctx) return false;
    ctx->width = frame->width;
    ctx->height = frame->height;
    ctx->pix_fmt = AV_PIX_FMT_YUV420P;
    // A video encoder does not open without a time base, even for one still picture.
    ctx->time_base = AVRational{1, 25};
    // With a group of one and no B-frames the picture is intra coded and can be decoded by itself.
    ctx->gop_size = 1;
    ctx->max_b_frames = 0;
    // RGBA input is converted to full-range samples, so the stream has to say full range too. YUV
    // input is coded under the same label without a range conversion.
    ctx->color_range = AVCOL_RANGE_JPEG;
    av_opt_set(ctx->priv_data, "preset", "ultrafast", 0);
    // Encoder options take effect only when set before avcodec_open2.
    av_opt_set_double(ctx->priv_data, "crf", crfOf(quality), 0);
    av_opt_set(ctx->priv_data, "x265-params",
               "total-frames=1:keyint=1:bframes=0:info=0:log-level=error:range=full:colorprim=bt709:"
               "transfer=iec61966-2-1:colormatrix=smpte170m:frame-threads=1",
               0);
    if (avcodec_open2(ctx.get(), codec, nullptr) != 0) {
        ALOGE("can not open the HEVC encoder (%dx%d)", frame->width, frame->height);
        return false;
    }
    frame->pts = 0;
    // The null frame starts draining. Without it the encoder may hold the single picture back
    // while it waits for more input.
    if (avcodec_send_frame(ctx.get(), frame) != 0 || avcodec_send_frame(ctx.get(), nullptr) != 0) return false;
    std::unique_ptr<AVPacket, PacketFree> pkt(av_packet_alloc());
    if (!pkt) return false;
    bool any = false;
    while (avcodec_receive_packet(ctx.get(), pkt.get()) == 0) {
        for (const auto& nal : splitAnnexB(pkt->data, size_t(pkt->size))) {
            // A NAL header takes two bytes, so anything shorter than three has no content.
            if (nal.second < 3) continue;
            // The type is the six bits below the top bit of the first byte: 0x40 gives 32, a VPS.
            const int type = (nal.first[0] >> 1) & 0x3F;
            // The bytes are copied because the unit points into the packet, which is released
            // after this loop.
            Bytes unit(nal.first, nal.first + nal.second);
            // The first set of each kind is kept and repeats are dropped. Other non-slice units,
            // such as SEI, match no branch and are left out.
            if (type == kNalVps && out.vps.empty()) out.vps = unit;
            else if (type == kNalSps && out.sps.empty()) out.sps = unit;
            else if (type == kNalPps && out.pps.empty()) out.pps = unit;
            else if (type < kFirstNonVcl) {
                // The length is big-endian and does not count itself: a unit of 300 bytes is
                // preceded by 00 00 01 2C. Its four bytes must agree with the length size given in
                // hvcCOf.
                const uint32_t n = uint32_t(unit.size());
                out.data.insert(out.data.end(), {uint8_t(n >> 24), uint8_t(n >> 16), uint8_t(n >> 8), uint8_t(n)});
                out.data.insert(out.data.end(), unit.begin(), unit.end());
                any = true;
            }
        }
        av_packet_unref(pkt.get());
    }
    // The receive loop ends on an error as well as at the end of the stream, so success is judged
    // by what was collected. hvcC can not be built if a parameter set is lacking.
    return any && !out.vps.empty() && !out.sps.empty() && !out.pps.empty();
}

// Clearing first makes null or empty input mean no metadata, and write adds no item for an empty
// one. The copy lets the caller release its data after the call.
void copyInto(Bytes& to, const void* data, int size) {
    to.clear();
    if (data != nullptr && size > 0) to.assign(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size);
}

// The decoder configuration of the parameter sets: profile, tier and level from the SPS, 8-bit 4:2:0, lengths of 4.
Box hvcCOf(const Corvel::Coded& c) {
    // Copying starts behind the two-byte NAL header and drops emulation prevention bytes, so 00 00
    // 03 00 becomes 00 00 00. Left in, they would shift the profile and level fields that are read
    // at fixed places.
    Bytes rbsp;
    for (size_t i = 2; i < c.sps.size(); ++i) {
        if (i >= 4 && c.sps[i] == 3 && c.sps[i - 1] == 0 && c.sps[i - 2] == 0) continue;
        rbsp.push_back(c.sps[i]);
    }
    Box b = box("hvcC");
    b.u8(1);
    // The first payload byte is skipped; the next twelve hold profile, tier, compatibility and
    // constraint flags and level in the order hvcC wants them. A short SPS is filled up with
    // zeros.
    for (size_t i = 1; i <= 12; ++i) b.u8(i < rbsp.size() ? rbsp[i] : 0);
    // Reserved bits are ones, so 0xFD means chroma format 1 (4:2:0) and 0xF8 a depth of 8 bits.
    // The low two bits of 0x0F are the length size minus one: 3 for the 4-byte lengths in data.
    b.u16(0xF000).u8(0xFC).u8(0xFD).u8(0xF8).u8(0xF8).u16(0).u8(0x0F);
    b.u8(3);
    // The order must follow the type numbers, as kNalVps + a names the array. The top bit declares
    // each array complete, which holds because encodeFrame keeps parameter sets out of data.
    const Bytes* units[] = {&c.vps, &c.sps, &c.pps};
    for (int a = 0; a < 3; ++a)
        b.u8(uint8_t(0x80 | (kNalVps + a))).u16(1).u16(uint16_t(units[a]->size())).bytes(*units[a]);
    return b;
}

// Anticlockwise quarter turns that show a picture stored turned by `rotation` degrees clockwise.
int irotOf(int rotation) {
    // Adding 360 brings negative angles into range: -90 becomes 270, quarter 3, and yields 1. A
    // rotation of 90 yields 3, and angles between quarters are rounded down.
    const int q = ((rotation % 360 + 360) % 360) / 90;
    return q == 1 ? 3 : q == 3 ? 1 : q;
}

}  // namespace

// Nothing is checked here; a bad layout shows only when isReadable is asked before the pixels are
// used.
CorvelImage::CorvelImage(int32_t role, int width, int height, int stride, int elevation, int rotation, int colorCode,
                         void* pixels, int pixelSize, void* exif, int exifSize)
    : mRole(role), mWidth(width), mHeight(height), mStride(stride), mElevation(elevation), mRotation(rotation),
      mColorCode(colorCode), mPixels(pixels), mPixelSize(pixelSize), mExif(exif), mExifSize(exifSize) {}

// Proves that the pixel buffer covers the bytes the later copies read, so add and storeCoverOTF
// must ask it before touching pixels. Sizes are computed in 64 bits because stride and elevation
// have no upper limit of their own.
bool CorvelImage::isReadable() const {
    if (mPixels == nullptr || mWidth <= 0 || mHeight <= 0 || mWidth > kMaxSide || mHeight > kMaxSide) return false;
    if (mElevation < mHeight || mPixelSize <= 0) return false;
    int64_t need;
    if (mColorCode == CORVEL_COLOR_RGBA) {
        if (int64_t(mStride) < int64_t(mWidth) * 4) return false;
        // The last RGBA row needs just its pixels, not a full stride: 100x10 with stride 512 needs
        // 512 * 9 + 400 = 5008 bytes.
        need = int64_t(mStride) * (mHeight - 1) + int64_t(mWidth) * 4;
    } else if (mColorCode == CORVEL_COLOR_I420) {
        if (mStride < mWidth) return false;
        // Whole planes are counted, since the later planes are found by elevation: stride 64 and
        // elevation 48 need 3072 + 2 * 768 = 4608 bytes.
        need = int64_t(mStride) * mElevation + 2 * chromaPlaneI420(mStride, mElevation);
    } else if (mColorCode == CORVEL_COLOR_NV12 || mColorCode == CORVEL_COLOR_NV21) {
        // A chroma row holds a Cb, Cr pair for every two pixels.
        if (mStride < mWidth + (mWidth & 1)) return false;
        need = int64_t(mStride) * (mElevation + chromaRows(mElevation));
    } else {
        return false;
    }
    return need <= mPixelSize;
}

// The first argument is ignored, as the role is taken from the image when it is stored. Dropping
// null here lets store dereference the entries of mOthers unchecked.
void CorvelImageBuilder::addThumbnail(int, sp<CorvelImage> image) {
    if (image != nullptr) mOthers.push_back(image);
}
void CorvelImageBuilder::addGainmap(int, sp<CorvelImage> image) {
    if (image != nullptr) mOthers.push_back(image);
}
// Left or right comes from the image's role, and write puts the left one first whichever was added
// first.
void CorvelImageBuilder::addStereo(int, sp<CorvelImage> image) {
    if (image != nullptr) mOthers.push_back(image);
}

// Defined after Coded and OtfCover are complete, so that the smart pointers to them can be
// destroyed.
Corvel::Corvel() = default;
Corvel::~Corvel() = default;

// Forgets the output buffer without touching it. mStarted is left to start and stop.
void Corvel::reset() {
    mCoded.clear();
    mOtf.reset();
    mOut = nullptr;
    mCapacity = 0;
}

// Accepts only 0, and any other value leaves the current state as it was. It discards a buffer
// given to init or initOTF, so it has to come before them; only the builder form of store requires
// it.
int Corvel::start(int value) {
    if (value != 0) {
        ALOGE("unknown start value(%d)", value);
        return -1;
    }
    reset();
    mStarted = true;
    return 0;
}

void Corvel::stop() {
    reset();
    mStarted = false;
}

// Checks, codes and then appends, so a failed picture leaves mCoded unchanged. Pixels and metadata
// are no longer needed from the caller after the return.
int Corvel::add(const CorvelImage& image, int32_t role) {
    if (!image.isReadable()) {
        ALOGE("can not read picture of role(%d): %dx%d stride(%d) elevation(%d) code(%d) size(%d)", int(role),
              image.width(), image.height(), image.stride(), image.elevation(), image.colorCode(), image.pixelSize());
        return -1;
    }
    FramePtr frame;
    // Borrowing the planes works only if no padding is needed, meaning even sides of at least 16.
    // A 17x16 picture or an NV12 one takes the converting branch.
    if (image.colorCode() == CORVEL_COLOR_I420 && image.width() == codedSide(image.width()) &&
        image.height() == codedSide(image.height())) {
        // The caller's planes go to the encoder as they are; the encoder takes its one copy.
        frame.reset(av_frame_alloc());
        if (!frame) return -1;
        // AVFrame has no const planes, hence the cast. No buffer reference is attached, so the
        // frame does not own the pixels.
        uint8_t* p = const_cast<uint8_t*>(image.pixels());
        const int64_t luma = int64_t(image.stride()) * image.elevation();
        frame->format = AV_PIX_FMT_YUV420P;
        frame->width = image.width();
        frame->height = image.height();
        frame->data[0] = p;
        frame->data[1] = p + luma;
        frame->data[2] = p + luma + chromaPlaneI420(image.stride(), image.elevation());
        frame->linesize[0] = image.stride();
        frame->linesize[1] = frame->linesize[2] = chromaStrideI420(image.stride());
    } else {
        frame = allocI420(image.width(), image.height());
        if (!frame || !convertRows(image, frame.get(), 0)) return -1;
        padEdges(frame.get(), image.width(), image.height());
    }
    auto coded = std::make_unique<Coded>();
    if (!encodeFrame(frame.get(), image.quality(), *coded)) {
        ALOGE("can not encode picture of role(%d)", int(role));
        return -1;
    }
    coded->role = role;
    // Both sizes are kept; where they differ, write adds a clap that cuts the padding off again.
    coded->width = frame->width;
    coded->height = frame->height;
    coded->shownWidth = image.width();
    coded->shownHeight = image.height();
    coded->rotation = image.rotation();
    copyInto(coded->exif, image.exif(), image.exifSize());
    copyInto(coded->icc, image.icc(), image.iccSize());
    copyInto(coded->xmp, image.xmp(), image.xmpSize());
    copyInto(coded->iso, image.iso(), image.isoSize());
    copyInto(coded->camera, image.camera(), image.cameraSize());
    mCoded.push_back(std::move(coded));
    return 0;
}

// Replaces the pictures coded before and writes at once, into the builder's own buffer rather than
// mOut. The cover gets the cover role whatever its image says; the others keep theirs.
int Corvel::store(sp<CorvelImageBuilder> builder) {
    if (!mStarted || builder == nullptr || builder->mCover == nullptr) {
        ALOGE("nothing to store");
        return -1;
    }
    mCoded.clear();
    if (add(*builder->mCover, CORVEL_ROLE_COVER) != 0) return -1;
    for (const sp<CorvelImage>& image : builder->mOthers)
        if (add(*image, image->role()) != 0) return -1;
    return write(builder->mOut, builder->mCapacity);
}

// The buffer is only noted here and written in finish, so it must stay valid until then.
int Corvel::init(void* out, int size) {
    if (out == nullptr || size <= 0) {
        ALOGE("invalid output buffer(%d)", size);
        return -1;
    }
    mCoded.clear();
    mOut = static_cast<uint8_t*>(out);
    mCapacity = size;
    return 0;
}

// The given role counts, not the image's own.
int Corvel::store(sp<CorvelImage> image, int32_t role) {
    if (mOut == nullptr || image == nullptr) return -1;
    return add(*image, role);
}

// Reaches only a cover that is already coded, so it belongs between store and finish; in the
// banded path the cover joins mCoded only in finishOTF. Null or empty data removes the camera
// item.
void Corvel::updateCameraDubuggingInformation(const void* data, int size) {
    for (auto& c : mCoded)
        if (c->role == CORVEL_ROLE_COVER) copyInto(c->camera, data, size);
}

// The coded pictures stay, so the file can be written again, for instance after new camera data.
int Corvel::finish() {
    if (mOut == nullptr) return -1;
    return write(mOut, mCapacity);
}

// The cover supplies size, color code and metadata but its pixels are not read, so it is not put
// through isReadable and its sides are tested here.
int Corvel::initOTF(sp<CorvelImage> cover, void* out, int size) {
    if (cover == nullptr || out == nullptr || size <= 0 || cover->width() <= 0 || cover->height() <= 0 ||
        cover->width() > kMaxSide || cover->height() > kMaxSide) {
        ALOGE("invalid on-the-fly cover or output");
        return -1;
    }
    mCoded.clear();
    // Filled apart from mOtf, so a failed allocation does not leave a half-built cover there.
    auto otf = std::make_unique<OtfCover>();
    otf->frame = allocI420(cover->width(), cover->height());
    if (!otf->frame) return -1;
    otf->width = cover->width();
    otf->height = cover->height();
    otf->code = cover->colorCode();
    otf->image = cover;
    mOtf = std::move(otf);
    mOut = static_cast<uint8_t*>(out);
    mCapacity = size;
    return 0;
}

int Corvel::storeCoverOTF(sp<CorvelImage> part, bool& last) {
    last = false;
    if (!mOtf || part == nullptr) return -1;
    OtfCover& c = *mOtf;
    // Bands must have the full width and arrive from top to bottom. Only the last may end on an
    // odd row, since the next would start inside a chroma row: a height of 101 can come as 50 and
    // 51, but after 51 the next band is refused.
    if (part->width() != c.width || part->colorCode() != c.code || part->height() > c.height - c.rowsIn ||
        ((c.rowsIn & 1) != 0) || !part->isReadable()) {
        ALOGE("part %dx%d code(%d) does not fit at row %d of %dx%d", part->width(), part->height(), part->colorCode(),
              c.rowsIn, c.width, c.height);
        return -1;
    }
    if (!convertRows(*part, c.frame.get(), c.rowsIn)) return -1;
    // Advanced only after a successful conversion, so a failed band can be sent again.
    c.rowsIn += part->height();
    last = c.rowsIn == c.height;
    return 0;
}

// Coded at once, before or after the cover's bands, but not after finishOTF, which drops mOtf.
int Corvel::storeThumbnailOTF(sp<CorvelImage> thumbnail) {
    if (!mOtf || thumbnail == nullptr) return -1;
    return add(*thumbnail, CORVEL_ROLE_THUMBNAIL);
}

int Corvel::storeGainmapOTF(sp<CorvelImage> gainmap) {
    if (!mOtf || gainmap == nullptr) return -1;
    return add(*gainmap, CORVEL_ROLE_GAINMAP);
}

int Corvel::finishOTF() {
    if (!mOtf || mOtf->rowsIn != mOtf->height) {
        ALOGE("cover is not complete");
        return -1;
    }
    const CorvelImage& img = *mOtf->image;
    // Padding has to wait for the last band, because it repeats the bottom row and the right
    // column.
    padEdges(mOtf->frame.get(), mOtf->width, mOtf->height);
    auto coded = std::make_unique<Coded>();
    if (!encodeFrame(mOtf->frame.get(), img.quality(), *coded)) return -1;
    coded->role = CORVEL_ROLE_COVER;
    coded->width = mOtf->frame->width;
    coded->height = mOtf->frame->height;
    coded->shownWidth = mOtf->width;
    coded->shownHeight = mOtf->height;
    coded->rotation = img.rotation();
    copyInto(coded->exif, img.exif(), img.exifSize());
    copyInto(coded->icc, img.icc(), img.iccSize());
    copyInto(coded->xmp, img.xmp(), img.xmpSize());
    copyInto(coded->iso, img.iso(), img.isoSize());
    copyInto(coded->camera, img.camera(), img.cameraSize());
    // Puts the cover ahead of the thumbnail and gain map coded earlier; write finds it by role,
    // not by place.
    mCoded.insert(mCoded.begin(), std::move(coded));
    // Frees the large frame before the file is built. img was reached through mOtf and must not be
    // used from here on.
    mOtf.reset();
    return write(mOut, mCapacity);
}

// Writes ftyp, meta and mdat of the coded pictures; the file must fit the capacity.
int Corvel::write(uint8_t* out, int capacity) {
    const Coded* cover = nullptr;
    // If several pictures have the cover role, the last one becomes the primary item.
    for (const auto& c : mCoded)
        if (c->role == CORVEL_ROLE_COVER) cover = c.get();
    if (out == nullptr || capacity <= 0 || cover == nullptr) {
        ALOGE("no cover or no output buffer");
        return -1;
    }
    // data points into mCoded, which must not change while items is in use. When it is null the
    // bytes are in own, needed for Exif because of its added prefix.
    struct Item {
        uint16_t id;
        const char* type;
        bool hidden;
        const Bytes* data;
        Bytes own;
        const char* uri;
    };
    std::vector<Item> items;
    struct Ref {
        const char* type;
        uint16_t from, to;
    };
    std::vector<Ref> refs;
    std::vector<uint16_t> stereo;
    std::vector<std::pair<uint16_t, const Coded*>> pictures;
    // Item ids start at 1, the cover's. They are 16 bits wide, as in the box versions written
    // below.
    uint16_t next = 1;
    const uint16_t coverId = next++;
    items.push_back({coverId, "hvc1", false, &cover->data, {}, nullptr});
    pictures.push_back({coverId, cover});
    for (const auto& c : mCoded) {
        if (c.get() == cover) continue;
        const uint16_t id = next++;
        const bool aux = c->role == CORVEL_ROLE_GAINMAP;
        items.push_back({id, "hvc1", aux, &c->data, {}, nullptr});
        pictures.push_back({id, c.get()});
        if (c->role == CORVEL_ROLE_THUMBNAIL) refs.push_back({"thmb", id, coverId});
        if (aux) refs.push_back({"auxl", id, coverId});
        if (c->role == CORVEL_ROLE_STEREO_LEFT) stereo.insert(stereo.begin(), id);
        if (c->role == CORVEL_ROLE_STEREO_RIGHT) stereo.push_back(id);
    }
    for (const auto& p : pictures) {
        const Coded& c = *p.second;
        if (!c.exif.empty()) {
            // The offset of the TIFF header behind the 4-byte offset field.
            const bool marker = c.exif.size() >= 6 && memcmp(c.exif.data(), "Exif\0\0", 6) == 0;
            // Data that begins with the Exif mark gets 00 00 00 06, which leads readers past it;
            // bare TIFF data gets 0.
            Bytes e = {0, 0, 0, uint8_t(marker ? 6 : 0)};
            e.insert(e.end(), c.exif.begin(), c.exif.end());
            // The item uses next as it stands and the reference then advances it, so the two lines
            // must stay in this order.
            items.push_back({next, "Exif", true, nullptr, std::move(e), nullptr});
            refs.push_back({"cdsc", next++, p.first});
        }
        if (!c.xmp.empty()) {
            items.push_back({next, "mime", true, &c.xmp, {}, nullptr});
            refs.push_back({"cdsc", next++, p.first});
        }
        if (!c.iso.empty()) {
            items.push_back({next, "uri ", true, &c.iso, {}, kIsoUri});
            refs.push_back({"cdsc", next++, p.first});
        }
        if (!c.camera.empty()) {
            items.push_back({next, "uri ", true, &c.camera, {}, kCameraUri});
            refs.push_back({"cdsc", next++, p.first});
        }
    }

    Box ftyp = box("ftyp");
    ftyp.str("heic", false).u32(0).str("mif1", false).str("heic", false);
    Box meta = fullBox("meta", 0, 0);
    meta.child(fullBox("hdlr", 0, 0).u32(0).str("pict", false).u32(0).u32(0).u32(0).str("", true));
    meta.child(fullBox("pitm", 0, 0).u16(coverId));
    Box iinf = fullBox("iinf", 0, 0);
    iinf.u16(uint16_t(items.size()));
    for (const Item& it : items) {
        Box infe = fullBox("infe", 2, it.hidden ? 1 : 0);
        // The type is exactly four characters without a terminator, while the strings after it end
        // in a zero. Only mime and uri items have the extra string.
        infe.u16(it.id).u16(0).str(it.type, false).str("", true);
        if (strcmp(it.type, "mime") == 0) infe.str("application/rdf+xml", true);
        if (it.uri != nullptr) infe.str(it.uri, true);
        iinf.child(infe);
    }
    meta.child(iinf);
    if (!refs.empty()) {
        Box iref = fullBox("iref", 0, 0);
        for (const Ref& r : refs) iref.child(box(r.type).u16(r.from).u16(1).u16(r.to));
        meta.child(iref);
    }
    Box ipco = box("ipco");
    Box ipma = fullBox("ipma", 0, 0);
    ipma.u32(uint32_t(pictures.size()));
    // Properties are numbered from 1 in the order they enter ipco, so each child must be followed
    // by one increment. An entry has 7 bits for the index below the essential flag: the first hvcC
    // is 0x81 and its ispe 0x02. Indexes must therefore not exceed 127.
    uint8_t index = 0;
    for (const auto& p : pictures) {
        const Coded& c = *p.second;
        std::vector<uint8_t> assoc;
        ipco.child(hvcCOf(c));
        assoc.push_back(uint8_t(0x80 | ++index));
        ipco.child(fullBox("ispe", 0, 0).u32(uint32_t(c.width)).u32(uint32_t(c.height)));
        assoc.push_back(++index);
        if (!c.icc.empty()) {
            ipco.child(box("colr").str("prof", false).bytes(c.icc));
            assoc.push_back(++index);
        }
        if (c.shownWidth != c.width || c.shownHeight != c.height) {
            // The clean aperture keeps the top-left shown part: its centre lies (shown - coded) / 2 off the middle.
            Box clap = box("clap");
            clap.u32(uint32_t(c.shownWidth)).u32(1).u32(uint32_t(c.shownHeight)).u32(1);
            // For 1279x719 in 1280x720 both offsets are -1/2; the cast stores the -1 as
            // 0xFFFFFFFF, its two's complement. The clap comes before irot because transforms
            // apply in order and the cut is measured in the unturned picture.
            clap.u32(uint32_t(c.shownWidth - c.width)).u32(2).u32(uint32_t(c.shownHeight - c.height)).u32(2);
            ipco.child(clap);
            assoc.push_back(uint8_t(0x80 | ++index));
        }
        if (irotOf(c.rotation) != 0) {
            ipco.child(box("irot").u8(uint8_t(irotOf(c.rotation))));
            assoc.push_back(uint8_t(0x80 | ++index));
        }
        if (c.role == CORVEL_ROLE_GAINMAP) {
            ipco.child(fullBox("auxC", 0, 0).str(kGainmapUrn, true));
            assoc.push_back(uint8_t(0x80 | ++index));
        }
        ipma.u16(p.first).u8(uint8_t(assoc.size()));
        for (uint8_t a : assoc) ipma.u8(a);
    }
    meta.child(box("iprp").child(ipco).child(ipma));
    // Written only for exactly two views, left id first. next is not used by an item, so it can
    // serve as the group's id.
    if (stereo.size() == 2) {
        Box ster = fullBox("ster", 0, 0);
        ster.u32(next).u32(2).u32(stereo[0]).u32(stereo[1]);
        meta.child(box("grpl").child(ster));
    }
    // Remembered as an index, since adding children can move them in memory.
    const size_t ilocAt = meta.children.size();
    meta.child(fullBox("iloc", 1, 0));
    uint64_t mdatData = 0;
    Bytes file;
    // The offsets depend on the header's size, so the first pass only measures it. Fields have
    // fixed widths, so the second pass yields the same size with true offsets: a 400-byte header
    // puts the first item at 408, and after 1000 bytes the next at 1408.
    for (int pass = 0; pass < 2; ++pass) {
        Box& iloc = meta.children[ilocAt];
        iloc.payload.clear();
        // 0x44 announces 4-byte offsets and 4-byte lengths; the zero byte leaves out base offset
        // and index.
        iloc.u8(0x44).u8(0x00).u16(uint16_t(items.size()));
        uint64_t at = mdatData;
        for (const Item& it : items) {
            const Bytes& d = it.data ? *it.data : it.own;
            if (at + d.size() > UINT32_MAX) return -1;
            iloc.u16(it.id).u16(0).u16(0).u16(1).u32(uint32_t(at)).u32(uint32_t(d.size()));
            at += d.size();
        }
        file.clear();
        ftyp.serializeInto(file);
        meta.serializeInto(file);
        mdatData = file.size() + 8;
    }
    uint64_t total = file.size() + 8;
    for (const Item& it : items) total += (it.data ? *it.data : it.own).size();
    // Tested before the first write, so a file that is too large leaves the output untouched. The
    // INT_MAX limit also lets the length fit the return value and the 32-bit mdat size.
    if (total > uint64_t(capacity) || total > uint64_t(INT_MAX)) {
        ALOGE("file of %llu bytes does not fit the output of %d", static_cast<unsigned long long>(total), capacity);
        return -1;
    }
    memcpy(out, file.data(), file.size());
    size_t at = file.size();
    const uint32_t mdatSize = uint32_t(total - file.size());
    const uint8_t head[8] = {uint8_t(mdatSize >> 24), uint8_t(mdatSize >> 16), uint8_t(mdatSize >> 8), uint8_t(mdatSize),
                             'm', 'd', 'a', 't'};
    memcpy(out + at, head, 8);
    at += 8;
    // Must follow the same order as the iloc loop, or the offsets would point at other items'
    // bytes.
    for (const Item& it : items) {
        const Bytes& d = it.data ? *it.data : it.own;
        if (!d.empty()) memcpy(out + at, d.data(), d.size());
        at += d.size();
    }
    return int(total);
}

}  // namespace android
