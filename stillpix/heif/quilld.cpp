// HEIF box parser: the box walk, the box handlers and property resolution.
#include "heif/quilld.h"
#include "heif/QuillFcc.h"

#include <log/log.h>

#include <stdlib.h>
#include <string.h>

namespace {

using quill::fcc;

// Turns the boxes of a HEIF image into tables of items, properties and associations held in one
// QUILLD_CTX. quilld_create opens the data and runs quilld_parse, which reads box headers in
// order, finds a handler by binary search and lets it read within ctx->read_limit. Handlers build
// on each other through the context: infe needs the tables made by iinf or iloc, references need
// the item IDs, and property boxes need the slots made by ipco. After the walk, resolveProperties
// copies associated properties into the items. quilld_delete closes the handle and frees what the
// context owns.
const char* const kTagCtx = "quilld";
const char* const kTagParse = "quilld_parse";
const char* const kTagHandlers = "quilld_handlers";

constexpr uint32_t kMaxUnknownBoxes = 8192;
constexpr uint32_t kMaxItemCount = 14510024;
constexpr uint64_t kMaxIpcoPayload = 1073741823;
constexpr uint64_t kMaxColrPayload = 0x7FFFFFFF;
constexpr uint64_t kMaxAssociations = 0x20000000;
constexpr uint32_t kMaxAuxTypeLen = 256;
constexpr uint64_t kMinInfeBytes = 12;
// An iloc entry without optional fields: item ID, data reference index and extent count, 2 bytes
// each.
constexpr uint64_t kMinIlocItemBytes = 6;
constexpr uint32_t kHandlerNameMax = 255;
// Bytes in hvcC ahead of the one whose low two bits give the NAL length size.
constexpr int kHvccSkipBytes = 21;
constexpr uint8_t kNalVps = 32, kNalSps = 33, kNalPps = 34;
// Annex B start code, written in front of each parameter set in place of its 16-bit length.
constexpr uint8_t kStartCode[4] = {0, 0, 0, 1};

// Reads bounded by the end of the current box (and the data): nothing is read past it.
bool rd(const QEMN_MFAL* io, void* h, QUILLD_CTX* ctx, void* buf, uint64_t n) {
    int64_t pos = 0;
    if (io->getpos(h, &pos) != 0 || pos < 0) return false;
    // With the position past the limit the difference is negative and turns into a huge unsigned
    // value, so the second test is what refuses it.
    if (n > uint64_t(ctx->read_limit - pos) || pos > ctx->read_limit) return false;
    if (n == 0) return true;
    return io->read(h, buf, int64_t(n)) == int64_t(n);
}

// Builds a big-endian number of 0 to 8 bytes: 00 00 01 02 gives 258, and a width of 0 gives 0. The
// output is written on success alone.
bool rdBe(const QEMN_MFAL* io, void* h, QUILLD_CTX* ctx, uint64_t* out, int bytes) {
    uint8_t b[8];
    if (bytes < 0 || bytes > 8 || !rd(io, h, ctx, b, uint64_t(bytes))) return false;
    uint64_t v = 0;
    for (int i = 0; i < bytes; ++i) v = (v << 8) | b[i];
    *out = v;
    return true;
}

bool rd8(const QEMN_MFAL* io, void* h, QUILLD_CTX* ctx, uint8_t* v) {
    uint64_t x;
    if (!rdBe(io, h, ctx, &x, 1)) return false;
    *v = uint8_t(x);
    return true;
}
bool rd16(const QEMN_MFAL* io, void* h, QUILLD_CTX* ctx, uint16_t* v) {
    uint64_t x;
    if (!rdBe(io, h, ctx, &x, 2)) return false;
    *v = uint16_t(x);
    return true;
}
bool rd32(const QEMN_MFAL* io, void* h, QUILLD_CTX* ctx, uint32_t* v) {
    uint64_t x;
    if (!rdBe(io, h, ctx, &x, 4)) return false;
    *v = uint32_t(x);
    return true;
}

bool seekTo(const QEMN_MFAL* io, void* h, int64_t pos) { return io->setpos(h, &pos) == 0; }

// Moves ahead within the current box; unlike seekTo, it refuses a length that would leave it.
bool skipBytes(const QEMN_MFAL* io, void* h, QUILLD_CTX* ctx, uint64_t n) {
    int64_t pos = 0;
    if (io->getpos(h, &pos) != 0 || pos > ctx->read_limit || n > uint64_t(ctx->read_limit - pos)) return false;
    return seekTo(io, h, pos + int64_t(n));
}

int64_t remaining(const QEMN_MFAL* io, void* h, QUILLD_CTX* ctx) {
    int64_t pos = 0;
    if (io->getpos(h, &pos) != 0 || pos > ctx->read_limit) return 0;
    return ctx->read_limit - pos;
}

int seekEnd(const QEMN_MFAL* io, void* h, const QUILLD_BOX* box) { return seekTo(io, h, box->end) ? 0 : -1; }

// Linear search for the first slot with this ID. An ID of 0 marks a slot not yet filled, so a
// search for 0 finds nothing.
QUILLD_ITEM* itemById(QUILLD_CTX* ctx, uint32_t id) {
    if (ctx->meta.items == nullptr) return nullptr;
    for (uint32_t i = 0; i < ctx->item_cnt; ++i)
        if (id != 0 && ctx->meta.items[i].item_id == id) return &ctx->meta.items[i];
    return nullptr;
}

// -1 stands for no property, as the 0 left by calloc would mean slot 0. This has to run once the
// type is known and before resolveProperties.
void setImageDefaults(QUILLD_ITEM* item) {
    if (item->item_type == fcc("hvc1") || item->item_type == fcc("jpeg")) {
        item->u.image.colr_index = -1;
        item->u.image.hvcc_index = -1;
    } else if (item->item_type == fcc("grid")) {
        item->u.image.colr_index = -1;
    }
}

// Item table and displayable list, made by whichever of iinf and iloc comes first.
int makeItemTables(QUILLD_CTX* ctx, uint32_t count, const char* self, const char* other) {
    // The box that comes first fixes item_cnt, and a later, different count is just logged. With 5
    // entries in iinf and then 7 in iloc the tables keep 5 slots, and parser_iloc fails at its
    // sixth entry at the latest.
    if (ctx->item_cnt == 0) {
        ctx->item_cnt = count;
    } else if (count > ctx->item_cnt) {
        __android_log_print(ANDROID_LOG_WARN, kTagHandlers, "Warning! item count of %s is more than it of %s!", self,
                            other);
    } else if (count < ctx->item_cnt) {
        __android_log_print(ANDROID_LOG_WARN, kTagHandlers, "Warning! item count of %s is less than it of %s!", self,
                            other);
    }
    if (ctx->meta.items == nullptr) {
        ctx->meta.items = static_cast<QUILLD_ITEM*>(calloc(ctx->item_cnt, sizeof(QUILLD_ITEM)));
        if (ctx->meta.items == nullptr) {
            ALOG(LOG_WARN, kTagHandlers, "failed to alloc item table");
            return -1;
        }
        // Below the lowest possible ID, so the first infe passes the test for rising IDs.
        ctx->last_item_id = -1;
    }
    if (ctx->displayable == nullptr) {
        ctx->displayable = static_cast<uint32_t*>(calloc(ctx->item_cnt, sizeof(uint32_t)));
        if (ctx->displayable == nullptr) {
            ALOG(LOG_WARN, kTagHandlers, "failed to alloc displayable image table");
            return -1;
        }
    }
    // Both boxes fill the table from its first slot, so the index starts over for the second one.
    ctx->running_index = 0;
    return 0;
}

// The entry at the running index, or the one with this ID when the other box filled it first.
QUILLD_ITEM* entryFor(QUILLD_CTX* ctx, uint16_t id, const char* name) {
    // The caller must have checked running_index against item_cnt. If infe boxes stored IDs 1, 2
    // and 3 and iloc starts with ID 2, slot 0 is taken by ID 1 and the search returns slot 1.
    QUILLD_ITEM* item = &ctx->meta.items[ctx->running_index];
    if (item->item_id == 0) return item;
    QUILLD_ITEM* found = itemById(ctx, id);
    if (found == nullptr) {
        ALOG(LOG_WARN, kTagHandlers, "%s : valid index for item(%d) could not be found", name, id);
    }
    return found;
}

// Items with 32-bit IDs are refused: the handlers keep 16-bit IDs.
int refuseWideIds(const QUILLD_BOX* box, uint8_t maxVersion, const char* name) {
    if (box->version <= maxVersion) return 0;
    ALOG(LOG_WARN, kTagHandlers, "%s : version %u with 32-bit item IDs is not supported", name, box->version);
    return -1;
}

// Sets brand_class to 1 for still image brands, 2 for sequence brands and 0 if none is known. The
// two leading words are tested first; if neither decides, the first known brand in the list does,
// because the loop changes the class just while it is 0.
int parser_ftyp(const QEMN_MFAL* io, void* h, const QUILLD_BOX* box, QUILLD_CTX* ctx) {
    ctx->brand_class = 0;
    // 8 bytes of header and two 4-byte words make 16; a shorter box has no room for both.
    if (box->size <= 15) return seekEnd(io, h, box);
    uint32_t major = 0, minor = 0;
    if (!rd32(io, h, ctx, &major) || !rd32(io, h, ctx, &minor)) return -1;
    if (major == fcc("heic") || major == fcc("heix") || minor == fcc("heic") || minor == fcc("heix"))
        ctx->brand_class = 1;
    if (major == fcc("hevc") || major == fcc("hevx") || minor == fcc("hevc") || minor == fcc("hevx"))
        ctx->brand_class = 2;
    uint32_t brand = 0;
    while (remaining(io, h, ctx) >= 4 && rd32(io, h, ctx, &brand)) {
        if (brand == fcc("mif1") || brand == fcc("heic") || brand == fcc("heix")) {
            if (ctx->brand_class == 0) ctx->brand_class = 1;
            break;
        }
        if ((brand == fcc("msf1") || brand == fcc("hevc") || brand == fcc("hevx")) && ctx->brand_class == 0)
            ctx->brand_class = 2;
    }
    return 0;
}

int parser_hdlr(const QEMN_MFAL* io, void* h, const QUILLD_BOX* box, QUILLD_CTX* ctx) {
    uint8_t fixed[20];
    if (!rd(io, h, ctx, fixed, sizeof(fixed))) return -1;
    // This difference wraps for a payload under 20, which the next line replaces by the maximum.
    // The clip to the bytes left in the box then bounds the read. handler_name needs 256 bytes,
    // for 255 characters and the terminator.
    uint64_t n = box->payload_len - 20 < kHandlerNameMax ? box->payload_len - 20 : kHandlerNameMax;
    if (box->payload_len < 20) n = kHandlerNameMax;
    int64_t left = remaining(io, h, ctx);
    if (n > uint64_t(left)) n = uint64_t(left);
    if (!rd(io, h, ctx, ctx->handler_name, n)) return -1;
    ctx->handler_name[n] = '\0';
    return 0;
}

int parser_pitm(const QEMN_MFAL* io, void* h, const QUILLD_BOX* box, QUILLD_CTX* ctx) {
    if (refuseWideIds(box, 0, "parser_pitm") != 0) return -1;
    return rd16(io, h, ctx, &ctx->primary_id) ? 0 : -1;
}

// Reads the entry count, makes the tables and leaves the position at the first infe. iinf is
// listed in kContainers, so quilld_parse walks the infe boxes next and parser_infe fills the
// slots.
int parser_iinf(const QEMN_MFAL* io, void* h, const QUILLD_BOX* box, QUILLD_CTX* ctx) {
    uint32_t count = 0;
    if (box->version == 0) {
        uint16_t c16 = 0;
        if (!rd16(io, h, ctx, &c16)) return -1;
        count = c16;
    } else if (!rd32(io, h, ctx, &count)) {
        return -1;
    }
    // Each infe takes at least 12 bytes; 16-bit item IDs allow at most 65535 items.
    if (count == 0 || count > kMaxItemCount || count > UINT16_MAX ||
        count > uint64_t(remaining(io, h, ctx)) / kMinInfeBytes) {
        ALOG(LOG_WARN, kTagHandlers, "%s : item count is abnormal(%u)", "parser_iinf", count);
        return -1;
    }
    return makeItemTables(ctx, count, "iinf", "iloc");
}

// Fills one slot from one infe box and moves running_index on. IDs must rise strictly, as in 1, 2,
// 5; a repeated or smaller ID ends the walk.
int parser_infe(const QEMN_MFAL* io, void* h, const QUILLD_BOX* box, QUILLD_CTX* ctx) {
    if (refuseWideIds(box, 2, "parser_infe") != 0) return -1;
    if (ctx->meta.items == nullptr) {
        ALOG(LOG_WARN, kTagHandlers, "item list is null");
        return -1;
    }
    if (ctx->running_index >= ctx->item_cnt) return -1;
    uint16_t id = 0, protection = 0;
    if (!rd16(io, h, ctx, &id)) return -1;
    if (int32_t(id) <= ctx->last_item_id) {
        ALOG(LOG_WARN, kTagHandlers, "item_ID does not increase. previous(%d), current(%d)", ctx->last_item_id, id);
        return -1;
    }
    ctx->last_item_id = id;
    // Bit 0 of the flags marks a hidden item. The others are listed in file order in displayable,
    // which has room for item_cnt IDs.
    if ((box->flags & 1) == 0) {
        if (ctx->displayable == nullptr) {
            ALOG(LOG_WARN, kTagHandlers, "abnormal file. maybe iinf box does not exist.");
            return -1;
        }
        if (ctx->displayable_cnt >= ctx->item_cnt) {
            ALOG(LOG_WARN, kTagHandlers, "abnormal file. images(%u) are more than item count(%u)",
                 ctx->displayable_cnt + 1, ctx->item_cnt);
            return -1;
        }
        ctx->displayable[ctx->displayable_cnt++] = id;
    }
    QUILLD_ITEM* item = entryFor(ctx, id, "parser_infe");
    if (item == nullptr) return -1;
    item->item_id = id;
    if (!rd16(io, h, ctx, &protection)) return -1;
    // Version 2 carries the item type; for older versions it stays 0 and the type tests elsewhere
    // do not match.
    if (box->version == 2) {
        if (!rd32(io, h, ctx, &item->item_type)) return -1;
        setImageDefaults(item);
    }
    ctx->running_index++;
    return seekEnd(io, h, box);
}

// HEIF allows field sizes of 0, 4 and 8. A size of 0 means the field is absent, so nothing is read
// and the value is 0.
bool rdSized(const QEMN_MFAL* io, void* h, QUILLD_CTX* ctx, int size, uint64_t* v) {
    *v = 0;
    if (size != 4 && size != 8) return true;
    return rdBe(io, h, ctx, v, size);
}

int parser_iloc(const QEMN_MFAL* io, void* h, const QUILLD_BOX* box, QUILLD_CTX* ctx) {
    if (refuseWideIds(box, 1, "parser_iloc") != 0) return -1;
    uint8_t sizes[2];
    uint16_t count = 0;
    if (!rd(io, h, ctx, sizes, 2) || !rd16(io, h, ctx, &count)) return -1;
    // Each size is a half byte: 0x44 and 0x40 mean 4-byte offsets, lengths and bases and no index.
    const int offsetSize = sizes[0] >> 4, lengthSize = sizes[0] & 15, baseSize = sizes[1] >> 4;
    const int indexSize = box->version == 1 ? (sizes[1] & 15) : 0;
    if (count == 0 || count > uint64_t(remaining(io, h, ctx)) / kMinIlocItemBytes) {
        ALOG(LOG_WARN, kTagHandlers, "%s : item count is abnormal(%u)", "parser_iloc", count);
        return -1;
    }
    if (makeItemTables(ctx, count, "iloc", "iinf") != 0) return -1;
    for (uint32_t i = 0; i < count; ++i) {
        uint16_t id = 0, ref = 0, extents = 0, method = 0;
        if (!rd16(io, h, ctx, &id)) return -1;
        if (ctx->running_index >= ctx->item_cnt) {
            ALOG(LOG_WARN, kTagHandlers, "items are more than item count(%u)", ctx->item_cnt);
            return -1;
        }
        QUILLD_ITEM* item = entryFor(ctx, id, "parser_iloc");
        if (item == nullptr) return -1;
        item->item_id = id;
        if (box->version == 1 && !rd16(io, h, ctx, &method)) return -1;
        // The low 4 bits hold the method; version 0 has no such field and gives 0, which means
        // file offsets.
        item->construction_method = method & 15;
        uint64_t base = 0, index = 0, offset = 0, length = 0;
        if (!rd16(io, h, ctx, &ref) || !rdSized(io, h, ctx, baseSize, &base) || !rd16(io, h, ctx, &extents))
            return -1;
        // One extent per item: several extents would need their bytes joined, which the data model cannot hold.
        if (extents > 1) {
            ALOG(LOG_WARN, kTagHandlers, "%s : item(%d) has %u extents, not supported", "parser_iloc", id, extents);
            return -1;
        }
        // Runs at most once. With no extent the offset is the base alone and the length is 0.
        for (uint16_t e = 0; e < extents; ++e) {
            if (!rdSized(io, h, ctx, indexSize, &index) || !rdSized(io, h, ctx, offsetSize, &offset) ||
                !rdSized(io, h, ctx, lengthSize, &length))
                return -1;
        }
        // The first test keeps the sum from wrapping, the second keeps it within int64_t, the type
        // of the positions used for reading.
        if (offset > UINT64_MAX - base || (base + offset) > uint64_t(INT64_MAX)) return -1;
        item->data_offset = base + offset;
        item->data_length = length;
        ctx->running_index++;
    }
    return 0;
}

// Handles one reference box, from one item to a list of items. Both ends are looked up with
// itemById, so iref has to come after the boxes that fill the IDs.
int parser_single_iref(const QEMN_MFAL* io, void* h, const QUILLD_BOX* box, QUILLD_CTX* ctx) {
    uint16_t fromId = 0, count = 0;
    if (!rd16(io, h, ctx, &fromId)) return -1;
    QUILLD_ITEM* from = itemById(ctx, fromId);
    if (from == nullptr) {
        ALOG(LOG_WARN, kTagHandlers, "%s : valid index for from_item(%d) could not be found", "parser_single_iref",
             fromId);
        return -1;
    }
    if (from->ref_cnt >= QUILLD_MAX_REFS) {
        ALOG(LOG_INFO, kTagHandlers, "too many referece_from_cnt. ignore reference");
        return 0;
    }
    const uint8_t r = from->ref_cnt;
    from->ref_type[r] = box->type;
    if (!rd16(io, h, ctx, &count)) return -1;
    if (count == 0) {
        ALOG(LOG_INFO, kTagHandlers, "reference count of %d item is zero", fromId);
        return 0;
    }
    if (uint64_t(count) * 2 > uint64_t(remaining(io, h, ctx))) return -1;
    uint16_t* list = static_cast<uint16_t*>(calloc(count, sizeof(uint16_t)));
    if (list == nullptr) {
        ALOG(LOG_WARN, kTagHandlers, "failed to alloc reference list");
        return -1;
    }
    // The item owns the list from here on, so freeTables releases it even if a read below fails.
    from->ref_to[r] = list;
    // A dimg reference marks the item that refers, while the flags set in the loop below mark the
    // items referred to.
    if (box->type == fcc("dimg")) {
        if (from->item_type == fcc("grid")) from->flags |= QUILLD_FLAG_GRID;
        if (from->item_type == fcc("iovl")) from->flags |= QUILLD_FLAG_OVERLAY;
    }
    for (uint16_t i = 0; i < count; ++i) {
        if (!rd16(io, h, ctx, &list[i])) return -1;
        QUILLD_ITEM* to = itemById(ctx, list[i]);
        if (to == nullptr) {
            ALOG(LOG_WARN, kTagHandlers, "%s : valid index for to_item(%d) could not be found", "parser_single_iref",
                 list[i]);
            return -1;
        }
        if (box->type == fcc("auxl") && from->item_type == fcc("hvc1")) to->flags |= QUILLD_FLAG_HAS_AUX;
        if (box->type == fcc("cdsc") && from->item_type == fcc("Exif")) to->flags |= QUILLD_FLAG_EXIF;
        if (box->type == fcc("cdsc") && from->item_type == fcc("mime")) to->flags |= QUILLD_FLAG_XMP;
    }
    // Counted last, so a list that broke off in the middle does not show in ref_cnt.
    from->ref_to_cnt[r] = count;
    from->ref_cnt++;
    return 0;
}

// Makes room for the properties and leaves the position at the first one, so that the walk hands
// the children to their handlers. A second ipco is refused, since the table exists by then.
int parser_ipco(const QEMN_MFAL* io, void* h, const QUILLD_BOX* box, QUILLD_CTX* ctx) {
    if (box->payload_len < 8 || box->payload_len > kMaxIpcoPayload ||
        box->payload_len > uint64_t(remaining(io, h, ctx)) || ctx->meta.properties != nullptr) {
        ALOG(LOG_INFO, kTagHandlers, "%s : invalid item property count(%llu)", "parser_ipco",
             (unsigned long long)(box->payload_len / 8));
        return -1;
    }
    // A property box has a header of at least 8 bytes, so a payload of 80 can hold 10 at most.
    const uint64_t cap = box->payload_len / 8;
    ctx->meta.properties = static_cast<QUILLD_PROPERTY*>(calloc(cap, sizeof(QUILLD_PROPERTY)));
    if (ctx->meta.properties == nullptr) {
        ALOG(LOG_INFO, kTagHandlers, "failed to alloc item properties");
        return -1;
    }
    ctx->property_capacity = uint32_t(cap);
    ctx->property_cnt = 0;
    return 0;
}

// The next property slot, or null after the checks' logs.
QUILLD_PROPERTY* propertySlot(QUILLD_CTX* ctx, const QUILLD_BOX* box, const char* name) {
    if (ctx->meta.properties == nullptr) {
        ALOG(LOG_ERROR, kTagHandlers, "%s : abnormal file. maybe ipco box does not exist.", name);
        return nullptr;
    }
    // Association entries store a 16-bit property index, hence the second limit.
    if (ctx->property_cnt >= ctx->property_capacity || ctx->property_cnt == UINT16_MAX) {
        ALOG(LOG_ERROR, kTagHandlers, "%s : abnormal file. abnormal property exist.", name);
        return nullptr;
    }
    // The slot is claimed when the caller raises property_cnt. Slots must follow the order of the
    // boxes in ipco, because ipma refers to properties by that number.
    QUILLD_PROPERTY* p = &ctx->meta.properties[ctx->property_cnt];
    p->type = box->type;
    return p;
}

// Turns the VPS, SPS and PPS arrays into one block of NAL units with start codes. The first pass
// measures the arrays and notes where they begin. The second copies them in the order VPS, SPS,
// PPS, whatever their order in the file, since an SPS refers to a VPS and a PPS to an SPS.
int parser_hvcC(const QEMN_MFAL* io, void* h, const QUILLD_BOX* box, QUILLD_CTX* ctx) {
    QUILLD_PROPERTY* p = propertySlot(ctx, box, "parser_hvcC");
    if (p == nullptr) return -1;
    uint8_t lenByte = 0, arrays = 0;
    if (!skipBytes(io, h, ctx, kHvccSkipBytes) || !rd8(io, h, ctx, &lenByte) || !rd8(io, h, ctx, &arrays)) return -1;
    // Stored as size minus one: low bits of 3 mean 4-byte NAL lengths.
    p->nal_length_size = (lenByte & 3u) + 1;
    int64_t arrayPos[3] = {-1, -1, -1};
    uint16_t arrayCnt[3] = {0, 0, 0};
    uint64_t total = 0;
    for (uint8_t a = 0; a < arrays; ++a) {
        uint8_t type = 0;
        uint16_t n = 0;
        if (!rd8(io, h, ctx, &type) || !rd16(io, h, ctx, &n)) return -1;
        type &= 0x3F;
        // Types 32, 33 and 34 go to slots 0, 1 and 2. Arrays of another type are walked over but
        // not counted.
        const int slot = (type >= kNalVps && type <= kNalPps) ? type - kNalVps : -1;
        int64_t pos = 0;
        if (io->getpos(h, &pos) != 0) return -1;
        uint64_t arrayBytes = 0;
        for (uint16_t u = 0; u < n; ++u) {
            uint16_t len = 0;
            if (!rd16(io, h, ctx, &len) || !skipBytes(io, h, ctx, len)) return -1;
            // The copy has 4 bytes of start code instead of the 2-byte length; units of 24, 40 and
            // 8 bytes need 84.
            arrayBytes += 4u + len;
        }
        if (slot >= 0) {
            arrayPos[slot] = pos;
            arrayCnt[slot] = n;
            total += arrayBytes;
        }
    }
    if (total >= (uint64_t(1) << 32)) {
        ALOG(LOG_WARN, kTagHandlers, "HEVC NAL data is abnormal");
        return -1;
    }
    int64_t after = 0;
    if (io->getpos(h, &after) != 0) return -1;
    // One byte is asked for when there is nothing to copy, so null means a failed allocation.
    uint8_t* buf = static_cast<uint8_t*>(malloc(total > 0 ? total : 1));
    if (buf == nullptr) return -1;
    uint64_t written = 0;
    for (int s = 0; s < 3; ++s) {
        if (arrayPos[s] < 0 || !seekTo(io, h, arrayPos[s])) continue;
        for (uint16_t u = 0; u < arrayCnt[s]; ++u) {
            uint16_t len = 0;
            if (!rd16(io, h, ctx, &len) || written + 4 + len > total) {
                free(buf);
                return -1;
            }
            memcpy(buf + written, kStartCode, 4);
            if (!rd(io, h, ctx, buf + written + 4, len)) {
                free(buf);
                return -1;
            }
            written += 4u + len;
        }
    }
    p->data = buf;
    p->value2 = uint32_t(written);
    ctx->property_cnt++;
    // The second pass moved the position back; the walk has to go on from behind the last array.
    return seekTo(io, h, after) ? 0 : -1;
}

// Stores an item flag for the auxiliary type in value, which resolveProperties later adds to the
// item. Alpha and depth also keep their subtype bytes in data.
int parser_auxC(const QEMN_MFAL* io, void* h, const QUILLD_BOX* box, QUILLD_CTX* ctx) {
    static const char kAlpha[] = "urn:mpeg:hevc:2015:auxid:1";
    static const char kDepth[] = "urn:mpeg:hevc:2015:auxid:2";
    static const char kGainmap[] = "urn:com:korvane:photo:2024:aux:hdrgainmap";
    QUILLD_PROPERTY* p = propertySlot(ctx, box, "parser_auxC");
    if (p == nullptr) return -1;
    char type[kMaxAuxTypeLen + 1] = {};
    uint32_t n = 0;
    bool terminated = false;
    while (n < kMaxAuxTypeLen) {
        uint8_t c = 0;
        if (!rd8(io, h, ctx, &c)) break;
        type[n++] = char(c);
        if (c == 0) {
            terminated = true;
            break;
        }
    }
    // Raised before the type is judged, so an unknown or unterminated type still takes its number
    // and later indices stay right.
    ctx->property_cnt++;
    if (!terminated) {
        ALOG(LOG_WARN, kTagHandlers, "aux data is abnormal");
        return seekEnd(io, h, box);
    }
    if (strcmp(type, kAlpha) == 0 || strcmp(type, kDepth) == 0) {
        p->value = strcmp(type, kAlpha) == 0 ? QUILLD_FLAG_ALPHA : QUILLD_FLAG_DEPTH;
        uint32_t len = 0;
        if (remaining(io, h, ctx) >= 4 && rd32(io, h, ctx, &len) && len != 0) {
            // The subtype length comes from the file: it must fit in what is left of the box.
            if (uint64_t(len) > uint64_t(remaining(io, h, ctx))) {
                ALOG(LOG_WARN, kTagHandlers, "aux data is abnormal");
                return -1;
            }
            p->data = static_cast<uint8_t*>(malloc(len));
            if (p->data == nullptr || !rd(io, h, ctx, p->data, len)) return -1;
            p->value2 = len;
        }
        return 0;
    }
    if (strcmp(type, kGainmap) == 0) p->value = QUILLD_FLAG_GAINMAP;
    return seekEnd(io, h, box);
}

int parser_ispe(const QEMN_MFAL* io, void* h, const QUILLD_BOX* box, QUILLD_CTX* ctx) {
    QUILLD_PROPERTY* p = propertySlot(ctx, box, "parser_ispe");
    if (p == nullptr || !rd32(io, h, ctx, &p->value) || !rd32(io, h, ctx, &p->value2)) return -1;
    ctx->property_cnt++;
    return 0;
}

int parser_irot(const QEMN_MFAL* io, void* h, const QUILLD_BOX* box, QUILLD_CTX* ctx) {
    QUILLD_PROPERTY* p = propertySlot(ctx, box, "parser_irot");
    uint8_t b = 0;
    if (p == nullptr || !rd8(io, h, ctx, &b)) return -1;
    // The low two bits count quarter turns, so 2 is a half turn.
    p->value = b & 3u;
    ctx->property_cnt++;
    return 0;
}

// Keeps an ICC profile as bytes. Other colour types take a slot without data, so whoever follows
// colr_index has to expect a null data pointer.
int parser_colr(const QEMN_MFAL* io, void* h, const QUILLD_BOX* box, QUILLD_CTX* ctx) {
    QUILLD_PROPERTY* p = propertySlot(ctx, box, "parser_colr");
    if (p == nullptr) return -1;
    if (box->payload_len < 5 || box->payload_len > kMaxColrPayload ||
        box->payload_len > uint64_t(remaining(io, h, ctx))) {
        ALOG(LOG_WARN, kTagHandlers, "color data size is too big %lld", (long long)box->payload_len);
        return -1;
    }
    uint32_t type = 0;
    if (!rd32(io, h, ctx, &type)) return -1;
    if (type == fcc("rICC") || type == fcc("prof")) {
        const uint64_t n = box->payload_len - 4;
        p->data = static_cast<uint8_t*>(malloc(n));
        if (p->data == nullptr) {
            ALOG(LOG_WARN, kTagHandlers, "parser_colr failed to alloc item property's data");
            return -1;
        }
        if (!rd(io, h, ctx, p->data, n)) return -1;
        p->value2 = uint32_t(n);
        ctx->property_cnt++;
        return 0;
    }
    ALOG(LOG_DEBUG, kTagHandlers, "unsupported color : %d", int(type));
    ctx->property_cnt++;
    return seekEnd(io, h, box);
}

// Type 0 matches nothing in resolveProperties, but the slot keeps the numbering of the properties
// behind it.
int parser_unknown_property(const QEMN_MFAL* io, void* h, const QUILLD_BOX* box, QUILLD_CTX* ctx) {
    QUILLD_PROPERTY* p = propertySlot(ctx, box, "parser_unknown_property");
    if (p == nullptr) return -1;
    p->type = 0;
    ctx->property_cnt++;
    return seekEnd(io, h, box);
}

int parser_ipma(const QEMN_MFAL* io, void* h, const QUILLD_BOX* box, QUILLD_CTX* ctx) {
    uint32_t entries = 0;
    if (!rd32(io, h, ctx, &entries)) return -1;
    // A further ipma box adds to the list made by the first, which does not grow.
    if (ctx->meta.association_list == nullptr) {
        // An entry takes at least 3 bytes, a 16-bit ID and a count, and an association at least 1.
        // The payload less the entries therefore bounds the associations: 20 bytes with 2 entries
        // give 14 slots, while at most 10 associations fit behind the 4-byte entry count.
        const uint64_t need = uint64_t(entries) * 3;
        if (box->payload_len <= need || box->payload_len - 4 > uint64_t(remaining(io, h, ctx))) {
            ALOG(LOG_WARN, kTagHandlers, "atom data size is abnormal. atom data size : %lld, entry_cnt : %zu",
                 (long long)box->payload_len, size_t(entries));
            return -1;
        }
        const uint64_t cap = box->payload_len - need;
        if (cap >= kMaxAssociations) {
            ALOG(LOG_WARN, kTagHandlers, "entry count is %u. cannot support", entries);
            return -1;
        }
        ctx->meta.association_list = static_cast<QUILLD_ASSOCIATION*>(calloc(cap, sizeof(QUILLD_ASSOCIATION)));
        if (ctx->meta.association_list == nullptr) {
            ALOG(LOG_WARN, kTagHandlers, "failed to alloc association table");
            return -1;
        }
        ctx->association_capacity = uint32_t(cap);
    }
    // Flags of 1 select 16-bit associations with a 15-bit index; otherwise they have 8 bits and a
    // 7-bit index. The top bit tells whether the property is essential and is masked off.
    const bool wideIndex = (box->flags & 0xFF) == 1;
    for (uint32_t e = 0; e < entries; ++e) {
        uint32_t id = 0;
        uint8_t n = 0;
        if (box->version >= 1) {
            if (!rd32(io, h, ctx, &id)) return -1;
        } else {
            uint16_t id16 = 0;
            if (!rd16(io, h, ctx, &id16)) return -1;
            id = id16;
        }
        if (!rd8(io, h, ctx, &n)) return -1;
        for (uint8_t a = 0; a < n; ++a) {
            uint16_t index = 0;
            if (wideIndex) {
                if (!rd16(io, h, ctx, &index)) return -1;
                index &= 0x7FFF;
            } else {
                uint8_t b = 0;
                if (!rd8(io, h, ctx, &b)) return -1;
                index = b & 0x7F;
            }
            // Index 0 means no property. Others count from 1, so a byte of 0x83 becomes property
            // index 2.
            if (index == 0) continue;
            if (ctx->association_cnt >= ctx->association_capacity) {
                ALOG(LOG_WARN, kTagHandlers, "file has abnormal property association data");
                return -1;
            }
            ctx->meta.association_list[ctx->association_cnt++] = {id, uint16_t(index - 1)};
        }
    }
    return 0;
}

int parser_idat(const QEMN_MFAL* io, void* h, const QUILLD_BOX* box, QUILLD_CTX* ctx) {
    const uint64_t n = box->payload_len;
    if (n > uint64_t(remaining(io, h, ctx))) return -1;
    uint8_t* data = static_cast<uint8_t*>(malloc(n > 0 ? n : 1));
    if (data == nullptr) {
        ALOG(LOG_WARN, kTagHandlers, "parser_idat failed to alloc idat");
        return -1;
    }
    if (!rd(io, h, ctx, data, n)) {
        free(data);
        return -1;
    }
    // The previous block goes once the new one is complete, so the last idat counts and a failed
    // read leaves the old one.
    free(ctx->idat);
    ctx->idat = data;
    ctx->idat_len = n;
    return 0;
}

// Notes the place of the media data without reading it; with several mdat boxes the last one is
// kept. The walk then seeks over it.
int parser_mdat(const QEMN_MFAL*, void*, const QUILLD_BOX* box, QUILLD_CTX* ctx) {
    ctx->mdat_seen = 1;
    ctx->mdat_start = box->start;
    ctx->mdat_size = box->size;
    return 0;
}

// The entries are passed over as a whole, so they are not walked as boxes of their own.
int parser_dref(const QEMN_MFAL* io, void* h, const QUILLD_BOX* box, QUILLD_CTX*) { return seekEnd(io, h, box); }

// Sorted by the FourCC read as a little-endian word.
const QUILLD_HANDLER kHandlers[] = {
    {fcc("hvcC"), 0, 1, 1, parser_hvcC}, {fcc("auxC"), 1, 0, 1, parser_auxC},
    {fcc("ipma"), 1, 0, 0, parser_ipma}, {fcc("meta"), 1, 0, 0, nullptr},
    {fcc("thmb"), 0, 0, 0, parser_single_iref}, {fcc("iloc"), 1, 0, 0, parser_iloc},
    {fcc("rloc"), 1, 0, 1, parser_unknown_property}, {fcc("cdsc"), 0, 0, 0, parser_single_iref},
    {fcc("infe"), 1, 0, 0, parser_infe}, {fcc("ispe"), 1, 0, 1, parser_ispe},
    {fcc("dref"), 1, 0, 0, parser_dref}, {fcc("iref"), 1, 0, 0, nullptr},
    {fcc("dinf"), 0, 0, 0, nullptr}, {fcc("iinf"), 1, 0, 0, parser_iinf},
    {fcc("dimg"), 0, 0, 0, parser_single_iref}, {fcc("clli"), 0, 0, 1, parser_unknown_property},
    {fcc("pixi"), 1, 0, 1, parser_unknown_property}, {fcc("lsel"), 0, 0, 1, parser_unknown_property},
    {fcc("auxl"), 0, 0, 0, parser_single_iref}, {fcc("pitm"), 1, 0, 0, parser_pitm},
    {fcc("ipco"), 0, 0, 0, parser_ipco}, {fcc("clap"), 0, 0, 1, parser_unknown_property},
    {fcc("iprp"), 0, 0, 0, nullptr}, {fcc("pasp"), 0, 0, 1, parser_unknown_property},
    {fcc("ftyp"), 0, 1, 0, parser_ftyp}, {fcc("imir"), 0, 0, 1, parser_unknown_property},
    {fcc("hdlr"), 1, 1, 0, parser_hdlr}, {fcc("colr"), 0, 0, 1, parser_colr},
    {fcc("idat"), 0, 0, 0, parser_idat}, {fcc("mdat"), 0, 1, 0, parser_mdat},
    {fcc("irot"), 0, 0, 1, parser_irot},
};
// Boxes whose end goes on the container stack. iref and ipco are not listed, yet their children
// are walked too, since their table entries do not seek to the end; those children are bounded by
// the enclosing container.
const uint32_t kContainers[] = {fcc("meta"), fcc("dinf"), fcc("iinf"), fcc("iprp")};

// The loops cover the full reference and property capacity, not the counted part, because a
// handler may fail after storing a block and before counting it. The counts are left as they are,
// so the context has to be released next.
void freeTables(QUILLD_CTX* ctx) {
    if (ctx->meta.items != nullptr) {
        for (uint32_t i = 0; i < ctx->item_cnt; ++i) {
            QUILLD_ITEM* item = &ctx->meta.items[i];
            for (int r = 0; r < QUILLD_MAX_REFS; ++r) free(item->ref_to[r]);
            if (item->item_type == fcc("Exif") || item->item_type == fcc("mime")) free(item->u.meta.loaded_data);
        }
    }
    if (ctx->meta.properties != nullptr) {
        for (uint32_t i = 0; i < ctx->property_capacity; ++i) free(ctx->meta.properties[i].data);
    }
    free(ctx->meta.items);
    free(ctx->meta.properties);
    free(ctx->meta.association_list);
    free(ctx->idat);
    free(ctx->displayable);
    ctx->meta = {};
    ctx->idat = nullptr;
    ctx->displayable = nullptr;
}

// Runs after the walk, when items, properties and associations are known whatever the order of
// their boxes. When an item has two properties of one kind, the later association wins; auxiliary
// flags add up.
void resolveProperties(QUILLD_CTX* ctx) {
    for (uint32_t a = 0; a < ctx->association_cnt; ++a) {
        const QUILLD_ASSOCIATION& as = ctx->meta.association_list[a];
        if (as.item_id > UINT16_MAX) continue;
        QUILLD_ITEM* item = itemById(ctx, as.item_id);
        if (item == nullptr || as.property_index >= ctx->property_cnt) continue;
        const QUILLD_PROPERTY& p = ctx->meta.properties[as.property_index];
        const bool coded = item->item_type == fcc("hvc1") || item->item_type == fcc("jpeg");
        const bool image = coded || item->item_type == fcc("grid");
        if (p.type == fcc("auxC")) {
            item->flags |= p.value;
        } else if (!image) {
            continue;
        } else if (p.type == fcc("ispe")) {
            item->u.image.width = p.value;
            item->u.image.height = p.value2;
        } else if (p.type == fcc("irot")) {
            item->u.image.rotation = p.value;
        } else if (p.type == fcc("colr")) {
            item->u.image.colr_index = as.property_index;
        } else if (p.type == fcc("hvcC") && item->item_type == fcc("hvc1")) {
            // A grid or jpeg item gets no hvcc_index, even if the file associates one.
            item->u.image.hvcc_index = as.property_index;
        }
    }
}

}  // namespace

extern "C" {

const QUILLD_HANDLER* quilld_handlers(void) { return kHandlers; }
size_t quilld_handlers_cnt(void) { return sizeof(kHandlers) / sizeof(kHandlers[0]); }
const uint32_t* quilld_handlers_containr_fcc(void) { return kContainers; }
size_t quilld_handlers_containr_fcc_cnt(void) { return sizeof(kContainers) / sizeof(kContainers[0]); }

// Called with a FourCC and a table entry, so the FourCC has to be the first field of
// QUILLD_HANDLER. The order goes by the last character first: hdlr stands before colr, because
// both end in lr and d is less than o. A new table entry must be placed by this rule or the search
// can miss it.
int quilld_grammar_compare(const void* a, const void* b) {
    uint32_t x, y;
    memcpy(&x, a, 4);
    memcpy(&y, b, 4);
    // The words are compared as written in memory, i.e. as little-endian words of the big-endian FourCC.
    const uint32_t lx = __builtin_bswap32(x), ly = __builtin_bswap32(y);
    return lx < ly ? -1 : (lx > ly ? 1 : 0);
}

// Searches the half-open range from lo to hi of a sorted table and passes the key as the first
// argument of compare. An empty table gives null.
void* quill_bsearch(const void* base, size_t count, size_t size, const void* key,
                    int (*compare)(const void*, const void*), void*) {
    size_t lo = 0, hi = count;
    while (lo < hi) {
        const size_t mid = lo + (hi - lo) / 2;
        const void* el = static_cast<const uint8_t*>(base) + mid * size;
        const int c = compare(key, el);
        if (c == 0) return const_cast<void*>(el);
        if (c < 0) hi = mid; else lo = mid + 1;
    }
    return nullptr;
}

void quilld_cstack_init(QUILLD_CSTACK* stack) { stack->top = nullptr; }
QUILLD_CSTACK_NODE* quilld_cstack_top(QUILLD_CSTACK* stack) { return stack->top; }
int quilld_cstack_push(QUILLD_CSTACK* stack, const QUILLD_CSTACK_NODE* node) {
    QUILLD_CSTACK_NODE* n = static_cast<QUILLD_CSTACK_NODE*>(malloc(sizeof(QUILLD_CSTACK_NODE)));
    if (n == nullptr) return -1;
    n->end = node->end;
    n->next = stack->top;
    stack->top = n;
    return 0;
}
void quilld_cstack_pop(QUILLD_CSTACK* stack) {
    QUILLD_CSTACK_NODE* n = stack->top;
    if (n == nullptr) return;
    stack->top = n->next;
    free(n);
}
void quilld_cstack_deinit(QUILLD_CSTACK* stack) {
    while (stack->top != nullptr) quilld_cstack_pop(stack);
}

int quilld_search_fcc(uint32_t f, const uint32_t* list, size_t count) {
    for (size_t i = 0; i < count; ++i)
        if (list[i] == f) return int(i);
    return -1;
}

// One position can close several nested containers, so the loop goes on while the top one has
// ended.
int quilld_parse_containr_end(const QEMN_MFAL* io, void* handle, QUILLD_CSTACK* stack) {
    int64_t pos = 0;
    if (io->getpos(handle, &pos) != 0) return -1;
    while (stack->top != nullptr && stack->top->end <= pos) quilld_cstack_pop(stack);
    return 0;
}

// Walks the boxes and returns 1 when the data was used up or the walk stopped early, for instance
// on a failing handler. Tables filled up to then stay, so the caller must check that the ones it
// needs exist. Other values mean failure: 0 for a final position that is unknown or outside the
// last 8 bytes, or else the code of a failed getpos call.
int quilld_parse(const QUILLD_HANDLER* handlers, size_t handler_cnt, const uint32_t* containers, size_t container_cnt,
                 const QEMN_MFAL* io, void* h, QUILLD_CTX* ctx) {
    int64_t total = 0;
    if (io->getsize(h, &total) != 0 || total < 0) return 1;
    ctx->total_size = total;
    QUILLD_CSTACK stack;
    quilld_cstack_init(&stack);
    uint32_t unknown = 0;
    int64_t ipcoEnd = -1;
    int64_t pos = 0;
    int result = 0;
    bool early = false;
    if (!seekTo(io, h, 0)) early = true;
    // A header takes 8 bytes, and the walk stops when 8 bytes or fewer are left.
    while (!early && pos < total - 8) {
        // Handlers move the position, so it is asked for anew in each round.
        const int r = io->getpos(h, &pos);
        if (r != 0) {
            result = r;
            break;
        }
        if (pos >= total - 8) break;
        while (stack.top != nullptr && stack.top->end <= pos) quilld_cstack_pop(&stack);
        if (ipcoEnd >= 0 && pos >= ipcoEnd) ipcoEnd = -1;

        // Widened to the whole data for the header; the limit of the box before would refuse this
        // read.
        ctx->read_limit = total;
        QUILLD_BOX box = {};
        box.start = pos;
        uint32_t size32 = 0;
        if (!rd32(io, h, ctx, &size32) || !rd32(io, h, ctx, &box.type)) {
            early = true;
            break;
        }
        box.header_len = 8;
        box.size = size32;
        // Size 1 announces a 64-bit size behind the type and a header of 16 bytes; size 0 means
        // that the box reaches to the end of the data.
        if (size32 == 1) {
            if (!rdBe(io, h, ctx, &box.size, 8)) {
                early = true;
                break;
            }
            box.header_len += 8;
        } else if (size32 == 0) {
            box.size = uint64_t(total - pos);
        }
        if (box.size < box.header_len) {  // a box smaller than its own header ends the walk
            early = true;
            break;
        }
        // A box running past the data or its container drops the rest of that container.
        const int64_t limit = stack.top != nullptr ? (stack.top->end < total ? stack.top->end : total) : total;
        const bool overruns = box.size > uint64_t(limit - pos);
        // Held at INT64_MAX, since position plus size could overflow.
        box.end = box.size > uint64_t(INT64_MAX - pos) ? INT64_MAX : pos + int64_t(box.size);
        // With a container ending at 500, a box at 480 with size 40 sends the walk to 500. A
        // top-level box that overruns is still handled, with reads limited to the data.
        if (overruns && stack.top != nullptr) {
            if (!seekTo(io, h, stack.top->end)) {
                early = true;
                break;
            }
            pos = stack.top->end;
            quilld_cstack_pop(&stack);
            continue;
        }
        ctx->read_limit = box.end < total ? box.end : total;

        if (quilld_search_fcc(box.type, containers, container_cnt) >= 0) {
            QUILLD_CSTACK_NODE node = {nullptr, box.end};
            if (quilld_cstack_push(&stack, &node) != 0) {
                early = true;
                break;
            }
        }
        const QUILLD_HANDLER* entry =
            static_cast<const QUILLD_HANDLER*>(quill_bsearch(handlers, handler_cnt, sizeof(QUILLD_HANDLER), &box.type,
                                                             quilld_grammar_compare, nullptr));
        const bool inIpco = ipcoEnd >= 0 && pos < ipcoEnd;
        // ipma counts the boxes in ipco by position, so one that is no property takes an empty
        // slot too.
        if (inIpco && (entry == nullptr || !entry->is_property)) {
            if (entry != nullptr) ALOG(LOG_INFO, kTagParse, "box type : %u is in ipco box", box.type);
            if (ctx->meta.properties != nullptr && ctx->property_cnt < ctx->property_capacity) ctx->property_cnt++;
        }
        if (entry != nullptr) {
            if (entry->full_box) {
                // Version and flags share one word: 0x02000001 is version 2 with flags 1.
                uint32_t vf = 0;
                if (!rd32(io, h, ctx, &vf)) {
                    early = true;
                    break;
                }
                box.version = uint8_t(vf >> 24);
                box.flags = vf & 0xFFFFFF;
                box.header_len += 4;
            }
            if (box.size < box.header_len) {
                early = true;
                break;
            }
            box.payload_len = box.size - box.header_len;
            if (box.type == fcc("ipco")) ipcoEnd = box.end;
            // Without a handler the position stays behind the header, where the first child
            // begins.
            if (entry->handler == nullptr) continue;
            if (entry->handler(io, h, &box, ctx) != 0) {
                early = true;
                break;
            }
            int64_t now = 0;
            if (io->getpos(h, &now) != 0) {
                early = true;
                break;
            }
            // Without seek_to_end the position stays where the handler left it, which ipco and
            // iinf need for their children.
            if (now < box.end && entry->seek_to_end && !seekTo(io, h, box.end)) {
                early = true;
                break;
            }
            continue;
        }
        if (unknown > kMaxUnknownBoxes) {
            ALOG(LOG_WARN, kTagParse, "Too much unknown atom (%d)", int(unknown + 1));
            early = true;
            break;
        }
        unknown++;
        // Ends the walk with result 1. Another unknown box whose end lies past the data is sought
        // over and, if that works, makes the check at the end return 0.
        if (box.type == fcc("zmfd") && box.end > total) {
            ALOG(LOG_DEBUG, kTagParse, "zmfd size is not matched");
            early = true;
            break;
        }
        if (!seekTo(io, h, box.end)) {
            early = true;
            break;
        }
        pos = box.end;
    }
    // Nodes are left over when the walk stops inside a container.
    quilld_cstack_deinit(&stack);
    if (early) return 1;
    if (result != 0) return result;
    int64_t end = 0;
    if (io->getpos(h, &end) != 0) return 0;
    // With 1000 bytes of data an end from 992 to 1000 gives 1; a truncated last box that sent the
    // position to 1200 gives 0.
    return (end <= total && end >= total - 8) ? 1 : 0;
}

// Opens, parses and resolves; on success the context owns the handle. Errors are -6 when the open
// fails, -5 when the context cannot be allocated and -2 when the parse fails or a needed table is
// missing. brand_class stays 0 unless the call succeeds.
QUILLD_CTX* quilld_create(const QEMN_MFAL* io, void*, int64_t* brand_class, int* err) {
    if (brand_class != nullptr) *brand_class = 0;
    void* h = io->open(const_cast<QEMN_MFAL*>(io), 0);
    if (h == nullptr) {
        ALOG(LOG_ERROR, kTagCtx, " file open failed");
        if (err != nullptr) *err = -6;
        return nullptr;
    }
    QUILLD_CTX* ctx = static_cast<QUILLD_CTX*>(calloc(1, sizeof(QUILLD_CTX)));
    if (ctx == nullptr) {
        io->close(h);
        if (err != nullptr) *err = -5;
        return nullptr;
    }
    ctx->magic = QUILLD_MAGIC;
    ctx->self = ctx;
    // A copy of the record, so quilld_delete can close the handle without the caller's one.
    ctx->io = *io;
    ctx->handle = h;
    const int r = quilld_parse(kHandlers, quilld_handlers_cnt(), kContainers, quilld_handlers_containr_fcc_cnt(),
                               &ctx->io, h, ctx);
    // A result of 1 also covers a walk that stopped early, so the tables are checked one by one.
    const char* fail = nullptr;
    if (r != 1) fail = "quilld_parse() failed";
    else if (ctx->meta.items == nullptr) fail = "ctx->meta.items is NULL";
    else if (ctx->meta.properties == nullptr) fail = "ctx->meta.properties is NULL";
    else if (ctx->meta.association_list == nullptr) fail = "ctx->meta.association_list is NULL";
    if (fail != nullptr) {
        ALOG(LOG_ERROR, kTagCtx, "%s", fail);
        io->close(h);
        freeTables(ctx);
        free(ctx);
        if (err != nullptr) *err = -2;
        return nullptr;
    }
    resolveProperties(ctx);
    if (brand_class != nullptr) *brand_class = ctx->brand_class;
    if (err != nullptr) *err = 0;
    return ctx;
}

// Does nothing for null or when magic does not match. The handle is closed through the stored
// record, so that has to come before the context is cleared.
void quilld_delete(QUILLD_CTX* ctx) {
    if (ctx == nullptr || ctx->magic != QUILLD_MAGIC) return;
    if (ctx->handle != nullptr) ctx->io.close(ctx->handle);
    freeTables(ctx);
    memset(ctx, 0, sizeof(*ctx));
    free(ctx);
}

// Swaps bytes from both ends inward: for 4 bytes, 0 with 3 and 1 with 2. The test for a length of
// 2 or more is needed because --j would wrap for length 0.
void quill_conv_reverse(void* p, size_t length) {
    uint8_t* b = static_cast<uint8_t*>(p);
    for (size_t i = 0, j = length; length >= 2 && i < --j; ++i) {
        const uint8_t t = b[i];
        b[i] = b[j];
        b[j] = t;
    }
}
void quill_conv_int(void* p, size_t length) {
    if (length <= 8) quill_conv_reverse(p, length);
}
void quill_conv_u16(void* p) { quill_conv_reverse(p, 2); }
void quill_conv_u32(void* p) { quill_conv_reverse(p, 4); }
void quill_conv_u64(void* p) { quill_conv_reverse(p, 8); }
// A width outside 2 to 4 leaves the bytes unchanged.
void quill_conv_u32_with_i(void* p, int width) {
    if (width >= 2 && width <= 4) quill_conv_reverse(p, size_t(width));
}
// count is in elements, not bytes. The swap goes byte by byte, so the buffer needs no alignment.
void quill_conv_buf_u16(void* p, size_t count) {
    for (size_t i = 0; i < count; ++i) quill_conv_u16(static_cast<uint8_t*>(p) + 2 * i);
}
void quill_conv_buf_u32(void* p, size_t count) {
    for (size_t i = 0; i < count; ++i) quill_conv_u32(static_cast<uint8_t*>(p) + 4 * i);
}
void quill_conv_buf_u64(void* p, size_t count) {
    for (size_t i = 0; i < count; ++i) quill_conv_u64(static_cast<uint8_t*>(p) + 8 * i);
}

}  // extern "C"
