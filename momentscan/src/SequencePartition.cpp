#include "kp/SequencePartition.h"

#include "kp/utils/Statistics.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace kp {
namespace {

constexpr int kBinCount = 250;
constexpr int64_t kMinIntervalUs = 2000;
constexpr int64_t kLastBinIntervalUs = 999999;
constexpr int64_t kBinWidthUs = 4000;
constexpr double kRunBreakUs = 4000.0;
constexpr float kUnscaleBias = 0.000001f;
constexpr int64_t kMultiSampleNumerator = 7;
constexpr int64_t kMultiSampleDenominator = 4;

int64_t run_dt(const utils::Statistics& dominant) {
    const int64_t dt = static_cast<int64_t>(dominant.mean);  // truncates toward zero
    return std::max(dt, kMinIntervalUs);
}

}  // namespace

SequencePartition::SequencePartition(const std::vector<PackedFrameData>& sequence)
    : sequence(&sequence), partitions(split_by_ts()), min_dt(find_min_dt()) {}

std::vector<SequencePartition::FramePartition> SequencePartition::split_by_ts() const {
    const std::vector<PackedFrameData>& records = *sequence;
    const int64_t n = static_cast<int64_t>(records.size());
    std::vector<FramePartition> runs;
    auto close_run = [&runs](int64_t begin, int64_t end, int64_t dt) {
        runs.push_back(FramePartition{dt, begin, end, 1.0f, begin, end});
    };

    utils::Statistics bins[kBinCount];
    int dominant = 0;
    int64_t run_start = 0;
    for (int64_t i = 1; i < n; ++i) {
        const int64_t d = records[i].ts - records[i - 1].ts;
        if (d <= kMinIntervalUs) continue;
        const int bin = d > kLastBinIntervalUs ? kBinCount - 1 : static_cast<int>(d / kBinWidthUs);
        if (bins[dominant].count >= 1 && std::fabs(bins[dominant].mean - static_cast<double>(d)) > kRunBreakUs) {
            close_run(run_start, i, run_dt(bins[dominant]));
            for (auto& b : bins) b = utils::Statistics();
            bins[bin].update(static_cast<double>(d));
            dominant = bin;
            run_start = i;
        } else {
            bins[bin].update(static_cast<double>(d));
            if (bins[bin].count > bins[dominant].count) dominant = bin;
        }
    }
    close_run(run_start, n, run_dt(bins[dominant]));
    return runs;
}

int64_t SequencePartition::find_min_dt() const {
    int64_t smallest = partitions.empty() ? kMinIntervalUs : partitions.front().dt;
    for (const auto& p : partitions) smallest = std::min(smallest, p.dt);
    return smallest;
}

int64_t SequencePartition::scale_partitions() {
    if (partitions.empty()) return 0;
    const float inv = 1.0f / static_cast<float>(min_dt);
    int64_t acc = 0;
    for (auto& p : partitions) {
        const int64_t len = p.end - p.begin;
        const float scaled = std::round(static_cast<float>(len) * static_cast<float>(p.dt) * inv);
        p.scale = scaled / static_cast<float>(len);
        p.scaled_begin = acc;
        acc = static_cast<int64_t>(scaled + static_cast<float>(acc));
        p.scaled_end = acc;
    }
    return acc;
}

int64_t SequencePartition::unscale_index(long index) const {
    if (partitions.size() < 2) return index;
    const FramePartition* run = &partitions.back();
    for (const auto& p : partitions) {
        if (index >= p.scaled_begin && index < p.scaled_end) {
            run = &p;
            break;
        }
    }
    const float offset = static_cast<float>(index - run->scaled_begin) / run->scale - kUnscaleBias;
    return run->begin + static_cast<int64_t>(std::round(offset));
}

bool SequencePartition::is_multi_sample_partition() const {
    int64_t largest = 0;
    for (const auto& p : partitions) largest = std::max(largest, p.dt);
    return largest > (min_dt * kMultiSampleNumerator) / kMultiSampleDenominator;
}

}  // namespace kp
