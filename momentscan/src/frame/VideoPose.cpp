/*
 * Estimates a pose for each human detection of a frame, gives it a track id and fills its action
 * bytes from hand gestures and face detections. process waits for the detections, builds
 * record.poses, runs the tracker and then lets update_face_id tie faces to poses. visualize draws
 * the finished poses on another worker, and debug logs them. The track numbering lives in a static
 * counter, so it carries on from one sequence to the next.
 */
#include "kp/FrameModule.h"

#include "FrameModuleCommon.h"

#include "kp/action_static/HandGestures.h"
#include "kp/log/Logger.h"
#include "kp/pose/PoseEstimator.h"
#include "kp/vis/Draw.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <sstream>

namespace kp {
namespace {

constexpr int kFirstExpressionCategory = 5;
constexpr float kConfidentKeypoint = 0.5f;
constexpr int kMinConfidentKeypoints = 6;
constexpr int kGestureCount = 8;
constexpr float kActionByteScale = 200.0f;
constexpr int kFaceFirstKeypoint = 63;
constexpr int kFaceLastKeypoint = 82;
constexpr double kMicrosecondsPerSecond = 1000000.0;
constexpr float kDefaultFrameRate = 30.0f;
constexpr float kFrameRates[] = {1, 2, 3, 5, 6, 10, 15, 30};
constexpr size_t kPoseTextBytes = 1024;

// Action bytes: 18 tongue, 19 wink, 20 smile.
constexpr int kActionTongue = 18;
constexpr int kActionWink = 19;
constexpr int kActionSmile = 20;

// Scales by 200 and drops the fraction, so 0.5 gives 100 and scores from about 1.275 up give 255.
// The negated test also turns NaN into 0 before it can reach the cast.
uint8_t truncated_action_byte(float score) {
    const float v = score * kActionByteScale;
    if (!(v > 0.0f)) return 0;
    return v >= 255.0f ? 255 : static_cast<uint8_t>(v);
}

// Rounds before the limits are applied: 0.778 scales to 155.6 and gives 156 here, but 155 in the
// truncating form.
uint8_t rounded_action_byte(float score) {
    const float v = std::round(score * kActionByteScale);
    if (!(v > 0.0f)) return 0;
    return v >= 255.0f ? 255 : static_cast<uint8_t>(v);
}

// Action offsets an expression category sets; count is 0 for other categories.
int expression_offsets(int category, int* offsets) {
    switch (category) {
        case 5: offsets[0] = kActionTongue; return 1;
        case 6: offsets[0] = kActionWink; return 1;
        case 7: offsets[0] = kActionTongue; offsets[1] = kActionWink; return 2;
        case 8:
        case 9: offsets[0] = kActionSmile; return 1;
        default: return 0;
    }
}

}  // namespace

// Shared by all VideoPose objects. A tracker reset starts from this number, so a new sequence does
// not reuse the ids just given out.
uint16_t VideoPose::next_track_id = 1;

VideoPose::VideoPose(utils::Worker& debug, utils::Worker& debug_vis)
    : FrameModule("worker.pose_estimation", debug, debug_vis),
      tracker(),
      label(detection::DETECTION_CATEGORIES::get_name) {}

VideoPose::~VideoPose() { stop_worker(); }

void VideoPose::add_frame(FrameData& frame, unsigned flags, long interval) {
    // pose_done must be set before the drawing task is queued, because visualize reads it from the
    // frame on another worker.
    frame.pose_done = worker.add_task(&VideoPose::process, this, std::ref(frame), interval).share();
    if (flags & kDebugFlagVisualize) {
        frame.pose_vis_done = debug_vis_worker.add_task(&VideoPose::visualize, this, std::ref(frame)).share();
    } else {
        // An empty future replaces one that an earlier use of the same frame object may have left
        // behind.
        frame.pose_vis_done = std::shared_future<void>();
    }
}

// Picks the listed rate nearest to the measured one. An interval of 125000 us is 8 fps, equally
// far from 6 and 10; the strict comparison keeps the earlier entry, 6. Anything faster than 30 fps
// gives 30, and a non-positive interval gives the default.
float VideoPose::select_frame_rate(long interval_us) {
    if (interval_us <= 0) return kDefaultFrameRate;
    const double f = kMicrosecondsPerSecond / static_cast<double>(interval_us);
    float best = kFrameRates[0];
    for (float rate : kFrameRates) {
        if (std::fabs(rate - f) < std::fabs(best - f)) best = rate;
    }
    return best;
}

// Leaves out.actions untouched, so the caller has to clear the record first, as process does.
void VideoPose::convert(PackedFrameData::packed_pose_t& out, const Pose83i& in) {
    std::copy(in.keypoints, in.keypoints + PackedFrameData::kPoseKeypoints, out.keypoints);
    out.area = in.instance.area;
    out.category = in.instance.category;
    out.confidence = in.instance.confidence;
    out.track_id = in.instance.track_id;
}

// Rebuilds the integer pose first, because unpack_pose takes that type and not the packed record.
void VideoPose::convert(Pose83f& out, const PackedFrameData::packed_pose_t& in) {
    Pose83i packed;
    std::copy(in.keypoints, in.keypoints + PackedFrameData::kPoseKeypoints, packed.keypoints);
    packed.instance.area = in.area;
    packed.instance.category = in.category;
    packed.instance.confidence = in.confidence;
    packed.instance.track_id = in.track_id;
    unpack_pose(out, packed);
}

void VideoPose::process(FrameData& frame, long interval) {
    // The detection count, boxes and scores read below are ready once this future is.
    wait_if_set(frame.detection_done);
    // Only the first frame of a sequence restarts tracking; a repeated time stamp does not.
    if (frame.sequence_begin) tracker.reset_tracking(next_track_id == 0 ? 1 : next_track_id);

    const long shape[3] = {frame.image.rows, frame.image.cols, frame.image.channels()};
    std::vector<PackedFrameData::packed_pose_t>& poses = frame.record.poses;
    poses.clear();
    poses.reserve(static_cast<size_t>(std::max(frame.detection_count, 0)));
    // Maps a pose index to its detection index. The two differ as soon as a detection is skipped:
    // if detection 0 is a face and 1 and 2 are humans, poses 0 and 1 map to 1 and 2.
    int pose_detection[kMaxFrameDetections] = {};

    for (int i = 0; i < frame.detection_count; ++i) {
        const detection::DetectionBox& d = frame.detections[i];
        if (d.category != kHumanCategory) continue;
        utils::TimerContext timer(&statistics);

        Pose83f pose{};
        float feature[kFeatureLength] = {};
        estimator->estimate(pose, feature, kFeatureLength, frame.image.data, shape, d.box);
        const int confident = static_cast<int>(std::count_if(std::begin(pose.keypoints), std::end(pose.keypoints),
                                                             [](const Keypoint2Df& k) { return k.confidence > kConfidentKeypoint; }));
        // Too few keypoints above 0.5 drop the detection before it reaches the tracker or the pose
        // list, so both hold the same set of people.
        if (confident < kMinConfidentKeypoints) continue;

        pose.instance.category = kHumanCategory;
        pose.instance.track_id = 0;
        pose.instance.area = (d.box_norm[2] - d.box_norm[0]) * (d.box_norm[3] - d.box_norm[1]);
        pose.instance.confidence = d.score;
        Pose83i packed;
        pack_pose(packed, pose);
        PackedFrameData::packed_pose_t record;
        std::memset(&record, 0, sizeof(record));
        convert(record, packed);

        // The detection index goes along with the target; the track ids are read back below by
        // that same index.
        tracker.add_target(d.box_norm, feature, kFeatureLength, i);

        action_frame_entry_t gestures[kGestureCount] = {};
        detect_hand_gestures_once(gestures, kGestureCount, pose, d.box);
        // Gestures take action bytes 0 to 7. The expression bytes 18 to 20 stay 0 until
        // update_face_id sets them.
        for (int k = 0; k < kGestureCount; ++k) record.actions[k] = truncated_action_byte(gestures[k].score);

        pose_detection[poses.size()] = i;
        poses.push_back(record);
    }

    // Called even when no target was added, so the tracker is also told about frames without
    // people.
    tracker.track_target(frame.track_ids, select_frame_rate(interval));
    // The poses need their ids before update_face_id runs, since it copies them on to the faces.
    for (size_t p = 0; p < poses.size(); ++p) poses[p].track_id = frame.track_ids[pose_detection[p]];
    update_face_id(frame);
    // 0 means "not tracked", so the numbering never resumes there.
    next_track_id = tracker.next_id == 0 ? 1 : tracker.next_id;
}

// Ties each face detection to the pose with the most face keypoints (63 to 82) inside the face
// box. Equal counts go to the earlier pose, and a face that contains none of these keypoints keeps
// its track id entry as it was. The box includes its left and top edges but not its right and
// bottom ones.
void VideoPose::update_face_id(FrameData& frame) const {
    std::vector<PackedFrameData::packed_pose_t>& poses = frame.record.poses;
    for (int i = 0; i < frame.detection_count; ++i) {
        const detection::DetectionBox& d = frame.detections[i];
        if (d.category < kFirstFaceCategory) continue;
        const cv::Rect2f r = xyxy2rect2f(d.box);
        int winner = -1;
        int winner_count = 0;
        for (size_t p = 0; p < poses.size(); ++p) {
            int inside = 0;
            for (int k = kFaceFirstKeypoint; k <= kFaceLastKeypoint; ++k) {
                const Keypoint2Di& kp = poses[p].keypoints[k];
                const float x = kp.x, y = kp.y;
                if (kp.confidence >= 1 && x >= r.x && x < r.x + r.width && y >= r.y && y < r.y + r.height) ++inside;
            }
            if (inside > winner_count) {
                winner_count = inside;
                winner = static_cast<int>(p);
            }
        }
        if (winner < 0) continue;
        frame.track_ids[i] = poses[winner].track_id;
        // Face categories below 5 take over the track id but set no action byte.
        if (d.category < kFirstExpressionCategory) continue;
        int offsets[2];
        const int n = expression_offsets(d.category, offsets);
        // Category 7 with a score of 0.9 writes 180 to bytes 18 and 19. A later face matched to
        // the same pose overwrites a byte they share.
        for (int o = 0; o < n; ++o) poses[winner].actions[offsets[o]] = rounded_action_byte(d.score);
    }
}

// Runs on the visualization worker, so these futures must be ready before the poses are read and
// debug_image is drawn on.
void VideoPose::visualize(FrameData& frame) const {
    wait_if_set(frame.submitted);
    wait_if_set(frame.pose_done);
    wait_if_set(frame.debug_copy_done);
    wait_if_set(frame.detection_vis_done);
    const long shape[3] = {frame.debug_image.rows, frame.debug_image.cols, frame.debug_image.channels()};
    for (const auto& record : frame.record.poses) {
        Pose83f pose;
        convert(pose, record);
        vis::draw_pose(frame.debug_image.data, shape, pose, kDefaultThickness);
    }
}

void VideoPose::debug(const FrameData& frame) const {
    const auto& poses = frame.record.poses;
    for (size_t p = 0; p < poses.size(); ++p) {
        log::log_verbose(kTag, [this, &frame, &poses, p]() {
            const char* name = label ? label(poses[p].category) : nullptr;
            char head[kPoseTextBytes];
            // The printed id is the position of the pose in this frame's list, not its track id.
            snprintf(head, sizeof(head), "Frame=%ld\n  keypoints: label=%s id=%d", static_cast<long>(frame.record.ts),
                     name ? name : "", static_cast<int>(p));
            std::ostringstream text;
            text << head;
            Pose83f pose;
            convert(pose, poses[p]);
            estimator->log(text, pose);
            return text.str();
        });
    }
}

}  // namespace kp
