// The short run of the benchmark programs.
#pragma once

#include <cstdlib>
#include <cstring>

// True in the short run (CUTLINE_BENCH_SHORT set and not "0"), as CI runs each program once so that a benchmark
// that stops building or crashes fails: every benchmark still runs, on a smaller input, with fewer repetitions or
// sharing more of its setup with the benchmarks before it. Its figures are not comparable with a full run's.
inline bool benchShortRun() {
    static const bool value = [] {
        const char* v = std::getenv("CUTLINE_BENCH_SHORT");
        return v != nullptr && *v != '\0' && std::strcmp(v, "0") != 0;
    }();
    return value;
}

// `full` in a full run, `brief` in the short run.
template <typename T>
T benchShortOr(T full, T brief) {
    return benchShortRun() ? brief : full;
}
