// Doubles of the frame decoder's components, installed through its seam, and a recording listener.
#pragma once

#include <gtest/gtest.h>
#include <media/stagefright/MetaData.h>
#include <media/stagefright/foundation/ABuffer.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <platform/ServiceRegistry.h>
#include <thread>
#include <mutex>
#include <vector>

#include "AsyncVideoFrameDecoderWrapper.h"
#include "support/TestSupport.h"
#include "FrameDecoderComponents.h"
#include "source/FrameSource.h"

namespace thumbdrive_test {

using namespace android;

constexpr auto kWait = std::chrono::seconds(5);

// Polls until the condition holds, at most kWait.
inline bool eventually(const std::function<bool()>& condition) {
    return testsupport::waitUntil(condition, std::chrono::duration_cast<std::chrono::milliseconds>(kWait));
}

// A guarded value with bounded waits.
template <typename T>
class Watched {
public:
    template <typename F>
    void update(F&& f) {
        std::lock_guard<std::mutex> lock(mLock);
        f(mValue);
        mCond.notify_all();
    }
    template <typename P>
    bool waitFor(P&& predicate) {
        std::unique_lock<std::mutex> lock(mLock);
        return mCond.wait_for(lock, kWait, [&] { return predicate(mValue); });
    }
    T get() {
        std::lock_guard<std::mutex> lock(mLock);
        return mValue;
    }

private:
    std::mutex mLock;
    std::condition_variable mCond;
    T mValue{};
};

struct Event {
    int msg;
    int ext1;
    int ext2;
    bool operator==(const Event& o) const { return msg == o.msg && ext1 == o.ext1 && ext2 == o.ext2; }
};

struct Delivered {
    jobject bitmap;
    int requestedMs;
    int frameMs;
};

class RecordingListener : public AsyncVideoFrameDecoderWrapperListener {
public:
    void notify(int msg, int ext1, int ext2, const Parcel*) override {
        if (onNotify) onNotify(msg, ext1, ext2);
        events.update([&](std::vector<Event>& v) { v.push_back({msg, ext1, ext2}); });
    }
    void sendBitmap(jobject bitmap, int requestedTimeMs, int frameTimeMs) override {
        bitmaps.update([&](std::vector<Delivered>& v) { v.push_back({bitmap, requestedTimeMs, frameTimeMs}); });
    }
    bool waitForEvent(const Event& e) {
        return events.waitFor([&](const std::vector<Event>& v) {
            for (const Event& x : v) {
                if (x == e) return true;
            }
            return false;
        });
    }
    size_t count(const Event& e) {
        size_t n = 0;
        for (const Event& x : events.get()) n += x == e ? 1 : 0;
        return n;
    }

    Watched<std::vector<Event>> events;
    Watched<std::vector<Delivered>> bitmaps;
    std::function<void(int, int, int)> onNotify;
};

// Prepares at once with the configured result; its track format is a small H.264 video.
class FakeSource : public FrameSource {
public:
    FakeSource(const sp<AMessage>& notify, status_t prepareErr, bool answerPrepare)
        : FrameSource(notify), mPrepareErr(prepareErr), mAnswerPrepare(answerPrepare) {}

    void prepareAsync() override {
        if (mAnswerPrepare) answerPrepare(mPrepareErr);
    }
    // Ends the prepare with `err`, also late: after the source was dropped.
    void answerPrepare(status_t err) {
        sp<AMessage> msg = dupNotify();
        msg->setInt32("what", kWhatPrepared);
        msg->setInt32("err", err);
        msg->post();
    }
    void start() override {}
    status_t feedMoreTSData() override { return OK; }
    status_t dequeueAccessUnit(sp<ABuffer>*) override { return -11; }
    sp<MetaData> getFormatMeta() override {
        if (!hasFormat) return nullptr;
        sp<MetaData> meta = new MetaData;
        meta->setCString('mime', "video/avc");
        meta->setInt32('widt', width);
        meta->setInt32('heig', height);
        if (frameRate != 0) meta->setInt32('frmR', frameRate);
        if (fallbackFrameRate != 0) meta->setInt32('frtS', fallbackFrameRate);
        return meta;
    }

    int32_t width = 320;
    int32_t height = 240;
    int32_t frameRate = 30;
    int32_t fallbackFrameRate = 0;
    bool hasFormat = true;

private:
    status_t mPrepareErr;
    bool mAnswerPrepare;
};

class FakeQueue : public OutputBufferQueue {
public:
    void setDecodingCompleted() override { completed = true; }
    std::atomic<bool> completed{false};
};

// A gate a double's blocking call waits at until the test opens it (bounded).
class Gate {
public:
    void close() {
        mWaiting.update([](int& v) { v = 0; });
        mOpen.update([](bool& v) { v = false; });
    }
    void open() { mOpen.update([](bool& v) { v = true; }); }
    void pass() {
        mWaiting.update([](int& v) { ++v; });
        mOpen.waitFor([](bool v) { return v; });
    }
    bool waitForWaiter() { return mWaiting.waitFor([](int v) { return v > 0; }); }
    Gate() { open(); }

private:
    Watched<bool> mOpen;
    Watched<int> mWaiting;
};

struct Calls {
    int init = 0;
    int configure = 0;
    int start = 0;
    int stop = 0;
};

class FakeGenerator : public VideoOutputGeneratorBase {
public:
    FakeGenerator(Watched<Calls>* calls, Gate* stopGate)
        : VideoOutputGeneratorBase(nullptr, nullptr, nullptr), mCalls(calls), mStopGate(stopGate) {}
    void init() override { mCalls->update([](Calls& c) { ++c.init; }); }
    void setTargetImageInfo(const AsyncVideoFrameDecoder::ImageInfo& info) override { imageInfo = info; }
    void configure(const sp<AMessage>& f) override {
        format = f;
        mCalls->update([](Calls& c) { ++c.configure; });
    }
    status_t start() override {
        mCalls->update([](Calls& c) { ++c.start; });
        return OK;
    }
    status_t stop() override {
        mStopGate->pass();
        mCalls->update([](Calls& c) { ++c.stop; });
        return OK;
    }
    void onMessageReceived(const sp<AMessage>&) override {}
    void onConfigure(const sp<AMessage>&) override {}
    void onStart() override {}
    void onStop() override {}
    void onFlush() override {}
    void onResume() override {}
    const std::vector<int64_t>* targets() const { return mTargetFrameInfos; }

    AsyncVideoFrameDecoder::ImageInfo imageInfo;
    sp<AMessage> format;

private:
    Watched<Calls>* mCalls;
    Gate* mStopGate;
};

class FakeHandler : public OutputBufferHandler {
public:
    explicit FakeHandler(Watched<Calls>* calls) : mCalls(calls) {}
    void init() override { mCalls->update([](Calls& c) { ++c.init; }); }
    void setTargetImageInfo(const AsyncVideoFrameDecoder::ImageInfo&) override {}
    void setInputFormat(const sp<AMessage>& f) override { inputFormat = f; }
    status_t start() override {
        mCalls->update([](Calls& c) { ++c.start; });
        return OK;
    }
    status_t stop() override {
        mCalls->update([](Calls& c) { ++c.stop; });
        return OK;
    }
    void onMessageReceived(const sp<AMessage>&) override {}
    sp<AMessage> inputFormat;

private:
    Watched<Calls>* mCalls;
};

// Records what the frame decoder made and the notify messages it gave each component.
class FakeComponents : public FrameDecoderComponents {
public:
    sp<FrameSource> createFrameSource(const sp<AMessage>& notify, int fd, int64_t, int64_t, status_t* err) override {
        if (fd < 0) {
            *err = BAD_VALUE;
            return nullptr;
        }
        return makeSource(notify);
    }
    sp<FrameSource> createFrameSource(const sp<AMessage>& notify, const sp<IMediaHTTPService>&, const char* url,
                                      const KeyedVector<String8, String8>*, status_t* err) override {
        if (url == nullptr) {
            *err = BAD_VALUE;
            return nullptr;
        }
        return makeSource(notify);
    }
    sp<OutputBufferQueue> createOutputBufferQueue() override {
        sp<FakeQueue> queue = new FakeQueue;
        std::lock_guard<std::mutex> lock(mLock);
        queues.push_back(queue);
        return queue;
    }
    sp<VideoOutputGeneratorBase> createOutputGenerator(const sp<AMessage>& notify, const sp<FrameSource>&,
                                                       const sp<OutputBufferQueue>&, int32_t seekOption,
                                                       int32_t preferredCodec, bool nonRealTime, bool hw,
                                                       const sp<AMessage>&, status_t* err) override {
        std::lock_guard<std::mutex> lock(mLock);
        lastSeekOption = seekOption;
        lastPreferredCodec = preferredCodec;
        lastNonRealTime = nonRealTime;
        lastHw = hw;
        if (factoryErr != OK) {
            *err = factoryErr;
            return nullptr;
        }
        sp<FakeGenerator> generator = new FakeGenerator(&generatorCalls, &stopGate);
        generators.push_back(generator);
        generatorNotify = notify;
        return generator;
    }
    sp<OutputBufferHandler> createOutputBufferHandler(const sp<AMessage>& notify,
                                                      const sp<OutputBufferQueue>&) override {
        sp<FakeHandler> handler = new FakeHandler(&handlerCalls);
        std::lock_guard<std::mutex> lock(mLock);
        handlers.push_back(handler);
        handlerNotify = notify;
        return handler;
    }

    // Posts a generator (what 9) or handler (what 8) notification as the component would.
    void generatorReports(int32_t what, const std::function<void(const sp<AMessage>&)>& fill = nullptr) {
        post(generatorNotifyCopy(), what, fill);
    }
    void handlerReports(int32_t what, const std::function<void(const sp<AMessage>&)>& fill = nullptr) {
        post(handlerNotifyCopy(), what, fill);
    }
    void frame(int64_t requestedUs, int64_t frameUs, void* bitmap) {
        handlerReports('viFr', [&](const sp<AMessage>& m) {
            if (bitmap != nullptr) m->setPointer("bitmap", bitmap);
            m->setInt64("requested-time-us", requestedUs);
            m->setInt64("frame-time-us", frameUs);
        });
    }
    sp<FakeGenerator> lastGenerator() {
        std::lock_guard<std::mutex> lock(mLock);
        return generators.empty() ? nullptr : generators.back();
    }
    size_t generatorCount() {
        std::lock_guard<std::mutex> lock(mLock);
        return generators.size();
    }
    sp<FakeHandler> lastHandler() {
        std::lock_guard<std::mutex> lock(mLock);
        return handlers.empty() ? nullptr : handlers.back();
    }
    sp<FakeQueue> lastQueue() {
        std::lock_guard<std::mutex> lock(mLock);
        return queues.empty() ? nullptr : queues.back();
    }

    status_t prepareErr = OK;
    bool answerPrepare = true;
    status_t factoryErr = OK;
    Watched<Calls> generatorCalls;
    Watched<Calls> handlerCalls;
    Gate stopGate;
    Watched<int> sourcesMade;
    sp<FakeSource> lastSource;
    std::function<void(FakeSource*)> configureSource;
    int32_t lastSeekOption = -1;
    int32_t lastPreferredCodec = -1;
    bool lastNonRealTime = false;
    bool lastHw = false;

private:
    sp<FrameSource> makeSource(const sp<AMessage>& notify) {
        sp<FakeSource> source = new FakeSource(notify, prepareErr, answerPrepare);
        if (configureSource) configureSource(source.get());
        lastSource = source;
        sourcesMade.update([](int& v) { ++v; });
        return source;
    }
    sp<AMessage> generatorNotifyCopy() {
        std::lock_guard<std::mutex> lock(mLock);
        return generatorNotify != nullptr ? generatorNotify->dup() : nullptr;
    }
    sp<AMessage> handlerNotifyCopy() {
        std::lock_guard<std::mutex> lock(mLock);
        return handlerNotify != nullptr ? handlerNotify->dup() : nullptr;
    }
    static void post(const sp<AMessage>& msg, int32_t what, const std::function<void(const sp<AMessage>&)>& fill) {
        ASSERT_NE(msg, nullptr) << "the component was not made";
        msg->setInt32("what", what);
        if (fill) fill(msg);
        msg->post();
    }

    std::mutex mLock;
    std::vector<sp<FakeGenerator>> generators;
    std::vector<sp<FakeHandler>> handlers;
    std::vector<sp<FakeQueue>> queues;
    sp<AMessage> generatorNotify;
    sp<AMessage> handlerNotify;
};

inline Parcel targetParcel(const std::vector<int32_t>& timesMs) {
    Parcel parcel;
    parcel.writeInt32(static_cast<int32_t>(timesMs.size()));
    for (int32_t t : timesMs) parcel.writeInt32(t);
    return parcel;
}

using W = AsyncVideoFrameDecoderWrapper;

constexpr int kFd = 3;
constexpr int kNoHwResource = -12;

// A wrapper with doubles installed and a recording listener, and the ways to bring it into each state.
class WrapperFixture {
public:
    WrapperFixture() {
        platform::ServiceRegistry::get().reset();
        mComponents = new FakeComponents;
        FrameDecoderComponents::install(mComponents);
        mWrapper = new W;
        mListener = new RecordingListener;
        mWrapper->setListener(mListener);
    }
    ~WrapperFixture() {
        mComponents->stopGate.open();
        if (mResetThread.joinable()) mResetThread.join();
        mWrapper.clear();
        FrameDecoderComponents::install(nullptr);
        platform::ServiceRegistry::get().reset();
    }

    void initToInitialized() {
        const size_t inits = mListener->count({200, 201, 0});
        ASSERT_EQ(mWrapper->init(kFd, 0, 1000), OK);
        ASSERT_TRUE(mListener->events.waitFor([&](const std::vector<Event>& v) {
            size_t n = 0;
            for (const Event& e : v) n += e == Event{200, 201, 0} ? 1 : 0;
            return n > inits;
        }));
        ASSERT_EQ(mWrapper->state(), W::STATE_INITIALIZED);
    }

    void startRun(const std::vector<int32_t>& targets) {
        ASSERT_EQ(mWrapper->setTargetFrameTime(targetParcel(targets)), OK);
        const int starts = mComponents->generatorCalls.get().start;
        ASSERT_EQ(mWrapper->start(0, 0), OK);
        ASSERT_TRUE(mComponents->generatorCalls.waitFor([&](const Calls& c) { return c.start > starts; }));
    }

    // The one automatic retry, used up in state 3 and followed by a reset.
    void useUpRetry() {
        initToInitialized();
        ASSERT_EQ(mWrapper->setTargetFrameTime(targetParcel({0})), OK);
        const size_t made = mComponents->generatorCount();
        mWrapper->notifyListener(100, kNoHwResource, 0, nullptr);
        ASSERT_TRUE(eventually([&] { return mComponents->generatorCount() > made; }));
        ASSERT_EQ(mWrapper->reset(), OK);
        mListener->events.update([](std::vector<Event>& v) { v.clear(); });
    }

    void driveTo(int32_t state) {
        switch (state) {
            case W::STATE_IDLE:
                break;
            case W::STATE_ERROR:
                mComponents->prepareErr = -1;
                ASSERT_EQ(mWrapper->init(kFd, 0, 1000), OK);
                ASSERT_TRUE(mListener->waitForEvent({100, 0, 0}));
                mComponents->prepareErr = OK;
                break;
            case W::STATE_INITIALIZING:
                mComponents->answerPrepare = false;
                ASSERT_EQ(mWrapper->init(kFd, 0, 1000), OK);
                break;
            case W::STATE_INITIALIZED:
                initToInitialized();
                break;
            case W::STATE_STARTED:
                initToInitialized();
                startRun({0, 1000});
                break;
            case W::STATE_STOPPED:
                driveTo(W::STATE_STARTED);
                ASSERT_EQ(mWrapper->stop(), OK);
                break;
            case W::STATE_COMPLETED:
                driveTo(W::STATE_STARTED);
                mComponents->frame(0, 0, reinterpret_cast<void*>(0x10));
                mComponents->frame(1000000, 1000000, reinterpret_cast<void*>(0x20));
                ASSERT_TRUE(mListener->waitForEvent({200, 202, 2}));
                break;
            case W::STATE_RESETTING:
                driveTo(W::STATE_STARTED);
                mComponents->stopGate.close();
                mResetThread = std::thread([this] { mResetResult = mWrapper->reset(); });
                ASSERT_TRUE(mComponents->stopGate.waitForWaiter());
                break;
        }
        mListener->events.update([](std::vector<Event>& v) { v.clear(); });
        ASSERT_EQ(mWrapper->state(), state);
    }

    sp<FakeComponents> mComponents;
    sp<W> mWrapper;
    sp<RecordingListener> mListener;
    std::thread mResetThread;
    status_t mResetResult = -1;
};

}  // namespace thumbdrive_test
