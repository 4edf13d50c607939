// TolvaNdk: the plain records and interface classes for callers that load libstillpix by name. The records are
// plain layouts (64-bit pointers, 32-bit integers); the create and destroy functions have C linkage.
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// A picture of the version-1 interface.
typedef struct tolva_frame {
    int32_t width;
    int32_t height;
    int32_t stride;     // bytes per row of the first plane
    int32_t elevation;  // rows of the first plane as laid out
    int32_t rotation;
    int32_t color_format;
    int32_t quality;
    // Four bytes of padding precede this pointer: the seven 32-bit fields end at byte 28 and a
    // 64-bit pointer must start on a multiple of 8, so it lands at 32. The pointers after
    // pixels_size and exif_size are pushed to 48 and 64 in the same way.
    void* pixels;
    int32_t pixels_size;
    void* exif;
    int32_t exif_size;
    void* icc;
    int32_t icc_size;
} tolva_frame;

typedef struct tolva_decoder_input {
    const void* data;
    // Signed 32 bits, so a single input can describe at most 2147483647 bytes.
    int32_t size;
    int32_t color_format;
    int32_t mode;  // 0 primary, 1 thumbnail, 2 gain map, 100 EXIF
} tolva_decoder_input;

typedef struct tolva_user_data {
    const void* data;
    int32_t size;
} tolva_user_data;

// Gain-map parameters, one value per parameter. Units as in the library's gain-map record: the content boosts and
// the HDR capacities are log2 values, gamma and the two offsets are linear.
typedef struct tolva_gainmap_info {
    // A fixed array where TolvaGainmapInfo has a std::string, so the record stays plain C and can
    // be copied as bytes. The three per-channel values of that type have no place here; a map
    // whose channels differ cannot be expressed in this record.
    char version[16];  // NUL-terminated, at most 15 bytes of text
    // A log2 value: 2.3 here stands for a linear gain of 2^2.3, about 4.92. Storing the linear
    // factor instead would be read as that many stops.
    float max_content_boost;
    float min_content_boost;
    float offset_hdr;
    float offset_sdr;
    float hdr_capacity_max;
    float hdr_capacity_min;
    float gamma;
    // One byte at offset 44; three bytes of tail padding bring the record to 48, the capacity by
    // which a metadata entry of this kind is recognised.
    uint8_t base_rendition_is_hdr;
} tolva_gainmap_info;

// Result of the version-1 gain-map generator; calloc'ed, the caller frees `frame.pixels` and then the record.
typedef struct tolva_gainmap_output {
    // Embedded by value, so freeing the record frees the frame and info with it but not the
    // pixels. The pixels go first because their address is lost once the record is freed.
    tolva_frame frame;
    tolva_gainmap_info info;
} tolva_gainmap_output;

typedef struct tolva_mem_block {
    void* data;
    int32_t size;      // bytes in use
    int32_t capacity;  // bytes available; for a metadata entry the byte size of its record type
} tolva_mem_block;

// An enum constant because C accepts it as an array size inside a struct. Raising it breaks the
// binary layout: with 6, meta_type would end at byte 116 and meta would move from 112 to 120.
enum { TOLVA_RAW_IMAGE_MAX_META = 5 };

typedef struct tolva_raw_image {
    int32_t width;
    int32_t height;
    int32_t stride;
    int32_t elevation;
    int32_t rotation;
    int32_t quality;
    int32_t color_format;
    int32_t color_transfer;
    int32_t color_gamut;
    int32_t color_range;
    tolva_mem_block pixels;
    tolva_mem_block exif;
    tolva_mem_block icc;
    int32_t meta_count;  // 0 to 5
    // Parallel to meta: meta_type[i] gives the kind of the block in meta[i], so both entries must
    // be filled or moved together.
    int32_t meta_type[TOLVA_RAW_IMAGE_MAX_META];
    tolva_mem_block meta[TOLVA_RAW_IMAGE_MAX_META];
    uint8_t reserved[128];
} tolva_raw_image;

// Metadata kinds of a raw picture, with the capacity that identifies each record.
enum {
    // This kind and the stereo position are both 20 bytes long, so capacity alone cannot tell them
    // apart; meta_type has to be right as well.
    TOLVA_META_GAINMAP_IMAGE = 0,           // tolva_meta_gainmap_image, 20 bytes
    TOLVA_META_STEREO_IMAGE_POSITION = 1,   // tolva_meta_stereo_image_position, 20 bytes
    TOLVA_META_STEREO_IMAGE_METADATA = 2,   // plain bytes: the 188-byte stereo block
    TOLVA_META_GAINMAP_INFO = 3,            // tolva_gainmap_info, 48 bytes
};

typedef struct tolva_meta_gainmap_image {
    int32_t value;  // the value for gain-map creation
    uint8_t unused[16];
} tolva_meta_gainmap_image;

typedef struct tolva_meta_stereo_image_position {
    // Zero names neither eye, so a record that was merely zeroed still needs its position set.
    int32_t position;  // 1 left, 2 right
    uint8_t unused[16];
} tolva_meta_stereo_image_position;

// A fixed 32-bit integer and not the enum type, since the size of a C enum is the compiler's
// choice and this value crosses a library boundary.
typedef int32_t tolva_img_label;
enum {
    // The value of a zero-initialised label; the ordinary primary label is 100 and has to be set
    // explicitly.
    TOLVA_IMG_LABEL_PRIMARY_FALLBACK = 0,
    TOLVA_IMG_LABEL_PRIMARY = 100,
    TOLVA_IMG_LABEL_THUMBNAIL = 101,
    TOLVA_IMG_LABEL_HDR = 102,
    TOLVA_IMG_LABEL_GAINMAP = 103,
    TOLVA_IMG_LABEL_STEREO_MAIN = 104,
    TOLVA_IMG_LABEL_STEREO_SUB = 105,
};

typedef struct tolva_decoder_role {
    int32_t color_format;
    uint8_t reserved[148];
} tolva_decoder_role;

typedef struct tolva_encoder_role {
    int32_t type;  // 1 and 2 JPEG, 3 HEIF
    int32_t kind;  // 0 SDR, 1 SDR with gain map, 2 SDR stereo, 3 HDR stereo
    uint8_t reserved[148];
} tolva_encoder_role;

typedef struct tolva_compressed_image {
    // A byte array has alignment 1, so code that overlays a structure with pointers on it cannot
    // assume 8-byte alignment from this type.
    uint8_t opaque[264];
} tolva_compressed_image;

typedef int32_t tolva_gainmap_generator_type_index;

#ifdef __cplusplus
}  // extern "C"

// Pins a field to its byte offset at compile time, with a message such as "tolva_frame.pixels sits
// at byte 32". A size check alone misses reordering: swapping exif and icc in tolva_frame would
// still give 80 bytes. These checks sit in the C++ branch, so a C build does not run them.
#define TOLVA_NDK_LAYOUT(record, field, offset) \
    static_assert(offsetof(record, field) == (offset), #record "." #field " sits at byte " #offset)

// The last field ends at byte 76 and rounds up to 80 for pointer alignment. With 32-bit pointers
// the record would be smaller, so such a build stops here.
static_assert(sizeof(tolva_frame) == 80, "tolva_frame is 80 bytes");
TOLVA_NDK_LAYOUT(tolva_frame, quality, 24);
TOLVA_NDK_LAYOUT(tolva_frame, pixels, 32);
TOLVA_NDK_LAYOUT(tolva_frame, pixels_size, 40);
TOLVA_NDK_LAYOUT(tolva_frame, exif, 48);
TOLVA_NDK_LAYOUT(tolva_frame, icc, 64);
TOLVA_NDK_LAYOUT(tolva_frame, icc_size, 72);
static_assert(sizeof(tolva_decoder_input) == 24, "tolva_decoder_input is 24 bytes");
static_assert(sizeof(tolva_user_data) == 16, "tolva_user_data is 16 bytes");
static_assert(sizeof(tolva_gainmap_info) == 48, "tolva_gainmap_info is 48 bytes");
TOLVA_NDK_LAYOUT(tolva_gainmap_info, max_content_boost, 16);
TOLVA_NDK_LAYOUT(tolva_gainmap_info, min_content_boost, 20);
TOLVA_NDK_LAYOUT(tolva_gainmap_info, offset_hdr, 24);
TOLVA_NDK_LAYOUT(tolva_gainmap_info, offset_sdr, 28);
TOLVA_NDK_LAYOUT(tolva_gainmap_info, hdr_capacity_max, 32);
TOLVA_NDK_LAYOUT(tolva_gainmap_info, hdr_capacity_min, 36);
TOLVA_NDK_LAYOUT(tolva_gainmap_info, gamma, 40);
TOLVA_NDK_LAYOUT(tolva_gainmap_info, base_rendition_is_hdr, 44);
static_assert(sizeof(tolva_gainmap_output) == 128, "tolva_gainmap_output is 128 bytes");
TOLVA_NDK_LAYOUT(tolva_gainmap_output, info, 80);
static_assert(sizeof(tolva_mem_block) == 16, "tolva_mem_block is 16 bytes");
TOLVA_NDK_LAYOUT(tolva_mem_block, size, 8);
TOLVA_NDK_LAYOUT(tolva_mem_block, capacity, 12);
// The sum is 40 bytes of integers, 48 for three blocks, 4 for the count, 20 for the kinds, 80 for
// the metadata blocks and 128 reserved. A new field has to be taken out of reserved to keep both
// this size and the earlier offsets.
static_assert(sizeof(tolva_raw_image) == 320, "tolva_raw_image is 320 bytes");
TOLVA_NDK_LAYOUT(tolva_raw_image, color_range, 36);
TOLVA_NDK_LAYOUT(tolva_raw_image, pixels, 40);
TOLVA_NDK_LAYOUT(tolva_raw_image, exif, 56);
TOLVA_NDK_LAYOUT(tolva_raw_image, icc, 72);
TOLVA_NDK_LAYOUT(tolva_raw_image, meta_count, 88);
TOLVA_NDK_LAYOUT(tolva_raw_image, meta_type, 92);
TOLVA_NDK_LAYOUT(tolva_raw_image, meta, 112);
TOLVA_NDK_LAYOUT(tolva_raw_image, reserved, 192);
static_assert(sizeof(tolva_meta_gainmap_image) == 20, "tolva_meta_gainmap_image is 20 bytes");
static_assert(sizeof(tolva_meta_stereo_image_position) == 20, "tolva_meta_stereo_image_position is 20 bytes");
static_assert(sizeof(tolva_decoder_role) == 152, "tolva_decoder_role is 152 bytes");
static_assert(sizeof(tolva_encoder_role) == 156, "tolva_encoder_role is 156 bytes");
TOLVA_NDK_LAYOUT(tolva_encoder_role, kind, 4);
static_assert(sizeof(tolva_compressed_image) == 264, "tolva_compressed_image is 264 bytes");
#undef TOLVA_NDK_LAYOUT

#include <map>

// Interface classes. Results are 0 for success and negative for failure unless said otherwise.

class TolvaDecoderNdk {
public:
    // Callers reach these methods through the virtual table, so the declaration order in these
    // classes is part of the binary interface. Inserting, removing or reordering a virtual method
    // shifts the slots after it and makes already built callers call the wrong one.
    virtual ~TolvaDecoderNdk() = default;
    virtual int process(tolva_decoder_input* input, tolva_frame* out) = 0;
};

class TolvaDecoder2Ndk {
public:
    virtual ~TolvaDecoder2Ndk() = default;
    virtual int init(tolva_decoder_input* input) = 0;
    virtual int process(tolva_decoder_input* input, tolva_frame* out) = 0;
    virtual int getMetadata(int index, void* out) = 0;
};

class TolvaEncoderNdk {
public:
    virtual ~TolvaEncoderNdk() = default;
    // The output buffer is passed here and not again in store or finish, so the caller must keep
    // it valid until finish has returned.
    virtual int init(int type, tolva_user_data* userData, void* out, int size) = 0;
    virtual int store(tolva_frame* picture, tolva_frame* thumbnail) = 0;
    virtual int finish() = 0;
};

class TolvaEncoderOTFNdk {
public:
    virtual ~TolvaEncoderOTFNdk() = default;
    // Unlike TolvaEncoderNdk, which first sees a picture in store, this form takes the cover frame
    // at init, before its parts arrive through storeCover.
    virtual int init(int type, tolva_frame* cover, tolva_user_data* userData, void* out, int size) = 0;
    virtual int storeCover(tolva_frame* part, int* flag) = 0;
    virtual int storeThumbnail(tolva_frame* thumbnail) = 0;
    virtual int finish() = 0;
};

class TolvaEncoderHdrImageNdk {
public:
    virtual ~TolvaEncoderHdrImageNdk() = default;
    virtual int init(int type, tolva_user_data* userData, void* out, int size) = 0;
    virtual int store(tolva_frame* sdr, tolva_frame* hdr, int value, tolva_frame* thumbnail) = 0;
    // Overload resolution rests on the third argument alone, an int or a gain-map record. The
    // second is a tolva_frame pointer in both, so passing an HDR picture where a gain map is meant
    // compiles without complaint.
    virtual int store(tolva_frame* sdr, tolva_frame* gainmap, tolva_gainmap_info info, tolva_frame* thumbnail) = 0;
    virtual int finish() = 0;
    virtual int setMetadata(int index, void* data) = 0;
    virtual int getMetadata(int index, void* data) = 0;
};

class TolvaEncoderOTFHdrImageNdk {
public:
    virtual ~TolvaEncoderOTFHdrImageNdk() = default;
    virtual int init(int type, tolva_frame* cover, tolva_user_data* userData, void* out, int size) = 0;
    virtual int storeCover(tolva_frame* part, int* flag) = 0;
    virtual int storeThumbnail(tolva_frame* thumbnail) = 0;
    virtual int storeGainmap(tolva_frame* sdr, tolva_frame* hdr, int value) = 0;
    virtual int storeGainmap(tolva_frame* gainmap, tolva_gainmap_info info) = 0;
    virtual int finish() = 0;
    // The void pointer carries neither type nor size; the index alone says what it points at, so
    // the two must match.
    virtual int setMetadata(int index, void* data) = 0;
    virtual int getMetadata(int index, void* data) = 0;
};

class TolvaGainmapGeneratorNdk {
public:
    virtual ~TolvaGainmapGeneratorNdk() = default;
    // A calloc'ed record the caller frees, or null.
    virtual tolva_gainmap_output* process(tolva_frame* sdr, tolva_frame* hdr, int value, int ratio) = 0;
    virtual int setMetadata(int index, void* data) = 0;
    virtual int getMetadata(int index, void* data) = 0;
};

using TolvaRawImageMap = std::map<int, tolva_raw_image*>;

class TolvaDecoderNdkV2 {
public:
    virtual ~TolvaDecoderNdkV2() = default;
    virtual int init(tolva_mem_block* input) = 0;
    // The role is passed by value, all 152 bytes, so both sides must agree on its size. The map is
    // a C++ library type, so caller and library must also share the same std::map implementation.
    virtual int decode(tolva_decoder_role role, TolvaRawImageMap& out) = 0;
    virtual int decode(tolva_decoder_role role, int mode, TolvaRawImageMap& out) = 0;
    // The map holds bare pointers, so clearing or destroying it frees no picture; pass it here
    // before letting it go.
    virtual void releaseOutput(TolvaRawImageMap& out) = 0;
    virtual int setMetadata(int index, void* data) = 0;
    virtual int getMetadata(int index, void* data) = 0;
};

class TolvaGainmapGeneratorNdkV2 {
public:
    virtual ~TolvaGainmapGeneratorNdkV2() = default;
    virtual int setRawImage(tolva_raw_image* image, tolva_img_label label) = 0;
    virtual int setCompressedImage(tolva_compressed_image* image, tolva_img_label label) = 0;
    // Takes no pictures itself: they are handed over beforehand, one call per label, through the
    // two setters above.
    virtual int process(int ratio, tolva_gainmap_generator_type_index type, TolvaRawImageMap& out) = 0;
    virtual void releaseOutput(TolvaRawImageMap& out) = 0;
    virtual int setMetadata(int index, void* data) = 0;
    virtual int getMetadata(int index, void* data) = 0;
};

class TolvaEncoderNdkV2 {
public:
    virtual ~TolvaEncoderNdkV2() = default;
    virtual int init(tolva_encoder_role role, tolva_mem_block* userData, tolva_mem_block* output) = 0;
    virtual int setRawImage(tolva_raw_image* image, tolva_img_label label) = 0;
    virtual int setCompressedImage(tolva_compressed_image* image, tolva_img_label label) = 0;
    virtual int encode() = 0;
    virtual int finish() = 0;  // bytes written or -1
    virtual int setMetadata(int index, void* data) = 0;
    virtual int getMetadata(int index, void* data) = 0;
};

class TolvaEncoderOTFNdkV2 {
public:
    virtual ~TolvaEncoderOTFNdkV2() = default;
    virtual int init(tolva_encoder_role role, tolva_mem_block* userData, tolva_mem_block* output) = 0;
    virtual int initGrid(tolva_raw_image* cover, tolva_img_label label) = 0;
    // The flag is a bool reference here but an int pointer in TolvaEncoderOTFNdk::storeCover, so
    // an int variable cannot be passed on directly.
    virtual int encodeGrid(tolva_raw_image* part, tolva_img_label label, bool& flag) = 0;
    virtual int encodeRawImage(tolva_raw_image* image, tolva_img_label label) = 0;
    virtual int encodeCompressedImage(tolva_compressed_image* image, tolva_img_label label) = 0;
    virtual int makeAndEncodeGainmapImage(tolva_raw_image* sdr, tolva_raw_image* hdr, int unused) = 0;
    virtual int finish() = 0;  // bytes written or -1
    virtual int setMetadata(int index, void* data) = 0;
    virtual int getMetadata(int index, void* data) = 0;
};

extern "C" {
// Declares the create and destroy pair of one class; for TolvaDecoderNdk the names are
// Func_Init_TolvaDecoderNdk and Func_Destroy_TolvaDecoderNdk. C linkage keeps them unmangled so
// that they can be looked up by name. Release an object through its destroy function, so that
// creation and destruction stay in the same library.
#define TOLVA_NDK_FACTORY(name)     \
    name* Func_Init_##name(void);   \
    void Func_Destroy_##name(name* object);
// No semicolon follows these uses because the macro already ends in one. Renaming a class here
// also renames its two exported symbols, which breaks callers that look them up.
TOLVA_NDK_FACTORY(TolvaDecoderNdk)
TOLVA_NDK_FACTORY(TolvaDecoder2Ndk)
TOLVA_NDK_FACTORY(TolvaEncoderNdk)
TOLVA_NDK_FACTORY(TolvaEncoderOTFNdk)
TOLVA_NDK_FACTORY(TolvaEncoderHdrImageNdk)
TOLVA_NDK_FACTORY(TolvaEncoderOTFHdrImageNdk)
TOLVA_NDK_FACTORY(TolvaGainmapGeneratorNdk)
TOLVA_NDK_FACTORY(TolvaDecoderNdkV2)
TOLVA_NDK_FACTORY(TolvaGainmapGeneratorNdkV2)
TOLVA_NDK_FACTORY(TolvaEncoderNdkV2)
TOLVA_NDK_FACTORY(TolvaEncoderOTFNdkV2)
#undef TOLVA_NDK_FACTORY
}

#endif  // __cplusplus
