// Runs queued analysis requests, one controller for each, and reports their events to a weakly
// held listener. The engine's blocking operations become tasks that wait for a reply from the
// player's own looper thread, where controllers are started, paused and torn down. Controller
// events come in on a second looper, which passes synchronous ones straight to the listener and
// hands asynchronous ones to the player's thread, where a completion removes its controller.
// Requests are queued under a mutex, as they are added and taken on different threads.
// Initialization has to come first, since it starts the looper that answers the waiting
// operations.
#define LOG_TAG "Analyzer"
#include "ROVivazevazo/Player/Analyzer.h"

#include <media/stagefright/foundation/ADebug.h>
#include <utils/ThreadDefs.h>

#include "ROVivazevazo/Analyze/AnalyzerController.h"
#include "ROVivazevazo/Analyze/AnalyzerControllerManager.h"
#include "ROVivazevazo/Common/MultimediaLog.h"
#include "ROVivazevazo/Storage/AnalyzeInfo.h"
#include "ROVivazevazo/Storage/Item/InputMediaItem.h"
#include "VUVurevoruvo/Looper.h"
#include "VUVurevoruvo/ReplyToken.h"
#include "VUVurevoruvo/Task.h"

namespace ROVivazevazo {

using VUVurevoruvo::Task;

namespace {

// Track notifications a controller's track may address to the analysis player; both are ignored.
constexpr int32_t kTrackError = 'mErr';
constexpr int32_t kTrackFormatConfig = 'mfcg';
// EventLooper does not look at this code: it runs a task by its "callback" and "params" entries
// alone.
constexpr uint32_t kWhatEventCallback = 'aEvt';

// Null when the key is absent. The cast is unchecked, so the key must hold a Task and nothing
// else.
std::shared_ptr<Task> sharedTask(const std::shared_ptr<Task>& task, const char* key) {
    std::shared_ptr<void> value;
    return task->findSharedPtr(key, &value) ? std::static_pointer_cast<Task>(value) : nullptr;
}

}  // namespace

// ---- EventLooper

EventLooper::~EventLooper() { stop(); }

// A second call while running changes nothing. The object must be owned by a shared_ptr, because
// registering the handler uses shared_from_this().
void EventLooper::start() {
    std::lock_guard<std::mutex> l(mLock);
    if (mLooper)
        return;
    mLooper = std::make_shared<VUVurevoruvo::Looper>();
    mLooper->setName(kLooperName);
    mLooper->start(false, true, android::PRIORITY_FOREGROUND);
    mLooper->registerHandler(shared_from_this());
}

// The looper is swapped out under the lock but stopped after the lock is released, so mLock is not
// held while the looper winds down. A repeated call finds a null pointer and returns, which lets
// the destructor call this after an explicit stop.
void EventLooper::stop() {
    std::shared_ptr<VUVurevoruvo::Looper> looper;
    {
        std::lock_guard<std::mutex> l(mLock);
        looper.swap(mLooper);
    }
    if (!looper)
        return;
    looper->stop();
    looper->unregisterHandler(id());
}

// A task without a callable "callback" or without "params" is dropped silently.
void EventLooper::onTaskReceived(const std::shared_ptr<Task>& task) {
    Task::Callback callback;
    std::shared_ptr<void> params;
    if (task->findFunctionPtr("callback", &callback) && callback && task->findSharedPtr("params", &params))
        callback(std::static_pointer_cast<Task>(params));
}

// ---- Analyzer

Analyzer::Analyzer(const std::shared_ptr<MultimediaContext>& context,
                   const std::weak_ptr<VUVurevoruvo::TaskHandler>& listener)
    : mListener(listener),
      mContext(context),
      mControllers(std::make_shared<AnalyzerControllerManager>(context)),
      mEventLooper(std::make_shared<EventLooper>()) {}

// Covers a player destroyed without finalize(), which would have reset mLooper. An event callback
// that still runs meanwhile finds its weak pointer expired and does nothing.
Analyzer::~Analyzer() {
    __android_log_print(ANDROID_LOG_INFO, LOG_TAG, "[%s] ~Analyzer", kLogModule);
    if (mLooper) {
        // No reference is left, so no task of this player can run: finish here, on the destroying thread.
        mLooper->stop();
        mLooper->unregisterHandler(id());
        mLooper.reset();
        finalizeAll();
    }
    mEventLooper->stop();
    __android_log_print(ANDROID_LOG_INFO, LOG_TAG, "[%s] ~Analyzer Out", kLogModule);
}

// The looper must be running before kWhatInit is posted, as the call blocks until that looper's
// thread replies. finalize() resets mLooper, so a later call builds a new looper and starts the
// event looper again.
int Analyzer::initialize() {
    if (mLooper) {
        MM_LOGI("[%s] %s already initialized");
        return 0;
    }
    mLooper = std::make_shared<VUVurevoruvo::Looper>();
    mLooper->setName(kLooperName);
    mLooper->start(false, true, android::PRIORITY_FOREGROUND);
    mLooper->registerHandler(shared_from_this());
    const int err = VUVurevoruvo::postAndAwaitResult(std::make_shared<Task>(kWhatInit, shared_from_this()));
    if (err != 0)
        MM_LOGE("[%s] %s failed err %d", err);
    return err;
}

// Each call takes one request off the queue, so two queued requests need two calls. With an empty
// queue the result is kNoRequest.
int Analyzer::start() {
    const int err = VUVurevoruvo::postAndAwaitResult(std::make_shared<Task>(kWhatStart, shared_from_this()));
    if (err == 0)
        MM_LOGD("[%s] %s end");
    else if (err == kAlreadyPlaying)
        MM_LOGE("[%s] %s Analyzer already playing");
    else
        MM_LOGE("[%s] %s failed err %d", err);
    return err;
}

// The time comes back in the reply task itself, which the player's thread hands to each controller
// to fill in. It stays 0 if nobody sets "pausedTime".
int64_t Analyzer::pause() {
    std::shared_ptr<Task> reply;
    VUVurevoruvo::postAndAwaitResult(std::make_shared<Task>(kWhatPause, shared_from_this()), &reply);
    int64_t pausedTime = 0;
    if (reply)
        reply->findLong("pausedTime", &pausedTime);
    return pausedTime;
}

int Analyzer::stop() {
    return VUVurevoruvo::postAndAwaitResult(std::make_shared<Task>(kWhatStop, shared_from_this()));
}

int Analyzer::resume(int64_t pausedTimeMs) {
    auto task = std::make_shared<Task>(kWhatResume, shared_from_this());
    task->setLong("pausedTime", pausedTimeMs);
    return VUVurevoruvo::postAndAwaitResult(task);
}

// Must not be called on the player's own thread, which would then wait for itself. The order
// matters: the finalize task needs the looper alive to run and reply, so the looper is stopped
// only after the wait.
int Analyzer::finalize() {
    const int err = VUVurevoruvo::postAndAwaitResult(std::make_shared<Task>(kWhatFinalize, shared_from_this()));
    if (mLooper) {
        mLooper->stop();
        mLooper->unregisterHandler(id());
        mLooper.reset();
        MM_LOGI("[%s] %s Analyzer Message Looper died");
    }
    mEventLooper->stop();
    return err;
}

void Analyzer::show(int64_t, SeekMode) {}

// Does not go through the looper, so it never waits for a running task. The list is copied into a
// local, which keeps its entries valid while the front one is asked.
int64_t Analyzer::getCurrentMediaPosition() const {
    auto controllers = mControllers->getControllerList();
    if (controllers.empty())
        return 0;
    return controllers.front()->getCurrentAnalyzerPosition();
}

void Analyzer::addAnalyzeRequest(const std::shared_ptr<AnalyzeInfo>& request) {
    if (!request) {
        MM_LOGE("[%s] %s analyzeInfo is nullptr");
        return;
    }
    addRequest(request);
}

void Analyzer::addRequest(const std::shared_ptr<AnalyzeInfo>& request) {
    std::lock_guard<std::mutex> l(mQueueLock);
    mRequests.push_back(request);
}

void Analyzer::clearRequests() {
    std::lock_guard<std::mutex> l(mQueueLock);
    mRequests.clear();
}

// Item 12 with type 3 gives 12 * 1000 + 3 = 12003; without an item the id counts as 0 and the
// index is 3. Indexes stay distinct only while types lie in 0 to 999: type 1003 of item 11 would
// also give 12003.
int32_t Analyzer::createIndex(const std::shared_ptr<AnalyzeInfo>& request) {
    const auto& item = request->getItem();
    const int64_t id = item ? item->getID() : 0;
    // Item ids beyond +-2,147,483 are outside the data model; the index wraps like 32-bit arithmetic.
    return static_cast<int32_t>(static_cast<uint32_t>(id * kIndexPerItem + request->getType()));
}

void Analyzer::notifyToListener(int type, int detail, int extension, int64_t extension2) {
    MM_LOGD("[%s] %s type[%d] detail = %d extension = %d extension2 = %ld", type, detail, extension,
            static_cast<long>(extension2));
    auto event = std::make_shared<Task>();
    event->setInt("type", type);
    event->setInt("detail", detail);
    event->setInt("extension", extension);
    event->setLong("extension2", extension2);
    notifyToListener(event);
}

// The event is dropped when the listener is gone or does not implement IMultimediaListener, since
// both leave a null pointer after the cast.
void Analyzer::notifyToListener(const std::shared_ptr<Task>& event) {
    auto listener = std::dynamic_pointer_cast<IMultimediaListener>(mListener.lock());
    if (listener)
        listener->notifyAnalyzerListener(event);
}

// Both "isAsync" and "data" are required; a missing one aborts the process. A synchronous event
// reaches the listener on the event looper's thread, so the listener may be called from two
// threads.
void Analyzer::handleAnEvent(const std::shared_ptr<Task>& params) {
    MM_LOGD("[%s] %s enter");
    CHECK(params != nullptr);
    bool isAsync = false;
    CHECK(params->findBool("isAsync", &isAsync));
    auto data = sharedTask(params, "data");
    CHECK(data != nullptr);
    if (!isAsync) {
        MM_LOGD("[%s] %s just execute another call");
        notifyToListener(data);
        return;
    }
    MM_LOGI("[%s] %s Post on Analyzer Thread");
    // Completing an event stops and unregisters a controller. That work moves to the player's
    // thread so that it takes turns with start, pause, resume and stop, which use the same
    // controllers there.
    auto task = std::make_shared<Task>(kWhatHandleEvent, shared_from_this());
    task->setSharedPtr("data", data);
    task->post();
}

// Runs on the player's thread. The request leaves the queue before anything else is tried, so one
// that is refused or fails to initialize is not tried again by the next start. The mutex covers
// just the queue access, so requests can be added while a controller is being set up.
int Analyzer::startNextRequest() {
    MM_LOGI("[%s] %s enter ");
    std::shared_ptr<AnalyzeInfo> request;
    {
        std::lock_guard<std::mutex> l(mQueueLock);
        if (!mRequests.empty()) {
            request = mRequests.front();
            mRequests.pop_front();
        }
    }
    if (!request) {
        MM_LOGD("[%s] %s no request found");
        return kNoRequest;
    }
    const int32_t index = createIndex(request);
    auto controller = mControllers->create(index, std::make_shared<Task>(kWhatTrackNotify, shared_from_this()));
    if (mControllers->get(index) != controller) {
        // The same item and type is analysed already. An unregistered second controller could never be paused,
        // stopped or finalised, and would feed the solution that the first one uses.
        MM_LOGE("[%s] %s controller[%d] is running already, request dropped", index);
        return kAlreadyPlaying;
    }

    auto event = std::make_shared<Task>(kWhatEventCallback, mEventLooper);
    // The callback goes to a controller that this player owns. A strong pointer kept there would
    // hold the player alive through its own controller.
    std::weak_ptr<Analyzer> self = std::static_pointer_cast<Analyzer>(shared_from_this());
    event->setFunctionPtr("callback", [self](const std::shared_ptr<Task>& params) {
        if (auto analyzer = self.lock())
            analyzer->handleAnEvent(params);
    });
    auto parameter = std::make_shared<Task>();
    parameter->setSharedPtr("analyzeInfo", request);

    const int err = controller->init(parameter, event);
    if (err != 0)
        return err;
    const int started = controller->start();
    mState = kStateStarted;
    MM_LOGD("[%s] %s end");
    return started;
}

void Analyzer::stopAll() {
    MM_LOGI("[%s] %s enter");
    for (const auto& controller : mControllers->getControllerList()) {
        controller->stop();
        controller->finalize();
    }
    clearRequests();
    mState = kStateStopped;
}

// Controllers are stopped only from the started or paused state, so a finalize after stop() does
// not stop and finalize them twice. The queue is cleared again because requests may have been
// added in other states, for example before the first start.
void Analyzer::finalizeAll() {
    if (mState == kStateStarted || mState == kStatePaused)
        stopAll();
    clearRequests();
    mControllers->clear();
    mState = kStateFinalized;
}

// Returns false when the index is no longer registered, as when a second completion arrives for
// the same controller. The caller then stays silent, so the listener hears of a completion once.
bool Analyzer::completeController(int32_t index) {
    MM_LOGI("[%s] %s start, index = %d", index);
    auto controller = mControllers->get(index);
    if (!controller) {
        MM_LOGE("[%s] %s controller[%d] already erased", index);
        return false;
    }
    controller->stop();
    controller->finalize();
    // Dropped before the erase so that this local reference does not keep the controller alive
    // beyond it.
    controller.reset();
    mControllers->erase(index);
    return true;
}

void Analyzer::onTaskReceived(const std::shared_ptr<Task>& task) {
    switch (task->what()) {
        case kWhatInit:
        case kWhatStart:
        case kWhatPause:
        case kWhatResume:
        case kWhatStop:
        case kWhatFinalize:
            onWaitingTask(task);
            break;
        case kWhatHandleEvent: {
            auto data = sharedTask(task, "data");
            CHECK(data != nullptr);
            int32_t type = 0;
            CHECK(data->findInt("type", &type));
            MM_LOGD("[%s] %s enter type[%d]", type);
            // Completion is the one type handled on this path; another asynchronous event is
            // logged and does not reach the listener.
            if (type != kTypeComplete) {
                MM_LOGE("[%s] %s wrong task type [%d]", type);
                break;
            }
            int32_t index = 0;
            CHECK(data->findInt("extension", &index));
            MM_LOGD("[%s] %s complete analyzing controller[%d]", index);
            // The listener is told after the controller has been unregistered, so by then the same
            // item and type can be started again.
            if (completeController(index))
                notifyToListener(data);
            break;
        }
        case kWhatTrackNotify: {
            int32_t what = 0;
            CHECK(task->findInt("what", &what));
            // A track code other than these two aborts the process, so a new one has to be added
            // here before a track may send it.
            if (what != kTrackError && what != kTrackFormatConfig)
                TRESPASS();
            break;
        }
        default:
            break;
    }
}

// The caller stays blocked until the reply at the end is posted. Every case must therefore leave
// by break; a return inside the switch would skip the reply.
void Analyzer::onWaitingTask(const std::shared_ptr<Task>& task) {
    std::shared_ptr<VUVurevoruvo::ReplyToken> replyToken;
    CHECK(task->senderAwaitsResponse(&replyToken));
    auto reply = std::make_shared<Task>();
    switch (task->what()) {
        case kWhatInit:
            MM_LOGI_AS("onInit", "[%s] %s INIT TASK");
            // The event looper has to run before the first controller starts, because controller
            // events are addressed to it.
            mEventLooper->start();
            mState = kStateInitialized;
            // Sent before the reply, so the listener learns of the initialization before
            // initialize() returns.
            notifyToListener(kTypeInitialized, 0, 0, 0);
            reply->setInt("err", 0);
            break;
        case kWhatStart:
            MM_LOGI_AS("onStart", "[%s] %s START ANALYZER TASK");
            reply->setInt("err", startNextRequest());
            break;
        case kWhatPause:
            MM_LOGI_AS("onPause", "[%s] %s PAUSE TASK");
            for (const auto& controller : mControllers->getControllerList())
                controller->pause(reply);
            mState = kStatePaused;
            break;
        case kWhatResume: {
            int64_t timeMs = 0;
            CHECK(task->findLong("pausedTime", &timeMs));
            MM_LOGI_AS("onResume", "[%s] %s start timeMs = %ld", static_cast<long>(timeMs));
            bool resumed = true;
            for (const auto& controller : mControllers->getControllerList()) {
                if (controller->resume(timeMs) != 0) {
                    resumed = false;
                    break;
                }
            }
            if (resumed) {
                mState = kStateStarted;
                MM_LOGD_AS("onResume", "[%s] %s end");
            }
            reply->setInt("err", 0);
            break;
        }
        case kWhatStop:
            MM_LOGI_AS("onStop", "[%s] %s STOP TASK");
            stopAll();
            reply->setInt("err", 0);
            break;
        case kWhatFinalize:
            finalizeAll();
            reply->setInt("err", 0);
            break;
        default:
            TRESPASS();
    }
    reply->postReply(replyToken);
}

}  // namespace ROVivazevazo
