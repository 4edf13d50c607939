// Graphics contents in one GL context. The per-frame layer-update pattern (60 cached image models loaded or
// released through the media cache as a window of 20 active models moves, 10 animated images stepped, a filter's
// grain offset moved) against a bare hash lookup plus list splice doing the same operations, with the C++
// allocations per frame of the pattern.
#include "AllocationCounter.h"
#include "BenchGl.h"

#include "ZUGraphics/contents/AnimatedImage.h"
#include "ZUGraphics/contents/ContentManager.h"
#include "ZUGraphics/contents/Filter.h"
#include "ZUGraphics/contents/Image.h"
#include "ZUGraphics/engine/Context.h"
#include "editmodel/BitmapBuffer.h"

#include <benchmark/benchmark.h>
#include <platform/LogCapture.h>

#include <cmath>
#include <cstdlib>
#include <list>
#include <unordered_map>
#include <vector>

namespace {

using namespace ZUGraphics;

constexpr int kImages = 60;
constexpr int kActiveWindow = 20;
constexpr int kFramesPerStep = 5;
constexpr int kAnimations = 10;
constexpr int kAnimationFrames = 12;
constexpr int kImageSizePx = 8;
constexpr long kFrameMs = 33;
constexpr int kWarnPriority = 5;

bool activeAt(int model, int64_t frame) {
    const int first = static_cast<int>((frame / kFramesPerStep) % kImages);
    return (model - first + kImages) % kImages < kActiveWindow;
}

struct ContentSetup {
    ContentSetup() {
        platform::setStderrLogPriority(kWarnPriority);
        context = std::make_shared<Context>(nullptr);
        context->initialize();
        manager = context->getContentManager();
        for (int i = 0; i < kImages; ++i) {
            auto image = std::make_shared<Image>(context);
            image->setId(i);
            image->setImageStorageType(IMAGE_STORAGE_BUFFER);
            image->setWidth(kImageSizePx);
            image->setHeight(kImageSizePx);
            auto* pixels = new uint8_t[kImageSizePx * kImageSizePx * 4]();
            image->setBuffer(std::make_shared<ZUCore::BitmapBuffer>(pixels));
            manager->add(image);
            manager->loadMediaCache(image);
            images.push_back(image);
        }
        std::vector<std::string> paths(kAnimationFrames, "frame.png");
        for (int i = 0; i < kAnimations; ++i) {
            auto animation = std::make_shared<AnimatedImage>(context);
            animation->setFilePathList(paths);
            animations.push_back(animation);
        }
        filter = std::make_shared<Filter>(context);
    }

    BenchGlContext gl;
    std::shared_ptr<Context> context;
    std::shared_ptr<ContentManager> manager;
    std::vector<std::shared_ptr<Image>> images;
    std::vector<std::shared_ptr<AnimatedImage>> animations;
    std::shared_ptr<Filter> filter;
};

ContentSetup& setup() {
    static ContentSetup* s = new ContentSetup;  // one context for every benchmark of the program
    return *s;
}

void BM_LayerUpdate(benchmark::State& state) {
    ContentSetup& s = setup();
    int64_t frame = 0;
    const uint64_t before = gAllocations.load();
    for (auto _ : state) {
        const long time = static_cast<long>(frame) * kFrameMs;
        for (int i = 0; i < kImages; ++i) {
            if (activeAt(i, frame)) {
                s.manager->loadMediaCache(s.images[i]);
            } else {
                s.manager->unloadMediaCache(s.images[i]);
            }
        }
        for (const auto& animation : s.animations) animation->update(time);
        s.filter->setGrainOffset(time);
        ++frame;
    }
    state.counters["allocs_per_frame"] =
        frame ? static_cast<double>(gAllocations.load() - before) / static_cast<double>(frame) : 0.0;
}
BENCHMARK(BM_LayerUpdate);

// The same operations on a bare index and recency list: a lookup and a splice for an active model, a lookup for
// an inactive one, the frame arithmetic of each animation and the grain generator's reseed and two draws.
void BM_LayerUpdateFloor(benchmark::State& state) {
    std::list<int> recency;
    std::unordered_map<int, std::list<int>::iterator> index;
    for (int i = 0; i < kImages; ++i) index.emplace(i, recency.insert(recency.begin(), i));
    const double interval = 66.666666;
    int64_t frame = 0;
    int indexSum = 0;
    float grain = 0.0f;
    for (auto _ : state) {
        const long time = static_cast<long>(frame) * kFrameMs;
        for (int i = 0; i < kImages; ++i) {
            auto found = index.find(i);
            if (activeAt(i, frame)) recency.splice(recency.begin(), recency, found->second);
            benchmark::DoNotOptimize(found);
        }
        for (int a = 0; a < kAnimations; ++a) {
            indexSum += static_cast<int>(static_cast<long>(std::floor(static_cast<double>(time) / interval)) %
                                         kAnimationFrames);
        }
        srand(static_cast<unsigned>(time / 100));
        grain += static_cast<float>(rand()) + static_cast<float>(rand());
        ++frame;
    }
    benchmark::DoNotOptimize(indexSum);
    benchmark::DoNotOptimize(grain);
}
BENCHMARK(BM_LayerUpdateFloor);

}  // namespace
