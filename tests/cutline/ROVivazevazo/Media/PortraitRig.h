// Test rig of the portrait-video tracks: a context with its handler registry, a portrait item on a layer (with an
// end transition into a second item), the item's notifications as recorded tasks, and the post-processing
// client's input surfaces fed with frames by hand.
#pragma once

#include <gtest/gtest.h>
#include <system/window.h>
#include <ui/GraphicBuffer.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "cutline/MessageTestUtil.h"
#include "ROVivazevazo/Common/MultimediaContext.h"
#include "ROVivazevazo/Common/ZebHandler.h"
#include "ROVivazevazo/Common/ZebHandlerManager.h"
#include "ROVivazevazo/Storage/Animation.h"
#include "ROVivazevazo/Storage/Content.h"
#include "ROVivazevazo/Storage/InputMediaLayer.h"
#include "ROVivazevazo/Storage/Item/InputPortraitVideoItem.h"
#include "VUVurevoruvo/Looper.h"
#include "VUVurevoruvo/Task.h"
#include "support/TestSupport.h"

namespace ROVivazevazo::testing {

// Every notification task, in arrival order.
class Notices {
public:
    // The handler and looper already exist here, since their member initialisers run before this
    // body.
    Notices() {
        mLooper->setName("PortraitObserver");
        mLooper->registerHandler(mHandler);
        mLooper->start(false, false, 0);
    }
    ~Notices() {
        mLooper->stop();
        mLooper->unregisterHandler(mHandler->id());
    }
    // Each call makes a fresh task bound to the recording handler. Its code 'pTnf' is the one the
    // handler keeps, so a task with another code would be delivered but not recorded.
    std::shared_ptr<VUVurevoruvo::Task> task() { return std::make_shared<VUVurevoruvo::Task>('pTnf', mHandler); }
    // The notifications of this "type" once everything posted before this call has arrived.
    std::vector<std::shared_ptr<VUVurevoruvo::Task>> fenced(int32_t type) {
        // The fence goes through the same looper as the notifications, so its arrival shows that
        // those posted earlier have been handled. Each call uses a new number, 1000001 first and
        // 1000002 next, so a wait cannot be satisfied by an older fence.
        auto fence = std::make_shared<VUVurevoruvo::Task>('fnce', mHandler);
        const int32_t seq = kFenceBase + static_cast<int32_t>(++mFences);
        fence->setInt("seq", seq);
        fence->post();
        EXPECT_TRUE(mHandler->waitForSeq(seq));
        return ofType(type);
    }
    // Waits (bounded) for `n` notifications of this type.
    std::vector<std::shared_ptr<VUVurevoruvo::Task>> waitFor(int32_t type, size_t n) {
        // The result of the wait is dropped on purpose of the return value: after ten seconds the
        // caller gets whatever has arrived, possibly fewer than n, and has to check the size.
        testsupport::waitUntil([&] { return ofType(type).size() >= n; }, std::chrono::milliseconds(10000));
        return ofType(type);
    }

private:
    static constexpr int32_t kFenceBase = 1000000;
    // Takes mLock itself, so it must not be called with the lock held. It returns a copy of the
    // list, which stays valid while the looper goes on recording; tasks without a "type" are
    // passed over.
    std::vector<std::shared_ptr<VUVurevoruvo::Task>> ofType(int32_t type) {
        std::lock_guard<std::mutex> l(mLock);
        std::vector<std::shared_ptr<VUVurevoruvo::Task>> out;
        for (const auto& t : mTasks) {
            int32_t seen = 0;
            if (t->findInt("type", &seen) && seen == type) out.push_back(t);
        }
        return out;
    }

    // Guards mTasks, which the looper's thread appends to while the test thread reads.
    std::mutex mLock;
    std::vector<std::shared_ptr<VUVurevoruvo::Task>> mTasks;
    size_t mFences = 0;
    // Declared after mLock and mTasks, which its callback uses through this, so both outlive this
    // member's reference when the object is destroyed.
    std::shared_ptr<testsupport::RecordingHandler> mHandler =
        std::make_shared<testsupport::RecordingHandler>([this](const std::shared_ptr<VUVurevoruvo::Task>& t) {
            // Fences come through this handler too and must not appear among the notifications.
            if (t->what() != 'pTnf') return;
            std::lock_guard<std::mutex> l(mLock);
            mTasks.push_back(t);
        });
    std::shared_ptr<VUVurevoruvo::Looper> mLooper = std::make_shared<VUVurevoruvo::Looper>();
};

// Tests build it around a file path, initialise the client, push frames with render() or
// renderPair(), then read the results through parameters() and notices.
class PortraitRig {
public:
    // The key under which zeb() and client() look things up in the context's registry; the second
    // item gets the next number, 22.
    static constexpr int32_t kItemId = 21;
    static constexpr int32_t kLayerId = 7;
    static constexpr int32_t kWidth = 32;
    static constexpr int32_t kHeight = 16;

    explicit PortraitRig(const std::string& path, int64_t durationMs = 1000, int64_t transitionMs = 0) {
        context->setNumOfGraphicBuffers(4);
        context->initialize();
        auto content = std::make_shared<PortraitVideo>();
        content->setFilePath(path);
        item->setContent(content);
        item->setID(kItemId);
        item->setEndContentTimeMs(durationMs);
        item->setDuration(durationMs);
        item->updateAbsoluteTime(0);
        layer->setID(kLayerId);
        next->setID(kItemId + 1);
        layer->addMediaItem({item, next}, -1);
        item->setParent(layer);
        next->setParent(layer);
        // With the default of 0 the two items share the layer without a transition between them.
        if (transitionMs > 0) {
            auto t = std::make_shared<TransitionAnimation>();
            t->setId(3);
            t->setTargets(item, next);
            t->setDurationMS(transitionMs);
            layer->attachTransitionAnimation(t);
        }
    }
    ~PortraitRig() {
        // Undoes the connect that render() made once per surface. The body runs before the members
        // are destroyed, so the surfaces are still held here.
        for (auto& s : mConnected) native_window_api_disconnect(s.get(), NATIVE_WINDOW_API_CPU);
    }

    std::shared_ptr<ZebHandler> zeb() const { return context->getZebHandlerManager()->getZebHandler(kItemId); }
    android::sp<android::ZebWrapper> client() const {
        return context->getZebHandlerManager()->getZebWrapper(kItemId);
    }
    // Initialises the client as the main decoder does; true on success.
    bool initClient() {
        android::sp<android::AMessage> format = new android::AMessage;
        format->setInt32(android::ZebWrapper::kKeyWidth, kWidth);
        format->setInt32(android::ZebWrapper::kKeyHeight, kHeight);
        format->setInt32(android::ZebWrapper::kKeyStride, kWidth);
        format->setInt32(android::ZebWrapper::kKeyElevation, kHeight);
        // False when the registry has no handler for the item yet; otherwise init() returning 0
        // counts as success.
        return zeb() && !zeb()->init(format);
    }
    // One frame into the client's main (0) or depth (1) input, presented at timeUs.
    void render(int videoType, int64_t timeUs) {
        // A failed ASSERT in here leaves only this method, so the calling test runs on unless it
        // checks for fatal failures itself.
        android::sp<android::Surface> surface = zeb()->getInputSurface(videoType);
        ASSERT_NE(surface, nullptr);
        // A surface accepts one producer connection at a time, so connecting, size and format are
        // done on first use only and the surface is remembered for later frames and for the
        // destructor.
        if (std::find(mConnected.begin(), mConnected.end(), surface) == mConnected.end()) {
            ASSERT_EQ(0, native_window_api_connect(surface.get(), NATIVE_WINDOW_API_CPU));
            ASSERT_EQ(0, native_window_set_buffers_dimensions(surface.get(), kWidth, kHeight));
            ASSERT_EQ(0, native_window_set_buffers_format(surface.get(), HAL_PIXEL_FORMAT_YCBCR_420_888));
            mConnected.push_back(surface);
        }
        ANativeWindowBuffer* anb = nullptr;
        int fence = -1;
        ASSERT_EQ(0, surface->dequeueBuffer(&anb, &fence));
        // Window timestamps are in nanoseconds: 40000 us becomes 40000000. It has to be set before
        // queueBuffer, which attaches it to the frame.
        ASSERT_EQ(0, native_window_set_buffers_timestamp(surface.get(), timeUs * 1000));
        // The -1 means there is no fence to wait for. No pixels are written; only the frame's
        // arrival and its time count.
        ASSERT_EQ(0, surface->queueBuffer(anb, -1));
    }
    // A main and a depth frame at timeUs.
    void renderPair(int64_t timeUs) {
        // Depth goes in first, so it is already queued when the main frame of the same time
        // arrives.
        render(1, timeUs);
        render(0, timeUs);
    }
    // The parameter blocks the client received, once there are at least n.
    std::vector<android::ZebWrapper::RecordedParameter> parameters(size_t n) {
        // The client is looked up again on every poll, so it may appear during the wait. After ten
        // seconds the list is returned as it is, and it is empty if there is no client.
        testsupport::waitUntil([&] { return client() && client()->getRecordedParameters().size() >= n; },
                               std::chrono::milliseconds(10000));
        return client() ? client()->getRecordedParameters() : std::vector<android::ZebWrapper::RecordedParameter>{};
    }

    // Must stay ahead of item and next, whose initialisers take the context.
    std::shared_ptr<MultimediaContext> context = std::make_shared<MultimediaContext>();
    std::shared_ptr<InputPortraitVideoItem> item = std::make_shared<InputPortraitVideoItem>(context);
    std::shared_ptr<InputPortraitVideoItem> next = std::make_shared<InputPortraitVideoItem>(context);
    std::shared_ptr<InputVideoLayer> layer = std::make_shared<InputVideoLayer>();
    Notices notices;

private:
    std::vector<android::sp<android::Surface>> mConnected;
};

}  // namespace ROVivazevazo::testing
