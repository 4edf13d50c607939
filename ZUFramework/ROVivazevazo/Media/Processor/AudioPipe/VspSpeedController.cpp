// Changes the speed of PCM one input buffer at a time and leaves the result in a single output
// buffer that is reused. init has to succeed before process, since it creates both the library
// processor and that buffer. process overwrites the buffer from its start and takes the whole
// input, while drain appends what the processor still holds. The caller therefore has to read the
// output buffer before it calls process again.
#define LOG_TAG "VspSpeedController"
#include "ROVivazevazo/Media/Processor/AudioPipe/VspSpeedController.h"

#include <audioeffect/Brimtone_VSP.h>
#include <log/log.h>

#include <climits>

#include "VUVurevoruvo/TaskBuffer.h"

namespace ROVivazevazo {

namespace {
constexpr const char* kModule = "ZU M/M";
constexpr int kErrInvalid = -22;
constexpr float kHalfSpeed = 0.5f;
constexpr float kHalfSpeedForProcessor = 0.500001f;
}  // namespace

VspSpeedController::VspSpeedController() {
    ALOGI("[%s] %s", kModule, "VspSpeedController");
}

VspSpeedController::~VspSpeedController() {
    ALOGI("[%s] %s", kModule, "~VspSpeedController");
    if (mBrimtoneVsp != nullptr) Brimtone_VSP_Factory::Destroy(mBrimtoneVsp);
}

float VspSpeedController::processorSpeed(float speed) {
    // The exact comparison works because 0.5 has an exact float form; 0.25 or 0.75 pass through
    // unchanged.
    return speed == kHalfSpeed ? kHalfSpeedForProcessor : speed;
}

int VspSpeedController::init(int32_t sampleRate, int32_t channelCount, int32_t bytesPerFrame, float speed) {
    ALOGI("[%s] %s", kModule, "init");
    mSampleRate = sampleRate;
    mChannelCount = channelCount;
    // process and drain divide by this value, so it must not be zero.
    mBytesPerFrame = bytesPerFrame;
    const int err = createBrimtoneVsp(speed);
    if (err != 0) ALOGE("[%s] %s createBrimtoneVsp failed, speed %f", kModule, "init", speed);
    return err;
}

int VspSpeedController::createBrimtoneVsp(float speed) {
    // The processor is created once and kept, while the output buffer is new on each successful
    // call. A failed creation returns before either the speed or the buffer is touched.
    if (mBrimtoneVsp == nullptr) {
        mBrimtoneVsp = Brimtone_VSP_Factory::Create();
        if (mBrimtoneVsp == nullptr) {
            ALOGE("[%s] %s Brimtone_VSP_Factory::Create failed", kModule, "createBrimtoneVsp");
            return INT_MIN;
        }
        mBrimtoneVsp->init(mSampleRate, 0);
    }
    mSpeed = speed;
    mBrimtoneVsp->setSpeed(processorSpeed(speed));
    mBuffer = std::make_shared<VUVurevoruvo::TaskBuffer>(kOutputBufferBytes, VUVurevoruvo::SINGLE_SEGMENT);
    mBuffer->setUseRegionForTime(false, 0);
    return 0;
}

int VspSpeedController::setSpeed(float speed) {
    ALOGI("[%s] %s", kModule, "setSpeed");
    if (mBrimtoneVsp == nullptr) {
        ALOGE("[%s] %s mBrimtoneVsp is nullptr", kModule, "setSpeed");
        return kErrInvalid;
    }
    // Keeps the speed as asked for, so 0.5 stays 0.5 here although the processor gets the adjusted
    // value.
    mSpeed = speed;
    mBrimtoneVsp->setSpeed(processorSpeed(speed));
    return 0;
}

int VspSpeedController::process(const std::shared_ptr<VUVurevoruvo::TaskBuffer>& input) {
    mBuffer->reset();
    mBuffer->setTimeUs(input->timeUs());
    // Whole frames only: 4096 bytes at 4 bytes per frame are 1024 frames.
    const int frames = static_cast<int>(input->size() / static_cast<uint32_t>(mBytesPerFrame));
    const int n = mBrimtoneVsp->process(mBuffer->data(), input->data() + input->offset(), frames);
    // The processor counts in frames, and a negative result is taken as no output.
    const uint32_t bytes = static_cast<uint32_t>(n > 0 ? n : 0) * static_cast<uint32_t>(mBytesPerFrame);
    {
        const std::shared_ptr<VUVurevoruvo::TaskBufferSegmentInfo> segment = mBuffer->getSegmentInfo(0);
        *segment = *input->getSegmentInfo(0);
        // The copied segment info describes the input, so the time flag and the size are set again
        // for the output.
        segment->useRegionForTime = false;
        segment->size = bytes;
    }
    mBuffer->setRange(0, bytes);
    input->split(nullptr, input->size());
    return static_cast<int>(bytes);
}

int VspSpeedController::drain() {
    if (mBrimtoneVsp == nullptr || mBuffer == nullptr) return 0;
    const uint32_t size = mBuffer->size();
    // Room is counted in frames behind the PCM already there. With 400 bytes held and 100 frames
    // of 4 bytes drained, the buffer grows to 800 bytes, and 800 is returned, not 400.
    const int room = static_cast<int>((mBuffer->capacity() - size) / static_cast<uint32_t>(mBytesPerFrame));
    const int n = mBrimtoneVsp->drain(mBuffer->data() + size, room);
    if (n > 0) {
        const uint32_t grown = size + static_cast<uint32_t>(n * mBytesPerFrame);
        mBuffer->getSegmentInfo(0)->size = grown;
        mBuffer->setRange(0, grown);
    }
    return static_cast<int>(mBuffer->size());
}

void VspSpeedController::flush() {
    ALOGI("[%s] %s", kModule, "flush");
    // Before init there is no buffer yet, and flush then has nothing to reset.
    if (mBuffer != nullptr) mBuffer->reset();
}

}  // namespace ROVivazevazo
