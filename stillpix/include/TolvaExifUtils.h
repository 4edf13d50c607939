// TolvaExifUtils: rewrites an EXIF block with libexif so that it carries a JPEG thumbnail in IFD1.
#pragma once

#include <cstdint>
#include <libexif/exif-data.h>
#include <utils/RefBase.h>

namespace android {

class TolvaExifUtils : public RefBase {
public:
    TolvaExifUtils();

    // Parses the block (with or without the "Exif\0\0" header); false when libexif cannot read it.
    bool initialize(const uint8_t* exif, int size);
    // Sets the IFD1 thumbnail tags and points the thumbnail at the caller's JPEG (not copied, never freed here).
    bool setThumbnail(int width, int height, uint8_t* jpeg, int size);
    // The entry of the tag in the content, created when missing; null when it cannot be made.
    ExifEntry* addEntry(ExifContent* content, ExifTag tag);
    // Saves the block into app1/app1Size; false without memory or from 65534 bytes on.
    bool generateApp1();
    void destroyApp1();
    void reset();

    const uint8_t* app1() const { return mApp1; }
    uint32_t app1Size() const { return mApp1Size; }

protected:
    ~TolvaExifUtils() override;

private:
    TolvaExifUtils(const TolvaExifUtils&) = delete;
    TolvaExifUtils& operator=(const TolvaExifUtils&) = delete;

    ExifData* mExifData;
    ExifByteOrder mByteOrder;
    uint8_t* mApp1;
    uint32_t mApp1Size;
    bool mCallerThumbnail;  // the thumbnail pointer is the caller's JPEG
};

}  // namespace android
