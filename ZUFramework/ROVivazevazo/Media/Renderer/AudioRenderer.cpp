// Runs the looper thread shared by both kinds of renderer and produces the mixes they consume.
// Public calls only post tasks; onTaskReceived() turns them into the on...() hooks on the looper,
// so the mix state is touched there. getMixedBuffer() takes one buffer from each pool that has
// one, sums them into mMixBuffer and stamps the result with a time. init() has to come before any
// other call, since it starts the looper and posts the task that creates mMixBuffer.
#define LOG_TAG "AudioRenderer"
#include "ROVivazevazo/Media/Renderer/AudioRenderer.h"

#include <media/stagefright/foundation/ADebug.h>

#include <algorithm>
#include <cstring>

#include "ROVivazevazo/Common/MultimediaLog.h"
#include "ROVivazevazo/Media/Dispatch/AudioBufferPool.h"
#include "ROVivazevazo/Media/Renderer/AudioExportRenderer.h"
#include "ROVivazevazo/Media/Renderer/AudioPreviewRenderer.h"
#include "ROVivazevazo/Player/EventBus.h"
#include "VUVurevoruvo/Looper.h"
#include "VUVurevoruvo/ReplyToken.h"
#include "VUVurevoruvo/Task.h"
#include "VUVurevoruvo/TaskBuffer.h"

// Lines whose text names the operation itself: only the module is filled in.
#define AR_LOG(priority, fmt, ...) \
    __android_log_print(priority, LOG_TAG, fmt, ::ROVivazevazo::kLogModule, ##__VA_ARGS__)

namespace ROVivazevazo {

using VUVurevoruvo::Task;
using VUVurevoruvo::TaskBuffer;

namespace {
constexpr int kLooperPriority = -2;
constexpr int32_t kMaxSample = 32767;
constexpr int32_t kMinSample = -32768;

// Saturating sums along one channel; a run of clipped samples alternates between the limit and one inside it.
struct Saturation {
    bool high = false;
    bool low = false;
    // For clipped sums of 40000 in a row this returns 32767, 32766, 32767 and so on. A sum within
    // range, or one clipped at the other limit, starts the pattern afresh.
    int16_t add(int32_t sum) {
        if (sum > kMaxSample) {
            const int16_t out = static_cast<int16_t>(high ? kMaxSample - 1 : kMaxSample);
            high = !high;
            low = false;
            return out;
        }
        if (sum < kMinSample) {
            const int16_t out = static_cast<int16_t>(low ? kMinSample + 1 : kMinSample);
            low = !low;
            high = false;
            return out;
        }
        high = false;
        low = false;
        return static_cast<int16_t>(sum);
    }
};
}  // namespace

// The preview kind takes neither muxer nor context. An unknown type aborts in TRESPASS, so the
// null return is not reached in practice.
std::shared_ptr<AudioRenderer> AudioRenderer::Create(AudioRendererType type,
                                                     const std::weak_ptr<MultimediaContext>& context,
                                                     const std::weak_ptr<AudioPoolMap>& poolMap,
                                                     const std::shared_ptr<MediaClock>& clock,
                                                     const std::shared_ptr<MediaMuxerWrapper>& muxer) {
    switch (type) {
        case kPreview:
            return std::make_shared<AudioPreviewRenderer>(poolMap, clock);
        case kExport:
            return std::make_shared<AudioExportRenderer>(poolMap, clock, muxer, context);
        default:
            AR_LOG(ANDROID_LOG_ERROR, "[%s] undefined audio renderer type %u", static_cast<unsigned>(type));
            TRESPASS();
    }
    return nullptr;
}

// The pool map is held weakly: the renderer does not keep it alive, and getMixedBuffer() treats
// its loss as the end of the stream.
AudioRenderer::AudioRenderer(const std::weak_ptr<AudioPoolMap>& poolMap) : mAudioBufferPoolMap(poolMap) {}

AudioRenderer::~AudioRenderer() {
    if (mLooper) {
        mLooper->stop();
        mLooper->unregisterHandler(id());
    }
}

int AudioRenderer::init() {
    AR_LOG(ANDROID_LOG_INFO, "[%s] init");
    mLooper = std::make_shared<VUVurevoruvo::Looper>();
    mLooper->setName("ZUAudioRenderer");
    mLooper->start(false, true, kLooperPriority);
    // shared_from_this() needs an object already owned by a shared_ptr, which is why this is done
    // here and not in the constructor.
    mLooper->registerHandler(shared_from_this());
    post(kWhatInit);
    return 0;
}

void AudioRenderer::pause() {
    MM_LOGI("[%s] %s");
    post(kWhatPause);
}

void AudioRenderer::post(uint32_t what) {
    std::make_shared<Task>(what, shared_from_this())->post();
}

// Keeps at most one drain of the current generation outstanding; a second request is ignored even
// if it asks for a shorter delay.
void AudioRenderer::postDrainAudio(int64_t delayUs) {
    if (mIsDrainPosted)
        return;
    mIsDrainPosted = true;
    auto task = std::make_shared<Task>(kWhatDrainAudio, shared_from_this());
    task->setInt("generation", mGeneration);
    task->post(delayUs);
}

void AudioRenderer::notifyToListener(int type, int detail, int extension, int64_t extension2) {
    auto task = std::make_shared<Task>();
    task->setInt("type", type);
    task->setInt("detail", detail);
    task->setInt("extension", extension);
    task->setLong("extension2", extension2);
    EventBus::publish(AudioRendererEvent{task});
}

void AudioRenderer::onTaskReceived(const std::shared_ptr<Task>& task) {
    switch (task->what()) {
        case kWhatInit:
            onInit();
            break;
        case kWhatStart:
            onStart();
            break;
        case kWhatPause:
            onPause();
            break;
        case kWhatSeek:
            onSeek();
            break;
        case kWhatReset: {
            std::shared_ptr<VUVurevoruvo::ReplyToken> token;
            // A reset must be sent by a caller that waits for an answer; a plainly posted one
            // aborts here.
            CHECK(task->senderAwaitsResponse(&token));
            onReset();
            auto reply = std::make_shared<Task>();
            reply->setInt("err", 0);
            // Sent after onReset() has finished, since the reply is what releases the waiting
            // caller.
            reply->postReply(token);
            break;
        }
        case kWhatDrainAudio: {
            // A drain from before a seek is not the outstanding one: clearing the flag for it would let a second
            // drain loop start beside the current one, and both would report the end.
            int32_t generation = 0;
            task->findInt("generation", &generation);
            if (generation == mGeneration)
                mIsDrainPosted = false;
            // Called for outdated drains too, so the subclass has to compare the generation
            // itself. The flag is cleared beforehand, because the hook posts the next drain and
            // postDrainAudio() would otherwise refuse it.
            onDrainAudio(task);
            break;
        }
        default:
            AR_LOG(ANDROID_LOG_ERROR, "[%s] onTaskReceived unhandled message %d", static_cast<int>(task->what()));
            TRESPASS();
    }
}

void AudioRenderer::onInit() {
    AR_LOG(ANDROID_LOG_INFO, "[%s] onInit");
    mMixBuffer = std::make_shared<TaskBuffer>(kMixBytes, VUVurevoruvo::MULTI_SEGMENT);
}

void AudioRenderer::onStart() {
    // With the count at zero, the next timed mix takes its buffer's own time as the new base, so a
    // resume does not continue the old count.
    mMixedFrameCount = 0;
    mMixStartTimeUs = 0;
}

// Returns 0 with a mix, kWouldBlock when a pool that has not ended is empty, or kEndOfStream. The
// caller gets the shared mMixBuffer itself, not a copy, and must use it up or reset it before a
// new mix is made.
int AudioRenderer::getMixedBuffer(std::shared_ptr<TaskBuffer>* mixOut) {
    if (mMixBuffer->available()) {
        *mixOut = mMixBuffer;
        return 0;
    }
    auto map = mAudioBufferPoolMap.lock();
    if (!map)
        return kEndOfStream;
    // Held over both passes, so the set of pools cannot be changed by another holder of the lock
    // between the check and the mixing.
    std::lock_guard<std::mutex> l(map->mLock);
    size_t ended = 0;
    for (const auto& entry : map->mPools) {
        const auto& pool = entry.second;
        // Checked before the end flag, so a pool whose producer has finished still plays out the
        // buffers it holds.
        if (pool->hasAcquirableBuffer())
            continue;
        if (pool->isProducerEOS()) {
            ++ended;
            continue;
        }
        MM_LOGD("[%s] %s there's no available buffers in pools, pools count %zu", map->mPools.size());
        // One late pool holds back the whole mix. Nothing has been acquired so far, so the other
        // pools keep their buffers and the tracks stay in step.
        return kWouldBlock;
    }
    // Also true for an empty map, where both counts are 0: no pools means the end at once.
    if (ended == map->mPools.size()) {
        MM_LOGI("[%s] %s reachedEOS");
        return kEndOfStream;
    }
    mMixBuffer->reset();
    bool first = true;
    bool timed = true;
    for (const auto& entry : map->mPools) {
        const auto& pool = entry.second;
        AudioBufferPool::Buffer buffer;
        // Pools that have ended fail here and are left out, while the remaining ones go on being
        // mixed.
        if (pool->acquireBuffer(&buffer) != 0) {
            timed = false;
            continue;
        }
        MM_LOGD("[%s] %s Mix Buffer : Time : %ld, Size : %u", static_cast<long>(buffer->timeUs()), buffer->size());
        mix(*buffer, *mMixBuffer, first);
        if (timed) {
            if (mMixedFrameCount == 0) {
                mMixStartTimeUs = buffer->timeUs();
                mMixBuffer->setTimeUs(buffer->timeUs());
            } else {
                const int rate = buffer->getSampleRate(0);
                // Later times come from the frame count, not from the buffers: with a start of
                // 500000 us and 2048 frames mixed at 48000 Hz, the mix is stamped 542666.
                mMixBuffer->setTimeUs(mMixStartTimeUs +
                                      (rate > 0 ? static_cast<int64_t>(mMixedFrameCount) * 1000000 / rate : 0));
            }
            // For 16-bit stereo this is 4 bytes, so a buffer of 4096 bytes advances the count by
            // 1024 frames.
            const int frameBytes = buffer->getChannelCount(0) * buffer->getByteDepth(0);
            if (frameBytes > 0)
                mMixedFrameCount += buffer->size() / static_cast<uint32_t>(frameBytes);
            timed = false;
        }
        pool->releaseBuffer(buffer);
        // Cleared only after a buffer was really mixed, so the first one acquired overwrites the
        // old contents instead of being added to them.
        first = false;
    }
    *mixOut = mMixBuffer;
    return 0;
}

// The first source is copied and fixes the length and segment info of the mix; later ones are
// added sample by sample as 16-bit values.
void AudioRenderer::mix(const TaskBuffer& source, TaskBuffer& target, bool isFirst) {
    const uint32_t size = source.size();
    if (isFirst) {
        if (size > 0)
            std::memcpy(target.data(), source.data() + source.offset(), size);
        target.setSegmentInfoQueue(source.getSegmentInfoQueue());
        target.setRange(0, size);
        return;
    }
    // Counts samples, not bytes, over the shorter of the two: a 2048-byte source on a 4096-byte
    // mix changes the first 1024 samples and leaves the rest as it was. A longer source is cut off
    // at the mix's end.
    const uint32_t n = std::min(size, target.size()) / 2;
    if (n < 1)
        return;
    const auto* in = reinterpret_cast<const int16_t*>(source.data() + source.offset());
    auto* out = reinterpret_cast<int16_t*>(target.data() + target.offset());
    Saturation saturation;
    // Even samples are one channel and odd ones the other, so the two loops keep a run of clipped
    // samples within its own channel. The sum is formed in 32 bits, where two 16-bit values cannot
    // overflow.
    for (uint32_t i = 0; i < n; i += 2)
        out[i] = saturation.add(static_cast<int32_t>(out[i]) + in[i]);
    if (size < 4)
        return;
    for (uint32_t i = 1; i < n; i += 2)
        out[i] = saturation.add(static_cast<int32_t>(out[i]) + in[i]);
}

}  // namespace ROVivazevazo
