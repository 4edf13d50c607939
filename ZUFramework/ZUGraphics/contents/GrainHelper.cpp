/*
 * Fixed tables and small formulas that turn grain settings into numbers, with a fallback value for
 * levels outside the tables; no state is kept.
 */
#include "GrainHelper.h"

namespace ZUGraphics {

float GrainHelper::GetGrainSize(float size) {
    // Compared exactly, so 1.5 falls through to 0.8.
    if (size == 0.0f) return 0.95f;
    if (size == 1.0f) return 1.0f;
    if (size == 2.0f) return 0.9f;
    return 0.8f;
}

float GrainHelper::GetGrainIntensity(int level) {
    static const float kIntensities[] = {4.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f};
    return level >= 0 && level <= 5 ? kIntensities[level] : 7.0f;
}

float GrainHelper::GetGrainStrength(float value, int level, float divisor) {
    static const float kFactors[] = {4.0f, 2.0f, 4.0f, 6.0f, 7.0f, 8.0f};
    const float factor = level >= 0 && level <= 5 ? kFactors[level] : 10.0f;
    // Level 3 with value 0.5 and divisor 10 gives 6 × 0.5 / 10 = 0.3. The divisor must not be
    // zero.
    return factor * value / divisor;
}

float GrainHelper::GetGrainStrength(float grain, float defaultIntensity, float power) {
    return grain * defaultIntensity / power;
}

float GrainHelper::GetDefaultGrainStrength(int type, int level) {
    if (type == 0 && level == 0) return 36.0f;
    static const float kType1[] = {16.0f, 24.0f, 32.0f, 42.0f, 50.0f};
    static const float kType2[] = {20.0f, 30.0f, 40.0f, 52.0f, 62.0f};
    static const float kOther[] = {26.0f, 38.0f, 52.0f, 64.0f, 78.0f};
    const float* table = type == 1 ? kType1 : type == 2 ? kType2 : kOther;
    const int i = level - 1;
    // Type 2 at level 3 reads index 2, 40; type 1 at level 0 has index -1 and gets 58.
    if (i >= 0 && i <= 4) return table[i];
    return type == 1 ? 58.0f : type == 2 ? 72.0f : 90.0f;
}

}  // namespace ZUGraphics
