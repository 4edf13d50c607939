// Turns the items of a layer, one after another, into PCM buffers queued in a shared pool. A
// produce task on the looper copies a chunk from the active track, runs it through the pipe chain
// into an output buffer and posts the next task, so the loop lives by reposting itself. A format
// change creates the pipes or sets them up again, and the end of an item's input leads to the next
// track. Unfinished output is held in members between turns. Pause, seek and item updates raise
// mGeneration, which makes produce and end-of-stream tasks posted earlier void.
#define LOG_TAG "AudioProcessor"
#include "ROVivazevazo/Media/Processor/AudioProcessor.h"

#include <media/stagefright/foundation/ADebug.h>

#include <climits>
#include <cstring>

#include "ROVivazevazo/Common/AudioUtils.h"
#include "ROVivazevazo/Common/MultimediaLog.h"
#include "ROVivazevazo/Media/Dispatch/AudioBufferPool.h"
#include "ROVivazevazo/Media/Processor/AudioPipe/AudioPipe.h"
#include "ROVivazevazo/Media/Track/MediaTrack.h"
#include "ROVivazevazo/Media/Track/OutputChunk.h"
#include "ROVivazevazo/Player/EventBus.h"
#include "ROVivazevazo/Storage/Content.h"
#include "ROVivazevazo/Storage/InputMediaLayer.h"
#include "ROVivazevazo/Storage/Item/InputMediaItem.h"
#include "ROVivazevazo/Storage/ZMFData.h"
#include "VUVurevoruvo/Looper.h"
#include "VUVurevoruvo/Task.h"
#include "VUVurevoruvo/TaskBuffer.h"

// Lines whose text names the function itself: only the module is filled in.
#define AP_LOG(priority, fmt, ...) \
    __android_log_print(priority, LOG_TAG, fmt, ::ROVivazevazo::kLogModule, ##__VA_ARGS__)

namespace ROVivazevazo {

using VUVurevoruvo::Task;
using VUVurevoruvo::TaskBuffer;

namespace {

constexpr int kLooperPriority = -2;
constexpr int32_t kContentVideo = 1;
constexpr int32_t kContentAudio = 2;
constexpr int32_t kContentFragmentBgm = 3;
constexpr int32_t kContentImage = 4;
constexpr int32_t kContentPortraitVideo = 5;
constexpr int32_t kVideoLayerType = 0;

int32_t idOf(const std::shared_ptr<InputMediaItem>& item) {
    return item ? item->getID() : -1;
}

int lastSegment(const TaskBuffer& buffer) {
    // Gives -1 for a buffer without segments, so callers check the count or isEos first.
    return static_cast<int>(buffer.segmentCount()) - 1;
}

bool isEos(const TaskBuffer& buffer) {
    // Only the last segment decides: a buffer may join the PCM of two items, and an end mark on an
    // earlier segment does not close it.
    return buffer.segmentCount() > 0 && buffer.isEOS(lastSegment(buffer));
}

// Slow-motion recordings of these modes need no second-generation handling in the pipes.
bool isSlowMotionV1Mode(int32_t mode) {
    return mode == 1 || mode == 2 || mode == 7 || mode == 18;
}

}  // namespace

AudioProcessor::AudioProcessor(const std::weak_ptr<MultimediaContext>& context,
                               const std::shared_ptr<InputMediaLayer>& layer, int itemIndex,
                               const std::weak_ptr<AudioBufferPool>& pool)
    : MediaProcessor(context, layer, itemIndex), mAudioBufferPool(pool) {
    CHECK(layer != nullptr);
    // The list is checked and read under the layer's lock. An index outside it aborts the process.
    std::lock_guard<std::mutex> l(layer->getLock());
    const auto& items = layer->getMediaItemList();
    CHECK(itemIndex >= 0 && static_cast<size_t>(itemIndex) < items.size());
    mActiveMediaItem = items[itemIndex];
}

AudioProcessor::~AudioProcessor() {
    setActiveTrack(nullptr);
    // The looper is stopped before the pipes are released, because the tasks running on it use
    // them.
    if (mLooper) {
        mLooper->stop();
        mLooper->unregisterHandler(id());
    }
    if (mAudioPipe)
        mAudioPipe->release();
}

int AudioProcessor::initialize() {
    // Done here and not in the constructor, since shared_from_this needs an owning shared_ptr that
    // does not exist during construction. A second call keeps the looper but makes a new track.
    if (!mLooper) {
        mLooper = std::make_shared<VUVurevoruvo::Looper>();
        mLooper->setName("ZUAudioProcessor");
        mLooper->start(false, true, kLooperPriority);
        mLooper->registerHandler(shared_from_this());
    }
    mHasNoNextItem = false;
    auto track = MediaTrack::Create(getTrackType(mActiveMediaItem), mContext, newObserver(), mActiveMediaItem);
    if (!track) {
        MM_LOGE("[%s] %s MediaTrack::Create failed");
        return INT_MIN;
    }
    setActiveTrack(track);
    auto pool = mAudioBufferPool.lock();
    if (!pool) {
        MM_LOGE("[%s] %s AudioBufferPool is nullptr");
        return INT_MIN;
    }
    if (pool->init() != 0) {
        MM_LOGE("[%s] %s AudioBufferPool->init failed");
        return INT_MIN;
    }
    return 0;
}

void AudioProcessor::onTaskReceived(const std::shared_ptr<Task>& task) {
    switch (task->what()) {
        case kWhatProduceBuffer: {
            mIsProducePosted = false;
            int32_t generation = 0;
            task->findInt("generation", &generation);
            if (!mAudioPipe) {
                MM_LOGE_AS("onTaskReceived", "[%s] %s mAudioPipe is nullptr");
                return;
            }
            // A task stamped 3 that arrives after a seek has raised the generation to 4 ends here
            // without producing.
            if (generation != mGeneration) {
                MM_LOGD_AS("onTaskReceived", "[%s] %s generation is mismatched (%d vs %d)", generation, mGeneration);
                return;
            }
            onProduceBuffer();
            break;
        }
        case kWhatEos:
            onEos(task);
            break;
        default:
            MediaProcessor::onTaskReceived(task);
    }
}

int32_t AudioProcessor::getTrackType(const std::shared_ptr<InputMediaItem>& item) {
    // A null item counts as content type 0, which falls to the default case and gives a silent
    // track.
    const int32_t contentType = item ? item->getContentType() : 0;
    MM_LOGD("[%s] %s enter id = %d content type = %d", idOf(item), contentType);
    switch (contentType) {
        case kContentVideo:
        case kContentAudio:
        case kContentPortraitVideo:
            return MediaTrack::kTypeAudio;
        case kContentFragmentBgm:
            return MediaTrack::kTypeFragmentBgm;
        case kContentImage:
            return MediaTrack::kTypeSilent;
        default:
            // Content without a sound the tracks can play: silence for its span.
            MM_LOGE("[%s] %s invalid content type = %d", contentType);
            return MediaTrack::kTypeSilent;
    }
}

void AudioProcessor::onPrepare() {
    AP_LOG(ANDROID_LOG_INFO, "[%s] onPrepare");
    auto calls = lockTrackCalls();
    const int err = activeTrack()->prepare(mActiveMediaItem, -1);
    if (err != 0) {
        MM_LOGE("[%s] %s prepareMediaTrack failed err %d. Processor will create and prepare silent track.", err);
        activeTrack()->stop();
        // The lock is let go while the substitute is made, and is held again before the active
        // track is replaced.
        calls.unlock();
        auto substitute = handleFailToPrepare(mActiveMediaItem);
        calls.lock();
        setActiveTrack(substitute);
    }
    // Set after a failed prepare too, because the substitute then stands in for the track.
    mIsPrepared = true;
}

void AudioProcessor::onStart() {
    MM_LOGI("[%s] %s");
    // Only a paused processor starts the loop, so a repeated start posts nothing.
    if (!mIsPaused)
        return;
    mIsPaused = false;
    postProduceBuffer(0);
}

void AudioProcessor::onPause() {
    MM_LOGI("[%s] %s  mNeedEos = %d", mNeedEos);
    if (mIsPaused)
        return;
    mIsPaused = true;
    // Raised before postEos, which stamps the current value. An end-of-stream task still waiting
    // to retry with generation 5 is void once this becomes 6, so a fresh one takes its place.
    ++mGeneration;
    if (mNeedEos)
        postEos();
}

void AudioProcessor::onStop() {
    AP_LOG(ANDROID_LOG_INFO, "[%s] onStop");
    auto calls = lockTrackCalls();
    if (auto track = activeTrack())
        track->stop();
    // While this is set, a late format change sets up the pipes but does not start the loop.
    mIsPaused = true;
    mNeedEos = false;
}

std::shared_ptr<InputMediaItem> AudioProcessor::onGetActiveMediaItem() {
    MM_LOGI("[%s] %s enter id = %d", idOf(mActiveMediaItem));
    return mActiveMediaItem;
}

void AudioProcessor::notifyToListener(const std::shared_ptr<Task>& task) {
    EventBus::publish(AudioProcessorEvent{mLayerId, task});
}

// The two failures leave different states, and onFormatChanged tells them apart: when Create fails
// mAudioPipe is null, when init fails it is still set and only the returned error is nonzero.
int AudioProcessor::createAudioPipe() {
    MM_LOGI("[%s] %s enter");
    if (mAudioPipe) {
        mAudioPipe->release();
        mAudioPipe.reset();
    }
    uint32_t flags = kAudioLayerPipes;
    // The layer type alone picks the set of pipes: type 0 gets the video set, any other type the
    // audio set.
    if (mMediaLayer->getLayerType() == kVideoLayerType) {
        MM_LOGI("[%s] %s segmentMap is existing. Turn on EraserAudioPipe");
        flags = kVideoLayerPipes;
    }
    mAudioPipe = AudioPipe::Create(mContext, flags);
    if (!mAudioPipe) {
        AP_LOG(ANDROID_LOG_ERROR, "[%s] createAudioPipe AudioPipe::Create failed");
        return INT_MIN;
    }
    const int err = mAudioPipe->init(createPipeMeta());
    if (err != 0) {
        AP_LOG(ANDROID_LOG_ERROR, "[%s] createAudioPipe AudioPipe::init failed err %d", err);
        return err;
    }
    return 0;
}

std::shared_ptr<Task> AudioProcessor::createPipeMeta() {
    // Each new meta also tells onProduceBuffer to take a new clone of the active item at its next
    // input, so the pipes' setup and the item attached to the buffers change together.
    mIsPipeMetaUpdated = true;
    auto meta = std::make_shared<Task>();
    // Input and output get the same values here, so the meta itself asks for no conversion.
    meta->setInt("inSampleRate", mTrackSampleRate);
    meta->setInt("outSampleRate", mTrackSampleRate);
    meta->setInt("inChannelCount", mTrackChannelCount);
    meta->setInt("outChannelCount", mTrackChannelCount);
    meta->setInt("inAudioFormat", mTrackAudioFormat);
    meta->setInt("outAudioFormat", mTrackAudioFormat);
    meta->setInt("layerId", mLayerId);
    meta->setLong("seekTimeUs", mSeekTimeUs);
    if (mActiveMediaItem && mActiveMediaItem->isSlowMotion()) {
        if (auto zmf = mActiveMediaItem->getZmfData()) {
            const int32_t mode = zmf->getRecordingMode();
            MM_LOGI("[%s] %s zmf recordingMode = %d", mode);
            // The key is present only for a slow-motion item with readable data and a mode outside
            // the first generation: mode 3 sets it, mode 7 leaves it out.
            if (!isSlowMotionV1Mode(mode))
                meta->setBool("isSlowMotionV2", true);
        }
    }
    return meta;
}

void AudioProcessor::onFormatChanged(const std::shared_ptr<MediaTrack>& track,
                                     const android::sp<android::AMessage>& format) {
    // Both keys are required, and a format without one of them aborts the process. A missing
    // encoding is tolerated and gives audio format 1.
    CHECK(format->findInt32("sample-rate", &mTrackSampleRate));
    CHECK(format->findInt32("channel-count", &mTrackChannelCount));
    int32_t encoding = 0;
    mTrackAudioFormat = format->findInt32("pcm-encoding", &encoding) ? AudioUtils::audioFormatFromEncoding(encoding)
                                                                     : 1;
    AP_LOG(ANDROID_LOG_INFO, "[%s] onFormatChanged SampleRate %d, ChannelCount %d, AudioFormat %d", mTrackSampleRate,
           mTrackChannelCount, mTrackAudioFormat);
    int err = 0;
    if (mAudioPipe) {
        MM_LOGI("[%s] [%s] call AudioPipe->setParameter(NEXT_ITEM)");
        err = mAudioPipe->setParameter(AudioPipe::NEXT_ITEM, createPipeMeta());
    } else {
        err = createAudioPipe();
        // Without a chain even silence could not be played, so this is reported as an error and
        // not replaced by a substitute.
        if (!mAudioPipe) {
            AP_LOG(ANDROID_LOG_ERROR, "[%s] onFormatChanged createAudioPipe failed");
            notifyError(kTypeError, kDetailTrackError, 0, 0);
            return;
        }
        if (err != 0) {
            // Set up again for the substitute's format.
            mAudioPipe->release();
            mAudioPipe.reset();
        }
    }
    // Reached by both paths: a chain that refused the next item's format is kept, one that failed
    // its first init is already gone.
    if (err != 0) {
        playAsSilence(track);
        return;
    }
    // When paused, nothing is posted here, and onStart posts the first task later.
    if (!mIsPaused)
        postProduceBuffer(kFormatChangeDelayUs);
}

void AudioProcessor::playAsSilence(const std::shared_ptr<MediaTrack>& track) {
    const std::shared_ptr<InputMediaItem> item = track->getMediaItem();
    MM_LOGE("[%s] %s item[%d] is in a format no audio pipe takes: silence of its span instead", idOf(item));
    // Noted before the track is stopped and replaced, because the substitute has to take the same
    // place, active or next. If the track is in neither place, it is only stopped and the
    // substitute is dropped.
    const bool active = track == activeTrack();
    auto calls = lockTrackCalls();
    track->stop();
    calls.unlock();
    auto substitute = handleFailToPrepare(item);
    calls.lock();
    if (active) {
        // The last seek went to the track being replaced, so the substitute has to be moved to the
        // same time in the same mode.
        if (substitute)
            substitute->seekTo(mSeekTimeUs, static_cast<SeekMode>(mSeekMode));
        setActiveTrack(substitute);
    } else if (track == mNextMediaTrack) {
        mNextMediaTrack = substitute;
    }
}

void AudioProcessor::postProduceBuffer(int64_t delayUs) {
    // While a task is marked as posted, further calls do nothing, even with a shorter delay: a
    // task waiting for the retry delay is not pulled forward by a call with 0.
    if (mIsProducePosted)
        return;
    mIsProducePosted = true;
    auto task = std::make_shared<Task>(kWhatProduceBuffer, shared_from_this());
    task->setInt("generation", mGeneration);
    task->post(delayUs);
}

void AudioProcessor::postEos() {
    auto task = std::make_shared<Task>(kWhatEos, shared_from_this());
    task->setInt("generation", mGeneration);
    task->post();
}

// Fills input from the pending chunk, or from a newly fetched one if none is pending. kWouldBlock
// leaves input untouched, 0 means ordinary PCM, and kEndOfStream comes together with the last
// chunk, which may still carry PCM. The chunk stays pending until onProduceBuffer finds its copy
// used up, so a failed turn can copy it again.
int AudioProcessor::prepareInputBuffer(std::shared_ptr<TaskBuffer>* input) {
    if (!mPendingTrackInputBuffer) {
        auto track = activeTrack();
        // A new item's first chunks wait for its format change, which sets the pipes up for that item.
        if (track && track->hasFormatChangeInFlight())
            return kWouldBlock;
        auto chunk = track ? std::static_pointer_cast<AudioOutputChunk>(track->getFrameOutput()) : nullptr;
        if (!chunk)
            return kWouldBlock;
        mPendingTrackInputBuffer = chunk;
    }
    const auto& chunk = mPendingTrackInputBuffer;
    const android::sp<android::MediaCodecBuffer>& codec = chunk->mBuffer;
    const uint32_t offset = static_cast<uint32_t>(codec->offset());
    const uint32_t size = static_cast<uint32_t>(codec->size());
    const uint32_t capacity = static_cast<uint32_t>(codec->capacity());
    // A copy of the chunk's bytes, into the previous copy when nothing else holds it.
    if (!mInputBuffer || mInputBuffer.use_count() > 1 || mInputBuffer->capacity() < capacity) {
        mInputBuffer = std::make_shared<TaskBuffer>(capacity);
    } else {
        mInputBuffer->reset();
    }
    // The PCM keeps the place it has in the codec's buffer: with offset 1024 and size 3072, bytes
    // 1024 to 4095 are copied and the range is set to match. An end chunk may be empty, and then
    // nothing is copied.
    if (size > 0)
        std::memcpy(mInputBuffer->data() + offset, codec->base() + offset, size);
    mInputBuffer->getSegmentInfo(0)->size = size;
    mInputBuffer->setRange(offset, size);
    int64_t timeUs = -1;
    // Every chunk has to carry its timeline time; one without it aborts the process.
    CHECK(chunk->mMeta->findInt64("absoluteTimeUs", &timeUs));
    mInputBuffer->setTimeUs(timeUs);
    *input = mInputBuffer;
    if (chunk->flags == OutputChunk::kFlagEos) {
        MM_LOGI("[%s] %s item eos size %u, timeUs %ld", size, static_cast<long>(timeUs));
        mInputBuffer->setEOS(true, 0);
        return kEndOfStream;
    }
    return 0;
}

int AudioProcessor::prepareOutputBuffer(std::shared_ptr<TaskBuffer>* output) {
    // The order matters: while a concatenation is open, new PCM belongs in it, and the tail it
    // will be joined to stays in mRemainedOutputBuffer. The member keeps its reference here.
    if (mConcatenateToPreviousItem) {
        MM_LOGD("[%s] %s : mConcatenateToPreviousItem enter");
        *output = mConcatenateToPreviousItem;
        return 0;
    }
    if (mRemainedOutputBuffer) {
        // Unlike the concatenation, this buffer is moved out of its member. A turn that does not
        // finish it has to give it back through keepOutput, or its PCM is lost.
        MM_LOGD("[%s] %s : mRemainedOutputBuffer enter");
        *output = std::move(mRemainedOutputBuffer);
        mRemainedOutputBuffer.reset();
        return 0;
    }
    auto pool = mAudioBufferPool.lock();
    if (!pool) {
        MM_LOGE("[%s] %s bufferPool is nullptr");
        return INT_MIN;
    }
    if (pool->dequeueBuffer(output) != 0)
        return kWouldBlock;
    // A buffer whose range already reaches its capacity has no room to write, for example offset 0
    // and size 4096 of 4096, so it is emptied first.
    if ((*output)->offset() + (*output)->size() >= (*output)->capacity())
        (*output)->reset();
    return 0;
}

// True when the input ends an item and the next item carries on the same content without a gap. An
// end at content time 5000000 and a start at 5000000 match, while a start at 5000001 does not.
// Both items also need a non-empty segment map, and images never qualify.
bool AudioProcessor::isBufferContinuable(const std::shared_ptr<TaskBuffer>& input) {
    if (!isEos(*input))
        return false;
    std::shared_ptr<InputMediaItem> next;
    if (getNextMediaItem(&next) != 0 || !next || !mActiveMediaItem)
        return false;
    const auto& active = mActiveMediaItem;
    if (active->getContentType() == kContentImage || next->getContentType() == kContentImage)
        return false;
    if (active->getContentID() != next->getContentID())
        return false;
    if (active->getEndContentTimeUs() != next->getStartContentTimeUs())
        return false;
    const auto& activeMap = active->getAudioSegmentMap();
    const auto& nextMap = next->getAudioSegmentMap();
    if (!activeMap || activeMap->empty() || !nextMap || nextMap->empty())
        return false;
    MM_LOGI("[%s] %s curItem %d and nextItem %d are split from a content, can be skipped", active->getID(),
            next->getID());
    return true;
}

void AudioProcessor::onProduceBuffer() {
    auto pool = mAudioBufferPool.lock();
    if (!pool) {
        MM_LOGE("[%s] %s bufferPool is nullptr");
        notifyError(kTypeError, kDetailTrackError, 0, 0);
        return;
    }
    std::shared_ptr<TaskBuffer> input;
    const int inputResult = prepareInputBuffer(&input);
    // Before the input has ended, no chunk means waiting. After it has ended, the turn goes on
    // with a null input, which is how the pipes are drained.
    if (inputResult == kWouldBlock && !mIsInputEos) {
        postProduceBuffer(kRetryDelayUs);
        return;
    }
    if (inputResult != 0 && inputResult != kWouldBlock)
        mIsInputEos = true;

    std::shared_ptr<TaskBuffer> output;
    // The chunk copied above is still pending, so the next turn reads it again and nothing is
    // lost.
    if (prepareOutputBuffer(&output) != 0) {
        postProduceBuffer(kRetryDelayUs);
        return;
    }

    // The next item's format sets the pipes up again, which drops what they hold: the active item's tail is handed
    // out first.
    if (!input && !mHasNoNextItem && mIsInputEos && !mAudioPipe->getInternalBufferAvailable()) {
        if (onPrepareSecondDecoder() != 0) {
            // Keeps later turns from asking for a next item again and slows them to the retry
            // delay; onSeekTo clears it.
            mHasNoNextItem = true;
        } else {
            MM_LOGD("[%s] %s : Play Next Items");
            // Input stays null for this turn. The new item's first chunk is read in a later one,
            // after its format change.
            onPlayNextItem();
        }
    }
    if (input) {
        if (mIsPipeMetaUpdated) {
            MM_LOGD("[%s] %s item id %d", idOf(mActiveMediaItem));
            // One clone serves all input buffers until the next createPipeMeta.
            mPipeMediaItem = mActiveMediaItem ? mActiveMediaItem->clone() : nullptr;
            mIsPipeMetaUpdated = false;
        }
        input->setMediaItem(mPipeMediaItem, 0);
        if (auto content = mPipeMediaItem ? mPipeMediaItem->getContent() : nullptr) {
            input->setSampleRate(content->getSampleRate(), 0);
            input->setByteDepth(content->getPcmSize(), 0);
            input->setChannelCount(content->getChannelCount(), 0);
        }
        // Only the mark the pipes see is removed, so they treat the next item's PCM as a
        // continuation. mIsInputEos is already set and still leads to the switch of items.
        if (isBufferContinuable(input))
            input->setEOS(false, 0);
        MM_LOGD("[%s] %s inputBuffer time %ld, size %d, EOS %d", static_cast<long>(input->timeUs()),
                static_cast<int>(input->size()), isEos(*input));
    }

    // An empty block that carries the end mark does not stop here, since the pipes have to see the
    // end.
    if (input && input->size() == 0 && !isEos(*input)) {
        // An empty block (the decoder's padding before its end) carries nothing for the pipes.
        mPendingTrackInputBuffer->mMeta->post();
        mPendingTrackInputBuffer.reset();
        // The output was taken from its member or from the pool for this turn and has to be stored
        // for the next.
        keepOutput(output);
        postProduceBuffer(0);
        return;
    }
    // The last item's sound is out and no item follows: what comes now (an edit, the layer's end) is looked for
    // every retry delay, not at once.
    const int64_t nextTurnUs = !input && mHasNoNextItem ? kRetryDelayUs : 0;
    int result = mAudioPipe->work(input, output);
    // Without input the chain only hands on what it held: the output is complete when full or closed.
    if (!input && result == 0 && !isEos(*output) && output->offset() + output->size() < output->capacity())
        result = kWouldBlock;
    MM_LOGD("[%s] %s outputBuffer time %ld, size %d, EOS %d", static_cast<long>(output->timeUs()),
            static_cast<int>(output->size()), isEos(*output));

    if (input) {
        if (!input->available()) {
            // The chunk's own message is posted before the chunk is dropped. With no chunk
            // pending, the next turn fetches a new one.
            mPendingTrackInputBuffer->mMeta->post();
            mPendingTrackInputBuffer.reset();
        } else {
            const auto& chunk = mPendingTrackInputBuffer;
            // The next turn makes its copy from the chunk, so an end mark left on the rest has to
            // be written back to it.
            if (isEos(*input))
                chunk->flags = OutputChunk::kFlagEos;
            const size_t prevSize = chunk->mBuffer->size();
            const size_t offset = chunk->mBuffer->offset();
            CHECK(prevSize >= input->size());
            // Leaves only the unread end of the chunk: with offset 0, size 4096 and 1024 bytes
            // left, the new range starts at 3072 and holds 1024 bytes.
            chunk->mBuffer->setRange(offset + prevSize - input->size(), input->size());
            MM_LOGD("[%s] %s : input has not been consumed entirely, reuse time %ld for available size %d",
                    static_cast<long>(input->timeUs()), static_cast<int>(input->size()));
            // The rest starts later on the timeline than the whole chunk did, so the next copy
            // needs the advanced time.
            chunk->mMeta->setInt64("absoluteTimeUs", input->timeUs());
        }
    }

    if (result != 0) {
        keepOutput(output);
        if (!mConcatenateToPreviousItem && isEos(*output)) {
            // The item ended before the output was full. The output waits in mRemainedOutputBuffer
            // with its end mark removed, and the next item's PCM goes into this second buffer,
            // sized to what can still be joined: a tail of 3072 bytes with 1024 available gets a
            // buffer of 1024.
            mConcatenateToPreviousItem = std::make_shared<TaskBuffer>(output->availableConcatSize());
            MM_LOGD(
                "[%s] %s keep outputBuffer for next item, outputBuffer->offset = %u outputBuffer->size %u and "
                "create concatenate buffer available size %u isEOS %d",
                output->offset(), output->size(), mConcatenateToPreviousItem->capacity(), isEos(*output));
            output->setEOS(false, lastSegment(*output));
        }
        postProduceBuffer(nextTurnUs);
        return;
    }

    if (!output->available()) {
        // Nothing to hand on: a pool buffer goes back to the pool, the concatenation waits for more PCM.
        if (output != mConcatenateToPreviousItem)
            pool->releaseBuffer(output);
        postProduceBuffer(nextTurnUs);
        return;
    }
    // A tail still held at this point means the concatenation was the output of this turn. It is
    // appended to the tail, and the joined buffer goes out as one. Clearing both members sends the
    // next turn back to the pool.
    if (mRemainedOutputBuffer) {
        if (mConcatenateToPreviousItem)
            mRemainedOutputBuffer->concatenate(mConcatenateToPreviousItem, mConcatenateToPreviousItem->size());
        output = std::move(mRemainedOutputBuffer);
        mRemainedOutputBuffer.reset();
        mConcatenateToPreviousItem.reset();
        MM_LOGD("[%s] %s Combine 4096 Buffer with mRemainedOutputBuffer + mConcatenateToPreviousItem : size %u, Time %ld",
                output->size(), static_cast<long>(output->timeUs()));
    }
    // Read only after the joining, because output may now be a different buffer whose last segment
    // belongs to the newer item.
    const bool eos = isEos(*output);
    auto lastItem = output->segmentCount() > 0 ? output->getMediaItem(lastSegment(*output)) : nullptr;
    // The end of an item inside the layer does not end the stream; the last segment's item must
    // also be the last of the layer.
    const bool layerEnds = eos && lastItem && lastItem->isLastItem();
    if (output->segmentCount() == 0)
        MM_LOGE("[%s] %s outputBuffer segmentInfoQueue is empty.");
    if (output->size() > 0) {
        // The pool keeps a buffer marked as its producer's end for itself: the layer's last PCM goes as an
        // ordinary buffer, and the end-of-stream buffer follows it.
        if (layerEnds)
            output->setEOS(false, lastSegment(*output));
        pool->queueBuffer(output);
    } else {
        // A buffer that carries only an end mark and no PCM is not queued.
        pool->releaseBuffer(output);
    }
    if (layerEnds) {
        MM_LOGI("[%s] %s : Post EOS");
        // The loop ends here, as no further produce task is posted.
        postEos();
        return;
    }
    postProduceBuffer(0);
}

void AudioProcessor::keepOutput(const std::shared_ptr<TaskBuffer>& output) {
    // The concatenation is not stored, since its own member still holds it, and a tail already
    // waiting is never overwritten.
    if (!mRemainedOutputBuffer && output != mConcatenateToPreviousItem)
        mRemainedOutputBuffer = output;
}

void AudioProcessor::onEos(const std::shared_ptr<Task>& task) {
    int32_t generation = 0;
    task->findInt("generation", &generation);
    if (generation != mGeneration) {
        MM_LOGI_AS("onTaskReceived", "[%s] %s kWhatEos generation is mismatched (%d vs %d)", generation,
                   mGeneration);
        return;
    }
    auto pool = mAudioBufferPool.lock();
    if (!pool) {
        MM_LOGE_AS("onTaskReceived", "[%s] %s bufferPool is nullptr");
        return;
    }
    std::shared_ptr<TaskBuffer> buffer;
    if (pool->dequeueBuffer(&buffer) != 0) {
        MM_LOGI_AS("onTaskReceived", "[%s] %s kWhatEos dequeueBuffer failed");
        // No buffer is free, so the same task is tried again later with its old generation. The
        // flag lets onPause post a new one if it makes that generation void.
        mNeedEos = true;
        task->post(kEosRetryDelayUs);
        return;
    }
    MM_LOGI_AS("onTaskReceived", "[%s] %s kWhatEos queue eos");
    mNeedEos = false;
    // Emptied before it is marked, so that the end-of-stream buffer carries no PCM from earlier
    // use.
    buffer->reset();
    buffer->setEOS(true, 0);
    pool->queueBuffer(buffer);
}

int AudioProcessor::onPlayNextItem() {
    MM_LOGI("[%s] %s enter - audio");
    // With this cleared, a missing chunk means waiting for the new track again and not draining
    // the pipes.
    mIsInputEos = false;
    {
        auto calls = lockTrackCalls();
        activeTrack()->stop();
    }
    // mNextMediaTrack must be set, which is why the caller comes here only after
    // onPrepareSecondDecoder has returned 0. The item is read from it before the member is reset
    // below.
    mActiveMediaItem = mNextMediaTrack->getMediaItem();
    MM_LOGI("[%s] %s new audio item id = %d", idOf(mActiveMediaItem));
    // createPipeMeta passes this on as seekTimeUs, so for the new item it has to be the item's own
    // start on the timeline.
    mSeekTimeUs = mActiveMediaItem->getAbsoluteTimeUs();
    ++mActiveItemIndex;
    setActiveTrack(mNextMediaTrack);
    mNextMediaTrack.reset();
    return 0;
}

void AudioProcessor::transferPcmToNextItem(const std::shared_ptr<InputMediaItem>& next) {
    if (!mActiveMediaItem || !next)
        return;
    // The PCM buffer is handed on only if both items use the same file and the next begins where
    // this one's adjusted end lies, such as 3000000 and 3000000. In either case the active item
    // then gives up its reference; with no next item it keeps it.
    if (mActiveMediaItem->getFilePath() == next->getFilePath() &&
        mActiveMediaItem->getAdjustedEndContentTimeUs() == next->getStartContentTimeUs()) {
        next->setPcmBuffer(mActiveMediaItem->getPcmBuffer());
    }
    mActiveMediaItem->setPcmBuffer(nullptr);
}

void AudioProcessor::dropPendingOutput(const std::shared_ptr<AudioBufferPool>& pool) {
    if (mRemainedOutputBuffer) {
        // The kept output came from the pool and goes back to it before the flush. The
        // concatenation was allocated by this class, so dropping the reference is enough.
        pool->releaseBuffer(mRemainedOutputBuffer);
        mRemainedOutputBuffer.reset();
    }
    mConcatenateToPreviousItem.reset();
    pool->flush();
}

int AudioProcessor::onSeekTo(int64_t timeUs, SeekMode mode) {
    MM_LOGI("[%s] %s");
    // Voids the tasks already queued, and clearing the flag below lets a new produce task be
    // posted without waiting for the old one to arrive.
    ++mGeneration;
    mIsProducePosted = false;
    mPendingTrackInputBuffer.reset();
    auto pool = mAudioBufferPool.lock();
    if (!pool) {
        MM_LOGE("[%s] %s bufferPool is nullptr");
        return INT_MIN;
    }
    dropPendingOutput(pool);
    // Stored before the pipes are set up again, because createPipeMeta reads the time. The time
    // and mode are also used by playAsSilence if the track is replaced later.
    mSeekTimeUs = timeUs;
    mSeekMode = mode;
    mIsInputEos = false;
    mHasNoNextItem = false;
    if (mAudioPipe) {
        // The pipes first drop the PCM from before the seek and are then initialized for the new
        // time.
        mAudioPipe->flush();
        mAudioPipe->init(createPipeMeta());
    }
    auto calls = lockTrackCalls();
    auto track = activeTrack();
    if (!track || !track->seekTo(timeUs, mode)) {
        MM_LOGE("[%s] %s AudioTrack->seekTo failed");
        return INT_MIN;
    }
    return 0;
}

void AudioProcessor::onUpdateMediaItem(const std::shared_ptr<InputMediaItem>& item) {
    MM_LOGI("[%s] %s enter old AudioItem id = %d, new AudioItem id = %d", idOf(mActiveMediaItem), idOf(item));
    // The processor stays paused and unprepared after an update, and the loop runs again only
    // after onStart.
    mIsPaused = true;
    ++mGeneration;
    auto pool = mAudioBufferPool.lock();
    if (!pool) {
        MM_LOGE("[%s] %s bufferPool is nullptr");
        notifyError(kTypeError, kDetailTrackError, 0, 0);
        return;
    }
    mIsPrepared = false;
    mIsInputEos = false;
    {
        auto calls = lockTrackCalls();
        // The old track is stopped before the pipes and the kept output are emptied.
        if (auto track = activeTrack())
            track->stop();
    }
    if (mAudioPipe) {
        MM_LOGD("[%s] %s audioPipe is being flushed");
        mAudioPipe->flush();
    }
    dropPendingOutput(pool);
    // Neither the old item nor the new one keeps a PCM buffer, including one handed over by
    // transferPcmToNextItem.
    if (mActiveMediaItem)
        mActiveMediaItem->setPcmBuffer(nullptr);
    if (item)
        item->setPcmBuffer(nullptr);
    // A null item gets no track here and takes the same silent path as a failed creation, with -1
    // as the reported id.
    auto track = item ? MediaTrack::Create(getTrackType(item), mContext, newObserver(), item) : nullptr;
    if (!track) {
        // Project data must not end the process: the item plays as silence.
        MM_LOGE("[%s] %s MediaTrack::Create failed");
        track = MediaTrack::Create(MediaTrack::kTypeSilent, mContext, newObserver(), item);
        notifyItemError(kItemErrorFailToPrepare, kElementTypeItem, idOf(item));
    }
    mActiveMediaItem = item;
    mSeekTimeUs = item ? item->getAbsoluteTimeUs() : 0;
    setActiveTrack(track);
    // The next track was chosen to follow the item just replaced, so it is stopped and dropped.
    if (mNextMediaTrack) {
        mNextMediaTrack->stop();
        mNextMediaTrack.reset();
    }
}

}  // namespace ROVivazevazo
