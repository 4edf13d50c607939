// Stands in for the maker's codec-data utility library. It does the real parsing the callers rely on: the
// interlace flag from an H.264 or HEVC sequence parameter set and the data-partitioning flag from an MPEG-4
// video object layer header, found in csd-0 (Annex B start codes, or an avcC / hvcC record). Every read is
// bounded by the data; unreadable data gives 0.
#define LOG_TAG "CodecDataUtil"
#include "codecdata/CodecDataUtil.h"

#include <media/stagefright/foundation/ABuffer.h>
#include <media/stagefright/foundation/MediaDefs.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <strings.h>
#include <vector>

namespace android {

namespace {

constexpr uint8_t kAvcNalSps = 7;
constexpr uint8_t kHevcNalSps = 33;
// With at most 31 leading zeros the largest code is 2^32 - 2, which still fits in 32 bits.
constexpr uint32_t kMaxExpGolombBits = 31;
constexpr uint32_t kHevcMaxSubLayers = 8;
constexpr uint32_t kHevcMaxShortTermRefSets = 64;
constexpr uint32_t kHevcMaxRefPics = 16;
constexpr int32_t kAvcMinDeltaScale = -128;
constexpr int32_t kAvcMaxDeltaScale = 127;

// MSB-first reader that fails (sticky) instead of reading past the end.
class BitReader {
public:
    BitReader(const uint8_t* data, size_t size) : mData(data), mBits(size * 8) {}
    bool ok() const { return mOk; }
    // Returns the next n bits as a number: from byte 0x67, bits(3) gives 3 and then bits(5) gives
    // 7. Past the end it returns 0 and clears mOk, so parsers can read on and test ok() once
    // before trusting the result.
    uint32_t bits(uint32_t n) {
        uint32_t value = 0;
        for (uint32_t i = 0; i < n; ++i) {
            if (mPos >= mBits) {
                mOk = false;
                return 0;
            }
            value = (value << 1) | ((mData[mPos / 8] >> (7 - mPos % 8)) & 1);
            ++mPos;
        }
        return value;
    }
    bool flag() { return bits(1) != 0; }
    void fail() { mOk = false; }
    void skip(uint64_t n) {
        // Compares with what is left instead of adding to mPos, so a huge n cannot overflow. mPos
        // never exceeds mBits, so the subtraction cannot wrap.
        if (n > mBits - mPos) {
            mPos = mBits;
            mOk = false;
            return;
        }
        mPos += n;
    }
    // Exp-Golomb code: count the zeros before the first 1, then read that many more bits. For
    // 00101 there are two zeros and the suffix 01, so the value is 4 - 1 + 1 = 4. If the data ends
    // inside the suffix a number still comes back, and only ok() tells that it is void.
    uint32_t ue() {
        uint32_t zeros = 0;
        while (mOk && bits(1) == 0) {
            if (++zeros > kMaxExpGolombBits) {
                mOk = false;
                return 0;
            }
        }
        if (!mOk) return 0;
        return static_cast<uint32_t>((uint64_t{1} << zeros) - 1 + bits(zeros));
    }
    // Maps the unsigned codes 1, 2, 3, 4 to 1, -1, 2, -2.
    int32_t se() {
        const uint32_t v = ue();
        return (v & 1) ? static_cast<int32_t>((v + 1) / 2) : -static_cast<int32_t>(v / 2);
    }
    size_t position() const { return mPos; }

private:
    const uint8_t* mData;
    size_t mBits;
    size_t mPos = 0;
    bool mOk = true;
};

// The payload of a NAL unit without emulation-prevention bytes, after `headerBytes`.
std::vector<uint8_t> rbsp(const uint8_t* nal, size_t size, size_t headerBytes) {
    std::vector<uint8_t> out;
    if (size <= headerBytes) return out;
    out.reserve(size);
    int zeros = 0;
    for (size_t i = headerBytes; i < size; ++i) {
        // A 3 after two zeros is stuffing: 00 00 03 01 becomes 00 00 01. The count restarts, so in
        // 00 00 03 00 00 03 both threes go.
        if (zeros >= 2 && nal[i] == 3) {
            zeros = 0;
            continue;
        }
        zeros = nal[i] == 0 ? zeros + 1 : 0;
        out.push_back(nal[i]);
    }
    return out;
}

// A view into the caller's buffer, which must outlive it.
struct Nal {
    const uint8_t* data;
    size_t size;
};

// NAL units of Annex B data (start codes 00 00 01).
std::vector<Nal> annexBNals(const uint8_t* data, size_t size) {
    std::vector<Nal> nals;
    // SIZE_MAX means that no start code has been seen yet; bytes before the first one are ignored.
    size_t start = SIZE_MAX;
    for (size_t i = 0; i + 2 < size; ++i) {
        if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1) {
            if (start != SIZE_MAX) {
                // Zeros before a start code do not belong to the unit. In 00 00 00 01 67 42 00 00
                // 00 01 68 the second code is found at index 7, and trimming moves the end from 7
                // to 6, which leaves 67 42.
                size_t end = i;
                while (end > start && data[end - 1] == 0) --end;
                nals.push_back({data + start, end - start});
            }
            start = i + 3;
            // Together with the loop's own step this lands just behind the start code.
            i += 2;
        }
    }
    if (start != SIZE_MAX && start < size) nals.push_back({data + start, size - start});
    return nals;
}

// The caller must have checked that two bytes are there.
uint32_t be16(const uint8_t* p) { return (uint32_t{p[0]} << 8) | p[1]; }

// The SPS units of an avcC record.
std::vector<Nal> avcCNals(const uint8_t* data, size_t size) {
    std::vector<Nal> nals;
    constexpr size_t kHeader = 6;
    if (size < kHeader) return nals;
    // The low five bits of the sixth byte hold the number of SPS units; each follows as a 16-bit
    // length and its bytes.
    const uint32_t count = data[5] & 0x1f;
    size_t at = kHeader;
    for (uint32_t i = 0; i < count && at + 2 <= size; ++i) {
        const size_t length = be16(data + at);
        at += 2;
        // A length that runs past the record ends the walk, and the units found before it are
        // kept.
        if (length > size - at) break;
        nals.push_back({data + at, length});
        at += length;
    }
    return nals;
}

// The units of an hvcC record.
std::vector<Nal> hvcCNals(const uint8_t* data, size_t size) {
    std::vector<Nal> nals;
    constexpr size_t kHeader = 23;
    if (size < kHeader) return nals;
    const uint32_t arrays = data[22];
    size_t at = kHeader;
    for (uint32_t a = 0; a < arrays && at + 3 <= size; ++a) {
        // Each array starts with a type byte and a 16-bit count. The type byte is passed over,
        // because hevcIsInterlaced reads the type from the unit's own header.
        const uint32_t count = be16(data + at + 1);
        at += 3;
        for (uint32_t i = 0; i < count && at + 2 <= size; ++i) {
            const size_t length = be16(data + at);
            at += 2;
            if (length > size - at) return nals;
            nals.push_back({data + at, length});
            at += length;
        }
    }
    return nals;
}

bool startsWithStartCode(const uint8_t* data, size_t size) {
    return (size >= 3 && data[0] == 0 && data[1] == 0 && data[2] == 1) ||
           (size >= 4 && data[0] == 0 && data[1] == 0 && data[2] == 0 && data[3] == 1);
}

// A delta_scale outside its range makes the parameter set unreadable.
void skipAvcScalingList(BitReader& r, int size) {
    int last = 8;
    int next = 8;
    for (int j = 0; j < size && r.ok(); ++j) {
        // Once next is 0, the rest of the list repeats the last value and takes no bits from the
        // stream.
        if (next != 0) {
            const int32_t delta = r.se();
            if (delta < kAvcMinDeltaScale || delta > kAvcMaxDeltaScale) {
                r.fail();
                return;
            }
            // last is at least 1 and delta at least -128, so the sum stays positive and % gives 0
            // to 255. With last 8, a delta of -8 gives 0 and ends the coded part.
            next = (last + delta + 256) % 256;
        }
        last = next == 0 ? last : next;
    }
}

// Walks the parameter set up to frame_mbs_only_flag and reports interlace when that is 0. The
// fields have variable lengths, so each one before the flag must be consumed exactly, or the wrong
// bit is read.
bool avcSpsInterlaced(const std::vector<uint8_t>& sps) {
    BitReader r(sps.data(), sps.size());
    const uint32_t profile = r.bits(8);
    r.skip(16);  // constraint flags, level
    r.ue();      // seq_parameter_set_id
    // Only these profiles carry the chroma, bit depth and scaling fields; the others go straight
    // on to the frame number field.
    static const uint32_t kHighProfiles[] = {100, 110, 122, 244, 44, 83, 86, 118, 128, 138, 139, 134, 135};
    for (uint32_t high : kHighProfiles) {
        if (profile != high) continue;
        const uint32_t chroma = r.ue();
        if (chroma == 3) r.skip(1);
        r.ue();
        r.ue();
        r.skip(1);
        if (r.flag()) {
            // Eight lists may follow, or twelve for 4:4:4 chroma. The first six have 16 entries
            // and the rest 64.
            for (int i = 0; i < (chroma != 3 ? 8 : 12) && r.ok(); ++i) {
                if (r.flag()) skipAvcScalingList(r, i < 6 ? 16 : 64);
            }
        }
        break;
    }
    r.ue();  // log2_max_frame_num_minus4
    const uint32_t pocType = r.ue();
    if (pocType == 0) {
        r.ue();
    } else if (pocType == 1) {
        r.skip(1);
        r.se();
        r.se();
        const uint32_t cycle = r.ue();
        // cycle comes from the data and may be enormous; the ok() test ends the loop when the bits
        // run out.
        for (uint32_t i = 0; i < cycle && r.ok(); ++i) r.se();
    }
    r.ue();      // max_num_ref_frames
    r.skip(1);   // gaps_in_frame_num_value_allowed_flag
    r.ue();      // pic_width_in_mbs_minus1
    r.ue();      // pic_height_in_map_units_minus1
    const bool frameMbsOnly = r.flag();
    // A failed read makes the flag false, which would look like interlace, so ok() must be tested
    // too.
    return r.ok() && !frameMbsOnly;
}

// The caller must keep maxSubLayersMinus1 below kHevcMaxSubLayers, since it indexes the two
// arrays.
void skipHevcProfileTierLevel(BitReader& r, uint32_t maxSubLayersMinus1) {
    r.skip(88);  // general profile space .. general constraint flags
    r.skip(8);   // general_level_idc
    bool profilePresent[kHevcMaxSubLayers] = {};
    bool levelPresent[kHevcMaxSubLayers] = {};
    // The flags of all sub-layers come before the first sub-layer's data, so they have to be
    // remembered.
    for (uint32_t i = 0; i < maxSubLayersMinus1; ++i) {
        profilePresent[i] = r.flag();
        levelPresent[i] = r.flag();
    }
    // Flags and padding together fill 16 bits: two sub-layers use 4 and leave 12 to skip.
    if (maxSubLayersMinus1 > 0) r.skip(2 * (8 - maxSubLayersMinus1));
    for (uint32_t i = 0; i < maxSubLayersMinus1; ++i) {
        if (profilePresent[i]) r.skip(88);
        if (levelPresent[i]) r.skip(8);
    }
}

void skipHevcScalingListData(BitReader& r) {
    for (uint32_t sizeId = 0; sizeId < 4 && r.ok(); ++sizeId) {
        // The largest size codes only matrices 0 and 3.
        for (uint32_t matrixId = 0; matrixId < 6; matrixId += (sizeId == 3) ? 3 : 1) {
            // A cleared flag means that the list is copied from another, and just one number says
            // which.
            if (!r.flag()) {
                r.ue();
                continue;
            }
            // Gives 16 for sizeId 0 and 64 for the others; larger matrices are sent as 64 values
            // plus the separate DC value read next.
            const uint32_t coefs = std::min<uint32_t>(64, 1u << (4 + (sizeId << 1)));
            if (sizeId > 1) r.se();
            for (uint32_t i = 0; i < coefs && r.ok(); ++i) r.se();
        }
    }
}

// Walks the parameter set as far as field_seq_flag in its VUI part. A limit that is exceeded, a
// missing VUI or a failed read gives false.
bool hevcSpsInterlaced(const std::vector<uint8_t>& sps) {
    BitReader r(sps.data(), sps.size());
    r.skip(4);
    const uint32_t maxSubLayersMinus1 = r.bits(3);
    if (maxSubLayersMinus1 >= kHevcMaxSubLayers - 1) return false;
    r.skip(1);
    skipHevcProfileTierLevel(r, maxSubLayersMinus1);
    r.ue();  // sps_seq_parameter_set_id
    if (r.ue() == 3) r.skip(1);
    r.ue();
    r.ue();
    if (r.flag()) {
        for (int i = 0; i < 4; ++i) r.ue();
    }
    r.ue();
    r.ue();
    // Kept because it sets the width of the long-term entries below.
    const uint32_t log2MaxPocLsb = r.ue() + 4;
    const bool subLayerOrdering = r.flag();
    // Without the flag a single triple is sent, for the highest sub-layer. With maxSubLayersMinus1
    // = 2 that makes one triple instead of three.
    for (uint32_t i = subLayerOrdering ? 0 : maxSubLayersMinus1; i <= maxSubLayersMinus1; ++i) {
        r.ue();
        r.ue();
        r.ue();
    }
    for (int i = 0; i < 6; ++i) r.ue();
    // The second flag is in the stream only if the first is set, and && reads it only then.
    if (r.flag() && r.flag()) skipHevcScalingListData(r);
    r.skip(2);  // amp, sample adaptive offset
    if (r.flag()) {
        r.skip(8);
        r.ue();
        r.ue();
        r.skip(1);
    }
    const uint32_t sets = r.ue();
    // Keeps the index into deltaPocs within the array.
    if (sets > kHevcMaxShortTermRefSets) return false;
    uint32_t deltaPocs[kHevcMaxShortTermRefSets + 1] = {};
    for (uint32_t i = 0; i < sets && r.ok(); ++i) {
        // The first set has nothing to be predicted from, so its flag is not coded and must not be
        // read.
        bool predicted = i != 0 && r.flag();
        if (predicted) {
            const uint32_t ref = i - 1;  // delta_idx is only coded in slice headers
            r.flag();
            r.ue();
            uint32_t count = 0;
            // A predicted set has one entry more than its reference set has pictures: after a set
            // of 3, four entries follow. This is why the size of each set is recorded.
            for (uint32_t j = 0; j <= deltaPocs[ref] && r.ok(); ++j) {
                const bool used = r.flag();
                // The second flag is coded only when the first is 0, and || follows that.
                const bool useDelta = used || r.flag();
                if (useDelta) ++count;
            }
            deltaPocs[i] = std::min(count, kHevcMaxRefPics);
        } else {
            const uint32_t negative = r.ue();
            const uint32_t positive = r.ue();
            // Checked before the two are added, so the sum is at most 32.
            if (negative > kHevcMaxRefPics || positive > kHevcMaxRefPics) return false;
            for (uint32_t j = 0; j < negative + positive && r.ok(); ++j) {
                r.ue();
                r.skip(1);
            }
            deltaPocs[i] = std::min(negative + positive, kHevcMaxRefPics);
        }
    }
    if (r.flag()) {
        const uint32_t longTerm = r.ue();
        if (longTerm > 32) return false;
        // Each entry is a picture order value and a one-bit flag: a coded 4 above gives 8 bits, so
        // 9 are skipped.
        for (uint32_t i = 0; i < longTerm && r.ok(); ++i) r.skip(log2MaxPocLsb + 1);
    }
    r.skip(2);  // temporal mvp, strong intra smoothing
    if (!r.flag()) return false;  // no VUI
    // 255 announces an explicit ratio of two 16-bit numbers; other values stand alone.
    if (r.flag() && r.bits(8) == 255) r.skip(32);  // aspect ratio
    if (r.flag()) r.skip(1);                       // overscan
    if (r.flag()) {
        r.skip(4);
        if (r.flag()) r.skip(24);
    }
    if (r.flag()) {
        r.ue();
        r.ue();
    }
    r.skip(1);  // neutral_chroma_indication_flag
    const bool fieldSeq = r.flag();
    return r.ok() && fieldSeq;
}

// Picks the layout by the first bytes: a start code begins with 0, a configuration record with
// version 1. Other data yields no units, so the callers answer false.
std::vector<Nal> nalsOf(const uint8_t* data, size_t size, bool hevc) {
    if (startsWithStartCode(data, size)) return annexBNals(data, size);
    if (size > 0 && data[0] == 1) return hevc ? hvcCNals(data, size) : avcCNals(data, size);
    return {};
}

// Bits needed to write value, and at least 1: 29 needs 5. The caller's loop condition tests n < 32
// first, because shifting a 32-bit value by 32 is undefined.
uint32_t bitsFor(uint32_t value) {
    uint32_t n = 0;
    while (n < 32 && (value >> n) != 0) ++n;
    return n == 0 ? 1 : n;
}

// Walks the layer header up to its data_partitioned flag; like the parameter set parsers, it must
// consume each earlier field at its exact width.
bool volDataPartitioned(BitReader& r) {
    r.skip(1);  // random_accessible_vol
    r.skip(8);  // video_object_type_indication
    // Version 1 applies when the header names none; the version decides below which fields exist
    // and how wide they are.
    uint32_t verid = 1;
    if (r.flag()) {
        verid = r.bits(4);
        r.skip(3);
    }
    if (r.bits(4) == 15) r.skip(16);  // extended pixel aspect ratio
    if (r.flag()) {
        r.skip(3);  // chroma_format, low_delay
        if (r.flag()) r.skip(79);  // vbv parameters with their markers
    }
    const uint32_t shape = r.bits(2);
    constexpr uint32_t kRectangular = 0;
    constexpr uint32_t kBinaryOnly = 2;
    constexpr uint32_t kGrayscale = 3;
    if (shape == kGrayscale && verid != 1) r.skip(4);
    r.skip(1);
    const uint32_t resolution = r.bits(16);
    r.skip(1);
    // The fixed time increment is as wide as the largest value below the resolution: for 30000
    // that is 29999, so 15 bits.
    if (r.flag()) r.skip(bitsFor(resolution > 0 ? resolution - 1 : 0));
    if (shape == kBinaryOnly) return false;
    if (shape == kRectangular) r.skip(29);  // marker, width, marker, height, marker
    r.skip(2);                              // interlaced, obmc_disable
    const uint32_t sprite = verid == 1 ? r.bits(1) : r.bits(2);
    constexpr uint32_t kStaticSprite = 1;
    constexpr uint32_t kGmcSprite = 2;
    if (sprite == kStaticSprite || sprite == kGmcSprite) {
        // A static sprite carries its size and position here, while global motion compensation
        // omits them.
        if (sprite != kGmcSprite) r.skip(56);
        r.skip(9);
        if (sprite != kGmcSprite) r.skip(1);
    }
    if (verid != 1 && shape != kRectangular) r.skip(1);
    if (r.flag()) r.skip(8);  // not_8_bit: quant_precision, bits_per_pixel
    if (shape == kGrayscale) r.skip(3);
    if (r.flag()) {  // quant_type: optional matrices of up to 64 bytes, ended by a zero
        for (int matrix = 0; matrix < 2 && r.ok(); ++matrix) {
            if (!r.flag()) continue;
            // A zero byte ends a matrix early, so fewer than 64 bytes may be present.
            for (int i = 0; i < 64 && r.ok(); ++i) {
                if (r.bits(8) == 0) break;
            }
        }
    }
    if (verid != 1) r.skip(1);  // quarter_sample
    if (!r.flag()) return false;  // complexity estimation header: not read
    r.skip(1);                    // resync_marker_disable
    const bool partitioned = r.flag();
    return r.ok() && partitioned;
}

}  // namespace

// The first SPS found decides; later ones are not read.
bool avcIsInterlaced(const uint8_t* data, size_t size) {
    if (data == nullptr) return false;
    for (const Nal& nal : nalsOf(data, size, false)) {
        // The low five bits of the first byte are the unit type: 0x67 gives 7. That one header
        // byte is left out of the payload.
        if (nal.size > 1 && (nal.data[0] & 0x1f) == kAvcNalSps) return avcSpsInterlaced(rbsp(nal.data, nal.size, 1));
    }
    return false;
}

bool hevcIsInterlaced(const uint8_t* data, size_t size) {
    if (data == nullptr) return false;
    for (const Nal& nal : nalsOf(data, size, true)) {
        // The type sits in bits 1 to 6 of a two-byte header: 0x42 shifted right by one is 33.
        if (nal.size > 2 && ((nal.data[0] >> 1) & 0x3f) == kHevcNalSps) {
            return hevcSpsInterlaced(rbsp(nal.data, nal.size, 2));
        }
    }
    return false;
}

bool mpeg4IsDataPartitioned(const uint8_t* data, size_t size) {
    if (data == nullptr) return false;
    // The video object layer start code is 00 00 01 2x.
    for (size_t i = 0; i + 4 <= size; ++i) {
        // The low four bits of the last byte number the layer, so 0x20 to 0x2f all match. The
        // first match decides, and the reader starts just behind it.
        if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1 && (data[i + 3] & 0xf0) == 0x20) {
            BitReader r(data + i + 4, size - i - 4);
            return volDataPartitioned(r);
        }
    }
    return false;
}

status_t getCodecData(const VideoFormatInfo* in, VideoConfigOutInfo* out) {
    if (in == nullptr || out == nullptr) return BAD_VALUE;
    // Both results are cleared first, so a missing format, MIME type or csd-0 returns OK with
    // zeros.
    out->isMp4DataPartitioned = 0;
    out->isInterlaced = 0;
    if (in->format == nullptr) return OK;
    AString mime;
    sp<ABuffer> csd;
    if (!in->format->findString("mime", &mime) || !in->format->findBuffer("csd-0", &csd) || csd == nullptr) {
        return OK;
    }
    if (!strcasecmp(mime.c_str(), MEDIA_MIMETYPE_VIDEO_AVC)) {
        out->isInterlaced = avcIsInterlaced(csd->data(), csd->size()) ? 1 : 0;
    } else if (!strcasecmp(mime.c_str(), MEDIA_MIMETYPE_VIDEO_HEVC)) {
        out->isInterlaced = hevcIsInterlaced(csd->data(), csd->size()) ? 1 : 0;
    } else if (!strcasecmp(mime.c_str(), MEDIA_MIMETYPE_VIDEO_MPEG4)) {
        out->isMp4DataPartitioned = mpeg4IsDataPartitioned(csd->data(), csd->size()) ? 1 : 0;
    }
    return OK;
}

// Joins csd-0, csd-1 and so on into one new array. The caller owns *data and must release it with
// delete[].
status_t getVideoConfigData(const sp<AMessage>& format, uint8_t** data, size_t* size) {
    if (format == nullptr || data == nullptr || size == nullptr) return BAD_VALUE;
    *data = nullptr;
    *size = 0;
    AString mime;
    format->findString("mime", &mime);
    bool nalCodec = strcasecmp(mime.c_str(), MEDIA_MIMETYPE_VIDEO_AVC) == 0 ||
                    strcasecmp(mime.c_str(), MEDIA_MIMETYPE_VIDEO_HEVC) == 0;
    static const uint8_t kStartCode[] = {0, 0, 0, 1};
    std::vector<uint8_t> joined;
    for (int i = 0;; ++i) {
        sp<ABuffer> csd;
        // The first missing number ends the search: with csd-0 and csd-2 only, just csd-0 is used.
        if (!format->findBuffer(("csd-" + std::to_string(i)).c_str(), &csd) || csd == nullptr) break;
        const uint8_t* bytes = csd->data();
        size_t length = csd->size();
        bool startCode = (length >= 4 && memcmp(bytes, kStartCode, 4) == 0) ||
                         (length >= 3 && bytes[0] == 0 && bytes[1] == 0 && bytes[2] == 1);
        // H.264 and HEVC buffers without a start code get one, so 67 42 becomes 00 00 00 01 67 42.
        // Other codecs' bytes are joined unchanged.
        if (nalCodec && !startCode && length > 0) joined.insert(joined.end(), kStartCode, kStartCode + 4);
        joined.insert(joined.end(), bytes, bytes + length);
    }
    // Nothing to join is not an error: the caller gets OK with a null pointer and size 0.
    if (joined.empty()) return OK;
    *data = new uint8_t[joined.size()];
    memcpy(*data, joined.data(), joined.size());
    *size = joined.size();
    return OK;
}

}  // namespace android
