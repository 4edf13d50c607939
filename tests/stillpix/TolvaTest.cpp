// The one-object facade: role set-up and its messages, calls without a decoder or encoder, format detection,
// inputs from files, and a PNG transcoded to a JPEG file.
#include <gtest/gtest.h>

#include <platform/LogCapture.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "StillFixtures.h"
#include "Tolva.h"
#include "TolvaDecoderHeif.h"

namespace android {
namespace tolva_test {
namespace {

using stilltest::Bytes;

// Drives the facade through memory buffers, file paths and frames, and checks return values
// together with the messages logged under this tag. A role builder and hand-made byte inputs feed
// a table of set-up cases; separate tests follow the longer sequences, in which set-up has to come
// before decoding, encoding or transcoding. A log capture is opened before the call whose message
// it looks for, and it keeps earlier messages until it is cleared. The transcode test needs the
// ffmpeg and djpeg tools on the machine.
constexpr char kTag[] = "Tolva";

// Modes are plain numbers: the tests here use 1 to transcode, 2 to decode, 3 to encode and 5 as
// one that init() refuses. Callers that name no encoder type get JPEG.
sp<TolvaRole> role(int32_t mode, TolvaEncoderType type = TOLVA_ENCODER_TYPE_JPEG_SQ) {
    return new TolvaRole(mode, type);
}

const Bytes kGif = {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0, 0, 0, 0x2C, 0, 0, 0, 0, 1, 0, 1, 0, 0, 2, 2, 0x44,
                    0x01, 0, 0x3B, 0, 0, 0};

struct SetUpCase {
    const char* name;
    int32_t mode;
    Bytes data;
    bool ok;
    // Null means that no log text is checked, as in the cases that succeed.
    const char* message;
};

class TolvaSetUp : public ::testing::TestWithParam<SetUpCase> {};

TEST_P(TolvaSetUp, RoleModesAndInputs) {
    const SetUpCase& c = GetParam();
    // A new object per case keeps a decoder from an earlier case out of the result.
    sp<Tolva> tolva = new Tolva();
    platform::ScopedLogCapture log;
    EXPECT_EQ(tolva->init(role(c.mode), c.data.data(), int(c.data.size())), c.ok);
    if (c.message != nullptr) {
        EXPECT_TRUE(log.contains(kTag, c.message)) << c.message;
    }
}

// The four brand bytes must fit into the 40-byte buffer, so heicAt may be at most 36. The tests
// use 24, which is accepted, and 32, which is refused.
Bytes heifBrands(size_t heicAt) {
    Bytes b(40, 0);
    const char* ftyp = "ftyp";
    std::copy(ftyp, ftyp + 4, b.begin() + 4);
    std::copy("mif1", "mif1" + 4, b.begin() + 8);
    std::copy("heic", "heic" + 4, b.begin() + long(heicAt));
    // The box size is a big-endian 32-bit number in bytes 0 to 3, so 40 goes into the last of them
    // and covers the whole buffer.
    b[3] = 40;
    return b;
}

// The name field becomes the test name suffix, so it must be unique and hold letters and digits.
// The encodeOnly case passes no bytes at all and must still succeed, as mode 3 has nothing to
// decode.
INSTANTIATE_TEST_SUITE_P(
    Table, TolvaSetUp,
    ::testing::Values(SetUpCase{"mode5", 5, stilltest::makeJpeg({}), false, "Can not support mode(5)"},
                      SetUpCase{"gif", 2, kGif, false, "Can not allocate tolva decoder"},
                      SetUpCase{"twoBytes", 2, {0xFF, 0xD8}, false, "Can not allocate tolva decoder"},
                      SetUpCase{"heicPast28", 2, heifBrands(32), false, "Can not allocate tolva decoder"},
                      SetUpCase{"jpeg", 2, stilltest::makeJpeg({}), true, nullptr},
                      SetUpCase{"encodeOnly", 3, {}, true, nullptr},
                      SetUpCase{"transcodeGif", 1, kGif, false, "Can not allocate tolva decoder"}),
    [](const ::testing::TestParamInfo<SetUpCase>& i) { return std::string(i.param.name); });

TEST(Tolva, HeicBrandUpToByte28MakesTheHeifDecoder) {
    const Bytes at24 = heifBrands(24);
    sp<TolvaDecoder> d = TolvaDecoder::Create(at24.data(), int(at24.size()));
    ASSERT_NE(d, nullptr);
    // Create() returns the base type, so the cast is what shows which decoder the bytes selected.
    EXPECT_NE(dynamic_cast<TolvaDecoderHeif*>(d.get()), nullptr);
}

TEST(Tolva, CallsWithoutDecoderOrEncoder) {
    sp<Tolva> tolva = new Tolva();
    platform::ScopedLogCapture log;
    EXPECT_EQ(tolva->decode(TOLVA_DECODE_MODE_PRIMARY), nullptr);
    EXPECT_TRUE(log.contains(kTag, "There is no decode instance, mode(0)"));
    EXPECT_FALSE(tolva->parseDecodingImageInfo(TOLVA_DECODE_MODE_THUMBNAIL));
    EXPECT_TRUE(log.contains(kTag, "There is no decoder instance, mode(1)"));
    TolvaInfo info;
    EXPECT_FALSE(tolva->getInfo(&info));
    EXPECT_TRUE(log.contains(kTag, "failed to getInfo"));
    EXPECT_FALSE(tolva->getGainmapInfo(&info));
    EXPECT_TRUE(log.contains(kTag, "gainmap information does not exist"));
    EXPECT_EQ(tolva->finishEncode(), -1);
    EXPECT_FALSE(tolva->doEncode());
    EXPECT_TRUE(log.contains(kTag, "There is no encoder instance"));
    EXPECT_FALSE(tolva->transcode("/tmp/never-written.jpg"));
    // The cast selects the overload that takes a buffer instead of a path.
    EXPECT_TRUE(tolva->transcode(static_cast<unsigned char*>(nullptr)));
    EXPECT_TRUE(log.contains(kTag, "Do not implement yet!!"));
}

TEST(Tolva, InitEncodeNeedsEncodeModeAndTheOnTheFlyForm) {
    sp<Tolva> tolva = new Tolva();
    platform::ScopedLogCapture log;
    sp<TolvaFrame> cover = stilltest::smoothYuvFrame(64, 48);
    // Holds 262144 bytes and must stay alive until the result is read, because the encoded picture
    // is taken from it after finishEncode().
    Bytes out(1 << 18);
    EXPECT_FALSE(tolva->initEncode(role(2), true, cover, nullptr, out.data(), int(out.size())));
    EXPECT_TRUE(log.contains(kTag, "this function only uses encode mode"));
    // With the flag false the call returns false, yet the doEncode() after it succeeds; false here
    // does not mean that there is no encoder.
    EXPECT_FALSE(tolva->initEncode(role(3, TOLVA_ENCODER_TYPE_HEIF), false, cover, nullptr, out.data(),
                                   int(out.size())));
    EXPECT_TRUE(tolva->doEncode());  // the encoder was made
    // On the fly through the facade: the cover as one part, then the HEIF bytes.
    ASSERT_TRUE(tolva->initEncode(role(3, TOLVA_ENCODER_TYPE_HEIF), true, cover, nullptr, out.data(),
                                  int(out.size())));
    bool done = false;
    EXPECT_TRUE(tolva->doEncode(cover, done));
    EXPECT_TRUE(done);
    const int n = tolva->finishEncode();
    ASSERT_GT(n, 0);
    // The return value of finishEncode() is the number of bytes written, so the unused rest of the
    // buffer is left out before decoding.
    EXPECT_NE(stilltest::decodePrimary(Bytes(out.begin(), out.begin() + n)), nullptr);
}

TEST(Tolva, FileInputs) {
    platform::ScopedLogCapture log;
    sp<Tolva> tolva = new Tolva();
    EXPECT_FALSE(tolva->init(role(2), "/nonexistent/picture.jpg"));
    EXPECT_TRUE(log.contains(kTag, "Can not open file(/nonexistent/picture.jpg) due to (No such file or directory)"));
    // The temporary path string lives until the end of the full expression, so its c_str() stays
    // valid during init().
    EXPECT_FALSE(tolva->init(role(2), stilltest::writeTemp("ten.bin", Bytes(10, 0xFF)).c_str()));
    EXPECT_TRUE(log.contains(kTag, "Can not allocate tolva decoder"));
    // The next check expects the same message as the last one; without clearing, it would pass on
    // the old entry.
    log.clear();
    EXPECT_FALSE(tolva->init(role(2), stilltest::writeTemp("picture.gif", kGif).c_str()));
    EXPECT_TRUE(log.contains(kTag, "Can not allocate tolva decoder"));
    EXPECT_FALSE(tolva->init(role(2), stilltest::writeTemp("empty.bin", Bytes()).c_str()));
    EXPECT_TRUE(log.contains(kTag, "Can not read file, file size is too small"));
    // The same object has refused four inputs by now, so this also checks that a failed init()
    // does not block a later one.
    EXPECT_TRUE(tolva->init(role(2), stilltest::writeTemp("small.jpg", stilltest::makeJpeg({})).c_str()));
    sp<TolvaFrame> frame = tolva->decode(TOLVA_DECODE_MODE_PRIMARY);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->getWidth(), 64);
}

// A file that can not be opened gives an empty result instead of an error, so callers have to
// check the size.
Bytes readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Uses the BT.601 weights of JPEG: pure red (255, 0, 0) gives 76.245, rounded to 76.
Bytes lumaOfRgb(const Bytes& rgb) {
    Bytes y(rgb.size() / 3);
    for (size_t i = 0; i < y.size(); ++i)
        y[i] = uint8_t(std::lround(0.299 * rgb[3 * i] + 0.587 * rgb[3 * i + 1] + 0.114 * rgb[3 * i + 2]));
    return y;
}

TEST(Tolva, TranscodesAPngIntoAJpegFile) {
    // A smooth picture from the ffmpeg tool, as a PNG and as raw RGB for reference.
    const std::string png = stilltest::writeTemp("transcode.png", Bytes());
    const std::string raw = png + ".rgb";
    const std::string make = "ffmpeg -nostdin -v error -y -f lavfi -i gradients=size=96x64:seed=3 -frames:v 1 ";
    ASSERT_EQ(std::system((make + "-pix_fmt rgb24 " + png).c_str()), 0);
    // The raw reference is decoded from the PNG, not generated again, so it holds the very pixels
    // the facade reads: 96 x 64 x 3 = 18432 bytes.
    ASSERT_EQ(std::system(("ffmpeg -nostdin -v error -y -i " + png + " -f rawvideo -pix_fmt rgb24 " + raw).c_str()), 0);
    const Bytes reference = readFile(raw);
    std::remove(raw.c_str());
    const std::string jpg = stilltest::writeTemp("transcode.jpg", Bytes());
    sp<Tolva> tolva = new Tolva();
    ASSERT_TRUE(tolva->init(role(1), png.c_str()));
    platform::ScopedLogCapture log;
    ASSERT_TRUE(tolva->transcode(jpg.c_str()));
    EXPECT_TRUE(log.contains(kTag, "Success to transcode"));
    const std::string ppm = jpg + ".ppm";
    ASSERT_EQ(std::system(("djpeg -pnm -outfile " + ppm + " " + jpg).c_str()), 0);
    const Bytes decoded = readFile(ppm);
    // Guards the subtraction below, which would point before the start of a shorter buffer. The
    // PPM header has no fixed length, so the pixels are counted back from the end.
    ASSERT_GE(decoded.size(), reference.size());
    const Bytes rgb(decoded.end() - long(reference.size()), decoded.end());  // behind the PPM header
    // Luma against luma: the 4:2:0 file keeps brightness, not the pattern's sharp colour edges.
    const Bytes a = lumaOfRgb(rgb), b = lumaOfRgb(reference);
    // For 8-bit samples 38 dB is a root mean square error of about 3.2 levels.
    EXPECT_GE(stilltest::psnr(a.data(), b.data(), a.size()), 38.0);
    std::remove(ppm.c_str());
}

}  // namespace
}  // namespace tolva_test
}  // namespace android
