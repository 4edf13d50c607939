/*
 * Formats in two passes, one to measure and one to write; a formatting error gives an empty
 * string.
 */
#include "math/MathText.h"

#include <cstdarg>
#include <cstdio>

namespace ZUMath {

std::string formatText(const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    va_list again;
    // The first pass uses up ap, so the second needs its own copy.
    va_copy(again, ap);
    const int length = vsnprintf(nullptr, 0, format, ap);
    va_end(ap);
    std::string text;
    if (length > 0) {
        text.resize(static_cast<size_t>(length));
        vsnprintf(text.data(), text.size() + 1, format, again);
    }
    va_end(again);
    return text;
}

}  // namespace ZUMath
