// FourCC codes as the box parser holds them: the four bytes read as one big-endian word.
#pragma once

#include <stdint.h>

namespace quill {

constexpr uint32_t fcc(const char (&s)[5]) {
    return (uint32_t(uint8_t(s[0])) << 24) | (uint32_t(uint8_t(s[1])) << 16) | (uint32_t(uint8_t(s[2])) << 8) |
           uint32_t(uint8_t(s[3]));
}

}  // namespace quill
