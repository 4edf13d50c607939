// Rewrites a camera EXIF block with a new thumbnail and serialises it as an APP1 payload. Call
// initialize first, then setThumbnail, then generateApp1; the last two return false without a
// loaded record. mCallerThumbnail records who owns the thumbnail bytes, which decides whether they
// are freed along with the record or left to the caller. The finished payload is a separate block
// that lives until the next generateApp1, destroyApp1 or the destructor.
#define LOG_TAG "TolvaExifUtils"

#include "TolvaExifUtils.h"

#include <libexif/exif-utils.h>
#include <log/log.h>

#include <cstdlib>

namespace android {
namespace {

// The segment's 16-bit length counts its own two bytes, so the payload may be at most 65535 - 2 =
// 65533 (0xFFFD) bytes; sizes from 0xFFFE up are refused.
constexpr uint32_t kMaxApp1Size = 0xFFFE;
constexpr ExifShort kCompressionJpeg = 6;
constexpr ExifShort kResolutionUnitInch = 2;
constexpr ExifRational kResolution72 = {72, 1};

bool hasEntries(const ExifData* data) {
    for (const ExifContent* content : data->ifd) {
        if (content != nullptr && content->count > 0) return true;
    }
    return false;
}

}  // namespace

TolvaExifUtils::TolvaExifUtils()
    : mExifData(nullptr), mByteOrder(EXIF_BYTE_ORDER_INTEL), mApp1(nullptr), mApp1Size(0), mCallerThumbnail(false) {}

TolvaExifUtils::~TolvaExifUtils() {
    reset();
    destroyApp1();
}

void TolvaExifUtils::reset() {
    if (mExifData == nullptr) return;
    // Unreferencing the record would free its thumbnail, and this one belongs to the caller, so it
    // is detached first.
    if (mCallerThumbnail) {
        mExifData->data = nullptr;
        mExifData->size = 0;
    }
    mCallerThumbnail = false;
    exif_data_unref(mExifData);
    mExifData = nullptr;
}

bool TolvaExifUtils::initialize(const uint8_t* exif, int size) {
    reset();
    if (exif != nullptr && size > 0) mExifData = exif_data_new_from_data(exif, unsigned(size));
    // libexif hands back an empty record for bytes it cannot read; that is no EXIF to rewrite.
    if (mExifData != nullptr && !hasEntries(mExifData)) {
        exif_data_unref(mExifData);
        mExifData = nullptr;
    }
    if (mExifData == nullptr) {
        ALOGE("can not initialize exif data(%d)", size);
        return false;
    }
    // libexif's default options already make the record it loads and saves conform to the EXIF standard.
    exif_data_set_data_type(mExifData, EXIF_DATA_TYPE_COMPRESSED);
    // Converts the loaded entries to mByteOrder as well, so the values setThumbnail writes in that
    // order match the rest.
    exif_data_set_byte_order(mExifData, mByteOrder);
    return true;
}

ExifEntry* TolvaExifUtils::addEntry(ExifContent* content, ExifTag tag) {
    ExifEntry* entry = exif_content_get_entry(content, tag);
    if (entry != nullptr) return entry;
    entry = exif_entry_new();
    if (entry == nullptr) {
        ALOGE("can not allocate entry for exif(%d)", int(tag));
        return nullptr;
    }
    entry->tag = tag;
    // The order matters: the tag must be set before adding, and exif_entry_initialize needs the
    // parent that adding sets.
    exif_content_add_entry(content, entry);
    exif_entry_initialize(entry, tag);
    exif_entry_unref(entry);  // the content holds it
    return entry;
}

bool TolvaExifUtils::setThumbnail(int width, int height, uint8_t* jpeg, int size) {
    if (mExifData == nullptr) return false;
    ExifContent* ifd1 = mExifData->ifd[EXIF_IFD_1];
    struct ShortTag {
        ExifTag tag;
        ExifShort value;
    };
    const ShortTag shorts[] = {{EXIF_TAG_IMAGE_WIDTH, ExifShort(width)},
                               {EXIF_TAG_IMAGE_LENGTH, ExifShort(height)},
                               {EXIF_TAG_COMPRESSION, kCompressionJpeg}};
    for (const ShortTag& s : shorts) {
        ExifEntry* entry = addEntry(ifd1, s.tag);
        if (entry == nullptr) return false;
        exif_set_short(entry->data, mByteOrder, s.value);
    }
    for (ExifTag tag : {EXIF_TAG_X_RESOLUTION, EXIF_TAG_Y_RESOLUTION}) {
        ExifEntry* entry = addEntry(ifd1, tag);
        if (entry == nullptr) return false;
        exif_set_rational(entry->data, mByteOrder, kResolution72);
    }
    ExifEntry* unit = addEntry(ifd1, EXIF_TAG_RESOLUTION_UNIT);
    if (unit == nullptr) return false;
    exif_set_short(unit->data, mByteOrder, kResolutionUnitInch);
    // A thumbnail read from the block belongs to libexif (its default allocator is malloc).
    if (!mCallerThumbnail) free(mExifData->data);
    // The bytes are borrowed, not copied. The caller must keep them until generateApp1 has run or
    // the record is reset.
    mExifData->data = jpeg;
    mExifData->size = unsigned(size);
    mCallerThumbnail = true;
    return true;
}

bool TolvaExifUtils::generateApp1() {
    destroyApp1();
    if (mExifData == nullptr) return false;
    unsigned char* data = nullptr;
    unsigned int size = 0;
    // libexif allocates the result with malloc and copies the thumbnail into it, so destroyApp1
    // can release it with free.
    exif_data_save_data(mExifData, &data, &size);
    if (data == nullptr) {
        ALOGE("can not allocate memory for app1 buffer");
        return false;
    }
    if (size >= kMaxApp1Size) {
        free(data);
        ALOGE("app1 size is too large(%d)", int(size));
        return false;
    }
    mApp1 = data;
    mApp1Size = size;
    return true;
}

void TolvaExifUtils::destroyApp1() {
    free(mApp1);
    mApp1 = nullptr;
    mApp1Size = 0;
}

}  // namespace android
