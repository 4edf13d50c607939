// The plain function interfaces: call sequences with their results, log lines and output records.
#include <gtest/gtest.h>
#include <platform/LogCapture.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "StillFixtures.h"
#include "TolvaDecoder.h"
#include "TolvaEncoderHdrImage.h"
#include "TolvaNdk.h"
#include "ndk/TolvaEncoderUtilsNdk.h"

namespace tolva_ndk_test {

using stilltest::Bytes;

namespace {

// An I420 picture in a caller-owned buffer with its raw-picture record.
struct RawPicture {
    // The stride is in bytes, so format 6 with its two bytes per sample doubles it. The buffer
    // holds luma plus half as much chroma: 64 x 48 gives 4608 bytes in format 1 and 9216 in format
    // 6. `seed` shifts the pattern so that several pictures in one test differ.
    RawPicture(int width, int height, int format = 1, int seed = 0) {
        const int bpp = format == 6 ? 2 : 1;
        const int stride = width * bpp;
        pixels.resize(size_t(stride) * height * 3 / 2);
        for (size_t i = 0; i < pixels.size(); ++i) {
            // In format 6 the odd bytes are the high halves of little-endian samples and keep two
            // bits, while the low halves are all 0x80. Samples therefore lie between 0x0080 and
            // 0x0380.
            pixels[i] = uint8_t(format == 6 ? (i & 1 ? (i * 7 + seed) & 0x3 : 0x80) : (i * 13 + seed) & 0xFF);
        }
        // Format 1 replaces the first fill with a ramp of 3 per column and 2 per row over neutral
        // chroma, which survives lossy coding well enough for meanLumaError(). Values wrap at 256:
        // the last pixel of a 64 x 48 picture is 189 + 94 = 283, stored as 27.
        if (format == 1) {
            const size_t luma = size_t(stride) * height;
            for (size_t i = 0; i < luma; ++i) pixels[i] = uint8_t(((i % width) * 3 + (i / width) * 2 + seed) & 0xFF);
            for (size_t i = luma; i < pixels.size(); ++i) pixels[i] = 128;
        }
        record = tolva_raw_image{};
        record.width = width;
        record.height = height;
        record.stride = stride;
        record.elevation = height;
        record.quality = 95;
        record.color_format = format;
        record.color_range = 1;
        // The record borrows the vector's memory, so it is valid only while this object lives. A
        // copied RawPicture would carry a record that still points into the source's buffer.
        record.pixels = tolva_mem_block{pixels.data(), int32_t(pixels.size()), int32_t(pixels.size())};
    }
    // Adds a metadata entry over a caller-owned record.
    void meta(int kind, void* data, int size, int capacity) {
        // Appends at the current count without a limit check, and stores the pointer as given, so
        // `data` must stay alive as long as the record is used. `size` and `capacity` are separate
        // so that a test can state a wrong one.
        const int i = record.meta_count++;
        record.meta_type[i] = kind;
        record.meta[i] = tolva_mem_block{data, size, capacity};
    }
    std::vector<uint8_t> pixels;
    tolva_raw_image record;
};

tolva_gainmap_info params() {
    tolva_gainmap_info info{};
    // Four bytes take in the terminator of the three-character text; the rest of the field is
    // already zero from the initialiser.
    memcpy(info.version, "1.0", 4);
    info.max_content_boost = 2.0f;
    info.min_content_boost = 0.0f;
    info.offset_hdr = 0.015625f;
    info.offset_sdr = 0.015625f;
    info.hdr_capacity_max = 2.0f;
    info.hdr_capacity_min = 0.0f;
    info.gamma = 1.0f;
    return info;
}

template <typename T, void (*Destroy)(T*)>
struct Deleter {
    // The destroy function is a template argument, so each interface type gets its own deleter
    // without a stored pointer. A temporary such as DecoderV1(...)->process(...) lives until the
    // end of the full expression, so the object is destroyed after the call returns.
    void operator()(T* object) const { Destroy(object); }
};
using DecoderV1 = std::unique_ptr<TolvaDecoderNdk, Deleter<TolvaDecoderNdk, Func_Destroy_TolvaDecoderNdk>>;
using Decoder2 = std::unique_ptr<TolvaDecoder2Ndk, Deleter<TolvaDecoder2Ndk, Func_Destroy_TolvaDecoder2Ndk>>;
using DecoderV2 = std::unique_ptr<TolvaDecoderNdkV2, Deleter<TolvaDecoderNdkV2, Func_Destroy_TolvaDecoderNdkV2>>;
using GeneratorV1 =
        std::unique_ptr<TolvaGainmapGeneratorNdk, Deleter<TolvaGainmapGeneratorNdk, Func_Destroy_TolvaGainmapGeneratorNdk>>;
using GeneratorV2 = std::unique_ptr<TolvaGainmapGeneratorNdkV2,
                                    Deleter<TolvaGainmapGeneratorNdkV2, Func_Destroy_TolvaGainmapGeneratorNdkV2>>;
using EncoderV1 = std::unique_ptr<TolvaEncoderNdk, Deleter<TolvaEncoderNdk, Func_Destroy_TolvaEncoderNdk>>;
using EncoderV2 = std::unique_ptr<TolvaEncoderNdkV2, Deleter<TolvaEncoderNdkV2, Func_Destroy_TolvaEncoderNdkV2>>;
using EncoderOTFV2 =
        std::unique_ptr<TolvaEncoderOTFNdkV2, Deleter<TolvaEncoderOTFNdkV2, Func_Destroy_TolvaEncoderOTFNdkV2>>;

const Bytes& plainJpeg() {
    // Built once and shared by the cases, which is why it is handed out as const. Interfaces that
    // take a tolva_mem_block need a const_cast on it, as that record holds a plain pointer.
    static const Bytes file = stilltest::makeJpeg(stilltest::JpegShape{});
    return file;
}

const Bytes& gainmapJpeg() {
    static const Bytes file = [] {
        stilltest::GainmapJpeg g = stilltest::makeGainmapJpeg(64, 48, 16, 12, stilltest::GainmapLayout::Writers);
        return g.file;
    }();
    return file;
}

tolva_decoder_role role(int format) {
    // Fields not set here stay zero, in this helper and in encoderRole().
    tolva_decoder_role r{};
    r.color_format = format;
    return r;
}

tolva_encoder_role encoderRole(int type, int kind) {
    tolva_encoder_role r{};
    r.type = type;
    r.kind = kind;
    return r;
}

// One call sequence: its result, and the line it logs (none when empty).
struct Row {
    // `line` must not be null, because its first character is read. With text in it, a line under
    // `tag` has to contain that text. When it is empty, a given `tag` demands that nothing is
    // logged under it, and a null `tag` leaves the log unchecked.
    const char* name;
    std::function<int()> run;
    int result;
    const char* tag;
    const char* line;
};

void PrintTo(const Row& row, std::ostream* os) { *os << row.name; }

class NdkCalls : public testing::TestWithParam<Row> {};

TEST_P(NdkCalls, ResultAndLogLine) {
    const Row& row = GetParam();
    // The capture has to exist before run() is called, or the lines of the call would be missed.
    platform::ScopedLogCapture logs;
    EXPECT_EQ(row.result, row.run());
    if (row.line[0] != '\0') {
        EXPECT_TRUE(logs.containsSubstring(row.tag, row.line)) << row.line;
    }
    if (row.line[0] == '\0' && row.tag) {
        for (const auto& line : logs.lines()) EXPECT_NE(row.tag, line.tag) << line.message;
    }
}

tolva_decoder_input input(const Bytes& file, int mode) {
    // The record points into `file` without copying it, so the bytes have to outlive the call that
    // uses it. Tests that pass junk data therefore keep it in a local variable.
    return tolva_decoder_input{file.data(), int32_t(file.size()), 1, mode};
}

// In these rows mode 0 asks for the primary picture and mode 2 for the gain map. Index 1 of
// getMetadata() writes a one-byte flag for a gain map, index 2 writes the 48-byte parameter
// record, and index 3 is refused.
const Row kDecoderRows[] = {
        {"V1NullOut",
         [] {
             tolva_decoder_input in = input(plainJpeg(), 0);
             return DecoderV1(Func_Init_TolvaDecoderNdk())->process(&in, nullptr);
         },
         -1, "TolvaDecoderNdk", "invalid parameters"},
        {"V1UnknownBytes",
         [] {
             Bytes junk(64, 0x11);
             tolva_decoder_input in = input(junk, 0);
             tolva_frame out{};
             return DecoderV1(Func_Init_TolvaDecoderNdk())->process(&in, &out);
         },
         -1, nullptr, ""},
        {"V1ExifOnlyLeavesPixelsUnwritten",
         [] {
             tolva_decoder_input in = input(plainJpeg(), 100);
             tolva_frame out{};
             // 77 is a marker value: the call succeeds, yet the stride must come back untouched.
             // The other fields start as null, so the three free() calls are harmless where
             // nothing was allocated.
             out.stride = 77;
             const int r = DecoderV1(Func_Init_TolvaDecoderNdk())->process(&in, &out);
             EXPECT_EQ(77, out.stride);
             free(out.pixels);
             free(out.exif);
             free(out.icc);
             return r;
         },
         0, nullptr, ""},
        {"Decoder2ProcessBeforeInit",
         [] {
             tolva_decoder_input in = input(plainJpeg(), 0);
             tolva_frame out{};
             return Decoder2(Func_Init_TolvaDecoder2Ndk())->process(&in, &out);
         },
         -1, "TolvaDecoderNdk", "decoder instance is null"},
        {"Decoder2InitNull", [] { return Decoder2(Func_Init_TolvaDecoder2Ndk())->init(nullptr); }, -1,
         "TolvaDecoderNdk", "invalid parameters"},
        {"Decoder2InvalidIndex",
         [] {
             Decoder2 d(Func_Init_TolvaDecoder2Ndk());
             tolva_decoder_input in = input(plainJpeg(), 0);
             EXPECT_EQ(0, d->init(&in));
             uint8_t out[48];
             return d->getMetadata(3, out);
         },
         -1, "TolvaDecoderNdk", "invalid index(3)"},
        {"Decoder2ParametersBeforeGainmapAreZero",
         [] {
             Decoder2 d(Func_Init_TolvaDecoder2Ndk());
             tolva_decoder_input in = input(gainmapJpeg(), 0);
             EXPECT_EQ(0, d->init(&in));
             uint8_t out[48];
             // The fill makes a skipped write visible. All 48 bytes have to turn to zero, because
             // init() alone has not read the gain map's parameters yet.
             memset(out, 0xAB, sizeof(out));
             const int r = d->getMetadata(2, out);
             for (uint8_t byte : out) EXPECT_EQ(0, byte);
             return r;
         },
         0, nullptr, ""},
        {"Decoder2GainmapParametersKept",
         [] {
             Decoder2 d(Func_Init_TolvaDecoder2Ndk());
             tolva_decoder_input in = input(gainmapJpeg(), 2);
             EXPECT_EQ(0, d->init(&in));
             // 9 is neither of the two answers, so a flag that was never written would fail the
             // check that follows.
             uint8_t flag = 9;
             EXPECT_EQ(0, d->getMetadata(1, &flag));
             EXPECT_EQ(1, flag);
             tolva_frame out{};
             // Decoding the gain map is what fills the parameters. They stay in the decoder
             // afterwards, so getMetadata(2) below returns the fixture's boost of 2.5, where the
             // same call before process() gives zeros.
             EXPECT_EQ(0, d->process(&in, &out));
             EXPECT_EQ(16, out.width);
             free(out.pixels);
             free(out.exif);
             free(out.icc);
             tolva_gainmap_info info{};
             const int r = d->getMetadata(2, &info);
             EXPECT_FLOAT_EQ(2.5f, info.max_content_boost);
             return r;
         },
         0, nullptr, ""},
        {"Decoder2PlainHasNoGainmap",
         [] {
             Decoder2 d(Func_Init_TolvaDecoder2Ndk());
             tolva_decoder_input in = input(plainJpeg(), 0);
             EXPECT_EQ(0, d->init(&in));
             uint8_t flag = 9;
             const int r = d->getMetadata(1, &flag);
             EXPECT_EQ(0, flag);
             return r;
         },
         0, nullptr, ""},
        {"V2InitNull", [] { return DecoderV2(Func_Init_TolvaDecoderNdkV2())->init(nullptr); }, -1, nullptr, ""},
        {"V2DecodeBeforeInit",
         [] {
             // No releaseOutput() is needed here or in the rows below, since a refused decode and
             // an absent gain map leave no pictures in the map.
             TolvaRawImageMap out;
             return DecoderV2(Func_Init_TolvaDecoderNdkV2())->decode(role(1), out);
         },
         -1, "TolvaDecoderNdkV2", "Can not exist decoder instance"},
        {"V2RefusesP010Output",
         [] {
             DecoderV2 d(Func_Init_TolvaDecoderNdkV2());
             tolva_mem_block in{const_cast<uint8_t*>(plainJpeg().data()), int32_t(plainJpeg().size()), 0};
             EXPECT_EQ(0, d->init(&in));
             TolvaRawImageMap out;
             // The input has been accepted by init(), so the refusal comes from the requested
             // output format 6 alone.
             return d->decode(role(6), out);
         },
         -1, "TolvaDecoderNdkV2", "Can not support color format(6) for output"},
        {"V2GainmapModeOfPlainJpegAddsNothing",
         [] {
             DecoderV2 d(Func_Init_TolvaDecoderNdkV2());
             tolva_mem_block in{const_cast<uint8_t*>(plainJpeg().data()), int32_t(plainJpeg().size()), 0};
             EXPECT_EQ(0, d->init(&in));
             TolvaRawImageMap out;
             // Asking a plain JPEG for its gain map is not an error: the result is 0 and the map
             // stays empty, so callers have to look for key 2 and not rely on the result.
             const int r = d->decode(role(1), 2, out);
             EXPECT_TRUE(out.empty());
             return r;
         },
         0, nullptr, ""},
};
INSTANTIATE_TEST_SUITE_P(Decoder, NdkCalls, testing::ValuesIn(kDecoderRows),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(TolvaDecoderNdk, CopiesTheDecodedPictureForTheCaller) {
    const Bytes& file = plainJpeg();
    tolva_decoder_input in = input(file, 0);
    tolva_frame out{};
    // The decoder is a temporary and is gone after this statement. The pixels compared further
    // down must therefore be a copy that belongs to the caller, who releases it with free().
    ASSERT_EQ(0, DecoderV1(Func_Init_TolvaDecoderNdk())->process(&in, &out));
    // The reference picture comes from the class underneath, with the same file and YUV420 output,
    // which has to match byte for byte what the plain interface copied.
    android::sp<android::TolvaDecoder> direct = android::TolvaDecoder::Create(file.data(), int(file.size()));
    ASSERT_TRUE(direct->init(file.data(), int(file.size())));
    ASSERT_TRUE(direct->setPreferredOutputColorFormat(android::TOLVA_COLOR_FORMAT_YUV420));
    android::sp<android::TolvaFrame> frame = direct->process(android::TOLVA_DECODE_MODE_PRIMARY);
    ASSERT_NE(nullptr, frame);
    EXPECT_EQ(64, out.width);
    EXPECT_EQ(48, out.height);
    EXPECT_EQ(1, out.color_format);
    ASSERT_EQ(frame->getPixelsSize(), out.pixels_size);
    EXPECT_EQ(0, memcmp(frame->getPixels(), out.pixels, size_t(out.pixels_size)));
    free(out.pixels);
    free(out.exif);
    free(out.icc);
}

TEST(TolvaDecoderNdkV2, GainmapJpegGivesPrimaryAndGainmapWithParameters) {
    DecoderV2 d(Func_Init_TolvaDecoderNdkV2());
    tolva_mem_block in{const_cast<uint8_t*>(gainmapJpeg().data()), int32_t(gainmapJpeg().size()), 0};
    ASSERT_EQ(0, d->init(&in));
    TolvaRawImageMap out;
    ASSERT_EQ(0, d->decode(role(1), out));
    // Keys are checked before the pictures are used, because operator[] on a missing key would
    // insert an empty entry that the next line would then follow.
    ASSERT_TRUE(out.count(0));
    ASSERT_TRUE(out.count(2));
    EXPECT_EQ(64, out[0]->width);
    EXPECT_EQ(0, out[0]->meta_count);
    const tolva_raw_image* gainmap = out[2];
    EXPECT_EQ(16, gainmap->width);
    ASSERT_EQ(1, gainmap->meta_count);
    EXPECT_EQ(3, gainmap->meta_type[0]);
    // The capacity is the size of the parameter record. Other tests show that an entry of kind 3
    // with another capacity is ignored on input.
    EXPECT_EQ(48, gainmap->meta[0].capacity);
    const auto* info = static_cast<const tolva_gainmap_info*>(gainmap->meta[0].data);
    EXPECT_FLOAT_EQ(2.5f, info->max_content_boost);
    // `gainmap` and `info` point into memory owned by the output, so all checks on them have to
    // come before the release, which also clears the map.
    d->releaseOutput(out);
    EXPECT_TRUE(out.empty());
}

// A HEIF of a 64 x 48 SDR picture with a 16 x 12 gain map whose boost is 2.5, as the JPEG fixture's.
const Bytes& gainmapHeif() {
    // Built on first use and kept. Any failing step returns no bytes, and the test using it stops
    // at its check for an empty file instead of decoding rubbish.
    static const Bytes file = [] {
        android::TolvaGainmapInfo info;
        // The defaults are set first and the boost and capacity after them; in the other order the
        // defaults could replace the 2.5.
        info.setQorDefault("image/heic");
        for (float& boost : info.maxContentBoost) boost = 2.5f;
        info.hdrCapacityMax = 2.5f;
        // The writer is given a pointer into this 1 MiB buffer, so the vector must not be resized
        // until finish() has returned the number of bytes used.
        Bytes out(1 << 20);
        android::sp<android::TolvaEncoderHdrImage> writer =
                android::TolvaEncoderHdrImage::Create(android::TOLVA_ENCODER_TYPE_HEIF);
        if (writer == nullptr || writer->init(nullptr, out.data(), int(out.size())) != 0 ||
            writer->process(stilltest::smoothYuvFrame(64, 48), stilltest::smoothYuvFrame(16, 12, 9), info,
                            android::sp<android::TolvaFrame>()) != 0) {
            return Bytes();
        }
        const int n = writer->finish();
        // Cuts the buffer down to the bytes written. A result of zero or less leaves it empty,
        // which counts as a failure for the caller.
        out.resize(n > 0 ? size_t(n) : 0);
        return out;
    }();
    return file;
}

// The gain-map parameters a container's gain map carries, read straight after decoding the gain map.
struct GainmapReadCase {
    const char* name;
    // A function and not the bytes themselves, so the file is built when the test runs and not
    // while the cases are being registered.
    const Bytes& (*file)();
    bool secondInterface;
};
void PrintTo(const GainmapReadCase& c, std::ostream* os) { *os << c.name; }
class GainmapParametersThroughPlainInterfaces : public testing::TestWithParam<GainmapReadCase> {};

TEST_P(GainmapParametersThroughPlainInterfaces, GainmapDecodeCarriesItsParameters) {
    const Bytes& file = GetParam().file();
    ASSERT_FALSE(file.empty());
    tolva_gainmap_info info{};
    // Both branches end with the parameters in `info`, so one set of checks serves both. The older
    // interface hands them out through getMetadata(2) after process(), the newer one attaches them
    // to the gain map as its metadata entry.
    if (!GetParam().secondInterface) {
        Decoder2 d(Func_Init_TolvaDecoder2Ndk());
        tolva_decoder_input in = input(file, 2);
        ASSERT_EQ(0, d->init(&in));
        uint8_t present = 0;
        ASSERT_EQ(0, d->getMetadata(1, &present));
        ASSERT_EQ(1, present);
        tolva_frame out{};
        ASSERT_EQ(0, d->process(&in, &out));
        EXPECT_EQ(16, out.width);
        free(out.pixels);
        free(out.exif);
        free(out.icc);
        ASSERT_EQ(0, d->getMetadata(2, &info));
    } else {
        DecoderV2 d(Func_Init_TolvaDecoderNdkV2());
        tolva_mem_block in{const_cast<uint8_t*>(file.data()), int32_t(file.size()), 0};
        ASSERT_EQ(0, d->init(&in));
        TolvaRawImageMap out;
        ASSERT_EQ(0, d->decode(role(1), 2, out));
        ASSERT_TRUE(out.count(2));
        ASSERT_EQ(1, out[2]->meta_count);
        ASSERT_EQ(int32_t(sizeof(tolva_gainmap_info)), out[2]->meta[0].capacity);
        // Copied out before releaseOutput(), which ends the life of the entry's data.
        memcpy(&info, out[2]->meta[0].data, sizeof(info));
        d->releaseOutput(out);
    }
    EXPECT_FLOAT_EQ(2.5f, info.max_content_boost);
    EXPECT_FLOAT_EQ(2.5f, info.hdr_capacity_max);
    EXPECT_FLOAT_EQ(1.0f, info.gamma);
    EXPECT_STRNE("", info.version);
}

INSTANTIATE_TEST_SUITE_P(Containers, GainmapParametersThroughPlainInterfaces,
                         testing::Values(GainmapReadCase{"JpegDecoder2", gainmapJpeg, false},
                                         GainmapReadCase{"HeifDecoder2", gainmapHeif, false},
                                         GainmapReadCase{"JpegV2", gainmapJpeg, true},
                                         GainmapReadCase{"HeifV2", gainmapHeif, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// Generator calls.
const Row kGeneratorRows[] = {
        {"V2TypeTwo",
         [] {
             TolvaRawImageMap out;
             return GeneratorV2(Func_Init_TolvaGainmapGeneratorNdkV2())->process(4, 2, out);
         },
         -1, "TolvaGainmapGeneratorNdkV2", "Can not support type(2)"},
        {"V2NoCover",
         [] {
             TolvaRawImageMap out;
             return GeneratorV2(Func_Init_TolvaGainmapGeneratorNdkV2())->process(4, 0, out);
         },
         -1, "TolvaGainmapGeneratorNdkV2", "cover should not be nullptr"},
        {"V2NullPicture", [] { return GeneratorV2(Func_Init_TolvaGainmapGeneratorNdkV2())->setRawImage(nullptr, 100); },
         -3, "TolvaGainmapGeneratorNdkV2", "raw image is nullptr"},
        {"V2PositionEntryIsNotHandled",
         [] {
             RawPicture p(64, 48);
             // Five 32-bit values make the 20 bytes given to meta(). The generator has no use for
             // a position, so it logs the entry and still accepts the picture with result 0.
             int32_t position[5] = {1};
             p.meta(1, position, 20, 20);
             return GeneratorV2(Func_Init_TolvaGainmapGeneratorNdkV2())->setRawImage(&p.record, 100);
         },
         0, "TolvaGainmapGeneratorNdkV2", "can not handle meta index(1)"},
        {"V2CompressedNotSupported",
         [] {
             tolva_compressed_image c{};
             return GeneratorV2(Func_Init_TolvaGainmapGeneratorNdkV2())->setCompressedImage(&c, 100);
         },
         -1, nullptr, ""},
        {"V2LabelZeroIsTheCover",
         [] {
             GeneratorV2 g(Func_Init_TolvaGainmapGeneratorNdkV2());
             RawPicture p(64, 48);
             EXPECT_EQ(0, g->setRawImage(&p.record, 0));
             TolvaRawImageMap out;
             // Type 1 returns the gain map alone, so 100 must be absent from the output even
             // though the cover was supplied.
             const int r = g->process(4, 1, out);
             EXPECT_EQ(1u, out.count(103));
             EXPECT_EQ(0u, out.count(100));
             g->releaseOutput(out);
             return r;
         },
         0, nullptr, ""},
        {"V2TenBitCoverGivesBaseAndGainmap",
         [] {
             GeneratorV2 g(Func_Init_TolvaGainmapGeneratorNdkV2());
             RawPicture p(64, 48, 6);
             EXPECT_EQ(0, g->setRawImage(&p.record, 100));
             TolvaRawImageMap out;
             // With type 0 a ten-bit cover yields two pictures: the base under 100 and the gain
             // map under 103, the latter with its parameters as the first metadata entry.
             const int r = g->process(4, 0, out);
             EXPECT_EQ(1u, out.count(100));
             EXPECT_EQ(1u, out.count(103));
             // The guard keeps a missing gain map a plain failure; operator[] would otherwise
             // create an empty entry and the check would read through it.
             if (out.count(103)) {
                 EXPECT_EQ(3, out[103]->meta_type[0]);
             }
             g->releaseOutput(out);
             return r;
         },
         0, nullptr, ""},
};
INSTANTIATE_TEST_SUITE_P(Generator, NdkCalls, testing::ValuesIn(kGeneratorRows),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(TolvaGainmapGeneratorNdk, SinglePictureGainmapForTheCallerToFree) {
    GeneratorV1 g(Func_Init_TolvaGainmapGeneratorNdk());
    std::vector<uint8_t> pixels(480 * 360 * 3 / 2, 128);
    // A horizontal ramp from 0 to 239 in luma, while the chroma keeps the 128 the buffer was
    // filled with.
    for (int i = 0; i < 480 * 360; ++i) pixels[size_t(i)] = uint8_t((i % 480) / 2);
    tolva_frame sdr{480, 360, 480, 360, 0, 1, 95, pixels.data(), int32_t(pixels.size()), nullptr, 0, nullptr, 0};
    tolva_gainmap_output* out = g->process(&sdr, nullptr, 0, 4);
    ASSERT_NE(nullptr, out);
    // 480 x 360 comes back as 120 x 90, a quarter in each direction. With no second picture given,
    // the parameters checked below are the generator's own.
    EXPECT_EQ(120, out->frame.width);
    EXPECT_EQ(90, out->frame.height);
    EXPECT_EQ(4, out->frame.color_format);
    EXPECT_STREQ("1.0", out->info.version);
    EXPECT_FLOAT_EQ(2.3f, out->info.max_content_boost);
    EXPECT_FLOAT_EQ(0.0f, out->info.min_content_boost);
    EXPECT_FLOAT_EQ(1.0f, out->info.gamma);
    EXPECT_FLOAT_EQ(2.3f, out->info.hdr_capacity_max);
    // The pixels go first, since their pointer is stored inside the block that the second call
    // frees.
    free(out->frame.pixels);
    free(out);
}

// Encoder calls.
struct Output {
    // `bytes` has to be declared before `block`, whose initialiser takes its address and size. The
    // block starts with size 0 and a capacity of 1 MiB, and it would point into the wrong buffer
    // if an Output were copied.
    std::vector<uint8_t> bytes = std::vector<uint8_t>(1 << 20);
    tolva_mem_block block{bytes.data(), 0, int32_t(bytes.size())};
};

// Kind 0 is a single picture, 1 a picture with a gain map, 2 and 3 are stereo. Labels are 100 for
// the SDR picture, 102 for the HDR one, 103 for the gain map and 105 for the second view. A
// missing output buffer gives -3, other refusals here give -1, and an unusable metadata entry
// gives 0 with a log line.
const Row kEncoderRows[] = {
        {"V2InitWithoutOutput",
         [] { return EncoderV2(Func_Init_TolvaEncoderNdkV2())->init(encoderRole(1, 0), nullptr, nullptr); }, -3,
         "TolvaEncoderNdkV2", "invalid output buffer"},
        {"V2UnknownKind",
         [] {
             // The row names a tag but no text, so the refusal of kind 4 must be silent under that
             // tag.
             Output o;
             return EncoderV2(Func_Init_TolvaEncoderNdkV2())->init(encoderRole(1, 4), nullptr, &o.block);
         },
         -1, "TolvaEncoderNdkV2", ""},
        {"V2EncodeBeforeInit", [] { return EncoderV2(Func_Init_TolvaEncoderNdkV2())->encode(); }, -1, nullptr, ""},
        {"V2StereoWithoutPosition",
         [] {
             EncoderV2 e(Func_Init_TolvaEncoderNdkV2());
             Output o;
             EXPECT_EQ(0, e->init(encoderRole(1, 2), nullptr, &o.block));
             // Only the second view gets a position. Both pictures are still accepted, and the
             // missing position of the first is found when encode() pairs them.
             RawPicture a(64, 48), b(64, 48);
             int32_t position[5] = {2};
             b.meta(1, position, 20, 20);
             EXPECT_EQ(0, e->setRawImage(&a.record, 100));
             EXPECT_EQ(0, e->setRawImage(&b.record, 105));
             return e->encode();
         },
         -1, "TolvaEncoderNdkV2", "Can not find metadata of position("},
        {"V2GainmapInfoOfWrongCapacity",
         [] {
             RawPicture p(64, 48);
             tolva_gainmap_info info = params();
             // The record is complete, but the entry claims 40 bytes instead of 48. It is skipped
             // with a log line and the picture itself is kept.
             p.meta(3, &info, 40, 40);
             return EncoderV2(Func_Init_TolvaEncoderNdkV2())->setRawImage(&p.record, 103);
         },
         0, "TolvaEncoderNdkV2", "can not handle meta index(3)"},
        {"V2UnknownMetaKind",
         [] {
             RawPicture p(64, 48);
             int32_t record[5] = {};
             p.meta(5, record, 20, 20);
             return EncoderV2(Func_Init_TolvaEncoderNdkV2())->setRawImage(&p.record, 100);
         },
         0, "TolvaEncoderNdkV2", "can not handle meta index(5)"},
        {"V2FinishTwice",
         [] {
             EncoderV2 e(Func_Init_TolvaEncoderNdkV2());
             Output o;
             EXPECT_EQ(0, e->init(encoderRole(1, 0), nullptr, &o.block));
             RawPicture p(64, 48);
             EXPECT_EQ(0, e->setRawImage(&p.record, 100));
             EXPECT_EQ(0, e->encode());
             // The first finish() returns the size of the file and ends the job, so the second has
             // nothing to close and returns -1.
             EXPECT_GT(e->finish(), 0);
             return e->finish();
         },
         -1, nullptr, ""},
        {"V2LabelZeroIsTheSdrPicture",
         [] {
             EncoderV2 e(Func_Init_TolvaEncoderNdkV2());
             Output o;
             EXPECT_EQ(0, e->init(encoderRole(1, 1), nullptr, &o.block));
             RawPicture p(64, 48);
             // Label 0 stands for 100. Although kind 1 expects a gain map, the SDR picture alone
             // is enough for encode() to succeed and for a file to be written.
             EXPECT_EQ(0, e->setRawImage(&p.record, 0));
             const int r = e->encode();
             EXPECT_GT(e->finish(), 0);
             return r;
         },
         0, nullptr, ""},
        {"V2HdrPictureWinsOverGainmapPicture",
         [] {
             EncoderV2 e(Func_Init_TolvaEncoderNdkV2());
             Output o;
             EXPECT_EQ(0, e->init(encoderRole(1, 1), nullptr, &o.block));
             RawPicture sdr(64, 48), hdr(64, 48, 1, 30), gainmap(16, 12);
             tolva_gainmap_info info = params();
             gainmap.meta(3, &info, 48, 48);
             // All three pictures are present, so the encoder has to choose. Converting the
             // parameters of a supplied gain map logs a version line under TolvaEncoderUtilsNdkV2;
             // the row demands silence under that tag, which shows that the supplied map was not
             // used.
             EXPECT_EQ(0, e->setRawImage(&sdr.record, 100));
             EXPECT_EQ(0, e->setRawImage(&hdr.record, 102));
             EXPECT_EQ(0, e->setRawImage(&gainmap.record, 103));
             return e->encode();
         },
         0, "TolvaEncoderUtilsNdkV2", ""},
        {"V2MetadataBeforeInit",
         [] {
             int32_t option = 0;
             return EncoderV2(Func_Init_TolvaEncoderNdkV2())->setMetadata(3, &option);
         },
         -1, nullptr, ""},
        {"OTFThumbnailLabelOnly",
         [] {
             EncoderOTFV2 e(Func_Init_TolvaEncoderOTFNdkV2());
             RawPicture p(64, 48);
             // No init() came before, so the logged complaint about the label shows that it is
             // examined without a running encoder. The grid test below passes 101 and 103 through
             // the same call.
             return e->encodeRawImage(&p.record, 102);
         },
         -1, "TolvaEncoderOTFNdkV2", "can not support label(102)"},
        {"OTFCompressedNotSupported",
         [] {
             tolva_compressed_image c{};
             return EncoderOTFV2(Func_Init_TolvaEncoderOTFNdkV2())->encodeCompressedImage(&c, 100);
         },
         -1, nullptr, ""},
        {"OTFMakeGainmapForKindZero",
         [] {
             EncoderOTFV2 e(Func_Init_TolvaEncoderOTFNdkV2());
             Output o;
             EXPECT_EQ(0, e->init(encoderRole(1, 0), nullptr, &o.block));
             RawPicture p(64, 48);
             // The encoder was started for kind 0, a file without a gain map, so making one is
             // refused even though the picture is good.
             return e->makeAndEncodeGainmapImage(&p.record, nullptr, 0);
         },
         -1, nullptr, ""},
        {"V1FormatZeroIsRefused",
         [] {
             EncoderV1 e(Func_Init_TolvaEncoderNdk());
             std::vector<uint8_t> out(1 << 20);
             EXPECT_EQ(0, e->init(1, nullptr, out.data(), int(out.size())));
             std::vector<uint8_t> pixels(64 * 48 * 3 / 2);
             // Sizes and pixel count are right for 64 x 48; the sixth value, the color format, is
             // 0 where the other frames use 1. The refusal comes from store(), after a successful
             // init().
             tolva_frame f{64, 48, 64, 48, 0, 0, 90, pixels.data(), int32_t(pixels.size()), nullptr, 0, nullptr, 0};
             return e->store(&f, nullptr);
         },
         -1, "TolvaEncoderUtilsNdk", "can not set information from tolva_frame_t"},
};
INSTANTIATE_TEST_SUITE_P(Encoder, NdkCalls, testing::ValuesIn(kEncoderRows),
                         [](const auto& info) { return std::string(info.param.name); });

// Records from a hostile caller: each is refused or ignored without reading past what it states.
struct Hostile {
    const char* name;
    // Receives the first picture after its valid position entry has been added, so meta[0] is that
    // entry. Blocks it allocates go into the second argument, which keeps them alive until
    // encoding is done.
    std::function<void(RawPicture&, std::vector<std::unique_ptr<uint8_t[]>>&)> spoil;
    // The generator and the encoder must both give this result for the same record.
    int setResult;     // of setRawImage under 100
    int encodeResult;  // of a stereo encode pairing 100 with 105
};

void PrintTo(const Hostile& row, std::ostream* os) { *os << row.name; }

class NdkHostile : public testing::TestWithParam<Hostile> {};

uint8_t* exactBlock(std::vector<std::unique_ptr<uint8_t[]>>& keep, size_t size, uint8_t fill) {
    // Each block is a heap allocation of exactly `size` bytes, so a read past the stated size
    // leaves the allocation where a memory checker can see it. Growing `keep` moves the owners and
    // not the blocks, so earlier pointers stay valid.
    keep.emplace_back(new uint8_t[size]);
    memset(keep.back().get(), fill, size);
    return keep.back().get();
}

TEST_P(NdkHostile, RefusedOrIgnored) {
    const Hostile& row = GetParam();
    std::vector<std::unique_ptr<uint8_t[]>> keep;
    RawPicture primary(64, 48), sub(64, 48, 1, 5);
    int32_t* left = reinterpret_cast<int32_t*>(exactBlock(keep, 20, 0));
    *left = 1;
    int32_t* right = reinterpret_cast<int32_t*>(exactBlock(keep, 20, 0));
    *right = 2;
    // Both views start with a correct position, 1 and 2 in records of 20 bytes. Without the change
    // made by spoil() the stereo encode would succeed, so a failure can be traced to that one
    // change.
    primary.meta(1, left, 20, 20);
    sub.meta(1, right, 20, 20);
    row.spoil(primary, keep);
    GeneratorV2 g(Func_Init_TolvaGainmapGeneratorNdkV2());
    EXPECT_EQ(row.setResult, g->setRawImage(&primary.record, 100));
    EncoderV2 e(Func_Init_TolvaEncoderNdkV2());
    Output o;
    ASSERT_EQ(0, e->init(encoderRole(1, 2), nullptr, &o.block));
    EXPECT_EQ(row.setResult, e->setRawImage(&primary.record, 100));
    // The second view is untouched and has to be accepted whatever happened to the first.
    ASSERT_EQ(0, e->setRawImage(&sub.record, 105));
    EXPECT_EQ(row.encodeResult, e->encode());
    const int written = e->finish();
    // finish() may return a size only when encode() succeeded; after a failed encode no file may
    // be reported.
    EXPECT_EQ(row.encodeResult == 0, written > 0);
}

// A result of -3 means the whole record was refused, as with impossible entry counts. A 0 followed
// by -1 means the picture was taken but cannot be paired: its position entry was ignored, or its
// pixels are one byte short of the 4608 needed. A 0 followed by 0 means the odd part had no
// influence.
const Hostile kHostileRows[] = {
        {"MetaCountMinusOne", [](RawPicture& p, auto&) { p.record.meta_count = -1; }, -3, -1},
        {"MetaCountSix", [](RawPicture& p, auto&) { p.record.meta_count = 6; }, -3, -1},
        {"MetaCountThousand", [](RawPicture& p, auto&) { p.record.meta_count = 1000; }, -3, -1},
        {"PositionCapacityMismatch", [](RawPicture& p, auto&) { p.record.meta[0].capacity = 16; }, 0, -1},
        {"SizeAboveCapacity", [](RawPicture& p, auto&) { p.record.meta[0].size = 4096; }, 0, -1},
        {"NullDataWithSize", [](RawPicture& p, auto&) { p.record.meta[0].data = nullptr; }, 0, -1},
        {"PixelsOneByteShort", [](RawPicture& p, auto&) { p.record.pixels.size -= 1; }, 0, -1},
        {"ExifAndIccCopiedToTheirSize",
         [](RawPicture& p, auto& keep) {
             // Ten real bytes under a claimed capacity of 1 MiB: a copy that went by capacity
             // instead of size would run far past the block.
             p.record.exif = tolva_mem_block{exactBlock(keep, 10, 'E'), 10, 1 << 20};
             p.record.icc = tolva_mem_block{exactBlock(keep, 10, 'I'), 10, 1 << 20};
         },
         0, 0},
        {"StereoBlockOfWrongCapacity",
         [](RawPicture& p, auto& keep) { p.meta(2, exactBlock(keep, 100, 7), 100, 100); }, 0, 0},
        {"DuplicatePositionEntry",
         [](RawPicture& p, auto& keep) {
             auto* again = reinterpret_cast<int32_t*>(exactBlock(keep, 20, 0));
             *again = 1;
             // The repeated entry says the same as the first, so the picture keeps position 1 and
             // still pairs with the second view.
             p.meta(1, again, 20, 20);
         },
         0, 0},
        {"GarbageInReservedBytes", [](RawPicture& p, auto&) { memset(p.record.reserved, 0xEE, 128); }, 0, 0},
};
INSTANTIATE_TEST_SUITE_P(Records, NdkHostile, testing::ValuesIn(kHostileRows),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(TolvaEncoderUtilsNdkV2, UnterminatedVersionIsReadUpToSixteenBytes) {
    RawPicture sdr(64, 48), gainmap(16, 12);
    auto info = std::make_unique<tolva_gainmap_info>(params());
    // Fills the whole field and leaves no terminator, so a reader that treats it as a C string
    // would run on into the floats behind it.
    memset(info->version, 'v', sizeof(info->version));
    gainmap.meta(3, info.get(), 48, 48);
    EncoderV2 e(Func_Init_TolvaEncoderNdkV2());
    Output o;
    ASSERT_EQ(0, e->init(encoderRole(1, 1), nullptr, &o.block));
    ASSERT_EQ(0, e->setRawImage(&sdr.record, 100));
    ASSERT_EQ(0, e->setRawImage(&gainmap.record, 103));
    // Capturing starts after the pictures are set, so the version line has to come from encode().
    // It must show sixteen letters, the length of the field.
    platform::ScopedLogCapture logs;
    ASSERT_EQ(0, e->encode());
    EXPECT_TRUE(logs.contains("TolvaEncoderUtilsNdkV2", "version vvvvvvvvvvvvvvvv"));
    EXPECT_GT(e->finish(), 0);
}

TEST(TolvaEncoderUtilsNdk, NumbersGoToChannelZeroInTheFirstVersionAndToAllInTheSecond) {
    tolva_gainmap_info info = params();
    info.max_content_boost = 3.5f;
    info.gamma = 2.2f;
    const android::TolvaGainmapInfo v1 = android::TolvaEncoderUtilsNdk::convertGainmapInfoTo(&info);
    // The first version writes the number to channel 0 and leaves channels 1 and 2 at zero, while
    // the second spreads it over all the channels. The two converters are therefore not
    // interchangeable.
    EXPECT_FLOAT_EQ(3.5f, v1.maxContentBoost[0]);
    EXPECT_FLOAT_EQ(0.0f, v1.maxContentBoost[1]);
    EXPECT_FLOAT_EQ(0.0f, v1.maxContentBoost[2]);
    const android::TolvaGainmapInfo v2 = android::TolvaEncoderUtilsNdkV2::convertGainmapInfoTo(&info);
    for (float gamma : v2.gamma) EXPECT_FLOAT_EQ(2.2f, gamma);
    EXPECT_TRUE(v2.mimeType.empty());
    EXPECT_EQ("1.0", v2.version);
    // Both release functions must accept null without doing anything.
    android::TolvaEncoderUtilsNdkV2::releaseRawImage(nullptr);
    android::TolvaEncoderUtilsNdkV2::releaseGainmapInfo(nullptr);
}

// Decodes an encoded buffer through the plain v2 decoder.
struct Decoded {
    // Uses EXPECT because the ASSERT macros return from the function, which a constructor does not
    // allow. A failed decode therefore leaves `out` without pictures, and tests have to check for
    // a key before using it.
    explicit Decoded(const uint8_t* data, int size) : decoder(Func_Init_TolvaDecoderNdkV2()) {
        tolva_mem_block in{const_cast<uint8_t*>(data), size, size};
        EXPECT_EQ(0, decoder->init(&in));
        EXPECT_EQ(0, decoder->decode(role(1), out));
    }
    // The decoder has to release its own output, and it is still alive here because members are
    // destroyed after this body has run.
    ~Decoded() { decoder->releaseOutput(out); }
    DecoderV2 decoder;
    TolvaRawImageMap out;
};

// Mean absolute luma difference over the original's area. It reads one byte per sample and does
// not compare sizes, so the decoded picture must be at least as large as the original, and both
// must be 8-bit.
double meanLumaError(const tolva_raw_image& decoded, const RawPicture& original) {
    double sum = 0;
    const auto* d = static_cast<const uint8_t*>(decoded.pixels.data);
    for (int y = 0; y < original.record.height; ++y) {
        for (int x = 0; x < original.record.width; ++x) {
            // Each side is stepped with its own stride, because the decoder may pad its rows
            // differently.
            sum += std::abs(int(d[y * decoded.stride + x]) - int(original.pixels[size_t(y * original.record.stride + x)]));
        }
    }
    return sum / (original.record.width * original.record.height);
}

TEST(TolvaEncoderNdkV2, GainmapPictureWithParametersRoundTrips) {
    RawPicture sdr(64, 48), gainmap(16, 12, 1, 3);
    tolva_gainmap_info info = params();
    gainmap.meta(3, &info, 48, 48);
    EncoderV2 e(Func_Init_TolvaEncoderNdkV2());
    Output o;
    ASSERT_EQ(0, e->init(encoderRole(1, 1), nullptr, &o.block));
    ASSERT_EQ(0, e->setRawImage(&sdr.record, 100));
    ASSERT_EQ(0, e->setRawImage(&gainmap.record, 103));
    ASSERT_EQ(0, e->encode());
    const int written = e->finish();
    ASSERT_GT(written, 0);
    Decoded d(o.bytes.data(), written);
    ASSERT_TRUE(d.out.count(0));
    ASSERT_TRUE(d.out.count(2));
    // Compression is lossy, so the mean difference may reach almost 3 of 255 levels; equal pixels
    // are not expected.
    EXPECT_LT(meanLumaError(*d.out[0], sdr), 3.0);
    const tolva_raw_image* map = d.out[2];
    ASSERT_EQ(1, map->meta_count);
    const auto* back = static_cast<const tolva_gainmap_info*>(map->meta[0].data);
    // The parameters are compared with a tolerance of 0.001, since they pass through the file's
    // own way of storing them.
    EXPECT_NEAR(info.max_content_boost, back->max_content_boost, 1e-3);
    EXPECT_NEAR(info.min_content_boost, back->min_content_boost, 1e-3);
    EXPECT_NEAR(info.gamma, back->gamma, 1e-3);
    EXPECT_NEAR(info.offset_sdr, back->offset_sdr, 1e-3);
    EXPECT_NEAR(info.offset_hdr, back->offset_hdr, 1e-3);
    EXPECT_NEAR(info.hdr_capacity_max, back->hdr_capacity_max, 1e-3);
}

TEST(TolvaEncoderNdkV2, HdrPictureWithValueMakesAGainmap) {
    RawPicture sdr(64, 48), hdr(64, 48, 1, 40);
    int32_t value[5] = {2};
    // An entry of kind 0 belongs to the HDR picture. No gain map is supplied, so finding key 2
    // after decoding shows that the encoder made one from the two pictures.
    hdr.meta(0, value, 20, 20);
    EncoderV2 e(Func_Init_TolvaEncoderNdkV2());
    Output o;
    ASSERT_EQ(0, e->init(encoderRole(1, 1), nullptr, &o.block));
    ASSERT_EQ(0, e->setRawImage(&sdr.record, 100));
    ASSERT_EQ(0, e->setRawImage(&hdr.record, 102));
    ASSERT_EQ(0, e->encode());
    const int written = e->finish();
    ASSERT_GT(written, 0);
    Decoded d(o.bytes.data(), written);
    ASSERT_TRUE(d.out.count(0));
    EXPECT_LT(meanLumaError(*d.out[0], sdr), 3.0);
    EXPECT_TRUE(d.out.count(2));
}

bool djpegDecodes(const Bytes& jpeg, const std::string& name) {
    // Needs the djpeg program on the path; if it is absent the shell reports failure and the
    // result is false. The name goes into a shell command unquoted, so it has to be free of spaces
    // and special characters.
    return std::system(("djpeg -outfile /dev/null " + stilltest::writeTemp(name, jpeg) + " >/dev/null 2>&1").c_str()) ==
           0;
}

// The second picture of an MPF file: the offset of entry 2 counts from the MPF TIFF header.
Bytes secondPicture(const Bytes& file) {
    const std::string text(file.begin(), file.end());
    // The length is given explicitly because the tag ends in a zero byte, at which a plain C
    // string would stop.
    const size_t mpf = text.find(std::string("MPF\0", 4));
    if (mpf == std::string::npos || mpf + 78 > file.size()) return {};
    const size_t tiff = mpf + 4;
    const bool little = file[tiff] == 'I';
    uint32_t offset = 0;
    for (int i = 0; i < 4; ++i) {
        // The array starts 50 bytes after the TIFF header, the second entry 16 later, and its
        // offset field 8 into the entry: 50 + 16 + 8 = 74. That holds for an IFD with three
        // entries. The bytes are joined in the order the mark announced.
        offset |= uint32_t(file[tiff + 74 + size_t(i)]) << (little ? 8 * i : 8 * (3 - i));
    }
    // An offset outside the file gives no bytes, which the caller treats as a failure.
    if (tiff + offset >= file.size()) return {};
    return Bytes(file.begin() + long(tiff + offset), file.end());
}

struct StereoCase {
    const char* name;
    // 2 pairs two SDR pictures. 3 adds an HDR picture for each view, so it takes four labels.
    int kind;
    std::vector<int> labels;  // each picture's label; 104 and 105 carry positions 1 and 2
};

void PrintTo(const StereoCase& c, std::ostream* os) { *os << c.name; }

class NdkStereo : public testing::TestWithParam<StereoCase> {};

TEST_P(NdkStereo, SecondPictureDecodesAtTheMpfOffset) {
    const StereoCase& c = GetParam();
    EncoderV2 e(Func_Init_TolvaEncoderNdkV2());
    Output o;
    ASSERT_EQ(0, e->init(encoderRole(1, c.kind), nullptr, &o.block));
    // Held through pointers so that growing the list does not move a picture, and kept until after
    // encode(), because each record borrows its picture's pixels.
    std::vector<std::unique_ptr<RawPicture>> pictures;
    int32_t left[5] = {1}, right[5] = {2}, value[5] = {2};
    for (int label : c.labels) {
        // The label doubles as the seed, so the views differ in content.
        pictures.push_back(std::make_unique<RawPicture>(64, 48, 1, label));
        RawPicture& p = *pictures.back();
        if (label == 102) p.meta(0, value, 20, 20);
        // For kind 2 the picture under 100 is itself a view and needs a position. For kind 3 it
        // has none, and 104 carries position 1 instead. In SdrSubFrom104 both pictures carry
        // position 1, and the encode still has to succeed.
        if (label == 104 || (label == 100 && c.kind == 2)) p.meta(1, left, 20, 20);
        if (label == 105) p.meta(1, right, 20, 20);
        ASSERT_EQ(0, e->setRawImage(&p.record, label));
    }
    ASSERT_EQ(0, e->encode());
    const int written = e->finish();
    ASSERT_GT(written, 0);
    // Limited to the bytes written. The rest of the 1 MiB buffer would otherwise count as part of
    // the second picture, which runs to the end of the data.
    const Bytes file(o.bytes.begin(), o.bytes.begin() + written);
    const Bytes second = secondPicture(file);
    ASSERT_FALSE(second.empty());
    // The case name is part of the file name, so cases running side by side do not overwrite each
    // other's file.
    EXPECT_TRUE(djpegDecodes(second, std::string("ndk-stereo-") + c.name + ".jpg"));
}

INSTANTIATE_TEST_SUITE_P(Kinds, NdkStereo,
                         testing::Values(StereoCase{"Sdr", 2, {100, 105}}, StereoCase{"SdrSubFrom104", 2, {100, 104}},
                                         StereoCase{"Hdr", 3, {100, 102, 104, 105}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(TolvaEncoderHdrImageNdk, FirstVersionGainmapParametersComeBack) {
    std::vector<uint8_t> sdrPixels(64 * 48 * 3 / 2, 128), mapPixels(16 * 12 * 3 / 2, 128);
    // Luma is a ramp of 3 per column, 0 to 189, and the gain map steps by 5 and wraps at 256.
    // Chroma stays at 128 in both.
    for (size_t i = 0; i < 64 * 48; ++i) sdrPixels[i] = uint8_t(i % 64 * 3);
    for (size_t i = 0; i < 16 * 12; ++i) mapPixels[i] = uint8_t(i * 5);
    tolva_frame sdr{64, 48, 64, 48, 0, 1, 95, sdrPixels.data(), int32_t(sdrPixels.size()), nullptr, 0, nullptr, 0};
    tolva_frame map{16, 12, 16, 12, 0, 1, 95, mapPixels.data(), int32_t(mapPixels.size()), nullptr, 0, nullptr, 0};
    std::unique_ptr<TolvaEncoderHdrImageNdk, Deleter<TolvaEncoderHdrImageNdk, Func_Destroy_TolvaEncoderHdrImageNdk>>
            e(Func_Init_TolvaEncoderHdrImageNdk());
    std::vector<uint8_t> out(1 << 20);
    ASSERT_EQ(0, e->init(1, nullptr, out.data(), int(out.size())));
    ASSERT_EQ(0, e->store(&sdr, &map, params(), nullptr));
    const int written = e->finish();
    ASSERT_GT(written, 0);
    Decoder2 d(Func_Init_TolvaDecoder2Ndk());
    // The last value is the mode: 2 selects the gain map, which is why the decoded width is 16 and
    // not 64.
    tolva_decoder_input in{out.data(), written, 1, 2};
    ASSERT_EQ(0, d->init(&in));
    uint8_t has = 0;
    ASSERT_EQ(0, d->getMetadata(1, &has));
    ASSERT_EQ(1, has);
    tolva_frame decoded{};
    ASSERT_EQ(0, d->process(&in, &decoded));
    EXPECT_EQ(16, decoded.width);
    free(decoded.pixels);
    free(decoded.exif);
    free(decoded.icc);
    tolva_gainmap_info back{};
    // Read after process(), as the parameters are not available before the gain map has been
    // decoded.
    ASSERT_EQ(0, d->getMetadata(2, &back));
    const tolva_gainmap_info sent = params();
    EXPECT_STREQ(sent.version, back.version);
    EXPECT_NEAR(sent.max_content_boost, back.max_content_boost, 1e-3);
    EXPECT_NEAR(sent.offset_sdr, back.offset_sdr, 1e-3);
    EXPECT_NEAR(sent.hdr_capacity_max, back.hdr_capacity_max, 1e-3);
}

TEST(TolvaEncoderNdkV2, HeifPictureWithGainmapDecodesWithItsMap) {
    RawPicture sdr(64, 48), gainmap(16, 12, 1, 3);
    tolva_gainmap_info info = params();
    gainmap.meta(3, &info, 48, 48);
    EncoderV2 e(Func_Init_TolvaEncoderNdkV2());
    Output o;
    // Type 3 writes HEIF, where the JPEG tests use type 1. The calls and labels stay the same, and
    // the limit for the luma difference is 4 instead of 3.
    ASSERT_EQ(0, e->init(encoderRole(3, 1), nullptr, &o.block));
    ASSERT_EQ(0, e->setRawImage(&sdr.record, 100));
    ASSERT_EQ(0, e->setRawImage(&gainmap.record, 103));
    ASSERT_EQ(0, e->encode());
    const int written = e->finish();
    ASSERT_GT(written, 0);
    Decoded d(o.bytes.data(), written);
    ASSERT_TRUE(d.out.count(0));
    EXPECT_LT(meanLumaError(*d.out[0], sdr), 4.0);
    ASSERT_TRUE(d.out.count(2));
    EXPECT_EQ(3, d.out[2]->meta_type[0]);
}

TEST(TolvaEncoderNdkV2, HeifPictureDecodesThroughTheFirstDecoder) {
    RawPicture picture(64, 48);
    EncoderV2 e(Func_Init_TolvaEncoderNdkV2());
    Output o;
    ASSERT_EQ(0, e->init(encoderRole(3, 0), nullptr, &o.block));
    ASSERT_EQ(0, e->setRawImage(&picture.record, 100));
    ASSERT_EQ(0, e->encode());
    const int written = e->finish();
    ASSERT_GT(written, 0);
    const Bytes file(o.bytes.begin(), o.bytes.begin() + written);
    tolva_decoder_input in = input(file, 0);
    tolva_frame out{};
    // The first decoder takes the container from the data, as the input record is built just as
    // for a JPEG.
    ASSERT_EQ(0, DecoderV1(Func_Init_TolvaDecoderNdk())->process(&in, &out));
    EXPECT_EQ(64, out.width);
    EXPECT_EQ(48, out.height);
    ASSERT_NE(nullptr, out.pixels);
    // Wraps the frame for meanLumaError(), which reads only the data pointer and the stride from
    // the decoded side. The width serves as the stride, so the rows are taken to be tightly
    // packed.
    tolva_raw_image decoded{};
    decoded.pixels.data = out.pixels;
    decoded.stride = out.width;
    EXPECT_LT(meanLumaError(decoded, picture), 4.0);
    free(out.pixels);
    free(out.exif);
    free(out.icc);
}

TEST(TolvaEncoderOTFNdkV2, GridPartsGiveTheWholePicture) {
    RawPicture cover(64, 64), thumbnail(16, 16, 1, 9), gainmap(16, 16, 1, 3);
    tolva_gainmap_info info = params();
    gainmap.meta(3, &info, 48, 48);

    // The reference: the same three pictures written in one go, against which the file made from
    // strips is compared.
    EncoderV2 whole(Func_Init_TolvaEncoderNdkV2());
    Output wholeOut;
    ASSERT_EQ(0, whole->init(encoderRole(2, 1), nullptr, &wholeOut.block));
    ASSERT_EQ(0, whole->setRawImage(&cover.record, 100));
    ASSERT_EQ(0, whole->setRawImage(&thumbnail.record, 101));
    ASSERT_EQ(0, whole->setRawImage(&gainmap.record, 103));
    ASSERT_EQ(0, whole->encode());
    const int wholeSize = whole->finish();
    ASSERT_GT(wholeSize, 0);

    EncoderOTFV2 otf(Func_Init_TolvaEncoderOTFNdkV2());
    Output otfOut;
    ASSERT_EQ(0, otf->init(encoderRole(2, 1), nullptr, &otfOut.block));
    // The grid is opened with the record of the full cover before any strip arrives. After that
    // come the four strips in order, then the thumbnail and the gain map, and finish() last.
    ASSERT_EQ(0, otf->initGrid(&cover.record, 100));
    for (int part = 0; part < 4; ++part) {
        // Starts from the cover's record to keep its width, stride, format and quality, then
        // narrows it to 16 rows. The strip's byte count is 64 * 16 * 3 / 2 = 1536.
        tolva_raw_image strip = cover.record;
        strip.height = strip.elevation = 16;
        strip.pixels.data = cover.pixels.data() + part * 16 * 64;
        strip.pixels.size = strip.pixels.capacity = 64 * 16 * 3 / 2;
        // In the full cover the chroma planes lie behind all 64 rows of luma, so a strip is not
        // one continuous range and has to be gathered. The buffer lives for one pass of the loop,
        // so encodeGrid() must be done with the pixels when it returns.
        std::vector<uint8_t> planes(size_t(strip.pixels.size));
        memcpy(planes.data(), cover.pixels.data() + part * 16 * 64, 64 * 16);
        // U starts at 4096 and V at 4096 * 5 / 4 = 5120, and each part takes 8 rows of 32 bytes
        // from both. For the last part V is read from 5888 to 6144, the end of the picture.
        memcpy(planes.data() + 64 * 16, cover.pixels.data() + 64 * 64 + part * 8 * 32, 32 * 8);
        memcpy(planes.data() + 64 * 16 + 32 * 8, cover.pixels.data() + 64 * 64 * 5 / 4 + part * 8 * 32, 32 * 8);
        strip.pixels.data = planes.data();
        // The flag closes the grid, and it is set with the fourth strip: 4 * 16 rows complete the
        // 64.
        bool last = part == 3;
        ASSERT_EQ(0, otf->encodeGrid(&strip, 100, last)) << part;
    }
    ASSERT_EQ(0, otf->encodeRawImage(&thumbnail.record, 101));
    ASSERT_EQ(0, otf->encodeRawImage(&gainmap.record, 103));
    const int otfSize = otf->finish();
    ASSERT_GT(otfSize, 0);

    Decoded a(wholeOut.bytes.data(), wholeSize), b(otfOut.bytes.data(), otfSize);
    // Both files are checked for both keys at once, as the comparisons below follow pointers from
    // each.
    ASSERT_TRUE(a.out.count(0) && b.out.count(0));
    ASSERT_TRUE(a.out.count(2) && b.out.count(2));
    ASSERT_EQ(a.out[0]->pixels.size, b.out[0]->pixels.size);
    // The strip writer and the whole-picture writer may round differently: the same picture within JPEG tolerance.
    EXPECT_LT(meanLumaError(*a.out[0], cover), 3.0);
    EXPECT_LT(meanLumaError(*b.out[0], cover), 3.0);
    // Neither result is required for key 1, but both ways of writing have to agree on whether it
    // is there.
    EXPECT_EQ(a.out.count(1), b.out.count(1));
    const auto* pa = static_cast<const tolva_gainmap_info*>(a.out[2]->meta[0].data);
    const auto* pb = static_cast<const tolva_gainmap_info*>(b.out[2]->meta[0].data);
    // The parameters came from the same record, so here the two files have to agree as floats,
    // without the tolerance used for pixels.
    EXPECT_FLOAT_EQ(pa->max_content_boost, pb->max_content_boost);
}

}  // namespace

}  // namespace tolva_ndk_test
