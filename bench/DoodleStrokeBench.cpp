// A 2,000-point stroke fed point by point through the stroke (normal and pattern pens), with the world-coordinate
// vertex build every 16 points, against a plain loop computing the same widths, pairs and caps into a preallocated
// array. Reports points per second, the cost of the 20th and the 2,000th point, and the C++ allocations per point
// over the second half of the stroke. The short run feeds 500 points, the point costs measured once, on one
// setup for every benchmark.
#include "AllocationCounter.h"
#include "BenchGl.h"
#include "BenchSetup.h"

#include "ZUGraphics/doodle/DoodleStroke.h"
#include "ZUGraphics/doodle/Utils.h"
#include "ZUGraphics/engine/Context.h"

#include <benchmark/benchmark.h>
#include <chrono>
#include <cmath>
#include <platform/LogCapture.h>
#include <vector>

namespace {

using namespace ZUGraphics;

const int kPoints = benchShortOr(2000, 500);
constexpr int kBuildEvery = 16;
constexpr int kSize = 20;
constexpr int kWarnPriority = 5;

// A wavy path with a sharp turn now and then, 4 px and 8 ms apart.
std::vector<std::shared_ptr<DoodlePoint>> path() {
    std::vector<std::shared_ptr<DoodlePoint>> points;
    for (int i = 0; i < kPoints; ++i) {
        const float x = 4.0f * (i % 200), y = 30.0f * std::sin(i * 0.05f) + 40.0f * (i / 200);
        const float tx = (i / 50) % 2 ? 1.0f : -1.0f, ty = std::cos(i * 0.05f);
        points.push_back(std::make_shared<DoodlePoint>(x, y, 0.5f, tx, ty, 8000L * i));
    }
    return points;
}

struct Setup {
    Setup() {
        platform::setStderrLogPriority(kWarnPriority);
        context = std::make_shared<Context>(nullptr);
        context->initialize();
        context->setViewport(RectInt{0, 0, 1080, 2340});
    }
    std::shared_ptr<DoodleStroke> stroke(PenType type) const {
        return DoodleStroke::create(context, "", type, ZUMath::Color4::RED, kSize, 2500.0f, false);
    }
    BenchGlContext gl;
    std::shared_ptr<Context> context;
    std::vector<std::shared_ptr<DoodlePoint>> points = path();
};

void feed(DoodleStroke& stroke, const std::vector<std::shared_ptr<DoodlePoint>>& points, int from, int to,
          bool build = true) {
    for (int i = from; i < to; ++i) {
        i == 0 ? stroke.addFirstPoint(points[i], true) : stroke.addPoint(points[i], true);
        stroke.calculateGeneratedPointList();
        if (build && i % kBuildEvery == kBuildEvery - 1) stroke.buildGeometry();
    }
}

void BM_StrokeFeed(benchmark::State& state) {
    Setup& s = sharedSetup<Setup>("");
    const PenType type = PenType(state.range(0));
    double allocations = 0.0;
    for (auto _ : state) {
        auto stroke = s.stroke(type);
        feed(*stroke, s.points, 0, kPoints / 2);
        const uint64_t before = gAllocations.load();
        feed(*stroke, s.points, kPoints / 2, kPoints);
        allocations = static_cast<double>(gAllocations.load() - before) / (kPoints / 2);
    }
    state.counters["points_per_s"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * kPoints, benchmark::Counter::kIsRate);
    state.counters["allocs_per_point"] = allocations;
}
BENCHMARK(BM_StrokeFeed)->Arg(static_cast<int>(PenType::NORMAL))->Arg(static_cast<int>(PenType::PATTERN))
    ->Unit(benchmark::kMillisecond)->UseRealTime();

// The cost of point n of a stroke (its pen work, without a vertex build), the stroke fed up to it outside the
// measurement.
void BM_PointCost(benchmark::State& state) {
    Setup& s = sharedSetup<Setup>("");
    const int n = static_cast<int>(state.range(0));
    for (auto _ : state) {
        auto stroke = s.stroke(PenType::NORMAL);
        feed(*stroke, s.points, 0, n - 1, false);
        const auto start = std::chrono::steady_clock::now();
        feed(*stroke, s.points, n - 1, n, false);
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
}
BENCHMARK(BM_PointCost)
    ->Arg(20)
    ->Arg(kPoints)
    ->Iterations(benchShortOr(40, 1))
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

// The same widths, pairs and caps as a plain loop into a preallocated array, converted to world units into a
// preallocated vertex array every 16 points.
void BM_PlainFloor(benchmark::State& state) {
    Setup& s = sharedSetup<Setup>("");
    constexpr int kKindNormal = 1;
    constexpr double kHalfPi = 1.57079632679489661923;
    std::vector<float> body, joints;
    body.reserve(kPoints * 6 + 2 * Utils::kFanFloats);
    joints.reserve(kPoints * Utils::kFanFloats);
    std::vector<ZUMath::Vector3> vertices;
    vertices.reserve((body.capacity() + joints.capacity()) / 3);
    auto build = [&] {
        vertices.clear();
        for (const std::vector<float>* list : {&body, &joints}) {
            for (size_t k = 0; k + 2 < list->size(); k += 3) {
                vertices.emplace_back(s.context->worldCoordX((*list)[k]), s.context->worldCoordY((*list)[k + 1]),
                                      (*list)[k + 2]);
            }
        }
    };
    for (auto _ : state) {
        Utils utils;
        utils.setNibo(false, 2500.0f, false);
        body.clear();
        joints.clear();
        double previousTip = -1.0;
        for (int i = 0; i < kPoints; ++i) {
            const DoodlePoint& p = *s.points[i];
            const auto fan = [&] {
                return utils.getSemiCircle(kKindNormal, p.getPointX(), p.getPointY(), kSize, 0.5f,
                                           p.getTimeStampUS())
                    .front();
            };
            if (i == 0) {
                utils.initializePrev(p.getPointX(), p.getPointY(), p.getTimeStampUS());
                const std::vector<float> cap = fan();
                body.insert(body.end(), cap.begin(), cap.end());
                continue;
            }
            const double direction = utils.getAngle(p.getTanX(), -p.getTanY());
            const double tip = utils.getAngleTip(p.getTanX(), -p.getTanY());
            const double turn = Utils::angleBetween(previousTip, tip);
            previousTip = tip;
            if (body.size() > 2 * Utils::kFanFloats) body.resize(body.size() - Utils::kFanFloats);
            const auto pairs = utils.getStrokePoints(kKindNormal, p.getPointX(), p.getPointY(), kSize,
                                                     direction + kHalfPi, 0.5f, p.getTimeStampUS());
            for (const std::vector<float>& pair : pairs) body.insert(body.end(), pair.begin(), pair.end());
            const std::vector<float> cap = fan();
            body.insert(body.end(), cap.begin(), cap.end());
            if (turn > 45.0) joints.insert(joints.end(), cap.begin(), cap.end());
            if (i % kBuildEvery == kBuildEvery - 1) build();
        }
        benchmark::DoNotOptimize(body.data());
    }
    state.counters["points_per_s"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * kPoints, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PlainFloor)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
