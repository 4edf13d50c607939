// Test rig of the audio pipes: timeline items, metas, counter PCM, a recording next pipe and a driver that follows
// the chain's calling protocol.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <platform/PropertyStore.h>

#include "ROVivazevazo/Media/Processor/AudioPipe/AudioPipe.h"
#include "ROVivazevazo/Storage/AudioSegment.h"
#include "ROVivazevazo/Storage/Content.h"
#include "ROVivazevazo/Storage/Item/InputMediaItem.h"
#include "ROVivazevazo/Storage/Item/InputVideoItem.h"
#include "ROVivazevazo/Storage/Item/Region.h"
#include "ROVivazevazo/Storage/ZMFData.h"
#include "VUVurevoruvo/Task.h"
#include "VUVurevoruvo/TaskBuffer.h"

namespace audiopipetest {

using ROVivazevazo::AudioPipe;
using ROVivazevazo::InputMediaItem;
using VUVurevoruvo::Task;
using VUVurevoruvo::TaskBuffer;

inline std::shared_ptr<InputMediaItem> makeItem(int32_t id, int64_t absoluteMs = 0, int64_t paddingMs = 0,
                                                bool last = false, int32_t rate = 48000, int32_t channels = 2) {
    auto item = std::make_shared<InputMediaItem>();
    item->setID(id);
    item->updateAbsoluteTime(absoluteMs);
    item->setPadding(paddingMs);
    item->setLastItem(last);
    auto content = std::make_shared<ROVivazevazo::Content>();
    content->setSampleRate(rate);
    content->setChannelCount(channels);
    content->setPcmSize(2);
    item->setContent(content);
    return item;
}

inline std::shared_ptr<Task> makeMeta(int32_t rate, int32_t channels, int32_t format = 1, int64_t seekUs = 0) {
    auto meta = std::make_shared<Task>();
    meta->setInt("inSampleRate", rate);
    meta->setInt("outSampleRate", rate);
    meta->setInt("inChannelCount", channels);
    meta->setInt("outChannelCount", channels);
    meta->setInt("inAudioFormat", format);
    meta->setInt("outAudioFormat", format);
    meta->setLong("seekTimeUs", seekUs);
    return meta;
}

struct RegionSpec {
    int64_t startMs, endMs;
    float speed;
};

// A video item at timeline 0 of `durationMs` content with speed regions; a slow-motion recording of `mode` with ZMF
// data when mode > 0 (mode -1: slow motion without ZMF data); a non-empty audio segment map when `separable`.
inline std::shared_ptr<InputMediaItem> videoItem(int32_t id, int64_t durationMs, const std::vector<RegionSpec>& regions,
                                                 int32_t mode = 0, bool separable = false, int32_t rate = 48000,
                                                 bool last = true) {
    auto item = std::make_shared<ROVivazevazo::InputVideoItem>(std::weak_ptr<ROVivazevazo::MultimediaContext>{});
    item->setID(id);
    item->setStartContentTimeMs(0);
    item->setEndContentTimeMs(durationMs);
    item->setDuration(durationMs);
    item->setLastItem(last);
    auto video = std::make_shared<ROVivazevazo::Video>();
    video->setSampleRate(rate);
    video->setChannelCount(2);
    video->setPcmSize(2);
    if (mode != 0) {
        item->setIsSlowMotion(true);
        video->setIsSlowMotion(true);
        if (mode > 0) {
            video->setRecordingMode(mode);
            item->setZMFData(std::make_shared<ROVivazevazo::ZMFData>(1, 0, 30, mode));
        }
    }
    item->setContent(video);
    auto list = std::make_shared<ROVivazevazo::RegionList>();
    for (const RegionSpec& r : regions) {
        list->push_back(std::make_shared<ROVivazevazo::Region>(r.startMs, r.endMs, r.speed));
    }
    item->setRegionList(list);
    auto map = std::make_shared<ROVivazevazo::AudioSegmentMap>();
    if (separable) {
        auto segment = std::make_shared<ROVivazevazo::AudioSegment>();
        segment->setKey("Voice");
        (*map)["Voice"] = segment;
    }
    item->setAudioSegmentMap(map);
    return item;
}

// Sets a platform property for the life of the guard.
class ScopedProperty {
public:
    ScopedProperty(const char* key, const char* value) : mKey(key) { platform::setProperty(key, value); }
    ~ScopedProperty() { platform::clearProperty(mKey); }
    ScopedProperty(const ScopedProperty&) = delete;
    ScopedProperty& operator=(const ScopedProperty&) = delete;

private:
    std::string mKey;
};

// 16-bit samples of n frames of `channels` channels.
inline std::shared_ptr<TaskBuffer> pcmBuffer(const std::vector<int16_t>& samples, int32_t rate, int32_t channels,
                                             const std::shared_ptr<InputMediaItem>& item, int64_t timeUs,
                                             bool eos = false) {
    const uint32_t bytes = static_cast<uint32_t>(samples.size() * sizeof(int16_t));
    auto buffer = std::make_shared<TaskBuffer>(const_cast<int16_t*>(samples.data()), bytes, bytes, true);
    buffer->setSampleRate(rate, 0);
    buffer->setChannelCount(channels, 0);
    buffer->setByteDepth(2, 0);
    buffer->setMediaItem(item, 0);
    buffer->setEOS(eos, 0);
    buffer->setTimeUs(timeUs);
    return buffer;
}

// Counter samples: sample i is first + i (wrapping), so a lost, doubled or reordered sample shows.
inline std::vector<int16_t> counter(size_t count, int16_t first = 1) {
    std::vector<int16_t> v(count);
    for (size_t i = 0; i < count; ++i) v[i] = static_cast<int16_t>(first + static_cast<int32_t>(i));
    return v;
}

// Interleaved sine of `frequencyHz` and `amplitude` on the channels set in `mask`, silence on the others.
inline std::vector<int16_t> tone(size_t frames, int32_t channels, uint32_t mask, double frequencyHz, double amplitude,
                                 int32_t rate = 48000) {
    std::vector<int16_t> v(frames * channels, 0);
    for (size_t k = 0; k < frames; ++k) {
        const double s = amplitude * std::sin(2.0 * M_PI * frequencyHz * static_cast<double>(k) / rate);
        for (int32_t c = 0; c < channels; ++c) {
            if (mask & (1u << c)) v[k * channels + c] = static_cast<int16_t>(std::lround(s));
        }
    }
    return v;
}

inline std::vector<int16_t> samplesOf(const TaskBuffer& b) {
    std::vector<int16_t> v(b.size() / 2);
    if (!v.empty()) memcpy(v.data(), b.data() + b.offset(), v.size() * 2);
    return v;
}

// One channel of interleaved samples.
inline std::vector<int16_t> channel(const std::vector<int16_t>& interleaved, int32_t channels, int32_t c) {
    std::vector<int16_t> v;
    for (size_t i = c; i < interleaved.size(); i += channels) v.push_back(interleaved[i]);
    return v;
}

inline double rms(const std::vector<int16_t>& v) {
    double sum = 0;
    for (int16_t s : v) sum += static_cast<double>(s) * s;
    return v.empty() ? 0 : std::sqrt(sum / v.size());
}

// Frequency from rising zero crossings.
inline double frequencyHz(const std::vector<int16_t>& v, int32_t rate) {
    int first = -1, last = -1, crossings = 0;
    for (size_t i = 1; i < v.size(); ++i) {
        if (v[i - 1] < 0 && v[i] >= 0) {
            if (first < 0) first = static_cast<int>(i);
            last = static_cast<int>(i);
            ++crossings;
        }
    }
    if (crossings < 2) return 0;
    return (crossings - 1) * static_cast<double>(rate) / (last - first);
}

// A tail pipe that records what reaches it and takes at most `take` bytes per call (all when 0).
class RecordingPipe : public AudioPipe {
public:
    explicit RecordingPipe(uint64_t capacity = kDefaultMaxCapacity, uint32_t take = 0)
        : AudioPipe({}, nullptr, "RecordingPipe"), mTake(take) {
        mMaxCapacity = capacity;
    }
    struct Seen {
        const TaskBuffer* buffer;
        uint32_t size;
        int64_t timeUs;
        bool eos;
        std::vector<int16_t> samples;
        std::shared_ptr<InputMediaItem> item;
    };
    int work(const std::shared_ptr<TaskBuffer>& input, const std::shared_ptr<TaskBuffer>& output) override {
        if (input != nullptr && !input->available()) ++unavailable;
        if (input == nullptr || !input->available()) return 0;
        seen.push_back({input.get(), input->size(), input->timeUs(), input->isEOS(0), samplesOf(*input),
                        input->getMediaItem(0)});
        const uint32_t n = mTake == 0 ? input->size() : std::min(mTake, input->size());
        input->split(nullptr, n);
        (void)output;
        return 0;
    }
    int flush() override {
        ++flushes;
        return AudioPipe::flush();
    }
    void setMaxCapacity(uint64_t capacity) { mMaxCapacity = capacity; }
    std::vector<Seen> seen;
    // Buffers handed on with nothing in them to take (emptied, or without a time).
    int unavailable = 0;
    int flushes = 0;

private:
    uint32_t mTake;
};

// Drives a chain as its owners do: each input offered until taken, the output kept after -11, complete outputs
// collected, and at the end drained while the chain holds data. Every loop is bounded.
class Driver {
public:
    Driver(std::shared_ptr<AudioPipe> head, uint32_t outputCapacity)
        : mHead(std::move(head)), mCapacity(outputCapacity), mOutput(newOutput()) {}

    void feed(const std::shared_ptr<TaskBuffer>& input) {
        for (int calls = 0; calls < kMaxCalls; ++calls) {
            const int rc = mHead->work(input, mOutput);
            results.push_back(rc);
            if (rc == 0) collect();
            if (!input->available() && !mHead->getInternalBufferAvailable()) return;
        }
        ADD_FAILURE() << "input not taken within " << kMaxCalls << " calls";
    }
    void drain() {
        auto empty = std::make_shared<TaskBuffer>(0u);
        for (int calls = 0; calls < kMaxCalls && mHead->getInternalBufferAvailable(); ++calls) {
            if (mHead->work(empty, mOutput) == 0) collect();
        }
    }
    const std::shared_ptr<TaskBuffer>& pending() const { return mOutput; }

    std::vector<std::shared_ptr<TaskBuffer>> outputs;
    std::vector<int> results;

private:
    static constexpr int kMaxCalls = 10000;
    std::shared_ptr<TaskBuffer> newOutput() const {
        return std::make_shared<TaskBuffer>(mCapacity, VUVurevoruvo::MULTI_SEGMENT);
    }
    void collect() {
        if (mOutput->available() && mOutput->size() > 0) {
            outputs.push_back(mOutput);
            mOutput = newOutput();
        }
    }
    std::shared_ptr<AudioPipe> mHead;
    uint32_t mCapacity;
    std::shared_ptr<TaskBuffer> mOutput;
};

}  // namespace audiopipetest
