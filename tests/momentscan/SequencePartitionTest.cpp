#include "kp/SequencePartition.h"

#include <gtest/gtest.h>

#include <limits>
#include <ostream>
#include <string>
#include <vector>

namespace sequence_partition_test {

namespace {

using kp::PackedFrameData;
using kp::SequencePartition;

// Records at the given intervals, starting at time 0.
std::vector<PackedFrameData> records_with_intervals(const std::vector<int64_t>& intervals) {
    std::vector<PackedFrameData> records(1);
    for (int64_t d : intervals) {
        PackedFrameData r;
        r.ts = records.back().ts + d;
        records.push_back(r);
    }
    return records;
}

std::vector<int64_t> repeated(int64_t value, int count) { return std::vector<int64_t>(count, value); }

std::vector<int64_t> concat(std::vector<int64_t> a, const std::vector<int64_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(SequencePartition, TwoRatesWorkedExample) {
    // Ten records 33,333 us apart, then ten more 100,000 us apart.
    const auto records = records_with_intervals(concat(repeated(33333, 9), repeated(100000, 10)));
    ASSERT_EQ(records.size(), 20u);
    SequencePartition partition(records);
    ASSERT_EQ(partition.partitions.size(), 2u);
    EXPECT_EQ(partition.partitions[0].begin, 0);
    EXPECT_EQ(partition.partitions[0].end, 10);
    EXPECT_EQ(partition.partitions[0].dt, 33333);
    EXPECT_EQ(partition.partitions[1].begin, 10);
    EXPECT_EQ(partition.partitions[1].end, 20);
    EXPECT_EQ(partition.partitions[1].dt, 100000);
    EXPECT_EQ(partition.min_dt, 33333);
    EXPECT_TRUE(partition.is_multi_sample_partition());

    EXPECT_EQ(partition.scale_partitions(), 40);
    EXPECT_EQ(partition.partitions[0].scaled_begin, 0);
    EXPECT_EQ(partition.partitions[0].scaled_end, 10);
    EXPECT_FLOAT_EQ(partition.partitions[0].scale, 1.0f);
    EXPECT_EQ(partition.partitions[1].scaled_begin, 10);
    EXPECT_EQ(partition.partitions[1].scaled_end, 40);
    EXPECT_FLOAT_EQ(partition.partitions[1].scale, 3.0f);

    EXPECT_EQ(partition.unscale_index(25), 15);
    EXPECT_EQ(partition.unscale_index(13), 11);
    EXPECT_EQ(partition.unscale_index(39), 20);  // one past the last record; callers clamp
    EXPECT_EQ(partition.unscale_index(5), 5);
    EXPECT_EQ(partition.unscale_index(400), 10 + 130);  // beyond the grid: the last run
}

TEST(SequencePartition, ShortIntervalNeitherBreaksNorChangesTheRun) {
    const auto records = records_with_intervals(concat(concat(repeated(33333, 5), {1500}), repeated(33333, 5)));
    SequencePartition partition(records);
    ASSERT_EQ(partition.partitions.size(), 1u);
    EXPECT_EQ(partition.partitions[0].end, 12);
    EXPECT_EQ(partition.partitions[0].dt, 33333);
    EXPECT_FALSE(partition.is_multi_sample_partition());
}

TEST(SequencePartition, BreakNeedsMoreThan4000UsFromTheDominantMean) {
    // 40,000 then 44,000 stays one run (difference exactly 4000); 44,001 would not.
    SequencePartition same(records_with_intervals(concat(repeated(40000, 4), repeated(44000, 2))));
    ASSERT_EQ(same.partitions.size(), 1u);
    EXPECT_EQ(same.partitions[0].dt, 40000);

    SequencePartition broken(records_with_intervals(concat(repeated(40000, 4), repeated(44001, 2))));
    ASSERT_EQ(broken.partitions.size(), 2u);
    EXPECT_EQ(broken.partitions[0].end, 5);
    EXPECT_EQ(broken.partitions[1].dt, 44001);
}

TEST(SequencePartition, LongIntervalsShareTheLastBin) {
    SequencePartition partition(records_with_intervals(repeated(1500000, 3)));
    ASSERT_EQ(partition.partitions.size(), 1u);
    EXPECT_EQ(partition.partitions[0].dt, 1500000);
    // 1.2 s and 1.9 s both fall into the last bin, but their means differ by more than 4 ms.
    SequencePartition mixed(records_with_intervals({1200000, 1900000}));
    EXPECT_EQ(mixed.partitions.size(), 2u);
}

TEST(SequencePartition, SingleRunMapsIndicesUnchanged) {
    SequencePartition partition(records_with_intervals(repeated(33333, 9)));
    ASSERT_EQ(partition.partitions.size(), 1u);
    EXPECT_EQ(partition.scale_partitions(), 10);
    for (long i : {-3L, 0L, 7L, 10L, 1000L}) EXPECT_EQ(partition.unscale_index(i), i);
}

TEST(SequencePartition, EmptyAndDenseSequencesGiveOneRunAt2000Us) {
    std::vector<PackedFrameData> none;
    SequencePartition empty(none);
    ASSERT_EQ(empty.partitions.size(), 1u);
    EXPECT_EQ(empty.partitions[0].begin, 0);
    EXPECT_EQ(empty.partitions[0].end, 0);
    EXPECT_EQ(empty.partitions[0].dt, 2000);
    EXPECT_EQ(empty.min_dt, 2000);

    SequencePartition dense(records_with_intervals(repeated(1000, 6)));
    ASSERT_EQ(dense.partitions.size(), 1u);
    EXPECT_EQ(dense.partitions[0].end, 7);
    EXPECT_EQ(dense.min_dt, 2000);
}

// Time stamps at the ends of the int64 range: differences and the multi-sample threshold are computed
// without overflow (UBSan aborts the test otherwise).
struct ExtremeCase {
    const char* name;
    std::vector<int64_t> ts;
    size_t runs;
    int64_t firstDt;
    int64_t minDt;
    bool multiSample;
};
void PrintTo(const ExtremeCase& c, std::ostream* os) { *os << c.name; }
class SequencePartitionExtreme : public ::testing::TestWithParam<ExtremeCase> {};

TEST_P(SequencePartitionExtreme, SaturatesInsteadOfOverflowing) {
    const ExtremeCase& c = GetParam();
    std::vector<PackedFrameData> records(c.ts.size());
    for (size_t i = 0; i < c.ts.size(); ++i) records[i].ts = c.ts[i];
    SequencePartition partition(records);
    ASSERT_EQ(partition.partitions.size(), c.runs);
    EXPECT_EQ(partition.partitions[0].dt, c.firstDt);
    EXPECT_EQ(partition.min_dt, c.minDt);
    EXPECT_EQ(partition.is_multi_sample_partition(), c.multiSample);
    EXPECT_GE(partition.scale_partitions(), static_cast<int64_t>(c.ts.size()));
}

struct StretchCase {
    const char* name;
    std::vector<int64_t> intervals;
    int64_t grid;     // the grid length
    float lastScale;  // the scale of the last run
};
void PrintTo(const StretchCase& c, std::ostream* os) { *os << c.name; }
class SequencePartitionStretch : public ::testing::TestWithParam<StretchCase> {};

// A gap in the time stamps is no slower rate: no run is stretched past 500 grid steps per record, so the grid
// stays bounded by the records however far apart their time stamps lie.
TEST_P(SequencePartitionStretch, IsBoundedByTheRecords) {
    const StretchCase& c = GetParam();
    const std::vector<PackedFrameData> records = records_with_intervals(c.intervals);
    SequencePartition partition(records);
    EXPECT_EQ(partition.scale_partitions(), c.grid);
    EXPECT_EQ(partition.partitions.back().scaled_end, c.grid);
    EXPECT_FLOAT_EQ(partition.partitions.back().scale, c.lastScale);
    EXPECT_LE(partition.unscale_index(static_cast<long>(c.grid - 1)), static_cast<int64_t>(records.size()));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SequencePartitionStretch,
    ::testing::Values(StretchCase{"gap_after_two_frames", {333333, 366503509756668486}, 2 + 500, 500.0f},
                      StretchCase{"gap_at_the_end", {2001, 2001, 8999999999999995998}, 3 + 500, 500.0f},
                      StretchCase{"sparse_tail", concat(repeated(3000, 10), repeated(1000000000000, 3)),
                                  11 + 1500, 500.0f},
                      // Within the bound the stretch is the ratio of the intervals.
                      StretchCase{"ratio_below_the_bound", {3000, 3000, 3000, 300000, 300000}, 4 + 200, 100.0f}),
    [](const ::testing::TestParamInfo<StretchCase>& info) { return std::string(info.param.name); });

constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
INSTANTIATE_TEST_SUITE_P(
    Cases, SequencePartitionExtreme,
    ::testing::Values(
        // 1 - INT64_MIN does not fit: the step saturates at INT64_MAX.
        ExtremeCase{"from_min_to_one", {kMin, 1}, 1, kMax, kMax, false},
        // A step down past the range saturates at INT64_MIN and, like every short step, is skipped.
        ExtremeCase{"from_max_to_min", {kMax, kMin, kMin + 33333}, 1, 33333, 33333, false},
        // Smallest step 2e18 us: 7 times it passes the int64 range.
        ExtremeCase{"one_rate_of_2e18", {0, 2000000000000000000, 4000000000000000000}, 1, 2000000000000000000,
                    2000000000000000000, false},
        ExtremeCase{"two_rates_from_1_5e18",
                    {0, 1500000000000000000, 3000000000000000000, 6000000000000000000}, 2, 1500000000000000000,
                    1500000000000000000, true}),
    [](const ::testing::TestParamInfo<ExtremeCase>& info) { return std::string(info.param.name); });

}  // namespace

}  // namespace sequence_partition_test
