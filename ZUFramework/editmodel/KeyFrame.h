// One key frame of an edit-model animation: the value, its time, the Bezier control values (used when the
// interpolation type is 2) and the interpolation type towards the next key frame (1 to 20, -1 for none).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace ZUCore {

template <typename T>
struct KeyFrame {
    T value{};
    int64_t time = 0;  // milliseconds
    float x1 = 0.0f;
    float y1 = 0.0f;
    float x2 = 1.0f;
    float y2 = 1.0f;
    int interpolationType = 0;
};

template <typename T>
using KeyFrameList = std::vector<std::shared_ptr<KeyFrame<T>>>;

}  // namespace ZUCore
