// libthumbdrive's public interface: decoded video frames at requested times, delivered as Java bitmaps.
// Store the Java VM with JavaVMHelper::setJavaVM before creating a wrapper.
#pragma once

#include <binder/Parcel.h>
#include <jni.h>
#include <media/IMediaHTTPService.h>
#include <utils/Condition.h>
#include <utils/KeyedVector.h>
#include <utils/Mutex.h>
#include <utils/RefBase.h>
#include <utils/String8.h>

#include <cstdint>

namespace android {

struct ALooper;
struct AsyncVideoFrameDecoder;

// Implemented by the caller.
class AsyncVideoFrameDecoderWrapperListener : public virtual RefBase {
public:
    // A status event: msg 100 (error) or 200 (info) with its codes; `obj` is always null. Called without the
    // wrapper's lock, so the wrapper may be called from here (but not reset() when on the wrapper's thread).
    virtual void notify(int msg, int ext1, int ext2, const Parcel* obj) = 0;
    // One decoded frame. `bitmap` is a global reference to a Java bitmap that the listener owns from now on and
    // must delete (DeleteGlobalRef) when done. Called with the wrapper's lock held: do not call the
    // wrapper from here.
    virtual void sendBitmap(jobject bitmap, int requestedTimeMs, int frameTimeMs) = 0;

protected:
    ~AsyncVideoFrameDecoderWrapperListener() override = default;
};

// Thread-safe: public calls come from the caller's threads and are serialised by one lock; events come from
// the wrapper's looper "AsyncVideoFrameDecoder Looper" and from the platform's binder threads.
class AsyncVideoFrameDecoderWrapper : public RefBase {
public:
    enum {
        EVENT_ERROR = 100,
        EVENT_INFO = 200,
        EVENT_INIT_COMPLETED = 201,
        EVENT_DECODING_COMPLETED = 202,
    };
    enum State {
        STATE_IDLE = 0,
        STATE_ERROR = 1,
        STATE_INITIALIZING = 2,
        STATE_INITIALIZED = 3,
        STATE_STARTED = 4,
        STATE_STOPPED = 5,
        STATE_COMPLETED = 6,
        STATE_RESETTING = 7,
    };

    AsyncVideoFrameDecoderWrapper();

    status_t setListener(const sp<AsyncVideoFrameDecoderWrapperListener>& listener);
    status_t init(int fd, int64_t offset, int64_t length);
    status_t init(const sp<IMediaHTTPService>& httpService, const char* url,
                  const KeyedVector<String8, String8>* headers);
    status_t start(int maxVideoCapacity, int currentVideoUsage);
    status_t stop();
    status_t reset();
    status_t setSeekOption(int option);
    status_t setOutputImageSize(int width, int height, bool keepAspectRatio);
    status_t setOutputColorFormat(int bitmapFormat);
    // An int32 count N, then N int32 times in milliseconds.
    status_t setTargetFrameTime(const Parcel& parcel);
    status_t setPreferredCodec(int codec);

    // Called by the frame decoder and its death watches.
    void notifyInitCompleted(int err);
    void notifyResetCompleted();
    void notifyListener(int msg, int ext1, int ext2, const Parcel* obj);
    void notifyListener_l(int msg, int ext1, int ext2, const Parcel* obj);
    void sendBitmap(jobject bitmap, int64_t requestedTimeUs, int64_t frameTimeUs);

    int32_t state() const;

protected:
    ~AsyncVideoFrameDecoderWrapper() override;

private:
    // Settings, target times and start are taken only while no run is active.
    bool acceptsSettings_l() const { return mState == STATE_INITIALIZED || mState == STATE_STOPPED; }

    sp<ALooper> mLooper;
    mutable Mutex mLock;
    Condition mCondition;
    sp<AsyncVideoFrameDecoder> mDecoder;
    sp<AsyncVideoFrameDecoderWrapperListener> mListener;
    int32_t mId;
    int32_t mState;
    bool mRetried;
};

}  // namespace android
