// The highlight engine behind the facade. The caller's thread runs the API; "worker.frame" commits
// frames and delivers result and visualize callbacks; "worker.highlight" runs extractions and the
// highlight and score callbacks; "worker.debug" logs the sections of each extraction.
#pragma once

#include "kp/FrameData.h"
#include "kp/FrameModule.h"
#include "kp/VideoCTF_ISF.h"
#include "kp/VideoHighlight.h"
#include "kp/VideoTargetAnalysis.h"
#include "kp/utils/Statistics.h"
#include "kp/utils/TaskWorker.h"

#include <atomic>
#include <future>
#include <list>
#include <memory>
#include <mutex>
#include <vector>

namespace kp {

// Registration list whose delivery reads a snapshot: registration and removal take the mutex and
// rebuild the snapshot; a delivering worker only copies the snapshot pointer under it, so it never
// calls out under the lock and allocates nothing while the list is unchanged.
template <typename Callback>
class CallbackList {
public:
    using Handle = typename std::list<Callback>::iterator;

    Handle add(const Callback& callback) {
        std::lock_guard<std::mutex> lock(mutex);
        const Handle handle = entries.insert(entries.end(), callback);
        rebuild();
        return handle;
    }
    void remove(Handle handle) {
        std::lock_guard<std::mutex> lock(mutex);
        entries.erase(handle);
        rebuild();
    }
    std::shared_ptr<const std::vector<Callback>> snapshot() const {
        std::lock_guard<std::mutex> lock(mutex);
        return current;
    }

private:
    void rebuild() { current = std::make_shared<const std::vector<Callback>>(entries.begin(), entries.end()); }

    std::list<Callback> entries;
    std::shared_ptr<const std::vector<Callback>> current = std::make_shared<const std::vector<Callback>>();
    mutable std::mutex mutex;
};

class VideoHighlightImpl : public VideoHighlight {
public:
    static constexpr int kModuleCount = 3;

    explicit VideoHighlightImpl(unsigned debug_flags);
    ~VideoHighlightImpl() override;

    void set_detector(detection::Detector* detector) override;
    void set_pose_estimator(pose::PoseEstimator* estimator) override;
    void set_keyword_classifier(keyword::Classifier* classifier) override;
    uint8_t* get_next_frame_buffer(long bytes) override;

    ResultHandle add_result_callback(const ResultCallback& callback) override;
    ResultHandle register_result_callback(const ResultCallback& callback) override;
    void unregister_result_callback(ResultHandle handle) override;
    VisualizeHandle add_visualize_callback(const VisualizeCallback& callback) override;
    VisualizeHandle register_visualize_callback(const VisualizeCallback& callback) override;
    void unregister_visualize_callback(VisualizeHandle handle) override;
    HighlightHandle register_highlight_callback(const HighlightCallback& callback) override;
    void unregister_highlight_callback(HighlightHandle handle) override;
    ScoreHandle register_score_callback(const ScoreCallback& callback) override;
    void unregister_score_callback(ScoreHandle handle) override;

    void begin_sequence(const VideoConfig& config) override;
    const std::vector<HighlightData>& get_highlights(unsigned selector) override;
    void add_frame(long ts) override;
    void end_sequence() override;
    void extract_highlights(long max_duration) override;
    void extract_highlights(long min_duration, long max_duration) override;
    void set_sequence_data(const std::vector<PackedFrameData>& records) override;
    const std::vector<PackedFrameData>& get_sequence_data() const override;
    void clear() override;

    // Fallback section around the middle of the records, appended when no real highlight exists.
    static void create_empty_section(std::vector<HighlightData>& sections, const std::vector<PackedFrameData>& records,
                                     long min_duration, long max_duration);

private:
    void commit_frame(FrameData& slot);
    // On "worker.highlight".
    void commit_highlight(FrameData* last_slot, std::shared_future<void> previous_logging, long min_duration,
                          long max_duration);
    void find_highlight(long min_duration, long max_duration);
    // On "worker.debug": waits for the extraction, then logs its sections.
    void debug_highlight(const std::vector<HighlightData>& sections, std::shared_future<void> extraction) const;
    static void log_sections(const std::vector<HighlightData>& sections);
    void wait_highlights() const;
    // Caller's thread: waits until every submitted frame has been committed.
    void wait_commits() const;

    utils::Worker debug_worker;
    utils::Worker debug_vis_worker;
    utils::Worker frame_worker;
    utils::Worker highlight_worker;

    CallbackList<ResultCallback> result_callbacks;
    CallbackList<VisualizeCallback> visualize_callbacks;
    CallbackList<HighlightCallback> highlight_callbacks;

    std::shared_future<void> pending_extraction;
    std::shared_future<void> pending_logging;
    int64_t begin_ns = 0;
    std::atomic<uint8_t> in_processing{0};
    utils::Statistics ts_interval_stats;
    int64_t previous_ts = 0;  // caller's thread

    FrameRing ring;
    VideoDetection detection;
    VideoPose pose;
    VideoKeyword keyword;
    FrameModule* modules[kModuleCount];

    VideoCTF_ISF ranking;
    VideoTargetAnalysis target_analysis;

    std::vector<HighlightData> highlights;
    std::vector<HighlightData> browsing_results;
    std::vector<PackedFrameData> sequence;
};

}  // namespace kp
