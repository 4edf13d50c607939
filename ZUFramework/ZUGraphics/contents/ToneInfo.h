// The key-frame value of a tone animation: the ten tone intensities indexed by ToneType, 0 by default.
#pragma once

#include <string>

namespace ZUGraphics {

class ToneInfo {
public:
    static constexpr int kToneCount = 10;

    ToneInfo() = default;
    // Copies ten values.
    explicit ToneInfo(const float* values);

    // index is a ToneType, 0 to 9 (kept in range by the caller).
    void setTone(int index, float value) { mTones[index] = value; }
    float getTone(int index) const { return mTones[index]; }
    const float* getToneArray() const { return mTones; }
    // "{ v0, v1, …, v9}" with six decimals, for log lines.
    std::string toString() const;

private:
    float mTones[kToneCount] = {};
};

}  // namespace ZUGraphics
