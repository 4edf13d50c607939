/*
 * Runs kp::FrameRing on real worker threads with two scripted modules and checks commit order,
 * slot reuse and the debug image. push_frame takes a buffer, fills it and calls submit, which
 * hands the slot to both modules and passes along the commit that appends to sequence. Several
 * tests hold a module behind a promise so that frames stay in flight until the gate opens. Results
 * are read after wait_last_commit, because the ready future is what makes the worker's writes
 * visible to the test thread.
 */
#include "kp/FrameData.h"
#include "kp/FrameModule.h"
#include "kp/log/Logger.h"

#include "support/TestSupport.h"

#include <platform/LogCapture.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace frame_ring_threads_test {

namespace {

using kp::FrameData;
using kp::FrameRing;
using kp::utils::Worker;

constexpr int kWidth = 8;
constexpr int kHeight = 6;

// A frame module whose work is a test hook; it reports into one of the slot's module futures.
class ScriptedModule : public kp::FrameModule {
public:
    enum class Slot { Detection, Pose, Keyword };

    ScriptedModule(Slot slot, Worker& debug, Worker& debug_vis, std::function<void(FrameData&)> work)
        : FrameModule("worker.scripted", debug, debug_vis), slot(slot), work(std::move(work)) {}
    // Stops the worker here rather than leaving it to the base: queued process calls use work and
    // processed, which are gone once this destructor has finished.
    ~ScriptedModule() override { stop_worker(); }

    void process(FrameData& frame, long) override {
        work(frame);
        // Counted after the hook returns, so a frame held at a gate is not yet included.
        processed.fetch_add(1);
    }
    void add_frame(FrameData& frame, unsigned, long interval) override {
        // std::ref hands over the slot itself, not a copy, so the slot must not be reused before
        // the task has run. share() gives a future that can be stored in the frame and waited on
        // more than once.
        auto done = worker.add_task(&ScriptedModule::process, this, std::ref(frame), interval).share();
        if (slot == Slot::Detection) frame.detection_done = done;
        if (slot == Slot::Pose) frame.pose_done = done;
        if (slot == Slot::Keyword) frame.keyword_done = done;
    }
    void debug(const FrameData&) const override { debugged.fetch_add(1); }

    std::atomic<int> processed{0};
    // Mutable because debug is a const method.
    mutable std::atomic<int> debugged{0};

private:
    Slot slot;
    std::function<void(FrameData&)> work;
};

// The engine's side of the ring: workers, a sequence and the commit that fills it.
class FrameRingThreads : public ::testing::Test {
protected:
    void make_modules(std::function<void(FrameData&)> first, std::function<void(FrameData&)> second) {
        // The first module fulfils detection_done and the second keyword_done; no module here
        // fills pose_done.
        modules[0] = std::make_unique<ScriptedModule>(ScriptedModule::Slot::Detection, debug, debug_vis, first);
        modules[1] = std::make_unique<ScriptedModule>(ScriptedModule::Slot::Keyword, debug, debug_vis, second);
        table[0] = modules[0].get();
        table[1] = modules[1].get();
    }

    FrameData& push_frame(int64_t ts, unsigned flags = 0) {
        uint8_t* pixels = ring.get_next_frame_buffer(kWidth, kHeight);
        // Fills all 8 * 6 * 3 = 144 bytes with the low byte of the timestamp: 9 gives 9, 1000
        // gives 232.
        std::memset(pixels, static_cast<int>(ts & 0xFF), kWidth * kHeight * 3);
        return submit(ts, flags);
    }

    FrameData& submit(int64_t ts, unsigned flags) {
        // The lambda runs later on a worker, so it copies flags; it also keeps this, which is why
        // TearDown must drain the workers.
        return ring.submit(ts, flags, 0, ts == 0, table, 2, debug_vis, frame_worker,
                           [this, flags](FrameData& slot) { commit(slot, flags); });
    }

    void commit(FrameData& slot, unsigned flags) {
        FrameRing::commit_frame(
            slot, flags, table, 2, sequence,
            [this](const kp::PackedFrameData& record) {
                std::lock_guard<std::mutex> lock(results_mutex);
                results.push_back(record.ts);
                committed.fetch_add(1);  // before the slot is released
            },
            [this](const uint8_t* data, long bytes) {
                // The bytes are copied under the lock, so the test can compare them after the slot
                // has moved on.
                std::lock_guard<std::mutex> lock(results_mutex);
                visualized.assign(data, data + bytes);
                ++visualize_calls;
            });
    }

    // Waits for the newest frame, whose commit comes after those of earlier frames. The ten second
    // limit turns a deadlock into a failure. A failed ASSERT leaves only this helper, and the test
    // body carries on.
    void wait_last_commit() {
        ASSERT_NE(ring.last_submitted(), nullptr);
        ASSERT_EQ(ring.last_submitted()->commit_done.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    }

    // Members are destroyed in reverse order of declaration, so without these stops the modules
    // and the ring would go before the three workers declared above them.
    void TearDown() override {
        // Workers drain before the modules and the ring go away.
        frame_worker.stop();
        debug_vis.stop();
        debug.stop();
    }

    // Guards results, visualized and visualize_calls; sequence is not covered and relies on
    // wait_last_commit.
    std::mutex results_mutex;
    std::vector<int64_t> results;
    std::vector<uint8_t> visualized;
    int visualize_calls = 0;
    std::atomic<int> committed{0};  // records delivered
    std::vector<kp::PackedFrameData> sequence;  // "worker.frame" only until the last commit

    Worker debug{"worker.debug", kp::utils::kWorkerPollMs};
    Worker debug_vis{"worker.debug_vis", kp::utils::kWorkerPollMs};
    Worker frame_worker{"worker.frame", kp::utils::kWorkerPollMs};
    FrameRing ring;
    std::unique_ptr<ScriptedModule> modules[2];
    kp::FrameModule* table[2] = {nullptr, nullptr};
};

TEST_F(FrameRingThreads, RecordsKeepSubmissionOrderWhenLaterFramesFinishFirst) {
    std::promise<void> gate;
    std::shared_future<void> opened = gate.get_future().share();
    // Only frame 0 blocks; frames 1000 and 2000 queue behind it on the same module.
    make_modules([opened](FrameData& f) { if (f.record.ts == 0) opened.wait(); },
                 [](FrameData&) {});
    for (int64_t ts = 0; ts < 3; ++ts) push_frame(ts * 1000);
    // The second module finishes all three frames while the first is still on frame 0.
    ASSERT_TRUE(testsupport::waitUntil([&] { return modules[1]->processed.load() == 3; }));
    // Frame 0 still lacks its first module, and the finished work of the second must not let later
    // frames overtake it.
    EXPECT_EQ(committed.load(), 0);
    gate.set_value();
    // The gate has to be open by now: with frame 0 held, a fifth buffer request would block this
    // thread for good.
    for (int64_t ts = 3; ts < 10; ++ts) push_frame(ts * 1000);
    wait_last_commit();

    ASSERT_EQ(sequence.size(), 10u);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(sequence[i].ts, i * 1000);
    std::lock_guard<std::mutex> lock(results_mutex);
    EXPECT_EQ(results.size(), 10u);
    EXPECT_EQ(modules[0]->debugged.load(), 10);
    EXPECT_EQ(visualize_calls, 0);
}

TEST_F(FrameRingThreads, FifthBufferWaitsForTheFirstCommit) {
    std::promise<void> gate;
    std::shared_future<void> opened = gate.get_future().share();
    make_modules([opened](FrameData&) { opened.wait(); }, [](FrameData&) {});
    for (int64_t ts = 0; ts < 4; ++ts) push_frame(ts);

    // The value -1 means the call has not returned, which the check for at least 1 rejects.
    std::atomic<int> committed_when_returned{-1};
    // The request blocks until a slot is free, so it needs its own thread while this one opens the
    // gate.
    std::thread caller([&] {
        ring.get_next_frame_buffer(kWidth, kHeight);
        committed_when_returned = committed.load();
        submit(4, 0);
    });
    gate.set_value();
    caller.join();
    // At least 1, not exactly 1, since further commits may land before the counter is read.
    EXPECT_GE(committed_when_returned.load(), 1);
    wait_last_commit();
    EXPECT_EQ(sequence.size(), 5u);
}

TEST_F(FrameRingThreads, SecondTakeWithoutSubmitReturnsTheSameBuffer) {
    make_modules([](FrameData&) {}, [](FrameData&) {});
    uint8_t* first = ring.get_next_frame_buffer(kWidth, kHeight);
    uint8_t* again = ring.get_next_frame_buffer(kWidth, kHeight);
    EXPECT_EQ(first, again);
    // One submission uses up the buffer that was handed out twice, hence a single record.
    submit(0, 0);
    wait_last_commit();
    EXPECT_EQ(sequence.size(), 1u);
}

TEST_F(FrameRingThreads, SubmitWithoutBufferIsLoggedAndStillCommitted) {
    make_modules([](FrameData&) {}, [](FrameData&) {});
    push_frame(0);
    push_frame(1);
    platform::ScopedLogCapture capture;
    submit(2, 0);
    wait_last_commit();
    EXPECT_TRUE(capture.contains("video-highlight", "RGB buffer has to be set first. Use get_next_frame_buffer"));
    ASSERT_EQ(sequence.size(), 3u);
    EXPECT_EQ(sequence[2].ts, 2);
}

TEST_F(FrameRingThreads, SubmitWithoutBufferWaitsForASlotStillInFlight) {
    std::promise<void> gate;
    std::shared_future<void> opened = gate.get_future().share();
    make_modules([opened](FrameData& f) { if (f.record.ts == 0) opened.wait(); }, [](FrameData&) {});
    for (int64_t ts = 0; ts < 4; ++ts) push_frame(ts);
    // The ring wrapped to slot 0, which frame 0 still holds: the submission must not reuse it.
    std::atomic<int> committed_when_submitted{-1};
    // submit itself waits for the slot here, so it runs beside the thread that opens the gate.
    std::thread caller([&] {
        submit(4, 0);
        committed_when_submitted = committed.load();
    });
    gate.set_value();
    caller.join();
    EXPECT_GE(committed_when_submitted.load(), 1);
    wait_last_commit();
    ASSERT_EQ(sequence.size(), 5u);
    // Had slot 0 been overwritten early, the first record would carry timestamp 4.
    EXPECT_EQ(sequence[0].ts, 0);
    EXPECT_EQ(sequence[4].ts, 4);
}

TEST_F(FrameRingThreads, UnsubmittedBufferIsReleasedAtTheEnd) {
    make_modules([](FrameData&) {}, [](FrameData&) {});
    push_frame(0);
    wait_last_commit();
    ring.get_next_frame_buffer(kWidth, kHeight);
    // True reports that a taken buffer was given back; the second call finds none. The ring must
    // then still accept frame 1.
    EXPECT_TRUE(ring.release_unsubmitted());
    EXPECT_FALSE(ring.release_unsubmitted());
    push_frame(1);
    wait_last_commit();
    EXPECT_EQ(sequence.size(), 2u);
}

TEST_F(FrameRingThreads, FrameSizeChangeReallocatesTheSlotImage) {
    make_modules([](FrameData&) {}, [](FrameData&) {});
    push_frame(0);
    wait_last_commit();
    // Together with frame 0 this fills every slot once, so the next request returns to slot 0 and
    // its 8 x 6 image.
    for (int i = 1; i < FrameRing::kSlotCount; ++i) push_frame(i);
    wait_last_commit();
    ring.get_next_frame_buffer(kWidth * 2, kHeight);
    // Calls submit directly, because push_frame would ask for the old size again.
    FrameData& slot = submit(10, 0);
    EXPECT_EQ(slot.image.cols, kWidth * 2);
    EXPECT_EQ(slot.image.rows, kHeight);
    wait_last_commit();
}

TEST_F(FrameRingThreads, VisualizationFlagCopiesAndDeliversTheDebugImage) {
    make_modules([](FrameData&) {}, [](FrameData&) {});
    FrameData& plain = push_frame(3, 0);
    wait_last_commit();
    EXPECT_FALSE(plain.debug_copy_done.valid());
    {
        // The inner scope frees the mutex before the next frame; otherwise the commit callback
        // would block on it while this thread waits for the commit.
        std::lock_guard<std::mutex> lock(results_mutex);
        EXPECT_EQ(visualize_calls, 0);
    }
    FrameData& shown = push_frame(9, kp::kDebugFlagVisualize);
    wait_last_commit();
    EXPECT_TRUE(shown.debug_copy_done.valid());
    std::lock_guard<std::mutex> lock(results_mutex);
    EXPECT_EQ(visualize_calls, 1);
    EXPECT_EQ(visualized, std::vector<uint8_t>(kWidth * kHeight * 3, 9));
}

}  // namespace

}  // namespace frame_ring_threads_test
