// The three frame modules: detection, pose (with tracking, face ids and action bytes) and
// keyword classification. add_frame runs on the caller's thread; process on the module's own
// worker; visualize on "worker.debug_vis"; debug on "worker.frame".
#pragma once

#include "kp/FrameData.h"
#include "kp/detection/Detector.h"
#include "kp/tracking/InstanceTracker.h"
#include "kp/utils/Statistics.h"
#include "kp/utils/TaskWorker.h"

#include <cstdint>
#include <functional>

namespace kp {

namespace pose {
class PoseEstimator;
}
namespace keyword {
class Classifier;
}

using LabelFunction = std::function<const char*(int)>;

class FrameModule {
public:
    FrameModule(const char* worker_name, utils::Worker& debug, utils::Worker& debug_vis);
    virtual void process(FrameData& frame, long interval) = 0;
    virtual void visualize(FrameData& frame) const;
    virtual ~FrameModule();
    virtual void add_frame(FrameData& frame, unsigned flags, long interval) = 0;
    virtual void debug(const FrameData& frame) const = 0;

    utils::Statistics statistics;  // processing times in milliseconds

protected:
    // Derived destructors drain the worker first, while their members still exist.
    void stop_worker() { worker.stop(); }

    utils::Worker worker;
    utils::Worker& debug_worker;
    utils::Worker& debug_vis_worker;
};

class VideoDetection : public FrameModule {
public:
    VideoDetection(utils::Worker& debug, utils::Worker& debug_vis);
    ~VideoDetection() override;

    void process(FrameData& frame, long interval) override;
    void visualize(FrameData& frame) const override;
    void add_frame(FrameData& frame, unsigned flags, long interval) override;
    void debug(const FrameData& frame) const override;

    void set_detector(detection::Detector* d) { detector = d; }

    detection::Detector* detector = nullptr;

private:
    // The detector writes up to its own maximum; the best of them are cut to the slot's capacity.
    detection::DetectionBox detector_output[detection::DetectionYOLOv7::kMaxBoxes];
};

class VideoPose : public FrameModule {
public:
    static constexpr int kFeatureLength = 768;

    VideoPose(utils::Worker& debug, utils::Worker& debug_vis);
    ~VideoPose() override;

    void process(FrameData& frame, long interval) override;
    void visualize(FrameData& frame) const override;
    void add_frame(FrameData& frame, unsigned flags, long interval) override;
    void debug(const FrameData& frame) const override;

    void set_pose_estimator(pose::PoseEstimator* e) { estimator = e; }
    void set_delegator_label(const LabelFunction& l) { label = l; }

    // Gives each face box the track id of the person whose face keypoints it holds, and turns
    // expression detections into that person's action bytes.
    void update_face_id(FrameData& frame) const;

    static void convert(PackedFrameData::packed_pose_t& out, const Pose83i& in);
    static void convert(Pose83f& out, const PackedFrameData::packed_pose_t& in);

    // The sampling rate handed to the tracker: the table value nearest to 1,000,000 / interval
    // (the smaller on a tie); 30 when the interval is not positive.
    static float select_frame_rate(long interval_us);

    // Next track identifier, carried across sequences and engines; touched by pose threads only.
    static uint16_t next_track_id;

    pose::PoseEstimator* estimator = nullptr;
    tracking::InstanceTracker tracker;
    LabelFunction label;
};

class VideoKeyword : public FrameModule {
public:
    static constexpr float kKeywordThreshold = 0.125f;

    VideoKeyword(utils::Worker& debug, utils::Worker& debug_vis);
    ~VideoKeyword() override;

    void process(FrameData& frame, long interval) override;
    void add_frame(FrameData& frame, unsigned flags, long interval) override;
    void debug(const FrameData& frame) const override;
    virtual void set_delegator_label(const LabelFunction& l) { label = l; }

    void set_keyword_classifier(keyword::Classifier* c) { classifier = c; }

    LabelFunction label;
    keyword::Classifier* classifier = nullptr;
};

}  // namespace kp
