/*
 * Turns an image into scored, categorised boxes in source pixels. A detect call letterboxes the
 * image into the model's input buffer, runs inference and hands the raw output to a decoder,
 * together with the padding, scale and crop that the letterbox step recorded. The decoder maps
 * rows back to source coordinates, sorts them by score and drops boxes that overlap a better one
 * of the same category, using a hash grid once there are many survivors. Detectors are owned by a
 * static registry and are referred to by pointer or by index.
 */
#include "kp/detection/Detector.h"

#include "kp/image/Preprocess.h"
#include "kp/log/Logger.h"
#include "kp/utils/Statistics.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>

namespace kp {
namespace {

constexpr const char* kTag = "video-target-analysis-detection";
constexpr const char* kVersion = "1.10.0";
constexpr float kMinDenominator = 1e-6f;
constexpr float kMinAnchorProduct = 1e-12f;
constexpr float kMinBoxArea = 1.0f;
constexpr int kLinearInterpolation = 1;
// Highest category that fits the 32-bit mask used by the filtering overload of detect.
constexpr int kMaxFilterCategory = 31;
constexpr size_t kLogBufferBytes = 1024;

// NaN is tested first because the comparisons in min and max do not reliably remove it.
float clamp_unit(float v) {
    if (std::isnan(v)) return 0.0f;
    return std::min(std::max(v, 0.0f), 1.0f);
}

// Intersects box with the rectangle limit; a box without positive width or height becomes zeros.
void intersect(float* box, float x1, float y1, float x2, float y2) {
    box[0] = std::max(box[0], x1);
    box[1] = std::max(box[1], y1);
    box[2] = std::min(box[2], x2);
    box[3] = std::min(box[3], y2);
    // The comparisons are negated so that NaN coordinates also end as zeros; decode then drops
    // such a box for its lack of area.
    if (!(box[2] - box[0] > 0.0f) || !(box[3] - box[1] > 0.0f)) box[0] = box[1] = box[2] = box[3] = 0.0f;
}

// The function-local static is built on first use and shared by all detectors, so timings of
// several instances add to one record.
utils::Statistics& letterbox_statistics() {
    static utils::TimingStatistic s(kTag, "Letter box resize takes: %.3fms");
    return s.statistics;
}
utils::Statistics& inference_statistics() {
    static utils::TimingStatistic s(kTag, "Detector inference takes: %.3fms");
    return s.statistics;
}
utils::Statistics& decode_statistics() {
    static utils::TimingStatistic s(kTag, "Detector decode takes: %.3fms");
    return s.statistics;
}

}  // namespace

void cxcywh2xyxy(float* out, float cx, float cy, float width, float height) {
    out[0] = cx - width / 2;
    out[1] = cy - height / 2;
    out[2] = cx + width / 2;
    out[3] = cy + height / 2;
}

// Overlap measure from 0 to 1 that divides the intersection by the enclosing rectangle, not by the
// union, so it never exceeds the usual ratio. Boxes (0,0,10,10) and (5,5,15,15) give 25 / 225 =
// 0.11, where the union would give 25 / 175 = 0.14. Corners may come in either order.
float calc_iou(const float* a, const float* b) {
    const float ax = std::min(a[0], a[2]), ay = std::min(a[1], a[3]);
    const float aw = std::fabs(a[2] - a[0]), ah = std::fabs(a[3] - a[1]);
    const float bx = std::min(b[0], b[2]), by = std::min(b[1], b[3]);
    const float bw = std::fabs(b[2] - b[0]), bh = std::fabs(b[3] - b[1]);

    const float iw = std::min(ax + aw, bx + bw) - std::max(ax, bx);
    const float ih = std::min(ay + ah, by + bh) - std::max(ay, by);
    const float intersection = (iw > 0.0f && ih > 0.0f) ? iw * ih : 0.0f;

    const bool a_sized = aw > 0.0f && ah > 0.0f;
    const bool b_sized = bw > 0.0f && bh > 0.0f;
    float denominator;
    if (a_sized && b_sized) {
        // Area of the smallest rectangle enclosing both boxes.
        const float ew = std::max(ax + aw, bx + bw) - std::min(ax, bx);
        const float eh = std::max(ay + ah, by + bh) - std::min(ay, by);
        denominator = ew * eh;
    } else if (!a_sized) {
        denominator = bw * bh;
    } else {
        denominator = aw * ah;
    }
    // A box without width or height has no intersection, so the result is 0; the lower bound on
    // the denominator keeps two such boxes from giving 0 / 0.
    return intersection / std::max(denominator, kMinDenominator);
}

float* norm_xyxy(float* out, const float* in, int width, int height) {
    out[0] = clamp_unit(in[0] / static_cast<float>(width));
    out[1] = clamp_unit(in[1] / static_cast<float>(height));
    out[2] = clamp_unit(in[2] / static_cast<float>(width));
    out[3] = clamp_unit(in[3] / static_cast<float>(height));
    return out;
}

// Rounds outwards so that the integer box covers the whole float box: (1.2, 1.2, 3.1, 3.1) becomes
// (1, 1, 4, 4).
void xyxy2int(int32_t* out, const float* in) {
    out[0] = static_cast<int32_t>(std::floor(in[0]));
    out[1] = static_cast<int32_t>(std::floor(in[1]));
    out[2] = static_cast<int32_t>(std::ceil(in[2]));
    out[3] = static_cast<int32_t>(std::ceil(in[3]));
}

namespace detection {

// The position is the category number, which decode takes from the class column, so the order must
// match the model's classes. The frame code also relies on human being 2 and the face entries
// starting at 3.
const char* const DETECTION_CATEGORIES::names[kCount] = {
    "dog", "cat", "human", "human_face", "pet_face", "stick_out_tongue", "wink", "wink_tongue", "smile_female",
    "smile_male"};

// ---- decoder -------------------------------------------------------------------------------

DetectionYOLOv7::DetectionYOLOv7(const long* input_shape_nchw)
    : strides{8, 16, 32},
      anchors{{{10, 13}, {16, 30}, {33, 23}}, {{30, 61}, {62, 45}, {59, 119}}, {{116, 90}, {156, 198}, {373, 326}}},
      row_offsets{0, 0, 0, 0},
      input_shape{input_shape_nchw[0], input_shape_nchw[1], input_shape_nchw[2], input_shape_nchw[3]},
      conf_threshold(0.25f),
      nms_threshold(0.5f) {
    const int64_t h = input_shape[2], w = input_shape[3];
    for (int head = 0; head < kHeads; ++head) {
        // Each head has one row per anchor and grid cell. A 640 x 640 input has 80 * 80, 40 * 40
        // and 20 * 20 cells, which gives the offsets 0, 19200, 24000 and 25200; the last one is
        // the row count that decode requires.
        const int64_t cells = (h / strides[head]) * (w / strides[head]);
        row_offsets[head + 1] = static_cast<int32_t>(row_offsets[head] + kAnchorsPerHead * cells);
    }
    candidates.reserve(kMaxBoxes);
    kept.reserve(kMaxBoxes);
    grid = std::make_unique<SurvivorGrid>();
}

namespace {

constexpr size_t kLinearScanSurvivors = 48;  // below this a plain scan is cheaper than the grid
constexpr float kGridQueryMargin = 0.01f;  // share of the box size added around a query
constexpr int kMaxGridLevel = 30;
constexpr uint64_t kHashMultiplier = 0x9E3779B97F4A7C15ull;
// Gives bucket numbers 0 to 1023, which must all be valid positions in the grid's head array.
constexpr int kBucketBits = 10;
constexpr uint64_t kCellMask = 0xFFFFFF;

// Power of two at or below the longer side, so a 100 pixel box has level 6 (64 to 127). Sides
// under 1 and NaN go to level 0.
int size_level(const float* box) {
    const float m = std::max(box[2] - box[0], box[3] - box[1]);
    if (!(m >= 1.0f)) return 0;
    return std::min(std::ilogb(m), kMaxGridLevel);
}

// Cells at a level are 2^level pixels wide: 100 at level 6 lies in cell 1. floor keeps negative
// positions in cells of their own, so -1 lies in cell -1 and not in cell 0.
int64_t cell_of(float v, int level) { return static_cast<int64_t>(std::floor(std::ldexp(v, -level))); }

// Packs 8 bits of category, 8 of level and 24 for each cell coordinate. Coordinates wrap at 24
// bits, but two places sharing a key only cost an extra comparison, since the overlap test checks
// the boxes themselves.
uint64_t grid_key(int category, int level, int64_t cx, int64_t cy) {
    return (static_cast<uint64_t>(category & 0xFF) << 56) | (static_cast<uint64_t>(level & 0xFF) << 48) |
           ((static_cast<uint64_t>(cx) & kCellMask) << 24) | (static_cast<uint64_t>(cy) & kCellMask);
}

// Multiplicative hashing: the top bits of the product depend on all bits of the key, so
// neighbouring cells spread over the buckets.
int bucket_of(uint64_t key) { return static_cast<int>((key * kHashMultiplier) >> (64 - kBucketBits)); }

}  // namespace

DetectionYOLOv7::SurvivorGrid::SurvivorGrid() { std::fill(head, head + kBuckets, -1); }

// Resets only the buckets that were filled, found again through the stored keys, so the cost
// follows the number of survivors and not the table size. The keys must therefore stay untouched
// until this has run.
void DetectionYOLOv7::SurvivorGrid::clear() {
    for (int i = 0; i < used_count; ++i) head[bucket_of(key[used[i]])] = -1;
    used_count = 0;
}

// Files the survivor under the one cell that holds its centre, at the level of its own size, and
// puts it at the front of the bucket's chain. survivor is a position in kept, not in candidates.
void DetectionYOLOv7::SurvivorGrid::insert(int32_t survivor, const Candidate& c) {
    const int l = size_level(c.box);
    const float cx = (c.box[0] + c.box[2]) / 2, cy = (c.box[1] + c.box[3]) / 2;
    key[survivor] = grid_key(c.category, l, cell_of(cx, l), cell_of(cy, l));
    const int b = bucket_of(key[survivor]);
    next[survivor] = head[b];
    head[b] = survivor;
    used[used_count++] = survivor;
}

// Above a threshold of one half, the intersection must span more than half of the enclosing
// rectangle in both directions. The sides of the two boxes then differ by less than a factor of
// two, and the survivor's centre lies inside c. So it is enough to search the cells under c at its
// own level and the levels next to it; for a 100 pixel box these are levels 5 to 7. With a lower
// threshold neither holds, and every survivor is scanned.
bool DetectionYOLOv7::suppressed_by_survivor(const Candidate& c) const {
    auto overlaps = [&](int32_t survivor) {
        const Candidate& s = candidates[kept[survivor]];
        return s.category == c.category && calc_iou(s.box, c.box) > nms_threshold;
    };
    // The grid's reasoning holds for thresholds of one half and above.
    if (kept.size() < kLinearScanSurvivors || nms_threshold < 0.5f) {
        for (size_t j = 0; j < kept.size(); ++j) {
            if (overlaps(static_cast<int32_t>(j))) return true;
        }
        return false;
    }
    // The margin keeps a centre that rounding puts just outside the box within the query.
    const float mx = (c.box[2] - c.box[0]) * kGridQueryMargin, my = (c.box[3] - c.box[1]) * kGridQueryMargin;
    const int lc = size_level(c.box);
    for (int l = std::max(lc - 1, 0); l <= lc + 1; ++l) {
        const int64_t x1 = cell_of(c.box[0] - mx, l), x2 = cell_of(c.box[2] + mx, l);
        const int64_t y1 = cell_of(c.box[1] - my, l), y2 = cell_of(c.box[3] + my, l);
        for (int64_t gx = x1; gx <= x2; ++gx) {
            for (int64_t gy = y1; gy <= y2; ++gy) {
                const uint64_t k = grid_key(c.category, l, gx, gy);
                for (int32_t j = grid->head[bucket_of(k)]; j >= 0; j = grid->next[j]) {
                    // Different cells can share a bucket, so the full key is compared before the
                    // costlier overlap test.
                    if (grid->key[j] == k && overlaps(j)) return true;
                }
            }
        }
    }
    return false;
}

// Returns the number of boxes written, best score first and at most kMaxBoxes, so the caller's
// array needs room for that many. Each row holds four box values, an objectness value and then one
// score per class. An output that does not fit the grid gives 0 boxes.
int DetectionYOLOv7::decode(DetectionBox* boxes, const float* predictions, const long* output_shape,
                            const image::PreprocessInfo* info) {
    const long rows = output_shape[1];
    const long k = output_shape[2];
    if (k < kMinRowValues || rows < row_offsets[kHeads]) {
        log::log_error(kTag, "Detector output %ld x %ld does not fit the input (%d rows of at least %d values)",
                       rows, k, row_offsets[kHeads], kMinRowValues);
        return 0;
    }
    const int classes = static_cast<int>(k - 5);
    const float pad_x = static_cast<float>(info->pad_x), pad_y = static_cast<float>(info->pad_y);
    const float rx1 = static_cast<float>(info->crop_x1), ry1 = static_cast<float>(info->crop_y1);
    const float rx2 = static_cast<float>(info->crop_x2), ry2 = static_cast<float>(info->crop_y2);

    candidates.clear();
    for (int head = 0; head < kHeads; ++head) {
        const float stride = static_cast<float>(strides[head]);
        const int64_t gw = input_shape[3] / strides[head];
        const int64_t block = (row_offsets[head + 1] - row_offsets[head]) / kAnchorsPerHead;
        for (int a = 0; a < kAnchorsPerHead; ++a) {
            // Rows are ordered by head, then anchor, then grid row, then grid column, so a block
            // is one anchor's full grid.
            const float* row = predictions + (row_offsets[head] + a * block) * k;
            for (int64_t i = 0; i < block; ++i, row += k) {
                // Objectness only decides whether the row is used; the reported score is the best
                // class value alone. Written as a negated test, it also drops NaN.
                if (!(row[4] >= conf_threshold)) continue;
                if (row[2] * row[3] < kMinAnchorProduct) continue;
                const int64_t gy = i / gw, gx = i - gy * gw;
                // The centre is relative to its cell: with row[0] = 0.5, column 10 and stride 8 it
                // is (1 - 0.5 + 10) * 8 = 84, the middle of 80 to 88. Sizes scale the anchor by 4
                // * v * v, so 0.5 gives the anchor size itself.
                const float cx = (2.0f * row[0] - 0.5f + static_cast<float>(gx)) * stride;
                const float cy = (2.0f * row[1] - 0.5f + static_cast<float>(gy)) * stride;
                const float width = 4.0f * row[2] * row[2] * anchors[head][a][0];
                const float height = 4.0f * row[3] * row[3] * anchors[head][a][1];
                Candidate c;
                c.category = 0;
                c.score = row[5];
                for (int cls = 1; cls < classes; ++cls) {
                    if (row[5 + cls] > c.score) {
                        c.score = row[5 + cls];
                        c.category = cls;
                    }
                }
                // NaN is left in the score only when it stands in the first class, as no later
                // value compares greater. It must not reach the sort, whose comparison needs a
                // consistent order.
                if (std::isnan(c.score)) continue;
                // Back to source pixels first, then cut to the source region.
                cxcywh2xyxy(c.box, cx - pad_x, cy - pad_y, width, height);
                // scale is source pixels per network pixel. A network x of 180 with padding 80,
                // scale 2 and a crop starting at 50 becomes 50 + 100 * 2 = 250.
                c.box[0] = rx1 + c.box[0] * info->scale;
                c.box[1] = ry1 + c.box[1] * info->scale;
                c.box[2] = rx1 + c.box[2] * info->scale;
                c.box[3] = ry1 + c.box[3] * info->scale;
                intersect(c.box, rx1, ry1, rx2, ry2);
                candidates.push_back(c);
            }
        }
    }

    // Best first, so that each candidate needs comparing only with survivors already chosen. kept
    // stores positions in this order, so candidates must not be rearranged afterwards.
    std::sort(candidates.begin(), candidates.end(),
              [](const Candidate& l, const Candidate& r) { return l.score > r.score; });

    // A candidate survives when no better survivor of its category overlaps it too much. Survivors
    // come out best first, so the search stops once the output is full.
    kept.clear();
    grid->clear();
    for (int32_t i = 0; i < static_cast<int32_t>(candidates.size()) && kept.size() < kMaxBoxes; ++i) {
        const Candidate& c = candidates[i];
        // Also removes the boxes that intersect set to zeros because they lie outside the source
        // region.
        if ((c.box[2] - c.box[0]) * (c.box[3] - c.box[1]) < kMinBoxArea) continue;
        if (suppressed_by_survivor(c)) continue;
        // kept.size() is the position that the push_back below gives this survivor, so the insert
        // has to come first.
        grid->insert(static_cast<int32_t>(kept.size()), c);
        kept.push_back(i);
    }

    const int region_w = std::abs(info->crop_x2 - info->crop_x1);
    const int region_h = std::abs(info->crop_y2 - info->crop_y1);
    const int n = static_cast<int>(kept.size());
    for (int i = 0; i < n; ++i) {
        const Candidate& c = candidates[kept[i]];
        DetectionBox& out = boxes[i];
        out.score = c.score;
        out.category = c.category;
        std::copy(c.box, c.box + 4, out.box);
        norm_xyxy(out.box_norm, out.box, region_w, region_h);
    }
    return n;
}

// ---- detector base and registry -------------------------------------------------------------

std::vector<std::unique_ptr<Detector>>& Detector::detectors = *new std::vector<std::unique_ptr<Detector>>();
std::mutex Detector::detectors_mutex;

Detector::Detector(const delegations::ModelOperations& operations) : operations(operations) {}

Detector::~Detector() = default;

void Detector::log(std::ostringstream& stream, const DetectionBox& box) const {
    char buffer[kLogBufferBytes];
    snprintf(buffer, sizeof(buffer), "label=%s conf=%.3f xyxy[%.1f %.1f %.1f %.1f]", get_category_name(box.category),
             box.score, box.box[0], box.box[1], box.box[2], box.box[3]);
    stream << buffer;
}

// The detector stays in the registry, so the ids of the others do not shift.
void Detector::dispose() { operations.dispose(); }

// The registry owns the detector and the caller must not delete it. Growth of the vector moves
// only the owning pointers, so pointers returned earlier stay valid.
Detector* Detector::create(const delegations::ModelOperations& operations) {
    std::lock_guard<std::mutex> lock(detectors_mutex);
    detectors.push_back(std::make_unique<DetectorYOLOv7>(operations));
    return detectors.back().get();
}

Detector* Detector::get_detector(int index) {
    if (index < 0 || static_cast<size_t>(index) >= detectors.size()) return nullptr;
    return detectors[index].get();
}

// The id is the position in the registry, as taken by get_detector; an unknown pointer gives -1.
int Detector::get_detector_id(Detector* detector) {
    std::lock_guard<std::mutex> lock(detectors_mutex);
    for (size_t i = 0; i < detectors.size(); ++i) {
        if (detectors[i].get() == detector) return static_cast<int>(i);
    }
    return -1;
}

const char* Detector::get_category_name(int category) { return DETECTION_CATEGORIES::get_name(category); }

// ---- the concrete detector --------------------------------------------------------------------

DetectorYOLOv7::DetectorYOLOv7(const delegations::ModelOperations& ops) : Detector(ops) {
    log::log_info(kTag, "version: %s", kVersion);
    long nchw[4] = {0, 0, 0, 0};
    operations.get_shape_input_nchw(nchw, 0);
    // The decoder's grid layout is fixed from this shape, so the input shape must be known before
    // the first detect.
    decoder = std::make_unique<DetectionYOLOv7>(nchw);
}

int DetectorYOLOv7::detect(DetectionBox* boxes, const uint8_t* image, const long* shape) {
    return detect(boxes, image, shape,
                  DecodeFunction([this](DetectionBox* b, const float* p, const long* s, const image::PreprocessInfo* i) {
                      return decoder->decode(b, p, s, i);
                  }));
}

// Runs the full detection and then compacts the wanted boxes to the front, keeping their score
// order. boxes therefore needs room for the unfiltered result. Categories outside 0 to 31 are
// ignored, and an empty list gives 0.
int DetectorYOLOv7::detect(DetectionBox* boxes, const uint8_t* image, const long* shape, const int* categories,
                           int count) {
    uint32_t wanted = 0;
    for (int i = 0; i < count; ++i) {
        if (categories[i] >= 0 && categories[i] <= kMaxFilterCategory) wanted |= 1u << categories[i];
    }
    const int n = detect(boxes, image, shape);
    int kept_count = 0;
    for (int i = 0; i < n; ++i) {
        const int32_t c = boxes[i].category;
        // The range is checked before the shift, because shifting a 32-bit value by 32 or more, or
        // by a negative count, is undefined.
        if (c >= 0 && c <= kMaxFilterCategory && (wanted & (1u << c))) boxes[kept_count++] = boxes[i];
    }
    return kept_count;
}

// The steps depend on each other: the letterbox step fills both the input buffer and info,
// inference reads that buffer, and decode needs info to undo the padding and scaling. The inner
// blocks end each timer before the next step starts.
int DetectorYOLOv7::detect(DetectionBox* boxes, const uint8_t* image, const long* shape,
                           const DecodeFunction& decode) {
    long nhwc[4] = {0, 0, 0, 0};
    operations.get_shape_input_nhwc(nhwc, 0);
    float* input = operations.get_buf_input(0);
    const long input_hwc[3] = {nhwc[1], nhwc[2], nhwc[3]};
    image::PreprocessInfo info{};
    {
        utils::TimerContext timer(&letterbox_statistics());
        image::preprocess_letterbox_flag(&info, input, input_hwc, image, shape, kLinearInterpolation);
    }
    {
        utils::TimerContext timer(&inference_statistics());
        operations.inference();
    }
    long output_shape[4] = {0, 0, 0, 0};
    operations.get_shape_output(output_shape, 0);
    const float* predictions = operations.get_buf_output(0);
    utils::TimerContext timer(&decode_statistics());
    return decode(boxes, predictions, output_shape, &info);
}

}  // namespace detection
}  // namespace kp
