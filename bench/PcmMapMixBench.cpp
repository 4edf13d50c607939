// The remix of seven separated 4096-byte sources with the own saturating mixer, beside its floor: a plain weighted
// saturating loop over the same arrays. Target: the mixer at 80% or more of the floor's speed. And the same remix
// through the dynamic range control, beside the control alone on the same arrays (its timing buffer and the copy
// out are the remix's cost); both report heap allocations per chunk.
#include <benchmark/benchmark.h>
#include <hushkit/DRC_multisource.h>
#include <log/log.h>

#include <algorithm>
#include <cmath>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "AllocationCounter.h"
#include "ROVivazevazo/Media/Processor/AudioPipe/PcmMap.h"
#include "ROVivazevazo/Storage/Content.h"
#include "ROVivazevazo/Storage/Item/InputMediaItem.h"
#include "VUVurevoruvo/TaskBuffer.h"

namespace {

// Four benchmarks combine one chunk of each of seven generated sources into one output chunk, two
// through a PcmMap and two as floors without it. For the map, fillMap loads a chunk per key and
// runMix then mixes it repeatedly into a single target, reading the shared gAllocations counter
// before and after. The floors build their arrays from the same sourceSamples patterns, and all
// four report the bytes of the output chunk, so their speeds compare directly.
constexpr uint32_t kChunkBytes = 4096;
// 2048 samples of 16 bits, counted over the whole chunk.
constexpr size_t kSamples = kChunkBytes / 2;
const std::vector<std::string> kKeys = {"Voice", "Music", "Wind", "Others", "Speaker_0", "Speaker_1", "SpeakerOthers"};

// Repeatable test samples from -6000 to 5999, with a different step for each k. For k = 0, sample
// 1 is 2931 - 6000 = -3069. The subtraction is unsigned and wraps below zero; the narrowing to
// int16_t brings back the negative value.
std::vector<int16_t> sourceSamples(size_t k) {
    std::vector<int16_t> v(kSamples);
    for (size_t i = 0; i < kSamples; ++i) v[i] = static_cast<int16_t>((i * (k + 3) * 977) % 12000 - 6000);
    return v;
}

// Seven sources of one chunk in the map, of an item whose sources have no regions (every gain 1).
void fillMap(ROVivazevazo::PcmMap& map) {
    auto item = std::make_shared<ROVivazevazo::InputMediaItem>();
    item->setContent(std::make_shared<ROVivazevazo::Content>());
    item->setAudioSegmentMap(std::make_shared<ROVivazevazo::AudioSegmentMap>());
    size_t k = 0;
    // k counts the entries as the map iterates them, so a pattern goes with that position and not
    // with a particular name.
    for (const auto& entry : map.get()) {
        std::vector<int16_t> pcm = sourceSamples(k++);
        auto input = std::make_shared<VUVurevoruvo::TaskBuffer>(pcm.data(), kChunkBytes, kChunkBytes, true);
        input->setMediaItem(item, 0);
        input->setTimeUs(0);
        input->splitFrontTo(entry.second->getBuffer(), kChunkBytes);
    }
}

// The caller fills the map, and attaches a control if it wants one, before this runs. The target
// is created once and reset before each mix, so its creation is outside the timing while the reset
// is inside.
void runMix(benchmark::State& state, ROVivazevazo::PcmMap& map) {
    auto target = std::make_shared<VUVurevoruvo::TaskBuffer>(kChunkBytes, VUVurevoruvo::SINGLE_SEGMENT);
    // Four untimed mixes come before the counter is read, so allocations made only on the first
    // calls do not count towards the chunks.
    for (int warm = 0; warm < 4; ++warm) {
        target->reset();
        map.mix(target, kChunkBytes);
    }
    const uint64_t allocationsBefore = gAllocations.load();
    for (auto _ : state) {
        target->reset();
        map.mix(target, kChunkBytes);
        benchmark::DoNotOptimize(target->data());
    }
    // The difference since the warm-up, spread over the iterations: 2000 allocations in 1000
    // iterations would show as 2. The lower bound of 1 rules out a division by zero.
    state.counters["allocs/chunk"] = static_cast<double>(gAllocations.load() - allocationsBefore) /
                                     static_cast<double>(std::max<int64_t>(1, state.iterations()));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kChunkBytes);
}

void BM_PcmMapMix(benchmark::State& state) {
    ROVivazevazo::PcmMap map(std::weak_ptr<ROVivazevazo::MultimediaContext>{}, kKeys);
    fillMap(map);
    runMix(state, map);
}
BENCHMARK(BM_PcmMapMix);

void BM_PcmMapMixThroughDrc(benchmark::State& state) {
    ROVivazevazo::PcmMap map(std::weak_ptr<ROVivazevazo::MultimediaContext>{}, kKeys);
    const std::shared_ptr<DRC_multisource> drc = DRC_multisource_Factory::Create(48000, 2);
    if (drc == nullptr) {
        state.SkipWithError("no dynamic range control");
        return;
    }
    // Attached before runMix, so the warm-up mixes already pass through the control.
    map.attachDrcSolution(drc);
    fillMap(map);
    runMix(state, map);
}
BENCHMARK(BM_PcmMapMixThroughDrc);

void BM_DrcAloneFloor(benchmark::State& state) {
    const std::shared_ptr<DRC_multisource> drc = DRC_multisource_Factory::Create(48000, 2);
    if (drc == nullptr) {
        state.SkipWithError("no dynamic range control");
        return;
    }
    std::vector<std::vector<int16_t>> sources;
    for (size_t k = 0; k < kKeys.size(); ++k) sources.push_back(sourceSamples(k));
    // The pointers borrow the storage of sources, which must stay alive and unresized while the
    // loop runs.
    std::list<int16_t*> pointers;
    for (auto& source : sources) pointers.push_back(source.data());
    const std::list<float> gains(kKeys.size(), 1.0f);
    std::vector<int16_t> out(kSamples);
    for (auto _ : state) {
        // The gains are handed over for each chunk, so this call is part of the floor's cost.
        drc->setSourceVolumes(gains);
        benchmark::DoNotOptimize(drc->processSources(pointers, out.data(), static_cast<int>(kSamples)));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kChunkBytes);
}
BENCHMARK(BM_DrcAloneFloor);

void BM_WeightedSaturatingFloor(benchmark::State& state) {
    std::vector<std::vector<int16_t>> sources;
    for (size_t k = 0; k < kKeys.size(); ++k) sources.push_back(sourceSamples(k));
    const std::vector<float> gains(kKeys.size(), 1.0f);
    std::vector<int16_t> out(kSamples);
    for (auto _ : state) {
        for (size_t i = 0; i < kSamples; ++i) {
            float sum = 0.0f;
            // Gains of 1 still go through the multiplication, to keep the floor a weighted mix. At
            // i = 0 each of the seven sources holds -6000, so the sum is -42000.
            for (size_t k = 0; k < sources.size(); ++k) sum += gains[k] * static_cast<float>(sources[k][i]);
            // The clamp must come before the cast, because converting a float outside the int16_t
            // range is undefined. The -42000 of sample 0 becomes -32768.
            out[i] = static_cast<int16_t>(std::clamp(std::round(sum), -32768.0f, 32767.0f));
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kChunkBytes);
}
BENCHMARK(BM_WeightedSaturatingFloor);

}  // namespace
