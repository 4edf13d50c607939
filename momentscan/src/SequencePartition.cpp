#include "kp/SequencePartition.h"

#include "kp/utils/Statistics.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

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
// A run is stretched onto the grid by its interval over the finest one, at most this much: the intervals the
// bins tell apart end at kLastBinIntervalUs, and a longer one is a gap in the recording, not a slower rate.
constexpr float kMaxStretch = static_cast<float>((kLastBinIntervalUs + 1) / kMinIntervalUs);

// Truncates toward zero and saturates: no value outside the int64 range reaches the conversion.
int64_t to_int64(double value) {
    constexpr double kInt64Limit = 9223372036854775808.0;  // 2^63
    if (!(value < kInt64Limit)) return std::numeric_limits<int64_t>::max();
    if (value < -kInt64Limit) return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(value);
}

// b - a, saturated at the int64 limits (time stamps may be anywhere in the range).
int64_t saturating_difference(int64_t b, int64_t a) {
    int64_t d;
    if (!__builtin_sub_overflow(b, a, &d)) return d;
    return b > a ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
}

int64_t run_dt(const utils::Statistics& dominant) {
    return std::max(to_int64(dominant.mean), kMinIntervalUs);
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
        const int64_t d = saturating_difference(records[i].ts, records[i - 1].ts);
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
        const float stretched = std::round(static_cast<float>(len) * static_cast<float>(p.dt) * inv);
        const float scaled = std::min(stretched, static_cast<float>(len) * kMaxStretch);
        p.scale = scaled / static_cast<float>(len);
        p.scaled_begin = acc;
        acc = to_int64(static_cast<double>(scaled + static_cast<float>(acc)));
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
    // In 128 bits: min_dt * 7 passes the int64 range once min_dt is above about 1.3e18 us.
    const __int128 threshold = static_cast<__int128>(min_dt) * kMultiSampleNumerator / kMultiSampleDenominator;
    return largest > threshold;
}

}  // namespace kp
