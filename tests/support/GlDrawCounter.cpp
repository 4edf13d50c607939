#include "support/GlDrawCounter.h"

#include <atomic>
#include <dlfcn.h>

namespace {

std::atomic<bool> gCounting{false};
std::atomic<uint64_t> gDraws{0};
std::atomic<uint64_t> gBlits{0};

template <typename F>
F nextDefinition(const char* name) {
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

void count(std::atomic<uint64_t>& counter) {
    if (gCounting.load(std::memory_order_relaxed)) counter.fetch_add(1, std::memory_order_relaxed);
}

}  // namespace

// The GL library's entry points, defined in the test binary so that the libraries' calls reach them first; each
// forwards to the library's own. Written with the types GL's names stand for: no GL header is included here.
extern "C" {
void glDrawArrays(unsigned int mode, int first, int vertices) {
    static const auto real = nextDefinition<void (*)(unsigned int, int, int)>("glDrawArrays");
    count(gDraws);
    real(mode, first, vertices);
}
void glDrawElements(unsigned int mode, int indices, unsigned int type, const void* offset) {
    static const auto real = nextDefinition<void (*)(unsigned int, int, unsigned int, const void*)>("glDrawElements");
    count(gDraws);
    real(mode, indices, type, offset);
}
void glBlitFramebuffer(int srcX0, int srcY0, int srcX1, int srcY1, int dstX0, int dstY0, int dstX1, int dstY1,
                       unsigned int mask, unsigned int filter) {
    using Blit = void (*)(int, int, int, int, int, int, int, int, unsigned int, unsigned int);
    static const auto real = nextDefinition<Blit>("glBlitFramebuffer");
    count(gBlits);
    real(srcX0, srcY0, srcX1, srcY1, dstX0, dstY0, dstX1, dstY1, mask, filter);
}
}  // extern "C"

namespace testsupport {

GlDrawCounter::GlDrawCounter() {
    gDraws.store(0);
    gBlits.store(0);
    gCounting.store(true);
}

GlDrawCounter::~GlDrawCounter() { gCounting.store(false); }

uint64_t GlDrawCounter::draws() const { return gDraws.load(); }

uint64_t GlDrawCounter::blits() const { return gBlits.load(); }

}  // namespace testsupport
