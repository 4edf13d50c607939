// The highlight engine's facade: one object analyses one video. The caller's thread runs every
// operation; frames are analysed on the engine's workers and callbacks run there (result and
// visualize callbacks on "worker.frame", highlight and score callbacks on "worker.highlight").
#pragma once

#include "kp/HighlightData.h"
#include "kp/PackedFrameData.h"
#include "kp/delegations/ModelOperations.h"

#include <cstdint>
#include <functional>
#include <list>
#include <vector>

namespace kp {

namespace detection {
class Detector;
}
namespace pose {
class PoseEstimator;
}
namespace keyword {
class Classifier;
}

struct VideoConfig {
    int32_t width;   // of the RGB frames the caller pushes, after any rotation
    int32_t height;
    int32_t reserved;  // not read; callers set 0
};

class VideoHighlight {
public:
    using ResultCallback = std::function<void(const PackedFrameData&)>;
    using VisualizeCallback = std::function<void(const uint8_t* data, long bytes)>;
    using HighlightCallback = std::function<void(const std::vector<HighlightData>&)>;
    using ScoreCallback = std::function<void(const float* scores, int count)>;
    // A handle stays valid until it is unregistered.
    using ResultHandle = std::list<ResultCallback>::iterator;
    using VisualizeHandle = std::list<VisualizeCallback>::iterator;
    using HighlightHandle = std::list<HighlightCallback>::iterator;
    using ScoreHandle = std::list<ScoreCallback>::iterator;

    // Bits 0..3 of debug_flags select the library's log level, bit 4 the visualisation path.
    static VideoHighlight* create(unsigned debug_flags);

    virtual ~VideoHighlight();

    // The engine does not own the models; the caller disposes of them after deleting the engine.
    virtual void set_detector(detection::Detector* detector) = 0;
    virtual void set_pose_estimator(pose::PoseEstimator* estimator) = 0;
    virtual void set_keyword_classifier(keyword::Classifier* classifier) = 0;

    // Takes the next frame slot (waiting while all four are in flight) and returns its packed RGB
    // buffer of height x width x 3 bytes. The size argument is not read.
    virtual uint8_t* get_next_frame_buffer(long bytes) = 0;

    virtual ResultHandle add_result_callback(const ResultCallback& callback) = 0;
    virtual ResultHandle register_result_callback(const ResultCallback& callback) = 0;
    virtual void unregister_result_callback(ResultHandle handle) = 0;
    virtual VisualizeHandle add_visualize_callback(const VisualizeCallback& callback) = 0;
    virtual VisualizeHandle register_visualize_callback(const VisualizeCallback& callback) = 0;
    virtual void unregister_visualize_callback(VisualizeHandle handle) = 0;
    virtual HighlightHandle register_highlight_callback(const HighlightCallback& callback) = 0;
    // Waits for the pending extraction first.
    virtual void unregister_highlight_callback(HighlightHandle handle) = 0;
    virtual ScoreHandle register_score_callback(const ScoreCallback& callback) = 0;
    // Waits for the pending extraction first.
    virtual void unregister_score_callback(ScoreHandle handle) = 0;

    virtual void begin_sequence(const VideoConfig& config) = 0;
    virtual void start_video(const VideoConfig& config);
    // Waits for the pending extraction; selector 1 gives the sections that carry keywords.
    virtual const std::vector<HighlightData>& get_highlights(unsigned selector) = 0;
    // Submits the slot taken by get_next_frame_buffer; ts in microseconds.
    virtual void add_frame(long ts) = 0;
    // Returns once every submitted frame is in the sequence.
    virtual void end_sequence() = 0;
    virtual void end_video();
    // Durations in microseconds; both forms return at once and extract on "worker.highlight".
    virtual void extract_highlights(long max_duration) = 0;
    virtual void extract_highlights(long min_duration, long max_duration) = 0;
    virtual void set_sequence_data(const std::vector<PackedFrameData>& records) = 0;
    virtual const std::vector<PackedFrameData>& get_sequence_data() const = 0;
    virtual void clear() = 0;

protected:
    explicit VideoHighlight(unsigned debug_flags);
    VideoHighlight(const VideoHighlight&) = delete;
    VideoHighlight& operator=(const VideoHighlight&) = delete;

    int32_t width = 0;
    int32_t height = 0;
    int64_t frame_count = 0;
    unsigned debug_flags;
};

// Forwarders to the model factories.
detection::Detector* _create_detector(const delegations::ModelOperations& operations);
pose::PoseEstimator* _create_pose(const delegations::ModelOperations& operations);
keyword::Classifier* _create_keyword(const delegations::ModelOperations& operations);

}  // namespace kp
