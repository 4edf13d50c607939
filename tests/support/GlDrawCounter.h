// Counts the whole-primitive writes of frame buffers that reach the GL library while a counter lives: draw calls
// and blits, at the library's own entry points (the platform layer's forms of these calls end in them), from any
// thread. One counter at a time.
#pragma once

#include <cstdint>

namespace testsupport {

class GlDrawCounter {
public:
    GlDrawCounter();
    ~GlDrawCounter();
    GlDrawCounter(const GlDrawCounter&) = delete;
    GlDrawCounter& operator=(const GlDrawCounter&) = delete;

    uint64_t draws() const;
    uint64_t blits() const;
};

}  // namespace testsupport
