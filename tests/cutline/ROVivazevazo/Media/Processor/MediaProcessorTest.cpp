// The processor base with real image, silent and video tracks; the probe subclass only records what the base
// leaves to its subclasses.
#include <gtest/gtest.h>
#include <platform/LogCapture.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ROVivazevazo/Common/MultimediaContext.h"
#include "ROVivazevazo/Media/Processor/MediaProcessor.h"
#include "ROVivazevazo/Media/Track/ImageTrack.h"
#include "ROVivazevazo/Media/Track/MediaTrack.h"
#include "ROVivazevazo/Media/Track/SilentTrack.h"
#include "ROVivazevazo/Storage/Content.h"
#include "ROVivazevazo/Storage/InputMediaLayer.h"
#include "ROVivazevazo/Storage/Item/InputVideoItem.h"
#include "VUVurevoruvo/Looper.h"
#include "VUVurevoruvo/Task.h"

namespace ROVivazevazo {
namespace media_processor_test {
namespace {

using VUVurevoruvo::Task;

// Starts a looper, makes the active track on prepare and records notifications and item changes.
class ProbeProcessor : public MediaProcessor {
public:
    ProbeProcessor(const std::weak_ptr<MultimediaContext>& context, const std::shared_ptr<InputMediaLayer>& layer,
                   int index, bool video, int32_t trackType)
        : MediaProcessor(context, layer, index), mTrackType(trackType) {
        // The base picks the substitute for an unplayable item by this flag: an image track for
        // video, a silent track for audio.
        mIsVideo = video;
    }
    ~ProbeProcessor() override {
        // Null when initialize() was never called.
        if (mLooper)
            mLooper->stop();
    }

    // Must run after the processor is owned by a shared_ptr, since shared_from_this() needs an
    // owner; this is why the constructor cannot do it. It must also come before any call that
    // posts to the processor.
    int initialize() override {
        mLooper = std::make_shared<VUVurevoruvo::Looper>();
        mLooper->setName("ProbeProcessor");
        mLooper->start(false, false, 0);
        mLooper->registerHandler(shared_from_this());
        std::lock_guard<std::mutex> l(mMediaLayer->getLock());
        // at() throws on an index outside the list, so the layer needs its items before this runs.
        mActiveMediaItem = mMediaLayer->getMediaItemList().at(mActiveItemIndex);
        return 0;
    }

    // Waits (bounded) until n notifications arrived; returns "type/detail[/elementId]" of each.
    std::vector<std::string> notifications(size_t n) {
        std::unique_lock<std::mutex> l(mLock);
        // On a timeout the notes so far are returned, so the caller's comparison fails and shows
        // them instead of blocking. More than n notes are returned as well, which exposes surplus
        // events.
        mChanged.wait_for(l, std::chrono::seconds(10), [&] { return mNotes.size() >= n; });
        return mNotes;
    }
    // Returns a copy under the lock because the processor's thread appends to the list.
    std::vector<std::string> updates() {
        std::lock_guard<std::mutex> l(mLock);
        return mUpdates;
    }
    // Runs f on the processor's thread and waits for it.
    void onThread(std::function<void(ProbeProcessor&)> f) {
        // The function is stored before the request is posted, so the processor's thread finds it
        // when it answers. There is one slot, so calls must not overlap. With an empty function
        // the call acts as a barrier: reports posted earlier have been handled when it returns.
        mRun = std::move(f);
        getActiveMediaItem();  // awaited: the task posted before it has run
    }
    // Gives the report the target and code of a track's notification. It returns before the report
    // is handled, so follow it with onThread() or notifications() before checking results.
    void reportFromTrack(const std::shared_ptr<Task>& report) {
        report->setTarget(shared_from_this());
        report->setWhat(kWhatTrackNotify);
        report->post();
    }
    // These accessors read the base's fields without a lock, so call them once the processor's
    // thread has finished the work in question.
    std::shared_ptr<MediaTrack> next() const { return mNextMediaTrack; }
    std::shared_ptr<MediaTrack> active() const { return activeTrack(); }
    bool secondPending() const { return mIsSecondDecoderPending; }
    void setPrevious(const std::shared_ptr<MediaTrack>& t) { mPreviousMediaTrack = t; }
    void setNext(const std::shared_ptr<MediaTrack>& t) { mNextMediaTrack = t; }
    int32_t index() const { return mActiveItemIndex; }
    int32_t trackType = -1;
    std::shared_ptr<MediaTrack> mustPlayTrack(const std::shared_ptr<InputMediaItem>& item) {
        return createPreparedTrack(item, true);
    }

protected:
    // Makes the track and marks the processor as prepared; the base leaves both to the subclass,
    // and the second prepare() is recognised by this flag.
    void onPrepare() override {
        setActiveTrack(createPreparedTrack(mActiveMediaItem, true));
        mIsPrepared = true;
    }
    void onStart() override {}
    void onPause() override {}
    int onSeekTo(int64_t, SeekMode) override { return 0; }
    void onStop() override {}
    void onUpdateMediaItem(const std::shared_ptr<InputMediaItem>& item) override {
        std::lock_guard<std::mutex> l(mLock);
        // A missing item is recorded as -1, so the call itself still shows up.
        mUpdates.push_back(std::to_string(item ? item->getID() : -1));
    }
    std::shared_ptr<InputMediaItem> onGetActiveMediaItem() override {
        if (mRun) {
            // The slot is emptied before the call so the function runs once and a later query does
            // not repeat it. A moved-from std::function has no guaranteed state, hence the
            // explicit nullptr.
            auto run = std::move(mRun);
            mRun = nullptr;
            run(*this);
        }
        return mActiveMediaItem;
    }
    void notifyToListener(const std::shared_ptr<Task>& task) override {
        int32_t type = -1, detail = -1, id = -1;
        task->findInt("type", &type);
        task->findInt("detail", &detail);
        std::string note = std::to_string(type) + "/" + std::to_string(detail);
        // The ID is added only when the event carries one: "101/1/2" concerns item 2, while
        // "100/2" concerns no single item.
        if (task->findInt("elementId", &id))
            note += "/" + std::to_string(id);
        // Taken only now, since the note is built from local values; the lock protects just the
        // list that the test thread waits on.
        std::lock_guard<std::mutex> l(mLock);
        mNotes.push_back(note);
        mChanged.notify_all();
    }
    int32_t getTrackType(const std::shared_ptr<InputMediaItem>&) override {
        return trackType >= 0 ? trackType : mTrackType;
    }

private:
    const int32_t mTrackType;
    std::mutex mLock;
    std::condition_variable mChanged;
    std::vector<std::string> mNotes;
    std::vector<std::string> mUpdates;
    std::function<void(ProbeProcessor&)> mRun;
};

// A layer of count one-second items with IDs from 1, placed end to end, and a processor standing
// at the first one. Item index i has ID i + 1, which matters when comparing notes with items.
struct Rig {
    std::shared_ptr<MultimediaContext> context = std::make_shared<MultimediaContext>();
    std::shared_ptr<InputVideoLayer> layer = std::make_shared<InputVideoLayer>();
    std::vector<std::shared_ptr<InputVideoItem>> items;
    std::shared_ptr<ProbeProcessor> processor;

    Rig(int count, bool video, int32_t trackType, const std::string& path = "") {
        context->initialize();
        layer->setID(7);
        int64_t t = 0;
        for (int i = 0; i < count; ++i) {
            auto item = std::make_shared<InputVideoItem>(context);
            item->setID(i + 1);
            item->setDuration(1000);
            item->updateAbsoluteTime(t);
            t += 1000;
            // Without a path the items have no content at all; the image-track tests need none.
            if (!path.empty()) {
                auto content = std::make_shared<Video>();
                content->setFilePath(path);
                item->setContent(content);
            }
            item->setParent(layer);
            items.push_back(item);
        }
        layer->addMediaItem({items.begin(), items.end()}, -1);
        // Created with make_shared and after the items were added: initialize() uses
        // shared_from_this() and reads the item at index 0.
        processor = std::make_shared<ProbeProcessor>(context, layer, 0, video, trackType);
        processor->initialize();
    }
    ~Rig() {
        // Stopped while context and layer still exist, so no task runs against a half-destroyed
        // rig.
        processor->stop();
        processor.reset();
    }
};

// itemId names the item whose track is reporting, which lets the processor tell the active, next
// and previous track apart.
std::shared_ptr<Task> trackReport(int32_t type, int itemId) {
    auto t = std::make_shared<Task>();
    t->setInt("type", type);
    t->setInt("itemId", itemId);
    return t;
}

TEST(MediaProcessor, SecondPrepareOnlyLogs) {
    Rig rig(2, true, MediaTrack::kTypeImage);
    platform::ScopedLogCapture logs;
    rig.processor->prepare();
    rig.processor->prepare();
    EXPECT_TRUE(logs.contains("MediaProcessor", "[ZU M/M] onTaskReceived already prepared."));
    EXPECT_NE(std::dynamic_pointer_cast<ImageTrack>(rig.processor->active()), nullptr);
    // The processor has no decoder state of its own to report here; it matches the active track's.
    EXPECT_EQ(rig.processor->getDecoderState(), rig.processor->active()->getDecoderState());
}

struct SubstituteCase {
    const char* name;
    bool video;
    bool expectImage;
};

class MediaProcessorSubstitute : public ::testing::TestWithParam<SubstituteCase> {};

// A missing file plays the substitute of the layer's kind, with one item event; the rest plays on.
TEST_P(MediaProcessorSubstitute, MissingFilePlaysTheSubstitute) {
    const SubstituteCase& c = GetParam();
    Rig rig(2, c.video, MediaTrack::kTypeVideo, "/nonexistent/clip.mp4");
    rig.processor->prepare();
    // One event of type 101, detail 1, for element 1. Waiting for it also means that the failed
    // open has been dealt with.
    EXPECT_EQ(rig.processor->notifications(1), (std::vector<std::string>{"101/1/1"}));
    auto track = rig.processor->active();
    ASSERT_NE(track, nullptr);
    EXPECT_EQ(std::dynamic_pointer_cast<ImageTrack>(track) != nullptr, c.expectImage);
    EXPECT_EQ(std::dynamic_pointer_cast<SilentTrack>(track) != nullptr, !c.expectImage);
    // The substitute stands for the original item, so its place and length on the timeline are
    // kept.
    EXPECT_EQ(track->getMediaItem(), rig.items[0]);
}

INSTANTIATE_TEST_SUITE_P(Layers, MediaProcessorSubstitute,
                         ::testing::Values(SubstituteCase{"Video", true, true}, SubstituteCase{"Audio", false, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(MediaProcessor, AnItemChangeWithoutATrackKindPlaysTheSubstitute) {
    Rig rig(1, true, MediaTrack::kTypeTrackGroup);  // a kind this build does not make
    std::shared_ptr<MediaTrack> track;
    // Capturing by reference is fine because onThread() returns only after the function has run.
    rig.processor->onThread([&](ProbeProcessor& p) { track = p.mustPlayTrack(rig.items[0]); });
    EXPECT_NE(std::dynamic_pointer_cast<ImageTrack>(track), nullptr);
    EXPECT_EQ(rig.processor->notifications(1), (std::vector<std::string>{"101/1/1"}));
}

TEST(MediaProcessor, NextItemIsPreparedOnceOnTheActiveTracksReport) {
    Rig rig(3, true, MediaTrack::kTypeImage);
    rig.processor->prepare();
    rig.processor->reportFromTrack(trackReport(MediaTrack::kWhatPrepareNextItem, 1));
    // An empty function used as a barrier: the report above is handled before next() is read.
    rig.processor->onThread([](ProbeProcessor&) {});
    auto next = rig.processor->next();
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(next->getMediaItem(), rig.items[1]);
    // The next track's own report asks for a third item while two run: pended, nothing made.
    rig.processor->reportFromTrack(trackReport(MediaTrack::kWhatPrepareNextItem, 2));
    rig.processor->onThread([](ProbeProcessor&) {});
    // The same pointer as before, so the prepared track was neither replaced nor made again; the
    // request is only remembered in the pending flag.
    EXPECT_EQ(rig.processor->next(), next);
    EXPECT_TRUE(rig.processor->secondPending());
}

TEST(MediaProcessor, ReportsOfThePreviousTrackAndOnTheLastItemPrepareNothing) {
    Rig rig(1, true, MediaTrack::kTypeImage);
    rig.processor->prepare();
    platform::ScopedLogCapture logs;
    rig.processor->reportFromTrack(trackReport(MediaTrack::kWhatPrepareNextItem, 1));
    rig.processor->onThread([](ProbeProcessor&) {});
    EXPECT_EQ(rig.processor->next(), nullptr);
    EXPECT_TRUE(logs.contains("MediaProcessor",
                              "[ZU M/M] onTrackNotify whatPrepareSecondDecoder - no more item on the processor."));
    auto previous = rig.processor->active();
    // Makes the active track the previous one as well, so the following report for item 1 counts
    // as coming from a track already left behind.
    rig.processor->onThread([&](ProbeProcessor& p) { p.setPrevious(previous); });
    rig.processor->reportFromTrack(trackReport(MediaTrack::kWhatPrepareNextItem, 1));
    rig.processor->onThread([](ProbeProcessor&) {});
    EXPECT_TRUE(logs.containsSubstring("MediaProcessor", "ignore preparing second decoder notification"));
}

TEST(MediaProcessor, TrackErrorsBecomeErrorEvents) {
    Rig rig(1, true, MediaTrack::kTypeImage);
    auto reclaimed = std::make_shared<Task>();
    reclaimed->setInt("type", MediaTrack::kWhatError);
    // The error code decides the detail: -32 gives 2, and the report without a code gives 3. The
    // notes keep the order in which the reports were posted.
    reclaimed->setInt("err", -32);
    auto other = std::make_shared<Task>();
    other->setInt("type", MediaTrack::kWhatError);
    rig.processor->reportFromTrack(reclaimed);
    rig.processor->reportFromTrack(other);
    EXPECT_EQ(rig.processor->notifications(2), (std::vector<std::string>{"100/2", "100/3"}));
}

// A file that gives no more samples before its item ends is reported as one that cannot be opened.
TEST(MediaProcessor, ReadErrorsBecomeElementErrorsOfTheirItem) {
    Rig rig(2, true, MediaTrack::kTypeImage);
    // The event names item 2 although the processor stands at item 1, so the ID comes from the
    // report and not from the active item.
    rig.processor->reportFromTrack(trackReport(MediaTrack::kWhatReadError, 2));
    EXPECT_EQ(rig.processor->notifications(1), (std::vector<std::string>{"101/1/2"}));
}

TEST(MediaProcessor, UpdateMediaItemRebuildsOnlyWhenAsked) {
    Rig rig(3, true, MediaTrack::kTypeImage);
    rig.processor->updateMediaItem(2, false);
    rig.processor->updateMediaItem(1, true);
    rig.processor->onThread([](ProbeProcessor&) {});
    // The update to index 2 passed false and left no entry. The one to index 1 passed true and is
    // recorded with that item's ID, 2.
    EXPECT_EQ(rig.processor->updates(), (std::vector<std::string>{"2"}));
    // Holds the index of the last call.
    EXPECT_EQ(rig.processor->index(), 1);
}

TEST(MediaProcessorDeathTest, UnknownCodeAborts) {
    // This style runs the test binary anew for the child process. The default fork copies only the
    // calling thread, which is risky once other threads are running.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The rig is built inside the statement so that its looper thread exists in the dying process.
    // The abort happens on that thread, so the sleep keeps the main thread from leaving first; if
    // nothing aborts, the statement ends and the test fails.
    EXPECT_DEATH(
        {
            Rig rig(1, true, MediaTrack::kTypeImage);
            auto task = std::make_shared<Task>('zzzz', rig.processor);
            task->post();
            std::this_thread::sleep_for(std::chrono::seconds(10));
        },
        "Should not be here");
}

}  // namespace
}  // namespace media_processor_test
}  // namespace ROVivazevazo
