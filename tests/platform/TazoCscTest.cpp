/*
 * Drives tazo_csc, tazo_csc_v2 and tazo_rsz with small pictures held in memory and compares the
 * bytes they produce. Picture allocates the planes and fills in the record that the calls take,
 * source first; a return of 0 means success. Conversions are judged by a round trip through
 * another colour code or against the BT.709 formula in double precision. Further tests pin down
 * chroma order, 10-bit sources, a tile clipped at the picture's edge, scaling, and records that
 * must be refused.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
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
    // Its plane addresses point into data. Moving a Picture keeps them valid, since the vector
    // hands over its storage, but a copy would still point at the original's bytes.
    PLOV_IMGB rec{};

    // Lays the planes out one after another without padding. Odd sizes round the chroma up, so a
    // width of 5 has 3 chroma columns.
    Picture(int cs, int w, int h, int range = PLOV_RANGE_BT601_FULL) {
        const int cw = (w + 1) / 2, ch = (h + 1) / 2;
        // Strides are in bytes, rows in lines; entries of planes that the format lacks are never
        // read.
        int strides[3] = {0, 0, 0}, rows[3] = {h, ch, ch};
        int planes = 1;
        switch (cs) {
            case PLOV_CS_YUV420: strides[0] = w; strides[1] = strides[2] = cw; planes = 3; break;
            case PLOV_CS_NV12:
            // Both chroma samples share one plane, so its row holds 2 × cw bytes; P010 doubles
            // that for its 16-bit samples.
            case PLOV_CS_NV21: strides[0] = w; strides[1] = 2 * cw; planes = 2; break;
            case PLOV_CS_P010: strides[0] = 2 * w; strides[1] = 4 * cw; planes = 2; break;
            case PLOV_CS_RGB565: strides[0] = 2 * w; break;
            // Takes in the remaining codes at four bytes a pixel, the 10-bit RGBA included. RGB888
            // lands here as well and gets more room than it needs.
            default: strides[0] = 4 * w; break;
        }
        size_t total = 0;
        size_t offsets[3];
        // For a 4 × 2 I420 picture the offsets are 0, 8 and 10, and the total 12 bytes.
        for (int i = 0; i < planes; ++i) {
            offsets[i] = total;
            total += static_cast<size_t>(strides[i]) * rows[i];
        }
        // Sized before any address is taken from it; a later resize could move the storage and
        // leave the record pointing at freed memory.
        data.assign(total, 0);
        for (int i = 0; i < planes; ++i) {
            // For an interleaved chroma plane this counts pairs, not bytes.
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

// A smooth gradient that stays clear of black and white. At 16 × 8 red runs from 40 to 160, green
// from 60 to 95 and blue from 200 to 110, so halving the chroma costs little and nothing is
// clipped.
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

// Largest difference of any byte, alpha included. Both pictures must have the same layout and
// size, as the loop runs over the length of a only.
int maxDifference(const Picture& a, const Picture& b) {
    int worst = 0;
    for (size_t i = 0; i < a.data.size(); ++i) worst = std::max(worst, std::abs(a.data[i] - b.data[i]));
    return worst;
}

// A colour code to pass through, with the difference allowed after coming back.
struct RoundTripCase {
    const char* name;
    int via;
    int range;
    int tolerance;
};

class TazoRoundTrip : public ::testing::TestWithParam<RoundTripCase> {};

// The way back uses the same range and matrix as the way out, so what remains is rounding and
// chroma subsampling.
TEST_P(TazoRoundTrip, RgbaThroughAnotherCodeAndBack) {
    const RoundTripCase& c = GetParam();
    Picture src = gradientRgba(16, 8);
    Picture mid(c.via, 16, 8, c.range);
    Picture back(PLOV_CS_RGBA8888, 16, 8, c.range);
    ASSERT_EQ(tazo_csc(&src.rec, &mid.rec), 0);
    ASSERT_EQ(tazo_csc(&mid.rec, &back.rec), 0);
    EXPECT_LE(maxDifference(src, back), c.tolerance);
}

// Reordering the bytes of RGBA loses nothing and must return exactly. The YUV codes are given 12
// levels for the halved chroma and 8-bit rounding.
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

// Limited-range BT.709 by the standard formula, rounded once: R, G, B of one pixel. `bits` is the sample depth.
struct Rgb8 {
    // Plain integers, so that differences can go negative; for RGB565 they hold the 5, 6 and 5 bit
    // codes.
    int r, g, b;
};
Rgb8 bt709Limited(int y, int cb, int cr, int bits) {
    // 1 for 8 bits and 4 for 10, which turns 16 into 64 and 219 into 876.
    const double scale = 1 << (bits - 8);
    const double kr = 0.2126, kb = 0.0722, kg = 1.0 - kr - kb;
    const double luma = (y - 16.0 * scale) / (219.0 * scale);
    const double u = (cb - 128.0 * scale) / (224.0 * scale), v = (cr - 128.0 * scale) / (224.0 * scale);
    // Out-of-range colours, which the sweep has plenty of, are clamped before the single rounding.
    auto code = [](double c) { return static_cast<int>(std::lround(std::clamp(c, 0.0, 1.0) * 255.0)); };
    // Green follows from luma = kr R + kg G + kb B once red and blue are expressed through the two
    // chroma values.
    const double green = luma - 2.0 * kb * (1.0 - kb) / kg * u - 2.0 * kr * (1.0 - kr) / kg * v;
    return {code(luma + 2.0 * (1.0 - kr) * v), code(green), code(luma + 2.0 * (1.0 - kb) * u)};
}

// A limited-range sweep: every chroma pair from the legal corners inwards, luma running through its range.
constexpr int kSweepW = 64, kSweepH = 8;
// The remainder is at most 219, so luma stays within 16 to 235; the steps of 7 and 31 scatter the
// values over the picture.
int sweepY(int x, int y) { return 16 + (7 * x + 31 * y) % 220; }
// The 32 chroma columns run from 16 to 233.
int sweepCb(int cx, int) { return 16 + 7 * cx; }
// The four chroma rows are 16, 90, 164 and 238.
int sweepCr(int, int cy) { return 16 + 74 * cy; }

// Fills a picture of the given YUV code with the sweep, so that the I420, NV12, NV21 and P010
// versions all hold the same colours.
Picture bt709Sweep(int cs) {
    Picture p(cs, kSweepW, kSweepH, PLOV_RANGE_BT709_LIMITED);
    const bool tenBit = cs == PLOV_CS_P010;
    const int shift = tenBit ? 8 : 0;  // 10-bit values in the top bits of 16: 8-bit value << 2 << 6
    // Writes one sample at a byte address. Luma 235 becomes the word 235 << 8 = 60160, the same as
    // 10-bit 940 << 6.
    auto put = [&](uint8_t* at, int v) {
        if (tenBit) {
            const uint16_t word = static_cast<uint16_t>(v << shift);
            memcpy(at, &word, 2);
        } else {
            *at = static_cast<uint8_t>(v);
        }
    };
    const int bytes = tenBit ? 2 : 1;
    for (int y = 0; y < kSweepH; ++y) {
        for (int x = 0; x < kSweepW; ++x) put(p.plane(0) + y * p.rec.s[0] + bytes * x, sweepY(x, y));
    }
    // One chroma sample of each kind stands for 2 × 2 pixels, so both loops cover half the size.
    for (int cy = 0; cy < kSweepH / 2; ++cy) {
        for (int cx = 0; cx < kSweepW / 2; ++cx) {
            const int cb = sweepCb(cx, cy), cr = sweepCr(cx, cy);
            if (cs == PLOV_CS_YUV420) {
                put(p.plane(1) + cy * p.rec.s[1] + cx, cb);
                put(p.plane(2) + cy * p.rec.s[2] + cx, cr);
            } else {
                // A pair takes 2 bytes, or 4 for P010. NV21 stores Cr first, the other interleaved
                // codes Cb first.
                uint8_t* pair = p.plane(1) + cy * p.rec.s[1] + 2 * bytes * cx;
                put(pair, cs == PLOV_CS_NV21 ? cr : cb);
                put(pair + bytes, cs == PLOV_CS_NV21 ? cb : cr);
            }
        }
    }
    return p;
}

// R, G, B of one pixel of an RGB picture, 565 widened by repeating its top bits.
Rgb8 rgbAt(const Picture& p, int x, int y) {
    const uint8_t* row = static_cast<const uint8_t*>(p.rec.a[0]) + y * p.rec.s[0];
    // Each case undoes the memory order of its code; ARGB and ABGR have alpha in byte 0, so their
    // colours begin at byte 1.
    switch (p.rec.cs) {
        case PLOV_CS_RGB888: return {row[3 * x], row[3 * x + 1], row[3 * x + 2]};
        case PLOV_CS_BGRA8888: return {row[4 * x + 2], row[4 * x + 1], row[4 * x]};
        case PLOV_CS_ARGB8888: return {row[4 * x + 1], row[4 * x + 2], row[4 * x + 3]};
        case PLOV_CS_ABGR8888: return {row[4 * x + 3], row[4 * x + 2], row[4 * x + 1]};
        // Returned as 5, 6 and 5 bit codes without widening; the sweep test narrows its expected
        // values the same way. The low byte comes first in memory, with red in the top five bits
        // of the word.
        case PLOV_CS_RGB565: {
            const int word = row[2 * x] | row[2 * x + 1] << 8;
            return {word >> 11, word >> 5 & 0x3F, word & 0x1F};
        }
        default: return {row[4 * x], row[4 * x + 1], row[4 * x + 2]};
    }
}

// A source and a target code whose conversion has to follow the formula closely.
struct ExactCase {
    const char* name;
    int from;
    int to;
    bool wideCr = false;  // the Cr plane of an I420 source on a longer stride than the Cb plane
};

class TazoBt709Limited : public ::testing::TestWithParam<ExactCase> {};

// libyuv's 8-bit BT.709 constants hold blue-from-Cb as 2.0 instead of 2.112: blue comes out up to 15 levels low.
TEST_P(TazoBt709Limited, SweepMatchesTheStandardFormula) {
    const ExactCase& c = GetParam();
    Picture src = bt709Sweep(c.from);
    // Declared outside the branch because the record points into it until the conversion is done.
    std::vector<uint8_t> wideCr;
    if (c.wideCr) {
        // 32 + 16 = 48 bytes a row against 32 for Cb. A converter that uses the Cb stride for both
        // planes reads the wrong Cr rows.
        const int stride = src.rec.s[2] + 16;
        wideCr.assign(static_cast<size_t>(stride) * src.rec.h[2], 0);
        for (int row = 0; row < src.rec.h[2]; ++row) {
            memcpy(wideCr.data() + row * stride, src.plane(2) + row * src.rec.s[2], src.rec.w[2]);
        }
        // Only the record is redirected; the planes in src.data stay as they were.
        src.rec.a[2] = wideCr.data();
        src.rec.s[2] = stride;
    }
    Picture dst(c.to, kSweepW, kSweepH, PLOV_RANGE_BT709_LIMITED);
    // Picture reserved four bytes a pixel, 256 a row, so the packed rows of 192 bytes fit into the
    // same storage.
    if (c.to == PLOV_CS_RGB888) dst.rec.s[0] = 3 * kSweepW;
    ASSERT_EQ(tazo_csc(&src.rec, &dst.rec), 0);
    const bool rgb565 = c.to == PLOV_CS_RGB565;
    const int bits = c.from == PLOV_CS_P010 ? 10 : 8;
    // The sweep is defined in 8-bit values; for P010 they are multiplied by 4 to be 10-bit codes,
    // 235 becoming 940.
    const int scale = bits == 10 ? 4 : 1;
    int worst = 0, worstX = 0, worstY = 0;
    for (int y = 0; y < kSweepH; ++y) {
        for (int x = 0; x < kSweepW; ++x) {
            // Halving x and y gives all four pixels of a block the same chroma, so the expected
            // picture has no interpolation between chroma samples.
            Rgb8 want = bt709Limited(scale * sweepY(x, y), scale * sweepCb(x / 2, y / 2), scale * sweepCr(x / 2, y / 2),
                                     bits);
            // Low bits are dropped, not rounded: 255, 255, 255 becomes 31, 63, 31, and one level
            // of difference then means one code of that channel.
            if (rgb565) want = {want.r >> 3, want.g >> 2, want.b >> 3};
            const Rgb8 got = rgbAt(dst, x, y);
            const int d = std::max({std::abs(got.r - want.r), std::abs(got.g - want.g), std::abs(got.b - want.b)});
            // Strictly greater, so the position reported is the first pixel with the worst
            // difference.
            if (d > worst) {
                worst = d;
                worstX = x;
                worstY = y;
            }
        }
    }
    RecordProperty("worst", worst);
    EXPECT_LE(worst, 1) << "at (" << worstX << ", " << worstY << ")";
}

// Each source layout is paired with RGBA or another byte order, plus RGB888 and RGB565; one I420
// case has chroma planes of unequal stride.
INSTANTIATE_TEST_SUITE_P(Codes, TazoBt709Limited,
                         ::testing::Values(ExactCase{"I420ToRgba", PLOV_CS_YUV420, PLOV_CS_RGBA8888},
                                           ExactCase{"I420ToBgra", PLOV_CS_YUV420, PLOV_CS_BGRA8888},
                                           ExactCase{"I420WideCrToRgba", PLOV_CS_YUV420, PLOV_CS_RGBA8888, true},
                                           ExactCase{"I420ToArgb", PLOV_CS_YUV420, PLOV_CS_ARGB8888},
                                           ExactCase{"I420ToRgb565", PLOV_CS_YUV420, PLOV_CS_RGB565},
                                           ExactCase{"Nv12ToRgba", PLOV_CS_NV12, PLOV_CS_RGBA8888},
                                           ExactCase{"Nv21ToAbgr", PLOV_CS_NV21, PLOV_CS_ABGR8888},
                                           ExactCase{"Nv12ToRgb888", PLOV_CS_NV12, PLOV_CS_RGB888},
                                           ExactCase{"Nv21ToRgb888", PLOV_CS_NV21, PLOV_CS_RGB888},
                                           ExactCase{"P010ToRgba", PLOV_CS_P010, PLOV_CS_RGBA8888}),
                         [](const ::testing::TestParamInfo<ExactCase>& info) { return info.param.name; });

// Different values for Cb and Cr show their order in the interleaved plane. Luma takes 4 × 2 = 8
// bytes and each chroma plane 2.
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
    // Red sits in the lowest ten bits, then green, blue and two bits of alpha. Green 512 of 1023
    // is 127.6 in 8 bits, hence the tolerance of one around 128.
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
    // 940 is white in 10-bit limited range and 512 neutral chroma, both in the top ten bits of the
    // word.
    for (int i = 0; i < 4; ++i) y[i] = static_cast<uint16_t>(940 << 6);
    uv[0] = uv[1] = static_cast<uint16_t>(512 << 6);
    ASSERT_EQ(tazo_csc(&p010.rec, &out.rec), 0);
    EXPECT_GE(out.plane(0)[0], 254);
    // Blue of the second pixel. The conversion before left 0 there, so a call that wrote nothing
    // would fail.
    EXPECT_GE(out.plane(0)[4 + 2], 254);
}

TEST(TazoCsc, TileIsClippedToItsPlace) {
    Picture tile(PLOV_CS_YUV420, 4, 4);
    // Neutral chroma everywhere, then luma 235. The tile has Picture's default full range, so it
    // shows as grey 235 and isn't stretched to white.
    memset(tile.data.data(), 128, tile.data.size());
    memset(tile.plane(0), 235, 16);
    Picture out(PLOV_CS_RGBA8888, 8, 8);
    // The copy keeps the stride of the whole picture while its address and size describe only the
    // corner.
    PLOV_IMGB place = out.rec;
    place.a[0] = out.plane(0) + 6 * out.rec.s[0] + 6 * 4;  // the tile's place: (6, 6), 2 x 2 left
    place.w[0] = 2;
    place.h[0] = 2;
    ASSERT_EQ(tazo_csc_v2(&tile.rec, &place), 0);
    // The last pixel of the picture is written, and the pixel diagonally before the tile's place
    // is still 0. Writing the full 4 × 4 tile from there would run past the end of the buffer.
    EXPECT_EQ(out.plane(0)[7 * out.rec.s[0] + 7 * 4], 235);
    EXPECT_EQ(out.plane(0)[5 * out.rec.s[0] + 5 * 4], 0);
}

// A flat picture must stay flat in all three planes when halved. Enlarging RGBA is checked for
// success only, and a change of colour code is refused.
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
    // Works on a copy of the record, so dst remains usable in the later calls; the same goes for
    // the copies below.
    PLOV_IMGB noPlane = dst.rec;
    noPlane.a[2] = nullptr;
    EXPECT_NE(tazo_csc(&src.rec, &noPlane), 0);
    PLOV_IMGB narrow = src.rec;
    // A row of four RGBA pixels needs 16 bytes, so a stride of 8 would make rows overlap.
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
