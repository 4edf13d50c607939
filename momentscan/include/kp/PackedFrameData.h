// The packed per-frame record (a stored format guarded by its version), the full-precision and
// packed pose types, and the conversions between them. Plain data: no thread affinity.
#pragma once

#include <opencv2/core/types.hpp>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kp {

struct Keypoint2Di;
struct Keypoint2Df {
    float x;
    float y;
    float confidence;  // 0..1
    Keypoint2Df& operator=(const Keypoint2Di& packed);
};

struct Keypoint2Di {
    int16_t x;
    int16_t y;
    int8_t confidence;  // confidence x 100
    uint8_t reserved;
    Keypoint2Di& operator=(const Keypoint2Df& precise);
};

struct InstanceInt;
struct InstanceFloat {
    uint8_t category;
    uint16_t track_id;
    float area;        // box area as a share of the frame
    float confidence;  // detection confidence
    InstanceFloat& operator=(const InstanceInt& packed);
};

struct InstanceInt {
    uint8_t category;
    uint16_t track_id;
    int16_t area;       // share x 10000
    int8_t confidence;  // x 100
    InstanceInt& operator=(const InstanceFloat& precise);
};

template <int N, typename Keypoint, typename Instance>
struct pose_template_t {
    static constexpr int kKeypointCount = N;
    Instance instance;
    Keypoint keypoints[N];
};

using Pose83f = pose_template_t<83, Keypoint2Df, InstanceFloat>;
using Pose83i = pose_template_t<83, Keypoint2Di, InstanceInt>;
using Pose21f = pose_template_t<21, Keypoint2Df, InstanceFloat>;
using Pose21i = pose_template_t<21, Keypoint2Di, InstanceInt>;

// Values beyond the packed ranges saturate.
void pack_pose(Pose21i& out, const Pose21f& in);
void pack_pose(Pose83i& out, const Pose83f& in);
void unpack_pose(Pose21f& out, const Pose21i& in);
void unpack_pose(Pose83f& out, const Pose83i& in);

cv::Rect2f xyxy2rect2f(const float* xyxy);
cv::Rect2i xyxy2rect2i(const int* xyxy);

namespace keyword {
constexpr int kClassCount = 1492;

// One keyword of a frame; the 4-byte stored entry.
struct keyword_conf_t {
    int16_t class_index;  // 0..1491
    uint8_t confidence;   // probability x 200
    uint8_t reserved;
};
static_assert(sizeof(keyword_conf_t) == 4, "stored keyword entry is 4 bytes");
}  // namespace keyword

struct PackedFrameData {
    static constexpr int kPoseKeypoints = 83;
    static constexpr int kActionCount = 23;
    static constexpr int kReservedBytes = 41;

    // One tracked person, 568 bytes, little-endian.
    struct packed_pose_t {
        Keypoint2Di keypoints[kPoseKeypoints];  // bytes 0..497
        int16_t area;                           // 498: box share x 10000
        uint8_t category;                       // 500
        int8_t confidence;                      // 501: detection confidence x 100
        uint16_t track_id;                      // 502: 0 = not tracked
        uint8_t actions[kActionCount];          // 504: action scores x 200
        uint8_t reserved[kReservedBytes];       // 527
    };

    int64_t ts = 0;
    std::vector<packed_pose_t> poses;
    std::vector<keyword::keyword_conf_t> keywords;

    static int get_version();
    // 0 when the version has this library's major and minor version, else 256.
    static int check_compatibility(int version);

    // True when every keyword entry names a class 0..1491, so the record may index class tables.
    bool has_valid_entries() const;

    // Stored block of a record: uint32 pose count, uint32 keyword count, the poses, the entries.
    size_t block_size() const;
    void write_block(uint8_t* out) const;
    // Reads a stored block of the given version. Refuses (256, out untouched) a block of another
    // version, of a size that does not match its counts, or naming a class outside 0..1491.
    static int read_block(PackedFrameData& out, int64_t ts, int version, const uint8_t* block, size_t size);
};

static_assert(sizeof(Keypoint2Di) == 6, "packed keypoint is 6 bytes");
static_assert(sizeof(PackedFrameData::packed_pose_t) == 568, "packed pose is 568 bytes");
static_assert(offsetof(PackedFrameData::packed_pose_t, area) == 498, "packed pose layout");
static_assert(offsetof(PackedFrameData::packed_pose_t, track_id) == 502, "packed pose layout");
static_assert(offsetof(PackedFrameData::packed_pose_t, actions) == 504, "packed pose layout");
static_assert(offsetof(PackedFrameData::packed_pose_t, reserved) == 527, "packed pose layout");

}  // namespace kp
