// HEIF box parser: reads the box tree of a HEIF file through an I/O record and keeps what the HEIF engine needs
// to find and decode the primary picture, its thumbnail, auxiliary picture, grid tiles, Exif and XMP.
// A context is used by one thread at a time.
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Byte access: filled by the caller.
typedef struct _QEMN_MFAL {
    // Takes the whole record, so it can reach `descriptor`; the other callbacks see only the
    // handle returned here, which must therefore lead to all they need.
    void* (*open)(struct _QEMN_MFAL* record, int flags);
    void (*close)(void* handle);
    int64_t (*read)(void* handle, void* buffer, int64_t n);
    int64_t (*write)(void* handle, const void* buffer, int64_t n);
    int (*getpos)(void* handle, int64_t* position);
    int (*setpos)(void* handle, const int64_t* position);
    int (*skip)(void* handle, const int64_t* count);
    int (*getsize)(void* handle, int64_t* size);
    void* descriptor;
} QEMN_MFAL;

typedef struct {
    uint32_t type;
    // 64 bits wide because a box whose 32-bit size field is 1 carries its real size in a 64-bit
    // field after the type, which also makes the header length vary.
    uint64_t size;
    uint8_t version;
    uint32_t flags;
    uint32_t header_len;
    uint64_t payload_len;
    int64_t start;
    int64_t end;
} QUILLD_BOX;

// Bounds the three parallel arrays of an item. `ref_cnt` can count to 255, so this limit, not the
// counter's type, decides whether another reference fits.
#define QUILLD_MAX_REFS 16

typedef struct {
    uint32_t width;
    uint32_t height;
    uint32_t rotation;
    int32_t colr_index;
    int32_t hvcc_index;
} QUILLD_ITEM_IMAGE;

typedef struct {
    uint32_t load_state;
    uint32_t loaded_size;
    uint8_t* loaded_data;
} QUILLD_ITEM_META;

typedef struct {
    uint16_t item_id;
    uint32_t item_type;
    uint8_t ref_cnt;
    // Entry r of these three arrays describes one reference: its type, its number of targets and
    // their ids. Copying an item copies only the `ref_to` pointers, so both copies share the id
    // lists.
    uint32_t ref_type[QUILLD_MAX_REFS];
    uint16_t ref_to_cnt[QUILLD_MAX_REFS];
    uint16_t* ref_to[QUILLD_MAX_REFS];
    uint64_t data_offset;
    uint64_t data_length;
    // Says what `data_offset` counts from: in HEIF item locations 0 means the file and 1 the idat
    // payload.
    uint32_t construction_method;
    // Both members share storage: `width` lies over `load_state` and `height` over `loaded_size`.
    // Check what kind of item it is before touching `loaded_data`, which in a picture item would
    // be made of other fields' bytes.
    union {
        QUILLD_ITEM_IMAGE image;
        QUILLD_ITEM_META meta;
    } u;
    uint32_t flags;
} QUILLD_ITEM;

// Single bits that combine: a grid with an auxiliary picture is 0x002 | 0x080 = 0x082, so test
// with & rather than ==.
enum {
    QUILLD_FLAG_GRID = 0x002,
    QUILLD_FLAG_OVERLAY = 0x004,
    QUILLD_FLAG_EXIF = 0x010,
    QUILLD_FLAG_XMP = 0x020,
    QUILLD_FLAG_HAS_AUX = 0x080,
    QUILLD_FLAG_ALPHA = 0x100,
    QUILLD_FLAG_DEPTH = 0x200,
    QUILLD_FLAG_GAINMAP = 0x400,
};

typedef struct {
    uint32_t type;
    uint32_t value;
    uint32_t value2;
    uint8_t* data;
    // HEVC item data puts a length before each NAL unit; this is the width of that length in
    // bytes, needed to split the data.
    uint32_t nal_length_size;
} QUILLD_PROPERTY;

// Pairs one item with one property, so an item with three properties takes three entries and a
// property may serve many items.
typedef struct {
    uint32_t item_id;
    uint16_t property_index;
} QUILLD_ASSOCIATION;

// The arrays carry no lengths; their counts are in QUILLD_CTX and must change together with them.
typedef struct {
    QUILLD_ITEM* items;
    QUILLD_PROPERTY* properties;
    QUILLD_ASSOCIATION* association_list;
} QUILLD_META;

#define QUILLD_MAGIC 0x48454946u
#define QUILLD_HANDLER_NAME_LEN 512

typedef struct QUILLD_CTX {
    uint32_t magic;
    struct QUILLD_CTX* self;
    QEMN_MFAL io;
    void* handle;
    uint8_t mdat_seen;
    int64_t mdat_start;
    uint64_t mdat_size;
    uint32_t brand_class;
    uint16_t primary_id;
    uint32_t displayable_cnt;
    uint32_t* displayable;
    char handler_name[QUILLD_HANDLER_NAME_LEN];
    uint32_t item_cnt;
    // Slots allocated, as against `property_cnt` in use. Growing the array may move it, so an
    // index stays valid where a pointer to an element does not.
    uint32_t property_capacity;
    uint32_t association_cnt;
    uint16_t running_index;
    uint16_t property_cnt;
    uint64_t idat_len;
    int32_t last_item_id;
    uint8_t* idat;
    QUILLD_META meta;
    // Walk state: the end of the data and the end of the box being handled, which bound every read.
    int64_t total_size;
    int64_t read_limit;
    uint32_t association_capacity;
} QUILLD_CTX;

typedef int (*QUILLD_HANDLER_FN)(const QEMN_MFAL* io, void* handle, const QUILLD_BOX* box, QUILLD_CTX* ctx);

typedef struct {
    uint32_t fcc;
    // A full box has four more bytes, version and flags, before its fields; a wrong value here
    // shifts every field read after them.
    uint8_t full_box;
    uint8_t seek_to_end;
    uint8_t is_property;
    QUILLD_HANDLER_FN handler;
} QUILLD_HANDLER;

// Containers nest, so the innermost ends first or at the same place: with ends 500 below 400,
// position 400 closes only the top one, while two equal ends close together.
typedef struct QUILLD_CSTACK_NODE {
    struct QUILLD_CSTACK_NODE* next;
    int64_t end;
} QUILLD_CSTACK_NODE;

typedef struct {
    QUILLD_CSTACK_NODE* top;
} QUILLD_CSTACK;

QUILLD_CTX* quilld_create(const QEMN_MFAL* io, void* unused, int64_t* brand_class, int* err);
void quilld_delete(QUILLD_CTX* ctx);
int quilld_parse(const QUILLD_HANDLER* handlers, size_t handler_cnt, const uint32_t* containers, size_t container_cnt,
                 const QEMN_MFAL* io, void* handle, QUILLD_CTX* ctx);
const QUILLD_HANDLER* quilld_handlers(void);
size_t quilld_handlers_cnt(void);
const uint32_t* quilld_handlers_containr_fcc(void);
size_t quilld_handlers_containr_fcc_cnt(void);
int quilld_grammar_compare(const void* a, const void* b);
// Binary search finds a key only if the array is sorted in the order `compare` defines.
void* quill_bsearch(const void* base, size_t count, size_t size, const void* key,
                    int (*compare)(const void*, const void*), void* user);

void quilld_cstack_init(QUILLD_CSTACK* stack);
QUILLD_CSTACK_NODE* quilld_cstack_top(QUILLD_CSTACK* stack);
int quilld_cstack_push(QUILLD_CSTACK* stack, const QUILLD_CSTACK_NODE* node);
void quilld_cstack_pop(QUILLD_CSTACK* stack);
void quilld_cstack_deinit(QUILLD_CSTACK* stack);
int quilld_search_fcc(uint32_t fcc, const uint32_t* list, size_t count);
int quilld_parse_containr_end(const QEMN_MFAL* io, void* handle, QUILLD_CSTACK* stack);

// Box integers are big-endian: bytes 00 00 01 00 mean 256 but load as 65536 on a little-endian
// host. Conversion is in place, so convert each value just once.
void quill_conv_u16(void* p);
void quill_conv_u32(void* p);
void quill_conv_u64(void* p);
void quill_conv_u32_with_i(void* p, int width);
void quill_conv_buf_u16(void* p, size_t count);
void quill_conv_buf_u32(void* p, size_t count);
void quill_conv_buf_u64(void* p, size_t count);
void quill_conv_reverse(void* p, size_t length);
void quill_conv_int(void* p, size_t length);

// Queries on a parsed context.
typedef struct {
    uint32_t width;
    uint32_t height;
    uint32_t rotation;
    uint8_t* icc;
    uint32_t icc_len;
    uint32_t codec;
    uint32_t config_len;
    uint8_t* config;
    uint32_t tile_cnt;
    uint32_t flags;
} QUILLD_IMAGE_INFO;

typedef struct {
    uint32_t rows;
    uint32_t columns;
    // Tiles may cover more than the output: 4000x3000 from 512x512 tiles needs 8 columns and 6
    // rows, 4096x3072, and the surplus at the right and bottom is cropped.
    uint32_t output_width;
    uint32_t output_height;
    uint32_t rotation;
} QUILLD_GRID_INFO;

typedef struct {
    uint8_t* data;
    uint32_t size;
} QUILLD_DATA;

// Same numbers as HUNE_CODEC_HEVC and LORQ_CODEC_JPEG in the decoder headers; keep them equal.
enum { QUILLD_CODEC_HEVC = 120, QUILLD_CODEC_JPEG = 501 };
enum { QUILLD_IMAGE_PRIMARY = 1, QUILLD_IMAGE_THUMBNAIL = 2, QUILLD_IMAGE_AUX = 3 };
enum { QUILLD_INFO_GRID = 0, QUILLD_INFO_EXIF = 2, QUILLD_INFO_XMP = 3 };

int quilld_get_image_id(QUILLD_CTX* ctx, int kind, int32_t ref_id, int32_t* out_id);
int quilld_get_info_image(QUILLD_CTX* ctx, uint32_t item_id, QUILLD_IMAGE_INFO* info);
int quilld_get_info_item(QUILLD_CTX* ctx, uint32_t item_id, int kind, void* out);
int quilld_get_image_frm(QUILLD_CTX* ctx, uint32_t item_id, uint8_t* buffer, int64_t buffer_size, uint32_t* out_size);
int quilld_get_list_referenceto(QUILLD_CTX* ctx, uint32_t item_id, uint32_t* out, uint32_t n);
// Item ids are not array positions, hence the lookup: id 20001 may sit at index 0.
int quilld_find_itemIndex(const QUILLD_ITEM* items, uint32_t item_cnt, uint32_t item_id, uint32_t* out_index);

// Memory I/O record over a caller's block (descriptor: QEMN_MFAL_MEM, which the caller owns).
typedef struct {
    const uint8_t* data;
    int64_t size;
} QEMN_MFAL_MEM;
void qemn_mfal_mem_fill(QEMN_MFAL* record, QEMN_MFAL_MEM* descriptor);

#ifdef __cplusplus
}
#endif
