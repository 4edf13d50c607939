/*
 * Passes frames through a fixed ring of reusable slots, each guarded by its own ownership lock.
 * The producer takes a buffer with get_next_frame_buffer, fills it and calls submit, which moves
 * the ring on and queues the debug copy, the modules' work and finally the commit task.
 * commit_frame waits on the futures stored in the slot, delivers the results and releases the
 * lock. A producer that comes round to a slot still in use therefore blocks until that frame is
 * done.
 */
#include "kp/FrameData.h"

#include "FrameModuleCommon.h"

#include "kp/FrameModule.h"
#include "kp/log/Logger.h"
#include "kp/utils/Statistics.h"

#include <chrono>

namespace kp {
namespace {

constexpr int kRgbBytesPerPixel = 3;

}  // namespace

uint8_t* FrameRing::get_next_frame_buffer(int width, int height) {
    FrameData& slot = slots[static_cast<size_t>(write_index.load())];
    if (taken == &slot) {
        log::log_warn(kTag, "get_next_frame_buffer called again before add_frame; the same buffer is returned.");
    } else if (!slot.ownership_lock.try_acquire()) {
        const auto start = std::chrono::steady_clock::now();
        slot.ownership_lock.acquire();
        const std::chrono::duration<double, std::milli> waited = std::chrono::steady_clock::now() - start;
        log::log_verbose(kTag, "FrameData waited %.3fms to get buffer", waited.count());
    }
    taken = &slot;
    // Memory is allocated only when the frame size changes; otherwise the slot's image is reused.
    if (slot.image.rows != height || slot.image.cols != width || slot.image.type() != CV_8UC3) {
        slot.image.create(height, width, CV_8UC3);
    }
    return slot.image.data;
}

FrameData& FrameRing::submit(int64_t ts, unsigned flags, long interval, bool sequence_begin,
                             FrameModule* const* modules, int module_count, utils::Worker& debug_vis,
                             utils::Worker& frame_worker, const CommitTask& commit) {
    int index = write_index.fetch_add(1);
    int advanced = index + 1;
    // Wraps the counter: after slot kSlotCount - 1 it stands at kSlotCount and is set to 0, while
    // for earlier slots the remainder leaves it as it is.
    write_index.compare_exchange_strong(advanced, advanced % kSlotCount);
    FrameData& slot = slots[static_cast<size_t>(index % kSlotCount)];

    if (taken != &slot) {
        // No buffer was taken: the slot may still be in flight, so wait for it rather than reuse it.
        if (!slot.ownership_lock.try_acquire()) slot.ownership_lock.acquire();
        log::log_error(kTag, "RGB buffer has to be set first. Use get_next_frame_buffer");
    }
    taken = nullptr;

    slot.record.ts = ts;
    slot.sequence_begin = sequence_begin;
    // Set once all modules have stored their futures in the slot. A drawing task may start while
    // later modules are still being added, so it waits on this before it reads those futures.
    std::promise<void> queued;
    slot.submitted = queued.get_future().share();
    if (flags & kDebugFlagVisualize) {
        slot.debug_copy_done = debug_vis.add_task([&slot]() { debug_copy_rgb(slot); }).share();
    } else {
        // Replaces the future of the slot's previous frame with an empty one, which wait_if_set
        // passes over.
        slot.debug_copy_done = std::shared_future<void>();
    }
    for (int m = 0; m < module_count; ++m) modules[m]->add_frame(slot, flags, interval);
    queued.set_value();
    // Queued after the modules, because commit_frame waits on the futures that they store.
    slot.commit_done = frame_worker.add_task([commit, &slot]() { commit(slot); }).share();
    last = &slot;
    return slot;
}

// Returns whether the slot was held. Either way one release is due: for the hold just acquired or
// for the one already there. No submitted frame may occupy the slot, as its hold would be dropped
// too.
bool FrameRing::release_unsubmitted() {
    FrameData& slot = slots[static_cast<size_t>(write_index.load())];
    const bool was_taken = !slot.ownership_lock.try_acquire();
    slot.ownership_lock.release();
    if (taken == &slot) taken = nullptr;
    return was_taken;
}

void FrameRing::commit_frame(FrameData& slot, unsigned flags, FrameModule* const* modules, int module_count,
                             std::vector<PackedFrameData>& sequence,
                             const std::function<void(const PackedFrameData&)>& deliver_result,
                             const std::function<void(const uint8_t*, long)>& deliver_visualization) {
    wait_if_set(slot.detection_done);
    wait_if_set(slot.pose_done);
    wait_if_set(slot.keyword_done);
    {
        static utils::TimingStatistic copy_time(kTag, "Copy packed_data takes: %.3fms");
        utils::TimerContext timer(&copy_time.statistics);
        sequence.push_back(slot.record);
    }
    if (deliver_result) deliver_result(slot.record);
    for (int m = 0; m < module_count; ++m) modules[m]->debug(slot);
    if (flags & kDebugFlagVisualize) {
        wait_if_set(slot.debug_copy_done);
        wait_if_set(slot.detection_vis_done);
        wait_if_set(slot.pose_vis_done);
        // A 1280 x 720 image gives 2764800 bytes.
        const long bytes = static_cast<long>(slot.debug_image.rows) * slot.debug_image.cols * kRgbBytesPerPixel;
        if (deliver_visualization) deliver_visualization(slot.debug_image.data, bytes);
    }
    // Must come last: from here the producer may overwrite the images and the record, so pointers
    // handed to the callbacks are not to be kept.
    slot.ownership_lock.release();
}

void FrameRing::debug_copy_rgb(FrameData& slot) { slot.image.copyTo(slot.debug_image); }

}  // namespace kp
