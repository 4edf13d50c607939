// The media common library's bit reader: the next n bits of a byte buffer, most significant bit first, over a
// 96-byte state the caller owns.
#pragma once

#include <cstdint>

extern "C" {

struct qemn_bsr_t {
    const uint8_t* data;
    uint32_t size;     // bytes
    uint32_t bit_pos;  // from the first byte
    uint32_t overrun;  // set once a read went past the end; such reads give 0
    uint8_t reserved[76];
};
static_assert(sizeof(qemn_bsr_t) == 96, "callers allocate 96 bytes");

// 0, or -1 without a state.
int qemn_bsr_init(qemn_bsr_t* bsr, const uint8_t* data, uint32_t size);
// The next n bits (n at most 32) as an unsigned value.
uint32_t qemn_bsr_read(qemn_bsr_t* bsr, int n);
uint32_t qemn_bsr_read1(qemn_bsr_t* bsr);

}
