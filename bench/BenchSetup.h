// The setup that benchmarks of one program running one after the other make once in the short run, and the
// program's main, which releases that setup after the run. Include from exactly one source of each program that
// uses it (it defines main; the program then takes no main from benchmark_main).
#pragma once

#include "BenchShort.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <typeinfo>
#include <utility>

namespace benchsetup {
struct Slot {
    std::string key;
    std::shared_ptr<void> setup;
};
inline Slot& slot() {
    static Slot s;
    return s;
}
inline void release() {
    slot().setup.reset();
    slot().key.clear();
}
}  // namespace benchsetup

// The program's one live setup: in the short run the one the previous caller got when it asked for the same type
// and key, else a new T made from `args` (the previous setup released first, so that only one lives at a time).
// Benchmarks that run one after the other with the same key so share one setup in the short run; the last one goes
// after the run. A full run makes a new one each call: the benchmark library calls a benchmark several times while
// it settles the iteration count, and each call then measures from a setup of its own, as on its own.
template <typename T, typename... A>
T& sharedSetup(const std::string& key, A&&... args) {
    benchsetup::Slot& s = benchsetup::slot();
    const std::string full = std::string(typeid(T).name()) + '/' + key;
    if (!benchShortRun() || !s.setup || s.key != full) {
        benchsetup::release();
        s.setup = std::make_shared<T>(std::forward<A>(args)...);
        s.key = full;
    }
    return *static_cast<T*>(s.setup.get());
}

// A new T made from `args` as the program's one live setup (the previous one released first): for a benchmark
// that needs a setup of its own in a program whose other benchmarks share theirs.
template <typename T, typename... A>
T& freshSetup(A&&... args) {
    benchsetup::release();
    benchsetup::Slot& s = benchsetup::slot();
    s.setup = std::make_shared<T>(std::forward<A>(args)...);
    return *static_cast<T*>(s.setup.get());
}

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchsetup::release();
    benchmark::Shutdown();
    return 0;
}
