// An RGBA colour of the edit model (components 0 to 1); the default is opaque white.
#pragma once

namespace ZUCore {

class Color4 {
public:
    static const Color4 WHITE;

    Color4() = default;
    Color4(float r, float g, float b, float a) : r(r), g(g), b(b), a(a) {}
    explicit Color4(const float* rgba) { setColor(rgba); }
    explicit Color4(float* rgba) { setColor(rgba); }
    Color4(const Color4&) = default;
    Color4& operator=(const Color4&) = default;

    void setColor(const float* rgba) {
        r = rgba[0];
        g = rgba[1];
        b = rgba[2];
        a = rgba[3];
    }
    void setColor(const Color4& other) { *this = other; }

    float r = 1.0f;
    float g = 1.0f;
    float b = 1.0f;
    float a = 1.0f;
};

inline const Color4 Color4::WHITE{1.0f, 1.0f, 1.0f, 1.0f};

}  // namespace ZUCore
