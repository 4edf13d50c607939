// Shape geometry: plane corners in world units, the sphere's poles and seam, type changes, and a plane of the
// viewport's size filling clip space exactly through projection × view × model.
#include "ZUGraphics/engine/Camera.h"
#include "cutline/ZUGraphics/engine/SceneTestSupport.h"
#include "ZUGraphics/scene/Shape.h"

#include <cmath>
#include <gtest/gtest.h>

namespace shape_test {

namespace {

using namespace ZUGraphics;
using scenetest::GlScene;
using testsupport::runOnGlThread;

TEST(Shape, PlaneCornersAreHalfTheSizeInWorldUnits) {
    runOnGlThread([] {
        GlScene scene(2, 2);
        scene.context->setViewport(RectInt{0, 0, 300, 100});  // world units: pixels / 100
        auto plane = Shape::create(scene.context, "p", SHAPE_TYPE_PLANE, 200, 100);
        // 200 × 100 pixels are 2 × 1 units, so the corners lie at ±1 and ±0.5. The order is top
        // left, bottom left, top right, bottom right, which a strip turns into two triangles
        // sharing the edge between corners 1 and 2.
        const std::vector<ZUMath::Vector3> expected = {{-1, 0.5f, 0}, {-1, -0.5f, 0}, {1, 0.5f, 0}, {1, -0.5f, 0}};
        EXPECT_EQ(plane->getVertices(), expected);
        EXPECT_EQ(plane->getPrimitiveType(), static_cast<unsigned>(GL_TRIANGLE_STRIP));
        EXPECT_EQ(plane->getIndices(), (std::vector<uint16_t>{0, 1, 2, 3}));
        EXPECT_FALSE(plane->isEnableCullFace());
        // A type change rebuilds the geometry at once, here to nothing.
        plane->setShapeType(SHAPE_TYPE_NONE);
        EXPECT_TRUE(plane->getVertices().empty());
    });
}

TEST(Shape, SpherePolesAndSeam) {
    runOnGlThread([] {
        GlScene scene(2, 2);
        scene.context->setViewport(RectInt{0, 0, 100, 100});
        auto sphere = Shape::create(scene.context, "s", SHAPE_TYPE_SPHERE, 100, 100);
        const float r = 0.5f;
        const auto& v = sphere->getVertices();
        // 60 rings of 60 points; point j of ring i is at index 60 * i + j.
        ASSERT_EQ(v.size(), 3600u);
        EXPECT_EQ(sphere->getPrimitiveType(), static_cast<unsigned>(GL_TRIANGLES));
        // The first and last rings shrink to the poles: all their points share one z, +r and -r.
        for (int j = 0; j < 60; ++j) {
            EXPECT_NEAR(v[j].z, r, 1e-6f);
            EXPECT_NEAR(v[59 * 60 + j].z, -r, 1e-5f);
        }
        // The first and last points of a ring coincide but stay separate vertices, so u can run
        // from 0 to 59 / 59 = 1 without jumping back at the seam.
        for (int i = 0; i < 60; ++i) {
            EXPECT_NEAR(v[60 * i].x, v[60 * i + 59].x, 1e-5f);
            EXPECT_NEAR(v[60 * i].y, v[60 * i + 59].y, 1e-5f);
        }
        EXPECT_FLOAT_EQ(sphere->getUVs()[60 * 59 + 59].x, 59 * 0.016949153f);
        // 59 × 59 quads of two triangles: 59 * 59 * 6 = 20886. The highest index, 3599, is the
        // last vertex.
        EXPECT_EQ(sphere->getIndices().size(), 20886u);
        EXPECT_EQ(*std::max_element(sphere->getIndices().begin(), sphere->getIndices().end()), 3599);
    });
}

// The corners of a plane of the viewport's size land on ±1 in normalised device coordinates.
TEST(Shape, ViewportSizedPlaneFillsClipSpace) {
    runOnGlThread([] {
        GlScene scene(2, 2);
        scene.context->setViewport(RectInt{0, 0, 160, 90});
        auto plane = Shape::create(scene.context, "p", SHAPE_TYPE_PLANE, 160, 90);
        // Vectors are columns, so the model matrix applies first and the projection last.
        const ZUMath::Matrix pvm =
            scene.context->getProjectionMatrix() * scene.context->getCamera()->getViewMatrix() * plane->getWorldMatrix();
        // Same corner order as the plane's vertices.
        const float signs[4][2] = {{-1, 1}, {-1, -1}, {1, 1}, {1, -1}};
        for (int k = 0; k < 4; ++k) {
            const ZUMath::Vector4 clip = pvm * ZUMath::Vector4(plane->getVertices()[k], 1.0f);
            // Clip coordinates become device coordinates only after the division by w.
            EXPECT_NEAR(clip.x / clip.w, signs[k][0], 1e-5f);
            EXPECT_NEAR(clip.y / clip.w, signs[k][1], 1e-5f);
        }
    });
}

}  // namespace

}  // namespace shape_test
