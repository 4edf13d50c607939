// Stands in for the bit reader of the device's closed media common library: reads a byte buffer most significant
// bit first. The caller allocates the state (96 bytes) and initialises it; reads past the end give 0 bits and mark
// the overrun in the state.
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {

struct qemn_bsr_state {
    const uint8_t* data;
    size_t size;      // bytes
    size_t bitPos;    // next bit to read
    uint32_t overrun; // set once a read went past the end
    uint32_t reserved[17];
};

constexpr size_t kQemnBsrStateBytes = 96;

void qemn_bsr_init(void* state, const uint8_t* data, size_t size, int flags);
// Up to 32 bits.
uint32_t qemn_bsr_read(void* state, int bits);
uint32_t qemn_bsr_read1(void* state);

}  // extern "C"

static_assert(sizeof(qemn_bsr_state) <= kQemnBsrStateBytes, "the caller allocates 96 bytes");
