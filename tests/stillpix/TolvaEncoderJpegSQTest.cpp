// The encoder factory and the whole-picture JPEG writer: pixels decoded back by TurboJPEG and djpeg, the APP
// segments after SOI (EXIF with a renewed IFD1 thumbnail, ICC chunks, camera information), 16-aligned copies,
// colour conversion and the failure paths.
#include <gtest/gtest.h>

#include <libexif/exif-data.h>
#include <libexif/exif-utils.h>
#include <platform/LogCapture.h>
#include <turbojpeg.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

#include "StillFixtures.h"
#include "TolvaEncoder.h"
#include "TolvaEncoderJpegSQ.h"
#include "heif/lorq.h"
#include "support/TestSupport.h"

namespace android {
namespace tolva_encoder_jpeg_sq_test {
namespace {

using stilltest::Bytes;

constexpr const char* kTag = "TolvaEncoderJpegSQ";

// The payload leaves out the marker and the length field, so a segment's length field is
// payload.size() + 2.
struct Segment {
    int marker;
    Bytes payload;
};

// The APP segments right after SOI.
std::vector<Segment> appSegments(const Bytes& jpeg) {
    std::vector<Segment> out;
    // SOI takes the first two bytes. The walk ends at the first marker outside E0 to EF, such as a
    // quantization table, so APP segments further on are not reported.
    size_t at = 2;
    while (at + 4 <= jpeg.size() && jpeg[at] == 0xFF && jpeg[at + 1] >= 0xE0 && jpeg[at + 1] <= 0xEF) {
        const size_t length = (jpeg[at + 2] << 8) | jpeg[at + 3];
        // A length below 2 cannot even cover its own field, and one past the end would read
        // outside the file; either ends the list with what was found so far.
        if (length < 2 || at + 2 + length > jpeg.size()) break;
        out.push_back({jpeg[at + 1], Bytes(jpeg.begin() + long(at) + 4, jpeg.begin() + long(at + 2 + length))});
        at += 2 + length;
    }
    return out;
}

// A smooth I420 picture in a frame with the given stride (elevation = height).
sp<TolvaFrame> i420(int width, int height, int stride, bool noise = false) {
    sp<TolvaFrame> frame = new TolvaFrame();
    EXPECT_TRUE(frame->allocate(TOLVA_COLOR_FORMAT_YUV420, width, height, stride, height));
    // A fixed seed keeps the noisy pictures the same from run to run, and with them the sizes that
    // the overflow tests depend on.
    std::mt19937 random(7);
    PLOV_IMGB* rec = frame->getPlovImgb();
    for (int p = 0; p < 3; ++p) {
        auto* plane = static_cast<uint8_t*>(rec->a[p]);
        for (int y = 0; y < rec->h[p]; ++y) {
            // Rows are filled up to the stride, not just to the width, so padding continues the
            // pattern instead of holding stray bytes.
            for (int x = 0; x < rec->s[p]; ++x) {
                // In the largest smooth picture used here, 112x112, luma runs from 30 to 252, so
                // it does not wrap. A larger one would, and the jump from 255 to 0 would spoil the
                // tests that bound the error per pixel.
                plane[size_t(y) * rec->s[p] + x] =
                    noise ? uint8_t(random()) : p == 0 ? uint8_t(30 + x + y) : uint8_t(p == 1 ? 110 + x / 2 : 140 - y / 2);
            }
        }
    }
    return frame;
}

struct Encoded {
    bool ok;
    Bytes jpeg;
};

// Runs init, process and finish on a new encoder, so no state passes from one call to the next.
Encoded encode(const sp<TolvaFrame>& frame, const sp<TolvaFrame>& thumbnail = nullptr,
               const sp<TolvaUserData>& userData = nullptr, size_t capacity = 1 << 20) {
    sp<TolvaEncoder> encoder = TolvaEncoder::Create(TOLVA_ENCODER_TYPE_JPEG_SQ);
    Bytes out(capacity);
    EXPECT_TRUE(encoder->init(userData, out.data(), int(out.size())));
    const bool ok = encoder->process(frame, thumbnail);
    // finish() gives the number of bytes written, expected to be 0 after a failed process(), which
    // leaves `jpeg` empty. A negative value would turn into a huge size here.
    out.resize(size_t(encoder->finish()));
    return {ok, out};
}

// Greyscale output hands back the decoded luma without a colour conversion, so callers can compare
// it directly with the Y plane. The picture size is returned through `w` and `h`, and rows are
// packed at that width.
Bytes turboDecodeGrey(const Bytes& jpeg, int* w, int* h) {
    tjhandle tj = tjInitDecompress();
    int subsamp = 0, colorspace = 0;
    EXPECT_EQ(0, tjDecompressHeader3(tj, jpeg.data(), jpeg.size(), w, h, &subsamp, &colorspace));
    Bytes out(size_t(*w) * *h);
    EXPECT_EQ(0, tjDecompress2(tj, jpeg.data(), jpeg.size(), out.data(), *w, 0, *h, TJPF_GRAY, 0));
    tjDestroy(tj);
    return out;
}

bool djpegDecodes(const Bytes& jpeg, const std::string& name) {
    // The exit status alone decides; the pixels go to /dev/null.
    return std::system(("djpeg -outfile /dev/null " + stilltest::writeTemp(name, jpeg) + " >/dev/null 2>&1").c_str()) == 0;
}

TEST(TolvaEncoderFactory, ServesTheSqueezeWriterAndRefusesUnknownTypes) {
    sp<TolvaEncoder> sq = TolvaEncoder::Create(TOLVA_ENCODER_TYPE_JPEG_SQ);
    ASSERT_NE(nullptr, sq);
    EXPECT_EQ(1, sq->getType());
    platform::ScopedLogCapture logs;
    // The cast is needed to pass numbers for which the factory has no writer.
    for (int type : {0, 4}) {
        EXPECT_EQ(nullptr, TolvaEncoder::Create(TolvaEncoderType(type)));
        EXPECT_TRUE(logs.contains("TolvaEncoder", "Can not support type(" + std::to_string(type) + ")"));
    }
}

TEST(TolvaEncoderJpegSQ, InitRefusesAMissingBuffer) {
    sp<TolvaEncoder> encoder = TolvaEncoder::Create(TOLVA_ENCODER_TYPE_JPEG_SQ);
    Bytes out(16);
    platform::ScopedLogCapture logs;
    // Two ways to lack a buffer: a good pointer with no room, then room with no pointer. Each must
    // be refused.
    EXPECT_FALSE(encoder->init(nullptr, out.data(), 0));
    EXPECT_TRUE(logs.containsSubstring(kTag, "Invalid output buffer("));
    EXPECT_FALSE(encoder->init(nullptr, nullptr, 16));
}

// A null picture is a failed call, not an empty success; nothing is written.
TEST(TolvaEncoderJpegSQ, NullPictureFails) {
    const Encoded result = encode(nullptr);
    EXPECT_FALSE(result.ok);
    EXPECT_TRUE(result.jpeg.empty());
}

TEST(TolvaEncoderJpegSQ, PixelsDecodeBackWithDjpegAndTurboJpeg) {
    // 100 is not a multiple of 16, so the picture has incomplete blocks at its right and lower
    // edges, and those pixels are compared too.
    sp<TolvaFrame> frame = i420(100, 100, 100);
    const Encoded result = encode(frame);
    ASSERT_TRUE(result.ok);
    ASSERT_GE(result.jpeg.size(), 4u);
    EXPECT_EQ(0xFF, result.jpeg[0]);
    EXPECT_EQ(0xD8, result.jpeg[1]);
    EXPECT_TRUE(appSegments(result.jpeg).empty());  // no JFIF segment, nothing asked for
    EXPECT_TRUE(djpegDecodes(result.jpeg, "sq.jpg"));
    int w = 0, h = 0;
    const Bytes grey = turboDecodeGrey(result.jpeg, &w, &h);
    ASSERT_EQ(100, w);
    ASSERT_EQ(100, h);
    const auto* luma = static_cast<const uint8_t*>(frame->getPlovImgb()->a[0]);
    int worst = 0;
    // One index serves both buffers because the frame was made with a stride equal to its width.
    // The largest single error is bounded, which catches one damaged block that an average would
    // hide.
    for (int i = 0; i < w * h; ++i) worst = std::max(worst, std::abs(int(grey[size_t(i)]) - int(luma[i])));
    EXPECT_LE(worst, 6);
}

TEST(TolvaEncoderJpegSQ, ShortBufferFails) {
    platform::ScopedLogCapture logs;
    // 64x64 noise is 6144 bytes of raw samples and hardly shrinks, so 600 bytes run out during the
    // scan. The call must fail as a whole and report no partial file.
    const Encoded result = encode(i420(64, 64, 64, true), nullptr, nullptr, 600);
    EXPECT_FALSE(result.ok);
    EXPECT_TRUE(result.jpeg.empty());
    EXPECT_TRUE(logs.containsSubstring(kTag, "do not encode image due to error("));
}

TEST(TolvaEncoderJpegSQ, UnalignedI420IsCopiedRowByRow) {
    sp<TolvaEncoderJpegSQ> encoder = new TolvaEncoderJpegSQ();
    sp<TolvaFrame> frame = i420(100, 100, 100);
    platform::ScopedLogCapture logs;
    sp<TolvaFrame> copy = encoder->convertYUVFrame(frame);
    ASSERT_NE(nullptr, copy);
    EXPECT_TRUE(logs.contains(kTag, "need to copy to match 16 align (100x100:100x100)"));
    // 100 rounds up to 7 * 16 = 112 in both directions.
    EXPECT_EQ(112, copy->getStride());
    EXPECT_EQ(112, copy->getElevation());
    const PLOV_IMGB* src = frame->getPlovImgb();
    const PLOV_IMGB* dst = copy->getPlovImgb();
    for (int p = 0; p < 3; ++p) {
        for (int y = 0; y < src->h[p]; ++y) {
            // Rows are compared over the visible width, each at its own stride; what the copy
            // holds in its padding is left open.
            ASSERT_EQ(0, memcmp(static_cast<uint8_t*>(dst->a[p]) + size_t(y) * dst->s[p],
                                static_cast<uint8_t*>(src->a[p]) + size_t(y) * src->s[p], size_t(src->w[p])))
                << "plane " << p << " row " << y;
        }
    }
    sp<TolvaFrame> aligned = i420(112, 112, 112);
    // A frame that is already aligned must come back as the same object. Callers may therefore
    // hold the original, so writing into the result could change the source picture.
    EXPECT_EQ(aligned.get(), encoder->convertYUVFrame(aligned).get());
}

TEST(TolvaEncoderJpegSQ, RgbaIsConvertedAndOtherFormatsFail) {
    sp<TolvaEncoderJpegSQ> encoder = new TolvaEncoderJpegSQ();
    sp<TolvaFrame> rgba = new TolvaFrame();
    ASSERT_TRUE(rgba->allocate(TOLVA_COLOR_FORMAT_RGBA8888, 40, 30));
    // Equal R, G and B carry no colour, so the luma must come out close to 128; the tolerance of 2
    // allows for rounding in the conversion.
    memset(rgba->getPixels(), 128, size_t(rgba->getSize()));
    sp<TolvaFrame> yuv = encoder->convertYUVFrame(rgba);
    ASSERT_NE(nullptr, yuv);
    EXPECT_EQ(TOLVA_COLOR_FORMAT_YUV420, yuv->getColorFormat());
    // 40 pixels become a stride of 3 * 16 = 48, so the converted frame is aligned in the same
    // step.
    EXPECT_EQ(48, yuv->getStride());
    EXPECT_NEAR(128, static_cast<uint8_t*>(yuv->getPixels())[0], 2);
    EXPECT_TRUE(encode(rgba).ok);
    platform::ScopedLogCapture logs;
    for (TolvaColorFormat format : {TOLVA_COLOR_FORMAT_SCRGB, TOLVA_COLOR_FORMAT_P010, TOLVA_COLOR_FORMAT_RGBA1010102}) {
        sp<TolvaFrame> frame = new TolvaFrame();
        frame->allocate(format, 16, 16, 16 * 8, 16);
        EXPECT_EQ(nullptr, encoder->convertYUVFrame(frame));
        EXPECT_TRUE(logs.contains(kTag, "Can not support color format(" + std::to_string(int(format)) + ")"));
        // The whole write must fail as well, not just the conversion it depends on.
        EXPECT_FALSE(encode(frame).ok);
    }
}

TEST(TolvaEncoderJpegSQ, ExifCarriesTheRenewedThumbnail) {
    sp<TolvaFrame> frame = i420(100, 100, 100);
    // The EXIF starts out with a thumbnail of another picture, so the checks below can tell a
    // renewed one from the one that was left in place.
    const Bytes exif = stilltest::exifWithThumbnail(stilltest::makeJpeg({}));
    frame->setExif(exif.data(), int(exif.size()));
    const Encoded result = encode(frame, i420(32, 24, 32));
    ASSERT_TRUE(result.ok);
    const std::vector<Segment> segments = appSegments(result.jpeg);
    ASSERT_EQ(1u, segments.size());
    EXPECT_EQ(0xE1, segments[0].marker);
    ExifData* data = exif_data_new_from_data(segments[0].payload.data(), unsigned(segments[0].payload.size()));
    ASSERT_NE(nullptr, data);
    // EXIF numbers are stored in the byte order that the block itself declares; reading them
    // without it would swap the two bytes of a short.
    const ExifByteOrder order = exif_data_get_byte_order(data);
    ExifEntry* compression = exif_content_get_entry(data->ifd[EXIF_IFD_1], EXIF_TAG_COMPRESSION);
    ASSERT_NE(nullptr, compression);
    // 6 is the EXIF value for a JPEG-compressed thumbnail.
    EXPECT_EQ(6, exif_get_short(compression->data, order));
    ExifEntry* width = exif_content_get_entry(data->ifd[EXIF_IFD_1], EXIF_TAG_IMAGE_WIDTH);
    ASSERT_NE(nullptr, width);
    EXPECT_EQ(32, exif_get_short(width->data, order));
    ASSERT_GT(data->size, 0u);
    // The thumbnail shares one APP1 segment with the other tags, and that segment holds at most
    // 65535 - 2 = 65533 bytes.
    EXPECT_LE(data->size, 60000u);
    // The bytes are copied out before the unref, which frees the buffer that libexif holds them
    // in.
    const Bytes thumbnail(data->data, data->data + data->size);
    exif_data_unref(data);
    int w = 0, h = 0;
    turboDecodeGrey(thumbnail, &w, &h);
    EXPECT_EQ(32, w);
    EXPECT_EQ(24, h);
    const std::string path = stilltest::writeTemp("sq-exif.jpg", result.jpeg);
    // exiv2 serves as a second, independent reader, which also has to find the tags that describe
    // the thumbnail.
    const std::string listing = stilltest::commandOutput("exiv2 -pa " + path + " 2>/dev/null");
    for (const char* tag : {"Exif.Thumbnail.Compression", "Exif.Thumbnail.XResolution", "Exif.Thumbnail.YResolution",
                            "Exif.Thumbnail.ResolutionUnit", "Exif.Thumbnail.JPEGInterchangeFormat"}) {
        EXPECT_NE(std::string::npos, listing.find(tag)) << tag << "\n" << listing;
    }
}

TEST(TolvaEncoderJpegSQ, ThumbnailTooLargeAtEveryQualityLeavesTheExif) {
    sp<TolvaFrame> frame = i420(64, 64, 64);
    const Bytes exif = stilltest::exifWithThumbnail(stilltest::makeJpeg({}));
    frame->setExif(exif.data(), int(exif.size()));
    platform::ScopedLogCapture logs;
    // 1024x768 noise is 1179648 raw bytes, far beyond what one APP1 segment can take even after
    // coding. The 4 MiB buffer makes sure that the output size is not what fails.
    const Encoded result = encode(frame, i420(1024, 768, 1024, true), nullptr, 4 << 20);
    ASSERT_TRUE(result.ok);
    EXPECT_TRUE(logs.containsSubstring(kTag, "retry encoding to thumbnail image(20:"));
    const std::vector<Segment> segments = appSegments(result.jpeg);
    ASSERT_EQ(1u, segments.size());
    // Giving up on the new thumbnail is no failure: the picture is written and the EXIF block goes
    // in byte for byte as it was set, old thumbnail included.
    EXPECT_EQ(exif, segments[0].payload);
}

// The APP-data block: each case puts one item in the frame or the user data and expects the segment lengths.
struct AppCase {
    const char* name;
    int exifBytes;      // "Exif\0" payload of this size, 0 for none
    int iccBytes;       // bare display RGB profile of this size, 0 for none
    int cameraBytes;    // raw camera information, 0 for none
    // In file order. The second number is the length field as stored, which is the payload plus 2.
    std::vector<std::pair<int, int>> segments;  // marker, length field
    // Log line expected when an item is left out, or nullptr when none is looked for.
    const char* warning;
};

class TolvaEncoderJpegSQAppData : public ::testing::TestWithParam<AppCase> {};

TEST_P(TolvaEncoderJpegSQAppData, SegmentsAfterSoi) {
    const AppCase& c = GetParam();
    sp<TolvaFrame> frame = i420(32, 32, 32);
    Bytes icc;
    if (c.exifBytes > 0) {
        const Bytes exif = stilltest::exifOfSize(size_t(c.exifBytes));
        frame->setExif(exif.data(), int(exif.size()));
    }
    if (c.iccBytes > 0) {
        icc = stilltest::iccProfile(size_t(c.iccBytes));
        frame->setIcc(icc.data(), int(icc.size()));
    }
    // Stays null without camera information, so those cases also cover a write with no user data.
    sp<TolvaUserData> userData;
    if (c.cameraBytes > 0) {
        userData = new TolvaUserData();
        const Bytes info(size_t(c.cameraBytes), 0x42);
        userData->setCameraInfo(info.data(), int(info.size()));
    }
    platform::ScopedLogCapture logs;
    const Encoded result = encode(frame, nullptr, userData, 1 << 20);
    ASSERT_TRUE(result.ok);
    EXPECT_TRUE(djpegDecodes(result.jpeg, std::string(c.name) + ".jpg"));
    const std::vector<Segment> segments = appSegments(result.jpeg);
    ASSERT_EQ(c.segments.size(), segments.size());
    Bytes profile;
    int chunks = 0, chunk = 0;
    // Each chunk states the total number of chunks, so the expected count must be known before the
    // walk over the segments.
    for (const auto& expected : c.segments) chunks += expected.first == 0xE2;
    for (size_t i = 0; i < segments.size(); ++i) {
        EXPECT_EQ(c.segments[i].first, segments[i].marker) << i;
        EXPECT_EQ(c.segments[i].second, int(segments[i].payload.size()) + 2) << i;
        if (segments[i].marker == 0xE2) {
            const Bytes& p = segments[i].payload;
            // Twelve bytes take in the terminating zero of the signature. The chunk number,
            // counted from 1, and the total follow, so the profile data starts at byte 14.
            ASSERT_EQ(0, memcmp(p.data(), "ICC_PROFILE", 12));
            EXPECT_EQ(++chunk, p[12]);
            EXPECT_EQ(chunks, p[13]);
            profile.insert(profile.end(), p.begin() + 14, p.end());
        }
    }
    if (!icc.empty()) {
        // The chunks joined in file order must give back the exact profile, so a byte lost or
        // doubled at a chunk border shows here.
        EXPECT_EQ(icc, profile);
    }
    if (c.warning != nullptr) {
        EXPECT_TRUE(logs.contains(kTag, c.warning));
    }
}

// An ICC chunk adds 2 + 14 bytes, so 3144 gives 3160. One chunk holds at most 65535 - 16 = 65519
// profile bytes, so 70000 leaves 4481 for a second one with length 4497. EXIF and camera data add
// 2 bytes: 65533 just fits the 16-bit length, while 65534 would need 65536 and is dropped with a
// warning although the write succeeds.
INSTANTIATE_TEST_SUITE_P(
    Cases, TolvaEncoderJpegSQAppData,
    ::testing::Values(
        AppCase{"icc3144", 0, 3144, 0, {{0xE2, 3160}}, nullptr},
        AppCase{"iccTwoChunks", 0, 70000, 0, {{0xE2, 65535}, {0xE2, 70000 - 65519 + 16}}, nullptr},
        AppCase{"camera65533", 0, 0, 65533, {{0xE4, 65535}}, nullptr},
        AppCase{"camera65534", 0, 0, 65534, {}, "debugging information size exceeds uint16_t(65535)."},
        AppCase{"exif65533", 65533, 0, 0, {{0xE1, 65535}}, nullptr},
        AppCase{"exif65534", 65534, 0, 0, {}, "can not handle exif data(65534)"},
        AppCase{"allThree", 200, 3144, 10, {{0xE1, 202}, {0xE2, 3160}, {0xE4, 12}}, nullptr}),
    [](const ::testing::TestParamInfo<AppCase>& info) { return std::string(info.param.name); });



Bytes readAll(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    Bytes out;
    // A file that cannot be opened gives an empty result, which the callers' checks on the JPEG
    // then report.
    if (f == nullptr) return out;
    uint8_t buf[4096];
    for (size_t n; (n = std::fread(buf, 1, sizeof(buf), f)) > 0;) out.insert(out.end(), buf, buf + n);
    std::fclose(f);
    return out;
}

// The luma table of the first DQT segment (8-bit, natural order from zigzag).
Bytes lumaTable(const Bytes& jpeg) {
    // Maps a position in the stored table to row * 8 + column: entry 2 is 8, so the third stored
    // value belongs to row 1, column 0.
    static const int kZigzag[64] = {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,
                                    12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28,
                                    35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
                                    58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};
    for (size_t at = 2; at + 4 < jpeg.size();) {
        const size_t length = (jpeg[at + 2] << 8) | jpeg[at + 3];
        // The byte at at + 4 holds the precision and the table number, so the 64 values start at
        // at + 5.
        if (jpeg[at + 1] == 0xDB && at + 5 + 64 <= jpeg.size()) {
            Bytes table(64);
            for (int i = 0; i < 64; ++i) table[size_t(kZigzag[i])] = jpeg[at + 5 + size_t(i)];
            return table;
        }
        at += 2 + length;
    }
    // Without a table the result is empty and cannot equal the 64 bytes it is compared with.
    return {};
}

TEST(TolvaEncoderJpegSQ, SqueezeEncodeUsesThePicturesOwnTables) {
    // 64 is a multiple of 16, so the picture needs no aligned copy, and the engine below gets the
    // same samples as the writer.
    sp<TolvaFrame> frame = i420(64, 64, 64);
    const Encoded result = encode(frame);
    ASSERT_TRUE(result.ok);
    uint8_t block[128] = {};
    int status = 0;
    const QEMN_IMGB* image = frame->getQemnImgb();
    const LORQE_CDSC desc = {1, image->w, image->h, 0, image->cs, nullptr, nullptr, nullptr, nullptr, 0};
    void* engine = lorqe_create(&desc, &status);
    ASSERT_NE(engine, nullptr);
    // The picture has to be pushed before the table is fetched, because the expected table is the
    // one that belongs to this picture.
    ASSERT_EQ(lorqe_push(engine, image), 0);
    ASSERT_EQ(lorqe_get_qtbl(engine, 2, block), 0);
    lorqe_delete(engine);
    // The engine's table is compared in natural order, which is why lumaTable undoes the zigzag.
    // The first 64 of the 128 bytes are the luma half.
    EXPECT_EQ(lumaTable(result.jpeg), Bytes(block, block + 64));
}

TEST(TolvaEncoderJpegSQ, WritesFilesWithTheLorqEncoder) {
    sp<TolvaFrame> frame = i420(100, 100, 100);
    frame->setExif(stilltest::exifOfSize(300).data(), 300);
    sp<TolvaEncoder> encoder = TolvaEncoder::Create(TOLVA_ENCODER_TYPE_JPEG_SQ);
    const std::string path = testsupport::tempDir() + "/lorq.jpg";
    // The path overload needs no init() and no output buffer; the same encoder writes several
    // files in this test.
    ASSERT_TRUE(encoder->process(frame, path.c_str()));
    const Bytes jpeg = readAll(path);
    EXPECT_TRUE(djpegDecodes(jpeg, "lorq-copy.jpg"));
    const std::vector<Segment> app = appSegments(jpeg);
    ASSERT_FALSE(app.empty());
    EXPECT_EQ(app[0].marker, 0xE1);
    EXPECT_EQ(app[0].payload.size(), 300u);
    int w = 0, h = 0;
    const Bytes grey = turboDecodeGrey(jpeg, &w, &h);
    ASSERT_EQ(w, 100);
    const auto* luma = static_cast<const uint8_t*>(frame->getPlovImgb()->a[0]);
    int worst = 0;
    // The same limit as for the buffer writer, so files written through this path are held to the
    // same error per pixel.
    for (int i = 0; i < w * h; ++i) worst = std::max(worst, std::abs(int(grey[size_t(i)]) - int(luma[i])));
    EXPECT_LE(worst, 6);

    // Noise overflows the size estimate: the bitstream is fetched again at its real size.
    const std::string noisy = testsupport::tempDir() + "/lorq-noise.jpg";
    {
        platform::ScopedLogCapture logs;
        // The smallest useful noise picture: 384 raw bytes that barely compress. The log line
        // proves that the second fetch took place, and the decode below that the refetched stream
        // is complete.
        ASSERT_TRUE(encoder->process(i420(16, 16, 16, true), noisy.c_str()));
        EXPECT_TRUE(logs.containsSubstring(kTag, "reallocate large size("));
    }
    EXPECT_TRUE(djpegDecodes(readAll(noisy), "lorq-noise-copy.jpg"));

    sp<TolvaFrame> rgba = new TolvaFrame();
    ASSERT_TRUE(rgba->allocate(TOLVA_COLOR_FORMAT_RGBA8888, 16, 16));
    // Unlike the buffer path, which converts RGBA and succeeds, the path overload refuses it.
    EXPECT_FALSE(encoder->process(rgba, path.c_str()));
    // The picture is one that was written before, so this failure comes from the output file,
    // which cannot be created in a missing directory.
    EXPECT_FALSE(encoder->process(frame, "/nonexistent/dir/out.jpg"));
}

}  // namespace
}  // namespace tolva_encoder_jpeg_sq_test
}  // namespace android
