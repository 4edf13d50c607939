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

#include "ZUGraphics/doodle/DoodleLayer.h"
#include "ZUGraphics/doodle/DoodleModel.h"
#include "ZUGraphics/engine/FrameBuffer.h"
#include "ZUGraphics/materials/DoodleCompositionMaterial.h"
#include "ZUGraphics/materials/MaterialManager.h"

namespace doodletest {

// A layer group, a doodle layer "L1" and a doodle model "I1" of the screen's size, with the shared composition
// material registered as the converter registers it.
struct DoodleTree {
    explicit DoodleTree(const std::shared_ptr<ZUGraphics::Context>& context, const std::string& modelName = "I1") {
        using namespace ZUGraphics;
        const int w = context->getScreenBuffer()->getWidth(), h = context->getScreenBuffer()->getHeight();
        group = Layer::create(context, "G1");
        layer = DoodleLayer::create(context, "L1");
        layer->setSize(static_cast<float>(w), static_cast<float>(h), 0);
        model = DoodleModel::create(context, modelName, static_cast<float>(w), static_cast<float>(h));
        group->attach(layer, -1);
        layer->attach(model, -1);
        if (!context->getMaterialManager()->request("DoodleCompositionMaterial")) {
            context->getMaterialManager()->attach("DoodleCompositionMaterial",
                                                  DoodleCompositionMaterial::create(context));
        }
    }
    std::shared_ptr<ZUGraphics::Layer> group;
    std::shared_ptr<ZUGraphics::DoodleLayer> layer;
    std::shared_ptr<ZUGraphics::DoodleModel> model;
};

// A horizontal stroke of three points through (x, y), pixels from the centre with y up.
inline std::shared_ptr<ZUGraphics::DoodleStroke> dash(const std::shared_ptr<ZUGraphics::Context>& context, float x,
                                                      float y, ZUGraphics::PenType type = ZUGraphics::PenType::NORMAL) {
    auto s = ZUGraphics::DoodleStroke::create(context, "", type, ZUMath::Color4(1, 0, 0, 1), 6, 2500.0f, true);
    s->addFirstPoint(point(x - 2, y, 0), true);
    s->addPoint(point(x, y, 1000), true);
    s->addPoint(point(x + 2, y, 2000), true);
    s->calculateGeneratedPointList();
    return s;
}

// Alpha of the pixel (x, y), pixels from the centre with y up, in an RGBA readback of width × height.
inline int alphaAt(const std::vector<uint8_t>& px, int width, int height, int x, int y) {
    return px[4 * ((height / 2 + y) * width + width / 2 + x) + 3];
}

// The container's colour attachment of the layer, read back; the target is bound again afterwards.
inline std::vector<uint8_t> readContainer(ZUGraphics::DoodleLayer& layer, int width, int height) {
    GLint previous = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &previous);
    glBindFramebuffer(GL_FRAMEBUFFER, layer.getContainer()->getId());
    std::vector<uint8_t> px = readAttachment(0, width, height);
    glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(previous));
    return px;
}

}  // namespace doodletest
