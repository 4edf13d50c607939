// The detection model: letterboxes a frame into the network through the host's model operations,
// decodes the anchor-based prediction rows and suppresses overlapping boxes per category.
// A detector is used by one thread at a time; the registry is guarded by its own mutex.
#pragma once

#include "kp/delegations/ModelOperations.h"

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>
#include <mutex>
#include <vector>

namespace kp {
namespace image {
struct PreprocessInfo;
}

// Box helpers on corner boxes x1, y1, x2, y2.
void cxcywh2xyxy(float* out, float cx, float cy, float width, float height);
float calc_iou(const float* a, const float* b);
float* norm_xyxy(float* out, const float* in, int width, int height);
void xyxy2int(int32_t* out, const float* in);

namespace detection {

struct DetectionBox {
    float score;  // -1 marks a suppressed box while decoding
    int32_t category;
    float box[4];       // frame pixels
    float box_norm[4];  // divided by the frame size, clamped to [0, 1]
};

struct DETECTION_CATEGORIES {
    static constexpr int kCount = 10;
    static const char* const names[kCount];
    static const char* get_name(int category) { return names[category]; }
};

// Decoder of the three-head network output (strides 8, 16, 32).
class DetectionYOLOv7 {
public:
    static constexpr int kHeads = 3;
    static constexpr int kAnchorsPerHead = 3;
    static constexpr int kMaxBoxes = 384;
    static constexpr int kMinRowValues = 6;  // x, y, w, h, objectness, one class

    explicit DetectionYOLOv7(const long* input_shape_nchw);

    // Writes at most kMaxBoxes boxes, best first; returns their number. An output with rows of
    // fewer than six values or fewer rows than the heads need gives no box.
    int decode(DetectionBox* boxes, const float* predictions, const long* output_shape,
               const image::PreprocessInfo* info);

    int32_t strides[kHeads];
    float anchors[kHeads][kAnchorsPerHead][2];
    int32_t row_offsets[kHeads + 1];
    int64_t input_shape[4];  // N, C, H, W
    float conf_threshold;
    float nms_threshold;

private:
    struct Candidate {
        float score;
        int32_t category;
        float box[4];
    };
    // Survivors by category, size level and centre cell. A box overlapping a survivor by more than
    // half (of their enclosing rectangle) holds the survivor's centre and is within twice its size,
    // so a candidate only needs the survivors of three levels whose centres fall inside it.
    struct SurvivorGrid {
        static constexpr int kBuckets = 1024;
        int32_t head[kBuckets];
        int32_t next[kMaxBoxes];
        uint64_t key[kMaxBoxes];
        int32_t used[kMaxBoxes];
        int used_count = 0;
        SurvivorGrid();
        void clear();
        void insert(int32_t survivor, const Candidate& c);
    };
    bool suppressed_by_survivor(const Candidate& c) const;

    std::vector<Candidate> candidates;  // reused across frames
    std::vector<int32_t> kept;
    std::unique_ptr<SurvivorGrid> grid;
};

class Detector {
public:
    using DecodeFunction =
        std::function<int(DetectionBox*, const float*, const long*, const image::PreprocessInfo*)>;

    explicit Detector(const delegations::ModelOperations& operations);
    virtual ~Detector();
    Detector(const Detector&) = delete;
    Detector& operator=(const Detector&) = delete;

    // boxes must hold DetectionYOLOv7::kMaxBoxes entries; image is packed RGB of shape {rows, cols, 3}.
    virtual int detect(DetectionBox* boxes, const uint8_t* image, const long* shape) = 0;
    // Keeps only boxes of the given categories (0..31), in order, at the front; returns their number.
    virtual int detect(DetectionBox* boxes, const uint8_t* image, const long* shape, const int* categories,
                       int count) = 0;
    virtual void log(std::ostringstream& stream, const DetectionBox& box) const;
    virtual void dispose();

    static Detector* create(const delegations::ModelOperations& operations);
    static Detector* get_detector(int index);
    static int get_detector_id(Detector* detector);
    static const char* get_category_name(int category);

    // Never destroyed: analysis threads use the detectors while exit() runs the destructors.
    static std::vector<std::unique_ptr<Detector>>& detectors;
    static std::mutex detectors_mutex;

    delegations::ModelOperations operations;
};

class DetectorYOLOv7 : public Detector {
public:
    explicit DetectorYOLOv7(const delegations::ModelOperations& operations);

    int detect(DetectionBox* boxes, const uint8_t* image, const long* shape) override;
    int detect(DetectionBox* boxes, const uint8_t* image, const long* shape, const int* categories,
               int count) override;
    virtual int detect(DetectionBox* boxes, const uint8_t* image, const long* shape, const DecodeFunction& decode);

    DetectionYOLOv7& get_decoder() { return *decoder; }

private:
    std::unique_ptr<DetectionYOLOv7> decoder;
};

}  // namespace detection
}  // namespace kp
