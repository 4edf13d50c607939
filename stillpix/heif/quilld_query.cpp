// HEIF parser queries: item IDs, image descriptions, grid descriptors, Exif/XMP and coded data of a parsed context.
#include <log/log.h>
#include <stdlib.h>
#include <string.h>

#include "heif/quilld.h"
#include "heif/QuillFcc.h"

namespace {

using quill::fcc;

const char* const kTag = "quilld";
const char* const kTagUtil = "quill_util";
// Written in front of each NAL unit by quilld_get_image_frm, in place of the length prefix stored
// in the file.
constexpr uint8_t kStartCode[4] = {0, 0, 0, 1};
constexpr uint32_t kExifHeaderOffsetBytes = 4;
constexpr int kMaxNalLengthSize = 4;

// The null test comes first because the other two read through ctx. The self test also rejects a
// byte copy of a context, since the copied self still holds the old address.
bool valid(const QUILLD_CTX* ctx) { return ctx != nullptr && ctx->magic == QUILLD_MAGIC && ctx->self == ctx; }

// The returned pointer refers to an element of the context's own item array, so callers must not
// free it. name is the public function to show in the warning.
QUILLD_ITEM* lookup(QUILLD_CTX* ctx, uint32_t id, const char* name) {
    uint32_t index = 0;
    if (quilld_find_itemIndex(ctx->meta.items, ctx->item_cnt, id, &index) != 0) {
        ALOG(LOG_WARN, kTag, "%s : valid index for item(%d) could not be found", name, int(id));
        return nullptr;
    }
    return &ctx->meta.items[index];
}

const QUILLD_PROPERTY* property(const QUILLD_CTX* ctx, int32_t index) {
    // The negative test must precede the cast, as -1 would turn into a huge unsigned value.
    // Callers treat a null result as "property absent", not as an error.
    if (ctx->meta.properties == nullptr || index < 0 || uint32_t(index) >= ctx->property_cnt) return nullptr;
    return &ctx->meta.properties[index];
}

// Returns the first matching slot; the same index is then used with ref_to_cnt and ref_to.
int findRef(const QUILLD_ITEM* item, uint32_t type) {
    for (int r = 0; r < item->ref_cnt; ++r)
        if (item->ref_type[r] == type) return r;
    return -1;
}

// Whether [offset, offset + length) lies inside the data.
bool inData(const QUILLD_CTX* ctx, uint64_t offset, uint64_t length) {
    // Subtracting instead of adding offset and length keeps the test free of overflow. With
    // total_size 100 and offset 90, lengths up to 10 pass; offset 100 passes only with length 0.
    return ctx->total_size >= 0 && offset <= uint64_t(ctx->total_size) && length <= uint64_t(ctx->total_size) - offset;
}

// Whether length bytes of the item at its offset plus skip lie in the file or in idat.
bool itemBytesPresent(const QUILLD_CTX* ctx, const QUILLD_ITEM* item, uint64_t skip, uint64_t length) {
    // Without this test, data_offset + skip could wrap round to a small offset that passes the
    // range checks.
    if (item->data_offset > UINT64_MAX - skip) return false;
    const uint64_t at = item->data_offset + skip;
    // For construction method 1 the offset counts from the start of idat; other values are checked
    // as offsets into the file.
    if (item->construction_method == 1) return at <= ctx->idat_len && length <= ctx->idat_len - at;
    return inData(ctx, at, length);
}

// Reads length bytes of the item at its offset plus skip, from the file or from idat.
int readItemBytes(QUILLD_CTX* ctx, const QUILLD_ITEM* item, uint64_t skip, uint64_t length, uint8_t* out) {
    // Gives -6 for a range outside the data or a short read and -1 for a failed seek. A read from
    // the file moves the position of the shared handle, so later readers have to seek for
    // themselves.
    if (!itemBytesPresent(ctx, item, skip, length)) return -6;
    const uint64_t at = item->data_offset + skip;
    if (item->construction_method == 1) {
        memcpy(out, ctx->idat + at, length);
        return 0;
    }
    const int64_t pos = int64_t(at);
    if (ctx->io.setpos(ctx->handle, &pos) != 0) return -1;
    return ctx->io.read(ctx->handle, out, int64_t(length)) == int64_t(length) ? 0 : -6;
}

int gridInfo(QUILLD_CTX* ctx, const QUILLD_ITEM* item, QUILLD_GRID_INFO* grid) {
    // These values from the item stand until a complete descriptor replaces width and height.
    // Rotation always comes from the item, as the descriptor code below never sets it.
    grid->output_width = item->u.image.width;
    grid->output_height = item->u.image.height;
    grid->rotation = item->u.image.rotation;
    const uint8_t* data = nullptr;
    uint64_t size = 0;
    uint8_t* owned = nullptr;
    if (item->construction_method == 1) {
        if (ctx->idat == nullptr || item->data_offset >= ctx->idat_len) {
            ALOG(LOG_WARN, kTag, "%s : grid data is abnormal", "quilld_get_info_item");
            return -2;
        }
        // The idat bytes are used in place and owned stays null, which makes the final free a
        // no-op. The size is all that remains of idat after the offset, not the item's
        // data_length.
        data = ctx->idat + item->data_offset;
        size = ctx->idat_len - item->data_offset;
    } else if (item->construction_method == 0) {
        if (!inData(ctx, item->data_offset, item->data_length)) return -6;
        // malloc(0) may return null, so at least one byte is requested and null can only mean that
        // memory ran out.
        owned = static_cast<uint8_t*>(malloc(item->data_length > 0 ? item->data_length : 1));
        if (owned == nullptr) return -5;
        const int r = readItemBytes(ctx, item, 0, item->data_length, owned);
        if (r != 0) {
            free(owned);
            return r;
        }
        data = owned;
        size = item->data_length;
    } else {
        // Any other construction method succeeds with the item's dimensions, leaving rows and
        // columns as the caller set them.
        return 0;
    }
    // Bit 0 of the second byte selects 32-bit output dimensions, which need 12 bytes in total;
    // 16-bit ones need 8. The size test guards the read of data[1].
    const bool wide = size >= 2 && (data[1] & 1) != 0;
    const uint64_t need = wide ? 12 : 8;
    int result = 0;
    if (size < need) {
        ALOG(LOG_WARN, kTag, "%s : grid data size is invalid(%llu)", "quilld_get_info_item", (unsigned long long)size);
        result = -2;
    } else {
        // The counts are stored minus one, so a byte of 1 means 2 rows and 255 means 256.
        grid->rows = data[2] + 1u;
        grid->columns = data[3] + 1u;
        if (wide) {
            grid->output_width = (uint32_t(data[4]) << 24) | (uint32_t(data[5]) << 16) | (uint32_t(data[6]) << 8) | data[7];
            grid->output_height =
                (uint32_t(data[8]) << 24) | (uint32_t(data[9]) << 16) | (uint32_t(data[10]) << 8) | data[11];
        } else {
            // Big-endian: bytes 0x0F 0xC0 give 0x0FC0, a width of 4032.
            grid->output_width = (uint32_t(data[4]) << 8) | data[5];
            grid->output_height = (uint32_t(data[6]) << 8) | data[7];
        }
    }
    free(owned);
    return result;
}

// Serves the first Exif or mime item that refers to itemId and caches its bytes in that item. The
// item keeps ownership of the buffer handed out, so callers must not free it. When no item refers
// to itemId, the result is 0 and out is left untouched, so it should be initialised beforehand.
int metaData(QUILLD_CTX* ctx, uint32_t itemId, int kind, QUILLD_DATA* out) {
    const uint32_t type = kind == QUILLD_INFO_EXIF ? fcc("Exif") : fcc("mime");
    for (uint32_t i = 0; i < ctx->item_cnt; ++i) {
        QUILLD_ITEM* m = &ctx->meta.items[i];
        if (m->item_type != type) continue;
        bool refers = false;
        // The reference type is not looked at: itemId may be a target in any of the item's
        // reference lists.
        for (int r = 0; r < m->ref_cnt && !refers; ++r)
            for (uint16_t t = 0; t < m->ref_to_cnt[r] && !refers; ++t) refers = m->ref_to[r][t] == itemId;
        if (!refers) continue;
        QUILLD_ITEM_META& meta = m->u.meta;
        // A matching state also covers an earlier empty result, which is then returned again as
        // null and size 0.
        if (meta.load_state == uint32_t(kind)) {
            out->data = meta.loaded_data;
            out->size = meta.loaded_size;
            return 0;
        }
        // The pointer is cleared straight after the free so that a failure further down cannot
        // leave a dangling one in the item.
        free(meta.loaded_data);
        meta.loaded_data = nullptr;
        meta.loaded_size = 0;
        meta.load_state = uint32_t(kind);
        const uint64_t skip = kind == QUILLD_INFO_EXIF ? kExifHeaderOffsetBytes : 0;
        // An Exif item of 4 bytes or fewer has nothing behind its header and yields empty data
        // with result 0; one of 5 bytes yields a single byte. Sizes beyond 32 bits end the same
        // way because the size fields are 32 bits wide.
        if (m->data_length < skip + 1 || m->data_length - skip > UINT32_MAX) {
            out->data = nullptr;
            out->size = 0;
            return 0;
        }
        const uint64_t size = m->data_length - skip;
        // Nothing is allocated for bytes the file or its idat does not hold.
        if (!itemBytesPresent(ctx, m, skip, size)) {
            // The state was set ahead of the load, so each failure path puts it back to 0;
            // otherwise the next call would take the failure for a cached empty result.
            meta.load_state = 0;
            return -6;
        }
        uint8_t* buf = static_cast<uint8_t*>(malloc(size));
        if (buf == nullptr) {
            meta.load_state = 0;
            return -5;
        }
        const int r = readItemBytes(ctx, m, skip, size, buf);
        if (r != 0) {
            free(buf);
            meta.load_state = 0;
            return r;
        }
        meta.loaded_data = buf;
        meta.loaded_size = uint32_t(size);
        out->data = buf;
        out->size = uint32_t(size);
        return 0;
    }
    return 0;
}

}  // namespace

extern "C" {

// Tries two direct guesses for consecutive IDs before scanning. An ID below that of the first item
// is rejected at once, which relies on the first item having the lowest ID. ID 0 is never found.
int quilld_find_itemIndex(const QUILLD_ITEM* items, uint32_t count, uint32_t id, uint32_t* out) {
    if (items == nullptr || count == 0 || id < items[0].item_id) return -1;
    // Fits IDs numbered from 1: ID 5 sits at index 4. The stored ID is compared, so a gap in the
    // numbering just falls through.
    if (id >= 1 && id < count && items[id - 1].item_id == id) {
        *out = id - 1;
        return 0;
    }
    // Fits consecutive IDs with another start: with 10 items from ID 20, ID 23 gives index 3. It
    // also catches the last item of a list numbered from 1, where id equals count.
    if (id >= count && id - items[0].item_id < count && items[id - items[0].item_id].item_id == id) {
        *out = id - items[0].item_id;
        return 0;
    }
    for (uint32_t i = 0; i < count; ++i) {
        if (items[i].item_id == id && id != 0) {
            *out = i;
            return 0;
        }
    }
    ALOG(LOG_INFO, kTagUtil, "itemIndex could not be found. item_id : %d, item_cnt : %u", int(id), count);
    return -1;
}

int quilld_get_image_id(QUILLD_CTX* ctx, int kind, int32_t refId, int32_t* outId) {
    if (!valid(ctx) || outId == nullptr) return -1;
    if (kind == QUILLD_IMAGE_PRIMARY) {
        *outId = ctx->primary_id;
        uint32_t index = 0;
        if (quilld_find_itemIndex(ctx->meta.items, ctx->item_cnt, ctx->primary_id, &index) == 0) {
            const uint32_t t = ctx->meta.items[index].item_type;
            // Only hvc1 and grid primaries are kept; another type is replaced by the first
            // displayable image, provided there is one.
            if (t != fcc("hvc1") && t != fcc("grid") && ctx->displayable_cnt > 0) {
                ALOG(LOG_INFO, kTag, "cover image(%c%c%c%c) is not supported. set cover image to the first displayable image",
                     char(t >> 24), char(t >> 16), char(t >> 8), char(t));
                *outId = int32_t(ctx->displayable[0]);
            }
        }
        return 0;
    }
    // Other kinds report success without writing outId.
    if (kind != QUILLD_IMAGE_THUMBNAIL && kind != QUILLD_IMAGE_AUX) return 0;
    const uint32_t ref = refId == -1 ? ctx->primary_id : uint32_t(refId);
    const uint32_t type = kind == QUILLD_IMAGE_THUMBNAIL ? fcc("thmb") : fcc("auxl");
    for (uint32_t i = 0; ctx->meta.items != nullptr && i < ctx->item_cnt; ++i) {
        const QUILLD_ITEM& it = ctx->meta.items[i];
        const int r = findRef(&it, type);
        // Thumbnails and auxiliary images point at their master image, so the search runs over the
        // referring items. Only the first target of the first matching reference is compared.
        if (r >= 0 && it.ref_to_cnt[r] > 0 && it.ref_to[r][0] == ref) {
            *outId = it.item_id;
            return 0;
        }
    }
    *outId = -1;
    return -1;
}

// The icc, config and tile_cnt fields are written only in the cases below, so the caller should
// clear info first. The data pointers refer to the context's properties and are not copies.
int quilld_get_info_image(QUILLD_CTX* ctx, uint32_t id, QUILLD_IMAGE_INFO* info) {
    if (!valid(ctx) || info == nullptr) return -1;
    QUILLD_ITEM* item = lookup(ctx, id, "quilld_get_info_image");
    if (item == nullptr) return -1;
    const uint32_t t = item->item_type;
    if (t == fcc("jpeg") || t == fcc("grid") || t == fcc("hvc1")) {
        info->width = item->u.image.width;
        info->height = item->u.image.height;
        info->rotation = item->u.image.rotation;
        info->codec = t == fcc("jpeg") ? QUILLD_CODEC_JPEG : (t == fcc("hvc1") ? QUILLD_CODEC_HEVC : 0);
        info->config = nullptr;
        info->config_len = 0;
        if (t != fcc("jpeg")) {
            if (const QUILLD_PROPERTY* c = property(ctx, item->u.image.colr_index)) {
                info->icc = c->data;
                info->icc_len = c->value2;
            }
        }
        if (t == fcc("hvc1")) {
            if (const QUILLD_PROPERTY* h = property(ctx, item->u.image.hvcc_index)) {
                info->config = h->data;
                info->config_len = h->value2;
            }
        }
    }
    const int r = findRef(item, fcc("dimg"));
    // For a grid, this is the number of IDs that quilld_get_list_referenceto can deliver.
    if (r >= 0) info->tile_cnt = item->ref_to_cnt[r];
    info->flags = item->flags;
    return 0;
}

// The kind decides what out must point to: QUILLD_GRID_INFO for a grid, QUILLD_DATA for Exif and
// XMP.
int quilld_get_info_item(QUILLD_CTX* ctx, uint32_t id, int kind, void* out) {
    if (!valid(ctx) || out == nullptr) return -1;
    QUILLD_ITEM* item = lookup(ctx, id, "quilld_get_info_item");
    if (item == nullptr) return -1;
    if (kind == QUILLD_INFO_GRID) {
        if (item->item_type != fcc("grid")) return -2;
        return gridInfo(ctx, item, static_cast<QUILLD_GRID_INFO*>(out));
    }
    if (kind == QUILLD_INFO_EXIF || kind == QUILLD_INFO_XMP) return metaData(ctx, id, kind, static_cast<QUILLD_DATA*>(out));
    return -2;
}

// Delivers hvc1 data with start codes in place of length prefixes, and other data unchanged. A
// null buffer only measures the size, and a bufferSize of 0 or less means no limit is checked.
// outSize stays 0 on every error.
int quilld_get_image_frm(QUILLD_CTX* ctx, uint32_t id, uint8_t* buffer, int64_t bufferSize, uint32_t* outSize) {
    if (!valid(ctx) || outSize == nullptr) return -1;
    *outSize = 0;
    QUILLD_ITEM* item = lookup(ctx, id, "quilld_get_image_frm");
    if (item == nullptr) return -1;
    uint32_t nalSize = 0;
    if (item->item_type == fcc("hvc1")) {
        if (const QUILLD_PROPERTY* h = property(ctx, item->u.image.hvcc_index)) nalSize = h->nal_length_size;
    } else if (item->item_type != fcc("jpeg")) {
        return -1;
    }
    if (item->construction_method != 0) return -1;
    // The coded data must lie inside the file; its size is reported in 32 bits.
    if (!inData(ctx, item->data_offset, item->data_length) || item->data_length > UINT32_MAX) return -6;
    const int64_t pos = int64_t(item->data_offset);
    if (ctx->io.setpos(ctx->handle, &pos) != 0) return -1;
    int64_t remaining = int64_t(item->data_length);
    if (remaining <= 0) return 0;
    if (nalSize == 0) {
        if (buffer != nullptr && (bufferSize <= 0 || bufferSize >= remaining)) {
            if (ctx->io.read(ctx->handle, buffer, remaining) != remaining) return -6;
        }
        // A buffer that is too small gets no data, yet the call returns 0 with the full size, so
        // the caller must compare outSize with its bufferSize.
        if (buffer != nullptr && bufferSize > 0 && bufferSize < remaining)
            ALOG(LOG_WARN, kTag, "Warning! TOOSMALLBUF: buffer %d bytes, frame size %d bytes", int(bufferSize),
                 int(remaining));
        *outSize = uint32_t(remaining);
        return 0;
    }
    uint64_t written = 0;
    while (remaining > 0) {
        if (bufferSize > 0 && written > uint64_t(bufferSize)) return -4;
        uint8_t len[kMaxNalLengthSize];
        if (ctx->io.read(ctx->handle, len, nalSize) != int64_t(nalSize)) return -6;
        remaining -= nalSize;
        // A length prefix with no byte after it is an error.
        if (remaining <= 0) return -3;
        int64_t nal = 0;
        for (uint32_t i = 0; i < nalSize; ++i) nal = (nal << 8) | len[i];
        // A length running past the item is cut to what is left: 500 declared with 300 remaining
        // copies 300.
        if (nal > remaining) nal = remaining;
        // The output can outgrow the item: with 2-byte prefixes, a 10-byte NAL unit takes 12 bytes
        // in the file and 14 in the buffer.
        if (bufferSize > 0 && written + 4 + uint64_t(nal) > uint64_t(bufferSize)) return -4;
        if (buffer != nullptr) {
            memcpy(buffer + written, kStartCode, 4);
            if (nal > 0 && ctx->io.read(ctx->handle, buffer + written + 4, nal) != nal) return -6;
        } else if (nal > 0 && ctx->io.skip(ctx->handle, &nal) != 0) {
            return -6;
        }
        remaining -= nal;
        written += 4 + uint64_t(nal);
    }
    if (written > UINT32_MAX) return -4;
    *outSize = uint32_t(written);
    return 0;
}

int quilld_get_list_referenceto(QUILLD_CTX* ctx, uint32_t id, uint32_t* out, uint32_t n) {
    if (!valid(ctx)) return -1;
    QUILLD_ITEM* item = lookup(ctx, id, "quilld_get_list_referenceto");
    if (item == nullptr) return -1;
    if (item->ref_cnt == 0) {
        ALOG(LOG_WARN, kTag, "%s : item reference info is abnormal", "quilld_get_list_referenceto");
        return -1;
    }
    const int r = findRef(item, fcc("dimg"));
    if (r < 0) return 0;
    // Copies at most n IDs and does not report how many; entries of out beyond the list keep their
    // old values.
    for (uint32_t i = 0; i < n && i < item->ref_to_cnt[r]; ++i) out[i] = item->ref_to[r][i];
    return 0;
}

}  // extern "C"
