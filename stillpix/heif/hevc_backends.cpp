// The two HEVC decoder back ends of the tile decoder. The platform's libhevc kit and the maker's hune library are
// not on this system: both run on libde265 here. The libhevc-style back end hands libde265 whole access units and
// copies each picture into its own 128-byte-aligned picture block; the hune stand-in (the `hune_*`/`huned_*` calls
// below) feeds libde265 one NAL unit per call and lends out libde265's pictures with a release callback. Only 8-bit
// 4:2:0 streams are served.
#include "heif/dudavid.h"

#include <cutils/properties.h>
#include <libde265/de265.h>
#include <log/log.h>

#include <atomic>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

using android::QEMN_IMGB;

namespace {

const char* const kTagHevc = "libhevcd";
const char* const kTagHune = "libhuned_ppi";
constexpr uint32_t kLibhevcMagic = 0x4C485644;
constexpr int kAlign = 128;
constexpr int kFirstBlockSide = 512;
constexpr size_t kFirstBlockBytes = 0x60000;
// These match what setBlock computes for a 512 by 512 picture: luma takes 512 * 512 = 0x40000
// bytes, each chroma plane 256 * 256 = 0x10000, so V starts at 0x50000 and the block ends at
// 0x60000.
constexpr size_t kFirstBlockU = 0x40000, kFirstBlockV = 0x50000;
constexpr int kNalVpsType = 32;  // types below it are coded slices
constexpr int kVuiBytes = 5;
// What libde265 reports for a stream without video signal type.
constexpr int kUnspecified = 2;

// Shared by all decoders in the process, hence atomic. The two decode counters use different
// units: one libhevcd_decode call counts once for a whole access unit, while the hune side counts
// each NAL unit. A tile with three parameter sets and one slice adds 1 to the first or 4 to the
// second.
std::atomic<long> gLibhevcDecodes{0}, gHuneDecodes{0}, gHuneInits{0}, gHuneDeinits{0};

// Rounds up to a multiple of 128 for non-negative v: 500 gives 627 / 128 * 128 = 512, and 512
// stays 512.
int alignUp(int v) { return (v + kAlign - 1) / kAlign * kAlign; }

// The five VUI bytes of a decoded picture. libde265 gives the colour values, not the presence flag: a stream whose
// values are all the defaults reads as "not present", which leads to the same colour-matrix code.
void vuiOf(const de265_image* img, uint8_t out[kVuiBytes]) {
    const int full = de265_get_image_full_range_flag(img);
    const int primaries = de265_get_image_colour_primaries(img);
    const int transfer = de265_get_image_transfer_characteristics(img);
    const int matrix = de265_get_image_matrix_coefficients(img);
    out[0] = uint8_t(full != 0 || primaries != kUnspecified || transfer != kUnspecified || matrix != kUnspecified);
    out[1] = uint8_t(full);
    out[2] = uint8_t(primaries);
    out[3] = uint8_t(transfer);
    out[4] = uint8_t(matrix);
}

// Both back ends copy or lend planes as one byte per sample with half-size chroma, so other
// formats must be stopped here. Checking plane 1 covers plane 2 too, as HEVC has one bit depth for
// both chroma planes.
bool servable(const de265_image* img) {
    return de265_get_chroma_format(img) == de265_chroma_420 && de265_get_bits_per_pixel(img, 0) == 8 &&
           de265_get_bits_per_pixel(img, 1) == 8;
}

// Runs the decoder until a picture is queued, it needs input, or it fails (false).
bool decodeUntilPicture(de265_decoder_context* dec) {
    int more = 1;
    while (more && de265_peek_next_picture(dec) == nullptr) {
        const de265_error e = de265_decode(dec, &more);
        // Waiting for input is the normal end of a push without a finished picture, so it must be
        // told apart from real errors before the next test.
        if (e == DE265_ERROR_WAITING_FOR_INPUT_DATA) break;
        if (!de265_isOK(e)) return false;
    }
    return true;
}

// ---- libhevc-style back end

struct HevcCtx {
    uint32_t magic;
    // Holds the context's own address, so hevcOf also turns down a byte copy of a context that
    // sits elsewhere.
    HevcCtx* self;
    de265_decoder_context* dec;
    // Allocated once and refilled in place, so the pointer libhevcd_pull gives out stays the same
    // when the block is replaced. Its plane pointers lead into block.
    QEMN_IMGB* pic;
    void* block;
    int32_t header_decoded;
    uint8_t vui[kVuiBytes];
    bool has_vui;
};

// Turns an opaque handle into a context, or null when the marks do not match. It reads through the
// pointer, so a non-null handle must still point to readable memory.
HevcCtx* hevcOf(void* p) {
    HevcCtx* c = static_cast<HevcCtx*>(p);
    return c != nullptr && c->magic == kLibhevcMagic && c->self == c ? c : nullptr;
}

// Lays out Y, U and V one after another in a fresh block and describes it in pic. For 500 by 300
// the luma stride is 512 and the chroma stride 256, U starts at 512 * 300 = 153600, V at 153600 +
// 256 * 150 = 192000, and the block takes 230400 bytes.
bool setBlock(HevcCtx* c, int w, int h) {
    const int ls = w == kFirstBlockSide && h == kFirstBlockSide ? kFirstBlockSide : alignUp(w);
    const int cs = (ls + 1) / 2;
    const int ch = (h + 1) / 2;
    size_t bytes = size_t(ls) * h + 2 * size_t(cs) * ch;
    size_t offU = size_t(ls) * h, offV = offU + size_t(cs) * ch;
    if (ls == kFirstBlockSide && h == kFirstBlockSide) {
        bytes = kFirstBlockBytes;
        offU = kFirstBlockU;
        offV = kFirstBlockV;
    }
    void* block = nullptr;
    // The old block is freed only after this succeeds, so on failure the context keeps its former
    // picture, sizes and memory.
    if (posix_memalign(&block, kAlign, (bytes + kAlign - 1) / kAlign * kAlign) != 0) return false;
    free(c->block);
    c->block = block;
    QEMN_IMGB* p = c->pic;
    memset(p, 0, sizeof(*p));
    // takePicture compares w and h with the next picture to decide whether the block can be
    // reused, so they must describe the current block.
    p->w = w;
    p->h = h;
    p->cs = android::QEMN_CS_YUV420;
    p->s[0] = ls;
    p->s[1] = p->s[2] = cs;
    p->e[0] = h;
    p->e[1] = p->e[2] = ch;
    p->a[0] = block;
    p->a[1] = static_cast<uint8_t*>(block) + offU;
    p->a[2] = static_cast<uint8_t*>(block) + offV;
    return true;
}

// Copies libde265's next picture into the context's block (reallocated when its size differs).
int takePicture(HevcCtx* c) {
    const de265_image* img = de265_peek_next_picture(c->dec);
    if (img == nullptr) return 0;
    int rc = 1;
    if (!servable(img)) {
        ALOG(LOG_ERROR, kTagHevc, "Fatal error in decoder (%d:0x%x)", -1, 0x4000);
        rc = -1;
    } else {
        const int w = de265_get_image_width(img, 0), h = de265_get_image_height(img, 0);
        c->header_decoded = 1;
        if ((w != c->pic->w || h != c->pic->h) && !setBlock(c, w, h)) {
            ALOG(LOG_ERROR, kTagHevc, "failed to reallocate image memory");
            rc = -1;
        } else {
            for (int plane = 0; plane < 3; ++plane) {
                int stride = 0;
                const uint8_t* src = de265_get_image_plane(img, plane, &stride);
                const int pw = de265_get_image_width(img, plane), ph = de265_get_image_height(img, plane);
                uint8_t* dst = static_cast<uint8_t*>(c->pic->a[plane]);
                // Copied row by row because the two strides may differ. With a width of 500 and a
                // stride of 512, the last 12 bytes of each luma row are padding and are not
                // written.
                for (int r = 0; r < ph; ++r) memcpy(dst + size_t(r) * c->pic->s[plane], src + size_t(r) * stride, pw);
            }
            vuiOf(img, c->vui);
            c->has_vui = true;
        }
    }
    // Runs on the failure paths too; otherwise the same picture would stay at the head of the
    // queue and stop decodeUntilPicture at once.
    de265_release_next_picture(c->dec);
    return rc;
}

// ---- hune stand-in

struct HuneDecoder;

// A lent picture stays at the head of libde265's output queue until its release.
struct HunePicture {
    // releaseHunePicture casts the QEMN_IMGB pointer back to HunePicture, which works only while
    // this member sits at offset zero.
    QEMN_IMGB imgb;  // first: the decoder's users see only this
    HuneDecoder* owner;
};

struct HuneDecoder {
    de265_decoder_context* dec;
    uint8_t vui[kVuiBytes];
    bool has_vui;
    // True from huned_pull until the release callback, and allows one picture out at a time. A
    // second pull would otherwise lend the same queue head again.
    bool lent;
};

// Drops the head of libde265's queue, which is the lent picture as long as nothing else released
// it. It goes through the owner, so it must run before huned_delete, and it frees the wrapper, so
// the pointer is dead afterwards.
void releaseHunePicture(QEMN_IMGB* self) {
    HunePicture* p = reinterpret_cast<HunePicture*>(self);
    de265_release_next_picture(p->owner->dec);
    p->owner->lent = false;
    free(p);
}

// Returns the index of the first 00 of 00 00 01, or -1. For 00 00 00 01 at index 0 the answer is
// 1, so the extra leading zero falls to the unit before. Fewer than three bytes left gives -1
// without a read past the end.
int nextStartCode(const uint8_t* data, int length, int from) {
    for (int i = from; i + 2 < length; ++i)
        if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1) return i;
    return -1;
}

}  // namespace

extern "C" {

// ---- libhevc-style back end

void* libhevcd_create(int threads) {
    // Zeroed memory lets libhevcd_destroy clean up a half-built context, since the members not yet
    // set are null.
    HevcCtx* c = static_cast<HevcCtx*>(calloc(1, sizeof(HevcCtx)));
    if (c == nullptr) {
        ALOG(LOG_ERROR, kTagHevc, "ctx is NULL");
        ALOG(LOG_ERROR, kTagHevc, "can not allocate context");
        return nullptr;
    }
    c->dec = de265_new_decoder();
    if (c->dec == nullptr) {
        ALOG(LOG_ERROR, kTagHevc, "error in %s: 0x%x", "libhevcd_create", 0);
        free(c);
        return nullptr;
    }
    if (threads > 1) de265_start_worker_threads(c->dec, threads);
    c->magic = kLibhevcMagic;
    c->self = c;
    c->pic = static_cast<QEMN_IMGB*>(calloc(1, sizeof(QEMN_IMGB)));
    // The first block is made up front, so a 512 by 512 picture needs no reallocation and the
    // block test in libhevcd_decode passes.
    if (c->pic == nullptr || !setBlock(c, kFirstBlockSide, kFirstBlockSide)) {
        ALOG(LOG_ERROR, kTagHevc, c->pic == nullptr ? "failed to allocate memory" : "failed to allocate image memory");
        libhevcd_destroy(c);
        return nullptr;
    }
    return c;
}

// Takes one access unit with start codes. Returns 0 with *got telling whether a picture was
// copied, or -1 on failure. Empty input succeeds with *got at 0 and leaves the last picture as it
// was.
int libhevcd_decode(void* decoder, const uint8_t* data, int length, int* got) {
    HevcCtx* c = hevcOf(decoder);
    if (c == nullptr) return -1;
    if (c->block == nullptr) {
        ALOG(LOG_ERROR, kTagHevc, "invalid imgb buffer");
        return -1;
    }
    if (got != nullptr) *got = 0;
    if (length <= 0) return 0;
    ++gLibhevcDecodes;
    // A debug switch that makes each decode fail as a real decoder error would. The call has been
    // counted by then, so the counter still shows that this back end was tried.
    if (property_get_bool("debug.stillpix.libhevc.fail", 0)) {
        ALOG(LOG_ERROR, kTagHevc, "Fatal error in decoder (%d:0x%x)", -1, 0x4000);
        return -1;
    }
    const bool pushed = de265_isOK(de265_push_data(c->dec, data, length, 0, nullptr));
    // Marks the picture as complete, so libde265 can finish it without waiting for the start of
    // the next one.
    if (pushed) de265_push_end_of_frame(c->dec);
    if (!pushed || !decodeUntilPicture(c->dec)) {
        ALOG(LOG_ERROR, kTagHevc, "Fatal error in decoder (%d:0x%x)", -1, 0x4000);
        // Drops pending input and pictures, so that a broken unit does not spill into the next
        // call.
        de265_reset(c->dec);
        return -1;
    }
    int rc = takePicture(c);
    // libde265 can hold a finished picture back for output ordering. Flushing says no more input
    // is coming and forces it out, which ends the stream, so the decoder is reset before the next
    // unit.
    if (rc == 0) {
        ALOG(LOG_INFO, kTagHevc, "drain internal..");
        if (!de265_isOK(de265_flush_data(c->dec)) || !decodeUntilPicture(c->dec)) {
            ALOG(LOG_ERROR, kTagHevc, "error in %s: 0x%x", "drain_internal", 0);
            ALOG(LOG_ERROR, kTagHevc, "can not drain internal frame");
            de265_reset(c->dec);
            return -1;
        }
        rc = takePicture(c);
        de265_reset(c->dec);
    }
    if (rc < 0) return -1;
    if (got != nullptr) *got = rc;
    return 0;
}

// Hands out the context's own picture without checking that one was decoded; *got from
// libhevcd_decode tells that. The pixels hold until the next decode that yields a picture, the
// memory at most until destroy.
int libhevcd_pull(void* decoder, QEMN_IMGB** picture, int flush) {
    HevcCtx* c = hevcOf(decoder);
    if (c == nullptr || picture == nullptr) return -1;
    if (flush || c->block == nullptr) {
        if (c->block == nullptr) ALOG(LOG_ERROR, kTagHevc, "invalid imgb buffer");
        ALOG(LOG_ERROR, kTagHevc, "can not pull image");
        return -1;
    }
    *picture = c->pic;
    return 0;
}

// Nothing to do: the picture and its block belong to the context and are freed by
// libhevcd_destroy.
void libhevcd_release_img(void*, QEMN_IMGB*) {}

void libhevcd_destroy(void* decoder) {
    HevcCtx* c = static_cast<HevcCtx*>(decoder);
    if (c == nullptr) return;
    if (c->dec != nullptr) de265_free_decoder(c->dec);
    free(c->block);
    free(c->pic);
    free(c);
}

// Gives the values of the last copied picture. It succeeds even if the presence byte is 0, where
// libhuned_get_vui fails. With no picture yet, vui[0] is cleared so that a caller who reads only
// the request sees "not present".
int libhevcd_get_vui(void* decoder, DUDAVID_REQUEST* request) {
    HevcCtx* c = hevcOf(decoder);
    if (c == nullptr || request == nullptr) return -1;
    if (!c->has_vui) {
        ALOG(LOG_DEBUG, kTagHevc, "error in %s: 0x%x", "libhevcd_get_vui", 0);
        request->vui[0] = 0;
        return -1;
    }
    memcpy(request->vui, c->vui, kVuiBytes);
    return 0;
}

// ---- hune stand-in

int hune_init(void) {
    ++gHuneInits;
    return 0;
}

int hune_deinit(void) {
    ++gHuneDeinits;
    return 0;
}

void* huned_create(const HUNED_CDSC* desc, int* err) {
    if (desc == nullptr || desc->version != 1) {
        if (err != nullptr) *err = -1;
        return nullptr;
    }
    HuneDecoder* d = static_cast<HuneDecoder*>(calloc(1, sizeof(HuneDecoder)));
    if (d != nullptr) d->dec = de265_new_decoder();
    if (d == nullptr || d->dec == nullptr) {
        // Covers both failures: d is null, or d exists without a libde265 decoder. free accepts
        // null.
        free(d);
        if (err != nullptr) *err = -5;
        return nullptr;
    }
    if (err != nullptr) *err = 0;
    return d;
}

// Takes one NAL unit without its start code. *ready is 1 when a picture waits at the queue head,
// and a picture still lent counts as one, so it should be released before the next unit is fed.
int huned_decode(void* decoder, int codec, const uint8_t* nal, int length, int* ready) {
    HuneDecoder* d = static_cast<HuneDecoder*>(decoder);
    if (ready != nullptr) *ready = 0;
    if (d == nullptr || codec != HUNE_CODEC_HEVC || nal == nullptr || length <= 0) return -1;
    ++gHuneDecodes;
    if (!de265_isOK(de265_push_NAL(d->dec, nal, length, 0, nullptr))) return -1;
    // A coded slice ends the picture: the tiles HEIF files carry are one slice each.
    const int type = (nal[0] >> 1) & 0x3F;
    // The type is the six bits after the top bit of the first header byte: 0x26 gives 19, an IDR
    // slice, and ends the picture, while 0x40 gives 32, a VPS, and does not.
    if (type < kNalVpsType) de265_push_end_of_frame(d->dec);
    if (!decodeUntilPicture(d->dec)) return -1;
    const de265_image* img = de265_peek_next_picture(d->dec);
    if (img != nullptr && !servable(img)) return -1;
    if (ready != nullptr) *ready = img != nullptr;
    return 0;
}

// Lends the queue head without copying. A return of 0 with *picture null means nothing is ready or
// the last picture is still out, so callers must test the pointer too.
int huned_pull(void* decoder, QEMN_IMGB** picture) {
    HuneDecoder* d = static_cast<HuneDecoder*>(decoder);
    if (d == nullptr || picture == nullptr) return -1;
    *picture = nullptr;
    if (d->lent) return 0;
    const de265_image* img = de265_peek_next_picture(d->dec);
    if (img == nullptr) return 0;
    if (!servable(img)) {
        // An unservable picture is dropped here, or it would block the head of the queue for later
        // calls.
        de265_release_next_picture(d->dec);
        return -1;
    }
    HunePicture* p = static_cast<HunePicture*>(calloc(1, sizeof(HunePicture)));
    if (p == nullptr) return -1;
    p->owner = d;
    d->lent = true;
    p->imgb.w = de265_get_image_width(img, 0);
    p->imgb.h = de265_get_image_height(img, 0);
    p->imgb.cs = android::QEMN_CS_YUV420;
    for (int plane = 0; plane < 3; ++plane) {
        int stride = 0;
        // The planes point into libde265's own memory with its own strides, so they are valid only
        // until the release callback and should not be written to.
        p->imgb.a[plane] = const_cast<uint8_t*>(de265_get_image_plane(img, plane, &stride));
        p->imgb.s[plane] = stride;
        p->imgb.e[plane] = de265_get_image_height(img, plane);
    }
    p->imgb.release = releaseHunePicture;
    // Filled on pull, not on decode, so HUNE_CFG_VUI fails until the first picture has been lent.
    vuiOf(img, d->vui);
    d->has_vui = true;
    *picture = &p->imgb;
    return 0;
}

// On entry *size is the room in data; too little room or an unknown id gives -1. For the VUI it is
// set to the bytes written.
int huned_config(void* decoder, int id, void* data, int* size) {
    HuneDecoder* d = static_cast<HuneDecoder*>(decoder);
    if (d == nullptr || data == nullptr || size == nullptr) return -1;
    if (id == HUNE_CFG_FLUSH) {
        if (*size < int(sizeof(int32_t))) return -1;
        int32_t on = 0;
        // Copied bytewise, so data need not be aligned for an int32_t.
        memcpy(&on, data, sizeof(on));
        if (on == 0) return 0;
        // Succeeds even when the flush brings out no picture; huned_pull shows whether there is
        // one.
        return de265_isOK(de265_flush_data(d->dec)) && decodeUntilPicture(d->dec) ? 0 : -1;
    }
    if (id == HUNE_CFG_VUI) {
        if (*size < kVuiBytes || !d->has_vui) return -1;
        memcpy(data, d->vui, kVuiBytes);
        *size = kVuiBytes;
        return 0;
    }
    return -1;
}

// A lent picture still refers to this decoder and its memory, so it must be released first.
void huned_delete(void* decoder) {
    HuneDecoder* d = static_cast<HuneDecoder*>(decoder);
    if (d == nullptr) return;
    de265_free_decoder(d->dec);
    free(d);
}

// ---- hune back end

void* libhuned_create(int) {
    if (hune_init() != 0) {
        printf("cannot initialized hune\n");
        return nullptr;
    }
    const HUNED_CDSC desc = {1};
    int err = 0;
    void* d = huned_create(&desc, &err);
    if (d == nullptr) {
        ALOG(LOG_ERROR, kTagHune, "cannot create hune decoder(%d)", err);
        // Undoes the hune_init above, since a caller who gets null has no decoder to pass to
        // libhuned_destroy.
        hune_deinit();
    }
    return d;
}

// Feeds the units one by one and stops at the first picture, leaving the rest of the data unread.
// Running out of units without a picture is a failure, and so is data without a start code.
int libhuned_decode(void* decoder, const uint8_t* data, int length, int* got) {
    if (got != nullptr) *got = 0;
    if (decoder == nullptr || data == nullptr || length <= 2) return -1;
    // Cut at the start codes (00 00 01); units of 3 bytes or less are skipped.
    for (int at = nextStartCode(data, length, 0); at >= 0;) {
        const int begin = at + 3;
        const int next = nextStartCode(data, length, begin);
        // In 00 00 00 01 40 01 0C 01 00 00 00 01 the first unit begins at 4 and the next start
        // code is found at 9. Dropping the zero at 8 leaves bytes 4 to 7. This loses no data, as a
        // NAL unit never ends in a zero byte.
        int end = next < 0 ? length : next;
        while (next >= 0 && end > begin && data[end - 1] == 0) --end;  // the first zero of 00 00 00 01
        if (end - begin > 3) {
            int ready = 0;
            if (huned_decode(decoder, HUNE_CODEC_HEVC, data + begin, end - begin, &ready) < 0) return -1;
            if (ready) {
                if (got != nullptr) *got = 1;
                return 0;
            }
        }
        at = next;
    }
    return -1;
}

// With flush set, pictures held back for ordering are forced out first. The result of the flush is
// ignored: if it fails, the pull still reports what is in the queue, possibly a null picture with
// 0.
int libhuned_pull(void* decoder, QEMN_IMGB** picture, int flush) {
    if (flush) {
        int32_t on = 1;
        int size = sizeof(on);
        huned_config(decoder, HUNE_CFG_FLUSH, &on, &size);
    }
    return huned_pull(decoder, picture) < 0 ? -1 : 0;
}

void libhuned_release_img(void*, QEMN_IMGB* picture) {
    if (picture != nullptr && picture->release != nullptr) picture->release(picture);
}

// Balances the hune_init in libhuned_create, so it belongs to exactly one successful create.
void libhuned_destroy(void* decoder) {
    huned_delete(decoder);
    hune_deinit();
}

int libhuned_get_vui(void* decoder, DUDAVID_REQUEST* request) {
    uint8_t block[kVuiBytes] = {};
    int size = kVuiBytes;
    // A presence byte of 0 is treated like a missing VUI: a picture with limited range and 2 for
    // all three colour values ends in -1 with vui[0] at 0.
    if (huned_config(decoder, HUNE_CFG_VUI, block, &size) == 0 && block[0] != 0) {
        memcpy(request->vui, block, kVuiBytes);
        return 0;
    }
    ALOG(LOG_DEBUG, kTagHune, "error in %s: %d", "libhuned_get_vui", -1);
    request->vui[0] = 0;
    return -1;
}

// The table lets callers drive both back ends alike. The initialisers are positional and must
// follow the field order of DUDAVID_OPS. It is static and shared, so callers do not free it.
const DUDAVID_OPS* dudavid_libhevc_ops(void) {
    static const DUDAVID_OPS ops = {libhevcd_create, libhevcd_get_vui, libhevcd_decode,
                                    libhevcd_pull,   libhevcd_release_img, libhevcd_destroy};
    return &ops;
}

// Pictures from this table are on loan and must go back through its release entry, whereas the
// libhevc entry does nothing; calling it for both keeps callers independent of the back end.
const DUDAVID_OPS* dudavid_hune_ops(void) {
    static const DUDAVID_OPS ops = {libhuned_create, libhuned_get_vui, libhuned_decode,
                                    libhuned_pull,   libhuned_release_img, libhuned_destroy};
    return &ops;
}

// Each counter is read atomically, but the four reads are separate, so decoders running meanwhile
// can leave the values slightly out of step.
void dudavid_counters(DUDAVID_COUNTERS* out) {
    out->libhevc_decodes = gLibhevcDecodes;
    out->hune_decodes = gHuneDecodes;
    out->hune_inits = gHuneInits;
    out->hune_deinits = gHuneDeinits;
}

void dudavid_reset_counters(void) {
    gLibhevcDecodes = 0;
    gHuneDecodes = 0;
    gHuneInits = 0;
    gHuneDeinits = 0;
}

}  // extern "C"
