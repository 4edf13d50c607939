// Carries PCM through a chain of buffers, with one pass over the stages per work call. Input whose
// item has an audio segment map gathers in mEraserAudioBuffer, goes to the scanner, returns into
// the writer map and reaches the reader map by a swap. Other input held in wait mode gathers in
// mNonSeparableBuffer. Both paths meet in mEraserPcmMap, from which chunks are mixed into mBuffer
// for the next pipe. The two paths wait for each other, so sound keeps its order; init has to run
// first, as it creates the buffers.
#define LOG_TAG "EraserAudioPipe"
#include "ROVivazevazo/Media/Processor/AudioPipe/EraserAudioPipe.h"

#include <hushkit/DRC_multisource.h>
#include <log/log.h>
#include <media/stagefright/foundation/ADebug.h>

#include <algorithm>

#include "ROVivazevazo/Analyze/AnalyzeSolutionManager.h"
#include "ROVivazevazo/Analyze/Module/AudioScanner.h"
#include "ROVivazevazo/Common/MultimediaContext.h"
#include "ROVivazevazo/Media/Processor/AudioPipe/PcmMap.h"
#include "ROVivazevazo/Media/Processor/AudioPipe/PcmMapManager.h"
#include "ROVivazevazo/Media/Processor/AudioPipe/TimeConverter.h"
#include "ROVivazevazo/Storage/Item/InputMediaItem.h"
#include "ROVivazevazo/Storage/PlayerModel.h"
#include "VUVurevoruvo/Task.h"
#include "VUVurevoruvo/TaskBuffer.h"

namespace ROVivazevazo {

using VUVurevoruvo::Task;
using VUVurevoruvo::TaskBuffer;

namespace {
constexpr const char* kModule = "ZU M/M";
// work returns this when no chunk can be passed on yet; the stages keep their sound, so a later
// call continues from there.
constexpr int kWouldBlock = -11;
constexpr int32_t kWaitModeFramework = 1;

bool firstEos(const std::shared_ptr<TaskBuffer>& buffer) {
    return buffer != nullptr && buffer->segmentCount() > 0 && buffer->isEOS(0);
}

bool lastEos(const std::shared_ptr<TaskBuffer>& buffer) {
    return buffer != nullptr && buffer->segmentCount() > 0 &&
           buffer->isEOS(static_cast<int>(buffer->segmentCount()) - 1);
}

bool isLastItemOf(const std::shared_ptr<InputMediaItem>& item) { return item != nullptr && item->isLastItem(); }
}  // namespace

EraserAudioPipe::EraserAudioPipe(const std::weak_ptr<MultimediaContext>& context,
                                 const std::shared_ptr<AudioPipe>& next)
    : AudioPipe(context, next, "EraserAudioPipe"),
      mEraserPcmMap(std::make_shared<PcmMap>(context, AudioScanner::OUTPUT_KEYS)),
      mPcmMapManager(std::make_shared<PcmMapManager>(AudioScanner::OUTPUT_KEYS, PcmMap::kDrcBlockSize)) {}

EraserAudioPipe::~EraserAudioPipe() { ALOGD("[%s] %s enter", kModule, "~EraserAudioPipe"); }

int EraserAudioPipe::init(const std::shared_ptr<Task>& meta) {
    ALOGI("[%s] %s", kModule, "init");
    // CHECK aborts the process when a key is absent, so the caller must supply these three values.
    CHECK(meta->findInt("inSampleRate", &mInSampleRate));
    CHECK(meta->findInt("inChannelCount", &mInChannelCount));
    CHECK(meta->findInt("inAudioFormat", &mInAudioFormat));
    mEraserBufferSize = kEraserBufferSize;
    mEraserAudioBuffer = std::make_shared<TaskBuffer>(kEraserBufferSize, VUVurevoruvo::SINGLE_SEGMENT);
    mNonSeparableBuffer = std::make_shared<TaskBuffer>(kEraserBufferSize, VUVurevoruvo::MULTI_SEGMENT);
    // Runs before the remix map is built, because it creates the mDrcSolution that the map is
    // given below.
    attachSolution(true);
    mBuffer = std::make_shared<TaskBuffer>(static_cast<uint32_t>(kDefaultMaxCapacity), VUVurevoruvo::SINGLE_SEGMENT);
    mEraserPcmMap = std::make_shared<PcmMap>(mContext, AudioScanner::OUTPUT_KEYS);
    mEraserPcmMap->attachDrcSolution(mDrcSolution);
    if (const std::shared_ptr<MultimediaContext> context = mContext.lock()) {
        // Wait mode needs this framework type and a player model that reports audio segments. Once
        // on, it lasts until checkByPass sees a null input with nothing held.
        if (context->getFrameworkType() == kWaitModeFramework) {
            const std::shared_ptr<PlayerModel> model = context->getPlayerModel();
            mEnableWaitMode = model != nullptr && model->isAudioSegmentExist();
        }
    }
    return mNext != nullptr ? mNext->init(meta) : 0;
}

// Creates mDrcSolution once and keeps it, so its state carries over from chunk to chunk; a failed
// creation is tried again on the next call. The scanner is looked up anew instead, and if none is
// found the pointer stays null and work passes PCM through.
bool EraserAudioPipe::attachSolution(bool logAbsence) {
    if (mDrcSolution == nullptr) {
        mDrcSolution = DRC_multisource_Factory::Create(kFixedSampleRate, kExpectedChannelCount);
        if (mDrcSolution != nullptr) {
            ALOGI("[%s] %s mDrcSolution is created version %s", kModule, "attachSolution",
                  mDrcSolution->getVersion().c_str());
        }
    }
    mSolution.reset();
    if (const std::shared_ptr<MultimediaContext> context = mContext.lock()) {
        if (const std::shared_ptr<AnalyzeSolutionManager> solutions = context->getSolutionManager()) {
            mSolution = std::dynamic_pointer_cast<AudioScanner>(logAbsence ? solutions->get(AudioScanner::SOLUTION_KEY)
                                                                           : solutions->find(AudioScanner::SOLUTION_KEY));
        }
    }
    return mSolution != nullptr;
}

// The first segment speaks for the whole buffer: its item must have a segment map with at least
// one entry. The map is tested under the item's lock.
bool EraserAudioPipe::checkInputSeparable(const std::shared_ptr<TaskBuffer>& in) {
    if (in == nullptr || in->segmentCount() == 0) return false;
    const std::shared_ptr<InputMediaItem> item = in->getMediaItem(0);
    if (item == nullptr) return false;
    std::lock_guard<std::mutex> lock(item->getLock());
    const std::shared_ptr<AudioSegmentMap>& map = item->getAudioSegmentMap();
    return map != nullptr && !map->empty();
}

bool EraserAudioPipe::solutionHolds() { return mSolution != nullptr && mSolution->isBufferExist(); }

// True lets work hand the input straight to the next pipe. No stage may hold sound then, because
// PCM passed on directly would overtake what is still being separated or mixed. If just mBuffer
// has data left, input without segments is still not bypassed.
bool EraserAudioPipe::checkByPass(const std::shared_ptr<TaskBuffer>& in) {
    const bool separable = checkInputSeparable(in);
    const bool exist = solutionHolds() || mEraserAudioBuffer->available() || mNonSeparableBuffer->available() ||
                       mPcmMapManager->getWriter()->getBufferSize() != 0 ||
                       mPcmMapManager->getReader()->getBufferSize() != 0 || mEraserPcmMap->available() ||
                       mBuffer->available();
    // A null input with nothing held ends wait mode, so this same call returns true and the null
    // input reaches the next pipe.
    if (!exist && in == nullptr) mEnableWaitMode = false;
    ALOGD("[%s] %s isInputSeparable %d, isBufferExist %d, EnableWaitMode %d, input %d", kModule, "checkByPass",
          separable, exist, mEnableWaitMode, in != nullptr);
    return !separable && !exist && !mEnableWaitMode;
}

// Appends input to the current block and tells whether the block can go to the scanner. A null
// input brings no more PCM, so whatever is held counts as ready and a short tail is separated too.
bool EraserAudioPipe::stackInput(const std::shared_ptr<TaskBuffer>& in) {
    if (in == nullptr) {
        const bool ready = mEraserAudioBuffer->available();
        ALOGE("[%s] %s Input is nullptr, isEraserBufferReady : %d", kModule, "stackInput", ready);
        return ready;
    }
    // Returning before the split leaves the PCM in the caller's buffer while the scanner is
    // unavailable.
    if (!mSolution->isAvailable()) return false;
    ALOGI("[%s] %s EraserAudioPipe [Input] (type 0x%01x size %u, time %ld, eos %d, isLast %d)", kModule, "stackInput",
          mInAudioFormat, in->size(), static_cast<long>(in->timeUs()), firstEos(in),
          isLastItemOf(in->segmentCount() > 0 ? in->getMediaItem(0) : nullptr));
    // A negative time marks a block without a start time; inputs appended later leave the time
    // alone.
    if (mEraserAudioBuffer->timeUs() < 0) mEraserAudioBuffer->setTimeUs(in->timeUs());
    in->splitFrontTo(mEraserAudioBuffer, in->size());
    // A full block of 384000 bytes over 2 seconds is 192000 bytes a second, or 48000 stereo frames
    // of 4 bytes. With 380000 bytes held, 4000 more make it ready, while 3000 more do not unless
    // the first segment carries the end mark.
    const bool ready = mEraserAudioBuffer->size() >= mEraserBufferSize || firstEos(mEraserAudioBuffer);
    ALOGD("[%s] %s concatenated %d bytes, input time = %ld, input size = %d, EraserBufferReady : %d", kModule,
          "stackInput", static_cast<int>(mEraserAudioBuffer->size()), static_cast<long>(in->timeUs()),
          static_cast<int>(in->size()), ready);
    return ready;
}

void EraserAudioPipe::importEmbeddingVector(const std::shared_ptr<TaskBuffer>& buffer) {
    ALOGD("[%s] %s enter", kModule, "importEmbeddingVector");
    const std::shared_ptr<InputMediaItem> item =
        buffer != nullptr && buffer->segmentCount() > 0 ? buffer->getMediaItem(0) : nullptr;
    if (item == nullptr) {
        ALOGE("[%s] %s mediaItem nullptr", kModule, "importEmbeddingVector");
        return;
    }
    if (mSolution == nullptr) return;
    ALOGD("[%s] %s ImportEmbedding Vector ", kModule, "importEmbeddingVector");
    auto task = std::make_shared<Task>();
    task->setInt("processType", AudioScanner::IMPORT_EMBEDDINGS);
    std::shared_ptr<SpeakerIDInfoMap> speakers;
    {
        // The lock covers the copying of the pointer and is released before process runs, so the
        // item is not locked during the scanner's work.
        std::lock_guard<std::mutex> lock(item->getLock());
        speakers = item->getSpeakerIDInfoMap();
    }
    task->setSharedPtr("speakerMap", speakers);
    mSolution->process(task, std::make_shared<Task>());
}

void EraserAudioPipe::separate() {
    ALOGI("[%s] %s Writing Buffer at Size = %d and EOS %d", kModule, "separate",
          static_cast<int>(mEraserAudioBuffer->size()), lastEos(mEraserAudioBuffer));
    const std::shared_ptr<InputMediaItem> item = mEraserAudioBuffer->getMediaItem(0);
    ALOGD("[%s] %s inputPcm: Time %ld Size %d EOS %d isLast %d", kModule, "separate",
          static_cast<long>(mEraserAudioBuffer->timeUs()), static_cast<int>(mEraserAudioBuffer->size()),
          lastEos(mEraserAudioBuffer), isLastItemOf(item));
    // The scanner reads the block from the start of its data block.
    mEraserAudioBuffer->reArrangeBuffer();
    auto input = std::make_shared<Task>();
    input->setBuffer("inputTaskBuffer", mEraserAudioBuffer);
    mSolution->fetchInput(input);
    auto request = std::make_shared<Task>();
    request->setInt("processType", AudioScanner::SEPARATE);
    request->setSharedPtr("mediaItem", item);
    // Empties the buffer for the next block. It has to follow fetchInput, which needs the block
    // filled, and the reading of the item from the segments dropped here.
    mEraserAudioBuffer->split(nullptr, mEraserAudioBuffer->size());
    mSolution->process(request, std::make_shared<Task>());
}

// Outside wait mode the input is left untouched in its own buffer while work drains the sound
// already held. In wait mode it is queued and enters the remix map behind the separated sound
// before it.
void EraserAudioPipe::handleNonSeparableInput(const std::shared_ptr<TaskBuffer>& in) {
    if (in == nullptr || !mEnableWaitMode) return;
    ALOGD("[%s] %s input %d bytes, input time = %ld, input's mediaItem %d", kModule, "handleNonSeparableInput",
          static_cast<int>(in->size()), static_cast<long>(in->timeUs()), in->getMediaItem(0) != nullptr);
    const int err = in->splitFrontTo(mNonSeparableBuffer, in->size());
    ALOGD("[%s] %s concatenated %d bytes, input time = %ld, mNonSeparableBuffer size : %d, ret %d, "
          "mNonSeparableBuffer's mediaItem %d",
          kModule, "handleNonSeparableInput", static_cast<int>(in->size()), static_cast<long>(in->timeUs()),
          static_cast<int>(mNonSeparableBuffer->size()), err, mNonSeparableBuffer->getMediaItem(0) != nullptr);
}

void EraserAudioPipe::fetchOutputFromSolution() {
    const std::shared_ptr<PcmMap>& writer = mPcmMapManager->getWriter();
    // An occupied writer still waits for its swap, so no new result is fetched into it.
    if (writer->getBufferSize() != 0) return;
    auto buffers = std::make_shared<AudioScanner::PcmBufferMap>();
    for (const auto& entry : writer->get()) (*buffers)[entry.first] = entry.second->getBuffer();
    auto task = std::make_shared<Task>();
    task->setSharedPtr("outputPcmMap", buffers);
    // Below 1 no result is ready; the writer is not marked as written and a later work call asks
    // again.
    if (mSolution->fetchOutput(task) < 1) return;
    const std::shared_ptr<TaskBuffer>& voice = writer->getEraserAudioPcm("Voice")->getBuffer();
    ALOGD("[%s] %s outputPcm: Time %ld Size %d EOS %d isLast %d", kModule, "fetchOutputFromSolution",
          static_cast<long>(voice->timeUs()), static_cast<int>(voice->size()), lastEos(voice),
          isLastItemOf(voice->getMediaItem(0)));
    mPcmMapManager->writeDone();
    ALOGD("[%s] %s Finish fetch output from solution. writer[%d] size %d", kModule, "fetchOutputFromSolution",
          mPcmMapManager->writeIndex(), static_cast<int>(writer->getBufferSize()));
}

int EraserAudioPipe::processNonSeparableBuffer() {
    if (!mNonSeparableBuffer->available()) return 0;
    // Separable sound in the scanner or in the block arrived earlier, because work does not call
    // stackInput while this buffer holds PCM. It has to reach the remix map first.
    if (solutionHolds() || mEraserAudioBuffer->available()) {
        ALOGD("[%s] %s mNonSeparableBuffer->available(), isBufferExist %d", kModule, "processNonSeparableBuffer", 1);
        return 0;
    }
    const bool mapsHold =
        mPcmMapManager->getWriter()->getBufferSize() != 0 || mPcmMapManager->getReader()->getBufferSize() != 0;
    ALOGD("[%s] %s mNonSeparableBuffer->available(), isBufferExist %d", kModule, "processNonSeparableBuffer",
          mapsHold);
    if (mapsHold) return 0;
    const int64_t durationUs =
        TimeConverter::convertPcmDurationToRegionDurationUs(mNonSeparableBuffer, mNonSeparableBuffer->size());
    const bool last = isLastItemOf(
        mNonSeparableBuffer->getMediaItem(static_cast<int>(mNonSeparableBuffer->segmentCount()) - 1));
    // Waits for a full second, unless the duration is not positive, the newest item is the last or
    // the first segment carries the end mark. So 400000 us from a middle item without an end mark
    // waits, and 1000000 us goes on.
    if (!(durationUs >= kMinHeldUs || durationUs <= 0 || last || firstEos(mNonSeparableBuffer))) {
        // The data reaches the end of the storage while room lies unused in front of it. Moving it
        // to the start makes room for more input; otherwise the held duration could not grow to
        // the required second.
        if (mNonSeparableBuffer->offset() + mNonSeparableBuffer->rangeLength() >= mNonSeparableBuffer->capacity() &&
            mNonSeparableBuffer->offset() != 0) {
            ALOGI("[%s] %s Non-separable ReArrange : size %d, offset %d", kModule, "processNonSeparableBuffer",
                  static_cast<int>(mNonSeparableBuffer->size()), static_cast<int>(mNonSeparableBuffer->offset()));
            mNonSeparableBuffer->reArrangeBuffer();
        }
        ALOGE("[%s] %s Non-separable Result::WOULD_BLOCK [current(%ld) < RTF(%ld)]", kModule,
              "processNonSeparableBuffer", static_cast<long>(durationUs), static_cast<long>(kMinHeldUs));
        return kWouldBlock;
    }
    ALOGD("[%s] %s Non-separable PcmBuffer add PCM size %d mEraserPcmMap->getDurationUs() %ld", kModule,
          "processNonSeparableBuffer", static_cast<int>(mNonSeparableBuffer->size()),
          static_cast<long>(mEraserPcmMap->getDurationUs()));
    // A second in the remix map is enough for now; this PCM stays held while mixing draws the map
    // down.
    if (mEraserPcmMap->getDurationUs() >= kMinHeldUs) return 0;
    // The last key takes the PCM itself, every other source the same stretch in silence with the same
    // descriptors, so the sources stay in step and their sum at unity gain is the input.
    for (const std::string& key : AudioScanner::OUTPUT_KEYS) {
        const std::shared_ptr<TaskBuffer>& target = mEraserPcmMap->getEraserAudioPcm(key)->getBuffer();
        if (target->offset() + target->rangeLength() >= target->capacity()) {
            if (target->offset() != 0) {
                ALOGI("[%s] %s mEraserPcmMap targetPcmBuffer ReArrange : size %d, offset %d", kModule,
                      "processNonSeparableBuffer", static_cast<int>(target->size()),
                      static_cast<int>(target->offset()));
                target->reArrangeBuffer();
            }
            continue;
        }
        // The real PCM is moved at the last key, since the silent copies for the other keys are
        // made from the still filled buffer. If this key was skipped as full, the PCM stays held.
        if (key == AudioScanner::OUTPUT_KEYS.back()) {
            mNonSeparableBuffer->splitFrontTo(target, mNonSeparableBuffer->size());
        } else {
            auto copy = std::make_shared<TaskBuffer>(mNonSeparableBuffer, false);
            target->concatenate(copy, copy->size());
        }
    }
    ALOGD("[%s] %s mEraserPcmMap add PCM size %d, EOS %d", kModule, "processNonSeparableBuffer",
          static_cast<int>(mEraserPcmMap->getBufferSize()), mEraserPcmMap->isEos());
    return 0;
}

void EraserAudioPipe::processSeparableBuffer() {
    std::shared_ptr<PcmMap> reader = mPcmMapManager->getReader();
    if (reader->getBufferSize() == 0 && mPcmMapManager->getWriter()->getBufferSize() != 0) {
        ALOGD("[%s] %s pcmReader[%d] is exhausted.", kModule, "processSeparableBuffer", reader->getIndex());
        mPcmMapManager->swap();
    }
    // reader was copied before the swap, so after one it still points to the exhausted map and the
    // method returns here. The newly swapped map is drained from the next call on.
    if (reader->isEmpty() || reader->getBufferSize() == 0) return;
    for (const std::string& key : AudioScanner::OUTPUT_KEYS) {
        const std::shared_ptr<TaskBuffer>& target = mEraserPcmMap->getEraserAudioPcm(key)->getBuffer();
        if (target->offset() + target->rangeLength() >= target->capacity()) continue;
        const std::shared_ptr<TaskBuffer>& source = reader->getEraserAudioPcm(key)->getBuffer();
        ALOGD("[%s] %s mPcmBuffer [%s] size %ld add PCM size %d time = %ld", kModule, "processSeparableBuffer",
              key.c_str(), static_cast<long>(target->segmentCount()), static_cast<int>(source->size()),
              static_cast<long>(source->timeUs()));
        source->splitFrontTo(target, source->size());
    }
    if (reader->getBufferSize() == 0) mPcmMapManager->readDone();
}

// Holds back the short ending of an item until more sound follows it in the remix map. It blocks
// when the first segment carries the end mark, the newest segment is not known to belong to the
// last item, and less than a second is held.
int EraserAudioPipe::checkSolutionWaitMode() {
    bool lastItem = false;
    if (!mEraserPcmMap->isEmpty()) {
        const std::shared_ptr<TaskBuffer>& buffer = mEraserPcmMap->get().begin()->second->getBuffer();
        if (buffer->segmentCount() > 0) {
            const auto segment = buffer->getSegmentInfoQueue().back();
            if (segment->mediaItem != nullptr && (segment->isEOS || segment->size != 0)) {
                lastItem = segment->mediaItem->isLastItem();
            }
        }
    }
    const bool eos = mEraserPcmMap->isEos();
    if (lastItem && eos) {
        ALOGI("[%s] %s return OK : eos & lastItem ", kModule, "checkSolutionWaitMode");
        return 0;
    }
    if (!eos) return 0;
    const int64_t heldUs = mEraserPcmMap->getDurationUs();
    // In whole microseconds, 999999 still blocks and 1000000 does not; zero or less does not block
    // either.
    if (heldUs > kMinHeldUs - 1 || heldUs <= 0) return 0;
    ALOGE("[%s] %s Result::WOULD_BLOCK [current(%ld) < RTF(%ld)]", kModule, "checkSolutionWaitMode",
          static_cast<long>(heldUs), static_cast<long>(kMinHeldUs));
    return kWouldBlock;
}

void EraserAudioPipe::splitAndMixBuffer() {
    ALOGD("[%s] %s enter", kModule, "splitAndMixBuffer");
    if (!mBuffer->available() && mEraserPcmMap->available() && mEraserPcmMap->getBufferSize() != 0) {
        // getAvailableSize covers the first segment alone, so a chunk does not cross into another
        // one and a single item governs its gains. A first segment of 1500 bytes gives a chunk of
        // 1500, one of 10000 bytes gives 4096.
        const uint32_t chunk = std::min(mEraserPcmMap->getAvailableSize(), kMixChunk);
        if (chunk != 0) {
            mBuffer->reset();
            mEraserPcmMap->mix(mBuffer, chunk);
            // mix reads the sources without consuming them, so the mixed stretch is dropped from
            // all of them here, by the same size, to keep them in step.
            mEraserPcmMap->split(nullptr, chunk);
        }
    }
    ALOGD("[%s] %s mBuffer (size %u, time %ld offset %d isEOS %d isLast %d)", kModule, "splitAndMixBuffer",
          mBuffer->size(), static_cast<long>(mBuffer->timeUs()), static_cast<int>(mBuffer->offset()),
          firstEos(mBuffer), isLastItemOf(mBuffer->getMediaItem(0)));
}

int EraserAudioPipe::work(const std::shared_ptr<TaskBuffer>& in, const std::shared_ptr<TaskBuffer>& out) {
    attachSolution(false);
    if (mSolution == nullptr || mEraserAudioBuffer == nullptr) return mNext != nullptr ? mNext->work(in, out) : 0;
    if (checkByPass(in)) return mNext != nullptr ? mNext->work(in, out) : 0;
    // Input without segments takes this branch when no partial block is waiting. Otherwise it
    // joins that block through stackInput, and a null input pushes the partial block out. While
    // non-separable PCM is held, the second branch takes nothing, so later separable sound cannot
    // overtake it.
    if (!checkInputSeparable(in) && !mEraserAudioBuffer->available()) {
        handleNonSeparableInput(in);
    } else if (!mNonSeparableBuffer->available() && stackInput(in)) {
        importEmbeddingVector(mEraserAudioBuffer);
        separate();
    }
    fetchOutputFromSolution();
    if (const int err = processNonSeparableBuffer()) return err;
    processSeparableBuffer();
    if (const int err = checkSolutionWaitMode()) return err;
    splitAndMixBuffer();
    // An empty chunk that carries an end mark is still passed on, so the end reaches the next
    // pipe.
    if (mBuffer->size() == 0 && !firstEos(mBuffer)) {
        ALOGE("[%s] %s Result::WOULD_BLOCK", kModule, "work");
        return kWouldBlock;
    }
    ALOGI("[%s] %s To next pipe (type 0x%01x size %u, time %ld, eos %d) [Output] (type 0x%01x size %u, time %ld "
          "address %p)",
          kModule, "work", mInAudioFormat, mBuffer->size(), static_cast<long>(mBuffer->timeUs()), firstEos(mBuffer),
          mOutAudioFormat, out != nullptr ? out->size() : 0u, static_cast<long>(out != nullptr ? out->timeUs() : -1),
          out != nullptr ? static_cast<void*>(out->data() + out->offset()) : nullptr);
    return mNext != nullptr ? mNext->work(mBuffer, out) : 0;
}

int EraserAudioPipe::flush() {
    resetBuffer(mBuffer);
    resetBuffer(mEraserAudioBuffer);
    resetBuffer(mNonSeparableBuffer);
    mPcmMapManager->flush();
    mEraserPcmMap->flush();
    if (mSolution != nullptr) {
        // Only the separation's own queues: a scan of the same scanner keeps running.
        mSolution->flushSeparation();
        auto seek = std::make_shared<Task>();
        seek->setInt("processType", AudioScanner::SEEK);
        mSolution->process(seek, std::make_shared<Task>());
    }
    // mDrcSolution can hold samples back between chunks, which PcmMap drains at the end of an
    // item; here they are discarded with the rest.
    if (mDrcSolution != nullptr) mDrcSolution->resetState();
    return AudioPipe::flush();
}

int EraserAudioPipe::setParameter(KeyParameter key, const std::shared_ptr<Task>& value) {
    ALOGI("[%s] %s", kModule, "setParameter");
    if (key == NEXT_ITEM) {
        CHECK(value->findInt("inSampleRate", &mInSampleRate));
        CHECK(value->findInt("inChannelCount", &mInChannelCount));
        CHECK(value->findInt("inAudioFormat", &mInAudioFormat));
        // An empty block forgets its time, so that stackInput takes the time of the new item's
        // first input. A block that already has PCM keeps its start time.
        if (mEraserAudioBuffer != nullptr && mEraserAudioBuffer->size() == 0) mEraserAudioBuffer->setTimeUs(-1);
    }
    return AudioPipe::setParameter(key, value);
}

// Tells whether this pipe or one behind it still has sound to drain. Before init the buffers are
// null, hence the early false.
bool EraserAudioPipe::getInternalBufferAvailable() {
    if (mNext != nullptr && mNext->getInternalBufferAvailable()) return true;
    if (mEraserAudioBuffer == nullptr) return false;
    // The remix map counts too: what it holds is still to be mixed and would be lost at the end of the stream.
    return mEraserAudioBuffer->available() || mPcmMapManager->getReader()->available() ||
           mEraserPcmMap->getBufferSize() != 0 ||
           mPcmMapManager->getWriter()->available() || mNonSeparableBuffer->available() || mBuffer->available() ||
           solutionHolds();
}

}  // namespace ROVivazevazo
