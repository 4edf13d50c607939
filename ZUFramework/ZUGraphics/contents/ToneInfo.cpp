/*
 * Copies ten tone values in from a plain array and prints them as text for logs.
 */
#include "ToneInfo.h"

#include <algorithm>
#include <cstdio>

namespace ZUGraphics {

namespace {
constexpr size_t kTextBufferSize = 1024;
}

ToneInfo::ToneInfo(const float* values) { std::copy(values, values + kToneCount, mTones); }

std::string ToneInfo::toString() const {
    char text[kTextBufferSize];
    // Even ten values of -FLT_MAX, 47 characters each, need about 491 characters, so 1024 holds
    // them all.
    std::snprintf(text, sizeof(text), "{ %f, %f, %f, %f, %f, %f, %f, %f, %f, %f}", mTones[0], mTones[1], mTones[2],
                  mTones[3], mTones[4], mTones[5], mTones[6], mTones[7], mTones[8], mTones[9]);
    return text;
}

}  // namespace ZUGraphics
