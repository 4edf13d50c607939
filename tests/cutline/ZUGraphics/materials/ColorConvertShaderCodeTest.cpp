// The colour library on the GPU: each piece runs over a strip of inputs into an RGBA32F frame buffer and is read
// back as floats against a double-precision CPU reference (relative error ≤ 1e-4), branch edges included.
#include "ColourReference.h"
#include "ZUGraphics/materials/ColorConvertShaderCode.h"

#include <GLES3/gl32.h>
#include <functional>
#include <gtest/gtest.h>
#include <support/GlThread.h>
#include <vector>

namespace color_convert_shader_code_test {

namespace {

using colourref::Rgb;
namespace code = ColorConvertShaderCode;

// Width of the frame buffer and length of uIn, so texel i holds the result for input i. The upload
// buffer in runOnGpu has room for this many vec3s, so callers must pass no more; strip() produces
// exactly this many.
constexpr int kStrip = 64;
constexpr double kRelativeTolerance = 1e-4;
constexpr double kToleranceFloor = 1e-3;  // below it the tolerance is absolute: 1e-7

using Uniforms = std::function<void(GLuint program)>;

// Draws `expression` (a vec3 of the input vec3 c) for each input and returns the results.
std::vector<Rgb> runOnGpu(const std::string& library, const std::string& expression, const std::vector<Rgb>& inputs,
                          const Uniforms& uniforms) {
    // An ASSERT_ that fails inside the lambda below returns from the lambda only. This vector then
    // comes back empty, which is why callers compare its size with the inputs before indexing it.
    std::vector<Rgb> out;
    testsupport::runOnGlThread([&] {
        // GL calls act on the context that is current on the calling thread, so everything from
        // here to the read-back and the deletes stays in this one lambda.
        testsupport::GlContext gl;
        ASSERT_TRUE(gl.ok());
        // #version has to come first, and the library text sits before main so that the expression
        // can call its functions. gl_FragCoord.x is a pixel centre, so texel 3 sees 3.5, which
        // int() truncates to index 3.
        const std::string fs = "#version 320 es\nprecision highp float;precision highp int;" + library +
                               "uniform vec3 uIn[" + std::to_string(kStrip) +
                               "];in vec2 vUv;layout(location = 0) out vec4 outColor;"
                               "void main(){vec3 c = uIn[int(gl_FragCoord.x)];outColor = vec4(" +
                               expression + ", 1.0);}";
        const GLuint program = testsupport::buildFullScreenProgram(fs);
        ASSERT_NE(program, 0u);
        GLuint texture = 0, fb = 0;
        glGenTextures(1, &texture);
        glBindTexture(GL_TEXTURE_2D, texture);
        // Float storage keeps results above 1 and small differences. An 8-bit target would clamp
        // to 0..1 and round to steps of 1/255, about 0.004, far coarser than the tolerance of
        // 1e-4.
        glTexStorage2D(GL_TEXTURE_2D, 1, GL_RGBA32F, kStrip, 1);
        glGenFramebuffers(1, &fb);
        glBindFramebuffer(GL_FRAMEBUFFER, fb);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
        ASSERT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));
        glViewport(0, 0, kStrip, 1);
        // glUniform* writes to the program in use, so this has to come before uIn and before the
        // uniforms callback.
        glUseProgram(program);
        // Zero-filled, because the whole array of kStrip vectors is uploaded even when there are
        // fewer inputs.
        std::vector<float> in(kStrip * 3, 0.0f);
        for (size_t i = 0; i < inputs.size(); ++i) {
            for (int k = 0; k < 3; ++k) in[i * 3 + k] = static_cast<float>(inputs[i][k]);
        }
        glUniform3fv(glGetUniformLocation(program, "uIn"), kStrip, in.data());
        if (uniforms) uniforms(program);
        testsupport::drawFullScreen(program);
        std::vector<float> pixels(kStrip * 4);
        glReadPixels(0, 0, kStrip, 1, GL_RGBA, GL_FLOAT, pixels.data());
        // Only texels that had an input are returned. The alpha is the constant 1.0 from the
        // shader and is dropped.
        for (size_t i = 0; i < inputs.size(); ++i) out.push_back({pixels[i * 4], pixels[i * 4 + 1], pixels[i * 4 + 2]});
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glDeleteFramebuffers(1, &fb);
        glDeleteTextures(1, &texture);
        glDeleteProgram(program);
    });
    return out;
}

// Inputs as the GPU sees them (floats), so branch edges fall on the same side in the reference.
std::vector<Rgb> asFloats(std::vector<Rgb> inputs) {
    for (Rgb& c : inputs) {
        for (double& v : c) v = static_cast<float>(v);
    }
    return inputs;
}

// A ramp of 0..top with the three channels apart, and the given edge values as greys.
std::vector<Rgb> strip(double top, std::vector<double> edges) {
    // The edges come first and the ramp fills the rest, so the total stays at kStrip. With two
    // edges the ramp has 62 steps, from (0, 0, top) to (top, 0.7 * top, 0). Dividing by ramp - 1
    // makes the last step hit top, and needs room for at least two ramp entries.
    std::vector<Rgb> inputs;
    for (double e : edges) inputs.push_back({e, e, e});
    const int ramp = kStrip - static_cast<int>(inputs.size());
    for (int i = 0; i < ramp; ++i) {
        const double v = top * i / (ramp - 1);
        inputs.push_back({v, v * 0.7, top - v});
    }
    return asFloats(inputs);
}

// The reference runs on the same float-rounded inputs that were uploaded. The size check also
// catches a GPU run that stopped early and returned nothing.
void expectClose(const std::vector<Rgb>& inputs, const std::vector<Rgb>& gpu, const std::function<Rgb(const Rgb&)>& cpu) {
    ASSERT_EQ(gpu.size(), inputs.size());
    for (size_t i = 0; i < inputs.size(); ++i) {
        const Rgb ref = cpu(inputs[i]);
        for (int k = 0; k < 3; ++k) {
            // A reference of 0.5 allows an error of 5e-5. Without the floor, a reference of
            // exactly 0 would demand a bit-exact result.
            const double tolerance = kRelativeTolerance * std::max(std::fabs(ref[k]), kToleranceFloor);
            EXPECT_NEAR(gpu[i][k], ref[k], tolerance)
                << "input " << inputs[i][0] << ", " << inputs[i][1] << ", " << inputs[i][2] << " channel " << k;
        }
    }
}

struct PieceCase {
    const char* name;
    // Points at the library text without copying it, so the string must outlive the test case.
    const std::string* library;
    const char* expression;
    // Upper end of the ramp that strip() builds; the edges are added as greys in front of it.
    double top;
    std::vector<double> edges;
    std::function<Rgb(const Rgb&)> cpu;
    // May be null for pieces that read no uniforms; runOnGpu then skips the call.
    Uniforms uniforms;
};

class ColourLibraryPiece : public ::testing::TestWithParam<PieceCase> {};

TEST_P(ColourLibraryPiece, MatchesTheReference) {
    const PieceCase& c = GetParam();
    const std::vector<Rgb> inputs = strip(c.top, c.edges);
    expectClose(inputs, runOnGpu(*c.library, c.expression, inputs, c.uniforms), c.cpu);
}

// Equals 1.2 + 0.42 * log10(0.2), the exponent executeTone in CpuTone.h computes for 200 nits.
// Together with 1.2 it tests a gamma on each side of 1. Both give negative powers, 0.906 - 1 =
// -0.094 and (1 - 1.2) / 1.2 = -0.167, so black has to take the guarded path.
constexpr double kHlgGamma = 0.9064326;
constexpr double kOutputGamma = 1.2;
const double kTwelfth = 1.0 / 12.0;

// The HLG edges straddle the branch points 0.5 and 1/12. Offsets of 1e-7 are wider than the float
// spacing there, so they survive asFloats as separate values. The OOTF lambdas cast the gamma to
// float on both sides, so that shader and reference raise to the same power. The grey 1.0 in the
// gamut cases checks that white stays white, since each matrix row sums to 1.
INSTANTIATE_TEST_SUITE_P(
    Pieces, ColourLibraryPiece,
    ::testing::Values(
        PieceCase{"DeGamma22", &code::deGamma_22, "deGamma_22(c)", 1.0, {0.0, 1.0},
                  [](const Rgb& c) { return colourref::each(c, colourref::deGamma22); }, nullptr},
        PieceCase{"Gamma22", &code::gamma_22, "gamma_22(c)", 1.0, {0.0, 1.0},
                  [](const Rgb& c) { return colourref::each(c, colourref::gamma22); }, nullptr},
        PieceCase{"DeGammaPQ", &code::deGamma_PQ, "deGamma_PQ(c)", 1.0, {0.0, 0.508, 0.752, 1.0},
                  [](const Rgb& c) { return colourref::each(c, colourref::pqEotf); }, nullptr},
        PieceCase{"GammaPQ", &code::gamma_PQ, "gamma_PQ(c)", 1.0, {0.0, 0.01, 0.1, 1.0},
                  [](const Rgb& c) { return colourref::each(c, colourref::pqInverseEotf); }, nullptr},
        PieceCase{"DeGammaHLG", &code::deGamma_HLG, "deGamma_HLG(c)", 1.0, {0.0, 0.5, 0.5000001, 0.4999999, 1.0},
                  [](const Rgb& c) { return colourref::each(c, colourref::hlgInverseOetf); }, nullptr},
        PieceCase{"GammaHLG", &code::gamma_HLG, "gamma_HLG(c)", 1.0, {0.0, kTwelfth, kTwelfth + 1e-7, kTwelfth - 1e-7, 1.0},
                  [](const Rgb& c) { return colourref::each(c, colourref::hlgOetf); }, nullptr},
        PieceCase{"InputOOTF", &code::inputOOTF, "inputOOTF(c)", 1.0, {0.0, 1.0},
                  [](const Rgb& c) { return colourref::ootf(c, static_cast<float>(kHlgGamma)); },
                  [](GLuint p) { glUniform1f(glGetUniformLocation(p, "uInputOOTF"), static_cast<float>(kHlgGamma)); }},
        PieceCase{"OutputOOTF", &code::outputOOTF, "outputOOTF(c)", 1.0, {0.0, 1.0},
                  [](const Rgb& c) { return colourref::inverseOotf(c, static_cast<float>(kOutputGamma)); },
                  [](GLuint p) { glUniform1f(glGetUniformLocation(p, "uOutputOOTF"), static_cast<float>(kOutputGamma)); }},
        PieceCase{"Bt709To2020", &code::gamutFromBT709toBT2020, "gamutFromBT709toBT2020(c)", 1.0, {1.0},
                  [](const Rgb& c) { return colourref::mul(colourref::kBt709To2020, c); }, nullptr},
        PieceCase{"Bt2020To709", &code::gamutFromBT2020toBT709, "gamutFromBT2020toBT709(c)", 1.0, {1.0},
                  [](const Rgb& c) { return colourref::mul(colourref::kBt2020To709, c); }, nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

// The static mapper with the (1000, 200) curve: below and at the knee nothing changes, above it rolls off.
TEST(ColourLibraryToneMapper, StaticCurveRollsOffAboveTheKnee) {
    // The two parts of the curve meet at the knee: 0.2475312 - 0.0588214 / (0.005 + 0.2375313) is
    // 0.005 again. Full input gives 0.2475312 - 0.0588214 / 1.2375313 = 0.2. Changing one constant
    // alone opens a step at the knee.
    const float pr = 0.005f, ga = 0.0588214f, al = -0.2375313f, be = 0.2475312f;
    const colourref::StaticCurve curve{pr, ga, al, be};
    // 0.0049 and 0.0051 lie on either side of the knee. 1.5 tests the clamp of the peak: the ratio
    // is taken at 1, so the result is 1.5 * 0.2 = 0.3.
    const std::vector<Rgb> inputs = strip(1.0, {0.0, pr, 0.0049, 0.0051, 1.0, 1.5});
    const auto gpu = runOnGpu(code::gamutToneMapHdr10, "toneMapHDR10(c)", inputs, [&](GLuint p) {
        glUniform1i(glGetUniformLocation(p, "uEnableHDR10Plus"), 0);
        glUniform1f(glGetUniformLocation(p, "uStaticCurvePR"), pr);
        glUniform1f(glGetUniformLocation(p, "uStaticCurveGA"), ga);
        glUniform1f(glGetUniformLocation(p, "uStaticCurveAL"), al);
        glUniform1f(glGetUniformLocation(p, "uStaticCurveBE"), be);
    });
    expectClose(inputs, gpu, [&](const Rgb& c) { return colourref::toneMapHdr10(c, curve); });
}

// The dynamic mapper for every anchor count: the Bezier of degree K + 1 for K = 3..15, a straight line otherwise.
class ColourLibraryBezier : public ::testing::TestWithParam<int> {};

TEST_P(ColourLibraryBezier, DynamicCurveFollowsTheBernsteinPolynomial) {
    // The knee is rounded to float before it is stored as double, so the reference uses the very
    // values the uniforms carry.
    colourref::DynamicCurve curve{static_cast<float>(0.25), static_cast<float>(0.4), GetParam(), {}};
    float anchors[15];
    for (int i = 0; i < 15; ++i) {
        // Anchors rise from about 0.098 to 0.855, all different, so an anchor used at the wrong
        // index shows up in the result.
        anchors[i] = static_cast<float>(0.9 * std::pow((i + 1) / 16.0, 0.8));
        curve.anchors[i] = anchors[i];
    }
    // 0.25 is the knee itself and takes the linear part; 0.2500001 is still above it as a float
    // and takes the curve.
    const std::vector<Rgb> inputs = strip(1.0, {0.0, 0.25, 0.2500001, 1.0});
    const auto gpu = runOnGpu(code::gamutToneMapHdr10, "toneMapHDR10Plus(c)", inputs, [&](GLuint p) {
        glUniform1i(glGetUniformLocation(p, "uEnableHDR10Plus"), 1);
        glUniform1f(glGetUniformLocation(p, "uDynamicKneeX"), static_cast<float>(curve.kneeX));
        glUniform1f(glGetUniformLocation(p, "uDynamicKneeY"), static_cast<float>(curve.kneeY));
        glUniform1i(glGetUniformLocation(p, "uDynamicCurveSize"), curve.count);
        // All 15 anchors are uploaded whatever the count, so uDynamicCurveSize alone has to decide
        // how many take part.
        glUniform1fv(glGetUniformLocation(p, "uDynamicCurve"), 15, anchors);
    });
    expectClose(inputs, gpu, [&](const Rgb& c) { return colourref::toneMapHdr10Plus(c, curve); });
}

// Range excludes its end, so the counts are 0 to 16: 0, 1, 2 and 16 cover the straight line on
// both sides of 3..15.
INSTANTIATE_TEST_SUITE_P(AnchorCounts, ColourLibraryBezier, ::testing::Range(0, 17));

// SDR to PQ or HLG and back through the composites (and the filter ones after the building blocks they need)
// returns the colour: the scales of each pair undo each other (HLG with system gamma 1: above 1 the inverse OOTF
// would push highlights past the OETF's clamp).
struct RoundTripCase {
    const char* name;
    // Held by value, unlike the pointer in PieceCase, because each case joins two texts into a
    // temporary string.
    std::string library;
    float scaleUp, scaleDown, gamma;
};

class ColourLibraryRoundTrip : public ::testing::TestWithParam<RoundTripCase> {};

TEST_P(ColourLibraryRoundTrip, SdrComesBack) {
    const RoundTripCase& c = GetParam();
    const std::vector<Rgb> inputs = strip(1.0, {0.0, 1.0});
    // The same expression is compiled for each case, so the PQ, HLG and filter texts all have to
    // provide functions with these two names.
    const auto gpu = runOnGpu(c.library, "hdrToSdr(sdrToHdr(c))", inputs, [&](GLuint p) {
        // GL ignores a glUniform call for location -1, so this one set of uniforms can serve
        // libraries that do not declare all of them.
        glUniform1f(glGetUniformLocation(p, "uOutputScaleUp"), c.scaleUp);
        glUniform1f(glGetUniformLocation(p, "uInputScaleDown"), c.scaleDown);
        glUniform1f(glGetUniformLocation(p, "uOutputScaleDown"), 1.0f);
        glUniform1f(glGetUniformLocation(p, "uInputOOTF"), c.gamma);
        glUniform1f(glGetUniformLocation(p, "uOutputOOTF"), c.gamma);
        glUniform1i(glGetUniformLocation(p, "uEnableHDR10Plus"), 0);
        // The peak is clamped to 1 and the static curve starts only above this knee, so a knee of
        // 1 leaves colours unchanged and the other curve uniforms need no values.
        glUniform1f(glGetUniformLocation(p, "uStaticCurvePR"), 1.0f);
    });
    ASSERT_EQ(gpu.size(), inputs.size());
    // Compared in linear light: the six-digit matrices are inverses to about 1e-4, and gamma 2.2 would magnify
    // float noise just above black.
    constexpr double kMatrixRoundTrip = 2e-4;
    for (size_t i = 0; i < inputs.size(); ++i) {
        for (int k = 0; k < 3; ++k) {
            // Example of the magnification: a linear error of 1e-4 at black would read as
            // 0.0001^(1/2.2), about 0.015, once gamma encoded.
            EXPECT_NEAR(colourref::deGamma22(gpu[i][k]), colourref::deGamma22(inputs[i][k]), kMatrixRoundTrip)
                << i << " " << k;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Composites, ColourLibraryRoundTrip,
    ::testing::Values(RoundTripCase{"Pq", code::sdrToHdr + code::hdrToSdr, 0.02f, 50.0f, 1.0f},
                      RoundTripCase{"Hlg", code::sdrToHlg + code::hlgToSdr, 1.0f, 1.0f, 1.0f},
                      RoundTripCase{"FilterPq", code::toneHdr + code::filterHdr, 0.02f, 50.0f, 1.0f},
                      RoundTripCase{"FilterHlg", code::toneHlg + code::filterHlg, 1.0f, 1.0f, 1.0f}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace

}  // namespace color_convert_shader_code_test
