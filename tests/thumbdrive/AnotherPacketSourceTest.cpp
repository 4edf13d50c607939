// The access-unit queue: its edge cases as one table, and one producer with three consumers under TSan.
#include "source/AnotherPacketSource.h"

#include <gtest/gtest.h>
#include <media/stagefright/MediaDefs.h>
#include <media/stagefright/MediaErrors.h>

#include <atomic>
#include <functional>
#include <thread>
#include <vector>

namespace another_packet_source_test {

namespace {

using namespace android;

// Every queue in these tests is built with this format, so a case that expects no format
// afterwards knows there was one before.
sp<MetaData> videoFormat() {
    sp<MetaData> meta = new MetaData;
    meta->setCString(kKeyMIMEType, MEDIA_MIMETYPE_VIDEO_AVC);
    return meta;
}

// The four bytes are left unset: cases that use this helper look at the metadata, and `timeUs` is
// what tells one unit from another.
sp<ABuffer> unitAt(int64_t timeUs) {
    sp<ABuffer> unit = new ABuffer(4);
    unit->meta()->setInt64("timeUs", timeUs);
    return unit;
}

// One row of the table. The name becomes part of the test's name, so it must be unique and hold
// only letters, digits and underscores.
struct QueueCase {
    const char* name;
    std::function<void(AnotherPacketSource&)> check;
};

class AccessUnitQueueEdges : public ::testing::TestWithParam<QueueCase> {};

// Each row gets a new queue, so no row can depend on what another left behind. An ASSERT inside a
// row's lambda leaves only that lambda, which is enough because nothing follows the call.
TEST_P(AccessUnitQueueEdges, Holds) {
    sp<AnotherPacketSource> queue = new AnotherPacketSource(videoFormat());
    GetParam().check(*queue);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AccessUnitQueueEdges,
    ::testing::Values(
        QueueCase{"DamagedUnitNeverReachesAReader",
                  [](AnotherPacketSource& q) {
                      sp<ABuffer> damaged = unitAt(0);
                      damaged->meta()->setInt32("damaged", 1);
                      sp<ABuffer> sound = unitAt(1000);
                      // The key is present here too, but zero: its value decides, not its
                      // presence.
                      sound->meta()->setInt32("damaged", 0);
                      q.queueAccessUnit(damaged);
                      q.queueAccessUnit(sound);
                      status_t result;
                      // Only the undamaged unit is counted, so the damaged one was dropped on
                      // entry and not merely skipped by the reader.
                      EXPECT_EQ(1u, q.getAvailableBufferCount(&result));
                      sp<ABuffer> out;
                      ASSERT_EQ(OK, q.dequeueAccessUnit(&out));
                      EXPECT_EQ(sound, out);
                  }},
        QueueCase{"DiscardWithoutMarkerEmptiesAndForgetsTheEnd",
                  [](AnotherPacketSource& q) {
                      for (int i = 0; i < 3; ++i) q.queueAccessUnit(unitAt(i * 1000));
                      q.signalEOS(ERROR_END_OF_STREAM);
                      q.queueDiscontinuity(ATSParser::DISCONTINUITY_NONE, nullptr, true);
                      // Starting from -1 shows that the call itself wrote OK, and so that the end
                      // signalled before the discard is forgotten.
                      status_t result = -1;
                      EXPECT_FALSE(q.hasBufferAvailable(&result));
                      EXPECT_EQ(OK, result);
                  }},
        QueueCase{"FormatChangeLeavesOneMarkerAndDropsTheFormat",
                  [](AnotherPacketSource& q) {
                      q.queueAccessUnit(unitAt(0));
                      q.queueAccessUnit(unitAt(1000));
                      q.queueDiscontinuity(ATSParser::DISCONTINUITY_FORMATCHANGE, nullptr, true);
                      status_t result;
                      // Both units are gone, and the marker left in their place counts as one
                      // available entry.
                      EXPECT_EQ(1u, q.getAvailableBufferCount(&result));
                      sp<ABuffer> out;
                      // A marker comes out of the queue as this status instead of OK; the thread
                      // test below tells markers from units the same way.
                      EXPECT_EQ(-1013, q.dequeueAccessUnit(&out));
                      EXPECT_EQ(nullptr, q.getFormat());
                  }},
        QueueCase{"FlushForSeekDropsMarkersAndKeepsTheSegments",
                  [](AnotherPacketSource& q) {
                      q.queueAccessUnit(unitAt(0));
                      q.queueAccessUnit(unitAt(33000));
                      q.queueDiscontinuity(ATSParser::DISCONTINUITY_TIME, nullptr, false);
                      status_t result;
                      // Taken with two units and a time marker queued, as the value that the seek
                      // must leave unchanged.
                      const int64_t before = q.getBufferedDurationUs(&result);
                      q.queueDiscontinuity(ATSParser::DISCONTINUITY_SEEK, nullptr, false);
                      EXPECT_EQ(0u, q.getAvailableBufferCount(&result));
                      // The queue is empty by now, yet the duration is the same: it comes from the
                      // recorded time segments, not from the entries still queued.
                      EXPECT_EQ(before, q.getBufferedDurationUs(&result));
                  }},
        QueueCase{"SeekTimeExtraBecomesResumeAt",
                  [](AnotherPacketSource& q) {
                      sp<AMessage> extra = new AMessage;
                      extra->setInt64("seekTimeUs", 5000000);
                      // A second key, there to show that the extra message is rebuilt and not
                      // passed through: only the renamed seek time is found in it afterwards.
                      extra->setInt32("other", 1);
                      q.queueDiscontinuity(ATSParser::DISCONTINUITY_TIME, extra, false);
                      sp<ABuffer> marker;
                      ASSERT_EQ(-1013, q.dequeueAccessUnit(&marker));
                      sp<AMessage> got;
                      ASSERT_TRUE(marker->meta()->findMessage("extra", &got));
                      int64_t resumeUs = 0;
                      EXPECT_TRUE(got->findInt64("resume-at-mediatimeUs", &resumeUs));
                      EXPECT_EQ(5000000, resumeUs);
                      // One entry means that neither "other" nor the old "seekTimeUs" key came
                      // along.
                      EXPECT_EQ(1u, got->countEntries());
                  }},
        QueueCase{"BufferedDurationFollowsTakes",
                  [](AnotherPacketSource& q) {
                      for (int64_t t : {0, 33000, 66000}) q.queueAccessUnit(unitAt(t));
                      status_t result;
                      EXPECT_EQ(66000, q.getBufferedDurationUs(&result));
                      // This first request comes with three units queued, 33000 us apart, and
                      // gives that spacing.
                      EXPECT_EQ(33000, q.getEstimatedBufferDurationUs());
                      sp<ABuffer> out;
                      q.dequeueAccessUnit(&out);
                      // The duration runs from the last unit taken to the newest one. Taking the
                      // unit at 0 leaves 66000 - 0 = 66000; taking the one at 33000 leaves 66000 -
                      // 33000 = 33000.
                      EXPECT_EQ(66000, q.getBufferedDurationUs(&result));
                      q.dequeueAccessUnit(&out);
                      EXPECT_EQ(33000, q.getBufferedDurationUs(&result));
                      q.queueAccessUnit(unitAt(200000));
                      // The jump from 66000 to 200000 does not move the estimate: the value found
                      // at the first request is kept until clear() sets it back to zero.
                      EXPECT_EQ(33000, q.getEstimatedBufferDurationUs());
                      q.clear();
                      EXPECT_EQ(0, q.getEstimatedBufferDurationUs());
                  }},
        QueueCase{"EstimateOfTwoUnitsStaysZero",
                  [](AnotherPacketSource& q) {
                      q.queueAccessUnit(unitAt(0));
                      q.queueAccessUnit(unitAt(33000));
                      // Asking with only two units gives 0, and the request itself matters: that
                      // answer is kept, so the third unit no longer changes it. The case above
                      // first asks with three units and gets 33000.
                      EXPECT_EQ(0, q.getEstimatedBufferDurationUs());
                      q.queueAccessUnit(unitAt(66000));
                      EXPECT_EQ(0, q.getEstimatedBufferDurationUs());
                  }},
        QueueCase{"OutOfOrderUnitGivesTheNewestADuration",
                  [](AnotherPacketSource& q) {
                      q.queueAccessUnit(unitAt(100000));
                      q.queueAccessUnit(unitAt(66000));
                      // The later arrival has the smaller time, so the unit at 100000 stays the
                      // latest. It gains a duration from the gap between the two: 100000 - 66000 =
                      // 34000.
                      sp<AMessage> latest = q.getLatestEnqueuedMeta();
                      int64_t timeUs = 0, durationUs = 0;
                      ASSERT_TRUE(latest->findInt64("timeUs", &timeUs));
                      EXPECT_EQ(100000, timeUs);
                      ASSERT_TRUE(latest->findInt64("durationUs", &durationUs));
                      EXPECT_EQ(34000, durationUs);
                  }},
        QueueCase{"FinishedNearTheDuration",
                  [](AnotherPacketSource& q) {
                      q.queueAccessUnit(unitAt(8500000));
                      // With a duration of 10 s, a unit at 8.5 s leaves 1.5 s, which is near
                      // enough to count as finished.
                      EXPECT_TRUE(q.isFinished(10000000));
                      q.queueAccessUnit(unitAt(8000000));
                      // The unit at 8 s leaves exactly 2 s, which is too far. It was queued after
                      // the one at 8.5 s, so the test follows the last unit queued and not the
                      // largest time.
                      EXPECT_FALSE(q.isFinished(10000000));
                      q.signalEOS(ERROR_END_OF_STREAM);
                      // Once the end is signalled, the distance to the duration no longer matters.
                      EXPECT_TRUE(q.isFinished(10000000));
                  }},
        QueueCase{"SyncHeadAtZeroIsRetimedPastThreeSeconds",
                  [](AnotherPacketSource& q) {
                      sp<ABuffer> unit = unitAt(0);
                      unit->meta()->setInt32("isSync", 1);
                      q.queueAccessUnit(unit);
                      bool sync = false;
                      int64_t timeUs = -1;
                      // The third argument is compared strictly: at 3000000 the head keeps its own
                      // time 0, while at 3000001 the reported time becomes that argument.
                      ASSERT_EQ(OK, q.nextBufferIsSync(&sync, &timeUs, 3000000));
                      EXPECT_TRUE(sync);
                      EXPECT_EQ(0, timeUs);
                      ASSERT_EQ(OK, q.nextBufferIsSync(&sync, &timeUs, 3000001));
                      EXPECT_EQ(3000001, timeUs);
                  }},
        QueueCase{"BufferedMilliseconds",
                  [](AnotherPacketSource& q) {
                      status_t result;
                      EXPECT_EQ(0, q.getBufferedMiliSec(&result));
                      q.queueAccessUnit(unitAt(0));
                      // An empty queue gives 0 but a single unit gives -1, so a caller must be
                      // ready for a negative answer.
                      EXPECT_EQ(-1, q.getBufferedMiliSec(&result));
                  }},
        QueueCase{"EndStatusAfterTheLastUnit",
                  [](AnotherPacketSource& q) {
                      q.queueAccessUnit(unitAt(0));
                      q.signalEOS(ERROR_END_OF_STREAM);
                      status_t result = -1;
                      // The end waits behind the queued units: a reader still gets the last one
                      // with OK, and sees the end status only after it.
                      EXPECT_TRUE(q.hasBufferAvailable(&result));
                      sp<ABuffer> out;
                      EXPECT_EQ(OK, q.dequeueAccessUnit(&out));
                      EXPECT_FALSE(q.hasBufferAvailable(&result));
                      EXPECT_EQ(ERROR_END_OF_STREAM, result);
                      // With the end signalled, taking from an empty queue returns at once with
                      // that status; without it the call would wait.
                      EXPECT_EQ(ERROR_END_OF_STREAM, q.dequeueAccessUnit(&out));
                  }},
        QueueCase{"TrimAfterKeepsEarlierUnits",
                  [](AnotherPacketSource& q) {
                      for (int64_t t : {0, 1000, 2000, 3000}) q.queueAccessUnit(unitAt(t));
                      sp<AMessage> stop = new AMessage;
                      stop->setInt64("timeUs", 2000);
                      q.trimBuffersAfterMeta(stop);
                      status_t result;
                      // The unit at the stop time goes as well: of 0, 1000, 2000 and 3000 only 0
                      // and 1000 stay.
                      EXPECT_EQ(2u, q.getAvailableBufferCount(&result));
                      int64_t timeUs = 0;
                      q.getLatestEnqueuedMeta()->findInt64("timeUs", &timeUs);
                      // The latest metadata moves back to the last unit kept, so it does not go on
                      // describing one that was removed.
                      EXPECT_EQ(1000, timeUs);
                  }},
        QueueCase{"TrimBeforeStopsAtTheFirstLaterIdr",
                  [](AnotherPacketSource& q) {
                      // In H.264 the low five bits of the byte after the start code give the unit
                      // type: 0x65 gives 5, an IDR picture, and 0x41 gives 1, an ordinary slice.
                      const uint8_t idr[] = {0, 0, 0, 1, 0x65, 0x88};
                      const uint8_t slice[] = {0, 0, 0, 1, 0x41, 0x9a};
                      for (int64_t t : {0, 1000, 2000, 3000}) {
                          sp<ABuffer> unit = t == 3000 ? ABuffer::CreateAsCopy(idr, sizeof(idr))
                                                       : ABuffer::CreateAsCopy(slice, sizeof(slice));
                          unit->meta()->setInt64("timeUs", t);
                          if (t == 0) unit->meta()->setObject("format", videoFormat());
                          q.queueAccessUnit(unit);
                      }
                      sp<AMessage> start = new AMessage;
                      start->setInt64("timeUs", 500);
                      // The units at 1000 and 2000 are later than 500 but are not IDR pictures, so
                      // the cut runs on to 3000, where decoding can start. Only that unit is left.
                      sp<AMessage> found = q.trimBuffersBeforeMeta(start);
                      ASSERT_NE(nullptr, found);
                      int64_t timeUs = 0;
                      found->findInt64("timeUs", &timeUs);
                      EXPECT_EQ(3000, timeUs);
                      status_t result;
                      EXPECT_EQ(1u, q.getAvailableBufferCount(&result));
                  }}),
    [](const ::testing::TestParamInfo<QueueCase>& info) { return std::string(info.param.name); });

// One producer, three consumers: every unit and marker taken exactly once, every waiter sees the end, and
// hasBufferAvailable never blocks.
TEST(AccessUnitQueueThreads, EveryEntryTakenOnceAndTheEndSeenByAll) {
    constexpr int kUnits = 100000;
    constexpr int kMarkerEvery = 1000;
    constexpr int kConsumers = 3;
    sp<AnotherPacketSource> queue = new AnotherPacketSource(videoFormat());
    // Indexed by a unit's time, which the producer sets to the loop counter, so each slot counts
    // how often one unit was taken.
    std::vector<std::atomic<int>> taken(kUnits);
    std::atomic<int> markers{0};
    std::atomic<int> endsSeen{0};
    std::atomic<bool> producerDone{false};
    std::vector<std::thread> consumers;
    for (int c = 0; c < kConsumers; ++c) {
        consumers.emplace_back([&] {
            for (;;) {
                sp<ABuffer> unit;
                // Waits while the queue is empty. The end is not used up by the consumer that sees
                // it, so all three can leave their loops.
                status_t err = queue->dequeueAccessUnit(&unit);
                if (err == OK) {
                    int64_t t = -1;
                    unit->meta()->findInt64("timeUs", &t);
                    taken[t].fetch_add(1);
                } else if (err == -1013) {
                    markers.fetch_add(1);
                } else {
                    EXPECT_EQ(ERROR_END_OF_STREAM, err);
                    endsSeen.fetch_add(1);
                    return;
                }
            }
        });
    }
    // Queries the queue while the others change it, which gives TSan those calls to check. Its
    // answers are out of date at once, so nothing is expected of them.
    std::thread poller([&] {
        while (!producerDone.load()) {
            status_t result;
            queue->hasBufferAvailable(&result);
            queue->getAvailableBufferCount(&result);
        }
    });
    int queuedMarkers = 0;
    for (int i = 0; i < kUnits; ++i) {
        queue->queueAccessUnit(unitAt(i));
        // True for i = 999, 1999 and so on up to 99999, which makes 100 markers.
        if (i % kMarkerEvery == kMarkerEvery - 1) {
            queue->queueDiscontinuity(ATSParser::DISCONTINUITY_TIME, nullptr, false);
            ++queuedMarkers;
        }
    }
    // A queued marker forgets the end; the end comes last.
    queue->signalEOS(ERROR_END_OF_STREAM);
    // The poller's only way out, so it must be set before the join. The threads hold references to
    // this function's locals, so all of them are joined before the counts are read.
    producerDone = true;
    poller.join();
    for (auto& t : consumers) t.join();
    EXPECT_EQ(kConsumers, endsSeen.load());
    EXPECT_EQ(queuedMarkers, markers.load());
    // Adds up the units not taken exactly once, so that a broken queue gives one failure and not
    // up to 100000.
    int wrong = 0;
    for (auto& count : taken) wrong += count.load() != 1;
    EXPECT_EQ(0, wrong);
}

}  // namespace

}  // namespace another_packet_source_test
