// Stands in for the vendor's on-the-fly capture JPEG encoder. For real over libjpeg-turbo: the parts are buffered to
// MCU height and encoded incrementally into scratch memory; the thumbnail is encoded by the buffer encoder and put
// into the EXIF's IFD1 with libexif; finish writes SOI, EXIF, ICC, user data and the scan into the caller's buffer.
#include <nuvra/NuvraBufferCodec.h>
#include <nuvra/NuvraCaptureOtf.h>

#include <libexif/exif-data.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>
// jpeglib needs FILE and size_t declared first.
#include <jpeglib.h>
#include <jerror.h>

namespace {

// Builds a capture JPEG from horizontal parts that arrive one after another, without holding the
// whole picture. An init call copies the metadata and starts the compressor. storeJpegCaptureOTF
// then gathers rows into a 16-row buffer that writeMcuRow compresses into a growing vector, until
// the last row closes the scan. A thumbnail may be stored at any time before finishJpegCaptureOTF,
// which puts the metadata segments in front of the scan in the caller's buffer. The Capture behind
// the handle carries this state between calls, and deinitJpegCaptureOTF frees it.
constexpr int kMcuRows = 16;
constexpr int kMaxSegment = 65535;
constexpr int kDefaultQuality = 90;
constexpr char kExifHeader[] = "Exif";  // with its zero byte: 5 bytes
constexpr char kIccHeader[] = "ICC_PROFILE";

struct ErrorManager {
    // Must stay first, because onError casts the pointer libjpeg holds back to ErrorManager.
    jpeg_error_mgr base;
    jmp_buf jump;
};
// Lands in the setjmp armed last, either in start() or in storeJpegCaptureOTF. The function that
// armed it must still be running.
void onError(j_common_ptr cinfo) { longjmp(reinterpret_cast<ErrorManager*>(cinfo->err)->jump, 1); }
// Replaces libjpeg's default, which prints messages to stderr.
void onMessage(j_common_ptr) {}

// Destination that grows a vector: it owns what it wrote whether or not compression finished.
struct VectorDestination {
    // Must stay first, because destinationOf casts cinfo->dest back to VectorDestination.
    jpeg_destination_mgr pub;
    std::vector<uint8_t> bytes;
};
constexpr size_t kFirstScanBytes = 64 * 1024;
VectorDestination* destinationOf(j_compress_ptr cinfo) { return reinterpret_cast<VectorDestination*>(cinfo->dest); }
// Resizes the buffer and points libjpeg at the same place in it again, since resize may move the
// bytes. A null next_output_byte marks a fresh start with nothing used. Otherwise the used part is
// the size less the free count: a full 65536-byte buffer grown to 131072 continues at offset 65536
// with 65536 free.
void growTo(j_compress_ptr cinfo, size_t size) {
    VectorDestination* d = destinationOf(cinfo);
    const size_t used = d->bytes.size() - (d->pub.next_output_byte == nullptr ? d->bytes.size() : d->pub.free_in_buffer);
    try {
        d->bytes.resize(size);
    } catch (const std::bad_alloc&) {
        // Passed on as a libjpeg error, because a C++ exception must not unwind through libjpeg's
        // C frames.
        cinfo->err->msg_code = JERR_OUT_OF_MEMORY;
        (*cinfo->err->error_exit)(reinterpret_cast<j_common_ptr>(cinfo));
    }
    d->pub.next_output_byte = d->bytes.data() + used;
    d->pub.free_in_buffer = d->bytes.size() - used;
}
void initDestination(j_compress_ptr cinfo) {
    // Tells growTo that no bytes are in use yet.
    destinationOf(cinfo)->pub.next_output_byte = nullptr;
    growTo(cinfo, kFirstScanBytes);
}
boolean emptyDestination(j_compress_ptr cinfo) {
    // Called with the whole buffer used, whatever free_in_buffer says.
    VectorDestination* d = destinationOf(cinfo);
    d->pub.free_in_buffer = 0;
    // Doubling keeps the number of copies small as the scan grows.
    growTo(cinfo, d->bytes.size() * 2);
    return TRUE;
}
// jpeg_finish_compress calls this last. Cutting off the unused tail makes bytes.size() the true
// JPEG length, which finishJpegCaptureOTF relies on: 131072 bytes with 31072 free become 100000.
void termDestination(j_compress_ptr cinfo) {
    VectorDestination* d = destinationOf(cinfo);
    d->bytes.resize(d->bytes.size() - d->pub.free_in_buffer);
}

// One capture, from init to deinit. cinfo points into this same object for its error manager and
// destination, so it must not be copied or moved.
struct Capture {
    jpeg_compress_struct cinfo;
    ErrorManager err;
    // Set once jpeg_start_compress has succeeded, and cleared by a libjpeg error while storing,
    // after which further parts are refused.
    bool started = false;
    // Set when the scan is complete, and required by finishJpegCaptureOTF.
    bool finished = false;
    int width = 0, height = 0, code = 0;
    // Picture rows accepted so far, which is also the picture row where the next part begins.
    int rowsIn = 0;
    // Rows of the current MCU row: luma, then two chroma planes (I420 layout), or RGBA.
    std::vector<uint8_t> y, u, v, rgba;
    // Rows waiting in the buffers above. Between successful stores of an unfinished picture this
    // is rowsIn modulo 16.
    int buffered = 0;
    // A complete JPEG of its own, including an SOI that finishJpegCaptureOTF leaves out.
    VectorDestination scan{};
    // Own copies, so the caller's metadata need not outlive init. The thumbnail is held as encoded
    // JPEG bytes.
    std::vector<uint8_t> exif, icc, user, thumbnail;
    // The caller's buffer, which is not written before finishJpegCaptureOTF and so must stay valid
    // until then.
    uint8_t* out = nullptr;
    int capacity = 0;
};

bool validCode(int code) {
    return code == WZ_COLOR_I420 || code == WZ_COLOR_RGBA8888 || code == WZ_COLOR_NV21 || code == WZ_COLOR_NV12;
}

// APP segment of `marker` around the payload, or nothing when it does not fit one segment.
void appendSegment(std::vector<uint8_t>* out, int marker, const uint8_t* prefix, size_t prefixLen, const uint8_t* data,
                   size_t len) {
    // The length field counts its own two bytes but not the marker. A 14-byte prefix with 3000
    // bytes of data gives 3016, stored high byte first as 0B C8.
    const size_t length = prefixLen + len + 2;
    if (length > size_t(kMaxSegment)) return;
    out->insert(out->end(), {0xFF, uint8_t(marker), uint8_t(length >> 8), uint8_t(length)});
    out->insert(out->end(), prefix, prefix + prefixLen);
    out->insert(out->end(), data, data + len);
}

// Compresses what is buffered and empties the buffer. At least one row must be waiting, because
// the repeated rows are taken from index `buffered - 1`.
void writeMcuRow(Capture* c) {
    JSAMPROW rows[3][kMcuRows];
    const int cw = (c->width + 1) / 2;
    if (c->code == WZ_COLOR_RGBA8888) {
        // Scanline input needs no repeated rows, as libjpeg fills up the last MCU row itself.
        for (int r = 0; r < c->buffered; ++r) {
            JSAMPROW row = c->rgba.data() + size_t(r) * c->width * 4;
            jpeg_write_scanlines(&c->cinfo, &row, 1);
        }
        c->buffered = 0;
        return;
    }
    // Rows past the picture's bottom repeat its last one.
    for (int r = 0; r < kMcuRows; ++r) rows[0][r] = c->y.data() + size_t(std::min(r, c->buffered - 1)) * c->width;
    // With 5 rows buffered there are 3 chroma rows, and pointers 3 to 7 repeat row 2.
    const int chromaRows = (c->buffered + 1) / 2;
    for (int r = 0; r < kMcuRows / 2; ++r) {
        rows[1][r] = c->u.data() + size_t(std::min(r, chromaRows - 1)) * cw;
        rows[2][r] = c->v.data() + size_t(std::min(r, chromaRows - 1)) * cw;
    }
    JSAMPARRAY planes[3] = {rows[0], rows[1], rows[2]};
    jpeg_write_raw_data(&c->cinfo, planes, kMcuRows);
    c->buffered = 0;
}

// Copies part row `r` (picture row `start + r`) into the MCU buffer at row `at`; the part's chroma rows start at
// the chroma row of its first picture row.
void bufferRow(Capture* c, const Jpeg_capture_image* part, int start, int r, int at) {
    const uint8_t* base = static_cast<const uint8_t*>(part->pixels);
    const int w = c->width, cw = (w + 1) / 2;
    if (c->code == WZ_COLOR_RGBA8888) {
        memcpy(c->rgba.data() + size_t(at) * w * 4, base + size_t(r) * part->stride, size_t(w) * 4);
        return;
    }
    memcpy(c->y.data() + size_t(at) * w, base + size_t(r) * part->stride, size_t(w));
    // One chroma row serves two picture rows, so it is copied with the even one.
    if ((start + r) % 2 != 0) return;
    // For a part starting at picture row 5, row 6 gives 3 - 2 = 1: the part's chroma row 0 still
    // belongs to rows 4 and 5.
    const int cr = (start + r) / 2 - start / 2;
    // Chroma follows `elevation` luma rows, which can be more than the part's height.
    const uint8_t* chroma = base + size_t(part->stride) * part->elevation;
    // `at` is even here like the picture row, because the buffer restarts every 16 rows. Buffer
    // row 6 goes to chroma row 3.
    const size_t cat = size_t(at / 2) * cw;
    if (c->code == WZ_COLOR_I420) {
        const int cs = (part->stride + 1) / 2, ce = (part->elevation + 1) / 2;
        memcpy(c->u.data() + cat, chroma + size_t(cr) * cs, size_t(cw));
        memcpy(c->v.data() + cat, chroma + size_t(cs) * ce + size_t(cr) * cs, size_t(cw));
    } else {
        const uint8_t* row = chroma + size_t(cr) * part->stride;
        // NV21 stores V before U, NV12 the other way round.
        const bool crFirst = c->code == WZ_COLOR_NV21;
        for (int x = 0; x < cw; ++x) {
            c->u.data()[cat + size_t(x)] = row[2 * x + (crFirst ? 1 : 0)];
            c->v.data()[cat + size_t(x)] = row[2 * x + (crFirst ? 0 : 1)];
        }
    }
}

// Sets up the compressor and writes the scan's SOI. On false the half-made compressor is left to
// the caller, and init passes it to deinitJpegCaptureOTF.
bool start(Capture* c, const Jpeg_capture_image* image) {
    c->cinfo.err = jpeg_std_error(&c->err.base);
    c->err.base.error_exit = onError;
    c->err.base.output_message = onMessage;
    jpeg_create_compress(&c->cinfo);
    if (setjmp(c->err.jump)) return false;
    c->scan.pub.init_destination = initDestination;
    c->scan.pub.empty_output_buffer = emptyDestination;
    c->scan.pub.term_destination = termDestination;
    c->cinfo.dest = &c->scan.pub;
    c->cinfo.image_width = JDIMENSION(c->width);
    c->cinfo.image_height = JDIMENSION(c->height);
    const bool rgba = c->code == WZ_COLOR_RGBA8888;
    c->cinfo.input_components = rgba ? 4 : 3;
    c->cinfo.in_color_space = rgba ? JCS_EXT_RGBA : JCS_YCbCr;
    // Depends on in_color_space set above, and resets what the lines below override.
    jpeg_set_defaults(&c->cinfo);
    // Keeps a JFIF segment out of the scan, so that the segments added at the end directly follow
    // SOI.
    c->cinfo.write_JFIF_header = FALSE;
    c->cinfo.dct_method = JDCT_ISLOW;
    jpeg_set_quality(&c->cinfo, image->quality > 0 && image->quality <= 100 ? image->quality : kDefaultQuality, TRUE);
    // 4:2:0, matching the half-size chroma buffers and the 16-row groups of writeMcuRow.
    c->cinfo.comp_info[0].h_samp_factor = c->cinfo.comp_info[0].v_samp_factor = 2;
    for (int i = 1; i < 3; ++i) c->cinfo.comp_info[i].h_samp_factor = c->cinfo.comp_info[i].v_samp_factor = 1;
    c->cinfo.raw_data_in = rgba ? FALSE : TRUE;
    jpeg_start_compress(&c->cinfo, TRUE);
    c->started = true;
    return true;
}

void* init(const Jpeg_capture_image* image, const Jpeg_user_data* user, void* out, int size) {
    // 65500 is the largest side libjpeg accepts.
    if (image == nullptr || out == nullptr || size <= 0 || image->width <= 0 || image->height <= 0 ||
        image->width > 65500 || image->height > 65500 || !validCode(image->code))
        return nullptr;
    Capture* c = new (std::nothrow) Capture();
    if (c == nullptr) return nullptr;
    c->width = image->width;
    c->height = image->height;
    c->code = image->code;
    c->out = static_cast<uint8_t*>(out);
    c->capacity = size;
    if (image->exif != nullptr && image->exifSize > 0) {
        const auto* e = static_cast<const uint8_t*>(image->exif);
        c->exif.assign(e, e + image->exifSize);
    }
    if (image->icc != nullptr && image->iccSize > 0) {
        const auto* i = static_cast<const uint8_t*>(image->icc);
        c->icc.assign(i, i + image->iccSize);
    }
    if (user != nullptr && user->data != nullptr && user->length > 0) {
        const auto* d = static_cast<const uint8_t*>(user->data);
        c->user.assign(d, d + user->length);
    }
    const int cw = (c->width + 1) / 2;
    if (c->code == WZ_COLOR_RGBA8888) {
        // One MCU row is kept instead of the picture: 256000 bytes for RGBA at width 4000.
        c->rgba.resize(size_t(c->width) * 4 * kMcuRows);
    } else {
        c->y.resize(size_t(c->width) * kMcuRows);
        c->u.resize(size_t(cw) * kMcuRows / 2);
        c->v.resize(size_t(cw) * kMcuRows / 2);
    }
    if (!start(c, image)) {
        deinitJpegCaptureOTF(c);
        return nullptr;
    }
    return c;
}

// The EXIF payload ("Exif\0\0" and TIFF) with the thumbnail in IFD1; the payload unchanged when libexif cannot read it.
std::vector<uint8_t> exifWithThumbnail(const std::vector<uint8_t>& exif, const std::vector<uint8_t>& thumbnail) {
    if (thumbnail.empty()) return exif;
    ExifData* data = exif_data_new_from_data(exif.data(), unsigned(exif.size()));
    if (data == nullptr) return exif;
    data->data = static_cast<unsigned char*>(malloc(thumbnail.size()));
    // Starts as the original payload, so a failed allocation or save below returns it unchanged.
    std::vector<uint8_t> result = exif;
    if (data->data != nullptr) {
        // Copied into malloc memory because the ExifData owns this block and frees it in
        // exif_data_unref.
        memcpy(data->data, thumbnail.data(), thumbnail.size());
        data->size = unsigned(thumbnail.size());
        unsigned char* saved = nullptr;
        unsigned int savedSize = 0;
        // libexif allocates the result, which the caller has to free. It starts with the Exif
        // header again, so no prefix is added when the segment is made.
        exif_data_save_data(data, &saved, &savedSize);
        if (saved != nullptr && savedSize > 0) result.assign(saved, saved + savedSize);
        free(saved);
    }
    exif_data_unref(data);
    return result;
}

}  // namespace

extern "C" {

void* initJpegCaptureOTF(const Jpeg_capture_image* image, void* out, int size) { return init(image, nullptr, out, size); }

void* initJpegCaptureOTF2(const Jpeg_capture_image* image, const Jpeg_user_data* user, void* out, int size) {
    return init(image, user, out, size);
}

// Takes the next part from the top down, at full picture width and of any height that still fits.
// `last` becomes true on the call that completes the picture. A refused part returns -1 with the
// rows so far kept, while a libjpeg error ends the capture.
int storeJpegCaptureOTF(void* handle, const Jpeg_capture_image* part, bool& last) {
    Capture* c = static_cast<Capture*>(handle);
    last = false;
    if (c == nullptr || !c->started || c->finished || part == nullptr || part->pixels == nullptr ||
        part->width != c->width || part->height <= 0 || part->code != c->code || part->height > c->height - c->rowsIn)
        return -1;
    const int rowBytes = c->code == WZ_COLOR_RGBA8888 ? c->width * 4 : c->width;
    // Worked out in 64 bits so that large strides cannot overflow. A YUV part with stride 4096 and
    // elevation 16 needs 98304 bytes, counted by elevation because the chroma lies behind those
    // rows.
    const int64_t need = c->code == WZ_COLOR_RGBA8888 ? int64_t(part->stride) * part->height
                                                      : int64_t(part->stride) * part->elevation * 3 / 2;
    if (part->stride < rowBytes || part->elevation < part->height || int64_t(part->size) < need) return -1;
    // Armed anew on each call, since the jump point set in start() died when that function
    // returned.
    if (setjmp(c->err.jump)) {
        c->started = false;
        return -1;
    }
    const int start = c->rowsIn;
    for (int r = 0; r < part->height; ++r) {
        bufferRow(c, part, start, r, c->buffered);
        ++c->buffered;
        ++c->rowsIn;
        // The last MCU row may be short: height 1080 gives 67 full groups and one of 8 rows.
        if (c->buffered == kMcuRows || c->rowsIn == c->height) writeMcuRow(c);
    }
    if (c->rowsIn == c->height) {
        jpeg_finish_compress(&c->cinfo);
        // Set after jpeg_finish_compress, so an error while closing the scan does not leave it
        // marked complete.
        c->finished = true;
        last = true;
    }
    return 0;
}

// Encodes the thumbnail at once and keeps the JPEG, replacing an earlier one. The buffer encoder
// has its own compressor and jump point, so a failure here returns -1 and leaves the main scan as
// it was.
int storeThumbJpegCaptureOTF(void* handle, const Jpeg_capture_image* thumbnail) {
    Capture* c = static_cast<Capture*>(handle);
    if (c == nullptr || thumbnail == nullptr || thumbnail->pixels == nullptr || thumbnail->width <= 0 ||
        thumbnail->height <= 0 || !validCode(thumbnail->code))
        return -1;
    const int s = thumbnail->stride, e = thumbnail->elevation;
    auto* base = static_cast<uint8_t*>(thumbnail->pixels);
    void* planes[3] = {base, base + size_t(s) * e, nullptr};
    int strides[3] = {s, s, 0};
    if (thumbnail->code == WZ_COLOR_I420) {
        strides[1] = strides[2] = (s + 1) / 2;
        // I420 puts V behind U. With stride 160 and elevation 120, U starts at 19200 and V at
        // 24000.
        planes[2] = base + size_t(s) * e + size_t((s + 1) / 2) * ((e + 1) / 2);
    }
    // Four bytes a pixel, with a floor of 4096 because the headers outweigh the samples in a tiny
    // picture.
    std::vector<uint8_t> jpeg(std::max<size_t>(size_t(thumbnail->width) * thumbnail->height * 4, 4096));
    unsigned char* out = jpeg.data();
    int size = int(jpeg.size());
    if (WzjpgEncodeToBuffer7(&out, &size, planes, strides, thumbnail->width, thumbnail->height, thumbnail->code,
                             thumbnail->quality > 0 ? thumbnail->quality : kDefaultQuality, nullptr, 0, nullptr) != 1)
        return -1;
    // `size` went in as the capacity and came back as the encoded length.
    c->thumbnail.assign(jpeg.begin(), jpeg.begin() + size);
    return 0;
}

// Assembles the file and returns its length, or -1 when the scan is incomplete or the result
// exceeds the caller's buffer. The capture itself is not changed, and the handle still has to be
// released.
int finishJpegCaptureOTF(void* handle) {
    Capture* c = static_cast<Capture*>(handle);
    if (c == nullptr || !c->finished || c->scan.bytes.size() < 2) return -1;
    std::vector<uint8_t> head = {0xFF, 0xD8};
    if (!c->exif.empty()) {
        const bool bare = c->exif.size() >= sizeof(kExifHeader) && memcmp(c->exif.data(), kExifHeader, sizeof(kExifHeader)) == 0;
        const bool segment = c->exif.size() >= 4 && c->exif[0] == 0xFF && c->exif[1] == 0xE1;
        // Both forms are reduced to the bare payload. For a ready segment the first 4 bytes,
        // marker and length, are dropped, and data in neither form is left out.
        std::vector<uint8_t> payload = bare ? c->exif : segment ? std::vector<uint8_t>(c->exif.begin() + 4, c->exif.end())
                                                                : std::vector<uint8_t>();
        if (!payload.empty()) {
            payload = exifWithThumbnail(payload, c->thumbnail);
            appendSegment(&head, 0xE1, nullptr, 0, payload.data(), payload.size());
        }
    }
    if (!c->icc.empty()) {
        // Already an APP2 segment, so it goes in as it stands, including further segments behind
        // the first.
        if (c->icc.size() >= 4 && c->icc[0] == 0xFF && c->icc[1] == 0xE2) {
            head.insert(head.end(), c->icc.begin(), c->icc.end());
        } else if (c->icc.size() >= sizeof(kIccHeader) && memcmp(c->icc.data(), kIccHeader, sizeof(kIccHeader)) == 0) {
            appendSegment(&head, 0xE2, nullptr, 0, c->icc.data(), c->icc.size());
        } else {
            // The identifier with its zero byte, then chunk number 1 of 1.
            const uint8_t prefix[14] = {'I', 'C', 'C', '_', 'P', 'R', 'O', 'F', 'I', 'L', 'E', 0, 1, 1};
            appendSegment(&head, 0xE2, prefix, sizeof(prefix), c->icc.data(), c->icc.size());
        }
    }
    if (!c->user.empty()) {
        // Data that begins with an APP0 to APP15 marker is taken as a ready segment, and anything
        // else is wrapped in APP4.
        if (c->user.size() >= 2 && c->user[0] == 0xFF && c->user[1] >= 0xE0 && c->user[1] <= 0xEF)
            head.insert(head.end(), c->user.begin(), c->user.end());
        else
            appendSegment(&head, 0xE4, nullptr, 0, c->user.data(), c->user.size());
    }
    const std::vector<uint8_t>& scan = c->scan.bytes;
    // Less 2 because `head` already holds the SOI and the scan's own is skipped. The check comes
    // before the copies, so a buffer that is too small is left untouched.
    const size_t total = head.size() + scan.size() - 2;
    if (total > size_t(c->capacity)) return -1;
    memcpy(c->out, head.data(), head.size());
    memcpy(c->out + head.size(), scan.data() + 2, scan.size() - 2);
    return int(total);
}

// Needed after success and failure alike, and accepts null. The output buffer remains the
// caller's.
void deinitJpegCaptureOTF(void* handle) {
    Capture* c = static_cast<Capture*>(handle);
    if (c == nullptr) return;
    jpeg_destroy_compress(&c->cinfo);
    delete c;
}

}  // extern "C"
