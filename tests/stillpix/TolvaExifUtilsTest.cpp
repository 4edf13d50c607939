// The EXIF rewriter: IFD1 thumbnail tags and bytes read back with libexif, and the 16-bit segment limit.
#include <gtest/gtest.h>

#include <libexif/exif-data.h>
#include <libexif/exif-utils.h>
#include <platform/LogCapture.h>

#include <string>

#include "StillFixtures.h"
#include "TolvaExifUtils.h"

namespace android {
namespace tolva_exif_utils_test {
namespace {

using stilltest::Bytes;

constexpr const char* kTag = "TolvaExifUtils";

// app1 is filled only when ok is true; a failed save leaves it empty.
struct Saved {
    bool ok;
    Bytes app1;
};

// Runs the rewriter in its required order: load the block, set the thumbnail, generate. The size
// is fixed at 32 x 24 whatever the bytes hold, so filler that is no JPEG works as a thumbnail too.
// The result is copied out because utils goes away on return.
Saved withThumbnail(const Bytes& exif, Bytes& thumbnail) {
    sp<TolvaExifUtils> utils = new TolvaExifUtils();
    EXPECT_TRUE(utils->initialize(exif.data(), int(exif.size())));
    EXPECT_TRUE(utils->setThumbnail(32, 24, thumbnail.data(), int(thumbnail.size())));
    const bool ok = utils->generateApp1();
    return {ok, ok ? Bytes(utils->app1(), utils->app1() + utils->app1Size()) : Bytes()};
}

TEST(TolvaExifUtils, ThumbnailTagsAndBytesReadBack) {
    const Bytes exif = stilltest::exifWithThumbnail(stilltest::makeJpeg({}));  // an old thumbnail to replace
    stilltest::JpegShape shape;
    shape.width = 32;
    shape.height = 24;
    Bytes thumbnail = stilltest::makeJpeg(shape);
    const Saved saved = withThumbnail(exif, thumbnail);
    ASSERT_TRUE(saved.ok);
    ExifData* data = exif_data_new_from_data(saved.app1.data(), unsigned(saved.app1.size()));
    ASSERT_NE(nullptr, data);
    const ExifByteOrder order = exif_data_get_byte_order(data);
    // Entry values are raw bytes in the block's own byte order, so that order is passed along. A
    // missing tag gives -1, which no 16-bit value can equal.
    auto shortOf = [&](ExifTag tag) {
        ExifEntry* e = exif_content_get_entry(data->ifd[EXIF_IFD_1], tag);
        return e ? int(exif_get_short(e->data, order)) : -1;
    };
    EXPECT_EQ(32, shortOf(EXIF_TAG_IMAGE_WIDTH));
    EXPECT_EQ(24, shortOf(EXIF_TAG_IMAGE_LENGTH));
    // EXIF uses compression 6 for a JPEG thumbnail and resolution unit 2 for inches.
    EXPECT_EQ(6, shortOf(EXIF_TAG_COMPRESSION));
    EXPECT_EQ(2, shortOf(EXIF_TAG_RESOLUTION_UNIT));
    for (ExifTag tag : {EXIF_TAG_X_RESOLUTION, EXIF_TAG_Y_RESOLUTION}) {
        ExifEntry* e = exif_content_get_entry(data->ifd[EXIF_IFD_1], tag);
        ASSERT_NE(nullptr, e);
        const ExifRational r = exif_get_rational(e->data, order);
        EXPECT_EQ(72u, r.numerator);
        EXPECT_EQ(1u, r.denominator);
    }
    // libexif keeps the thumbnail in data->data, so the comparison has to come before the unref
    // that releases it.
    EXPECT_EQ(thumbnail, Bytes(data->data, data->data + data->size));
    exif_data_unref(data);
}

TEST(TolvaExifUtils, UnreadableBlockFails) {
    sp<TolvaExifUtils> utils = new TolvaExifUtils();
    const Bytes junk(40, 0x11);
    platform::ScopedLogCapture logs;
    EXPECT_FALSE(utils->initialize(junk.data(), int(junk.size())));
    EXPECT_TRUE(logs.contains(kTag, "can not initialize exif data(40)"));
}

TEST(TolvaExifUtils, BlocksFromSixtyFiveThousandFiveHundredThirtyFourBytesFail) {
    const Bytes exif = stilltest::exifOfSize(200);
    Bytes probe(100, 0xAB);
    const Saved first = withThumbnail(exif, probe);
    ASSERT_TRUE(first.ok);
    // Everything in the block except the thumbnail, measured rather than assumed. If the probe
    // block came to 400 bytes, the overhead would be 300 and the largest thumbnail 65233.
    const size_t overhead = first.app1.size() - probe.size();
    // A segment's 16-bit length also counts its own two bytes, which leaves 65535 - 2 = 65533 for
    // the block.
    Bytes fits(65533 - overhead, 0xAB);
    const Saved largest = withThumbnail(exif, fits);
    ASSERT_TRUE(largest.ok);
    EXPECT_EQ(65533u, largest.app1.size());
    Bytes tooLarge(65534 - overhead, 0xAB);
    platform::ScopedLogCapture logs;
    EXPECT_FALSE(withThumbnail(exif, tooLarge).ok);
    EXPECT_TRUE(logs.contains(kTag, "app1 size is too large(65534)"));
}

}  // namespace
}  // namespace tolva_exif_utils_test
}  // namespace android
