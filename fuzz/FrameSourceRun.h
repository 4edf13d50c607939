// The frame library's source as the targets drive it: prepared (its "prepared" notification awaited on a looper of
// this process), its formats and duration read, started, access units read, then at each time given the previous
// sync frame asked for and a seek (the seek modes in turn) followed by more units; stopped at the end.
#pragma once

#include <media/stagefright/foundation/ABuffer.h>
#include <media/stagefright/foundation/AHandler.h>
#include <media/stagefright/foundation/ALooper.h>
#include <media/stagefright/foundation/AMessage.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <iterator>
#include <mutex>
#include <vector>

#include "source/GenericFrameSource.h"

namespace fuzzframes {

constexpr uint32_t kNotifyWhat = 7;
constexpr auto kPrepareWait = std::chrono::seconds(10);
constexpr auto kUnitWait = std::chrono::seconds(2);
constexpr int kUnits = 4;

// The source's "prepared" notification.
struct PreparedWaiter : public android::AHandler {
    std::mutex lock;
    std::condition_variable cond;
    bool prepared = false;
    int32_t err = 0;

    void onMessageReceived(const android::sp<android::AMessage>& msg) override {
        int32_t what = -1;
        if (!msg->findInt32("what", &what) || what != android::FrameSource::kWhatPrepared) return;
        std::lock_guard<std::mutex> l(lock);
        prepared = true;
        msg->findInt32("err", &err);
        cond.notify_all();
    }
    void reset() {
        std::lock_guard<std::mutex> l(lock);
        prepared = false;
        err = 0;
    }
    // The "err" of the notification; false when none came in time.
    bool wait(int32_t* result) {
        std::unique_lock<std::mutex> l(lock);
        if (!cond.wait_for(l, kPrepareWait, [this] { return prepared; })) return false;
        *result = err;
        return true;
    }
};

// The waiter of the process; its looper runs for the process.
inline PreparedWaiter* waiter() {
    static PreparedWaiter* const made = [] {
        static android::sp<android::ALooper> looper = new android::ALooper;
        looper->setName("FuzzFrameSourceNotify");
        looper->start();
        static android::sp<PreparedWaiter> handler = new PreparedWaiter;
        looper->registerHandler(handler);
        return handler.get();
    }();
    return made;
}

// A source notifying the waiter, which has forgotten the sources before.
inline android::sp<android::GenericFrameSource> newSource() {
    waiter()->reset();
    return new android::GenericFrameSource(new android::AMessage(kNotifyWhat, waiter()));
}

// Up to kUnits access units, within kUnitWait.
inline void readUnits(const android::sp<android::GenericFrameSource>& source) {
    const auto deadline = std::chrono::steady_clock::now() + kUnitWait;
    for (int n = 0; n < kUnits && std::chrono::steady_clock::now() < deadline;) {
        android::sp<android::ABuffer> unit;
        const android::status_t got = source->dequeueAccessUnit(&unit);
        if (got == android::OK) {
            ++n;
        } else if (got != -EWOULDBLOCK) {
            return;
        }
    }
}

// Prepares the source (its data source set) and reads it; `times` gives the seek times (µs) from its duration.
inline void run(const android::sp<android::GenericFrameSource>& source,
                const std::function<std::vector<int64_t>(int64_t durationUs)>& times) {
    using SeekMode = android::MediaTrack::ReadOptions::SeekMode;
    constexpr SeekMode kModes[] = {SeekMode::SEEK_PREVIOUS_SYNC, SeekMode::SEEK_NEXT_SYNC, SeekMode::SEEK_CLOSEST_SYNC,
                                   SeekMode::SEEK_CLOSEST};
    source->prepareAsync();
    int32_t err = 0;
    if (!waiter()->wait(&err) || err != android::OK) return;
    // Without a video track no unit ever comes (the source answers "not yet").
    const bool video = source->getFormat() != nullptr;
    source->getFileFormatMeta();
    int64_t durationUs = 0;
    source->getDuration(&durationUs);
    source->start();
    if (video) readUnits(source);
    const std::vector<int64_t> seekTimes = times(durationUs);
    for (size_t i = 0; i < seekTimes.size(); ++i) {
        source->getPrevSyncFrameTime(seekTimes[i]);
        if (source->seekTo(seekTimes[i], kModes[i % std::size(kModes)]) == android::OK && video) readUnits(source);
    }
    source->stop();
}

}  // namespace fuzzframes
