// Stands in for the media common library's bit reader. For real: MSB-first reads over the caller's buffer; a read
// past its end gives 0 and marks the overrun in the state, which the callers check.
#include <qemn/qemn_bsr.h>

#include <cstring>

extern "C" {

int qemn_bsr_init(qemn_bsr_t* bsr, const uint8_t* data, uint32_t size) {
    if (bsr == nullptr) return -1;
    memset(bsr, 0, sizeof *bsr);
    bsr->data = data;
    bsr->size = data != nullptr ? size : 0;
    return 0;
}

uint32_t qemn_bsr_read(qemn_bsr_t* bsr, int n) {
    if (bsr == nullptr || n <= 0) return 0;
    if (n > 32) n = 32;
    const uint64_t end = static_cast<uint64_t>(bsr->size) * 8;
    if (static_cast<uint64_t>(bsr->bit_pos) + static_cast<uint64_t>(n) > end) {
        bsr->overrun = 1;
        bsr->bit_pos = static_cast<uint32_t>(end);
        return 0;
    }
    uint64_t v = 0;
    for (int i = 0; i < n; ++i, ++bsr->bit_pos) {
        v = (v << 1) | ((bsr->data[bsr->bit_pos / 8] >> (7 - bsr->bit_pos % 8)) & 1u);
    }
    return static_cast<uint32_t>(v);
}

uint32_t qemn_bsr_read1(qemn_bsr_t* bsr) { return qemn_bsr_read(bsr, 1); }

}
