// The device's video post-processing client (deflicker, frame-rate conversion, portrait bokeh). The stand-in
// accepts the calls and keeps what it was given, and processes its input on a thread of its own; see
// ZebWrapper.cpp for what it does for real.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <gui/Surface.h>
#include <media/stagefright/foundation/ABuffer.h>
#include <thread>
#include <media/stagefright/foundation/AMessage.h>
#include <mutex>
#include <string>
#include <utils/Errors.h>
#include <utils/RefBase.h>
#include <vector>

namespace android {

class BufferItem;
class GraphicBuffer;

class ZebWrapper : public virtual RefBase {
public:
    enum ProcessingType : int32_t {
        PROCESSING_DEFLICKER = 2,
        PROCESSING_FRC = 7,
        PROCESSING_PORTRAIT_VIDEO = 8,
    };
    // Input surfaces of the portrait processing: the main video and its depth video.
    enum VideoType : int32_t {
        VIDEO_TYPE_MAIN = 0,
        VIDEO_TYPE_DEPTH = 1,
    };
    enum ZebParameterKey : int32_t {
        PARAM_KEY_FRC = 1,
        PARAM_KEY_PORTRAIT = 7,
        PARAM_KEY_PORTRAIT_META = 8,
    };
    // A parameter block: a 32-bit value type followed by the value's bytes.
    struct ZebParameterInfo {
        void* data = nullptr;
        size_t size = 0;
    };
    struct RecordedParameter {
        ZebParameterKey key;
        std::vector<uint8_t> block;
    };
    // A speed-adjusted time range and its processing value.
    struct RangeInfo {
        int64_t startTimeUs;
        int64_t endTimeUs;
        int32_t value;
    };
    // Callback ids of kKeyCallbackID.
    enum CallbackId : int32_t { CB_INPUT_AVAILABLE = 0, CB_OUTPUT_AVAILABLE = 1, CB_ERROR = 2, CB_INFO = 3 };
    // Portrait CB_INFO payloads (kKeyBuffer): int32 request type, int32 return type, then the data.
    enum InfoReturnType : int32_t { GET_DETECTED_ROI = 4, GET_KEY_FRAME_ID = 5, GET_ERROR_CODE = 10 };
    // Input flags: the frame-rate-conversion multiplier in bits 24 to 31, and end of stream; outputs carry
    // kFlagEos on the client's own last output.
    static constexpr int32_t kFlagEos = 2;
    static constexpr int32_t kMultiplierShift = 24;
    static constexpr int32_t kInputBufferCount = 4;
    static constexpr int32_t kOutputBufferCount = 8;

    // Format keys of init.
    static constexpr const char* kKeyWidth = "width";
    static constexpr const char* kKeyHeight = "height";
    static constexpr const char* kKeyStride = "stride";
    static constexpr const char* kKeyElevation = "elevation";
    static constexpr const char* kKeyRotation = "rotation";
    static constexpr const char* kKeyFps = "fps";
    static constexpr const char* kKeyInputColorFormat = "input-color-format";
    static constexpr const char* kKeyOutputColorFormat = "output-color-format";
    static constexpr const char* kKeyThreadNum = "thread-num";
    // Keys of the callbacks posted with the notify message.
    static constexpr const char* kKeyCallbackID = "callback-id";
    static constexpr const char* kKeyBufferId = "buffer-id";
    static constexpr const char* kKeyTimeUs = "timeUs";
    static constexpr const char* kKeyFlag = "flag";
    static constexpr const char* kKeyBuffer = "buffer";

    // A client of processing type 2, 7 or 8; null for any other type.
    static sp<ZebWrapper> CreateByType(ProcessingType type);

    // A surface whose frames the client consumes; null for a type other than 0 and 1.
    sp<Surface> createInputSurface(VideoType type);
    // 0 when the format gives a positive width and height, else BAD_VALUE.
    status_t init(const sp<AMessage>& params, const sp<Surface>& outputWindow, const sp<AMessage>& notify);
    // The init format as the client uses it (kKeyElevation read back); null before init.
    sp<AMessage> getInputFormat() const;
    // Semi-planar input of one id: luma rows of kKeyStride bytes from 0, interleaved chroma rows from
    // stride x max(elevation, height). BAD_INDEX for an id outside the fixed set or before init.
    status_t getInputBuffer(int32_t id, sp<ABuffer>& buffer);
    // Hands the input to the processing thread; the id is announced again once it is consumed.
    status_t queueInputBuffer(int32_t id, int64_t timeUs, int32_t flags);
    status_t getOutputBuffer(int32_t id, sp<ABuffer>& buffer);
    status_t releaseOutputBuffer(int32_t id);
    // Copies the output's picture into a buffer of the output window, stamped timeNs, then frees the output.
    status_t renderAndReleaseOutputBuffer(int32_t id, int64_t timeUs, int64_t timeNs, const sp<AMessage>& meta);
    status_t signalEndOfInputStream(VideoType type, int64_t timeUs);
    // Portrait: the metadata of the next frame, the buffer "frame-meta" of the message.
    status_t queueInputMetadata(int64_t timeUs, const sp<AMessage>& meta);
    status_t setRangeInfos(const std::vector<RangeInfo>& ranges);
    // Posts a CB_ERROR callback, as the device's client does when its processing fails.
    void signalError();

    // Recorded; answered 0.
    status_t setParameter(ZebParameterKey key, const ZebParameterInfo& info);
    status_t flush();
    // Forgets the format, the output window and the notify message.
    status_t reset();

    ProcessingType getProcessingType() const { return mType; }
    // A number of this client, unique in the process; it begins each log line of the client.
    int32_t getInstanceId() const { return mInstanceId; }
    bool isInitialized() const;
    std::vector<RecordedParameter> getRecordedParameters() const;
    // Frames taken out of an input surface so far.
    uint64_t getConsumedFrameCount(VideoType type) const;
    // Every call of the portrait client so far, one line each ("flush", "setParameter 7/1 20", ...).
    std::vector<std::string> getCallLog() const;

protected:
    explicit ZebWrapper(ProcessingType type);
    ~ZebWrapper() override;

private:
    class InputConsumer;
    struct Job {
        int32_t id;
        int64_t timeUs;
        int32_t flags;
    };
    // A main-video frame taken out of its input surface: rows of rowBytes, luma then interleaved chroma.
    struct PortraitFrame {
        int64_t timeUs;
        size_t rowBytes;
        int32_t height;
        std::vector<uint8_t> picture;
    };

    void startLocked();
    void stopWorker();
    void workerLoop();
    void announceInputsLocked();
    void postLocked(int32_t callbackId, int32_t id, int64_t timeUs, int32_t flags);
    // Frames the client outputs for one input: (time, picture index 0 = previous, 1 = current).
    void processLocked(std::unique_lock<std::mutex>& lock, const Job& job);
    bool emitLocked(std::unique_lock<std::mutex>& lock, const std::vector<uint8_t>& picture, int64_t timeUs,
                    int32_t flags, uint32_t generation);
    size_t pictureBytesLocked() const;
    // Portrait processing: a frame taken from an input surface (producer's thread), the parameter answers, the
    // worker's loop and one output.
    void onPortraitFrame(VideoType type, const BufferItem& item, const sp<GraphicBuffer>& buffer);
    void answerParameterLocked(ZebParameterKey key, const std::vector<uint8_t>& block);
    void postInfoLocked(int32_t requestType, int32_t returnType, const void* data, size_t size);
    void portraitLoop();
    void postAnswersLocked();
    void clearPortraitWorkLocked();
    bool portraitFrameReadyLocked() const;
    void logCallLocked(std::string line);

    const ProcessingType mType;
    const int32_t mInstanceId;
    mutable std::mutex mLock;
    sp<InputConsumer> mInputs[2];
    sp<AMessage> mFormat;
    sp<Surface> mOutputWindow;
    sp<AMessage> mNotify;
    std::vector<RecordedParameter> mParameters;
    std::vector<RangeInfo> mRanges;
    // Processing state, guarded by mLock.
    std::thread mWorker;
    std::condition_variable mCondition;
    std::deque<Job> mJobs;
    bool mStopping = false;
    uint32_t mGeneration = 0;  // a flush abandons the work of the older generations
    std::vector<sp<ABuffer>> mInputBuffers;
    std::vector<sp<ABuffer>> mOutputBuffers;
    std::vector<bool> mOutputFree;
    std::vector<uint8_t> mPrevious;  // the last input's picture
    int64_t mPreviousTimeUs = -1;
    int32_t mPreviousMultiplier = 1;
    // Portrait state, guarded by mLock.
    std::deque<PortraitFrame> mMainFrames;
    uint64_t mDepthFrames = 0;
    std::deque<std::vector<uint8_t>> mMetadata;
    std::deque<std::vector<uint8_t>> mAnswers;  // CB_INFO payloads waiting for the worker
    std::vector<uint8_t> mKeyFrameTable;        // the last table given, empty for none
    std::vector<std::string> mCalls;
    PortraitFrame mLastFrame{-1, 0, 0, {}};
    int32_t mOutputCount = 0;
    int32_t mFocusX = 0;
    int32_t mFocusY = 0;
    bool mInputEnded = false;
    bool mEndSent = false;
};

}  // namespace android
