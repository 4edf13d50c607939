// The output queue's back-pressure, end and reset, and the HDR test.
#include "output/OutputBufferQueue.h"

#include <gtest/gtest.h>
#include <media/stagefright/MediaErrors.h>
#include <platform/LogCapture.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <set>
#include <thread>
#include <vector>

#include "output/OutputUtils.h"
#include "output/OutputWaits.h"
#include "support/TestSupport.h"

namespace output_buffer_queue_test {

namespace {

using namespace android;
using Clock = std::chrono::steady_clock;

sp<AMessage> frameAt(int64_t timeUs) {
    sp<AMessage> msg = new AMessage;
    msg->setInt64("requested-time-us", timeUs);
    msg->setInt64("frame-time-us", timeUs);
    return msg;
}

// Restores the library's waits after a test that shortens them.
struct ScopedWaits {
    explicit ScopedWaits(const OutputWaits& waits) : mOld(OutputWaits::current()) { OutputWaits::set(waits); }
    ~ScopedWaits() { OutputWaits::set(mOld); }
    OutputWaits mOld;
};

TEST(OutputBufferQueue, NinthQueueTimesOutAndKeepsEight) {
    sp<OutputBufferQueue> queue = new OutputBufferQueue;
    for (int i = 0; i < 8; ++i) ASSERT_EQ(OK, queue->queueBuffer(frameAt(i), nullptr));
    platform::ScopedLogCapture logs;
    const auto start = Clock::now();
    EXPECT_EQ(-110, queue->queueBuffer(frameAt(8), nullptr));
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(190));
    EXPECT_TRUE(logs.contains("OutputBufferQueue", "Timed out waiting for buffers are dequeued: 8"));
    queue->setDecodingCompleted();
    int taken = 0;
    sp<AMessage> msg;
    sp<IMemory> mem;
    while (queue->dequeueBuffer(&msg, &mem) == OK) ++taken;
    EXPECT_EQ(8, taken);
}

// The end comes at once, not after the consumer's wait: with that wait made far longer than any slow machine
// needs for the call, the call ends well inside it.
TEST(OutputBufferQueue, CompletedQueueEndsAfterItsEntries) {
    OutputWaits waits;
    waits.dequeueUs = 120000000;
    ScopedWaits scoped(waits);
    sp<OutputBufferQueue> queue = new OutputBufferQueue;
    queue->queueBuffer(frameAt(1), nullptr);
    queue->setDecodingCompleted();
    sp<AMessage> msg;
    sp<IMemory> mem;
    EXPECT_EQ(OK, queue->dequeueBuffer(&msg, &mem));
    const auto start = Clock::now();
    EXPECT_EQ(ERROR_END_OF_STREAM, queue->dequeueBuffer(&msg, &mem));
    EXPECT_EQ(nullptr, msg);
    EXPECT_LT(Clock::now() - start, std::chrono::microseconds(waits.dequeueUs / 2));
}

TEST(OutputBufferQueue, EmptyQueueTimesOutThroughTheSeam) {
    OutputWaits waits;
    waits.dequeueUs = 50000;
    ScopedWaits scoped(waits);
    sp<OutputBufferQueue> queue = new OutputBufferQueue;
    sp<AMessage> msg;
    sp<IMemory> mem;
    EXPECT_EQ(-110, queue->dequeueBuffer(&msg, &mem));
}

TEST(OutputBufferQueueThreads, WaitingDequeueEndsAtOnceWhenCompleted) {
    sp<OutputBufferQueue> queue = new OutputBufferQueue;
    std::atomic<status_t> result{1};
    std::thread consumer([&] {
        sp<AMessage> msg;
        sp<IMemory> mem;
        result = queue->dequeueBuffer(&msg, &mem);
    });
    queue->setDecodingCompleted();
    consumer.join();
    EXPECT_EQ(ERROR_END_OF_STREAM, result.load());
}

TEST(OutputBufferQueueThreads, ResetDropsTheWaitingProducersEntry) {
    OutputWaits waits;
    waits.queueFullUs = 20000000;
    ScopedWaits scoped(waits);
    sp<OutputBufferQueue> queue = new OutputBufferQueue;
    for (int i = 0; i < 8; ++i) queue->queueBuffer(frameAt(i), nullptr);
    std::atomic<status_t> result{1};
    std::atomic<bool> returned{false};
    std::thread producer([&] {
        result = queue->queueBuffer(frameAt(8), nullptr);
        returned = true;
    });
    // The producer is waiting once the reset finds it (or it has not reached the wait yet and queues after it).
    ASSERT_TRUE(testsupport::waitUntil([&] {
        queue->reset();
        return returned.load();
    }));
    producer.join();
    EXPECT_EQ(OK, result.load());
}

// A consumer waiting when a reset comes is told to dequeue again, not that the stream ended, and then takes the
// frames queued after the reset.
TEST(OutputBufferQueueThreads, AResetWakesAWaitingConsumerWithoutEndingTheStream) {
    sp<OutputBufferQueue> queue = new OutputBufferQueue;
    std::atomic<int> firstResult{OK};
    std::atomic<bool> returned{false};
    std::thread consumer([&] {
        sp<AMessage> msg;
        sp<IMemory> mem;
        firstResult = queue->dequeueBuffer(&msg, &mem);
        returned = true;
    });
    // The consumer is waiting once the reset finds it (or it has not reached the wait and times out later).
    ASSERT_TRUE(testsupport::waitUntil([&] {
        queue->reset();
        return returned.load();
    }));
    consumer.join();
    EXPECT_NE(ERROR_END_OF_STREAM, firstResult.load());
    ASSERT_EQ(OK, queue->queueBuffer(frameAt(7), nullptr));
    sp<AMessage> msg;
    sp<IMemory> mem;
    ASSERT_EQ(OK, queue->dequeueBuffer(&msg, &mem));
    int64_t t = -1;
    msg->findInt64("requested-time-us", &t);
    EXPECT_EQ(7, t);
}

// Four producers and one consumer with resets and completions interleaved: no entry taken twice, none lost
// except those a reset dropped, no waiter left behind.
TEST(OutputBufferQueueThreads, NoEntryLostOrDoubled) {
    constexpr int kProducers = 4;
    constexpr int kPerProducer = 2000;
    constexpr int kRounds = 3;
    for (int round = 0; round < kRounds; ++round) {
        sp<OutputBufferQueue> queue = new OutputBufferQueue;
        std::atomic<int> queued{0};
        std::vector<std::thread> producers;
        for (int p = 0; p < kProducers; ++p) {
            producers.emplace_back([&, p] {
                for (int i = 0; i < kPerProducer; ++i) {
                    status_t err;
                    do {
                        err = queue->queueBuffer(frameAt(p * kPerProducer + i), nullptr);
                    } while (err == -110);
                    queued.fetch_add(1);
                }
            });
        }
        std::set<int64_t> seen;
        int doubled = 0;
        std::thread consumer([&] {
            sp<AMessage> msg;
            sp<IMemory> mem;
            for (;;) {
                status_t err = queue->dequeueBuffer(&msg, &mem);
                if (err == ERROR_END_OF_STREAM) return;
                if (err != OK) continue;
                int64_t t;
                msg->findInt64("requested-time-us", &t);
                doubled += !seen.insert(t).second;
            }
        });
        if (round == 1) queue->reset();
        for (auto& t : producers) t.join();
        queue->setDecodingCompleted();
        consumer.join();
        EXPECT_EQ(0, doubled);
        EXPECT_EQ(kProducers * kPerProducer, queued.load());
        if (round != 1) {
            EXPECT_EQ(static_cast<size_t>(kProducers * kPerProducer), seen.size());
        }
    }
}

struct HdrCase {
    const char* name;
    std::function<void(AMessage&)> fill;
    bool hdr;
};

class IsHdr : public ::testing::TestWithParam<HdrCase> {};

TEST_P(IsHdr, Answers) {
    sp<AMessage> format = new AMessage;
    GetParam().fill(*format);
    EXPECT_EQ(GetParam().hdr, isHdr(format));
}

INSTANTIATE_TEST_SUITE_P(
    Formats, IsHdr,
    ::testing::Values(HdrCase{"FlagZeroWins",
                              [](AMessage& f) {
                                  f.setInt32("android._is-hdr", 0);
                                  f.setInt32("hdr-static-info", 1);
                              },
                              false},
                      HdrCase{"PlusInfoWithoutTransfer", [](AMessage& f) { f.setInt32("hdr10-plus-info", 1); }, true},
                      HdrCase{"StaticInfoWithTransfer",
                              [](AMessage& f) {
                                  f.setInt32("hdr-static-info", 1);
                                  f.setInt32("color-transfer", 6);
                              },
                              false},
                      HdrCase{"Empty", [](AMessage&) {}, false}),
    [](const ::testing::TestParamInfo<HdrCase>& info) { return std::string(info.param.name); });

}  // namespace

}  // namespace output_buffer_queue_test
