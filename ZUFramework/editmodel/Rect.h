// A rectangle as a value list x, y, width, height with the positions of the four values.
#pragma once

#include <vector>

namespace ZUCore {

template <typename T>
class Rect {
public:
    explicit Rect(const T* values) : mValues{values[0], values[1], values[2], values[3]} {}

    T getX() const { return mValues[mX]; }
    T getY() const { return mValues[mY]; }
    T getWidth() const { return mValues[mWidth]; }
    T getHeight() const { return mValues[mHeight]; }
    const std::vector<T>& getValues() const { return mValues; }

private:
    int mX = 0;
    int mY = 1;
    int mWidth = 2;
    int mHeight = 3;
    std::vector<T> mValues;
};

}  // namespace ZUCore
