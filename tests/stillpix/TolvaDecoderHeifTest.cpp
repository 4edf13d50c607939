// The HEIF decoder on files of x265-coded tiles: what it reports, its pictures against libheif's decode, regions
// decoded tile by tile, the decoder fallback, file and window input, bitmaps, and malformed files.
#include <gtest/gtest.h>

#include <cutils/properties.h>
#include <fcntl.h>
#include <libheif/heif.h>
#include <turbojpeg.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "support/HeifFixtures.h"
#include "StillFixtures.h"
#include "TolvaDecoder.h"
#include "TolvaDecoderHeif.h"
#include "heif/dudavid.h"

namespace tolva_decoder_heif_test {

namespace {

using android::sp;
using android::TolvaDecoder;
using android::TolvaDecoderHeif;
using android::TolvaFrame;
using android::TolvaInfo;
using android::TolvaRegion;
using heiftest::Bytes;
using heiftest::HeifShape;

// Generates HEIF files, opens them from memory, a path or a descriptor, and compares the decoded
// planes with references from FFmpeg, libheif, TurboJPEG or an earlier decode by the same decoder.
// Most of the larger tests share one lazily built grid file, and those that damage it work on a
// copy. The decode counters, the CPU count and the failure property belong to the process, not to
// a decoder, so tests reset the counters before counting and restore the other two through scope
// objects. Later tests feed damaged containers and call the tile-sharing, colour-code and merge
// functions directly.
constexpr double kGainMapMax = 2.5;
// Mean absolute luma difference allowed against libheif, in 8-bit levels.
constexpr double kLibheifMeanTolerance = 0.5;

// The boost written into the gain map's XMP here is the value that getGainmapInfo has to return;
// the cover's XMP is set along with it.
HeifShape defaultShape() {
    HeifShape s;
    s.coverXmp = heiftest::primaryGainmapXmp();
    s.gainXmp = heiftest::gainmapXmp(kGainMapMax);
    return s;
}

// The fixture of the decoder's main behaviour and its coded tiles, made once per process.
struct GridFixture {
    heiftest::HevcPictures tiles;
    Bytes file;
    // makeHeif also hands back the coded tiles, so a test can decode them without going through
    // the container.
    GridFixture() { file = heiftest::makeHeif(defaultShape(), &tiles); }
};
// The local static is built on the first call, so a run that needs no grid file doesn't pay for
// the encoding. It is const: a test that edits the bytes must copy them.
const GridFixture& grid() {
    static const GridFixture fixture;
    return fixture;
}
const Bytes& gridFile() { return grid().file; }

// Planes without row padding: row r of y starts at r * width. The chroma planes have their own,
// halved sizes, which are not stored.
struct Planes {
    int width = 0, height = 0;
    Bytes y, u, v;
};

// Copies row by row to drop the stride padding, so planes from different decoders can be compared
// as whole vectors.
Bytes copyPlane(const uint8_t* p, int stride, int w, int h) {
    Bytes out;
    for (int r = 0; r < h; ++r) out.insert(out.end(), p + size_t(r) * stride, p + size_t(r) * stride + w);
    return out;
}

// libheif's decode of the primary picture (YCbCr 4:2:0, transformations off).
Planes libheifPrimary(const Bytes& file) {
    // On a failure the planes stay empty and the size 0 x 0, which the caller's size checks catch.
    Planes out;
    heif_context* ctx = heif_context_alloc();
    heif_image_handle* handle = nullptr;
    heif_decoding_options* opts = heif_decoding_options_alloc();
    // The cover carries a rotation of 270 degrees. Applied, it would swap width and height, and
    // the pixels would no longer line up with the unrotated planes of our decoder.
    opts->ignore_transformations = 1;
    heif_image* img = nullptr;
    // The context refers to the caller's bytes without copying them, so the file must outlive it.
    // The && chain stops at the first error, and later steps don't see a handle that was not set.
    if (heif_context_read_from_memory_without_copy(ctx, file.data(), file.size(), nullptr).code == heif_error_Ok &&
        heif_context_get_primary_image_handle(ctx, &handle).code == heif_error_Ok &&
        heif_decode_image(handle, &img, heif_colorspace_YCbCr, heif_chroma_420, opts).code == heif_error_Ok) {
        out.width = heif_image_get_width(img, heif_channel_Y);
        out.height = heif_image_get_height(img, heif_channel_Y);
        const heif_channel channels[] = {heif_channel_Y, heif_channel_Cb, heif_channel_Cr};
        Bytes* planes[] = {&out.y, &out.u, &out.v};
        for (int c = 0; c < 3; ++c) {
            int stride = 0;
            const uint8_t* p = heif_image_get_plane_readonly(img, channels[c], &stride);
            *planes[c] = copyPlane(p, stride, heif_image_get_width(img, channels[c]),
                                   heif_image_get_height(img, channels[c]));
        }
        heif_image_release(img);
    }
    heif_decoding_options_free(opts);
    // Still null when the file could not be read, hence the check. The image needs none, as it is
    // released inside the success branch.
    if (handle != nullptr) heif_image_handle_release(handle);
    heif_context_free(ctx);
    return out;
}

// Takes size, stride and address of each plane from the frame's descriptor. The frame must be
// three-plane YUV; the copy stays valid after the frame is gone.
Planes planesOf(const sp<TolvaFrame>& frame) {
    Planes out;
    const android::PLOV_IMGB* imgb = frame->getPlovImgb();
    out.width = imgb->w[0];
    out.height = imgb->h[0];
    Bytes* planes[] = {&out.y, &out.u, &out.v};
    for (int c = 0; c < 3; ++c)
        *planes[c] = copyPlane(static_cast<const uint8_t*>(imgb->a[c]), imgb->s[c], imgb->w[c], imgb->h[c]);
    return out;
}

// Null covers a failure of any of the three steps: choosing a decoder from the bytes, init and
// setting the format. YUV420 is the default because planesOf needs three planes.
sp<TolvaDecoder> openHeif(const Bytes& file, android::TolvaColorFormat format = android::TOLVA_COLOR_FORMAT_YUV420) {
    sp<TolvaDecoder> d = TolvaDecoder::Create(file.data(), int(file.size()));
    if (d == nullptr || !d->init(file.data(), int(file.size())) || !d->setPreferredOutputColorFormat(format))
        return nullptr;
    return d;
}

// Sums both back ends, so the count doesn't depend on which one decoded a tile. It runs on from
// earlier work unless dudavid_reset_counters was called.
long decoderCalls() {
    DUDAVID_COUNTERS c{};
    dudavid_counters(&c);
    return c.libhevc_decodes + c.hune_decodes;
}

// The destructor also runs when an ASSERT leaves the test early, so the setting doesn't leak into
// the next one. It sets 0, not the previous value; don't nest these objects.
class CpuCount {
public:
    explicit CpuCount(long n) { dudavid_set_cpu_count(n); }
    ~CpuCount() { dudavid_set_cpu_count(0); }
};

// While an object lives, the libhevc back end is made to fail. The end of the scope writes "false"
// whatever the property held before.
class LibhevcFails {
public:
    LibhevcFails() { property_set("debug.stillpix.libhevc.fail", "true"); }
    ~LibhevcFails() { property_set("debug.stillpix.libhevc.fail", "false"); }
};

TEST(TolvaDecoderHeif, ReportsTheFileAndDecodesItsPictures) {
    const Bytes& file = gridFile();
    sp<TolvaDecoder> d = openHeif(file);
    ASSERT_NE(d, nullptr);
    TolvaInfo info;
    ASSERT_TRUE(d->getInfo(&info));
    EXPECT_EQ(info.cover.width, 1500);
    EXPECT_EQ(info.cover.height, 1000);
    // The rotation is only reported: the size above and the decoded planes below stay unrotated at
    // 1500 x 1000.
    EXPECT_EQ(info.cover.rotation, 270);
    EXPECT_TRUE(info.cover.hasReferenceSize);
    EXPECT_EQ(info.cover.referenceWidth, 512);
    EXPECT_EQ(info.thumbnail.width, 320);
    EXPECT_EQ(info.thumbnail.height, 240);
    EXPECT_EQ(info.gainmap.width, 384);
    EXPECT_EQ(info.gainmap.height, 256);
    EXPECT_EQ(info.filled, 1);

    sp<TolvaFrame> cover = d->process(android::TOLVA_DECODE_MODE_PRIMARY);
    ASSERT_NE(cover, nullptr);
    EXPECT_EQ(cover->getExifSize(), 1000);
    const Planes ours = planesOf(cover);
    ASSERT_EQ(ours.width, 1500);
    ASSERT_EQ(ours.height, 1000);
    // Byte for byte the tiles as libavcodec decodes them, each in its place and cut at the output's edges.
    const std::vector<Bytes> tiles = heiftest::decodeWithFfmpeg(grid().tiles);
    ASSERT_EQ(tiles.size(), 6u);
    for (int k = 0; k < 6; ++k) {
        // Tiles run row by row, three to a row: tile 4 starts at x = 512, y = 512.
        const int x0 = (k % 3) * 512, y0 = (k / 3) * 512;
        for (int c = 0; c < 3; ++c) {
            const int sub = c == 0 ? 1 : 2, tw = 512 / sub, planeW = c == 0 ? 1500 : 750;
            // Tiles at the right and bottom edges are cut. Tile 5 starts at 1024, 512 and keeps
            // 476 x 488 luma and 238 x 244 chroma samples.
            const int w = std::min(tw, (1500 - x0) / sub), h = std::min(tw, (1000 - y0) / sub);
            const Bytes& plane = c == 0 ? ours.y : c == 1 ? ours.u : ours.v;
            // FFmpeg's picture is packed: 262144 luma bytes, then U, then V 65536 bytes after the
            // start of U.
            const uint8_t* tile = tiles[size_t(k)].data() + (c == 0 ? 0 : 512 * 512 + (c - 1) * 256 * 256);
            for (int r = 0; r < h; ++r)
                ASSERT_EQ(memcmp(plane.data() + size_t(y0 / sub + r) * planeW + x0 / sub, tile + size_t(r) * tw,
                                 size_t(w)),
                          0)
                        << "tile " << k << " plane " << c << " row " << r;
        }
    }
    // libheif reads the same file: same size, pixels within its own output conversion (it does not hand out the
    // decoder's planes unchanged).
    const Planes ref = libheifPrimary(file);
    ASSERT_EQ(ref.width, 1500);
    ASSERT_EQ(ref.height, 1000);
    double sum = 0;
    // Only luma is compared. The bytes are promoted to int before the subtraction, so a negative
    // difference doesn't wrap.
    for (size_t i = 0; i < ours.y.size(); ++i) sum += std::abs(ours.y[i] - ref.y[i]);
    EXPECT_LT(sum / double(ours.y.size()), kLibheifMeanTolerance);

    sp<TolvaFrame> thumb = d->process(android::TOLVA_DECODE_MODE_THUMBNAIL);
    ASSERT_NE(thumb, nullptr);
    EXPECT_EQ(thumb->getWidth(), 320);
    sp<TolvaFrame> gain = d->process(android::TOLVA_DECODE_MODE_GAINMAP);
    ASSERT_NE(gain, nullptr);
    EXPECT_EQ(gain->getWidth(), 384);
    EXPECT_EQ(gain->getHeight(), 256);

    ASSERT_TRUE(d->hasGainmap());
    ASSERT_TRUE(d->getGainmapInfo(&info));
    EXPECT_TRUE(info.hasGainmap);
    // The value set in defaultShape has made the whole way through XMP text, the container and the
    // parser.
    EXPECT_FLOAT_EQ(info.gainmapInfo.maxContentBoost[0], float(kGainMapMax));
    EXPECT_FLOAT_EQ(info.gainmapInfo.hdrCapacityMax, float(kGainMapMax));
}

TEST(TolvaDecoderHeif, ExifModeWrapsTheExifInAMinimalJpeg) {
    sp<TolvaDecoder> d = openHeif(gridFile());
    ASSERT_NE(d, nullptr);
    sp<TolvaFrame> f = d->process(android::TOLVA_DECODE_MODE_EXIF);
    ASSERT_NE(f, nullptr);
    // 1000 Exif bytes plus 8: start marker, APP1 marker, length field and end marker, two bytes
    // each.
    ASSERT_EQ(f->getExifSize(), 1008);
    // The length field counts itself but not its marker: 1000 + 2 = 1002 = 0x03EA.
    const uint8_t head[] = {0xFF, 0xD8, 0xFF, 0xE1, 0x03, 0xEA};
    EXPECT_EQ(memcmp(f->getExif(), head, sizeof(head)), 0);
    EXPECT_EQ(f->getExif()[1006], 0xFF);
    EXPECT_EQ(f->getExif()[1007], 0xD9);
    EXPECT_EQ(f->getPixels(), nullptr);
}

TEST(TolvaDecoderHeif, RegionsDecodeEachTileOnceAndEqualTheWholePicture) {
    sp<TolvaDecoder> d = openHeif(gridFile());
    ASSERT_NE(d, nullptr);
    sp<TolvaFrame> whole = d->process(android::TOLVA_DECODE_MODE_PRIMARY);
    ASSERT_NE(whole, nullptr);
    const Planes full = planesOf(whole);

    // Leaves the six tiles of the whole decode out of the count. That the first region still costs
    // two decodes shows that it doesn't reuse them.
    dudavid_reset_counters();
    // End x 512 is a multiple of the tile width: the next column is decoded too.
    TolvaRegion first{100, 20, 412, 40};
    sp<TolvaFrame> a = d->processRegion(android::TOLVA_DECODE_MODE_PRIMARY, &first);
    ASSERT_NE(a, nullptr);
    // x runs from 100 to 512 and y from 20 to 60: column 0, column 1 because the end is 512, and
    // row 0.
    EXPECT_EQ(decoderCalls(), 2);
    sp<TolvaFrame> again = d->processRegion(android::TOLVA_DECODE_MODE_PRIMARY, &first);
    ASSERT_NE(again, nullptr);
    // The same region again adds nothing, as its tiles are kept from the first call.
    EXPECT_EQ(decoderCalls(), 2);
    const Planes pa = planesOf(a);
    for (int r = 0; r < first.height; ++r)
        ASSERT_EQ(memcmp(pa.y.data() + size_t(r) * first.width,
                         full.y.data() + size_t(first.top + r) * full.width + first.left, size_t(first.width)),
                  0)
                << r;
    // Across the last column's edge: only the tiles not decoded yet.
    TolvaRegion edge{1400, 900, 200, 200};
    sp<TolvaFrame> b = d->processRegion(android::TOLVA_DECODE_MODE_PRIMARY, &edge);
    ASSERT_NE(b, nullptr);
    // The region reaches past 1500 x 1000. 1400 / 512 = 2 and 900 / 512 = 1, so it needs just the
    // last tile, the third decode in all.
    EXPECT_EQ(decoderCalls(), 3);
}

TEST(TolvaDecoderHeif, LibhevcFailureFallsBackToHuneWithTheSamePicture) {
    sp<TolvaDecoder> d = openHeif(gridFile());
    ASSERT_NE(d, nullptr);
    sp<TolvaFrame> normal = d->process(android::TOLVA_DECODE_MODE_PRIMARY);
    ASSERT_NE(normal, nullptr);
    DUDAVID_COUNTERS c{};
    {
        LibhevcFails fails;
        dudavid_reset_counters();
        // The same decoder runs again under the forced failure. It has to decode anew, not return
        // the earlier picture, or the count of Hune decodes below would be 0.
        sp<TolvaFrame> fallback = d->process(android::TOLVA_DECODE_MODE_PRIMARY);
        ASSERT_NE(fallback, nullptr);
        dudavid_counters(&c);
        const Planes a = planesOf(normal), b = planesOf(fallback);
        // HEVC fixes the decoded samples exactly, so two back ends can be held to equality without
        // a tolerance.
        EXPECT_TRUE(a.y == b.y && a.u == b.u && a.v == b.v);
    }
    EXPECT_GT(c.hune_decodes, 0);
    // Falling back must not leak a decoder: each one opened is closed again.
    EXPECT_EQ(c.hune_inits, c.hune_deinits);
}

TEST(TolvaDecoderHeif, OpensPathsAndDescriptorWindows) {
    const Bytes& file = gridFile();
    const std::string path = stilltest::writeTemp("grid.heic", file);
    sp<TolvaDecoderHeif> byPath = new TolvaDecoderHeif();
    ASSERT_TRUE(byPath->init(path.c_str()));
    EXPECT_FALSE(byPath->init(path.c_str()));  // no second open over the first
    ASSERT_TRUE(byPath->setPreferredOutputColorFormat(android::TOLVA_COLOR_FORMAT_YUV420));
    sp<TolvaFrame> ref = byPath->process(android::TOLVA_DECODE_MODE_PRIMARY);
    ASSERT_NE(ref, nullptr);

    // The picture inside a bigger file: at offset 100, and at offset 0 with trailing bytes.
    for (long offset : {100L, 0L}) {
        // Filler before the picture makes offsets inside the HEIF data differ from positions in
        // the file; offset 0 gives no filler.
        Bytes big(size_t(offset), 0x5A);
        big.insert(big.end(), file.begin(), file.end());
        // With bytes behind the picture, the file's own size is wrong as a length, and the length
        // passed to init has to be used.
        big.insert(big.end(), 4096, 0xEE);
        const std::string bigPath = stilltest::writeTemp("embedded" + std::to_string(offset) + ".bin", big);
        const int fd = open(bigPath.c_str(), O_RDONLY);
        ASSERT_GE(fd, 0);
        sp<TolvaDecoderHeif> window = new TolvaDecoderHeif();
        ASSERT_TRUE(window->init(fd, offset, long(file.size()))) << offset;
        EXPECT_FALSE(window->init(fd, offset, long(file.size())));
        ASSERT_TRUE(window->setPreferredOutputColorFormat(android::TOLVA_COLOR_FORMAT_YUV420));
        sp<TolvaFrame> f = window->process(android::TOLVA_DECODE_MODE_PRIMARY);
        ASSERT_NE(f, nullptr);
        EXPECT_TRUE(planesOf(f).y == planesOf(ref).y);
        // The decoder lets go of the window before the descriptor it was opened on is closed.
        window->deinit();
        close(fd);
    }
    sp<TolvaDecoderHeif> bad = new TolvaDecoderHeif();
    EXPECT_FALSE(bad->init(-1, 0, 10));
    EXPECT_FALSE(bad->init("/nonexistent/file.heic"));
}

struct BitmapCase {
    const char* name;
    uint32_t width, height;
    android::TolvaColorFormat format;
    bool ok;
};

class HeifBitmaps : public ::testing::TestWithParam<BitmapCase> {};

// Width and height must shrink by one common whole factor. 750 x 500 gives 2 both ways; 1000 x 666
// gives 1.5, and 750 x 1000 gives 2 across but 1 down. YUV output is refused at half scale even
// though the factor fits. The canary is checked after refusals too, so a failed call may not write
// outside the bitmap either.
TEST_P(HeifBitmaps, DecodeIntoTheBitmapOnlyAtExactScales) {
    const BitmapCase& c = GetParam();
    sp<TolvaDecoder> d = openHeif(gridFile(), c.format);
    ASSERT_NE(d, nullptr);
    stilltest::NativeBitmap bitmap(c.width, c.height);
    EXPECT_EQ(d->processToBitmap(android::TOLVA_DECODE_MODE_PRIMARY, bitmap.get(), 0, false), c.ok);
    EXPECT_TRUE(bitmap.canaryIntact());
}

INSTANTIATE_TEST_SUITE_P(
        Cases, HeifBitmaps,
        ::testing::Values(BitmapCase{"whole", 1500, 1000, android::TOLVA_COLOR_FORMAT_RGBA8888, true},
                          BitmapCase{"half", 750, 500, android::TOLVA_COLOR_FORMAT_RGBA8888, true},
                          BitmapCase{"notAnIntegerScale", 1000, 666, android::TOLVA_COLOR_FORMAT_RGBA8888, false},
                          BitmapCase{"scalesDiffer", 750, 1000, android::TOLVA_COLOR_FORMAT_RGBA8888, false},
                          BitmapCase{"scaledYuv", 750, 500, android::TOLVA_COLOR_FORMAT_YUV420, false}),
        [](const ::testing::TestParamInfo<BitmapCase>& i) { return std::string(i.param.name); });

TEST(TolvaDecoderHeif, HalfScaleBitmapMatchesTheScaledPicture) {
    sp<TolvaDecoder> d = openHeif(gridFile(), android::TOLVA_COLOR_FORMAT_RGBA8888);
    ASSERT_NE(d, nullptr);
    sp<TolvaFrame> whole = d->process(android::TOLVA_DECODE_MODE_PRIMARY);
    ASSERT_NE(whole, nullptr);
    stilltest::NativeBitmap bitmap(750, 500);
    ASSERT_TRUE(d->processToBitmap(android::TOLVA_DECODE_MODE_PRIMARY, bitmap.get(), 0, false));
    // A box filter of the whole decode: the tiles are scaled before their conversion, so colour edges differ;
    // on average within 2 per channel.
    const uint8_t* w = static_cast<const uint8_t*>(whole->getPixels());
    double total = 0;
    int samples = 0;
    // Steps of 37 and 41 spread 13 x 18 points over the picture, 702 samples with three channels;
    // alpha is left out.
    for (int y = 10; y < 490; y += 37)
        for (int x = 10; x < 740; x += 41)
            for (int ch = 0; ch < 3; ++ch) {
                // Bitmap pixel (10, 10) is compared with the mean of source pixels (20, 20) to
                // (21, 21). The division by 4 rounds down, which the limit of 2 has to absorb.
                int sum = 0;
                for (int dy = 0; dy < 2; ++dy)
                    for (int dx = 0; dx < 2; ++dx) sum += w[(size_t(2 * y + dy) * 1500 + 2 * x + dx) * 4 + ch];
                total += std::abs(sum / 4 - bitmap.pixels()[(size_t(y) * 750 + x) * 4 + ch]);
                ++samples;
            }
    EXPECT_LT(total / samples, 2.0);
}

TEST(TolvaDecoderHeif, JpegThumbnailDecodesThroughLorq) {
    HeifShape s = defaultShape();
    stilltest::JpegShape shape;
    shape.width = 160;
    shape.height = 120;
    const Bytes jpeg = stilltest::makeJpeg(shape);
    s.thumbnail = 2;
    // The size declared in the container has to agree with that of the JPEG itself.
    s.thumbWidth = 160;
    s.thumbHeight = 120;
    s.jpegThumbnail = jpeg;
    const Bytes file = heiftest::makeHeif(s);
    sp<TolvaDecoder> d = openHeif(file);
    ASSERT_NE(d, nullptr);
    sp<TolvaFrame> thumb = d->process(android::TOLVA_DECODE_MODE_THUMBNAIL);
    ASSERT_NE(thumb, nullptr);
    tjhandle tj = tjInitDecompress();
    // The chroma planes are halved in both directions, 80 x 60, as the fixture's JPEG uses 4:2:0.
    Bytes y(160 * 120), u(80 * 60), v(80 * 60);
    unsigned char* planes[] = {y.data(), u.data(), v.data()};
    int strides[] = {160, 80, 80};
    ASSERT_EQ(tjDecompressToYUVPlanes(tj, jpeg.data(), jpeg.size(), planes, 160, strides, 120, 0), 0);
    tjDestroy(tj);
    const Planes ours = planesOf(thumb);
    EXPECT_TRUE(ours.y == y);
    // Holds the largest difference over both chroma planes, so a failure prints how far off they
    // are; the expected value is exact equality.
    int worst = 0;
    for (size_t i = 0; i < u.size(); ++i)
        worst = std::max({worst, std::abs(ours.u[i] - u[i]), std::abs(ours.v[i] - v[i])});
    EXPECT_EQ(worst, 0);
}

TEST(TolvaDecoderHeif, DecoderStateAndModes) {
    sp<TolvaDecoderHeif> d = new TolvaDecoderHeif();
    EXPECT_EQ(d->process(android::TOLVA_DECODE_MODE_PRIMARY), nullptr);  // not open
    const Bytes& file = gridFile();
    ASSERT_TRUE(d->init(file.data(), int(file.size())));
    EXPECT_FALSE(d->init(file.data(), int(file.size())));
    // A refused format leaves the decoder usable: the next call sets another one.
    EXPECT_FALSE(d->setPreferredOutputColorFormat(android::TOLVA_COLOR_FORMAT_P010));
    ASSERT_TRUE(d->setPreferredOutputColorFormat(android::TOLVA_COLOR_FORMAT_RGBA8888));
    stilltest::NativeBitmap bitmap(64, 64);
    TolvaRegion region{0, 0, 64, 64};
    // The gain map made from the cover is only there after a cover region call that makes it.
    EXPECT_FALSE(d->processRegionToBitmap(android::TOLVA_DECODE_MODE_GAINMAP, &region, bitmap.get(), 0, true));
    // This call must come between the two gain-map calls: it makes the gain map that the first one
    // lacked and the second one finds.
    EXPECT_TRUE(d->processRegionToBitmap(android::TOLVA_DECODE_MODE_PRIMARY, &region, bitmap.get(), 0, true));
    EXPECT_TRUE(d->processRegionToBitmap(android::TOLVA_DECODE_MODE_GAINMAP, &region, bitmap.get(), 0, true));
    EXPECT_FALSE(d->processToBitmap(android::TOLVA_DECODE_MODE_EXIF, bitmap.get(), 0, false));
    // A thumbnail region decodes nothing and succeeds.
    sp<TolvaFrame> thumbRegion = d->processRegion(android::TOLVA_DECODE_MODE_THUMBNAIL, &region);
    EXPECT_NE(thumbRegion, nullptr);
    EXPECT_TRUE(bitmap.canaryIntact());
    d->deinit();
    // deinit brings the decoder back to the state before init, where process gives null.
    EXPECT_EQ(d->process(android::TOLVA_DECODE_MODE_PRIMARY), nullptr);
}

TEST(TolvaDecoderHeif, FailedRegionDecodeIsNotReportedLaterAsDone) {
    Bytes file = gridFile();
    // Wipe the first tile's coded data (the first item in mdat): no back end can decode it.
    size_t mdat = 0;
    // Searches the raw bytes for the box type. It starts at 4 because a size field precedes the
    // type, and ends on the first byte of the box's content.
    for (size_t i = 4; mdat == 0 && i + 4 <= file.size(); ++i)
        if (memcmp(&file[i], "mdat", 4) == 0) mdat = i + 4;
    ASSERT_GT(mdat, 0u);
    // The coded data starts with a four-byte length, high byte first.
    const uint32_t firstNal = uint32_t(file[mdat]) << 24 | uint32_t(file[mdat + 1]) << 16 |
                              uint32_t(file[mdat + 2]) << 8 | file[mdat + 3];
    // Zeroes the NAL unit but keeps its length field, so the container still parses and the
    // failure arises in the tile decoder.
    std::fill(file.begin() + long(mdat + 4), file.begin() + long(mdat + 4 + firstNal), 0);
    sp<TolvaDecoder> d = openHeif(file);
    ASSERT_NE(d, nullptr);
    TolvaRegion region{0, 0, 100, 100};
    EXPECT_EQ(d->processRegion(android::TOLVA_DECODE_MODE_PRIMARY, &region), nullptr);
    // The second call is the point of the test. Were the tile marked as decoded before its decode
    // had succeeded, this call would find it and return a frame with no valid picture.
    EXPECT_EQ(d->processRegion(android::TOLVA_DECODE_MODE_PRIMARY, &region), nullptr);
}

TEST(TolvaDecoderHeif, TenBitTilesAreRefused) {
    HeifShape s;
    s.grid = false;
    s.width = 128;
    s.height = 96;
    s.thumbnail = 0;
    s.gainmap = false;
    s.exifBytes = 0;
    s.pixfmt = "yuv420p10le";
    const Bytes file = heiftest::makeHeif(s);
    sp<TolvaDecoder> d = openHeif(file);
    // The file opens without complaint; the bit depth is refused when the picture is decoded.
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->process(android::TOLVA_DECODE_MODE_PRIMARY), nullptr);
    EXPECT_EQ(d->process(android::TOLVA_DECODE_MODE_EXIF), nullptr);  // no Exif
}

}  // namespace

namespace {

// Four tiles of 32 make a 64 x 64 canvas, cut to 60 x 50, so edge tiles are cropped here too. The
// small size keeps the many decodes of damaged files cheap.
HeifShape smallGrid() {
    HeifShape s = defaultShape();
    s.tileWidth = s.tileHeight = 32;
    s.rows = s.columns = 2;
    s.width = 60;
    s.height = 50;
    s.thumbWidth = s.thumbHeight = 16;
    s.gainWidth = s.gainHeight = 16;
    s.exifBytes = 40;
    return s;
}

// Opens and decodes everything; false when the file is refused or a picture fails.
bool openAndDecode(const Bytes& bytes) {
    const stilltest::Exact input(bytes);
    sp<TolvaDecoderHeif> d = new TolvaDecoderHeif();
    if (!d->init(input.data(), input.size()) || !d->setPreferredOutputColorFormat(android::TOLVA_COLOR_FORMAT_YUV420))
        return false;
    // Starts outside the picture and ends at 37 both ways, past the tile border at 32, so it needs
    // clipping and touches all four tiles.
    TolvaRegion region{-3, -3, 40, 40};
    const bool cover = d->process(android::TOLVA_DECODE_MODE_PRIMARY) != nullptr;
    const bool area = d->processRegion(android::TOLVA_DECODE_MODE_PRIMARY, &region) != nullptr;
    // These results are dropped: a missing thumbnail, gain map or Exif doesn't make the file count
    // as refused, but their code still runs on the damaged bytes.
    d->process(android::TOLVA_DECODE_MODE_THUMBNAIL);
    d->process(android::TOLVA_DECODE_MODE_GAINMAP);
    d->process(android::TOLVA_DECODE_MODE_EXIF);
    d->hasGainmap();
    return cover && area;
}

TEST(TolvaDecoderHeifMalformed, TruncatedAndResizedBoxesAreRefusedSafely) {
    const Bytes file = heiftest::makeHeif(smallGrid());
    // Without this check, a fixture that fails anyway would make the damaged files below
    // meaningless.
    ASSERT_TRUE(openAndDecode(file));
    for (size_t cut : heiftest::boxBoundaries(file)) {
        if (cut == 0 || cut >= file.size()) continue;
        // The result isn't looked at, here and below: what counts is that the call returns for
        // each damaged file, whether or not it still opens.
        openAndDecode(Bytes(file.begin(), file.begin() + long(cut)));
    }
    // Every box's 32-bit size field set to 0, 1 and 2^32 - 1, and to 1 with a 64-bit size of 2^32 or 2^64 - 1.
    for (size_t at : heiftest::boxBoundaries(file)) {
        if (at + 8 > file.size()) continue;
        // In this format a size of 0 means up to the end of the file, and 1 means that a 64-bit
        // size follows the type. With a bare 1, the box's first content bytes are taken for that
        // size.
        for (uint32_t size : {0u, 1u, 0xFFFFFFFFu}) {
            Bytes bad = file;
            for (int i = 0; i < 4; ++i) bad[at + size_t(i)] = uint8_t(size >> (24 - 8 * i));
            openAndDecode(bad);
        }
        // 2^32 becomes 0 if it is cut to 32 bits, and 2^64 - 1 wraps round once a position is
        // added to it.
        for (uint64_t large : {uint64_t(1) << 32, ~uint64_t(0)}) {
            Bytes bad(file.begin(), file.begin() + long(at));
            // Keeps the type and sets the short size to 1. The eight bytes of large size are
            // inserted after it, so the rest of the file moves back by eight.
            const uint8_t head[8] = {0, 0, 0, 1, file[at + 4], file[at + 5], file[at + 6], file[at + 7]};
            bad.insert(bad.end(), head, head + 8);
            for (int i = 0; i < 8; ++i) bad.push_back(uint8_t(large >> (56 - 8 * i)));
            bad.insert(bad.end(), file.begin() + long(at + 8), file.end());
            openAndDecode(bad);
        }
    }
}

struct GridCase {
    const char* name;
    Bytes gridData;  // version, flags, rows - 1, columns - 1, width, height (16 bits)
};

class HeifInconsistentGrid : public ::testing::TestWithParam<GridCase> {};

// {0, 0, 2, 1, 0, 60, 0, 90} asks for 3 x 2 = 6 tiles of a file that has 4. An output 20 wide
// leaves the second column, which starts at 32, wholly outside, and 200 is wider than the 64 that
// two tiles cover. In the last case flag 1 means 32-bit sizes, so 12 bytes are needed and 8 are
// there.
TEST_P(HeifInconsistentGrid, IsRefused) {
    HeifShape s = smallGrid();
    s.gridData = GetParam().gridData;
    EXPECT_FALSE(openAndDecode(heiftest::makeHeif(s)));
}

// The file has 2 x 2 tiles of 32 x 32.
INSTANTIATE_TEST_SUITE_P(
        Cases, HeifInconsistentGrid,
        ::testing::Values(GridCase{"moreRowsThanTiles", {0, 0, 2, 1, 0, 60, 0, 90}},
                          GridCase{"fewerColumnsThanTiles", {0, 0, 1, 0, 0, 30, 0, 50}},
                          GridCase{"outputNarrowerThanColumns", {0, 0, 1, 1, 0, 20, 0, 50}},
                          GridCase{"outputWiderThanTiles", {0, 0, 1, 1, 0, 200, 0, 50}},
                          GridCase{"tooShort", {0, 1, 1, 1, 0, 60, 0, 50}}),
        [](const ::testing::TestParamInfo<GridCase>& i) { return std::string(i.param.name); });

TEST(TolvaDecoderHeifThreads, TilePoolMergesLikeOneThread) {
    HeifShape s;
    s.tileWidth = s.tileHeight = 64;
    // 48 tiles give eight workers six each. The canvas of 512 x 384 is cut to 500 x 380, so the
    // last row and column are cropped while threads merge.
    s.rows = 6;
    s.columns = 8;
    s.width = 500;
    s.height = 380;
    s.thumbnail = 0;
    s.gainmap = false;
    s.exifBytes = 0;
    const Bytes file = heiftest::makeHeif(s);
    Planes single;
    {
        // The inner scope ends this setting before the count of 8 is made; otherwise its
        // destructor would undo the later one.
        CpuCount one(1);
        sp<TolvaDecoder> d = openHeif(file);
        ASSERT_NE(d, nullptr);
        sp<TolvaFrame> f = d->process(android::TOLVA_DECODE_MODE_PRIMARY);
        ASSERT_NE(f, nullptr);
        single = planesOf(f);
    }
    CpuCount eight(8);
    // Repeats with a fresh decoder, as an error in the order of the threads may not show in a
    // single run.
    for (int run = 0; run < 4; ++run) {
        sp<TolvaDecoder> d = openHeif(file);
        ASSERT_NE(d, nullptr);
        sp<TolvaFrame> f = d->process(android::TOLVA_DECODE_MODE_PRIMARY);
        ASSERT_NE(f, nullptr);
        const Planes p = planesOf(f);
        EXPECT_TRUE(p.y == single.y && p.u == single.u && p.v == single.v) << run;
    }
}

TEST(Dudavid, SharesOfFourCoresOverTenTiles) {
    // First and last tile of each share, both included. 10 / 4 leaves 2 over, so the first two
    // shares take three tiles and the others two.
    const int expected[4][2] = {{0, 2}, {3, 5}, {6, 7}, {8, 9}};
    for (int i = 0; i < 4; ++i) {
        int first = 0, last = 0;
        dudavid_share(10, 4, i, &first, &last);
        EXPECT_EQ(first, expected[i][0]) << i;
        EXPECT_EQ(last, expected[i][1]) << i;
    }
    CpuCount many(64);
    // The count is capped: 64 is set, 8 comes back.
    EXPECT_EQ(dudavid_cpu_count(), 8);
}

struct VuiCase {
    uint8_t vui[5];
    int code;
};

class DudavidVui : public ::testing::TestWithParam<VuiCase> {};

// get_vui of a stand-in back end hands out the case's bytes.
const VuiCase* gVui = nullptr;
// The callback gets no pointer to the test case, as the test passes a null handle, so the case
// reaches it through gVui, which must be set before the call.
int caseVui(void*, DUDAVID_REQUEST* rq) {
    memcpy(rq->vui, gVui->vui, 5);
    return 0;
}

TEST_P(DudavidVui, GivesTheColourMatrixCode) {
    gVui = &GetParam();
    DUDAVID_OPS ops{};
    ops.get_vui = caseVui;
    DUDAVID_REQUEST rq{};
    android::PLOV_IMGB out{};
    dudavid_vui_get(nullptr, &ops, &rq, &out);
    EXPECT_EQ(out.range, GetParam().code);
}

// The second and third cases differ in their second byte alone and give 10 and 11. The last case
// gives the same code as five zero bytes.
INSTANTIATE_TEST_SUITE_P(Cases, DudavidVui,
                         ::testing::Values(VuiCase{{0, 0, 0, 0, 0}, 1}, VuiCase{{1, 0, 1, 1, 1}, 10},
                                           VuiCase{{1, 1, 1, 1, 1}, 11}, VuiCase{{1, 0, 5, 6, 6}, 0},
                                           VuiCase{{1, 1, 9, 16, 9}, 1}));

TEST(Dudavid, MismatchedTilePictureIsRefused) {
    DUDAVID_REQUEST rq{};
    rq.out_w = 1500;
    rq.out_h = 1000;
    rq.tile_w = rq.tile_h = 512;
    android::PLOV_IMGB out{};
    out.cs = android::PLOV_CS_YUV420;
    out.w[0] = 1500;
    out.h[0] = 1000;
    DUDAVID_MERGE m;
    ASSERT_EQ(dudavid_merge_init(&rq, 1, &m, &out), 0);
    // Rounded up: 1500 / 512 gives 3 columns and 1000 / 512 gives 2 rows.
    EXPECT_EQ(m.tiles_per_row, 3);
    EXPECT_EQ(m.tiles_per_column, 2);
    android::QEMN_IMGB pic{};
    pic.w = 512;
    pic.h = 256;
    // The picture is half as high as the tile. The output has no plane addresses, so the refusal
    // has to come before the first write.
    EXPECT_EQ(dudavid_merge_run(&m, 0, &pic, &out), -2);
    // Six tiles have the indices 0 to 5.
    EXPECT_EQ(dudavid_merge_set(&m, 6), -2);  // past the grid
    dudavid_merge_deinit(&m);
    // An output that is not the picture at an integer scale.
    out.w[0] = 1000;
    // 1500 / 1000 is no whole factor. The earlier state was released above, so m can be used again
    // here.
    EXPECT_NE(dudavid_merge_init(&rq, 1, &m, &out), 0);
}

}  // namespace

}  // namespace tolva_decoder_heif_test
