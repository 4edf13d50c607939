#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include <tazo/tazo_csc.h>

namespace android {
namespace tazo_csc_test {
namespace {

// A packed picture in one buffer with its PLOV_IMGB record.
struct Picture {
    std::vector<uint8_t> data;
    PLOV_IMGB rec{};

    Picture(int cs, int w, int h, int range = PLOV_RANGE_BT601_FULL) {
        const int cw = (w + 1) / 2, ch = (h + 1) / 2;
        int strides[3] = {0, 0, 0}, rows[3] = {h, ch, ch};
        int planes = 1;
        switch (cs) {
            case PLOV_CS_YUV420: strides[0] = w; strides[1] = strides[2] = cw; planes = 3; break;
            case PLOV_CS_NV12:
            case PLOV_CS_NV21: strides[0] = w; strides[1] = 2 * cw; planes = 2; break;
            case PLOV_CS_P010: strides[0] = 2 * w; strides[1] = 4 * cw; planes = 2; break;
            case PLOV_CS_RGB565: strides[0] = 2 * w; break;
            default: strides[0] = 4 * w; break;
        }
        size_t total = 0;
        size_t offsets[3];
        for (int i = 0; i < planes; ++i) {
            offsets[i] = total;
            total += static_cast<size_t>(strides[i]) * rows[i];
        }
        data.assign(total, 0);
        for (int i = 0; i < planes; ++i) {
            rec.w[i] = i ? cw : w;
            rec.h[i] = rows[i];
            rec.s[i] = strides[i];
            rec.e[i] = rows[i];
            rec.a[i] = data.data() + offsets[i];
        }
        rec.cs = cs;
        rec.range = range;
    }
    uint8_t* plane(int i) { return static_cast<uint8_t*>(rec.a[i]); }
};

Picture gradientRgba(int w, int h) {
    Picture p(PLOV_CS_RGBA8888, w, h);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            uint8_t* px = p.plane(0) + y * p.rec.s[0] + 4 * x;
            px[0] = static_cast<uint8_t>(40 + 8 * x);
            px[1] = static_cast<uint8_t>(60 + 5 * y);
            px[2] = static_cast<uint8_t>(200 - 6 * x);
            px[3] = 255;
        }
    }
    return p;
}

int maxDifference(const Picture& a, const Picture& b) {
    int worst = 0;
    for (size_t i = 0; i < a.data.size(); ++i) worst = std::max(worst, std::abs(a.data[i] - b.data[i]));
    return worst;
}

struct RoundTripCase {
    const char* name;
    int via;
    int range;
    int tolerance;
};

class TazoRoundTrip : public ::testing::TestWithParam<RoundTripCase> {};

TEST_P(TazoRoundTrip, RgbaThroughAnotherCodeAndBack) {
    const RoundTripCase& c = GetParam();
    Picture src = gradientRgba(16, 8);
    Picture mid(c.via, 16, 8, c.range);
    Picture back(PLOV_CS_RGBA8888, 16, 8, c.range);
    ASSERT_EQ(tazo_csc(&src.rec, &mid.rec), 0);
    ASSERT_EQ(tazo_csc(&mid.rec, &back.rec), 0);
    EXPECT_LE(maxDifference(src, back), c.tolerance);
}

INSTANTIATE_TEST_SUITE_P(Codes, TazoRoundTrip,
                         ::testing::Values(RoundTripCase{"Bgra", PLOV_CS_BGRA8888, 1, 0},
                                           RoundTripCase{"Argb", PLOV_CS_ARGB8888, 1, 0},
                                           RoundTripCase{"Abgr", PLOV_CS_ABGR8888, 1, 0},
                                           RoundTripCase{"I420Full601", PLOV_CS_YUV420, PLOV_RANGE_BT601_FULL, 12},
                                           RoundTripCase{"I420Limited601", PLOV_CS_YUV420, PLOV_RANGE_BT601_LIMITED, 12},
                                           RoundTripCase{"I420Full709", PLOV_CS_YUV420, PLOV_RANGE_BT709_FULL, 12},
                                           RoundTripCase{"I420Limited709", PLOV_CS_YUV420, PLOV_RANGE_BT709_LIMITED, 12},
                                           RoundTripCase{"Nv12", PLOV_CS_NV12, PLOV_RANGE_BT601_FULL, 12},
                                           RoundTripCase{"Nv21", PLOV_CS_NV21, PLOV_RANGE_BT601_FULL, 12}),
                         [](const ::testing::TestParamInfo<RoundTripCase>& info) { return info.param.name; });

TEST(TazoCsc, SemiPlanarChromaOrders) {
    Picture i420(PLOV_CS_YUV420, 4, 2);
    memset(i420.plane(0), 100, 8);
    memset(i420.plane(1), 11, 2);  // Cb
    memset(i420.plane(2), 22, 2);  // Cr
    Picture nv12(PLOV_CS_NV12, 4, 2), nv21(PLOV_CS_NV21, 4, 2);
    ASSERT_EQ(tazo_csc(&i420.rec, &nv12.rec), 0);
    ASSERT_EQ(tazo_csc(&i420.rec, &nv21.rec), 0);
    EXPECT_EQ(nv12.plane(1)[0], 11);
    EXPECT_EQ(nv12.plane(1)[1], 22);
    EXPECT_EQ(nv21.plane(1)[0], 22);
    EXPECT_EQ(nv21.plane(1)[1], 11);
}

TEST(TazoCsc, TenBitSourcesToRgba) {
    Picture rgb10(PLOV_CS_RGBA1010102, 2, 2);
    const uint32_t px = 1023u | (512u << 10) | (0u << 20) | (3u << 30);
    for (int i = 0; i < 4; ++i) memcpy(rgb10.plane(0) + 4 * i, &px, 4);
    Picture out(PLOV_CS_RGBA8888, 2, 2);
    ASSERT_EQ(tazo_csc(&rgb10.rec, &out.rec), 0);
    EXPECT_EQ(out.plane(0)[0], 255);
    EXPECT_NEAR(out.plane(0)[1], 128, 1);
    EXPECT_EQ(out.plane(0)[2], 0);

    Picture p010(PLOV_CS_P010, 2, 2, PLOV_RANGE_BT601_LIMITED);
    auto* y = reinterpret_cast<uint16_t*>(p010.plane(0));
    auto* uv = reinterpret_cast<uint16_t*>(p010.plane(1));
    for (int i = 0; i < 4; ++i) y[i] = static_cast<uint16_t>(940 << 6);
    uv[0] = uv[1] = static_cast<uint16_t>(512 << 6);
    ASSERT_EQ(tazo_csc(&p010.rec, &out.rec), 0);
    EXPECT_GE(out.plane(0)[0], 254);
    EXPECT_GE(out.plane(0)[4 + 2], 254);
}

TEST(TazoCsc, TileIsClippedToItsPlace) {
    Picture tile(PLOV_CS_YUV420, 4, 4);
    memset(tile.data.data(), 128, tile.data.size());
    memset(tile.plane(0), 235, 16);
    Picture out(PLOV_CS_RGBA8888, 8, 8);
    PLOV_IMGB place = out.rec;
    place.a[0] = out.plane(0) + 6 * out.rec.s[0] + 6 * 4;  // the tile's place: (6, 6), 2 x 2 left
    place.w[0] = 2;
    place.h[0] = 2;
    ASSERT_EQ(tazo_csc_v2(&tile.rec, &place), 0);
    EXPECT_EQ(out.plane(0)[7 * out.rec.s[0] + 7 * 4], 235);
    EXPECT_EQ(out.plane(0)[5 * out.rec.s[0] + 5 * 4], 0);
}

TEST(TazoRsz, ScalesWithinOneCode) {
    Picture big(PLOV_CS_YUV420, 8, 8), small(PLOV_CS_YUV420, 4, 4);
    memset(big.data.data(), 90, big.data.size());
    ASSERT_EQ(tazo_rsz(&big.rec, &small.rec), 0);
    for (uint8_t v : small.data) EXPECT_EQ(v, 90);
    Picture rgba = gradientRgba(4, 4), rgbaBig(PLOV_CS_RGBA8888, 8, 8);
    EXPECT_EQ(tazo_rsz(&rgba.rec, &rgbaBig.rec, TAZO_RSZ_BOX), 0);
    EXPECT_NE(tazo_rsz(&rgba.rec, &small.rec), 0);  // codes differ
}

TEST(TazoCsc, RefusesRecordsItCanNotHonour) {
    Picture src = gradientRgba(4, 4);
    Picture dst(PLOV_CS_YUV420, 4, 4);
    Picture other(PLOV_CS_YUV420, 6, 4);
    EXPECT_NE(tazo_csc(&src.rec, &other.rec), 0);   // sizes differ
    EXPECT_NE(tazo_csc(nullptr, &dst.rec), 0);
    PLOV_IMGB noPlane = dst.rec;
    noPlane.a[2] = nullptr;
    EXPECT_NE(tazo_csc(&src.rec, &noPlane), 0);
    PLOV_IMGB narrow = src.rec;
    narrow.s[0] = 8;
    EXPECT_NE(tazo_csc(&narrow, &dst.rec), 0);
    PLOV_IMGB unknown = dst.rec;
    unknown.cs = 42;
    EXPECT_NE(tazo_csc(&src.rec, &unknown), 0);
    Picture yuv(PLOV_CS_YUV420, 4, 4, 5);  // no such range and matrix code
    EXPECT_NE(tazo_csc(&yuv.rec, &src.rec), 0);
    Picture p010(PLOV_CS_P010, 4, 4);
    EXPECT_NE(tazo_csc(&src.rec, &p010.rec), 0);  // ten-bit targets are not made
}

}  // namespace
}  // namespace tazo_csc_test
}  // namespace android
