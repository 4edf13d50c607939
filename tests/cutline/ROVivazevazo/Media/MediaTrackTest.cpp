/*
 * Checks what a track's observer receives when the track reports an event. A track without a
 * decoder posts notifications through a task bound to a recording handler, whose looper thread
 * stores them for the test to inspect. The tests wait for the expected number of deliveries, then
 * look at type codes, payloads and, for a track inside a group, which observer was reached.
 */
#include "ROVivazevazo/Media/Track/MediaTrack.h"

#include <gtest/gtest.h>

#include <mutex>
#include <vector>

#include "../../MessageTestUtil.h"
#include "VUVurevoruvo/Looper.h"
#include "VUVurevoruvo/Task.h"

namespace ROVivazevazo {
namespace media_track_test {
namespace {

using VUVurevoruvo::Task;

// The only override is the frame pull, which gives nothing; notifications, format and container
// handling are the base class's own.
class PlainTrack : public MediaTrack {
public:
    using MediaTrack::MediaTrack;
    std::shared_ptr<OutputChunk> getFrameOutput() override { return nullptr; }
};

// The looper thread appends to tasks and the test thread reads it, so both take lock. The lock and
// the list are declared ahead of the handler because its callback uses them: they are built
// earlier and destroyed later.
struct Observer {
    std::mutex lock;
    std::vector<std::shared_ptr<Task>> tasks;
    std::shared_ptr<testsupport::RecordingHandler> handler = std::make_shared<testsupport::RecordingHandler>(
        [this](const std::shared_ptr<Task>& t) {
            std::lock_guard<std::mutex> l(lock);
            tasks.push_back(t);
        });
    std::shared_ptr<VUVurevoruvo::Looper> looper = std::make_shared<VUVurevoruvo::Looper>();
    Observer() {
        looper->setName("TrackObserver");
        looper->registerHandler(handler);
        looper->start(false, false, -2);
    }
    ~Observer() {
        // Stopping comes first so that the callback isn't run on members that are going away.
        looper->stop();
        looper->unregisterHandler(handler->id());
    }
    std::shared_ptr<Task> notifyTask() { return std::make_shared<Task>('pTnf', handler); }
};

TEST(MediaTrack, NotificationsPostCopiesOfTheObserverTask) {
    Observer observer;
    auto track = std::make_shared<PlainTrack>(std::weak_ptr<MultimediaContext>(), observer.notifyTask());
    android::sp<android::AMessage> format = new android::AMessage;
    format->setInt32("sample-rate", 48000);
    track->notifyFormatChanged(format);
    track->notifyError(-1009);
    track->notifyPrepareNextItem();
    track->notifyPrepareTransition();
    // The wait has to finish before the lock is taken. The callback needs the same lock, so
    // waiting with it held would block the deliveries being waited for.
    ASSERT_TRUE(observer.handler->waitForCount(4));
    std::lock_guard<std::mutex> l(observer.lock);
    std::vector<int32_t> types;
    for (const auto& t : observer.tasks) {
        int32_t type = 0;
        EXPECT_TRUE(t->findInt("type", &type));
        types.push_back(type);
    }
    // The codes must appear in the order of the four calls above, so this also checks that the
    // posts are delivered in order. Four separate entries show that the observer's task is copied
    // for each post and not altered in place.
    EXPECT_EQ((std::vector<int32_t>{'mfcg', 'mErr', 'mPsd', 'mPtr'}), types);
    std::shared_ptr<void> target;
    EXPECT_TRUE(observer.tasks[0]->findSharedPtr("targetTrack", &target));
    // The task carries the track as a void pointer, so it is cast to the concrete class first and
    // then up to MediaTrack, to compare like with like.
    EXPECT_EQ(track.get(), static_cast<MediaTrack*>(static_cast<PlainTrack*>(target.get())));
    android::sp<android::RefBase> object;
    EXPECT_TRUE(observer.tasks[0]->findObject("format", &object));
    // The pointers are compared, not the contents: the observer gets the same format object that
    // was passed in.
    EXPECT_EQ(format.get(), object.get());
    int32_t err = 0;
    EXPECT_TRUE(observer.tasks[1]->findInt("err", &err));
    EXPECT_EQ(-1009, err);
    // Reporting a format change also makes that object the track's current format.
    EXPECT_EQ(format.get(), track->getFormat().get());
}

TEST(MediaTrack, AMemberOfAGroupReportsThroughTheGroup) {
    Observer groupObserver, memberObserver;
    auto group = std::make_shared<PlainTrack>(std::weak_ptr<MultimediaContext>(), groupObserver.notifyTask());
    auto member = std::make_shared<PlainTrack>(std::weak_ptr<MultimediaContext>(), memberObserver.notifyTask());
    member->setContainerTrack(group);
    member->notifyError(3);
    // The group is still owned by the test here, so the member's error goes to the group's
    // observer and its own stays silent.
    ASSERT_TRUE(groupObserver.handler->waitForCount(1));
    EXPECT_TRUE(memberObserver.handler->seen().empty());
}

}  // namespace
}  // namespace media_track_test
}  // namespace ROVivazevazo
