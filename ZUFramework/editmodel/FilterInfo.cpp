/*
 * Keeps the tone values in a fixed array: setTone and getTone refuse an index outside it, while
 * the constructors and toString go through the slots directly.
 */
#include "editmodel/FilterInfo.h"

#include <cstdio>

#include "editmodel/ZuCoreLog.h"

namespace ZUCore {

namespace {
// Ample for ten values: the longest finite float takes 47 characters with %f, so about 491 in all.
constexpr size_t kToneTextBytes = 1024;

bool isToneTypeValid(int toneType) { return toneType >= 0 && toneType < kToneTypeCount; }
}  // namespace

ToneInfo::ToneInfo() {
    for (float& tone : mTones) {
        tone = 0.0f;
    }
}

// Needs at least kToneTypeCount readable floats; neither null nor length is checked.
ToneInfo::ToneInfo(const float* values) {
    for (int i = 0; i < kToneTypeCount; ++i) {
        mTones[i] = values[i];
    }
}

void ToneInfo::setTone(int toneType, float value) {
    if (!isToneTypeValid(toneType)) {
        ZUCORE_LOGE(kTagCore, "[%s] ToneInfo::%s invalid tone type %d, ignored", "setTone", toneType);
        return;
    }
    mTones[toneType] = value;
}

float ToneInfo::getTone(int toneType) const {
    if (!isToneTypeValid(toneType)) {
        ZUCORE_LOGE(kTagCore, "[%s] ToneInfo::%s invalid tone type %d", "getTone", toneType);
        return 0.0f;
    }
    return mTones[toneType];
}

std::string ToneInfo::toString() const {
    char text[kToneTextBytes];
    snprintf(text, sizeof(text), "{ %f, %f, %f, %f, %f, %f, %f, %f, %f, %f}", mTones[0], mTones[1], mTones[2],
             mTones[3], mTones[4], mTones[5], mTones[6], mTones[7], mTones[8], mTones[9]);
    return text;
}

}  // namespace ZUCore
