// Text forms of the math types (internal to their sources).
#pragma once

#include <string>

namespace ZUMath {

// printf-style formatting into a string of whatever length the values need.
std::string formatText(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace ZUMath
