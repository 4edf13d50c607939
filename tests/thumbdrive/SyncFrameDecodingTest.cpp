// The media extractor service's sync-frame decoding: a request block built from a clip's first sync frame and
// its configuration decodes into a VideoFrame of the requested size equal to a CPU reference;
// malformed requests give nothing.
#include <binder/IServiceManager.h>
#include <binder/MemoryBase.h>
#include <binder/MemoryHeapBase.h>
#include <datasource/DataSourceFactory.h>
#include <gtest/gtest.h>
#include <libyuv.h>
#include <media/IMediaExtractor.h>
#include <media/IMediaExtractorService.h>
#include <media/VideoFrame.h>
#include <media/stagefright/MediaBufferBase.h>
#include <media/stagefright/MediaExtractorFactory.h>
#include <media/stagefright/MetaData.h>
#include <media/stagefright/Utils.h>
#include <utils/String8.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "codecdata/CodecDataUtil.h"
#include "support/TestSupport.h"

namespace sync_frame_decoding_test {

namespace {

using namespace android;

// These must match the testsrc size in clip()'s ffmpeg command, since they also fill the request
// header and fix the plane offsets in reference().
constexpr int kWidth = 320;
constexpr int kHeight = 240;

// clip() fills accessUnit last, so a non-empty access unit also means that the configuration was
// fetched. A step that fails leaves the later fields empty, and the tests assert on that before
// they use them.
struct Clip {
    std::string path;
    std::vector<uint8_t> accessUnit;
    std::vector<uint8_t> config;
};

const Clip& clip() {
    // The static initialiser runs once per process, so ffmpeg encodes a single clip that all the
    // tests share.
    static const Clip c = [] {
        Clip made;
        made.path = testsupport::tempDir() + "/sync.mp4";
        // At 10 frames a second for one second, a group of 10 spans the whole clip, and the first
        // sample read back is the sync frame the requests need.
        std::string command = "ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=320x240:rate=10 -t 1 "
                              "-c:v libx264 -g 10 -pix_fmt yuv420p " + made.path;
        if (std::system(command.c_str()) != 0) return made;
        sp<DataSource> source = DataSourceFactory::getInstance()->CreateFromURI(nullptr, made.path.c_str());
        sp<IMediaExtractor> extractor = source != nullptr ? MediaExtractorFactory::Create(source) : nullptr;
        if (extractor == nullptr || extractor->countTracks() == 0) return made;
        sp<AMessage> format;
        if (convertMetaDataToMessage(extractor->getTrackMetaData(0), &format) != OK) return made;
        uint8_t* config = nullptr;
        size_t configSize = 0;
        if (getVideoConfigData(format, &config, &configSize) != OK) return made;
        // The array from getVideoConfigData belongs to this function, so it is copied into the
        // vector and then freed with delete[].
        made.config.assign(config, config + configSize);
        delete[] config;
        sp<IMediaSource> track = extractor->getTrack(0);
        MediaBufferBase* buffer = nullptr;
        if (track == nullptr || track->start() != OK || track->read(&buffer) != OK) return made;
        // The sample starts range_offset bytes into the buffer and runs for range_length. It has
        // to be copied out before release() hands the buffer back.
        const uint8_t* bytes = static_cast<const uint8_t*>(buffer->data()) + buffer->range_offset();
        made.accessUnit.assign(bytes, bytes + buffer->range_length());
        buffer->release();
        track->stop();
        return made;
    }();
    return c;
}

// A request block; `edit` may change the header (as ints at byte offsets) before it is handed over.
sp<IMemory> request(int32_t dstWidth, int32_t dstHeight, int32_t rotation,
                    const std::function<void(uint8_t*)>& edit = nullptr, size_t trim = 0, bool keepAspect = true) {
    const Clip& c = clip();
    // The header takes 56 bytes, followed by the access unit and then the configuration. A trim
    // shortens the block only, while the lengths written at 32 and 36 stay whole, so the two
    // disagree.
    size_t size = 56 + c.accessUnit.size() + c.config.size() - trim;
    sp<MemoryHeapBase> heap = new MemoryHeapBase(size, 0, "SyncFrameDecoder");
    sp<MemoryBase> memory = new MemoryBase(heap, 0, size);
    auto* block = static_cast<uint8_t*>(memory->unsecurePointer());
    // Header bytes that are not written below, such as 28, 29, 31 and 40 to 55, reach the service
    // as zero.
    memset(block, 0, size);
    auto put = [&](size_t offset, int32_t v) { memcpy(block + offset, &v, 4); };
    // With 500 here the result has four bytes a pixel. The RGB 565 test overwrites it with 200 and
    // gets two.
    put(0, 500);
    put(4, dstWidth);
    put(8, dstHeight);
    put(12, kWidth);
    put(16, kHeight);
    put(20, 104);
    put(24, rotation);
    block[30] = keepAspect ? 1 : 0;
    put(32, static_cast<int32_t>(c.accessUnit.size()));
    put(36, static_cast<int32_t>(c.config.size()));
    size_t body = c.accessUnit.size() + c.config.size() - trim;
    // Unit and configuration are joined first so that one shortened copy can drop bytes from the
    // end. With a trim of 3 the last three configuration bytes go missing.
    std::vector<uint8_t> all(c.accessUnit);
    all.insert(all.end(), c.config.begin(), c.config.end());
    memcpy(block + 56, all.data(), body);
    // The edit runs after all other writes, so it overrides any header value set above.
    if (edit) edit(block);
    return memory;
}

sp<IMediaExtractorService> service() {
    return IMediaExtractorService::asInterface(defaultServiceManager()->checkService(String8("media.extractor")));
}

// The ffmpeg tool's first picture (the same libavcodec decoder), scaled bilinearly and converted to RGBA (or
// RGB 565) with libyuv.
std::vector<uint8_t> reference(int width, int height, bool rgb565 = false) {
    // A failure here returns an empty vector. Callers compare sizes before contents, so a missing
    // reference fails the test instead of matching zero bytes.
    std::string out = testsupport::tempDir() + "/ref.yuv";
    std::string command = "ffmpeg -nostdin -v error -y -i " + clip().path +
                          " -frames:v 1 -f rawvideo -pix_fmt yuv420p " + out;
    if (std::system(command.c_str()) != 0) return {};
    std::ifstream in(out, std::ios::binary);
    std::vector<uint8_t> yuv((std::istreambuf_iterator<char>(in)), {});
    // For 320x240 this is 115200 bytes: 76800 of Y, then 19200 each of U and V. The U plane
    // therefore starts at 76800 and the V plane at 96000.
    if (yuv.size() != size_t(kWidth) * kHeight * 3 / 2) return {};
    const uint8_t* y = yuv.data();
    const uint8_t* u = y + kWidth * kHeight;
    const uint8_t* v = u + kWidth * kHeight / 4;
    // Chroma planes are half size rounded up, so a width of 161 would need 81 chroma columns.
    int cw = (width + 1) / 2, ch = (height + 1) / 2;
    std::vector<uint8_t> scaled(size_t(width) * height + 2 * size_t(cw) * ch);
    uint8_t* sy = scaled.data();
    uint8_t* su = sy + width * height;
    uint8_t* sv = su + cw * ch;
    // The tests compare byte for byte, so the filter and the order, scaling in YUV and converting
    // afterwards, are part of what they expect.
    libyuv::I420Scale(y, kWidth, u, kWidth / 2, v, kWidth / 2, kWidth, kHeight, sy, width, su, cw, sv, cw, width,
                      height, libyuv::kFilterBilinear);
    std::vector<uint8_t> rgba(size_t(width) * height * (rgb565 ? 2 : 4));
    if (rgb565) {
        libyuv::I420ToRGB565(sy, width, su, cw, sv, cw, rgba.data(), width * 2, width, height);
    } else {
        // libyuv names its formats by little-endian word, so ABGR is laid out in memory as R, G,
        // B, A.
        libyuv::I420ToABGR(sy, width, su, cw, sv, cw, rgba.data(), width * 4, width, height);
    }
    return rgba;
}

// A destination of 0 by 0 asks for the decoded size. The out fields hold the size the returned
// frame must have.
struct SizeCase {
    const char* name;
    int32_t dstWidth, dstHeight;
    bool keepAspect;
    int outWidth, outHeight;
};

class SyncFrameDecodingSizes : public ::testing::TestWithParam<SizeCase> {};

TEST_P(SyncFrameDecodingSizes, DecodesToTheRequestedSize) {
    const SizeCase& s = GetParam();
    ASSERT_FALSE(clip().accessUnit.empty());
    ASSERT_FALSE(clip().config.empty());
    sp<IMediaExtractorService> extractor = service();
    ASSERT_NE(extractor, nullptr);
    // The request carries a 90 degree turn, yet the expected width and height are not swapped: the
    // service reports the angle in the frame and leaves the pixels unturned.
    sp<IMemory> result = extractor->decodeFrame(request(s.dstWidth, s.dstHeight, 90, nullptr, 0, s.keepAspect));
    ASSERT_NE(result, nullptr);
    // The result must hold a whole header before its fields are read, and header plus mSize before
    // the pixels are compared. Otherwise a short result would be read past its end.
    ASSERT_GE(result->size(), VideoFrame::kHeaderBytes);
    const auto* frame = static_cast<const VideoFrame*>(result->unsecurePointer());
    EXPECT_EQ(uint32_t(s.outWidth), frame->mWidth);
    EXPECT_EQ(uint32_t(s.outHeight), frame->mHeight);
    EXPECT_EQ(90, frame->mRotationAngle);
    EXPECT_EQ(4u, frame->mBytesPerPixel);
    EXPECT_EQ(uint32_t(s.outWidth * 4), frame->mRowBytes);
    EXPECT_EQ(0u, frame->mIccSize);
    ASSERT_EQ(size_t(s.outWidth) * s.outHeight * 4, frame->mSize);
    ASSERT_GE(result->size(), VideoFrame::kHeaderBytes + frame->mSize);
    std::vector<uint8_t> ref = reference(s.outWidth, s.outHeight);
    ASSERT_EQ(ref.size(), size_t(frame->mSize));
    EXPECT_EQ(0, memcmp(frame->getFlattenedData(), ref.data(), ref.size()));
}

// When fitted, 480x240 is limited by its height and gives 320 * 240 / 240 = 320 columns. 160x400
// is limited by its width and gives 240 * 160 / 320 = 120 rows. Without keepAspect, 480x240 is
// filled exactly.
INSTANTIATE_TEST_SUITE_P(Sizes, SyncFrameDecodingSizes,
                         ::testing::Values(SizeCase{"Decoded", 0, 0, true, kWidth, kHeight},
                                           SizeCase{"Half", 160, 120, true, 160, 120},
                                           SizeCase{"WiderStretched", 480, 240, false, 480, 240},
                                           SizeCase{"WiderFitted", 480, 240, true, kWidth * 240 / kHeight, 240},
                                           SizeCase{"TallerFitted", 160, 400, true, 160, kHeight * 160 / kWidth}),
                         [](const ::testing::TestParamInfo<SizeCase>& info) { return std::string(info.param.name); });

struct MalformedCase {
    const char* name;
    size_t offset;  // header int to overwrite
    int32_t value;
    size_t trim;    // bytes cut from the block's end
};

class SyncFrameDecodingMalformed : public ::testing::TestWithParam<MalformedCase> {};

TEST_P(SyncFrameDecodingMalformed, GivesNothing) {
    const MalformedCase& m = GetParam();
    ASSERT_FALSE(clip().accessUnit.empty());
    // The block is built as a valid 160x120 request and then one header int is overwritten, so
    // each case departs from a good request in a single respect.
    sp<IMemory> block = request(160, 120, 0, [&](uint8_t* b) { memcpy(b + m.offset, &m.value, 4); }, m.trim);
    EXPECT_EQ(nullptr, service()->decodeFrame(block));
}

// BlockCutShort writes back the 500 already at offset 0, so only its trim of 3 matters.
// TooManyPixels makes 4194304 * 240, over a billion pixels. A destination width of 1 << 29 at four
// bytes a pixel is 2^31 bytes a row, one more than an int32_t can hold.
INSTANTIATE_TEST_SUITE_P(
        Requests, SyncFrameDecodingMalformed,
        ::testing::Values(MalformedCase{"AccessUnitBeyondBlock", 32, 0x7fffffff, 0},
                          MalformedCase{"ConfigBeyondBlock", 36, -1, 0},
                          MalformedCase{"BlockCutShort", 0, 500, 3},
                          MalformedCase{"EmptyAccessUnit", 32, 0, 0},
                          MalformedCase{"UnknownCodec", 20, 999, 0},
                          MalformedCase{"ZeroWidth", 12, 0, 0},
                          MalformedCase{"NegativeHeight", 16, -240, 0},
                          MalformedCase{"TooManyPixels", 12, 1 << 22, 0},
                          MalformedCase{"NegativeDestination", 4, -2, 0},
                          MalformedCase{"DestinationTooLarge", 4, 1 << 29, 0}),
        [](const ::testing::TestParamInfo<MalformedCase>& info) { return std::string(info.param.name); });

TEST(SyncFrameDecoding, Rgb565RequestGivesTwoBytesAPixel) {
    ASSERT_FALSE(clip().accessUnit.empty());
    // Only the int at offset 0 changes. At two bytes a pixel a row takes 320 bytes and the picture
    // 38400.
    sp<IMemory> result = service()->decodeFrame(request(160, 120, 0, [](uint8_t* block) {
        const int32_t rgb565 = 200;
        memcpy(block, &rgb565, 4);
    }));
    ASSERT_NE(result, nullptr);
    const auto* frame = static_cast<const VideoFrame*>(result->unsecurePointer());
    EXPECT_EQ(2u, frame->mBytesPerPixel);
    EXPECT_EQ(160u * 2, frame->mRowBytes);
    ASSERT_EQ(160u * 120 * 2, frame->mSize);
    ASSERT_GE(result->size(), VideoFrame::kHeaderBytes + frame->mSize);
    std::vector<uint8_t> ref = reference(160, 120, true);
    ASSERT_EQ(ref.size(), size_t(frame->mSize));
    EXPECT_EQ(0, memcmp(frame->getFlattenedData(), ref.data(), ref.size()));
}

TEST(SyncFrameDecoding, BlocksShorterThanTheHeaderOrAbsentGiveNothing) {
    // 55 bytes is one less than the 56 byte header, the longest block that still cannot hold it.
    sp<MemoryHeapBase> heap = new MemoryHeapBase(55, 0, "SyncFrameDecoder");
    EXPECT_EQ(nullptr, service()->decodeFrame(new MemoryBase(heap, 0, 55)));
    EXPECT_EQ(nullptr, service()->decodeFrame(nullptr));
}

}  // namespace

}  // namespace sync_frame_decoding_test
