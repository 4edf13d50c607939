// ICC.1 version 4.3 RGB display profiles: D50-adapted colorants (Bradford), the sRGB tone curve as a
// parametric curve, and a one-chunk JPEG APP2 header in front.
#include "ultrahdr/IccHelper.h"

#include <cmath>
#include <cstring>
#include <string>

#include "ultrahdr/ColorMath.h"

namespace ultrahdr {
namespace {

// Builds an ICC display profile in memory and returns it behind an APP2 chunk prefix. Tag builders
// each return one self-contained big-endian byte block, and writeIccProfile lays these out after a
// 128-byte header and the tag table. Offsets are known only once the data is placed, so the table
// and the header's size field are reserved as zeros and patched afterwards. Colour data goes from
// linear RGB to XYZ, then through the Bradford matrix to D50, and its columns become the colorant
// tags.
constexpr char kApp2Identifier[] = "ICC_PROFILE";
constexpr int kHeaderSize = 128;
constexpr int kTagEntrySize = 12;
constexpr uint32_t kVersion43 = 0x04300000;
constexpr float kD50[3] = {0.9642f, 1.0f, 0.8249f};
constexpr float kD65[3] = {0.95047f, 1.0f, 1.08883f};
constexpr int kParametricType3 = 3;  // Y = (aX + b)^g for X >= d, else cX

// Packs four ASCII characters big-endian, so "para" gives 0x70617261. Shorter names need their
// trailing space, as in "XYZ ".
uint32_t sig(const char s[5]) {
    return (static_cast<uint32_t>(s[0]) << 24) | (static_cast<uint32_t>(s[1]) << 16) |
           (static_cast<uint32_t>(s[2]) << 8) | static_cast<uint32_t>(s[3]);
}

void put32(std::vector<uint8_t>& v, uint32_t x) {
    for (int shift = 24; shift >= 0; shift -= 8) v.push_back(static_cast<uint8_t>(x >> shift));
}
void put16(std::vector<uint8_t>& v, uint16_t x) {
    v.push_back(static_cast<uint8_t>(x >> 8));
    v.push_back(static_cast<uint8_t>(x));
}
// Writes s15Fixed16: 0.9642 becomes 63190 (0x0000F6D6). Going through int32_t keeps negative
// matrix entries in two's complement, so -0.5 becomes 0xFFFF8000.
void putFixed(std::vector<uint8_t>& v, float x) { put32(v, static_cast<uint32_t>(static_cast<int32_t>(std::lround(x * 65536.0f)))); }
// Overwrites four bytes in place; the vector must already reach at + 4.
void set32(std::vector<uint8_t>& v, size_t at, uint32_t x) {
    for (int i = 0; i < 4; ++i) v[at + i] = static_cast<uint8_t>(x >> (24 - 8 * i));
}
// Pads relative to the start of the vector, so it aligns profile offsets only while the APP2
// prefix is kept out of that vector.
void align4(std::vector<uint8_t>& v) {
    while (v.size() % 4) v.push_back(0);
}

std::vector<uint8_t> xyzTag(const float xyz[3]) {
    std::vector<uint8_t> t;
    put32(t, sig("XYZ "));
    put32(t, 0);
    for (int i = 0; i < 3; ++i) putFixed(t, xyz[i]);
    return t;
}

std::vector<uint8_t> mlucTag(const std::string& text) {
    std::vector<uint8_t> t;
    put32(t, sig("mluc"));
    put32(t, 0);
    put32(t, 1);   // one record
    put32(t, 12);  // record size
    put16(t, ('e' << 8) | 'n');
    put16(t, ('U' << 8) | 'S');
    // Length in bytes, not characters, and without a terminator: "sRGB" gives 8.
    put32(t, static_cast<uint32_t>(text.size() * 2));
    put32(t, 28);  // string offset from the tag start
    // Widens each byte to one UTF-16BE unit, which is right for ASCII text only.
    for (char c : text) put16(t, static_cast<uint16_t>(static_cast<unsigned char>(c)));
    return t;
}

std::vector<uint8_t> srgbCurveTag() {
    std::vector<uint8_t> t;
    put32(t, sig("para"));
    put32(t, 0);
    put16(t, kParametricType3);
    put16(t, 0);
    // The parameter order is fixed by the format: g, a, b, c, d.
    putFixed(t, 2.4f);
    putFixed(t, 1.0f / 1.055f);
    putFixed(t, 0.055f / 1.055f);
    putFixed(t, 1.0f / 12.92f);
    putFixed(t, 0.04045f);
    return t;
}

std::vector<uint8_t> sf32Tag(const Mat3& m) {
    std::vector<uint8_t> t;
    put32(t, sig("sf32"));
    put32(t, 0);
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) putFixed(t, m.m[r][c]);
    }
    return t;
}

// Bradford adaptation from D65 to D50.
Mat3 bradfordD65ToD50() {
    const Mat3 b = {{{0.8951f, 0.2664f, -0.1614f}, {-0.7502f, 1.7135f, 0.0367f}, {0.0389f, -0.0685f, 1.0296f}}};
    Mat3 bInv;
    invert(b, &bInv);
    float src[3], dst[3];
    b.apply(kD65, src);
    b.apply(kD50, dst);
    // Scales each cone response by the ratio of the two whites, so that D65 lands on D50 once bInv
    // returns to XYZ.
    Mat3 scale = {{{dst[0] / src[0], 0, 0}, {0, dst[1] / src[1], 0}, {0, 0, dst[2] / src[2]}}};
    return multiply(bInv, multiply(scale, b));
}

const char* descriptionOf(uhdr_color_gamut gamut) {
    switch (gamut) {
        case UHDR_CG_BT709: return "sRGB";
        case UHDR_CG_DISPLAY_P3: return "Display P3";
        case UHDR_CG_BT2100: return "Rec2020 sRGB transfer";
        default: return "";
    }
}

}  // namespace

// Returns an empty vector for a transfer other than sRGB, as the curve tag is fixed, or for a
// gamut without an RGB to XYZ matrix.
std::vector<uint8_t> IccHelper::writeIccProfile(uhdr_color_transfer transfer, uhdr_color_gamut gamut) {
    Mat3 toXyz;
    if (transfer != UHDR_CT_SRGB || !rgbToXyz(gamut, &toXyz)) return {};
    const Mat3 chad = bradfordD65ToD50();
    // The right-hand matrix acts first: RGB to XYZ, then adaptation. Column 0 is therefore the
    // adapted XYZ of RGB (1, 0, 0).
    const Mat3 colorants = multiply(chad, toXyz);
    float r[3], g[3], b[3];
    for (int i = 0; i < 3; ++i) {
        r[i] = colorants.m[i][0];
        g[i] = colorants.m[i][1];
        b[i] = colorants.m[i][2];
    }
    struct Tag {
        const char* signature;
        std::vector<uint8_t> data;
        int sharesWith;  // index of an earlier tag whose data it reuses, or -1
    };
    // Order matters: 7 is the index of rTRC, so inserting or moving a tag before it means changing
    // both references.
    std::vector<Tag> tags = {
        {"desc", mlucTag(descriptionOf(gamut)), -1},
        {"cprt", mlucTag("No copyright, use freely"), -1},
        {"wtpt", xyzTag(kD50), -1},
        {"chad", sf32Tag(chad), -1},
        {"rXYZ", xyzTag(r), -1},
        {"gXYZ", xyzTag(g), -1},
        {"bXYZ", xyzTag(b), -1},
        {"rTRC", srgbCurveTag(), -1},
        {"gTRC", {}, 7},
        {"bTRC", {}, 7},
    };

    std::vector<uint8_t> profile(kHeaderSize, 0);
    put32(profile, static_cast<uint32_t>(tags.size()));
    const size_t tableAt = profile.size();
    profile.resize(tableAt + tags.size() * kTagEntrySize, 0);
    std::vector<uint32_t> offsets(tags.size()), sizes(tags.size());
    for (size_t i = 0; i < tags.size(); ++i) {
        // The green and blue curves get table entries pointing at the red curve's bytes, whose
        // offset was set earlier in this loop.
        if (tags[i].sharesWith >= 0) {
            offsets[i] = offsets[tags[i].sharesWith];
            sizes[i] = sizes[tags[i].sharesWith];
            continue;
        }
        align4(profile);
        offsets[i] = static_cast<uint32_t>(profile.size());
        // The size leaves out the padding. With ten tags the data starts at 128 + 4 + 120 = 252.
        sizes[i] = static_cast<uint32_t>(tags[i].data.size());
        profile.insert(profile.end(), tags[i].data.begin(), tags[i].data.end());
    }
    // Pads the last tag too, before the total size is taken for the header.
    align4(profile);
    for (size_t i = 0; i < tags.size(); ++i) {
        const size_t at = tableAt + i * kTagEntrySize;
        set32(profile, at, sig(tags[i].signature));
        set32(profile, at + 4, offsets[i]);
        set32(profile, at + 8, sizes[i]);
    }

    // Header.
    set32(profile, 0, static_cast<uint32_t>(profile.size()));
    set32(profile, 8, kVersion43);
    set32(profile, 12, sig("mntr"));
    set32(profile, 16, sig("RGB "));
    set32(profile, 20, sig("XYZ "));
    // Creation date 2024-01-01 00:00:00 (year, month, day, hours, minutes, seconds as 16-bit values).
    const uint16_t date[6] = {2024, 1, 1, 0, 0, 0};
    for (int i = 0; i < 6; ++i) {
        profile[24 + 2 * i] = static_cast<uint8_t>(date[i] >> 8);
        profile[25 + 2 * i] = static_cast<uint8_t>(date[i]);
    }
    set32(profile, 36, sig("acsp"));
    for (int i = 0; i < 3; ++i) {
        set32(profile, 68 + 4 * i, static_cast<uint32_t>(static_cast<int32_t>(std::lround(kD50[i] * 65536.0f))));
    }

    std::vector<uint8_t> out;
    out.reserve(kIccApp2HeaderSize + profile.size());
    // sizeof counts the terminating NUL, which is part of the identifier in the APP2 chunk.
    out.insert(out.end(), kApp2Identifier, kApp2Identifier + sizeof(kApp2Identifier));
    out.push_back(1);  // chunk number
    out.push_back(1);  // chunk count
    out.insert(out.end(), profile.begin(), profile.end());
    return out;
}

}  // namespace ultrahdr
