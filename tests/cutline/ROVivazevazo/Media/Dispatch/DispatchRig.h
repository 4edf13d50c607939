// Test rig of the frame dispatchers: a scripted frame source, a recording graphics interface, a reader that
// drains the layer's pool on its own looper, an observer of the notifications and a dispatcher with a test clock
// and no post delay.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "cutline/MessageTestUtil.h"
#include "ROVivazevazo/Common/MultimediaContext.h"
#include "ROVivazevazo/Media/Dispatch/Dispatcher.h"
#include "ROVivazevazo/Media/Dispatch/VideoBufferPool.h"
#include "ROVivazevazo/Media/Track/FrameOutputGenerator.h"
#include "ROVivazevazo/Media/Track/GraphicBufferInfo.h"
#include "ROVivazevazo/Media/Track/VideoOutputChunk.h"
#include "ROVivazevazo/Storage/ExportInfo.h"
#include "support/TestSupport.h"
#include "VUVurevoruvo/Looper.h"
#include "VUVurevoruvo/Task.h"
#include "ZUGraphics/Interface/IGraphics.h"

namespace ROVivazevazo {
namespace testrig {

// Hands out the chunks pushed into it, in order; empty when none is queued. Counts the frames it is told it
// decoded without handing them out. Once told to, it wakes a consumer that waits for a chunk, as a decoding track
// does.
class ScriptedSource : public FrameOutputGenerator {
public:
    bool wakeOnNextFrame(const std::shared_ptr<VUVurevoruvo::Task>& task) override {
        std::shared_ptr<VUVurevoruvo::Task> now;
        {
            std::lock_guard<std::mutex> l(mLock);
            if (!mWakes) return false;
            mWake = mChunks.empty() ? task : nullptr;
            if (!mChunks.empty()) now = task;
        }
        if (now) now->post();
        return true;
    }
    void wakeConsumers() {
        std::lock_guard<std::mutex> l(mLock);
        mWakes = true;
    }
    // A consumer's wake-up is kept.
    bool awaited() const {
        std::lock_guard<std::mutex> l(mLock);
        return mWake != nullptr;
    }
    std::shared_ptr<OutputChunk> getFrameOutput() override {
        std::lock_guard<std::mutex> l(mLock);
        ++mPulls;
        if (mChunks.empty()) {
            ++mEmptyPulls;
            return nullptr;
        }
        std::shared_ptr<OutputChunk> chunk = mChunks.front();
        mChunks.pop_front();
        return chunk;
    }
    std::shared_ptr<OutputChunk> getFirstFrameOutput() override {
        std::lock_guard<std::mutex> l(mLock);
        return mFirst;
    }
    std::shared_ptr<OutputChunk> getLastFrameOutput() override {
        std::lock_guard<std::mutex> l(mLock);
        return mLast;
    }
    // The next chunk, left for the next pull, as a track does.
    std::shared_ptr<OutputChunk> peekFrameOutput() override {
        std::lock_guard<std::mutex> l(mLock);
        ++mPulls;
        ++mPeeks;
        return mChunks.empty() ? nullptr : mChunks.front();
    }
    void push(const std::shared_ptr<OutputChunk>& chunk) {
        std::shared_ptr<VUVurevoruvo::Task> wake;
        {
            std::lock_guard<std::mutex> l(mLock);
            mChunks.push_back(chunk);
            wake.swap(mWake);
        }
        if (wake) wake->post();
    }
    uint64_t decodedFrameCount() override {
        std::lock_guard<std::mutex> l(mLock);
        return mDecoded;
    }
    // A frame decoded and passed over, as a seek does before its target.
    void passOver() {
        std::lock_guard<std::mutex> l(mLock);
        ++mDecoded;
    }
    void setFirst(const std::shared_ptr<OutputChunk>& chunk) {
        std::lock_guard<std::mutex> l(mLock);
        mFirst = chunk;
    }
    void setLast(const std::shared_ptr<OutputChunk>& chunk) {
        std::lock_guard<std::mutex> l(mLock);
        mLast = chunk;
    }
    int pulls() const {
        std::lock_guard<std::mutex> l(mLock);
        return mPulls;
    }
    int peeks() const {
        std::lock_guard<std::mutex> l(mLock);
        return mPeeks;
    }
    int emptyPulls() const {
        std::lock_guard<std::mutex> l(mLock);
        return mEmptyPulls;
    }

private:
    mutable std::mutex mLock;
    std::deque<std::shared_ptr<OutputChunk>> mChunks;
    std::shared_ptr<OutputChunk> mFirst;
    std::shared_ptr<OutputChunk> mLast;
    int mPulls = 0;
    int mPeeks = 0;
    uint64_t mDecoded = 0;
    int mEmptyPulls = 0;
    bool mWakes = false;
    std::shared_ptr<VUVurevoruvo::Task> mWake;
};

inline std::shared_ptr<VideoOutputChunk> frame(int64_t absoluteTimeMs, uint32_t flags = 0, int layer = 7) {
    auto chunk = std::make_shared<VideoOutputChunk>();
    chunk->absoluteTimeMs = absoluteTimeMs;
    chunk->timeUs = absoluteTimeMs * 1000;
    chunk->flags = flags;
    chunk->layerIndex = layer;
    chunk->width = 64;
    chunk->height = 48;
    return chunk;
}

// Records each conversion and answers the next index of its pool (or a fixed answer).
class FakeGraphics : public ZUGraphics::IGraphics {
public:
    struct Call {
        ZUGraphics::RenderTargetPoolType pool;
        int64_t timeMs;
        bool hasBuffer;
        int picture;  // what the picture reader made of the buffer, -1 without one
    };
    using PictureReader = std::function<int(const android::sp<android::GraphicBuffer>&)>;
    void render(int64_t, const std::shared_ptr<std::vector<ZUGraphics::RenderTargetInfo>>&, bool) override {}
    int convert(ZUGraphics::RenderTargetPoolType pool, int, int, int, int, int, int64_t seekTime,
                android::sp<android::GraphicBuffer>* graphicBuffer, const std::shared_ptr<ZUCommon::ColorAspect>&,
                int) override {
        std::lock_guard<std::mutex> l(mLock);
        const bool hasBuffer = graphicBuffer != nullptr && *graphicBuffer != nullptr;
        mCalls.push_back({pool, seekTime, hasBuffer, hasBuffer && mReader ? mReader(*graphicBuffer) : -1});
        if (mDuring) mDuring();
        if (mAnswer != kCount) return mAnswer;
        return mNext++ % 3;
    }
    android::sp<android::GraphicBuffer> requestExportOutputBuffer() override { return nullptr; }

    static constexpr int kCount = -100;
    void readPictures(PictureReader reader) {
        std::lock_guard<std::mutex> l(mLock);
        mReader = std::move(reader);
    }
    // Runs inside each conversion, while the caller waits for it.
    void duringConvert(std::function<void()> during) {
        std::lock_guard<std::mutex> l(mLock);
        mDuring = std::move(during);
    }
    void answer(int index) {
        std::lock_guard<std::mutex> l(mLock);
        mAnswer = index;
    }
    std::vector<Call> calls() const {
        std::lock_guard<std::mutex> l(mLock);
        return mCalls;
    }

private:
    mutable std::mutex mLock;
    std::vector<Call> mCalls;
    int mAnswer = kCount;
    PictureReader mReader;
    std::function<void()> mDuring;
    int mNext = 0;
};

// Drains the pool on its own looper whenever the pool wakes it; can be held back.
class PoolReader : public VUVurevoruvo::TaskHandler {
public:
    static std::shared_ptr<PoolReader> Make(const std::shared_ptr<VideoBufferPool>& pool) {
        auto reader = std::make_shared<PoolReader>(pool);
        reader->mLooper->setName("PoolReader");
        reader->mLooper->registerHandler(reader);
        reader->mLooper->start(false, false, 0);
        return reader;
    }
    explicit PoolReader(const std::shared_ptr<VideoBufferPool>& pool) : mPool(pool) {}
    ~PoolReader() override { mLooper->stop(); }
    void shutdown() {
        mLooper->stop();
        mLooper->unregisterHandler(id());
    }
    // Starts draining now and whenever the pool has new frames.
    void run() { std::make_shared<VUVurevoruvo::Task>('read', shared_from_this())->post(); }
    bool waitFor(size_t count) {
        std::unique_lock<std::mutex> l(mLock);
        return mChanged.wait_for(l, testsupport::kWaitTimeout, [&] { return mRead.size() >= count; });
    }
    std::vector<std::shared_ptr<GraphicBufferInfo>> read() const {
        std::lock_guard<std::mutex> l(mLock);
        return mRead;
    }

protected:
    void onTaskReceived(const std::shared_ptr<VUVurevoruvo::Task>& task) override {
        while (std::shared_ptr<GraphicBufferInfo> info = mPool->front(task)) {
            mPool->pop();
            std::lock_guard<std::mutex> l(mLock);
            mRead.push_back(info);
            mChanged.notify_all();
        }
    }

private:
    std::shared_ptr<VideoBufferPool> mPool;
    std::shared_ptr<VUVurevoruvo::Looper> mLooper = std::make_shared<VUVurevoruvo::Looper>();
    mutable std::mutex mLock;
    std::condition_variable mChanged;
    std::vector<std::shared_ptr<GraphicBufferInfo>> mRead;
};

// The dispatcher's owner: records the notifications.
struct Owner {
    std::mutex lock;
    std::vector<std::shared_ptr<VUVurevoruvo::Task>> tasks;
    std::shared_ptr<testsupport::RecordingHandler> handler =
        std::make_shared<testsupport::RecordingHandler>([this](const std::shared_ptr<VUVurevoruvo::Task>& t) {
            std::lock_guard<std::mutex> l(lock);
            tasks.push_back(t);
        });
    std::shared_ptr<VUVurevoruvo::Looper> looper = std::make_shared<VUVurevoruvo::Looper>();
    Owner() {
        looper->setName("DispatchOwner");
        looper->registerHandler(handler);
        looper->start(false, false, 0);
    }
    ~Owner() {
        looper->stop();
        looper->unregisterHandler(handler->id());
    }
    std::shared_ptr<VUVurevoruvo::Task> task() { return std::make_shared<VUVurevoruvo::Task>('vNfy', handler); }
    std::vector<int32_t> types() {
        std::lock_guard<std::mutex> l(lock);
        std::vector<int32_t> out;
        for (const auto& t : tasks) {
            int32_t type = 0;
            t->findInt("type", &type);
            out.push_back(type);
        }
        return out;
    }
};

// A dispatcher kind with a settable clock and fallback of its wait for a waking track (its own while negative) and
// no pause between frames.
template <typename Base>
class Timed : public Base {
public:
    using Base::Base;
    std::atomic<int64_t> clockUs{-1};
    std::atomic<int64_t> fallbackUs{-1};

protected:
    int64_t nowUs() const override {
        const int64_t clock = clockUs.load();
        return clock >= 0 ? clock : Base::nowUs();
    }
    int64_t postDelayUs(const MultimediaContext&) const override { return 0; }
    int64_t frameWaitFallbackUs() const override {
        const int64_t fallback = fallbackUs.load();
        return fallback >= 0 ? fallback : Base::frameWaitFallbackUs();
    }
};

inline std::shared_ptr<MultimediaContext> makeContext(int graphicBuffers) {
    auto context = std::make_shared<MultimediaContext>();
    context->initialize();
    context->setNumOfGraphicBuffers(graphicBuffers);
    return context;
}

// Export view with a pass-through (rewritable) export of an AVC or HEVC mp4.
inline void makeRewritable(MultimediaContext& context, int32_t codecType = CODEC_TYPE_AVC,
                           const char* file = "h264_plain.mp4") {
    context.setViewMode(1);
    auto info = std::make_shared<VideoTrackInfo>();
    info->mFileMimeType = "video/mp4";
    info->mCodecType = codecType;
    context.getExportInfo()->setVideoTrackInfo(ExportInfo::INPUT, info);
    context.getExportInfo()->setRewriteMode(true);
    context.getExportInfo()->setRewritableByTrackInfo(64, 48, testsupport::testMedia(file));
}

}  // namespace testrig
}  // namespace ROVivazevazo
