/*
 * Runs the detector on each frame in the module's own worker and reduces the result to the boxes
 * that later stages use. add_frame queues the work and stores its future in the frame, process
 * clips, sorts and filters the detections, and visualize draws them on the debug copy once the
 * futures it needs are done. The frame is passed by reference throughout, so its slot must stay
 * held until these tasks have finished.
 */
#include "kp/FrameModule.h"

#include "FrameModuleCommon.h"

#include "kp/log/Logger.h"
#include "kp/vis/Draw.h"

#include <algorithm>
#include <cstdio>
#include <sstream>

namespace kp {
namespace {

// Share of the frame's shorter side: in a 1280 x 720 frame, animals and people need both sides to
// be at least 108 pixels.
constexpr float kMinAnimalSideShare = 0.15f;
constexpr int kMaxPersons = 4;
constexpr size_t kLabelBytes = 64;

void intersect(float* box, float x1, float y1, float x2, float y2) {
    box[0] = std::max(box[0], x1);
    box[1] = std::max(box[1], y1);
    box[2] = std::min(box[2], x2);
    box[3] = std::min(box[3], y2);
    if (!(box[2] - box[0] > 0.0f) || !(box[3] - box[1] > 0.0f)) std::fill(box, box + 4, 0.0f);
}

float norm_area(const detection::DetectionBox& d) {
    return (d.box_norm[2] - d.box_norm[0]) * (d.box_norm[3] - d.box_norm[1]);
}

}  // namespace

FrameModule::FrameModule(const char* worker_name, utils::Worker& debug, utils::Worker& debug_vis)
    : statistics(), worker(worker_name, utils::kWorkerPollMs), debug_worker(debug), debug_vis_worker(debug_vis) {}

FrameModule::~FrameModule() = default;

void FrameModule::visualize(FrameData&) const {}

VideoDetection::VideoDetection(utils::Worker& debug, utils::Worker& debug_vis)
    : FrameModule("worker.detection", debug, debug_vis) {}

// The worker is stopped here because its tasks use members of this class, which are already gone
// when the base destructor runs.
VideoDetection::~VideoDetection() { stop_worker(); }

void VideoDetection::add_frame(FrameData& frame, unsigned flags, long interval) {
    frame.detection_done = worker.add_task(&VideoDetection::process, this, std::ref(frame), interval).share();
    if (flags & kDebugFlagVisualize) {
        frame.detection_vis_done = debug_vis_worker.add_task(&VideoDetection::visualize, this, std::ref(frame)).share();
    } else {
        frame.detection_vis_done = std::shared_future<void>();
    }
}

void VideoDetection::process(FrameData& frame, long /*interval*/) {
    utils::TimerContext timer(&statistics);
    const long shape[3] = {frame.image.rows, frame.image.cols, frame.image.channels()};
    std::fill(frame.track_ids, frame.track_ids + kMaxFrameDetections, 0);

    const int found = detector->detect(detector_output, frame.image.data, shape);
    // Limits the count to the frame's array and treats a negative result as none. The decoder
    // returns the best scores first, so a cut loses the weakest ones.
    const int count = std::min(std::max(found, 0), kMaxFrameDetections);
    std::copy(detector_output, detector_output + count, frame.detections);

    const float cols = static_cast<float>(frame.image.cols), rows = static_cast<float>(frame.image.rows);
    // Clipping comes before sorting so that areas reflect the visible part; boxes without a valid
    // extent become zeros, which also keeps NaN out of the comparison.
    for (int i = 0; i < count; ++i) {
        intersect(frame.detections[i].box, 0.0f, 0.0f, cols, rows);
        intersect(frame.detections[i].box_norm, 0.0f, 0.0f, 1.0f, 1.0f);
    }
    detection::DetectionBox* begin = frame.detections;
    std::sort(begin, begin + count, [](const detection::DetectionBox& a, const detection::DetectionBox& b) {
        return norm_area(a) > norm_area(b);
    });

    // Animals and people too small in the frame are dropped; faces and expressions never are.
    const float min_side = kMinAnimalSideShare * std::min(rows, cols);
    // The stable partition keeps the largest-first order that the limit on people depends on.
    // Negative categories pass here and are removed by the second partition.
    detection::DetectionBox* end = std::stable_partition(begin, begin + count, [min_side](const auto& d) {
        if (d.category >= kFirstFaceCategory || d.category < 0) return true;
        return std::min(d.box[2] - d.box[0], d.box[3] - d.box[1]) >= min_side;
    });
    // At most the four largest people stay.
    int persons = 0;
    // The counter rises only for people, so the fifth and later ones are marked with -1 and other
    // categories are left alone.
    for (detection::DetectionBox* d = begin; d != end; ++d) {
        if (d->category == kHumanCategory && ++persons > kMaxPersons) d->category = -1;
    }
    end = std::stable_partition(begin, end, [](const auto& d) { return d.category >= 0; });
    frame.detection_count = static_cast<int>(end - begin);
}

void VideoDetection::visualize(FrameData& frame) const {
    // This wait has to be first: until submit has finished, the other futures in the slot may
    // still be being assigned.
    wait_if_set(frame.submitted);
    wait_if_set(frame.detection_done);
    wait_if_set(frame.pose_done);
    wait_if_set(frame.debug_copy_done);
    const long shape[3] = {frame.debug_image.rows, frame.debug_image.cols, frame.debug_image.channels()};
    for (int i = 0; i < frame.detection_count; ++i) {
        const detection::DetectionBox& d = frame.detections[i];
        char text[kLabelBytes];
        snprintf(text, sizeof(text), "%s(%d)", detection::DETECTION_CATEGORIES::get_name(d.category),
                 frame.track_ids[i]);
        vis::draw_detection(frame.debug_image.data, shape, d.box, text, d.category, kDefaultThickness);
    }
}

void VideoDetection::debug(const FrameData& frame) const {
    if (frame.detection_count < 1) return;
    // The text is built inside the callable, so the formatting cost arises only if the logger
    // calls it. It refers to the frame directly, which works while commit_frame still holds the
    // slot.
    log::log_verbose(kTag, [this, &frame]() {
        std::ostringstream text;
        text << "Frame=" << frame.record.ts;
        for (int i = 0; i < frame.detection_count; ++i) {
            text << "\n Detected ";
            detector->log(text, frame.detections[i]);
        }
        return text.str();
    });
}

}  // namespace kp
