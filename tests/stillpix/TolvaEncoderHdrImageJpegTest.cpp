// The Ultra HDR JPEG writer: with a supplied gain map the file layout (primary XMP directory, ISO version block,
// MPF; the gain-map JPEG with its XMP, ISO block and MPF) and the parameters read back by our decoder; with a gain
// map it makes, the HDR light given back by the decoded file; the rows as djpeg and exiv2 read them; and the
// failure paths (factory, repeated init, short buffers, failed SDR encodes).
#include <gtest/gtest.h>

#include <platform/LogCapture.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <sstream>
#include <string>

#include "HdrLight.h"
#include "StillFixtures.h"
#include "TolvaDecoder.h"
#include "TolvaEncoderHdrImageJpeg.h"
#include "TolvaUserData.h"
#include "heif/lorq.h"

namespace android {
namespace tolva_encoder_hdr_image_jpeg_test {
namespace {

using stilltest::Bytes;

constexpr const char* kTag = "TolvaEncoderHdrImageJpeg";

sp<TolvaFrame> frameOf(TolvaColorFormat format, int width, int height) {
    sp<TolvaFrame> frame = new TolvaFrame();
    EXPECT_TRUE(frame->allocate(format, width, height, width, height));
    auto* p = static_cast<uint8_t*>(frame->getPixels());
    for (int i = 0; i < frame->getSize(); ++i) p[i] = uint8_t(60 + (i % width) + (i / width) % 50);
    return frame;
}

struct Segment {
    int marker;
    size_t at;  // offset of the FF
    int length;
};

std::vector<Segment> appSegments(const Bytes& file, size_t start) {
    std::vector<Segment> out;
    size_t at = start + 2;
    while (at + 4 <= file.size() && file[at] == 0xFF && (file[at + 1] & 0xF0) == 0xE0) {
        const int length = (file[at + 2] << 8) | file[at + 3];
        out.push_back({file[at + 1], at, length});
        at += size_t(length) + 2;
    }
    return out;
}

uint32_t le32(const Bytes& file, size_t at) {
    return uint32_t(file[at]) | file[at + 1] << 8 | file[at + 2] << 16 | uint32_t(file[at + 3]) << 24;
}

// The primary's length as the first entry of its MPF segment gives it; 0 without one.
uint32_t mpfPrimarySize(const Bytes& file) {
    for (const Segment& s : appSegments(file, 0)) {
        if (s.marker == 0xE2 && s.length >= 66 && memcmp(&file[s.at + 4], "MPF", 4) == 0) return le32(file, s.at + 62);
    }
    return 0;
}

struct Written {
    int result;
    Bytes file;
};

Written writeHdr(const TolvaGainmapInfo& info, size_t capacity = 1 << 20, const sp<TolvaUserData>& user = nullptr) {
    sp<TolvaEncoderHdrImage> writer = TolvaEncoderHdrImage::Create(TOLVA_ENCODER_TYPE_JPEG_SQ);
    Bytes out(capacity);
    EXPECT_EQ(0, writer->init(user, out.data(), int(out.size())));
    const int result = writer->process(frameOf(TOLVA_COLOR_FORMAT_YUV420, 64, 48),
                                       frameOf(TOLVA_COLOR_FORMAT_NV12, 16, 12), info, nullptr);
    out.resize(size_t(writer->finish()));
    return {result, out};
}

bool djpegDecodes(const Bytes& jpeg, const std::string& name) {
    return std::system(("djpeg -outfile /dev/null " + stilltest::writeTemp(name, jpeg) + " >/dev/null 2>&1").c_str()) == 0;
}

struct InfoCase {
    const char* name;
    float minBoost, maxBoost, capacityMin, capacityMax, offset, gamma;  // boosts and capacities in stops
};

class TolvaEncoderHdrImageJpegInfo : public ::testing::TestWithParam<InfoCase> {};

TEST_P(TolvaEncoderHdrImageJpegInfo, ParametersReadBackAndLayoutHolds) {
    const InfoCase& c = GetParam();
    TolvaGainmapInfo info;
    info.setQorDefault("image/jpeg");
    for (int i = 0; i < kGainmapChannels; ++i) {
        info.minContentBoost[i] = c.minBoost;
        info.maxContentBoost[i] = c.maxBoost;
        info.offsetSdr[i] = info.offsetHdr[i] = c.offset;
        info.gamma[i] = c.gamma;
    }
    info.hdrCapacityMin = c.capacityMin;
    info.hdrCapacityMax = c.capacityMax;
    const Written w = writeHdr(info);
    ASSERT_EQ(0, w.result);
    const Bytes& file = w.file;
    ASSERT_GT(file.size(), 4u);

    sp<TolvaDecoder> decoder = TolvaDecoder::Create(file.data(), int(file.size()));
    ASSERT_NE(nullptr, decoder);
    ASSERT_TRUE(decoder->init(file.data(), int(file.size())));
    ASSERT_TRUE(decoder->hasGainmap());
    TolvaInfo read;
    ASSERT_TRUE(decoder->getGainmapInfo(&read));
    const TolvaGainmapInfo& r = read.gainmapInfo;
    EXPECT_NEAR(c.maxBoost, r.maxContentBoost[0], 1e-6);
    EXPECT_NEAR(c.minBoost, r.minContentBoost[0], 1e-6);
    EXPECT_NEAR(c.capacityMin, r.hdrCapacityMin, 1e-6);
    EXPECT_NEAR(c.capacityMax, r.hdrCapacityMax, 1e-6);
    EXPECT_NEAR(c.offset, r.offsetSdr[0], 1e-6);
    EXPECT_NEAR(c.offset, r.offsetHdr[0], 1e-6);
    EXPECT_NEAR(c.gamma, r.gamma[0], 1e-6);

    // Primary: XMP with 1024 trailing spaces, the 32-byte ISO version block, the MPF.
    ASSERT_EQ(0xFF, file[0]);
    ASSERT_EQ(0xD8, file[1]);
    const std::vector<Segment> primary = appSegments(file, 0);
    ASSERT_EQ(3u, primary.size());
    EXPECT_EQ(0xE1, primary[0].marker);
    EXPECT_EQ(std::string(1024, ' '),
              std::string(file.begin() + long(primary[0].at + 2 + primary[0].length - 1024),
                          file.begin() + long(primary[0].at + 2 + primary[0].length)));
    const std::string xmp(file.begin() + long(primary[0].at) + 33, file.begin() + long(primary[0].at) + 2 + primary[0].length);
    EXPECT_NE(std::string::npos, xmp.find("Container:Directory"));
    EXPECT_EQ(0xE2, primary[1].marker);
    EXPECT_EQ(34, primary[1].length);
    EXPECT_EQ(0xE2, primary[2].marker);
    EXPECT_EQ(88, primary[2].length);
    // The MPF's second entry points at the gain-map JPEG; entry 1's size is the primary's.
    const size_t mpf = primary[2].at;
    const uint32_t primarySize = le32(file, mpf + 62);
    const uint32_t gainmapSize = le32(file, mpf + 78);
    EXPECT_EQ(primarySize - (mpf + 8), le32(file, mpf + 82));
    ASSERT_EQ(file.size(), size_t(primarySize) + gainmapSize);
    EXPECT_NE(std::string::npos, xmp.find("Item:Length=\"" + std::to_string(gainmapSize) + "\""));

    // Gain-map JPEG: XMP, ISO metadata, MPF of length 32.
    ASSERT_EQ(0xFF, file[primarySize]);
    ASSERT_EQ(0xD8, file[primarySize + 1]);
    const std::vector<Segment> second = appSegments(file, primarySize);
    ASSERT_EQ(3u, second.size());
    EXPECT_EQ(0xE1, second[0].marker);
    const std::string gainmapXmp(file.begin() + long(second[0].at) + 33, file.begin() + long(second[0].at) + 2 + second[0].length);
    char max[64];
    snprintf(max, sizeof(max), "hdrgm:GainMapMax=\"%.6f\"", double(c.maxBoost));
    EXPECT_NE(std::string::npos, gainmapXmp.find(max)) << gainmapXmp;
    EXPECT_EQ(0xE2, second[1].marker);
    EXPECT_EQ(0, memcmp(&file[second[1].at + 4], "urn:iso:std:iso:ts:21496:-1", 28));
    // The ISO 21496-1 block, field by field: one channel, base colour space, headrooms = capacities.
    ASSERT_EQ(2 + 28 + 61, second[1].length);
    size_t at = second[1].at + 4 + 28;
    auto be32 = [&]() {
        const uint32_t v = uint32_t(file[at]) << 24 | file[at + 1] << 16 | file[at + 2] << 8 | file[at + 3];
        at += 4;
        return v;
    };
    auto ratioU = [&]() {
        const uint32_t n = be32();
        return double(n) / be32();
    };
    auto ratioS = [&]() {
        const int32_t n = int32_t(be32());
        return double(n) / be32();
    };
    EXPECT_EQ(0, file[at] | file[at + 1] | file[at + 2] | file[at + 3]);  // minimum and writer version
    at += 4;
    EXPECT_EQ(0x40, file[at]);
    at += 1;
    EXPECT_NEAR(c.capacityMin, ratioU(), 1e-6);
    EXPECT_NEAR(c.capacityMax, ratioU(), 1e-6);
    if (c.minBoost < 0) {
        EXPECT_LT(int32_t(uint32_t(file[at]) << 24 | file[at + 1] << 16 | file[at + 2] << 8 | file[at + 3]), 0);
    }
    EXPECT_NEAR(c.minBoost, ratioS(), 1e-6);
    EXPECT_NEAR(c.maxBoost, ratioS(), 1e-6);
    EXPECT_NEAR(c.gamma, ratioU(), 1e-6);
    EXPECT_NEAR(c.offset, ratioS(), 1e-6);
    EXPECT_NEAR(c.offset, ratioS(), 1e-6);
    EXPECT_EQ(0xE2, second[2].marker);
    EXPECT_EQ(32, second[2].length);

    EXPECT_TRUE(djpegDecodes(file, std::string(c.name) + "-uhdr.jpg"));
    EXPECT_TRUE(djpegDecodes(Bytes(file.begin() + primarySize, file.end()), std::string(c.name) + "-gainmap.jpg"));
}

INSTANTIATE_TEST_SUITE_P(Cases, TolvaEncoderHdrImageJpegInfo,
                         ::testing::Values(InfoCase{"defaults", 0.0f, 2.3f, 0.0f, 2.3f, 0.0f, 1.0f},
                                           InfoCase{"minHalf", std::log2(0.5f), 2.3f, 0.0f, 2.3f, 0.0f, 1.0f},
                                           InfoCase{"max8", 0.0f, std::log2(8.0f), 0.0f, 3.0f, 1.0f / 64, 1.0f},
                                           InfoCase{"gamma22", std::log2(0.5f), std::log2(8.0f), 0.0f, 3.0f,
                                                    1.0f / 64, 2.2f}),
                         [](const ::testing::TestParamInfo<InfoCase>& i) { return std::string(i.param.name); });

// Light of the written file: both gain-map paths end to end ----------------------------------------------------------

constexpr int kLightWidth = 1024, kLightHeight = 16;
// The Lumeq sub picture is the scene two stops below the SDR picture, which clips at SDR white.
constexpr int kSubEv = -2;
constexpr double kSceneTop = 4.0;  // SDR whites at the right edge

struct LightCase {
    const char* name;
    bool tenBit;  // a P010 ramp as the picture, else an I420 SDR picture with its 8-bit sub picture
    TolvaColorTransfer transfer;
};

class TolvaEncoderHdrImageJpegLight : public ::testing::TestWithParam<LightCase> {};

// The file decoded by our decoder: the read-back map applied to the decoded SDR picture with the read-back
// parameters gives the HDR light; djpeg decodes the primary and the gain-map JPEG cut at the MPF offset to the
// same luma as ours.
TEST_P(TolvaEncoderHdrImageJpegLight, DecodedFileGivesTheHdrLight) {
    const LightCase& c = GetParam();
    auto code = [](int x, int) { return x * 1023 / (kLightWidth - 1); };
    auto scene = [](int x, int) { return kSceneTop * x / (kLightWidth - 1); };
    stilltest::HdrPicture hdr;
    sp<TolvaFrame> picture, sub;
    std::function<double(int, int)> light;
    if (c.tenBit) {
        hdr = stilltest::p010(kLightWidth, kLightHeight, c.transfer, code);
        picture = hdr.frame;
        light = [&](int x, int y) { return stilltest::greyRelative(c.transfer, code(x, y) / 1023.0); };
    } else {
        picture = stilltest::srgbGrey(kLightWidth, kLightHeight, scene);
        sub = stilltest::srgbGrey(kLightWidth, kLightHeight,
                                  [&](int x, int y) { return scene(x, y) * std::exp2(kSubEv); });
        light = scene;
    }
    sp<TolvaEncoderHdrImage> writer = TolvaEncoderHdrImage::Create(TOLVA_ENCODER_TYPE_JPEG_SQ);
    Bytes file(1 << 20);
    ASSERT_EQ(0, writer->init(nullptr, file.data(), int(file.size())));
    ASSERT_EQ(0, writer->process(picture, sub, c.tenBit ? 0 : kSubEv, nullptr));
    file.resize(size_t(writer->finish()));

    stilltest::DecodedGainmapFile decoded;
    ASSERT_TRUE(stilltest::decodeGainmapFile(file, &decoded));
    ASSERT_EQ(kLightWidth, decoded.primary->getWidth());
    const stilltest::Reconstruction r = stilltest::reconstruct(decoded.primary, decoded.map, decoded.info);
    const stilltest::Excess e = stilltest::lightExcess(r, kLightWidth, kLightHeight, light, stilltest::kJpegRelativeLoss,
                                                       stilltest::kJpegAbsoluteLoss);
    EXPECT_LE(e.worst, 1.0) << "at " << e.x << "," << e.y << ": " << r.hdr[size_t(e.y) * kLightWidth + e.x]
                            << " for " << light(e.x, e.y);

    int w = 0, h = 0;
    EXPECT_EQ(stilltest::lumaOf(decoded.primary), stilltest::djpegLuma(file, std::string(c.name) + ".jpg", &w, &h));
    const size_t primarySize = mpfPrimarySize(file);
    ASSERT_GT(primarySize, 0u);
    EXPECT_EQ(stilltest::lumaOf(decoded.map),
              stilltest::djpegLuma(Bytes(file.begin() + long(primarySize), file.end()),
                                   std::string(c.name) + "-gainmap.jpg", &w, &h));
}

INSTANTIATE_TEST_SUITE_P(Paths, TolvaEncoderHdrImageJpegLight,
                         ::testing::Values(LightCase{"HlgP010", true, TOLVA_COLOR_TRANSFER_HLG},
                                           LightCase{"PqP010", true, TOLVA_COLOR_TRANSFER_PQ},
                                           LightCase{"LumeqI420", false, TOLVA_COLOR_TRANSFER_SRGB}),
                         [](const ::testing::TestParamInfo<LightCase>& i) { return std::string(i.param.name); });

// Standard tools on a file with every row: EXIF with its thumbnail and the ICC profile of the SDR picture, camera
// information, the gain-map directory, the ISO version block and the MPF, then the gain-map JPEG.

struct StructureRow {
    size_t address;
    std::string marker;
    int length;  // 0 for SOI and SOS, which exiv2 prints without one
    std::string data;
};

// exiv2 -pS: " address | marker | length | data" per segment up to the scan.
std::vector<StructureRow> exivStructure(const std::string& path) {
    std::vector<StructureRow> rows;
    std::istringstream lines(stilltest::commandOutput("exiv2 -pS " + path + " 2>/dev/null"));
    std::string line;
    while (std::getline(lines, line)) {
        std::vector<std::string> columns;
        std::istringstream fields(line);
        for (std::string field; std::getline(fields, field, '|');) columns.push_back(field);
        if (columns.size() < 2 || columns[1].find("0xff") == std::string::npos) continue;
        StructureRow row{std::stoul(columns[0]), "", 0, ""};
        std::istringstream(columns[1]) >> row.marker >> row.marker;  // the name after the code
        if (columns.size() > 2) row.length = std::stoi(columns[2]);
        if (columns.size() > 3) row.data = columns[3].substr(1);
        rows.push_back(row);
    }
    return rows;
}

// The rows expected before the tables of the picture: marker and the start of the payload.
void expectRows(const std::vector<StructureRow>& rows, const std::vector<std::pair<std::string, std::string>>& expected) {
    ASSERT_GT(rows.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(expected[i].first, rows[i].marker) << "row " << i;
        EXPECT_EQ(0u, rows[i].data.find(expected[i].second)) << "row " << i << ": " << rows[i].data;
        // Segments follow one another: each starts where the one before ends.
        if (i > 0) {
            EXPECT_EQ(rows[i - 1].address + (i > 1 ? size_t(rows[i - 1].length) + 2 : 2), rows[i].address);
        }
    }
    EXPECT_EQ("DQT", rows[expected.size()].marker);
}

TEST(TolvaEncoderHdrImageJpeg, StandardToolsReadEveryRow) {
    stilltest::HdrPicture hdr =
        stilltest::p010(64, 48, TOLVA_COLOR_TRANSFER_HLG, [](int x, int y) { return x * 12 + y * 4; });
    const Bytes exif = stilltest::exifWithThumbnail(stilltest::makeJpeg({}));
    hdr.frame->setExif(exif.data(), int(exif.size()));
    const Bytes camera(200, 'Z');
    sp<TolvaUserData> user = new TolvaUserData();
    user->setCameraInfo(camera.data(), int(camera.size()));
    sp<TolvaEncoderHdrImage> writer = TolvaEncoderHdrImage::Create(TOLVA_ENCODER_TYPE_JPEG_SQ);
    Bytes file(1 << 20);
    ASSERT_EQ(0, writer->init(user, file.data(), int(file.size())));
    ASSERT_EQ(0, writer->process(hdr.frame, nullptr, 0, frameOf(TOLVA_COLOR_FORMAT_YUV420, 32, 24)));
    file.resize(size_t(writer->finish()));
    const size_t primarySize = mpfPrimarySize(file);
    ASSERT_GT(primarySize, 0u);
    const Bytes gainmap(file.begin() + long(primarySize), file.end());
    const std::string path = stilltest::writeTemp("every-row.jpg", file);
    const std::string gainmapPath = stilltest::writeTemp("every-row-gainmap.jpg", gainmap);

    // Rows 1 to 6, the primary's tables (row 7) ending with its EOI; rows 8 to 11 and the gain map's own (row 12).
    const std::vector<StructureRow> primary = exivStructure(path);
    expectRows(primary, {{"SOI", ""}, {"APP1", "Exif"}, {"APP2", "ICC_PROFILE"}, {"APP4", "ZZZZ"},
                         {"APP1", "http://ns.adobe.com/xap/1.0/"}, {"APP2", "urn:iso:std:iso:ts:21496:-1"},
                         {"APP2", "MPF"}});
    if (primary.size() > 6) {
        EXPECT_EQ(302, primary[3].length);  // the camera information and the engine's 100-byte debug block
        EXPECT_EQ(34, primary[5].length);
        EXPECT_EQ(88, primary[6].length);
    }
    EXPECT_EQ(0xFF, file[primarySize - 2]);
    EXPECT_EQ(0xD9, file[primarySize - 1]);
    const std::vector<StructureRow> second = exivStructure(gainmapPath);
    expectRows(second, {{"SOI", ""}, {"APP1", "http://ns.adobe.com/xap/1.0/"}, {"APP2", "urn:iso:std:iso:ts:21496:-1"},
                        {"APP2", "MPF"}});
    if (second.size() > 3) {
        EXPECT_EQ(32, second[3].length);
    }
    EXPECT_EQ(0xD9, file.back());

    // The directory names the gain map's true length.
    const std::string xmp = stilltest::commandOutput("exiv2 -pX " + path + " 2>/dev/null");
    EXPECT_NE(std::string::npos, xmp.find("Item:Length=\"" + std::to_string(gainmap.size()) + "\"")) << xmp;
    // IFD1 describes the renewed thumbnail.
    std::map<std::string, std::string> tags;  // key -> value as exiv2 -pa prints them
    std::istringstream listing(stilltest::commandOutput("exiv2 -pa " + path + " 2>/dev/null"));
    for (std::string line; std::getline(listing, line);) {
        std::istringstream fields(line);
        std::string key, type, count, value;
        fields >> key >> type >> count >> std::ws;
        std::getline(fields, value);
        tags[key] = value;
    }
    EXPECT_EQ("32", tags["Exif.Thumbnail.ImageWidth"]);
    EXPECT_EQ("24", tags["Exif.Thumbnail.ImageLength"]);
    EXPECT_EQ("JPEG (old-style)", tags["Exif.Thumbnail.Compression"]);  // 6
    EXPECT_EQ("72", tags["Exif.Thumbnail.XResolution"]);
    EXPECT_EQ("72", tags["Exif.Thumbnail.YResolution"]);
    EXPECT_EQ("inch", tags["Exif.Thumbnail.ResolutionUnit"]);
    ASSERT_FALSE(tags["Exif.Thumbnail.JPEGInterchangeFormatLength"].empty());
    EXPECT_LE(std::stoi(tags["Exif.Thumbnail.JPEGInterchangeFormatLength"]), 60000);

    int w = 0, h = 0;
    EXPECT_FALSE(stilltest::djpegLuma(file, "every-row-primary.jpg", &w, &h).empty());
    EXPECT_EQ(64, w);
    EXPECT_FALSE(stilltest::djpegLuma(gainmap, "every-row-map.jpg", &w, &h).empty());
    EXPECT_EQ(16, w);
}

// The 8-bit gain-map path reads its sub picture as an 8-bit one: with a 10-bit sub picture no gain map is made and
// the SDR picture is written alone.
TEST(TolvaEncoderHdrImageJpeg, TenBitSubPictureLeavesTheSdrPictureAlone) {
    stilltest::HdrPicture hdr = stilltest::p010(64, 48, TOLVA_COLOR_TRANSFER_HLG, [](int x, int) { return x * 16; });
    sp<TolvaEncoderHdrImage> writer = TolvaEncoderHdrImage::Create(TOLVA_ENCODER_TYPE_JPEG_SQ);
    Bytes out(1 << 20);
    ASSERT_EQ(0, writer->init(nullptr, out.data(), int(out.size())));
    platform::ScopedLogCapture logs;
    EXPECT_EQ(0, writer->process(frameOf(TOLVA_COLOR_FORMAT_YUV420, 64, 48), hdr.frame, 0, nullptr));
    EXPECT_TRUE(logs.contains("TolvaHdrImage", "Can not support color format(6)"));
    out.resize(size_t(writer->finish()));
    EXPECT_TRUE(appSegments(out, 0).empty());
    EXPECT_TRUE(djpegDecodes(out, "ten-bit-sub.jpg"));
}

// Above 64,000,000 pixels no gain map is made: the picture goes to the SDR writer alone, which refuses a 10-bit one
// before reading a pixel (so a token buffer stands for the picture).
TEST(TolvaEncoderHdrImageJpeg, PictureAboveTheLimitIsWrittenWithoutGainmap) {
    uint8_t token[16] = {};
    sp<TolvaFrame> huge = new TolvaFrame();
    ASSERT_TRUE(huge->set(TOLVA_COLOR_FORMAT_P010, 8001, 8000, 8001 * 2, 8000, 0, token, int(sizeof(token))));
    sp<TolvaEncoderHdrImage> writer = TolvaEncoderHdrImage::Create(TOLVA_ENCODER_TYPE_JPEG_SQ);
    Bytes out(1024);
    ASSERT_EQ(0, writer->init(nullptr, out.data(), int(out.size())));
    platform::ScopedLogCapture logs;
    EXPECT_EQ(-1, writer->process(huge, nullptr, 0, nullptr));
    EXPECT_TRUE(logs.contains(kTag, "make sdr image, temporally(64008000)"));
    EXPECT_TRUE(logs.contains("TolvaEncoderJpegSQ", "Can not support color format(6)"));
    EXPECT_EQ(nullptr, writer->getFrame());
    EXPECT_EQ(0, writer->finish());
}

TEST(TolvaEncoderHdrImageJpeg, FactoryAndRepeatedInit) {
    platform::ScopedLogCapture logs;
    EXPECT_EQ(nullptr, TolvaEncoderHdrImage::Create(TolvaEncoderType(0)));
    EXPECT_TRUE(logs.contains("TolvaEncoderHdrImage", "Can not support type(0)"));
    sp<TolvaEncoderHdrImage> writer = TolvaEncoderHdrImage::Create(TOLVA_ENCODER_TYPE_JPEG_NUVRA);
    ASSERT_NE(nullptr, writer);
    Bytes out(1 << 20);
    ASSERT_EQ(0, writer->init(nullptr, out.data(), int(out.size())));
    EXPECT_EQ(0, writer->process(frameOf(TOLVA_COLOR_FORMAT_YUV420, 32, 32), nullptr));
    EXPECT_GT(writer->finish(), 0);
    EXPECT_EQ(-1, writer->init(nullptr, out.data(), int(out.size())));
    EXPECT_TRUE(logs.contains(kTag, "already create encoder instance(1)"));
}

// The gain map is not copied past the caller's buffer: the call fails instead.
TEST(TolvaEncoderHdrImageJpeg, GainmapPastTheBufferFails) {
    TolvaGainmapInfo info;
    info.setQorDefault("image/jpeg");
    const Written whole = writeHdr(info);
    ASSERT_EQ(0, whole.result);
    platform::ScopedLogCapture logs;
    const Written cut = writeHdr(info, whole.file.size() - 1);
    EXPECT_EQ(-1, cut.result);
    EXPECT_TRUE(cut.file.empty());
    EXPECT_TRUE(logs.containsSubstring(kTag, "not enough output buffer("));
}

// A failed SDR encode is reported as a failure, and finish reports 0 bytes.
TEST(TolvaEncoderHdrImageJpeg, FailedSdrOnlyEncodeFails) {
    sp<TolvaEncoderHdrImage> writer = TolvaEncoderHdrImage::Create(TOLVA_ENCODER_TYPE_JPEG_SQ);
    Bytes out(64);
    ASSERT_EQ(0, writer->init(nullptr, out.data(), int(out.size())));
    platform::ScopedLogCapture logs;
    EXPECT_EQ(-1, writer->process(frameOf(TOLVA_COLOR_FORMAT_YUV420, 32, 32), nullptr));
    EXPECT_TRUE(logs.contains(kTag, "can not encode file"));
    EXPECT_EQ(0, writer->finish());
}

TEST(TolvaEncoderHdrImageJpeg, SdrOnlyWritesNoGainmapSegments) {
    sp<TolvaEncoderHdrImage> writer = TolvaEncoderHdrImage::Create(TOLVA_ENCODER_TYPE_JPEG_SQ);
    Bytes out(1 << 20);
    ASSERT_EQ(0, writer->init(nullptr, out.data(), int(out.size())));
    ASSERT_EQ(0, writer->process(frameOf(TOLVA_COLOR_FORMAT_YUV420, 32, 32), nullptr));
    out.resize(size_t(writer->finish()));
    EXPECT_TRUE(appSegments(out, 0).empty());
}

TEST(TolvaEncoderHdrImageJpeg, MissingInputsFail) {
    sp<TolvaEncoderHdrImage> writer = TolvaEncoderHdrImage::Create(TOLVA_ENCODER_TYPE_JPEG_SQ);
    Bytes out(1024);
    ASSERT_EQ(0, writer->init(nullptr, out.data(), int(out.size())));
    platform::ScopedLogCapture logs;
    TolvaGainmapInfo info;
    EXPECT_EQ(-1, writer->process(frameOf(TOLVA_COLOR_FORMAT_YUV420, 16, 16), nullptr, info, nullptr));
    EXPECT_TRUE(logs.contains(kTag, "invalid input buffers"));
    EXPECT_EQ(-1, writer->process(nullptr, nullptr, 0, nullptr));
    EXPECT_TRUE(logs.contains(kTag, "invalid input buffer"));
}

TEST(TolvaEncoderHdrImageJpeg, ConvertFrameToJpegWritesAPlainJpeg) {
    Bytes out(1 << 16);
    const int length =
            TolvaEncoderHdrImageJpeg::convertFrameToJpeg(frameOf(TOLVA_COLOR_FORMAT_YUV420, 64, 48), out.data(), int(out.size()));
    ASSERT_GT(length, 0);
    out.resize(size_t(length));
    EXPECT_TRUE(djpegDecodes(out, "plain-lorq.jpg"));
    Bytes small(16);
    EXPECT_EQ(TolvaEncoderHdrImageJpeg::convertFrameToJpeg(frameOf(TOLVA_COLOR_FORMAT_YUV420, 64, 48), small.data(), 16),
              LORQ_ERR_OUTBUF);
    EXPECT_LT(TolvaEncoderHdrImageJpeg::convertFrameToJpeg(frameOf(TOLVA_COLOR_FORMAT_NV12, 64, 48), out.data(), 100), 0);
}

}  // namespace
}  // namespace tolva_encoder_hdr_image_jpeg_test
}  // namespace android
