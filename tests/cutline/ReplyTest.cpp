/*
 * Tests the request and reply path between threads: a sender posts a Task and blocks, a handler on
 * a Looper thread takes the reply token from the request, and a reply posted to that token wakes
 * the sender. The threaded tests use a small server that owns a running looper and one handler,
 * with latches to fix the order of events. The others cover calls that must fail at once because a
 * looper, handler or token is absent.
 */
#include <gtest/gtest.h>
#include <platform/LogCapture.h>

#include <climits>
#include <future>
#include <thread>

#include "MessageTestUtil.h"
#include "VUVurevoruvo/Looper.h"
#include "VUVurevoruvo/ReplyToken.h"
#include "VUVurevoruvo/Task.h"

namespace reply_test {

using testsupport::kWaitTimeout;
using testsupport::Latch;
using testsupport::RecordingHandler;
using VUVurevoruvo::Looper;
using VUVurevoruvo::postAndAwaitResult;
using VUVurevoruvo::ReplyToken;
using VUVurevoruvo::Task;

namespace {

constexpr int32_t kForeground = -2;

// A started looper with one registered handler for the length of a test. The callback runs on the
// looper's thread and captures test locals by reference, so those locals are declared before the
// Server and outlive it.
struct Server {
    std::shared_ptr<Looper> looper = std::make_shared<Looper>();
    std::shared_ptr<RecordingHandler> handler;
    explicit Server(RecordingHandler::Callback callback)
        : handler(std::make_shared<RecordingHandler>(std::move(callback))) {
        looper->setName("ReplyTest");
        EXPECT_EQ(looper->start(false, false, kForeground), 0);
        looper->registerHandler(handler);
    }
    ~Server() {
        // The looper is stopped while the handler is still registered. In the test that has
        // already stopped it, this is a second stop whose result is ignored.
        looper->stop();
        looper->unregisterHandler(handler->id());
    }
};

// ---- postAndAwaitResult

enum class Reply { kErr7, kErr0, kNoErr, kErrAsLong };
// One kind of reply and the value postAndAwaitResult must return for it.
struct ResultCase {
    Reply reply;
    int32_t expected;
};

void PrintTo(const ResultCase& c, std::ostream* os) { *os << "expect " << c.expected; }

class PostAndAwaitResultThreads : public ::testing::TestWithParam<ResultCase> {};

TEST_P(PostAndAwaitResultThreads, ReturnsTheReplysErr) {
    Server server([&](const std::shared_ptr<Task>& request) {
        std::shared_ptr<ReplyToken> token;
        ASSERT_TRUE(request->senderAwaitsResponse(&token));
        auto reply = std::make_shared<Task>();
        reply->setInt("answer", 42);
        switch (GetParam().reply) {
            case Reply::kErr7: reply->setInt("err", 7); break;
            case Reply::kErr0: reply->setInt("err", 0); break;
            case Reply::kNoErr: break;
            // The entry has the right name but the wrong type, so an int lookup does not find it
            // and the result is the same as with no "err".
            case Reply::kErrAsLong: reply->setLong("err", 7); break;
        }
        EXPECT_EQ(reply->postReply(token), 0);
    });
    std::shared_ptr<Task> reply;
    // Both forms are tried, with and without an out parameter for the reply. The "answer" entry
    // shows that the handler's own reply came back and not just its code.
    EXPECT_EQ(postAndAwaitResult(std::make_shared<Task>(1, server.handler), &reply), GetParam().expected);
    ASSERT_NE(reply, nullptr);
    int32_t answer = 0;
    EXPECT_TRUE(reply->findInt("answer", &answer));
    EXPECT_EQ(answer, 42);
    EXPECT_EQ(postAndAwaitResult(std::make_shared<Task>(1, server.handler)), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, PostAndAwaitResultThreads,
                         ::testing::Values(ResultCase{Reply::kErr7, 7}, ResultCase{Reply::kErr0, 0},
                                           ResultCase{Reply::kNoErr, INT32_MIN},
                                           ResultCase{Reply::kErrAsLong, INT32_MIN}));

TEST(ReplyThreads, SenderWokenWithMinus2WhenTheTargetLooperStops) {
    Latch received;
    Server server([&](const std::shared_ptr<Task>&) { received.open(); });  // never replies
    auto sender = std::async(std::launch::async,
                             [&] { return postAndAwaitResult(std::make_shared<Task>(1, server.handler)); });
    // Waiting here makes sure the request was delivered before the stop, so the -2 comes from a
    // reply that will not arrive and not from a failed post.
    ASSERT_TRUE(received.wait());
    EXPECT_EQ(server.looper->stop(), 0);
    ASSERT_EQ(sender.wait_for(kWaitTimeout), std::future_status::ready);
    EXPECT_EQ(sender.get(), -2);
}

TEST(ReplyThreads, RequestToAHandlerGoneBeforeDeliveryIsAnsweredWithMinus32) {
    Latch busy, release;
    Server server([&](const std::shared_ptr<Task>&) {
        busy.open();
        release.wait();
    });
    auto gone = std::make_shared<RecordingHandler>();
    server.looper->registerHandler(gone);
    // The id is read now because the handler is released before the log line is checked.
    const int32_t goneId = gone->id();
    ASSERT_EQ(std::make_shared<Task>(1, server.handler)->post(0), 0);
    ASSERT_TRUE(busy.wait());
    // The looper thread is busy until release: the request is delivered only after its handler is gone.
    auto request = std::make_shared<Task>(2, gone);
    platform::ScopedLogCapture log;
    auto sender = std::async(std::launch::async, [request] { return postAndAwaitResult(request); });
    server.looper->unregisterHandler(goneId);
    // Unregistering and dropping the last local pointer both happen before the release, so the
    // handler is gone when the looper thread gets free.
    gone.reset();
    release.open();
    ASSERT_EQ(sender.wait_for(kWaitTimeout), std::future_status::ready);
    EXPECT_EQ(sender.get(), -32);
    EXPECT_TRUE(log.contains("Task", "failed to deliver message as target handler " + std::to_string(goneId) +
                                         " is gone."));
}

TEST(ReplyThreads, TokenIsTakenOnceAndASecondReplyIsRefused) {
    Latch replied;
    // Both results start at the values the test does not expect, so a step that is skipped cannot
    // pass.
    int secondReply = 0;
    bool secondTake = true;
    Server server([&](const std::shared_ptr<Task>& request) {
        std::shared_ptr<ReplyToken> token, again;
        ASSERT_TRUE(request->senderAwaitsResponse(&token));
        secondTake = request->senderAwaitsResponse(&again);
        auto reply = std::make_shared<Task>();
        reply->setInt("err", 0);
        EXPECT_EQ(reply->postReply(token), 0);
        secondReply = std::make_shared<Task>()->postReply(token);
        replied.open();
    });
    platform::ScopedLogCapture log;
    EXPECT_EQ(postAndAwaitResult(std::make_shared<Task>(1, server.handler)), 0);
    // The first reply can wake the sender before the handler has tried the second one, so the test
    // waits before it reads the two results.
    ASSERT_TRUE(replied.wait());
    EXPECT_FALSE(secondTake);
    EXPECT_EQ(secondReply, -16);
    EXPECT_TRUE(log.contains("Task", "trying to post a duplicate reply"));
}

TEST(Reply, AwaitOnANeverStartedLooperReturnsAtOnce) {
    auto looper = std::make_shared<Looper>();
    std::shared_ptr<Task> reply;
    // With no looper thread to answer, waiting would last forever; the call must return -2 and
    // leave the reply null.
    EXPECT_EQ(looper->awaitResponse(looper->createReplyToken(), &reply), -2);
    EXPECT_EQ(reply, nullptr);
}

TEST(Reply, RequestsToMissingTargetsFailWithMinus2) {
    platform::ScopedLogCapture log;
    // A task built with a null handler reports handler id 0 in its log line.
    auto orphan = std::make_shared<Task>(3, nullptr);
    std::shared_ptr<Task> reply;
    EXPECT_EQ(orphan->postAndAwaitResponse(&reply), -2);
    EXPECT_EQ(postAndAwaitResult(orphan), -2);
    EXPECT_TRUE(log.contains("Task", "failed to post message as target looper for handler 0 is gone."));
}

TEST(Reply, PostReplyRefusesNullTokensAndTokensOfGoneLoopers) {
    platform::ScopedLogCapture log;
    auto reply = std::make_shared<Task>();
    EXPECT_EQ(reply->postReply(nullptr), -2);
    EXPECT_TRUE(log.contains("Task", "failed to post reply to a nullptr token"));
    // The temporary looper dies at the end of this statement: the token does not keep it alive, so
    // posting must notice that it is gone.
    std::shared_ptr<ReplyToken> token = std::make_shared<Looper>()->createReplyToken();
    EXPECT_EQ(reply->postReply(token), -2);
    EXPECT_TRUE(log.contains("Task", "failed to post reply as target looper is gone."));
}

// A task that was not sent as an awaited request carries no token, which is how a handler can tell
// that nobody waits for an answer.
TEST(Reply, SenderAwaitsResponseIsFalseWithoutAToken) {
    std::shared_ptr<ReplyToken> token;
    EXPECT_FALSE(std::make_shared<Task>()->senderAwaitsResponse(&token));
}

}  // namespace

}  // namespace reply_test
