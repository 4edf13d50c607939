// The transition materials drawn on a plane filling a small target, red as the outgoing and blue as the
// incoming picture (opaque and half transparent, for the premultiplication), at weights 0 to 1 against a CPU
// reference per pixel centre, edge rows and columns included.
#include "PlaneDraw.h"
#include "ZUGraphics/engine/Texture.h"
#include "ZUGraphics/materials/TransitionMaterial.h"

#include <algorithm>
#include <cmath>
#include <functional>

namespace transition_material_test {

namespace {

using namespace ZUGraphics;
using planedraw::Rgba;
using scenetest::GlScene;
using testsupport::runOnGlThread;

// Eight pixels put the centres at odd multiples of 1/8 in device coordinates, so over the full
// plane nx and ny are odd sixteenths. The quarter-step weights therefore never land on a centre
// there, and rounding at a moving edge cannot decide a pixel.
constexpr int kSize = 8;
// Clip-space half extent of a plane filling the viewport: w of the camera's z = 0 plane.
const float kClipHalf = std::sqrt(3.0f) / 2.0f;
// These fractions are exact in binary floating point. Weight 0.5 is the point where the fade swaps
// pictures, and 0 and 1 check that one picture alone remains.
constexpr float kWeights[] = {0.0f, 0.25f, 0.5f, 0.75f, 1.0f};

enum Kind { FADE, DISSOLVE, SLIDE, WIPE };

struct TransitionCase {
    const char* label;
    Kind kind;
    // A raw number cast to SlideType or WipeType in make(); fades and dissolves ignore it. Values
    // without a branch in reference() are allowed and expect the outgoing picture.
    int type;
    bool translucent;
    float boundaryScale;  // the material's rectangle as a fraction of the plane
};

struct Colour {
    float r, g, b, a;
};

// The reference of one pixel centre at normalised device coordinates (x, y).
Rgba reference(const TransitionCase& c, float weight, float x, float y) {
    // Colours are straight, not premultiplied; the multiplication by alpha happens once, in the
    // lambda below.
    const Colour A{1, 0, 0, c.translucent ? 128 / 255.0f : 1.0f}, B{0, 0, 1, c.translucent ? 128 / 255.0f : 1.0f};
    // Multiplies colour by alpha but reports alpha as 255. Half transparent red thus becomes 128,
    // 0, 0, 255.
    auto opaque = [](const Colour& k) {
        return Rgba{int(std::lround(k.r * k.a * 255)), int(std::lround(k.g * k.a * 255)),
                    int(std::lround(k.b * k.a * 255)), 255};
    };
    // The fade passes through black: the outgoing picture is gone by weight 0.5 and the incoming
    // one starts from there. At 0.25 a1 is 0.5 and a2 is 0, at 0.5 both are 0, at 0.75 a2 is 0.5.
    // With half transparent input the red at 0.25 is 0.5 * 128 = 64.
    if (c.kind == FADE) {
        const float a1 = weight < 0.5f ? 1 - 2 * weight : 0.0f, a2 = weight < 0.5f ? 0.0f : 2 * (weight - 0.5f);
        return opaque({A.r * a1 + B.r * a2, 0, A.b * a1 + B.b * a2, A.a});
    }
    if (c.kind == DISSOLVE) {
        // Plain linear interpolation of straight colour and alpha: weight 0.25 gives red 0.75 and
        // blue 0.25, or 191 and 64 when opaque.
        auto mix = [weight](float p, float q) { return p + (q - p) * weight; };
        return opaque({mix(A.r, B.r), 0, mix(A.b, B.b), mix(A.a, B.a)});
    }
    const float s = c.boundaryScale;
    // With a scale of 0.5 the centres at ±0.375 are inside and those at ±0.625 outside, so the
    // middle 4 by 4 pixels belong to the transition.
    if (x < -s || x > s || y < -s || y > s) return {0, 0, 0, 0};
    const float nx = (x + s) / (2 * s), ny = (y + s) / (2 * s);
    bool incoming = false;
    if (c.kind == SLIDE) {
        // Type 0 opens along y and type 1 along x, both from the middle outwards: weight 0.5
        // covers 0.25 to 0.75. The limits must be inclusive, because in the half-size rectangle
        // weight 0.25 gives 0.375 to 0.625, exactly two pixel centres.
        const float n = c.type == 0 ? ny : nx;
        incoming = (c.type == 0 || c.type == 1) && n >= 0.5f - 0.5f * weight && n <= 0.5f * weight + 0.5f;
    } else {
        // Each type uncovers the incoming picture from one side. For type 0 at weight 0.25 the
        // columns at 1/16 and 3/16 show it; for type 1 it is those at 13/16 and 15/16. An unlisted
        // type leaves incoming false.
        switch (c.type) {
            case 0: incoming = !(nx > weight); break;
            case 1: incoming = !(nx < 1 - weight); break;
            case 2: incoming = !(ny > weight); break;
            case 3: incoming = !(ny < 1 - weight); break;
            default: break;
        }
    }
    return opaque(incoming ? B : A);
}

std::shared_ptr<TransitionMaterial> make(const TransitionCase& c, const std::weak_ptr<Context>& context) {
    // The materials take their rectangle in clip-space units before the division by w, while the
    // reference works after it. Scaling by kClipHalf keeps both describing the same pixels.
    const float e = c.boundaryScale * kClipHalf;
    switch (c.kind) {
        case FADE: return FadeMaterial::create(context);
        case DISSOLVE: return DissolveMaterial::create(context);
        case SLIDE: {
            auto m = SlideMaterial::create(context);
            m->setSlideType(static_cast<SlideType>(c.type));
            m->setSlideBoundary(e, -e, -e, e);
            return m;
        }
        case WIPE: {
            auto m = WipeMaterial::create(context);
            m->setWipeType(static_cast<WipeType>(c.type));
            m->setWipeBoundary(e, -e, -e, e);
            return m;
        }
    }
    return nullptr;
}

class TransitionMaterialDraw : public ::testing::TestWithParam<TransitionCase> {};

TEST_P(TransitionMaterialDraw, MatchesTheCpuReferenceAtEveryWeight) {
    const TransitionCase c = GetParam();
    runOnGlThread([&c] {
        GlScene scene(kSize, kSize);
        const uint8_t alpha = c.translucent ? 128 : 255;
        auto material = make(c, scene.context);
        // A single texel gives the same colour wherever it is sampled, so differences can come
        // from the weighting and not from texture coordinates.
        material->setFirstTexture(scenetest::makeTexture(1, 1, {255, 0, 0, alpha}));
        material->setSecondTexture(scenetest::makeTexture(1, 1, {0, 0, 255, alpha}));
        // One material serves all weights, so a value left over from the previous weight would
        // show up as a mismatch.
        for (float weight : kWeights) {
            material->setWeight(weight);
            glClearColor(0.2f, 0.2f, 0.2f, 0.2f);  // what a fragment left unwritten would show
            glClear(GL_COLOR_BUFFER_BIT);
            const std::vector<uint8_t> pixels = planedraw::drawPlane(scene, kSize, kSize, material, [](Shape&) {});
            std::vector<Rgba> expected;
            for (int y = 0; y < kSize; ++y) {
                for (int x = 0; x < kSize; ++x) {
                    // Row and column 0 have their centre at 1/8 - 1 = -0.875. The list is filled
                    // row by row with the lowest y first and has to match the order of the pixels
                    // read back.
                    expected.push_back(reference(c, weight, (2 * x + 1) / float(kSize) - 1, (2 * y + 1) / float(kSize) - 1));
                }
            }
            planedraw::expectPixels(pixels, expected, kSize, 1, "weight " + std::to_string(weight));
        }
    });
}

// The labels become test names, so they must be unique and free of spaces or punctuation. Types 5
// and 9 have no branch in the reference and check that the outgoing picture stays at all weights.
INSTANTIATE_TEST_SUITE_P(
    Cases, TransitionMaterialDraw,
    ::testing::Values(TransitionCase{"Fade", FADE, 0, false, 1.0f}, TransitionCase{"FadeTranslucent", FADE, 0, true, 1.0f},
                      TransitionCase{"Dissolve", DISSOLVE, 0, false, 1.0f},
                      TransitionCase{"DissolveTranslucent", DISSOLVE, 0, true, 1.0f},
                      TransitionCase{"SlideHorizontal", SLIDE, 0, false, 1.0f},
                      TransitionCase{"SlideVertical", SLIDE, 1, true, 1.0f},
                      TransitionCase{"SlideOtherType", SLIDE, 5, false, 1.0f},
                      TransitionCase{"WipeLeft", WIPE, 0, false, 1.0f}, TransitionCase{"WipeRight", WIPE, 1, true, 1.0f},
                      TransitionCase{"WipeBottom", WIPE, 2, false, 1.0f}, TransitionCase{"WipeTop", WIPE, 3, false, 1.0f},
                      TransitionCase{"WipeOtherType", WIPE, 9, false, 1.0f},
                      // Fragments outside the rectangle come out transparent black, not undefined.
                      TransitionCase{"SlideInsideThePlane", SLIDE, 1, false, 0.5f},
                      TransitionCase{"WipeInsideThePlane", WIPE, 0, false, 0.5f}),
    [](const auto& info) { return std::string(info.param.label); });

}  // namespace

}  // namespace transition_material_test
