/*
 * Converts poses and instances between their float form and a compact integer form, and turns a
 * frame record into a flat byte block and back. Conversion runs through the assignment operators,
 * which pack_pose() and unpack_pose() apply point by point. A block holds two counts followed by
 * the raw pose and keyword arrays, while the time stamp and version travel beside it as arguments
 * of read_block(). block_size(), write_block() and read_block() share one layout and have to
 * change together.
 */
#include "kp/PackedFrameData.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

// Counts are written byte by byte, but the arrays are copied as they lie in memory, so the host
// must have the block's byte order.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the stored record is little-endian");

namespace kp {
namespace {

constexpr int kVersion = 0x10100;
constexpr uint32_t kPatchMask = 0xFF;
constexpr int kIncompatible = 256;
constexpr float kConfidenceScale = 100.0f;
constexpr float kAreaScale = 10000.0f;
constexpr float kConfidenceUnit = 0.01f;
constexpr float kAreaUnit = 0.0001f;
constexpr size_t kBlockHeaderBytes = 8;

// Rounds halves away from zero and saturates to the target type.
template <typename Int>
Int round_to(float value) {
    // NaN would fail both range tests below and reach the integer conversion, which is undefined
    // for it.
    if (std::isnan(value)) return 0;
    const float r = std::round(value);
    if (r <= static_cast<float>(std::numeric_limits<Int>::min())) return std::numeric_limits<Int>::min();
    if (r >= static_cast<float>(std::numeric_limits<Int>::max())) return std::numeric_limits<Int>::max();
    return static_cast<Int>(r);
}

// Each assignment picks the operator= for its direction. In needs at least Out::kKeypointCount
// keypoints, since that count bounds the loop.
template <typename Out, typename In>
void convert_pose(Out& out, const In& in) {
    out.instance = in.instance;
    for (int k = 0; k < Out::kKeypointCount; ++k) out.keypoints[k] = in.keypoints[k];
}

uint32_t read_u32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void write_u32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

bool valid_class(int16_t class_index) { return class_index >= 0 && class_index < keyword::kClassCount; }

}  // namespace

Keypoint2Df& Keypoint2Df::operator=(const Keypoint2Di& packed) {
    x = static_cast<float>(packed.x);
    y = static_cast<float>(packed.y);
    confidence = static_cast<float>(packed.confidence) * kConfidenceUnit;
    return *this;
}

Keypoint2Di& Keypoint2Di::operator=(const Keypoint2Df& precise) {
    x = round_to<int16_t>(precise.x);
    y = round_to<int16_t>(precise.y);
    // Stored in hundredths: 0.876 becomes 88 and reads back as 0.88. Values above 1.27 saturate at
    // 127.
    confidence = round_to<int8_t>(precise.confidence * kConfidenceScale);
    reserved = 0;
    return *this;
}

InstanceFloat& InstanceFloat::operator=(const InstanceInt& packed) {
    category = packed.category;
    track_id = packed.track_id;
    area = static_cast<float>(packed.area) * kAreaUnit;
    confidence = static_cast<float>(packed.confidence) * kConfidenceUnit;
    return *this;
}

InstanceInt& InstanceInt::operator=(const InstanceFloat& precise) {
    category = precise.category;
    track_id = precise.track_id;
    // Stored in ten-thousandths: 0.5 becomes 5000, and areas above 3.2767 saturate at 32767.
    area = round_to<int16_t>(precise.area * kAreaScale);
    confidence = round_to<int8_t>(precise.confidence * kConfidenceScale);
    return *this;
}

void pack_pose(Pose21i& out, const Pose21f& in) { convert_pose(out, in); }
void pack_pose(Pose83i& out, const Pose83f& in) { convert_pose(out, in); }
void unpack_pose(Pose21f& out, const Pose21i& in) { convert_pose(out, in); }
void unpack_pose(Pose83f& out, const Pose83i& in) { convert_pose(out, in); }

// Accepts the two corners in either order, so the width and height do not come out negative.
cv::Rect2f xyxy2rect2f(const float* xyxy) {
    const float x = std::fmin(xyxy[0], xyxy[2]);
    const float y = std::fmin(xyxy[1], xyxy[3]);
    return cv::Rect2f(x, y, std::fmax(xyxy[0], xyxy[2]) - x, std::fmax(xyxy[1], xyxy[3]) - y);
}

// Integer counterpart: corners {30, 5, 10, 25} give x 10, y 5, width 20, height 20.
cv::Rect2i xyxy2rect2i(const int* xyxy) {
    const int x = std::min(xyxy[0], xyxy[2]);
    const int y = std::min(xyxy[1], xyxy[3]);
    return cv::Rect2i(x, y, std::max(xyxy[0], xyxy[2]) - x, std::max(xyxy[1], xyxy[3]) - y);
}

int PackedFrameData::get_version() { return kVersion; }

int PackedFrameData::check_compatibility(int version) {
    // The XOR leaves just the differing bits, so versions may differ in the low byte alone:
    // 0x10105 gives 5 and passes, 0x10200 gives 0x300 and is refused.
    return (static_cast<uint32_t>(version ^ kVersion) <= kPatchMask) ? 0 : kIncompatible;
}

// True for a record without keywords.
bool PackedFrameData::has_valid_entries() const {
    return std::all_of(keywords.begin(), keywords.end(),
                       [](const keyword::keyword_conf_t& k) { return valid_class(k.class_index); });
}

size_t PackedFrameData::block_size() const {
    return kBlockHeaderBytes + poses.size() * sizeof(packed_pose_t) + keywords.size() * sizeof(keyword::keyword_conf_t);
}

// The caller provides at least block_size() bytes at out.
void PackedFrameData::write_block(uint8_t* out) const {
    write_u32(out, static_cast<uint32_t>(poses.size()));
    write_u32(out + 4, static_cast<uint32_t>(keywords.size()));
    uint8_t* p = out + kBlockHeaderBytes;
    // The data pointer of an empty vector may be null, which memcpy must not receive even for zero
    // bytes.
    if (!poses.empty()) memcpy(p, poses.data(), poses.size() * sizeof(packed_pose_t));
    p += poses.size() * sizeof(packed_pose_t);
    if (!keywords.empty()) memcpy(p, keywords.data(), keywords.size() * sizeof(keyword::keyword_conf_t));
}

// Returns 0 on success. On any refusal it returns kIncompatible and leaves out untouched, because
// the members are assigned after the last check.
int PackedFrameData::read_block(PackedFrameData& out, int64_t ts, int version, const uint8_t* block, size_t size) {
    if (check_compatibility(version) != 0) return kIncompatible;
    if (block == nullptr || size < kBlockHeaderBytes) return kIncompatible;
    const uint64_t pose_count = read_u32(block);
    const uint64_t keyword_count = read_u32(block + 4);
    // Both counts are below 2^32, so the sum cannot overflow 64 bits.
    const uint64_t expected = kBlockHeaderBytes + pose_count * sizeof(packed_pose_t) +
                              keyword_count * sizeof(keyword::keyword_conf_t);
    // Demanding the exact size rejects truncated blocks and trailing bytes, and it ties both
    // counts to the real input before they size an allocation.
    if (expected != size) return kIncompatible;
    const uint8_t* entries = block + kBlockHeaderBytes + pose_count * sizeof(packed_pose_t);
    std::vector<keyword::keyword_conf_t> keywords(keyword_count);
    // Copying with memcpy puts no alignment demand on the block.
    if (keyword_count) memcpy(keywords.data(), entries, keyword_count * sizeof(keyword::keyword_conf_t));
    for (const auto& k : keywords) {
        if (!valid_class(k.class_index)) return kIncompatible;
    }
    std::vector<packed_pose_t> poses(pose_count);
    if (pose_count) memcpy(poses.data(), block + kBlockHeaderBytes, pose_count * sizeof(packed_pose_t));
    out.ts = ts;
    out.poses = std::move(poses);
    out.keywords = std::move(keywords);
    return 0;
}

}  // namespace kp
