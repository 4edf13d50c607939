// Cuts a time-sorted sequence of records into runs of nearly constant sampling interval and maps
// indices between the sequence and a common grid at the finest interval. Used on one thread.
#pragma once

#include "kp/PackedFrameData.h"

#include <cstdint>
#include <vector>

namespace kp {

class SequencePartition {
public:
    struct FramePartition {
        int64_t dt;  // microseconds, at least 2000
        int64_t begin;
        int64_t end;
        float scale;
        int64_t scaled_begin;
        int64_t scaled_end;
    };

    // Keeps a pointer to the sequence, which must outlive the partition and not change.
    explicit SequencePartition(const std::vector<PackedFrameData>& sequence);

    std::vector<FramePartition> split_by_ts() const;
    int64_t find_min_dt() const;
    int64_t scale_partitions();
    int64_t unscale_index(long index) const;
    bool is_multi_sample_partition() const;

    const std::vector<PackedFrameData>* sequence;
    std::vector<FramePartition> partitions;
    int64_t min_dt;
};

}  // namespace kp
