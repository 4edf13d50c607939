// A rectangle of the platform's graphics types (right and bottom exclusive).
#pragma once

#include <cstdint>

namespace android {

// Stores four edges rather than an origin and a size, so dimensions are differences: Rect(10, 20,
// 110, 70) measures 100 x 50.
struct Rect {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;

    Rect() = default;
    Rect(int32_t w, int32_t h) : right(w), bottom(h) {}
    Rect(int32_t l, int32_t t, int32_t r, int32_t b) : left(l), top(t), right(r), bottom(b) {}
    int32_t width() const { return right - left; }
    int32_t height() const { return bottom - top; }
    int32_t getWidth() const { return width(); }
    int32_t getHeight() const { return height(); }
    // Reversed edges give a negative size and count as empty, as does a default rectangle.
    bool isEmpty() const { return width() <= 0 || height() <= 0; }
    bool operator==(const Rect& o) const { return left == o.left && top == o.top && right == o.right && bottom == o.bottom; }
};

}  // namespace android
