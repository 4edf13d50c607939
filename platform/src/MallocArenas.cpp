// Stands in for the phone's allocator, which keeps few arenas: bounds glibc's malloc arenas when the library loads.
// glibc gives a thread that finds its arena busy a new one, up to eight per core; the engine's many codec, looper
// and worker threads then leave freed memory spread over dozens of arenas, which the process keeps. A few arenas
// serve the same work and give far more of it back. A setting made in the environment (MALLOC_ARENA_MAX,
// GLIBC_TUNABLES) wins.
#include <malloc.h>

#include <cstdlib>
#include <cstring>

namespace {

constexpr int kMaxMallocArenas = 4;

struct MallocArenaBound {
    MallocArenaBound() {
        if (getenv("MALLOC_ARENA_MAX") != nullptr) return;
        const char* tunables = getenv("GLIBC_TUNABLES");
        if (tunables != nullptr && strstr(tunables, "glibc.malloc.arena_max") != nullptr) return;
        mallopt(M_ARENA_MAX, kMaxMallocArenas);
    }
};

const MallocArenaBound gMallocArenaBound;

}  // namespace
