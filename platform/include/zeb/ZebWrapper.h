// The device's video post-processing client (deflicker, frame-rate conversion, portrait bokeh). The stand-in
// accepts the calls and keeps what it was given; see ZebWrapper.cpp for what it does for real.
#pragma once

#include <cstddef>
#include <cstdint>
#include <gui/Surface.h>
#include <media/stagefright/foundation/AMessage.h>
#include <mutex>
#include <utils/Errors.h>
#include <utils/RefBase.h>
#include <vector>

namespace android {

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

protected:
    explicit ZebWrapper(ProcessingType type);
    ~ZebWrapper() override;

private:
    class InputConsumer;

    const ProcessingType mType;
    const int32_t mInstanceId;
    mutable std::mutex mLock;
    sp<InputConsumer> mInputs[2];
    sp<AMessage> mFormat;
    sp<Surface> mOutputWindow;
    sp<AMessage> mNotify;
    std::vector<RecordedParameter> mParameters;
};

}  // namespace android
