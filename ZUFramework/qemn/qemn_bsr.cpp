/*
 * Walks a byte buffer one bit at a time through a caller-owned state; init must come first, and
 * multi-bit reads are built from single ones.
 */
#include "qemn/qemn_bsr.h"

#include <cstring>

extern "C" {

void qemn_bsr_init(void* state, const uint8_t* data, size_t size, int /*flags*/) {
    auto* s = static_cast<qemn_bsr_state*>(state);
    memset(s, 0, sizeof(*s));
    s->data = data;
    // A null buffer counts as empty, so the first read reports an overrun instead of dereferencing
    // it.
    s->size = data != nullptr ? size : 0;
}

uint32_t qemn_bsr_read1(void* state) {
    auto* s = static_cast<qemn_bsr_state*>(state);
    if (s->bitPos >= s->size * 8) {
        s->overrun = 1;
        return 0;
    }
    // Bit 10 is in byte 1, shifted down by 7 - 2 = 5.
    const uint32_t bit = (s->data[s->bitPos / 8] >> (7 - s->bitPos % 8)) & 1u;
    ++s->bitPos;
    return bit;
}

uint32_t qemn_bsr_read(void* state, int bits) {
    uint32_t value = 0;
    for (int i = 0; i < bits && i < 32; ++i) value = (value << 1) | qemn_bsr_read1(state);
    return value;
}

}  // extern "C"
