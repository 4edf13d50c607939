/*
 * Runs the detection, pose and keyword modules together on one frame and checks what they leave in
 * it. A fake detector returns canned boxes and a fake pose estimator derives keypoints from the
 * box it is given, so each expected value can be worked out by hand. Most tests set the boxes,
 * call analyse, which hands the frame to the three modules and waits for their futures, and then
 * read the shared frame. The last test sends the modules through the frame ring instead, to check
 * the drawing path and the commit step.
 */
#include "kp/FrameData.h"
#include "kp/FrameModule.h"
#include "kp/keyword/Classifier.h"
#include "kp/log/Logger.h"
#include "kp/pose/PoseEstimator.h"

#include "FakeModel.h"

#include <platform/LogCapture.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <sstream>
#include <vector>

namespace frame_modules_threads_test {

namespace {

using kp::FrameData;
using kp::detection::DetectionBox;

constexpr int kRows = 360;
constexpr int kCols = 640;
// Category numbers as the detector reports them; people, animals and faces are filtered by
// different rules below.
constexpr int kDog = 0, kHuman = 2, kFace = 3, kWinkTongue = 7, kSmileFemale = 8;

// Corners are in frame pixels, and the normalised copy is divided by the frame size without
// clipping. A box outside the frame therefore also has normalised values outside 0..1.
DetectionBox box_of(int category, float score, float x1, float y1, float x2, float y2) {
    DetectionBox d{score, category, {x1, y1, x2, y2}, {x1 / kCols, y1 / kRows, x2 / kCols, y2 / kRows}};
    return d;
}

// Returns canned boxes; the host's detector stands behind the same interface.
class FakeDetector : public kp::detection::Detector {
public:
    // The base class gets empty operations, which is enough because both detect overrides answer
    // without a model.
    FakeDetector() : Detector(kp::delegations::ModelOperations()) {}
    int detect(DetectionBox* boxes, const uint8_t*, const long*) override {
        // The lock lets a test replace the canned boxes while a module's thread may be reading
        // them.
        std::lock_guard<std::mutex> lock(mutex);
        // Copies without a limit, so the caller's buffer must hold as many boxes as the test has
        // set.
        std::copy(canned.begin(), canned.end(), boxes);
        return static_cast<int>(canned.size());
    }
    int detect(DetectionBox* boxes, const uint8_t* image, const long* shape, const int*, int) override {
        // The category filter is ignored, so canned boxes reach the module unfiltered.
        return detect(boxes, image, shape);
    }
    void set(std::vector<DetectionBox> boxes) {
        std::lock_guard<std::mutex> lock(mutex);
        canned = std::move(boxes);
    }

private:
    std::mutex mutex;
    std::vector<DetectionBox> canned;
};

// Puts every keypoint in the middle of the box and the face keypoints near its top; boxes
// narrower than weak_below_width get only five confident keypoints.
class FakePoseEstimator : public kp::pose::PoseEstimator {
public:
    FakePoseEstimator() : PoseEstimator(kp::delegations::ModelOperations()) {}
    int estimate(kp::Pose21f&, const uint8_t*, const long*, const float*) override { return 0; }
    int estimate(kp::Pose83f& pose, const uint8_t*, const long*, const float* box) override {
        const float cx = (box[0] + box[2]) / 2, cy = (box[1] + box[3]) / 2;
        // Strictly narrower: a box exactly as wide as the limit is not weak.
        const bool weak = box[2] - box[0] < weak_below_width;
        // In a weak box keypoints 0 to 4 keep 0.9 and the others get 0.2, which makes exactly five
        // confident ones.
        for (int k = 0; k < 83; ++k) pose.keypoints[k] = kp::Keypoint2Df{cx, cy, (weak && k >= 5) ? 0.2f : 0.9f};
        // Must come after the loop above, because it overwrites the face keypoints with a point 10
        // pixels below the top edge.
        for (int k = 63; k <= 82; ++k) pose.keypoints[k] = kp::Keypoint2Df{cx, box[1] + 10, weak ? 0.2f : 0.9f};
        return 0;
    }
    int estimate(kp::Pose21f& pose, float*, int, const uint8_t* image, const long* shape, const float* box) override {
        return estimate(pose, image, shape, box);
    }
    int estimate(kp::Pose83f& pose, float* feature, int length, const uint8_t* image, const long* shape,
                 const float* box) override {
        // The feature is the same for every person, so it cannot help to tell people apart.
        std::fill(feature, feature + length, 0.5f);
        return estimate(pose, image, shape, box);
    }
    void log(std::ostringstream& s, const kp::Pose21f&) const override { s << " hand"; }
    void log(std::ostringstream& s, const kp::Pose83f& pose) const override { s << " nose x=" << pose.keypoints[0].x; }

    // No box is narrower than 0, so by default no person is weak.
    float weak_below_width = 0.0f;
};

class FrameModulesThreads : public ::testing::Test {
protected:
    void SetUp() override {
        keyword_model = std::make_shared<testmodel::FakeModel>(8, 8);
        keyword_model->outputs[0].shape[0] = 1;
        keyword_model->outputs[0].shape[1] = kp::keyword::kClassCount;
        // Logits this low yield no keyword, so tests see keywords only after raising single
        // classes.
        keyword_model->outputs[0].data.assign(kp::keyword::kClassCount, -50.0f);
        classifier = kp::keyword::Classifier::create(testmodel::make_operations(keyword_model));

        detection.set_detector(&detector);
        pose.set_pose_estimator(&estimator);
        keyword.set_keyword_classifier(classifier);
        frame->image.create(kRows, kCols, CV_8UC3);
        frame->image.setTo(cv::Scalar(10, 20, 30));
        // The logger is shared by the whole process, so a level changed by one test has to be put
        // back for the next.
        saved_level = kp::log::Logger::get_logger().get_level();
    }

    void TearDown() override {
        kp::log::Logger::get_logger().set_level(saved_level);
        // The workers are stopped while the modules and the frame still exist; those are destroyed
        // after this method.
        debug_vis.stop();
        debug.stop();
    }

    // Runs the three modules on the frame and waits for them.
    void analyse(int64_t ts, long interval, bool sequence_begin) {
        // The same frame is used again on each call, so results of the previous call are replaced
        // and have to be read before it.
        frame->record.ts = ts;
        frame->sequence_begin = sequence_begin;
        detection.add_frame(*frame, 0, interval);
        pose.add_frame(*frame, 0, interval);
        keyword.add_frame(*frame, 0, interval);
        // All three waits are needed: until then the modules may still be writing to the frame.
        frame->detection_done.wait();
        frame->pose_done.wait();
        frame->keyword_done.wait();
    }

    std::vector<int> categories() const {
        std::vector<int> out;
        for (int i = 0; i < frame->detection_count; ++i) out.push_back(frame->detections[i].category);
        return out;
    }

    int32_t saved_level = 0;
    std::shared_ptr<testmodel::FakeModel> keyword_model;
    kp::keyword::Classifier* classifier = nullptr;
    FakeDetector detector;
    FakePoseEstimator estimator;
    // The workers and the fakes are declared before the modules that use them, so they are
    // constructed earlier and destroyed later.
    kp::utils::Worker debug{"worker.debug", kp::utils::kWorkerPollMs};
    kp::utils::Worker debug_vis{"worker.debug_vis", kp::utils::kWorkerPollMs};
    kp::VideoDetection detection{debug, debug_vis};
    kp::VideoPose pose{debug, debug_vis};
    kp::VideoKeyword keyword{debug, debug_vis};
    std::unique_ptr<FrameData> frame = std::make_unique<FrameData>();
};

TEST_F(FrameModulesThreads, OnlyTheFourLargestPeopleKeepTheirPoses) {
    std::vector<DetectionBox> boxes;
    // Six people 60..110 pixels wide, given smallest first; a face rides along.
    for (int i = 0; i < 6; ++i) {
        // Sides of 60 to 110 pixels are all above the size limit for people, so it is the count of
        // four that removes two of them.
        const float side = 60.0f + 10.0f * i;
        boxes.push_back(box_of(kHuman, 0.9f, 100.0f * i, 100, 100.0f * i + side, 100 + side));
    }
    boxes.push_back(box_of(kFace, 0.8f, 600, 10, 630, 40));
    detector.set(boxes);
    analyse(1000, 0, true);

    // The order is largest first, not the order given, and the face does not use up one of the
    // four places.
    EXPECT_EQ(categories(), (std::vector<int>{kHuman, kHuman, kHuman, kHuman, kFace}));
    for (int i = 0; i < 4; ++i) {
        // The widths left are 110, 100, 90 and 80.
        EXPECT_FLOAT_EQ(frame->detections[i].box[2] - frame->detections[i].box[0], 110.0f - 10.0f * i);
    }
    ASSERT_EQ(frame->record.poses.size(), 4u);
    for (const auto& p : frame->record.poses) {
        EXPECT_EQ(p.category, kHuman);
        // Confidence is stored as a percentage: 0.9 becomes 90.
        EXPECT_EQ(p.confidence, 90);
        EXPECT_NE(p.track_id, 0);
    }
    // Area share of the largest person: (110 / 640) x (110 / 360) x 10000, rounded.
    EXPECT_EQ(frame->record.poses[0].area, 525);
}

TEST_F(FrameModulesThreads, SmallAnimalsAndPeopleGoFacesOfTheSameSizeStay) {
    // The smaller frame side is 360, so people and animals need a smaller side of 54 pixels.
    detector.set({box_of(kHuman, 0.9f, 10, 10, 63.9f, 200), box_of(kFace, 0.9f, 100, 10, 153.9f, 63.9f),
                  box_of(kDog, 0.9f, 200, 10, 255, 65), box_of(kHuman, 0.9f, 300, 10, 360, 100)});
    analyse(0, 0, true);
    EXPECT_EQ(categories(), (std::vector<int>{kHuman, kDog, kFace}));
    // The dog stays among the detections but gets no pose record.
    EXPECT_EQ(frame->record.poses.size(), 1u);
}

TEST_F(FrameModulesThreads, BoxesAreCutToTheFrame) {
    detector.set({box_of(kDog, 0.9f, -20, -10, 100, 400)});
    analyse(0, 0, true);
    ASSERT_EQ(frame->detection_count, 1);
    const DetectionBox& d = frame->detections[0];
    EXPECT_FLOAT_EQ(d.box[0], 0);
    EXPECT_FLOAT_EQ(d.box[1], 0);
    EXPECT_FLOAT_EQ(d.box[3], kRows);
    // The canned normalised values were -10 / 360 and 400 / 360, so they have to be corrected
    // along with the pixel box.
    EXPECT_FLOAT_EQ(d.box_norm[1], 0);
    EXPECT_FLOAT_EQ(d.box_norm[3], 1);
}

TEST_F(FrameModulesThreads, DetectorResultsBeyondTheSlotAreCut) {
    std::vector<DetectionBox> boxes;
    for (int i = 0; i < kp::detection::DetectionYOLOv7::kMaxBoxes; ++i) {
        // Width and score fall together, from 100 pixels downwards, so sorting by size and sorting
        // by score give the same order.
        boxes.push_back(box_of(kFace, 1.0f - 0.001f * i, 1.0f * i, 0, 1.0f * i + 100 - 0.1f * i, 100));
    }
    detector.set(boxes);
    analyse(0, 0, true);
    EXPECT_EQ(frame->detection_count, kp::kMaxFrameDetections);
    // The 300 best (largest here) stay, largest first; track ids behind them are intact.
    EXPECT_FLOAT_EQ(frame->detections[299].score, 1.0f - 0.001f * 299);
    // Faces without a person have track id 0. Another value here would mean that surplus boxes ran
    // over the ids.
    for (int i = 0; i < kp::kMaxFrameDetections; ++i) ASSERT_EQ(frame->track_ids[i], 0);
    EXPECT_TRUE(frame->keyword_done.valid());
}

TEST_F(FrameModulesThreads, FacesTakeTheirPersonsIdAndExpressionsBecomeActionBytes) {
    // The left box covers 25000 square pixels and the right one 33600. Their face keypoints sit at
    // (100, 60) and (360, 60).
    const DetectionBox left = box_of(kHuman, 0.9f, 50, 50, 150, 300);
    const DetectionBox right = box_of(kHuman, 0.8f, 300, 50, 420, 330);
    // Face keypoints sit at (box centre x, top + 10).
    detector.set({left, right, box_of(kWinkTongue, 0.6f, 340, 40, 380, 80), box_of(kFace, 0.9f, 80, 40, 120, 80),
                  box_of(kSmileFemale, 0.5f, 500, 10, 540, 50)});
    analyse(0, 0, true);
    ASSERT_EQ(frame->record.poses.size(), 2u);
    const auto& right_pose = frame->record.poses[0];  // the larger (right) box sorts first
    const auto& left_pose = frame->record.poses[1];
    ASSERT_EQ(frame->detections[0].category, kHuman);
    EXPECT_FLOAT_EQ(frame->detections[0].box[0], 300);
    EXPECT_NE(left_pose.track_id, right_pose.track_id);
    EXPECT_NE(left_pose.track_id, 0);

    for (int i = 0; i < frame->detection_count; ++i) {
        const DetectionBox& d = frame->detections[i];
        if (d.category == kWinkTongue) {
            EXPECT_EQ(frame->track_ids[i], right_pose.track_id);
        } else if (d.category == kFace) {
            EXPECT_EQ(frame->track_ids[i], left_pose.track_id);
        } else if (d.category == kSmileFemale) {
            // An unmatched face keeps id 0, the value that stands for no track.
            EXPECT_EQ(frame->track_ids[i], 0);  // no face keypoints inside
        }
    }
    // One expression can fill two action bytes: this category sets both slot 18 and slot 19 to the
    // same value.
    EXPECT_EQ(right_pose.actions[18], 120);  // tongue: 0.6 x 200
    EXPECT_EQ(right_pose.actions[19], 120);  // wink
    EXPECT_EQ(right_pose.actions[20], 0);
    // The left person's matching face is a plain one, which leaves the expression slots at 0.
    for (int a = 18; a <= 20; ++a) EXPECT_EQ(left_pose.actions[a], 0);
    for (int b = 0; b < 41; ++b) EXPECT_EQ(right_pose.reserved[b], 0);
}

TEST_F(FrameModulesThreads, PersonWithFiveConfidentKeypointsGetsNoRecord) {
    // The first box is 80 wide and counts as weak, the second is 100 wide and does not.
    estimator.weak_below_width = 90;
    detector.set({box_of(kHuman, 0.9f, 0, 0, 80, 200), box_of(kHuman, 0.9f, 200, 0, 300, 200)});
    analyse(0, 0, true);
    ASSERT_EQ(frame->record.poses.size(), 1u);
    // The larger person is sorted to index 0, so index 1 is the weak one. It stays a detection
    // although it has no record.
    EXPECT_EQ(frame->track_ids[1], 0);  // the weak person is not tracked
}

struct RateCase {
    // Microseconds between frames. 250000 means 4 frames a second and selects 3; 133333 means
    // about 7.5 and selects 6.
    long interval_us;
    float rate;
};

class FrameRateTable : public ::testing::TestWithParam<RateCase> {};

TEST_P(FrameRateTable, NearestRateSmallerOnTie) {
    EXPECT_FLOAT_EQ(kp::VideoPose::select_frame_rate(GetParam().interval_us), GetParam().rate);
}

INSTANTIATE_TEST_SUITE_P(Table, FrameRateTable,
                         ::testing::Values(RateCase{33333, 30}, RateCase{40000, 30}, RateCase{100000, 10},
                                           RateCase{1000000, 1}, RateCase{2000000, 1}, RateCase{80000, 10},
                                           RateCase{250000, 3}, RateCase{133333, 6}, RateCase{0, 30},
                                           RateCase{-40000, 30}));

TEST_F(FrameModulesThreads, TrackingRestartsOnlyAtTheFirstFrameOfASequence) {
    detector.set({box_of(kHuman, 0.9f, 100, 50, 200, 300)});
    analyse(0, 0, true);
    const uint16_t first = frame->record.poses.at(0).track_id;
    // The same box one frame later has to continue the track.
    analyse(33333, 33333, false);
    EXPECT_EQ(frame->record.poses.at(0).track_id, first);
    analyse(33333, 0, false);  // repeated time stamp: same sequence, same track
    EXPECT_EQ(frame->record.poses.at(0).track_id, first);
    analyse(0, 0, true);  // a new sequence: numbering goes on
    // Tracks are forgotten at the start of a sequence but the counter is not reset, so ids from
    // two sequences do not collide right away.
    EXPECT_EQ(frame->record.poses.at(0).track_id, static_cast<uint16_t>(first + 1));
}

TEST_F(FrameModulesThreads, TrackIdsSkipZeroWhenTheyWrap) {
    // The counter is shared by all instances. It is set before the frame is handed over, so no
    // module is using it yet.
    kp::VideoPose::next_track_id = 65535;
    detector.set({box_of(kHuman, 0.9f, 10, 50, 200, 300), box_of(kHuman, 0.9f, 300, 50, 450, 300)});
    analyse(0, 0, true);
    ASSERT_EQ(frame->record.poses.size(), 2u);
    // The wider person comes first and takes the last 16-bit number. The next one would be 0,
    // which means no track, so it gets 1.
    EXPECT_EQ(frame->record.poses[0].track_id, 65535);
    EXPECT_EQ(frame->record.poses[1].track_id, 1);
    EXPECT_EQ(kp::VideoPose::next_track_id, 2);
}

TEST_F(FrameModulesThreads, KeywordsAreStoredAndTheirDebugTextNamesLabelledOnes) {
    // The bytes noted here agree with 200 x sigmoid(logit): 7 gives 199.8 and 1 gives 146.2.
    keyword_model->outputs[0].data[40] = 7.0f;    // byte 200
    keyword_model->outputs[0].data[12] = 1.0f;    // byte 146
    keyword_model->outputs[0].data[900] = 7.0f;   // byte 200, same label as 40
    keyword_model->outputs[0].data[1300] = 7.0f;  // no label
    // Keywords come from the whole frame and need no detected box.
    detector.set({});
    analyse(42, 0, true);
    // All four are stored, the one without a label too; labels matter to the debug text alone.
    ASSERT_EQ(frame->record.keywords.size(), 4u);
    // Class 12 is stored first although its byte is the lowest.
    EXPECT_EQ(frame->record.keywords[0].class_index, 12);

    kp::log::Logger::get_logger().set_level(kp::log::LOG_LEVEL_DEBUG);
    keyword.set_delegator_label([](int c) -> const char* {
        if (c == 40 || c == 900) return "dog";
        if (c == 12) return "camping";
        return nullptr;
    });
    platform::ScopedLogCapture capture;
    keyword.debug(*frame);
    // The stronger label comes first, the two classes named dog appear once, and the class without
    // a label is left out.
    EXPECT_TRUE(capture.contains("video-highlight", "Frame=42 keywords: dog camping"));

    keyword.set_delegator_label([](int) -> const char* { return nullptr; });
    // Removes the earlier line, so the check below sees this call's output alone.
    capture.clear();
    keyword.debug(*frame);
    // With no label at all the line is still written, with an empty list.
    EXPECT_TRUE(capture.contains("video-highlight", "Frame=42 keywords: "));
}

TEST_F(FrameModulesThreads, DebugTextsOfDetectionAndPoseAtVerbose) {
    detector.set({box_of(kHuman, 0.9f, 100, 50, 200, 300)});
    analyse(7, 0, true);
    platform::ScopedLogCapture capture;
    detection.debug(*frame);
    pose.debug(*frame);
    EXPECT_TRUE(capture.lines().empty());  // verbose is off at the default level

    kp::log::Logger::get_logger().set_level(kp::log::LOG_LEVEL_VERBOSE);
    detection.debug(*frame);
    pose.debug(*frame);
    EXPECT_TRUE(capture.contains("video-highlight",
                                 "Frame=7\n Detected label=human conf=0.900 xyxy[100.0 50.0 200.0 300.0]"));
    // The id in this text is not the track number, since those skip 0. The nose is at the box
    // centre, (100 + 200) / 2.
    EXPECT_TRUE(capture.contains("video-highlight", "Frame=7\n  keypoints: label=human id=0 nose x=150"));
}

// The modules inside the frame ring, with and without the visualisation flag.
TEST_F(FrameModulesThreads, VisualisationPathDrawsOnlyWithFlagBit4) {
    kp::utils::Worker frame_worker("worker.frame", kp::utils::kWorkerPollMs);
    kp::FrameRing ring;
    kp::FrameModule* modules[3] = {&detection, &pose, &keyword};
    std::vector<kp::PackedFrameData> sequence;
    std::vector<uint8_t> shown;
    unsigned flags = 0;
    // Captures local variables by reference, so they must outlive the commit of both frames.
    auto commit = [&](FrameData& slot) {
        kp::FrameRing::commit_frame(slot, flags, modules, 3, sequence, nullptr,
                                    [&shown](const uint8_t* data, long bytes) { shown.assign(data, data + bytes); });
    };
    detector.set({box_of(kHuman, 0.9f, 100, 50, 200, 300)});

    // A uniform 40 in every byte, so any other value in the shown image must come from drawing.
    std::memset(ring.get_next_frame_buffer(kCols, kRows), 40, kRows * kCols * 3);
    FrameData& plain = ring.submit(0, flags, 0, true, modules, 3, debug_vis, frame_worker, commit);
    // The flags are changed further down and the commit reads them by reference, so this frame has
    // to be finished first.
    plain.commit_done.wait();
    // Without the flag the drawing and copying steps are not even scheduled, so their futures stay
    // empty.
    EXPECT_FALSE(plain.detection_vis_done.valid());
    EXPECT_FALSE(plain.pose_vis_done.valid());
    EXPECT_FALSE(plain.debug_copy_done.valid());
    EXPECT_TRUE(shown.empty());

    flags = kp::kDebugFlagVisualize;
    std::memset(ring.get_next_frame_buffer(kCols, kRows), 40, kRows * kCols * 3);
    FrameData& drawn = ring.submit(33333, flags, 33333, false, modules, 3, debug_vis, frame_worker, commit);
    drawn.commit_done.wait();
    EXPECT_TRUE(drawn.detection_vis_done.valid());
    EXPECT_TRUE(drawn.pose_vis_done.valid());
    // The viewer receives the complete image, three bytes per pixel without padding.
    ASSERT_EQ(shown.size(), static_cast<size_t>(kRows * kCols * 3));
    const long changed = std::count_if(shown.begin(), shown.end(), [](uint8_t v) { return v != 40; });
    EXPECT_GT(changed, 0);  // box and keypoints were drawn over the copy
    // Both frames were packed, so the flag affects what is shown and not what is recorded.
    EXPECT_EQ(sequence.size(), 2u);
    // Stopped here because the commit function refers to locals that end with this test.
    frame_worker.stop();
    debug_vis.stop();
}

}  // namespace

}  // namespace frame_modules_threads_test
