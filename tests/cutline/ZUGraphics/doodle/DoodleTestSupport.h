// Shared pieces of the doodle tests on the Mesa context: a stroke whose vertex list and counts the test sets,
// point feeding, and reading a frame buffer's colour attachments.
#pragma once

#include "ZUGraphics/doodle/DoodleStroke.h"
#include "ZUGraphics/engine/Context.h"

#include <GLES3/gl32.h>
#include <memory>
#include <vector>

namespace doodletest {

// A stroke drawn from vertices and counts the test chooses.
class SyntheticStroke : public ZUGraphics::DoodleStroke {
public:
    SyntheticStroke(const std::weak_ptr<ZUGraphics::Context>& context, ZUGraphics::PenType type)
        : DoodleStroke(context, "synthetic", type, ZUMath::Color4::WHITE, 10, 2500.0f, false) {}
    void set(const std::vector<ZUMath::Vector3>& vertices, int normal, int circle) {
        mVertices = vertices;
        mNormalVerticesCount = normal;
        mCircleVerticesCount = circle;
    }
};

inline std::shared_ptr<ZUGraphics::DoodlePoint> point(float x, float y, long t, float tanX = 1.0f,
                                                      float tanY = 0.0f) {
    return std::make_shared<ZUGraphics::DoodlePoint>(x, y, 0.0f, tanX, tanY, t);
}

// A stroke fed point by point as the converter feeds it.
inline std::shared_ptr<ZUGraphics::DoodleStroke> stroke(const std::shared_ptr<ZUGraphics::Context>& context,
                                                        ZUGraphics::PenType type, int size,
                                                        const std::vector<std::shared_ptr<ZUGraphics::DoodlePoint>>& points,
                                                        const ZUMath::Color4& color = ZUMath::Color4::WHITE) {
    auto s = ZUGraphics::DoodleStroke::create(context, "", type, color, size, 2500.0f, false);
    for (size_t i = 0; i < points.size(); ++i) {
        if (i == 0) {
            s->addFirstPoint(points[i], true);
        } else {
            s->addPoint(points[i], true);
        }
    }
    s->calculateGeneratedPointList();
    return s;
}

// RGBA bytes of a colour attachment of the bound read frame buffer, bottom row first.
inline std::vector<uint8_t> readAttachment(int index, int width, int height) {
    glReadBuffer(GL_COLOR_ATTACHMENT0 + static_cast<GLenum>(index));
    std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    glReadBuffer(GL_COLOR_ATTACHMENT0);
    return pixels;
}

}  // namespace doodletest
