// One frame slot of the engine's four-slot ring, and the ring itself. The caller's thread takes
// and submits slots; "worker.frame" commits them; the frame modules' workers fill them.
#pragma once

#include "kp/PackedFrameData.h"
#include "kp/detection/Detector.h"
#include "kp/utils/BinarySemaphore.h"
#include "kp/utils/TaskWorker.h"

#include <opencv2/core/mat.hpp>

#include <atomic>
#include <cstdint>
#include <functional>
#include <future>
#include <vector>

namespace kp {

class FrameModule;

constexpr int kMaxFrameDetections = 300;
constexpr unsigned kDebugFlagVisualize = 16;

struct FrameData {
    PackedFrameData record;
    // Taken on the caller's thread when the slot is handed out, released on "worker.frame".
    utils::BinarySemaphore ownership_lock;
    cv::Mat image;  // rows x cols, CV_8UC3, continuous
    detection::DetectionBox detections[kMaxFrameDetections];
    uint16_t track_ids[kMaxFrameDetections];
    int detection_count = 0;
    std::shared_future<void> detection_done;
    std::shared_future<void> pose_done;
    std::shared_future<void> keyword_done;
    std::shared_future<void> commit_done;
    cv::Mat debug_image;
    std::shared_future<void> debug_copy_done;
    std::shared_future<void> detection_vis_done;
    std::shared_future<void> pose_vis_done;
    // The first frame of a sequence: tracking restarts there.
    bool sequence_begin = false;
    // Ready once every task of the frame is queued, so that drawings may read the other futures.
    std::shared_future<void> submitted;
};

class FrameRing {
public:
    static constexpr int kSlotCount = 4;
    using CommitTask = std::function<void(FrameData&)>;

    FrameRing() = default;
    FrameRing(const FrameRing&) = delete;
    FrameRing& operator=(const FrameRing&) = delete;

    // Caller's thread. Takes the next slot, waiting while it is in flight, sizes its image and
    // returns its RGB buffer. Asking again before submitting returns the slot already taken.
    uint8_t* get_next_frame_buffer(int width, int height);

    // Caller's thread. Submits the taken slot: stores ts, queues the debug copy (flag bit 4), the
    // modules' work in table order and then commit on frame_worker. Returns the slot.
    FrameData& submit(int64_t ts, unsigned flags, long interval, bool sequence_begin, FrameModule* const* modules,
                      int module_count, utils::Worker& debug_vis, utils::Worker& frame_worker,
                      const CommitTask& commit);

    // The slot submitted last, or null before the first submission.
    FrameData* last_submitted() const { return last; }

    // Caller's thread, once the last commit has finished: frees a slot taken but never submitted.
    // Returns true when there was one.
    bool release_unsubmitted();

    // On "worker.frame": waits for the modules, appends the record to sequence, delivers it, logs
    // the modules' debug texts, delivers the debug image (flag bit 4) and frees the slot.
    static void commit_frame(FrameData& slot, unsigned flags, FrameModule* const* modules, int module_count,
                             std::vector<PackedFrameData>& sequence,
                             const std::function<void(const PackedFrameData&)>& deliver_result,
                             const std::function<void(const uint8_t*, long)>& deliver_visualization);

    // On "worker.debug_vis": copies the frame into its debug image.
    static void debug_copy_rgb(FrameData& slot);

    FrameData& slot(int index) { return slots[static_cast<size_t>(index)]; }

private:
    utils::CircularBuffer<FrameData, kSlotCount> slots;
    std::atomic<int> write_index{0};
    FrameData* taken = nullptr;  // caller's thread only
    FrameData* last = nullptr;   // caller's thread only
};

}  // namespace kp
