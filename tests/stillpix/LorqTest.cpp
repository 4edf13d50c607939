// The lorq codec's encoder tables and refusals, its decode of CMYK and YCCK JPEGs, and the worker layer it runs on.
#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <vector>

#include "TolvaImgb.h"
#include "heif/lorq.h"
#include "heif/mtal.h"
#include "support/InkJpeg.h"
#include "support/TestSupport.h"

namespace lorq_test {

namespace {

using Bytes = std::vector<uint8_t>;

// The image descriptor points into the struct's own vectors, so a Picture is passed by reference;
// the pointers in a copy would still lead to the original's planes.
struct Picture {
    Bytes y, u, v;
    android::QEMN_IMGB imgb{};
    // Chroma sizes round up for odd dimensions. The size of v is taken from u, which works because
    // u is declared before it.
    Picture(int w, int h, bool noise) : y(size_t(w) * h), u(size_t((w + 1) / 2) * ((h + 1) / 2)), v(u.size()) {
        std::mt19937 random(3);
        // Without noise the luma is a staircase, one step for each 8 columns: 100 to 131 over a
        // width of 256.
        for (size_t i = 0; i < y.size(); ++i) y[i] = noise ? uint8_t(random()) : uint8_t(100 + (i % size_t(w)) / 8);
        std::fill(u.begin(), u.end(), 128);
        std::fill(v.begin(), v.end(), 128);
        imgb.w = w;
        imgb.h = h;
        imgb.cs = android::QEMN_CS_YUV420;
        imgb.s[0] = w;
        imgb.s[1] = imgb.s[2] = (w + 1) / 2;
        imgb.a[0] = y.data();
        imgb.a[1] = u.data();
        imgb.a[2] = v.data();
    }
};

// Pushes one picture and returns the 128 bytes of the encoder's tables, 64 for luma followed by 64
// for chroma. With workers set, the thread callbacks are filled in and the encoder is told to use
// four.
Bytes tablesOf(const Picture& p, bool workers) {
    LORQE_CDSC desc = {1, p.imgb.w, p.imgb.h, 0, p.imgb.cs, nullptr, nullptr, nullptr, nullptr, 0};
    if (workers) {
        desc.mtal_create = wobz_mtal_create;
        desc.mtal_run = wobz_mtal_run;
        desc.mtal_join = wobz_mtal_join;
        desc.mtal_delete = wobz_mtal_delete;
        desc.workers = 4;
    }
    // Starts as non-zero, so the check below passes only if lorqe_create writes the 0 itself.
    int status = 1;
    void* e = lorqe_create(&desc, &status);
    EXPECT_EQ(status, 0);
    Bytes block(128);
    EXPECT_EQ(lorqe_get_qtbl(e, 2, block.data()), LORQ_ERR_STATE);  // nothing pushed yet
    EXPECT_EQ(lorqe_push(e, &p.imgb), 0);
    EXPECT_EQ(lorqe_get_qtbl(e, 2, block.data()), 0);
    lorqe_delete(e);
    return block;
}

TEST(Lorq, TablesAreTheStandardOnesAtQuality90) {
    const Picture flat(256, 128, false);
    const Bytes t = tablesOf(flat, true);
    // libjpeg's tables scaled by 20 %: luma 16 -> 3, 99 -> 20; chroma 17 -> 3, 99 -> 20.
    EXPECT_EQ(t[0], 3);
    // Scaling as libjpeg does at quality 90: (99 x 20 + 50) / 100 = 20, and for the first entry
    // (16 x 20 + 50) / 100 = 3, both rounded down.
    EXPECT_EQ(t[63], 20);
    EXPECT_EQ(t[64], 3);
    EXPECT_EQ(t[127], 20);
    // Noise instead of the staircase and no workers instead of four: the tables must depend
    // neither on the content nor on the threading.
    EXPECT_EQ(tablesOf(Picture(256, 128, true), false), t);
}

TEST(Lorq, RefusesBadInput) {
    int status = 0;
    EXPECT_EQ(lorqe_create(nullptr, &status), nullptr);
    const LORQE_CDSC zero = {1, 0, 16, 0, 11, nullptr, nullptr, nullptr, nullptr, 0};
    EXPECT_EQ(lorqe_create(&zero, &status), nullptr);
    const LORQE_CDSC desc = {1, 16, 16, 0, 11, nullptr, nullptr, nullptr, nullptr, 0};
    void* e = lorqe_create(&desc, &status);
    ASSERT_NE(e, nullptr);
    Picture other(32, 16, false);
    EXPECT_LT(lorqe_push(e, &other.imgb), 0);  // not the described size
    // The segment length of 9 counts its own two bytes, so with the marker the segment would need
    // 11 bytes where 6 are given.
    uint8_t badExif[6] = {0xFF, 0xE1, 0x00, 0x09, 'E', 'x'};
    int size = sizeof(badExif);
    EXPECT_LT(lorqe_config(e, LORQE_CFG_EXTERNAL_EXIF, badExif, &size), 0);  // length past the data
    EXPECT_LT(lorqe_config(e, LORQE_CFG_QUERY_SIZE, nullptr, &size), 0);    // nothing encoded yet
    lorqe_delete(e);
    // The decoder, like the encoder above, must answer a null description with a null handle.
    EXPECT_EQ(lorqd_create(nullptr, &status), nullptr);
}

std::atomic<int> gRan{0};
// Adds its argument to the shared total and also returns it, so a join can be matched to the task
// it waited for.
int countTask(void* argument) {
    gRan.fetch_add(*static_cast<int*>(argument));
    return *static_cast<int*>(argument);
}

TEST(WobzMtalThreads, ThousandTasksOnFourWorkers) {
    // The counter is global and keeps its value when the test is repeated in one process.
    gRan = 0;
    void* workers[4];
    for (int i = 0; i < 4; ++i) {
        workers[i] = wobz_mtal_create(nullptr, i);
        ASSERT_NE(workers[i], nullptr);
    }
    int values[4] = {};
    long expected = 0;
    for (int task = 0; task < 1000; ++task) {
        const int w = task % 4;
        // From the fifth task on, the worker still owns an earlier one. It has to be joined before
        // values[w] is overwritten, because the running task reads that slot through its pointer.
        if (task >= 4) {
            int result = -1;
            EXPECT_EQ(wobz_mtal_join(workers[w], &result), 0);
            EXPECT_EQ(result, values[w]);
        }
        values[w] = task + 1;
        // The total ends at 1 + 2 + ... + 1000 = 500500, so a task that is lost or run twice
        // changes it.
        expected += task + 1;
        EXPECT_EQ(wobz_mtal_run(workers[w], countTask, &values[w]), 0);
    }
    // The loop above leaves one task pending on each worker, the last four with values 997 to
    // 1000. They must be joined before the total is read.
    for (int i = 0; i < 4; ++i) {
        int result = -1;
        wobz_mtal_join(workers[i], &result);
        EXPECT_EQ(result, values[i]);
    }
    EXPECT_EQ(gRan.load(), expected);
    // Deleted while idle (and one that never ran a task).
    for (void* w : workers) wobz_mtal_delete(w);
    wobz_mtal_delete(wobz_mtal_create(nullptr, 9));
    void* q = qemn_mtal_create(1);
    ASSERT_NE(q, nullptr);
    int v = 5, result = 0;
    qemn_mtal_run(q, countTask, &v);
    qemn_mtal_join(q, &result);
    EXPECT_EQ(result, 5);
    qemn_mtal_delete(q);
}

// A JPEG of ink channels (Adobe CMYK or YCCK, written with libjpeg) decodes to JFIF's YCbCr of ffmpeg's decode.
class LorqInk : public ::testing::TestWithParam<testsupport::InkCoding> {};

TEST_P(LorqInk, PlanesAreTheJfifConversionOfFfmpegsDecode) {
    constexpr int kWidth = 100, kHeight = 60;
    // Two decoders and a colour conversion round differently, so closeness is asked for, not
    // equality. For 8-bit samples 40 dB is a mean squared error of about 6.5.
    constexpr double kMinPsnrDb = 40.0;
    const bool ycck = GetParam() == testsupport::InkCoding::Ycck;
    const Bytes jpeg = testsupport::inkJpeg(testsupport::inkTestPicture(kWidth, kHeight), kWidth, kHeight, GetParam());
    const std::string path = testsupport::tempDir() + (ycck ? "/lorq-ycck.jpg" : "/lorq-cmyk.jpg");
    ASSERT_TRUE(!jpeg.empty() && testsupport::writeFile(path, jpeg));
    const Bytes rgba = testsupport::ffmpegRgba(path, kWidth, kHeight);
    ASSERT_FALSE(rgba.empty());
    const testsupport::YuvReference ref = testsupport::jfif420(rgba, kWidth, kHeight);

    const LORQD_CDSC desc = {1, wobz_mtal_create, wobz_mtal_run, wobz_mtal_join, wobz_mtal_delete};
    int status = 1;
    void* decoder = lorqd_create(&desc, &status);
    ASSERT_NE(decoder, nullptr);
    const LORQ_BITSTREAM bitstream = {LORQ_CODEC_JPEG, jpeg.data(), int32_t(jpeg.size())};
    LORQD_INFO info{};
    const int decoded = lorqd_decode(decoder, &bitstream, &info);
    const int cw = (kWidth + 1) / 2;
    Bytes planes(ref.y.size() + 2 * ref.u.size());
    uint8_t* out[3] = {planes.data(), planes.data() + ref.y.size(), planes.data() + ref.y.size() + ref.u.size()};
    // The rows are packed without padding because planePsnr receives only a pointer for the
    // decoded plane and no stride.
    const int32_t strides[3] = {kWidth, cw, cw};
    // The planes are fetched only after a successful decode; otherwise the decode error is carried
    // on. The decoder is deleted before the assertions, since a failing ASSERT leaves the function
    // at once.
    const int cloned = decoded == LORQ_OK ? lorqd_clone(decoder, out, strides) : decoded;
    lorqd_delete(decoder);
    ASSERT_EQ(decoded, LORQ_OK);
    ASSERT_EQ(cloned, LORQ_OK);
    EXPECT_EQ(info.width, kWidth);
    EXPECT_EQ(info.height, kHeight);
    EXPECT_GE(testsupport::planePsnr(ref.y, out[0]), kMinPsnrDb);
    EXPECT_GE(testsupport::planePsnr(ref.u, out[1]), kMinPsnrDb);
    EXPECT_GE(testsupport::planePsnr(ref.v, out[2]), kMinPsnrDb);
}

INSTANTIATE_TEST_SUITE_P(Pictures, LorqInk,
                         ::testing::Values(testsupport::InkCoding::Cmyk, testsupport::InkCoding::Ycck),
                         [](const auto& info) {
                             return std::string(info.param == testsupport::InkCoding::Cmyk ? "Cmyk" : "Ycck");
                         });

}  // namespace

}  // namespace lorq_test
