// Stands in for the platform's display choreographer, which receives vsync events of the real
// display through the thread's message loop. Here a stand-in display with a configurable period
// (its own timer thread, or vsyncs delivered by tests) posts each vsync into the message loop of
// every choreographer that asked for one.
#include <android/choreographer.h>
#include <platform/Display.h>
#include <platform/PropertyStore.h>

// Runs callbacks once per vsync, on the thread of the Looper they belong to. A posted callback
// waits in its thread's AChoreographer; a vsync, from the timer thread or from deliverVsync, is
// queued there and announced by a Looper message, and handleMessage then takes the callbacks and
// runs them. Refresh-rate reports travel the same way through a queue of their own. The single
// Display's mutex guards all of this shared state, methods ending in Locked expect the caller to
// hold it, and callbacks run with it released.
#define LOG_TAG "Choreographer"
#include <log/log.h>
#include <utils/Looper.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

using android::Looper;
using android::Message;
using android::sp;
using android::wp;

struct AChoreographerFrameCallbackData {
    int64_t frameTimeNanos;
    int64_t deadlineNanos;
};

namespace {

constexpr double kDefaultRefreshRateHz = 60.0;
constexpr double kNanosPerSecond = 1e9;
constexpr int kWhatVsync = 1;
constexpr int kWhatRefreshRate = 2;
// How long deliverVsync waits for a choreographer's thread to run its callbacks.
constexpr auto kDeliveryTimeout = std::chrono::seconds(10);

struct FrameCallback {
    AChoreographer_vsyncCallback callback;
    void* data;
};

struct RefreshCallback {
    AChoreographer_refreshRateCallback callback;
    void* data;
    // Identity is the pair, so one function registered with two data pointers counts as two
    // registrations.
    bool operator==(const RefreshCallback& o) const { return callback == o.callback && data == o.data; }
};

// A period change for every registered callback, or the first report to one new callback.
struct RefreshEvent {
    int64_t periodNs;
    // True reports to the callback in one; false reports to whatever is registered when the event
    // is handled, and one is then unused.
    bool onlyOne;
    RefreshCallback one;
};

// Falls back to 60 Hz, 16666667 ns, when the property is unset, does not start with a number, or
// is not positive and finite. Text after the number is ignored: "120 Hz" gives 8333333 ns.
int64_t configuredPeriodNs() {
    double hz = kDefaultRefreshRateHz;
    if (auto value = platform::getProperty(platform::kDisplayRefreshRateProperty)) {
        char* end = nullptr;
        const double parsed = strtod(value->c_str(), &end);
        if (end != value->c_str() && parsed > 0.0 && std::isfinite(parsed)) hz = parsed;
    }
    return static_cast<int64_t>(std::llround(kNanosPerSecond / hz));
}

}  // namespace

// One per thread; the display lock guards its queues and callback lists.
struct AChoreographer : public android::MessageHandler {
    // Must run on the thread that polls the looper, since deliverVsync compares the id recorded
    // here with its own thread to decide whether it may wait.
    explicit AChoreographer(const sp<Looper>& looper) : looper(looper), thread(std::this_thread::get_id()) {}

    void handleMessage(const Message& message) override;

    const sp<Looper> looper;
    const std::thread::id thread;
    std::vector<FrameCallback> frameCallbacks;  // for the next vsync
    std::vector<RefreshCallback> refreshCallbacks;
    std::deque<AChoreographerFrameCallbackData> vsyncs;  // delivered, not yet handled
    std::deque<RefreshEvent> refreshEvents;
    // Raised under the display lock once a vsync's callbacks have returned; deliverVsync waits on
    // it.
    uint64_t handledVsyncs = 0;
};

namespace {

// The stand-in display. Never destroyed: its timer thread may run while the process exits.
class Display {
public:
    static Display& get() {
        static Display* display = new Display();
        return *display;
    }

    std::mutex lock;
    std::condition_variable timerChanged;  // state the timer thread waits on
    std::condition_variable vsyncHandled;  // a choreographer ran its frame callbacks

    int64_t periodNs;
    bool manual = false;
    bool timerStarted = false;
    int64_t phaseNs;              // the time of one vsync; the others are whole periods from it
    // Zero until the timer delivers its first vsync, which setPeriodLocked relies on.
    int64_t lastTimerVsyncNs = 0;  // the last vsync the timer delivered
    std::vector<wp<AChoreographer>> choreographers;

    // Entries of choreographers that are gone are dropped here; nothing else needs them removed.
    void addChoreographer(AChoreographer* c) {
        // Declared before the guard and so destroyed after it: if one of these proves to be the
        // last reference, the choreographer is destroyed with the lock free.
        std::vector<sp<AChoreographer>> alive;  // released after the lock
        std::lock_guard<std::mutex> l(lock);
        std::vector<wp<AChoreographer>> kept;
        for (const wp<AChoreographer>& w : choreographers) {
            sp<AChoreographer> strong = w.promote();
            if (strong == nullptr) continue;
            kept.push_back(w);
            alive.push_back(std::move(strong));
        }
        kept.push_back(c);
        choreographers.swap(kept);
    }

    // The thread is started at most once and runs for the rest of the process. Its first step is
    // to take the lock the caller holds, so it sees the caller's finished changes.
    void startTimerLocked() {
        if (timerStarted) return;
        timerStarted = true;
        std::thread([this] { timerLoop(); }).detach();
    }

    // Queues one vsync to every choreographer with frame callbacks pending and none in flight.
    std::vector<std::pair<sp<AChoreographer>, uint64_t>> deliverLocked(int64_t frameTimeNs, int64_t deadlineNs) {
        std::vector<std::pair<sp<AChoreographer>, uint64_t>> targets;
        for (const wp<AChoreographer>& w : choreographers) {
            sp<AChoreographer> c = w.promote();
            // One handled vsync takes all pending frame callbacks, so a second vsync behind an
            // unhandled one would find nothing to run. A slow thread therefore skips vsyncs
            // instead of piling them up.
            if (c == nullptr || c->frameCallbacks.empty() || !c->vsyncs.empty()) continue;
            c->vsyncs.push_back({frameTimeNs, deadlineNs});
            c->looper->sendMessage(c, Message(kWhatVsync));
            // The strong reference keeps the choreographer alive while deliverVsync waits for it.
            targets.emplace_back(c, c->handledVsyncs + 1);
        }
        return targets;
    }

    void setPeriodLocked(int64_t newPeriodNs) {
        if (newPeriodNs == periodNs) return;
        periodNs = newPeriodNs;
        // Restarts the grid at the last timer vsync so the rhythm continues from there: with the
        // last one at 100 ms and a new period of 10 ms, vsyncs fall at 110, 120 and so on. Without
        // a timer vsync so far, the grid starts now.
        phaseNs = lastTimerVsyncNs > 0 ? lastTimerVsyncNs : systemTime(SYSTEM_TIME_MONOTONIC);
        for (const wp<AChoreographer>& w : choreographers) {
            sp<AChoreographer> c = w.promote();
            if (c == nullptr || c->refreshCallbacks.empty()) continue;
            // The event carries its own period, so two quick changes are reported as two values
            // even if the thread handles both later.
            c->refreshEvents.push_back({periodNs, false, {nullptr, nullptr}});
            c->looper->sendMessage(c, Message(kWhatRefreshRate));
        }
        // The timer may be sleeping towards a vsync of the old period and has to compute the next
        // one again.
        timerChanged.notify_all();
    }

private:
    Display() : periodNs(configuredPeriodNs()), phaseNs(systemTime(SYSTEM_TIME_MONOTONIC)) {}

    // Uses the same test as deliverLocked. If the two differed, the timer could keep waking for
    // vsyncs that nobody receives, or sleep while a callback waits.
    bool anyPendingLocked() const {
        for (const wp<AChoreographer>& w : choreographers) {
            sp<AChoreographer> c = w.promote();
            if (c != nullptr && !c->frameCallbacks.empty() && c->vsyncs.empty()) return true;
        }
        return false;
    }

    void timerLoop() {
        std::unique_lock<std::mutex> l(lock);
        for (;;) {
            if (manual || !anyPendingLocked()) {
                // Gives up the lock while waiting; the loop then tests the state again, so a
                // spurious wakeup does no harm.
                timerChanged.wait(l);
                continue;
            }
            const int64_t now = systemTime(SYSTEM_TIME_MONOTONIC);
            // The first grid point strictly after now: with phase 100, period 10 and now 135, 35 /
            // 10 + 1 = 4 periods give 140, and now 130 also gives 140. Periods that passed while
            // idle are skipped, not made up.
            int64_t next = phaseNs + ((now - phaseNs) / periodNs + 1) * periodNs;
            // Keeps the timer's frame times strictly increasing.
            if (next <= lastTimerVsyncNs) next = lastTimerVsyncNs + periodNs;
            timerChanged.wait_for(l, std::chrono::nanoseconds(next - now));
            if (manual || systemTime(SYSTEM_TIME_MONOTONIC) < next) continue;  // woken early: look again
            lastTimerVsyncNs = next;
            // Callbacks get the grid time, not the slightly later moment the thread woke, so frame
            // times stay evenly spaced. The deadline is the following vsync.
            deliverLocked(next, next + periodNs);
        }
    }
};

}  // namespace


// Runs on the looper's thread. The message says only which kind of event is due; its data waits in
// the matching queue, one entry per message sent.
void AChoreographer::handleMessage(const Message& message) {
    Display& display = Display::get();
    if (message.what == kWhatVsync) {
        std::vector<FrameCallback> callbacks;
        AChoreographerFrameCallbackData frame{};
        {
            std::lock_guard<std::mutex> l(display.lock);
            if (vsyncs.empty()) return;
            frame = vsyncs.front();
            vsyncs.pop_front();
            callbacks.swap(frameCallbacks);  // callbacks posted from here on wait for the next vsync
        }
        // The lock must be free here, because callbacks usually post themselves again and that
        // takes the same non-recursive mutex.
        for (const FrameCallback& cb : callbacks) cb.callback(&frame, cb.data);
        {
            std::lock_guard<std::mutex> l(display.lock);
            ++handledVsyncs;
        }
        display.vsyncHandled.notify_all();
        // With the queued vsync gone, callbacks posted in the meantime can count as pending, so
        // the timer has to look again.
        display.timerChanged.notify_all();
    } else if (message.what == kWhatRefreshRate) {
        std::vector<RefreshCallback> callbacks;
        int64_t periodNs = 0;
        {
            std::lock_guard<std::mutex> l(display.lock);
            if (refreshEvents.empty()) return;
            const RefreshEvent event = refreshEvents.front();
            refreshEvents.pop_front();
            periodNs = event.periodNs;
            if (!event.onlyOne) {
                // A copy, so callbacks can register or unregister while the loop below runs
                // without the lock.
                callbacks = refreshCallbacks;
            } else if (std::find(refreshCallbacks.begin(), refreshCallbacks.end(), event.one) !=
                       refreshCallbacks.end()) {
                // Reached only if the callback is still registered; one removed before its first
                // report is not called.
                callbacks.push_back(event.one);
            }
        }
        for (const RefreshCallback& cb : callbacks) cb.callback(periodNs, cb.data);
    }
}

namespace {
// The owning reference. Display holds weak ones, so a choreographer can go away with its thread.
thread_local sp<AChoreographer> tChoreographer;
}  // namespace

extern "C" {

// Returns a pointer the caller does not own, or null when the thread has no Looper yet. That
// failure is not remembered, so a call after the Looper is prepared succeeds.
AChoreographer* AChoreographer_getInstance(void) {
    if (tChoreographer == nullptr) {
        sp<Looper> looper = Looper::getForThread();
        if (looper == nullptr) return nullptr;
        tChoreographer = new AChoreographer(looper);
        Display::get().addChoreographer(tChoreographer.get());
    }
    return tChoreographer.get();
}

// Each post is good for one vsync, and a callback wanting every frame must post again. Posting the
// same pair twice runs it twice.
int AChoreographer_postVsyncCallback(AChoreographer* choreographer, AChoreographer_vsyncCallback callback,
                                     void* data) {
    if (choreographer == nullptr || callback == nullptr) return -EINVAL;
    Display& display = Display::get();
    std::lock_guard<std::mutex> l(display.lock);
    choreographer->frameCallbacks.push_back({callback, data});
    if (!display.manual) display.startTimerLocked();
    display.timerChanged.notify_all();
    return 0;
}

// The current period is reported through the message loop, not from within this call. Registering
// a pair again does nothing and brings no second report.
void AChoreographer_registerRefreshRateCallback(AChoreographer* choreographer,
                                                AChoreographer_refreshRateCallback callback, void* data) {
    if (choreographer == nullptr || callback == nullptr) return;
    Display& display = Display::get();
    std::lock_guard<std::mutex> l(display.lock);
    const RefreshCallback cb{callback, data};
    auto& list = choreographer->refreshCallbacks;
    if (std::find(list.begin(), list.end(), cb) != list.end()) return;
    list.push_back(cb);
    choreographer->refreshEvents.push_back({display.periodNs, true, cb});
    choreographer->looper->sendMessage(choreographer, Message(kWhatRefreshRate));
}

void AChoreographer_unregisterRefreshRateCallback(AChoreographer* choreographer,
                                                  AChoreographer_refreshRateCallback callback, void* data) {
    if (choreographer == nullptr) return;
    Display& display = Display::get();
    std::lock_guard<std::mutex> l(display.lock);
    auto& list = choreographer->refreshCallbacks;
    list.erase(std::remove(list.begin(), list.end(), RefreshCallback{callback, data}), list.end());
}

// The data is a local of handleMessage, so the pointer is valid only until the callback returns.
int64_t AChoreographerFrameCallbackData_getFrameTimeNanos(const AChoreographerFrameCallbackData* data) {
    LOG_ALWAYS_FATAL_IF(data == nullptr, "AChoreographerFrameCallbackData is null");
    return data->frameTimeNanos;
}

size_t AChoreographerFrameCallbackData_getPreferredFrameTimelineIndex(const AChoreographerFrameCallbackData* data) {
    LOG_ALWAYS_FATAL_IF(data == nullptr, "AChoreographerFrameCallbackData is null");
    return 0;  // the stand-in display offers one frame timeline
}

int64_t AChoreographerFrameCallbackData_getFrameTimelineDeadlineNanos(const AChoreographerFrameCallbackData* data,
                                                                      size_t index) {
    LOG_ALWAYS_FATAL_IF(data == nullptr, "AChoreographerFrameCallbackData is null");
    LOG_ALWAYS_FATAL_IF(index != 0, "frame timeline index %zu out of range", index);
    return data->deadlineNanos;
}

}  // extern "C"

namespace platform {

// Read when the display is first used and by reloadDisplayConfig; changing the property alone has
// no effect on a running display.
const char* const kDisplayRefreshRateProperty = "cutline.display.refresh_rate";

int64_t displayVsyncPeriodNs() {
    Display& display = Display::get();
    std::lock_guard<std::mutex> l(display.lock);
    return display.periodNs;
}

// Zero and negative periods are refused because timerLoop divides by the period.
bool setDisplayVsyncPeriodNs(int64_t periodNs) {
    if (periodNs <= 0) return false;
    Display& display = Display::get();
    std::lock_guard<std::mutex> l(display.lock);
    display.setPeriodLocked(periodNs);
    return true;
}

void reloadDisplayConfig() { setDisplayVsyncPeriodNs(configuredPeriodNs()); }

// Switching to manual wakes the timer out of its sleep so that it drops the vsync it was heading
// for. Switching back starts the thread if it was not needed before.
void setManualVsync(bool manual) {
    Display& display = Display::get();
    std::lock_guard<std::mutex> l(display.lock);
    display.manual = manual;
    if (!manual) display.startTimerLocked();
    display.timerChanged.notify_all();
}

bool isManualVsync() {
    Display& display = Display::get();
    std::lock_guard<std::mutex> l(display.lock);
    return display.manual;
}

// Includes callbacks whose vsync is queued but not yet handled, as they leave the list only in
// handleMessage.
int pendingVsyncCallbacks() {
    Display& display = Display::get();
    std::lock_guard<std::mutex> l(display.lock);
    int count = 0;
    for (const wp<AChoreographer>& w : display.choreographers) {
        sp<AChoreographer> c = w.promote();
        if (c != nullptr) count += static_cast<int>(c->frameCallbacks.size());
    }
    return count;
}

int deliverVsync(int64_t frameTimeNs) {
    // The period is read, and the lock released, before the other overload takes the lock itself.
    return deliverVsync(frameTimeNs, frameTimeNs + displayVsyncPeriodNs());
}

// Returns the number of choreographers that were sent the vsync, not of callbacks; one that did
// not finish in time still counts.
int deliverVsync(int64_t frameTimeNs, int64_t deadlineNs) {
    Display& display = Display::get();
    std::vector<std::pair<sp<AChoreographer>, uint64_t>> targets;
    {
        std::unique_lock<std::mutex> l(display.lock);
        targets = display.deliverLocked(frameTimeNs, deadlineNs);
        // One time limit shared by all targets, so the whole call waits about 10 seconds at most,
        // however many threads are stuck.
        const auto until = std::chrono::steady_clock::now() + kDeliveryTimeout;
        for (const auto& [c, handled] : targets) {
            // Waiting here would block the very thread that has to run the callbacks, until the
            // time limit.
            if (c->thread == std::this_thread::get_id()) continue;  // it runs when this thread polls
            // Plain copies, because C++17 lambdas cannot capture structured bindings.
            const AChoreographer* target = c.get();
            const uint64_t wanted = handled;
            display.vsyncHandled.wait_until(l, until, [target, wanted] { return target->handledVsyncs >= wanted; });
        }
    }
    return static_cast<int>(targets.size());  // the strong references drop outside the lock
}

// The earlier mode is read before it is changed, so scopes can nest: an inner one finds manual
// already on and leaves it on.
ScopedManualVsync::ScopedManualVsync() : mWasManual(isManualVsync()) { setManualVsync(true); }

ScopedManualVsync::~ScopedManualVsync() { setManualVsync(mWasManual); }

}  // namespace platform
