// Puts a lock and a state machine in front of a frame decoder that runs on its own looper. Calls
// from the owner check mState under mLock, forward to mDecoder and record the new state; the
// notify methods carry the decoder's results back, move the state on and pass events to the
// listener. A run goes from init through the init notice to start, then to completion or stop, and
// reset brings it back to idle. Both directions share mLock and mState, and mCondition lets reset
// wait for the decoder's answer.
#define LOG_TAG "AsyncVideoFrameDecoderWrapper"
#include "AsyncVideoFrameDecoderWrapper.h"

#include <log/log.h>
#include <media/stagefright/foundation/ALooper.h>
#include <media/stagefright/foundation/AUriDebug.h>

#include <atomic>

#include "AsyncVideoFrameDecoder.h"
#include "native2java/JavaBitmapHelper.h"

namespace android {

namespace {

constexpr const char* kLooperName = "AsyncVideoFrameDecoder Looper";
// As ext1 of an EVENT_ERROR, this code earns one retry instead of the error state.
constexpr int32_t kNoHwCodecResource = -12;
constexpr int64_t kUsPerMs = 1000;

// Ids serve the log lines. fetch_add returns the old value, so the first wrapper gets 1 and the
// next 2, even when two threads construct at once.
std::atomic<int32_t> sInstanceCounter{1};

}  // namespace

AsyncVideoFrameDecoderWrapper::AsyncVideoFrameDecoderWrapper()
    : mId(sInstanceCounter.fetch_add(1)), mState(STATE_IDLE), mRetried(false) {
    mLooper = new ALooper;
    mLooper->setName(kLooperName);
    // The looper runs on a thread of its own (false), and that thread may call Java (true).
    mLooper->start(false, true, PRIORITY_FOREGROUND);
    mDecoder = new AsyncVideoFrameDecoder;
    // A handler must be registered before messages posted to it can be delivered; this also gives
    // it the id the destructor checks.
    mLooper->registerHandler(mDecoder);
    mDecoder->setWrapper(this);
}

AsyncVideoFrameDecoderWrapper::~AsyncVideoFrameDecoderWrapper() {
    ALOGI("[%d] ~AsyncVideoFrameDecoderWrapper", mId);
    // The looper stops first, so that it dispatches no further messages to the decoder while the
    // lines below unregister and release it.
    mLooper->stop();
    if (mDecoder->id() != 0) mLooper->unregisterHandler(mDecoder->id());
    mDecoder.clear();
    mListener.clear();
}

// Takes mLock, which is not recursive, so it must not be called with the lock held. That is why
// the log lines below come before the Autolock.
int32_t AsyncVideoFrameDecoderWrapper::state() const {
    Mutex::Autolock lock(mLock);
    return mState;
}

status_t AsyncVideoFrameDecoderWrapper::setListener(const sp<AsyncVideoFrameDecoderWrapperListener>& listener) {
    Mutex::Autolock lock(mLock);
    if (listener == nullptr) ALOGI("[%d] setListener with null parameter", mId);
    // Null detaches the listener: later events are dropped, and later bitmaps are deleted in
    // sendBitmap.
    mListener = listener;
    return OK;
}

// OK means that the decoder took the request, not that the source is ready; that news comes
// through notifyInitCompleted. After a refusal the state stays idle, so init may be tried again.
status_t AsyncVideoFrameDecoderWrapper::init(int fd, int64_t offset, int64_t length) {
    ALOGI("[%d] init fd(%d), offset(%lld) in state (%d)", mId, fd, static_cast<long long>(offset), state());
    Mutex::Autolock lock(mLock);
    if (mState != STATE_IDLE) return INVALID_OPERATION;
    const status_t err = mDecoder->init(fd, offset, length);
    if (err == OK) mState = STATE_INITIALIZING;
    return err;
}

status_t AsyncVideoFrameDecoderWrapper::init(const sp<IMediaHTTPService>& httpService, const char* url,
                                             const KeyedVector<String8, String8>* headers) {
    ALOGI("[%d] init url(%s) in state (%d)", mId, uriDebugString(AString(url)).c_str(), state());
    // The lock is held from the check to the state change, so a completion notice that arrives at
    // once waits and then finds STATE_INITIALIZING. The state in the log line was read under an
    // earlier lock and may be older than the one tested here.
    Mutex::Autolock lock(mLock);
    if (mState != STATE_IDLE) return INVALID_OPERATION;
    const status_t err = mDecoder->init(httpService, url, headers);
    if (err == OK) mState = STATE_INITIALIZING;
    return err;
}

status_t AsyncVideoFrameDecoderWrapper::start(int maxVideoCapacity, int currentVideoUsage) {
    ALOGI("[%d] start in state (%d)", mId, state());
    Mutex::Autolock lock(mLock);
    if (!acceptsSettings_l()) return INVALID_OPERATION;
    // No result is examined here; a run that fails later reports it through notifyListener.
    mDecoder->start(maxVideoCapacity, currentVideoUsage);
    mState = STATE_STARTED;
    return OK;
}

status_t AsyncVideoFrameDecoderWrapper::stop() {
    ALOGI("[%d] stop in state (%d)", mId, state());
    Mutex::Autolock lock(mLock);
    // Stopping twice is harmless, but stopping a run that was never started is refused by the next
    // test.
    if (mState == STATE_STOPPED) return OK;
    if (mState != STATE_STARTED && mState != STATE_COMPLETED) return INVALID_OPERATION;
    mDecoder->stop();
    mState = STATE_STOPPED;
    return OK;
}

// Blocks until notifyResetCompleted has run, so it must not be called on the thread that delivers
// that notice. The wait gives up mLock meanwhile, which lets the notice in, and the loop tests the
// state again after each wakeup.
status_t AsyncVideoFrameDecoderWrapper::reset() {
    ALOGI("[%d] reset in state (%d)", mId, state());
    Mutex::Autolock lock(mLock);
    if (mState == STATE_IDLE) return OK;
    if (mState == STATE_RESETTING) return INVALID_OPERATION;
    // Set before the decoder is told to stop: from here on a second reset is refused, and an error
    // raised on the way down cannot replace this state.
    mState = STATE_RESETTING;
    mDecoder->stop();
    mDecoder->reset();
    // The decoder's reset step ends with notifyResetCompleted, which leaves state 7.
    while (mState == STATE_RESETTING) mCondition.wait(mLock);
    return OK;
}

status_t AsyncVideoFrameDecoderWrapper::setSeekOption(int option) {
    ALOGI("[%d] setSeekOption in state(%d), option(%d)", mId, state(), option);
    Mutex::Autolock lock(mLock);
    if (!acceptsSettings_l()) return INVALID_OPERATION;
    // The decoder's own verdict is returned here and in setPreferredCodec; the other setters
    // return OK once the value is forwarded.
    return mDecoder->setSeekOption(option);
}

status_t AsyncVideoFrameDecoderWrapper::setOutputImageSize(int width, int height, bool keepAspectRatio) {
    ALOGI("[%d] setOutputImageSize w(%d), h(%d), aspectRatio(%d)", mId, width, height, keepAspectRatio);
    Mutex::Autolock lock(mLock);
    if (!acceptsSettings_l()) return INVALID_OPERATION;
    mDecoder->setOutputImageSize(width, height, keepAspectRatio);
    return OK;
}

status_t AsyncVideoFrameDecoderWrapper::setOutputColorFormat(int bitmapFormat) {
    ALOGI("[%d] setOutputColorFormat bitmapFormat(%d)", mId, bitmapFormat);
    Mutex::Autolock lock(mLock);
    if (!acceptsSettings_l()) return INVALID_OPERATION;
    mDecoder->setOutputColorFormat(bitmapFormat);
    return OK;
}

status_t AsyncVideoFrameDecoderWrapper::setTargetFrameTime(const Parcel& parcel) {
    ALOGI("[%d] setTargetFrameTime in state(%d)", mId, state());
    Mutex::Autolock lock(mLock);
    if (!acceptsSettings_l()) return INVALID_OPERATION;
    mDecoder->setTargetFrameTime(parcel);
    return OK;
}

status_t AsyncVideoFrameDecoderWrapper::setPreferredCodec(int codec) {
    ALOGI("[%d] setPreferredCodec(%d) in state(%d)", mId, codec, state());
    Mutex::Autolock lock(mLock);
    if (!acceptsSettings_l()) return INVALID_OPERATION;
    return mDecoder->setPreferredCodec(codec);
}

// Success counts only while initializing. A failure, or a success in another state, goes out as
// EVENT_ERROR, which also sets STATE_ERROR unless a reset is running. The value of err is logged
// but not passed to the listener.
void AsyncVideoFrameDecoderWrapper::notifyInitCompleted(int err) {
    ALOGI("[%d] notifyInitCompleted(%d)", mId, err);
    Mutex::Autolock lock(mLock);
    if (err == OK && mState == STATE_INITIALIZING) {
        // The state changes before the listener hears of it, so a listener that calls back sees
        // the new one.
        mState = STATE_INITIALIZED;
        notifyListener_l(EVENT_INFO, EVENT_INIT_COMPLETED, 0, nullptr);
        return;
    }
    if (mState != STATE_INITIALIZING) ALOGE("notifyInitCompleted called on invalid state(%d)", mState);
    notifyListener_l(EVENT_ERROR, 0, 0, nullptr);
}

void AsyncVideoFrameDecoderWrapper::notifyResetCompleted() {
    ALOGI("[%d] notifyResetCompleted", mId);
    Mutex::Autolock lock(mLock);
    if (mState != STATE_RESETTING) ALOGE("notifyResetCompleted called on invalid state(%d)", mState);
    // The state must leave STATE_RESETTING before the broadcast, or the woken reset would go back
    // to waiting.
    mState = STATE_IDLE;
    mCondition.broadcast();
}

void AsyncVideoFrameDecoderWrapper::notifyListener(int msg, int ext1, int ext2, const Parcel* obj) {
    ALOGI("[%d] notifyListener(%d, %d, %d)", mId, msg, ext1, ext2);
    Mutex::Autolock lock(mLock);
    notifyListener_l(msg, ext1, ext2, obj);
}

// Called with mLock held and returns with it held, but releases it around the listener call.
// mState may therefore differ afterwards, and callers make this their last step.
void AsyncVideoFrameDecoderWrapper::notifyListener_l(int msg, int ext1, int ext2, const Parcel* obj) {
    if (msg == EVENT_ERROR) {
        ALOGI("EVENT_ERROR(%d), (%d)", ext1, ext2);
        // During a reset the state is left alone, since changing it would end reset's wait too
        // early. The listener still gets the error.
        if (mState != STATE_RESETTING) {
            // The first such error restarts the decoder and returns, so the listener hears nothing
            // and the state stays as it was. A second one falls through to STATE_ERROR and is
            // reported.
            if (ext1 == kNoHwCodecResource && !mRetried) {
                ALOGI("not enough hw codec resource. retry decoding with sw codec or non-real time mode");
                mDecoder->stop();
                mRetried = true;
                mDecoder->retry();
                return;
            }
            mState = STATE_ERROR;
        }
    }
    if (msg == EVENT_INFO && ext1 == EVENT_DECODING_COMPLETED) {
        // A completion that was already under way when the run was stopped, reset or failed is
        // dropped.
        if (mState != STATE_STARTED) return;
        mState = STATE_COMPLETED;
        ALOGI("EVENT_DECODING_COMPLETED");
    }
    if (mListener == nullptr) return;
    // The listener may call the wrapper: it runs without the lock, on a reference of its own.
    sp<AsyncVideoFrameDecoderWrapperListener> listener = mListener;
    mLock.unlock();
    listener->notify(msg, ext1, ext2, obj);
    // Locked again because the caller's Autolock will unlock it on return.
    mLock.lock();
}

// Passes a global bitmap reference to the listener, or deletes it when there is none. Unlike
// notifyListener_l, this calls the listener with mLock held, so the listener must not call the
// wrapper from its sendBitmap.
void AsyncVideoFrameDecoderWrapper::sendBitmap(jobject bitmap, int64_t requestedTimeUs, int64_t frameTimeUs) {
    Mutex::Autolock lock(mLock);
    if (mListener == nullptr) {
        ALOGW("failed to sendBitmap. no listener to send");
        // Nobody owns the reference now.
        JavaBitmapHelper::deleteGlobalObject(bitmap);
        return;
    }
    // Times go from microseconds to whole milliseconds, cut off rather than rounded: 33366 becomes
    // 33.
    mListener->sendBitmap(bitmap, static_cast<int>(requestedTimeUs / kUsPerMs), static_cast<int>(frameTimeUs / kUsPerMs));
}

}  // namespace android
