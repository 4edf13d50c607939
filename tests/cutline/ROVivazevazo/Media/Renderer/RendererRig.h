// Test rig of the video renderers: a graphics interface that records every render request, a listener of the
// renderer's reports, frames for the pool and a context with one pool in the player's pool map.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <ostream>
#include <vector>

#include "ROVivazevazo/Common/MultimediaContext.h"
#include "ROVivazevazo/Media/Dispatch/VideoBufferPool.h"
#include "ROVivazevazo/Media/Track/GraphicBufferInfo.h"
#include "ROVivazevazo/Player/EventBus.h"
#include "ROVivazevazo/Player/PlayerSetup.h"
#include "ROVivazevazo/Storage/Item/InputMediaItem.h"
#include "VUVurevoruvo/Task.h"
#include "ZUGraphics/Interface/IGraphics.h"

namespace ZUGraphics {
// Defined in the type's own namespace so that argument-dependent lookup finds it from gtest and
// from vector comparison. Only pool and index count towards equality.
inline bool operator==(const RenderTargetInfo& a, const RenderTargetInfo& b) {
    return a.pool == b.pool && a.index == b.index;
}
inline std::ostream& operator<<(std::ostream& out, const RenderTargetInfo& t) {
    return out << "{" << t.pool << "," << t.index << "}";
}
}  // namespace ZUGraphics

namespace ROVivazevazo {
namespace renderrig {

// Upper bound for the waits below. They return as soon as their condition holds, so only a failing
// test takes this long.
constexpr std::chrono::seconds kWait(20);

struct RenderCall {
    int64_t timeMs;
    std::vector<ZUGraphics::RenderTargetInfo> targets;
    bool block;
};

// Calls are appended under the lock by whichever thread renders, while the test thread waits for
// them or reads a copy.
class RecordingGraphics : public ZUGraphics::IGraphics {
public:
    void render(int64_t seekTime, const std::shared_ptr<std::vector<ZUGraphics::RenderTargetInfo>>& targets,
                bool enableBlock) override {
        std::lock_guard<std::mutex> l(mLock);
        // The list is copied, so later changes to the shared vector don't alter the record. A null
        // list is recorded as an empty one, on which a test's `targets.at(0)` throws.
        mCalls.push_back({seekTime, targets ? *targets : std::vector<ZUGraphics::RenderTargetInfo>{}, enableBlock});
        mChanged.notify_all();
    }
    int convert(ZUGraphics::RenderTargetPoolType, int, int, int, int, int, int64_t, android::sp<android::GraphicBuffer>*,
                const std::shared_ptr<ZUCommon::ColorAspect>&, int) override {
        return 0;
    }
    android::sp<android::GraphicBuffer> requestExportOutputBuffer() override { return mExportBuffer; }

    // `count` is the total since construction, not the number of new calls, so calls made before
    // the wait count too. Returns false on timeout.
    bool waitForCalls(size_t count) {
        std::unique_lock<std::mutex> l(mLock);
        return mChanged.wait_for(l, kWait, [&] { return mCalls.size() >= count; });
    }
    // Returns a copy, so a test can walk through it while render() goes on appending.
    std::vector<RenderCall> calls() const {
        std::lock_guard<std::mutex> l(mLock);
        return mCalls;
    }
    // Null unless a test sets it. The lock doesn't cover it, so set it before the renderer starts.
    android::sp<android::GraphicBuffer> mExportBuffer;

private:
    mutable std::mutex mLock;
    std::condition_variable mChanged;
    std::vector<RenderCall> mCalls;
};

// Records the renderer's reports ("type", "detail", "extension2") while alive.
class ReportListener {
public:
    struct Report {
        int type;
        int detail;
        int64_t extension2;
    };
    ReportListener() {
        // The callback keeps `this`. The mutex member makes the class non-copyable, so the object
        // can't move away from under it.
        mHandle = EventBus::listen<VideoRendererEvent>([this](const VideoRendererEvent& event) {
            // Starts from zeros, so a field is never indeterminate even if a lookup writes
            // nothing.
            Report report{0, 0, 0};
            event.task->findInt("type", &report.type);
            event.task->findInt("detail", &report.detail);
            event.task->findLong("extension2", &report.extension2);
            std::lock_guard<std::mutex> l(mLock);
            mReports.push_back(report);
            mChanged.notify_all();
        });
    }
    // The destructor body runs before the members are destroyed, so the listener is unregistered
    // while the lock and the list still exist.
    ~ReportListener() { EventBus::remove<VideoRendererEvent>(&mHandle); }
    // Counts all reports since construction, so create the listener before the action whose report
    // is awaited.
    bool waitFor(size_t count) {
        std::unique_lock<std::mutex> l(mLock);
        return mChanged.wait_for(l, kWait, [&] { return mReports.size() >= count; });
    }
    std::vector<Report> reports() const {
        std::lock_guard<std::mutex> l(mLock);
        return mReports;
    }

private:
    size_t mHandle = EventBus::kNoListener;
    mutable std::mutex mLock;
    std::condition_variable mChanged;
    std::vector<Report> mReports;
};

// The time is in milliseconds but the duration in microseconds; the default of 33333 is one frame
// at 30 fps. `seekCompleted` is left for the caller to set on the frame that answers a seek.
inline std::shared_ptr<GraphicBufferInfo> frame(int index, int64_t timeMs, const std::shared_ptr<InputMediaItem>& item,
                                                int layer = 1, int64_t durationUs = 33333) {
    auto info = std::make_shared<GraphicBufferInfo>();
    info->graphicBufferIndex = index;
    info->seekTimeMs = timeMs;
    info->durationUs = durationUs;
    info->layerIndex = layer;
    info->mediaItem = item;
    return info;
}

// Carries no media item and no buffer index. The time keeps its default unless the caller stamps
// it, as the source rate test does with 1 ms before the clip's end.
inline std::shared_ptr<GraphicBufferInfo> eosFrame(int layer = 1) {
    auto info = std::make_shared<GraphicBufferInfo>();
    info->mIsEos = true;
    info->layerIndex = layer;
    return info;
}

// The item covers the timeline from `absoluteMs` for `durationMs`: itemAt(12, 3000, 3000) runs
// from 3000 to 6000 ms.
inline std::shared_ptr<InputMediaItem> itemAt(int id, int64_t absoluteMs, int64_t durationMs) {
    auto item = std::make_shared<InputMediaItem>();
    item->setID(id);
    item->setDuration(durationMs);
    item->updateAbsoluteTime(absoluteMs);
    return item;
}

// A context of the given view mode and a pool map holding one pool under layer 1.
struct Timeline {
    // The body can use the context and the pools because the member initialisers below run before
    // it.
    explicit Timeline(int viewMode) {
        context->initialize();
        context->setViewMode(viewMode);
        // The map shares the pool with the `pool` member, so frames a test queues there reach a
        // renderer that was given only the map.
        pools->mPools[1] = pool;
    }
    std::shared_ptr<MultimediaContext> context = std::make_shared<MultimediaContext>();
    std::shared_ptr<VideoPoolMap> pools = std::make_shared<VideoPoolMap>();
    std::shared_ptr<VideoBufferPool> pool = std::make_shared<VideoBufferPool>();
    std::shared_ptr<RecordingGraphics> graphics = std::make_shared<RecordingGraphics>();
};

}  // namespace renderrig
}  // namespace ROVivazevazo
