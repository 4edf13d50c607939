// Keeps one PCM buffer per source key and mixes them into a single stream. The sources are filled
// and cut by the same amounts, so the first entry answers for all of them when size, time,
// duration or end mark is asked. mix looks up the gains for the time of the oldest held PCM, then
// sums the sources through mDrcSolution if one is attached, or with its own saturating loop if
// not. It leaves the sources in place; the caller removes the mixed stretch with split afterwards.
#define LOG_TAG "PcmMap"
#include "ROVivazevazo/Media/Processor/AudioPipe/PcmMap.h"

#include <hushkit/DRC_multisource.h>
#include <log/log.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <list>
#include <mutex>

#include "ROVivazevazo/Common/CoreConverter.h"
#include "ROVivazevazo/Common/ElementManagers.h"
#include "ROVivazevazo/Common/MultimediaContext.h"
#include "ROVivazevazo/Media/Processor/AudioPipe/TimeConverter.h"
#include "ROVivazevazo/Media/Track/SpeedTimeGenerator.h"
#include "ROVivazevazo/Storage/Item/InputMediaItem.h"

namespace ROVivazevazo {

using VUVurevoruvo::TaskBuffer;

namespace {
constexpr const char* kModule = "ZU M/M";
constexpr int kNoError = 0;
constexpr int kNotEmpty = -17;
constexpr int kTooLarge = -12;
constexpr int kNoSources = -2;
constexpr int kNoItem = -22;
constexpr float kPercent = 100.0f;
}  // namespace

// Sets no context, so gains for such a map are read from the segment map of the buffer's own item.
PcmMap::PcmMap(int32_t index, const std::vector<std::string>& keys, uint32_t bufferSize)
    : mSourceKeys(keys), mMapIndex(index),
      mDrcBuffer(std::make_shared<TaskBuffer>(kDrcBufferSize, VUVurevoruvo::MULTI_SEGMENT)) {
    for (const std::string& key : keys) {
        mEraserAudioMap[key] = std::make_shared<EraserAudioPcm>(true, key, bufferSize, 1.0f);
    }
}

PcmMap::PcmMap(const std::weak_ptr<MultimediaContext>& context, const std::vector<std::string>& keys)
    : mSourceKeys(keys), mContext(context), mMapIndex(0),
      mDrcBuffer(std::make_shared<TaskBuffer>(kDrcBufferSize, VUVurevoruvo::MULTI_SEGMENT)) {
    for (const std::string& key : keys) mEraserAudioMap[key] = std::make_shared<EraserAudioPcm>(key);
}

PcmMap::~PcmMap() = default;

// An unknown key makes at() throw instead of adding an empty entry, so callers must use the keys
// given at construction.
const std::shared_ptr<EraserAudioPcm>& PcmMap::getEraserAudioPcm(const std::string& key) const {
    return mEraserAudioMap.at(key);
}

// Returns a pointer to the entry inside the map, which avoids a reference count change; null
// stands for a map without sources.
const std::shared_ptr<EraserAudioPcm>* PcmMap::first() const {
    return mEraserAudioMap.empty() ? nullptr : &mEraserAudioMap.begin()->second;
}

bool PcmMap::isBufferEmpty() const { return getBufferSize() == 0; }

uint32_t PcmMap::getBufferSize() const {
    const auto* source = first();
    return source != nullptr ? (*source)->getBuffer()->size() : 0;
}

// Counts the first segment alone, unlike getBufferSize, so a caller can stay within one item's
// stretch.
uint32_t PcmMap::getAvailableSize() const {
    const auto* source = first();
    if (source == nullptr || (*source)->getBuffer()->segmentCount() == 0) return 0;
    return (*source)->getBuffer()->getSegmentInfoQueue().front()->size;
}

// A map without sources counts as ended, while sources without segments count as not ended.
bool PcmMap::isEos() const {
    const auto* source = first();
    if (source == nullptr) {
        ALOGE("[%s] %s Map is empty!!", kModule, "isEos");
        return true;
    }
    return (*source)->getBuffer()->segmentCount() > 0 && (*source)->getBuffer()->isEOS(0);
}

int64_t PcmMap::getDurationUs() const {
    const auto* source = first();
    if (source == nullptr) return 0;
    const std::shared_ptr<TaskBuffer>& buffer = (*source)->getBuffer();
    return TimeConverter::convertPcmDurationToRegionDurationUs(buffer, buffer->size());
}

int64_t PcmMap::getTimeUs() const {
    const auto* source = first();
    return source != nullptr ? (*source)->getBuffer()->timeUs() : -1;
}

std::shared_ptr<InputMediaItem> PcmMap::getMediaItem(int segmentIndex) const {
    const auto* source = first();
    if (source == nullptr || !(*source)->getBuffer()->checkIndexValidation(segmentIndex)) return nullptr;
    return (*source)->getBuffer()->getMediaItem(segmentIndex);
}

// Clears the sound and the queued mix timing; gains and enabled flags stay until the next mix sets
// them.
void PcmMap::flush() {
    for (const auto& entry : mEraserAudioMap) entry.second->getBuffer()->reset();
    mDrcBuffer->reset();
}

// Cuts size bytes from the front of the sources. Without a destination they are dropped; otherwise
// the destination loses its old content and takes them together with the gains. A key it lacks is
// not cut here, so both maps need the same keys for the sources to stay in step.
int PcmMap::split(const std::shared_ptr<PcmMap>& destination, uint32_t size) {
    ALOGI("[%s] %s enter size %d", kModule, "split", static_cast<int>(size));
    if (destination == nullptr) {
        for (const auto& entry : mEraserAudioMap) entry.second->getBuffer()->split(nullptr, size);
        return kNoError;
    }
    if (destination->isEmpty()) return kNoSources;
    destination->flush();
    for (const auto& entry : mEraserAudioMap) {
        const auto found = destination->mEraserAudioMap.find(entry.first);
        if (found == destination->mEraserAudioMap.end()) {
            ALOGE("[%s] %s cannot find key %s, skip it", kModule, "split", entry.first.c_str());
            continue;
        }
        const int err = entry.second->getBuffer()->splitFrontTo(found->second->getBuffer(), size);
        if (err != kNoError) return err;
        found->second->setVolume(entry.second->getVolume());
    }
    return kNoError;
}

// Returns a copy of the map made under the item's lock, so the caller can walk it after the lock
// is released. The registered item is preferred to the one attached to the buffer, and its own
// lock is the one taken.
std::shared_ptr<AudioSegmentMap> PcmMap::getAudioSegmentMapFromContext(
    const std::shared_ptr<InputMediaItem>& item) const {
    if (item == nullptr) return nullptr;
    // Without a registry (or before the item is registered) the buffer's own item is the one to read.
    std::shared_ptr<InputMediaItem> registered;
    if (const std::shared_ptr<MultimediaContext> context = mContext.lock()) {
        if (const std::shared_ptr<ItemManager> items = context->getItemManager()) {
            registered = items->get(CoreConverter::requestKey(ZUCore::ELEMENT_ITEM, item->getID()));
        }
    }
    if (registered == nullptr) registered = item;
    std::lock_guard<std::mutex> lock(registered->getLock());
    const std::shared_ptr<AudioSegmentMap>& map = registered->getAudioSegmentMap();
    return map != nullptr ? std::make_shared<AudioSegmentMap>(*map) : nullptr;
}

// Sets the gain of each source for the chunk about to be mixed. An item without segments gives 1,
// a missing or disabled segment 0, a time outside the segment's regions 1, and a matching region
// its percentage. Just the start time is looked up, so a gain holds for the whole chunk; mixing
// goes by the gain, not by the enabled flag.
int PcmMap::prepareAudioPcmList(const std::shared_ptr<TaskBuffer>& buffer) {
    ALOGI("[%s] %s start.", kModule, "prepareAudioPcmList");
    const std::shared_ptr<InputMediaItem> item = getMediaItem(0);
    if (item == nullptr) return kNoItem;
    const std::shared_ptr<AudioSegmentMap> segments = getAudioSegmentMapFromContext(item);
    const int64_t relativeUs = TimeConverter::convertAbsoluteTimeToRelativeTimeUs(buffer->timeUs(), item);
    // Regions are compared in the item's original time, so the position is converted back through
    // its speed map first.
    const int64_t originalUs = TimeConverter::speedTimeMapOf(item).getOriginalTimeUs(relativeUs);
    const long relativeMs = static_cast<long>(relativeUs / 1000);
    const int64_t flattenMs = originalUs / 1000;
    for (const auto& entry : mEraserAudioMap) {
        EraserAudioPcm& source = *entry.second;
        const char* key = entry.first.c_str();
        if (segments == nullptr || segments->empty()) {
            ALOGD("[%s] %s segmentMap is empty but set volume[%s] as 1.0f for non-separable task buffer", kModule,
                  "prepareAudioPcmList", key);
            source.setEnabled(false);
            source.setVolume(1.0f);
            continue;
        }
        const auto found = segments->find(entry.first);
        if (found == segments->end() || found->second == nullptr) {
            ALOGD("[%s] %s key %s does not exist", kModule, "prepareAudioPcmList", key);
            source.setEnabled(false);
            source.setVolume(0.0f);
            continue;
        }
        if (!found->second->isEnable()) {
            ALOGD("[%s] %s key[%s] is disabled. volume will be 0", kModule, "prepareAudioPcmList", key);
            source.setEnabled(false);
            source.setVolume(0.0f);
            continue;
        }
        const AudioRegion* region = nullptr;
        if (const std::shared_ptr<AudioRegionList>& regions = found->second->getRegionList()) {
            for (const std::shared_ptr<AudioRegion>& r : *regions) {
                // The end is exclusive and the first match wins. For a region from 1000 to 2000 ms
                // at volume 50, a chunk at 1999 ms gets gain 0.5, while one at 2000 ms finds no
                // match here and gets 1.
                if (r != nullptr && r->getStartTime() <= flattenMs && flattenMs < r->getEndTime()) {
                    region = r.get();
                    break;
                }
            }
        }
        if (region == nullptr) {
            ALOGI("[%s] %s cannot find key = %s at relativeTimeMs : %ld, flattenTimeMs: %ld ms, set volume to 1.0f",
                  kModule, "prepareAudioPcmList", key, relativeMs, static_cast<long>(flattenMs));
            source.setEnabled(false);
            source.setVolume(1.0f);
            continue;
        }
        source.setEnabled(true);
        source.setVolume(region->getVolume() / kPercent);
        ALOGD("[%s] %s relativeTimeMs %ld, flattenTimeMs:%ld region enable = %d key = %s input size = %d volume = %f  "
              "startTime %ld endTime  %ld",
              kModule, "prepareAudioPcmList", relativeMs, static_cast<long>(flattenMs), 1, key,
              static_cast<int>(buffer->size()), static_cast<double>(source.getVolume()),
              static_cast<long>(region->getStartTime()), static_cast<long>(region->getEndTime()));
    }
    return kNoError;
}

// Mixes size bytes from the front of the sources into an empty target. A target with data left or
// too small a capacity is refused before anything is changed.
int PcmMap::mix(const std::shared_ptr<TaskBuffer>& target, uint32_t size) {
    ALOGI("[%s] %s enter", kModule, "mix");
    if (target->available()) {
        ALOGE("[%s] %s remained data", kModule, "mix");
        return kNotEmpty;
    }
    if (target->capacity() < size) {
        ALOGE("[%s] %s size > target capacity", kModule, "mix");
        return kTooLarge;
    }
    const auto* source = first();
    if (source == nullptr) {
        ALOGE("[%s] %s no data in mEraserAudioMap", kModule, "mix");
        return kNoSources;
    }
    const std::shared_ptr<TaskBuffer> reference = (*source)->getBuffer();
    // A chunk without item has no segments to follow: every source at unity, as for a non-separable item.
    const auto prepare = [&]() {
        if (prepareAudioPcmList(reference) == kNoItem) {
            for (const auto& entry : mEraserAudioMap) {
                entry.second->setEnabled(false);
                entry.second->setVolume(1.0f);
            }
        }
    };
    if (mDrcSolution != nullptr) {
        prepare();
        return executeDrcSolution(target, size);
    }
    const uint32_t before = target->size();
    // Copies the first source to give the target its length, time and segments; mixOwn then
    // overwrites the samples. The count comes from what was really added, so a shorter copy mixes
    // fewer samples.
    const int err = target->concatenate(reference, size);
    if (err != kNoError) return err;
    const uint32_t n = target->size() - before;
    prepare();
    mixOwn(reinterpret_cast<int16_t*>(target->data() + target->offset()), n / 2);
    return kNoError;
}

// Writes the weighted sum of the sources, sample by sample. The sources must hold count samples
// from their offsets on. For example, 20000 at gain 0.5 plus 30000 at gain 1 is 40000, which is
// limited to 32767.
void PcmMap::mixOwn(int16_t* target, uint32_t count) {
    mMixSources.clear();
    mMixGains.clear();
    for (const auto& entry : mEraserAudioMap) {
        const std::shared_ptr<TaskBuffer>& buffer = entry.second->getBuffer();
        mMixSources.push_back(reinterpret_cast<const int16_t*>(buffer->data() + buffer->offset()));
        mMixGains.push_back(entry.second->getVolume());
    }
    const size_t sources = mMixSources.size();
    // These flags make a run of limited samples alternate between two values: three too-loud ones
    // in a row become 32767, 32766, 32767. A sample within range ends the run.
    bool positive = false;
    bool negative = false;
    // Even samples first, then odd ones; the alternation flags carry over between the passes.
    for (uint32_t start = 0; start < 2; ++start) {
        if (start == 1 && count < 2) break;
        for (uint32_t i = start; i < count; i += 2) {
            float sum = 0.0f;
            for (size_t k = 0; k < sources; ++k) sum += mMixGains[k] * static_cast<float>(mMixSources[k][i]);
            // Compared as float, so gains far above 1 saturate instead of overflowing an integer.
            const float s = std::round(sum);
            if (s >= 32768.0f) {
                target[i] = positive ? 32766 : 32767;
                positive = !positive;
                negative = false;
            } else if (s <= -32769.0f) {
                target[i] = negative ? -32767 : -32768;
                negative = !negative;
                positive = false;
            } else {
                // NaN is unequal to itself and becomes 0, because converting it to an integer
                // would be undefined.
                target[i] = static_cast<int16_t>(std::clamp(s == s ? s : 0.0f, -32768.0f, 32767.0f));
                positive = false;
                negative = false;
            }
        }
    }
}

// Mixes through mDrcSolution, which may return fewer samples than it was given and deliver the
// rest later. Segments and times are therefore queued in mDrcBuffer and handed out in step with
// the returned samples. The target may stay empty on success, and the pipe then answers that it
// would block.
int PcmMap::executeDrcSolution(const std::shared_ptr<TaskBuffer>& target, uint32_t size) {
    ALOGD("[%s] %s enter", kModule, "executeDrcSolution");
    // The lists the control takes are kept between chunks and rewritten in place.
    std::list<int16_t*>& pointers = mDrcSources;
    std::list<float>& gains = mDrcGains;
    auto pointer = pointers.begin();
    auto gain = gains.begin();
    std::shared_ptr<TaskBuffer> reference;
    // Walking the keys in their given order keeps pointers and gains at matching places in both
    // lists.
    for (const std::string& key : mSourceKeys) {
        const auto found = mEraserAudioMap.find(key);
        if (found == mEraserAudioMap.end()) {
            ALOGI("[%s] %s no key[%s] in audio map", kModule, "executeDrcSolution", key.c_str());
            continue;
        }
        const std::shared_ptr<TaskBuffer>& buffer = found->second->getBuffer();
        int16_t* samples = reinterpret_cast<int16_t*>(buffer->data() + buffer->offset());
        if (pointer == pointers.end()) {
            pointers.push_back(samples);
            gains.push_back(found->second->getVolume());
        } else {
            *pointer++ = samples;
            *gain++ = found->second->getVolume();
        }
        if (reference == nullptr) reference = buffer;
    }
    pointers.erase(pointer, pointers.end());
    gains.erase(gain, gains.end());
    if (reference == nullptr) return kNoSources;
    size = std::min(size, reference->size());
    // Moves the queue to the start of its storage once at most half the capacity is free for
    // appending.
    if (mDrcBuffer->offset() != 0 && mDrcBuffer->availableConcatSize() <= mDrcBuffer->capacity() / 2) {
        mDrcBuffer->reArrangeBuffer();
    }
    // If 4096 bytes go in and 1024 samples come back, 2048 bytes of timing leave the queue below
    // and 2048 stay for the samples still owed.
    mDrcBuffer->concatenate(reference, size);
    // True when the segment with the end mark finishes inside this chunk: a first segment of 4096
    // bytes does at size 4096, one of 6000 does not.
    const bool last = reference->isEOS(0) && reference->getSegmentInfoQueue().front()->size <= size;
    if (last) {
        ALOGD("[%s] %s current pcm is last pcm of the mediaItem. input->isEos ? %d input->size %d, inputSize %d",
              kModule, "executeDrcSolution", 1, static_cast<int>(reference->size()), static_cast<int>(size));
    }
    mDrcSolution->setSourceVolumes(gains);
    if (mDrcBlock.empty()) mDrcBlock.resize(kDrcBlockSize / sizeof(int16_t));
    const int samples = static_cast<int>(size / 2);
    // Negative counts from the control are taken as nothing written.
    const int written = std::max(0, mDrcSolution->processSources(pointers, mDrcBlock.data(), samples));
    uint32_t mixed = static_cast<uint32_t>(written) * 2;
    ALOGD("[%s] %s [DRC_OUT] inputLength %d outputLength %d mixSize %d", kModule, "executeDrcSolution", samples,
          written, static_cast<int>(mixed));
    if (last) {
        // Drained samples are placed right behind those just written, so 1000 written and 24
        // drained give 2048 bytes. The reset afterwards keeps this item's state out of the next
        // one.
        const int drained = std::max(0, mDrcSolution->drainRemaining(mDrcBlock.data() + written));
        mDrcSolution->resetState();
        ALOGD("[%s] %s [DRC_OUT] drain the remained buffers(length %d). size will be changed from %d -> %d", kModule,
              "executeDrcSolution", drained, static_cast<int>(mixed), static_cast<int>(mixed + 2u * drained));
        mixed += 2u * static_cast<uint32_t>(drained);
    }
    // Bounded by the queued timing as well, so no sample is passed on without a segment and time.
    mixed = std::min({mixed, target->capacity(), mDrcBuffer->size()});
    if (mixed > 0) {
        std::memcpy(target->data(), mDrcBlock.data(), mixed);
        if (mDrcTiming == nullptr) {
            mDrcTiming = std::make_shared<TaskBuffer>(kDrcBufferSize, VUVurevoruvo::MULTI_SEGMENT);
        } else {
            mDrcTiming->reset();
        }
        // The range is set after the timing has been cut successfully; on an error the target
        // keeps its empty range and the copied samples do not count.
        if (mDrcBuffer->split(mDrcTiming, mixed) == kNoError) {
            target->setSegmentInfoQueue(mDrcTiming->getSegmentInfoQueue());
            target->setTimeUs(mDrcTiming->timeUs());
            target->setRange(0, mixed);
        }
    }
    ALOGD("[%s] %s inputSize %d mixed size %d target buffer size %d", kModule, "executeDrcSolution",
          static_cast<int>(size), static_cast<int>(mixed), static_cast<int>(target->size()));
    return kNoError;
}

}  // namespace ROVivazevazo
