// Scene-graph nodes and the camera on the CPU: incremental and absolute transforms in both orders and spaces,
// the cached world matrix, the derived parts (flush, positive scale), hierarchy edits.
#include "ZUGraphics/engine/Camera.h"
#include "ZUGraphics/engine/Node.h"

#include <cmath>
#include <gtest/gtest.h>

namespace node_test {

namespace {

using namespace ZUGraphics;
using ZUMath::Vector3;

// An empty weak_ptr stands in for the context, so these tests run without GL, and node code they
// reach has to cope with a lock() that gives null.
std::shared_ptr<Node> makeNode(const char* name = "n") { return Node::create(std::weak_ptr<Context>(), name); }

// The tolerance absorbs rounding from the sine, the cosine and the derived parts. EXPECT lets the
// remaining components report too, but a failure names a line in here, not the calling test.
void expectVector(const Vector3& actual, const Vector3& expected) {
    EXPECT_NEAR(actual.x, expected.x, 1e-5f);
    EXPECT_NEAR(actual.y, expected.y, 1e-5f);
    EXPECT_NEAR(actual.z, expected.z, 1e-5f);
}

TEST(Node, FreshNodeDerivesIdentityParts) {
    auto node = makeNode();
    expectVector(node->getScale(TRANSFORM_SPACE_LOCAL), {1, 1, 1});
    expectVector(node->getPosition(TRANSFORM_SPACE_WORLD), {0, 0, 0});
    // The arguments are x, y, z, w, so w = 1 with the rest 0 is no rotation.
    EXPECT_EQ(node->getRotation(), ZUMath::Quaternion(0, 0, 0, 1));
}

// A node first scaled by 2 or turned 90° about z, then translated by (1, 0, 0) in either order.
struct TranslateCase {
    const char* label;
    // True turns the node by 90° about z, false scales it by 2.
    bool rotateFirst;
    TransformOrder order;
    Vector3 position;
};

class NodeTranslate : public ::testing::TestWithParam<TranslateCase> {};

// Local order applies the new step inside the frame built so far, parent order applies it outside.
// After a scale of 2, a local move by 1 covers 2 parent units. After the 90° turn, the local x
// axis points along the parent's y, so the node lands on (0, 1, 0). In parent order both cases end
// at (1, 0, 0).
TEST_P(NodeTranslate, MovesInTheFrameOfItsOrder) {
    const TranslateCase& c = GetParam();
    auto node = makeNode();
    if (c.rotateFirst) {
        node->rotate(0, 0, 1, 90, TRANSFORM_ORDER_LOCAL);
    } else {
        node->scale(2, 2, 2, TRANSFORM_ORDER_LOCAL);
    }
    node->translate(1, 0, 0, c.order);
    expectVector(node->getPosition(TRANSFORM_SPACE_LOCAL), c.position);
}

// The label becomes the suffix of the test name, so gtest needs it unique and free of spaces and
// punctuation.
INSTANTIATE_TEST_SUITE_P(Cases, NodeTranslate,
                         ::testing::Values(TranslateCase{"ScaledLocal", false, TRANSFORM_ORDER_LOCAL, {2, 0, 0}},
                                           TranslateCase{"ScaledParent", false, TRANSFORM_ORDER_PARENT, {1, 0, 0}},
                                           TranslateCase{"TurnedLocal", true, TRANSFORM_ORDER_LOCAL, {0, 1, 0}},
                                           TranslateCase{"TurnedParent", true, TRANSFORM_ORDER_PARENT, {1, 0, 0}}),
                         [](const auto& info) { return std::string(info.param.label); });

TEST(Node, ScaleAndRotateOrdersActOnDifferentFrames) {
    // Translated to (1, 0, 0) first: a parent-order scale scales the translation, a local-order one does not.
    auto parentOrder = makeNode(), localOrder = makeNode();
    // The nodes are still untransformed here, so either order would give the same start. Copying
    // the pointers into the list is fine because both copies refer to the same nodes.
    for (auto& n : {parentOrder, localOrder}) n->translate(1, 0, 0, TRANSFORM_ORDER_LOCAL);
    parentOrder->scale(3, 3, 3, TRANSFORM_ORDER_PARENT);
    localOrder->scale(3, 3, 3, TRANSFORM_ORDER_LOCAL);
    expectVector(parentOrder->getPosition(TRANSFORM_SPACE_LOCAL), {3, 0, 0});
    expectVector(localOrder->getPosition(TRANSFORM_SPACE_LOCAL), {1, 0, 0});
    expectVector(localOrder->getScale(TRANSFORM_SPACE_LOCAL), {3, 3, 3});
    // A parent-order rotation turns the translation about the parent's origin.
    auto turned = makeNode();
    turned->translate(1, 0, 0, TRANSFORM_ORDER_LOCAL);
    // The turn happens about the parent's origin and not the node's own, so it carries (1, 0, 0)
    // to (0, 1, 0). This also covers the overload taking the axis as a vector.
    turned->rotate(Vector3(0, 0, 1), 90, TRANSFORM_ORDER_PARENT);
    expectVector(turned->getPosition(TRANSFORM_SPACE_LOCAL), {0, 1, 0});
}

// A child under a parent at (10, 0, 0) with scale 2: absolute setters in local and world space.
struct AbsoluteCase {
    const char* label;
    // Applies to both setters; the values are read back in local space whichever is chosen.
    TransformSpace space;
    Vector3 position;       // given to setPosition
    Vector3 scale;          // given to setScale
    Vector3 localPosition;  // read back in local space
    Vector3 localScale;
};

class NodeAbsolute : public ::testing::TestWithParam<AbsoluteCase> {};

// The parent maps a local point p to 10 + 2p on x and 2p on y. World position (12, 4, 0) therefore
// has to be stored as ((12 - 10) / 2, 4 / 2, 0) = (1, 2, 0), and world scale 2 as 2 / 2 = 1. The
// local case stores its input unchanged.
TEST_P(NodeAbsolute, SettersHonourTheirSpace) {
    const AbsoluteCase& c = GetParam();
    auto parent = makeNode("p"), child = makeNode("c");
    parent->translate(10, 0, 0, TRANSFORM_ORDER_LOCAL);
    // Local order matters: a parent-order scale would also double the translation and put the
    // parent at x = 20.
    parent->scale(2, 2, 2, TRANSFORM_ORDER_LOCAL);
    // Attached before the setters run, since the world-space ones need the parent to convert their
    // input.
    ASSERT_TRUE(parent->attach(child, -1));
    // Set first, so that the scale and position setters have to carry it through; the quaternion
    // check at the end fails if either one drops it.
    child->setRotation(0, 0, 1, 30);
    child->setScale(c.scale, c.space);
    child->setPosition(c.position, c.space);
    expectVector(child->getPosition(TRANSFORM_SPACE_LOCAL), c.localPosition);
    expectVector(child->getScale(TRANSFORM_SPACE_LOCAL), c.localScale);
    ZUMath::Quaternion expected;
    expected.setRotation(Vector3(0, 0, 1), 30);
    const ZUMath::Quaternion rotation = child->getRotation();
    EXPECT_NEAR(rotation.z, expected.z, 1e-5f);
    EXPECT_NEAR(rotation.w, expected.w, 1e-5f);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NodeAbsolute,
    ::testing::Values(AbsoluteCase{"Local", TRANSFORM_SPACE_LOCAL, {12, 0, 0}, {2, 2, 2}, {12, 0, 0}, {2, 2, 2}},
                      AbsoluteCase{"World", TRANSFORM_SPACE_WORLD, {12, 4, 0}, {2, 2, 2}, {1, 2, 0}, {1, 1, 1}}),
    [](const auto& info) { return std::string(info.param.label); });

// With no parent, world and local space coincide. The values differ per axis so that swapped axes
// would show.
TEST(Node, RootReturnsLocalValuesInWorldSpace) {
    auto node = makeNode();
    node->setPosition(3, 4, 5, TRANSFORM_SPACE_WORLD);
    node->setScale(2, 3, 4, TRANSFORM_SPACE_WORLD);
    expectVector(node->getPosition(TRANSFORM_SPACE_WORLD), {3, 4, 5});
    expectVector(node->getScale(TRANSFORM_SPACE_WORLD), {2, 3, 4});
}

TEST(Node, WorldMatrixIsRecomputedOnlyAfterAChangeAbove) {
    auto parent = makeNode("p"), child = makeNode("c");
    parent->attach(child, -1);
    child->translate(1, 0, 0, TRANSFORM_ORDER_LOCAL);
    // Element 12 holds the x translation and 13 the y translation. This first read also fills the
    // cache.
    EXPECT_FLOAT_EQ(child->getWorldMatrix().m[12], 1.0f);
    // The cached matrix is handed back untouched while nothing changed.
    child->getWorldMatrix().m[13] = 42.0f;
    EXPECT_FLOAT_EQ(child->getWorldMatrix().m[13], 42.0f);
    // The change is made on the parent alone and has to reach the child's cache. The marker then
    // gives way to 0 + 5, while x stays at 1.
    parent->translate(0, 5, 0, TRANSFORM_ORDER_LOCAL);
    EXPECT_FLOAT_EQ(child->getWorldMatrix().m[12], 1.0f);
    EXPECT_FLOAT_EQ(child->getWorldMatrix().m[13], 5.0f);
    expectVector(child->getPosition(TRANSFORM_SPACE_WORLD), {1, 5, 0});
}

struct FlushCase {
    float component;
    float readBack;
};

class NodeRotationFlush : public ::testing::TestWithParam<FlushCase> {};

TEST_P(NodeRotationFlush, TinyComponentsReadBackAsZero) {
    const float x = GetParam().component;
    auto node = makeNode();
    // Choosing w this way keeps the quaternion at unit length; for x = 0.3 it is about 0.954.
    node->setRotation(ZUMath::Quaternion(x, 0, 0, std::sqrt(1.0f - x * x)));
    const float readBack = node->getRotation().x;
    // A flushed component has to be exactly zero and not just close to it.
    if (GetParam().readBack == 0.0f) {
        EXPECT_EQ(readBack, 0.0f);
    } else {
        EXPECT_NEAR(readBack, GetParam().readBack, 1e-6f);
    }
}

// The limit lies above 5e-6 but does not swallow 1e-5, and the negative case shows that the
// magnitude decides, not the sign.
INSTANTIATE_TEST_SUITE_P(Cases, NodeRotationFlush,
                         ::testing::Values(FlushCase{5e-6f, 0.0f}, FlushCase{-5e-6f, 0.0f}, FlushCase{1e-5f, 1e-5f},
                                           FlushCase{0.3f, 0.3f}));

TEST(Node, MirrorReadsBackAsPositiveScaleAndIsLostOnRebuild) {
    auto node = makeNode();
    node->scale(-2, 1, 1, TRANSFORM_ORDER_LOCAL);
    expectVector(node->getScale(TRANSFORM_SPACE_LOCAL), {2, 1, 1});
    // With no rotation the product of the diagonal is the determinant, here -2 · 1 · 1. The matrix
    // still holds the mirror that the derived scale no longer shows.
    EXPECT_LT(node->getLocalMatrix().m[0] * node->getLocalMatrix().m[5] * node->getLocalMatrix().m[10], 0.0f);
    // An absolute setter rebuilds the matrix from position, rotation and scale, and the scale it
    // reads is already the positive one.
    node->setPosition(1, 0, 0, TRANSFORM_SPACE_LOCAL);
    // Rebuilt from the derived parts: the determinant turns positive.
    EXPECT_GT(node->getLocalMatrix().determinant(), 0.0f);
}

TEST(Node, HierarchyEdits) {
    auto parent = makeNode("p"), a = makeNode("a"), b = makeNode("b");
    EXPECT_FALSE(parent->attach(nullptr, -1));
    ASSERT_TRUE(parent->attach(a, -1));
    // Index 0 inserts at the front, so the list goes from a to b, a. The next attach makes it b,
    // a, a, because duplicates are not filtered.
    ASSERT_TRUE(parent->attach(b, 0));
    ASSERT_TRUE(parent->attach(a, -1));  // listed twice
    ASSERT_EQ(parent->getChildrenSize(), 3u);
    EXPECT_EQ(parent->getChildren()[0], b);
    EXPECT_EQ(a->getParent().lock(), parent);
    EXPECT_TRUE(parent->detach(a));
    ASSERT_EQ(parent->getChildrenSize(), 2u);
    EXPECT_EQ(parent->getChildren()[1], a);  // only the first entry went
    EXPECT_TRUE(b->detachFromParent());
    // The first call already removed b from its parent, so both a second try and a detach from the
    // parent's side report false.
    EXPECT_FALSE(b->detachFromParent());
    EXPECT_FALSE(parent->detach(b));
}

TEST(Node, AnIndexOutsideTheChildrenAppends) {
    auto parent = makeNode("p"), a = makeNode("a"), b = makeNode("b"), c = makeNode("c");
    ASSERT_TRUE(parent->attach(a, 0));
    // Index 3 is past the single child and -2 is below zero. Neither fails or leaves a gap: the
    // list grows to a, b and then a, b, c.
    ASSERT_TRUE(parent->attach(b, 3));
    ASSERT_TRUE(parent->attach(c, -2));
    ASSERT_EQ(parent->getChildrenSize(), 3u);
    EXPECT_EQ(parent->getChildren()[1], b);
    EXPECT_EQ(parent->getChildren()[2], c);
}

TEST(Node, VisibilityNeedsBothFlags) {
    auto node = makeNode();
    EXPECT_TRUE(node->isVisible());
    node->setActive(false);
    EXPECT_FALSE(node->isVisible());
    // Restored first, so that the next check shows the second flag hiding the node by itself.
    node->setActive(true);
    node->setVisibility(false);
    EXPECT_FALSE(node->isVisible());
}

TEST(Node, PerspectiveFlagFollowsTheVector) {
    auto node = makeNode();
    // One nonzero component is enough to raise the flag, and a zero vector clears it again.
    node->setPerspective(ZUMath::Vector2(0.2f, 0.0f));
    EXPECT_TRUE(node->isPerspective());
    node->setPerspective(ZUMath::Vector2(0.0f, 0.0f));
    EXPECT_FALSE(node->isPerspective());
}

TEST(Camera, PutsTheOriginAtMinusHalfRootThree) {
    const Camera camera;
    // With w = 1 the point picks up the view matrix's translation, so the result is where the
    // world origin lies in view space: about -0.866 on z.
    const ZUMath::Vector4 eye = camera.getViewMatrix() * ZUMath::Vector4(0, 0, 0, 1);
    EXPECT_NEAR(eye.x, 0.0f, 1e-6f);
    EXPECT_NEAR(eye.y, 0.0f, 1e-6f);
    EXPECT_NEAR(eye.z, -std::sqrt(3.0f) / 2.0f, 1e-6f);
    EXPECT_NEAR(eye.w, 1.0f, 1e-6f);
}

}  // namespace

}  // namespace node_test
