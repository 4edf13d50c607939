// The material framework: the assembly of shader texts, the registry, uniform holders as the program receives them,
// the program cache shared by name, and every registered material compiled and linked with the mesh renderer.
#include "MaterialRegistry.h"
#include "ZUGraphics/engine/Context.h"
#include "ZUGraphics/engine/Model.h"
#include "ZUGraphics/engine/Renderer.h"
#include "ZUGraphics/engine/ShaderProgram.h"
#include "ZUGraphics/engine/Texture.h"
#include "ZUGraphics/materials/MaterialManager.h"
#include "ZUGraphics/scene/Shape.h"
#include "cutline/ZUGraphics/engine/SceneTestSupport.h"

#include <GLES3/gl32.h>
#include <gtest/gtest.h>
#include <android/log.h>
#include <platform/LogCapture.h>

namespace material_test {

namespace {

using namespace ZUGraphics;
using scenetest::GlScene;
using testsupport::runOnGlThread;

// The expected text has to match byte for byte. Only the #version line ends in a newline, which
// the directive needs; the rest is joined without any.
const std::string kFragmentHead =
    "#version 320 es\n"
    "precision mediump float;"
    "in highp vec2 vUV;in highp vec4 outPosition;layout(location = 0) out vec4 finalColor;";
const std::string kMainHead = "void main(){vec4 outColor;";
const std::string kMainEnd = "finalColor = outColor;}";

// A material that fills only what a test gives it.
class BareMaterial : public Material {
public:
    // The base gets an empty context, which is enough for assembling text. The constructor does
    // not build the shader, so a test has to call init() before it reads the source or hands the
    // material to a renderer.
    explicit BareMaterial(std::string declarations = "", std::string body = "")
        : Material(std::weak_ptr<Context>()), mDeclarations(std::move(declarations)), mBody(std::move(body)) {}
    // Hands over the declarations and the body, then joins them with the fixed parts. With both
    // empty the result is just the head, the opening of main and its end.
    void init() override {
        mFragShaderSource.init(mDeclarations, mBody);
        mFragShaderSource.generateFragSource(false);
    }
    // Pushes no uniforms; the uniform test sets them through its own holders.
    void render(Model*, const std::shared_ptr<ShaderProgram>&) override {}

private:
    std::string mDeclarations, mBody;
};

TEST(FragShaderSource, JoinsTheEightPartsWithNothingBetween) {
    BareMaterial bare;
    bare.init();
    // With nothing filled in, the fixed parts alone remain, so a stray separator between empty
    // parts would show up here.
    EXPECT_EQ(bare.getFragShaderString(), kFragmentHead + kMainHead + kMainEnd);
    BareMaterial filled("uniform float a;", "outColor = vec4(a);");
    filled.init();
    filled.getFragShaderSource().generateFragSource(false);  // again: not doubled
    // Declarations land at global scope before main, and the body lands after outColor is declared
    // and before it is copied to finalColor.
    EXPECT_EQ(filled.getFragShaderString(), kFragmentHead + "uniform float a;" + kMainHead + "outColor = vec4(a);" + kMainEnd);
    // The class sets no name and so keeps the default one. Every bare material shares it, and with
    // it one key in the program cache.
    EXPECT_EQ(filled.getName(), "DefaultMaterial");
    EXPECT_EQ(filled.getMaterialType(), MATERIAL_TYPE_DEFAULT);
}

TEST(VertShaderSource, AssemblesParts0142356) {
    VertShaderSource source;
    // Each part holds its own index as text, so the joined string spells out the order: part 4
    // comes before parts 2 and 3.
    for (int i = 0; i < VertShaderSource::kPartCount; ++i) source.part(i) = std::to_string(i);
    source.generateShaderSource();
    EXPECT_EQ(source.getSource(), "0142356");
}

// What the texture and colour materials draw is checked against CPU references in DrawTest; here their names.
TEST(TextureMaterial, NamesItsPrecision) {
    // Names and types need no GL, so these materials are made with an empty context and outside
    // the GL thread.
    auto high = TextureMaterial::create(std::weak_ptr<Context>(), PRECISION_HIGH);
    EXPECT_EQ(high->getName(), "TextureMaterial2");
    EXPECT_EQ(high->getMaterialType(), MATERIAL_TYPE_TEXTURE);
    // 7 is no enumerator. The name simply takes the number, and the type stays that of a texture
    // material.
    auto unknown = TextureMaterial::create(std::weak_ptr<Context>(), static_cast<Precision>(7));
    EXPECT_EQ(unknown->getName(), "TextureMaterial7");
    EXPECT_EQ(unknown->getMaterialType(), MATERIAL_TYPE_TEXTURE);
}

TEST(ColorMaterial, NamesItself) {
    auto color = ColorMaterial::create(std::weak_ptr<Context>());
    EXPECT_EQ(color->getName(), "ColorMaterial");
    EXPECT_EQ(color->getMaterialType(), MATERIAL_TYPE_COLOR);
}

// The type is an int so that a case can hold 5, which names no colour type; the test casts it.
struct ToneNameCase {
    int type;
    const char* name;
};

class ToneMaterialName : public ::testing::TestWithParam<ToneNameCase> {};

TEST_P(ToneMaterialName, ComesFromTheColourType) {
    auto tone = ToneMaterial::create(std::weak_ptr<Context>(), static_cast<DisplayColorType>(GetParam().type));
    EXPECT_EQ(tone->getName(), GetParam().name);
    // The static function and the instance have to agree, so a caller can find the name without
    // building a material.
    EXPECT_EQ(ToneMaterial::nameOf(static_cast<DisplayColorType>(GetParam().type)), GetParam().name);
    EXPECT_NE(tone->getFragShaderString().find("precision highp float;"), std::string::npos);
}

// The unknown type 5 falls back to the SDR name.
INSTANTIATE_TEST_SUITE_P(Cases, ToneMaterialName,
                         ::testing::Values(ToneNameCase{0, "ToneMaterial_SDR"}, ToneNameCase{1, "ToneMaterial_HDR"},
                                           ToneNameCase{2, "ToneMaterial_HLG"}, ToneNameCase{5, "ToneMaterial_SDR"}));

// One table serves two kinds of check. Only the field that belongs to the type is read, and the
// other one is filled with zeros.
struct ToneValueCase {
    ToneType type;
    float value;
    ZUMath::Vector3 whiteBalance;  // checked for the temperature
    float exposure;                // checked for the exposure
};

class ToneMaterialDerived : public ::testing::TestWithParam<ToneValueCase> {};

TEST_P(ToneMaterialDerived, LooksUpTheTables) {
    const ToneValueCase& c = GetParam();
    auto tone = ToneMaterial::create(std::weak_ptr<Context>(), DISPLAY_COLOR_SDR);
    // Setting the intensity also updates the derived values, which are read back straight away
    // without a draw.
    tone->setToneIntensity(c.type, c.value);
    if (c.type == TONE_WB_TEMPERATURE) {
        EXPECT_NEAR(tone->getWhiteBalance().x, c.whiteBalance.x, 1e-4f);
        EXPECT_NEAR(tone->getWhiteBalance().y, c.whiteBalance.y, 1e-4f);
        EXPECT_NEAR(tone->getWhiteBalance().z, c.whiteBalance.z, 1e-4f);
    } else {
        EXPECT_FLOAT_EQ(tone->getAdditionalExposure(), c.exposure);
    }
    // Each case has a value other than zero, and one such setting is enough to switch the tone
    // step on.
    EXPECT_TRUE(tone->checkEnableTone());
}

// The white balance gains are reciprocals, so the channel left at 1 is not raised: −100 gives
// about 1, 1.69, 5.08 and 100 gives about 1.26, 1.17, 1. The exposure table is not symmetric: 3
// gives 4, but −3 gives −16.
INSTANTIATE_TEST_SUITE_P(
    Cases, ToneMaterialDerived,
    ::testing::Values(ToneValueCase{TONE_WB_TEMPERATURE, -100, {1.0f, 1.0f / 0.591257f, 1.0f / 0.197044f}, 0},
                      ToneValueCase{TONE_WB_TEMPERATURE, 100, {1.0f / 0.790997f, 1.0f / 0.855179f, 1.0f}, 0},
                      ToneValueCase{TONE_WB_TEMPERATURE, 3, {1.0f, 1.0f / 0.986285f, 1.0f}, 0},
                      ToneValueCase{TONE_EXPOSURE, 100, {}, 10000}, ToneValueCase{TONE_EXPOSURE, 3, {}, 4},
                      ToneValueCase{TONE_EXPOSURE, -3, {}, -16}));

TEST(MaterialManager, KeepsTheFirstMaterialOfAKey) {
    MaterialManager manager{std::weak_ptr<Context>()};
    auto a = ColorMaterial::create(std::weak_ptr<Context>()), b = ColorMaterial::create(std::weak_ptr<Context>());
    EXPECT_TRUE(manager.attach("k", a));
    // A taken key refuses the second material and leaves the first in place, which the request
    // below confirms. Replacing one means detaching it first.
    EXPECT_FALSE(manager.attach("k", b));
    EXPECT_EQ(manager.request("k"), a);
    EXPECT_TRUE(manager.detach("k"));
    EXPECT_EQ(manager.request("k"), nullptr);
    // Detaching a key that is already gone still returns true, so the result does not tell whether
    // anything was removed.
    EXPECT_TRUE(manager.detach("k"));
    EXPECT_EQ(manager.request("absent"), nullptr);
}

// Every variant compiles and links with the mesh renderer: a broken shader text fails here.
class MaterialBuilds : public ::testing::TestWithParam<scenetest::MaterialVariant> {};

TEST_P(MaterialBuilds, LinksWithTheMeshRenderer) {
    // The variant is copied here and captured by value, so the work on the GL thread does not
    // depend on the fixture's parameter.
    const scenetest::MaterialVariant variant = GetParam();
    runOnGlThread([variant] {
        GlScene scene(2, 2);
        // Capturing starts before the material is made, so messages from its creation, compiling
        // and linking are all collected.
        platform::ScopedLogCapture capture;
        auto material = variant.make(scene.context);
        std::unique_ptr<MeshRenderer> renderer(MeshRenderer::create(scene.context));
        // On failure the whole fragment source is printed, since the compiler's message alone does
        // not show the joined text. The check is fatal because the lines below use the program.
        ASSERT_TRUE(renderer->setMaterial(material)) << material->getFragShaderString();
        ASSERT_NE(renderer->getCurrentShaderProgram(), nullptr);
        EXPECT_NE(renderer->getCurrentShaderProgram()->getProgramId(), 0u);
        // The cache key is the renderer's prefix followed by the material's name, so two materials
        // with different shader texts must not share a name.
        EXPECT_NE(scene.context->getShaderProgramManager()->request("Mesh" + material->getName()), nullptr);
        // A link that succeeds is not enough: a logged line of error priority or above fails the
        // variant too.
        for (const auto& line : capture.lines()) EXPECT_LT(line.priority, ANDROID_LOG_ERROR) << line.message;
    });
}

INSTANTIATE_TEST_SUITE_P(All, MaterialBuilds, ::testing::ValuesIn(scenetest::allMaterialVariants()),
                         [](const auto& info) { return info.param.label; });

TEST(Renderer, SharesOneProgramPerMaterialNameAndCachesNoBrokenOne) {
    runOnGlThread([] {
        GlScene scene(2, 2);
        auto programs = scene.context->getShaderProgramManager();
        // The count is taken first and only differences are compared, so programs that the context
        // already holds do not matter.
        const size_t before = programs->requestAll().size();
        auto a = TextureMaterial::create(scene.context, PRECISION_HIGH);
        auto b = TextureMaterial::create(scene.context, PRECISION_HIGH);
        std::unique_ptr<MeshRenderer> first(MeshRenderer::create(scene.context)), second(MeshRenderer::create(scene.context));
        ASSERT_TRUE(first->setMaterial(a));
        ASSERT_TRUE(second->setMaterial(b));
        // Two materials and two renderers, but one name: the second renderer finds the program
        // under the key and adds none, so the count rises by one.
        EXPECT_EQ(first->getCurrentShaderProgram(), second->getCurrentShaderProgram());
        EXPECT_EQ(programs->requestAll().size(), before + 1);
        EXPECT_NE(programs->request("MeshTextureMaterial2"), nullptr);

        // A text that does not compile: no program current, none cached, and the failure reported.
        auto broken = std::make_shared<BareMaterial>("", "outColor = nonsense;");
        broken->init();
        // Unlike an expired material, one that fails to build also clears the current program, so
        // the renderer does not go on drawing with the previous shader.
        EXPECT_FALSE(first->setMaterial(broken));
        EXPECT_EQ(first->getCurrentShaderProgram(), nullptr);
        // The key is the Mesh prefix plus the default name that a bare material keeps. Caching the
        // failure would pass it on to later materials of that name.
        EXPECT_EQ(programs->request("MeshDefaultMaterial"), nullptr);
        EXPECT_EQ(programs->requestAll().size(), before + 1);
        // An expired material keeps the current program.
        ASSERT_TRUE(first->setMaterial(a));
        EXPECT_FALSE(first->setMaterial(std::weak_ptr<Material>()));
        EXPECT_EQ(first->getCurrentShaderProgram(), programs->request("MeshTextureMaterial2"));
    });
}

// Uniform holders as the program reads them back; a name not in the program (location −1) sets nothing.
TEST(RenderProperty, PushesWithTheCachedLocations) {
    runOnGlThread([] {
        GlScene scene(2, 2);
        // The body reads every declared uniform, because a linker may drop an unused one and its
        // location would then be −1.
        auto material = std::make_shared<BareMaterial>(
            "uniform bool uB;uniform int uI;uniform float uF;uniform float uA[3];uniform vec2 uV2;uniform vec3 uV3;"
            "uniform vec4 uC;uniform mat4 uM;uniform sampler2D uT0;uniform sampler2D uT1;",
            "outColor = uC + vec4(uV2, 0.0, 0.0) + vec4(uV3, uF + uA[2]) + uM[3] + texture(uT0, vUV) + "
            "texture(uT1, vUV) + vec4(uB ? 1.0 : 0.0) + vec4(float(uI));");
        material->init();
        std::unique_ptr<MeshRenderer> renderer(MeshRenderer::create(scene.context));
        ASSERT_TRUE(renderer->setMaterial(material));
        auto program = renderer->getCurrentShaderProgram();
        // The glUniform calls act on the program in use, so it is made current before any holder
        // renders.
        program->useProgram();
        const GLuint id = program->getProgramId();

        RenderBool b; b.setName("uB"); b.setValue(true); b.render(program);
        RenderInt i; i.setName("uI"); i.setValue(-7); i.render(program);
        RenderFloat f; f.setName("uF"); f.setValue(0.25f); f.render(program);
        float values[3] = {1, 2, 3};
        // The array is passed as a bare pointer, which carries no length, so the count is set as
        // well; with 3 the last element, uA[2], is covered.
        RenderFloatArray a; a.setName("uA"); a.setValue(values); a.setCount(3); a.render(program);
        RenderVector2 v2; v2.setName("uV2"); v2.setValue({1, 2}); v2.render(program);
        RenderVector3 v3; v3.setName("uV3"); v3.setValue({3, 4, 5}); v3.render(program);
        RenderColor4 c; c.setName("uC"); c.setValue({0.1f, 0.2f, 0.3f, 0.4f}); c.render(program);
        RenderMatrix m; m.setName("uM");
        ZUMath::Matrix value;
        // Every element differs, so a transposed upload would be noticed: element 1 would come
        // back as 4.
        for (int k = 0; k < 16; ++k) value.m[k] = static_cast<float>(k);
        m.setValue(value);
        m.render(program);
        auto texture = scenetest::makeTexture(1, 1, {0, 0, 0, 0});
        // Both holders share one texture but use different units. What the sampler uniform stores
        // is the unit, 0 or 1, not the texture's id.
        RenderTexture2D t0, t1;
        t0.setName("uT0"); t0.setValue(texture); t0.setUnit(0); t0.render(program);
        t1.setName("uT1"); t1.setValue(texture); t1.setUnit(1); t1.render(program);
        RenderFloat missing; missing.setName("uNotThere"); missing.setValue(1.0f); missing.render(program);
        EXPECT_EQ(program->getUniformLocation("uNotThere"), -1);
        // GL ignores an upload to location −1 without raising an error, so the missing name leaves
        // no trace here.
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));

        // Locations are asked from GL directly, so a wrong location cached by a holder cannot hide
        // itself in the check.
        auto at = [&](const char* name) { return glGetUniformLocation(id, name); };
        GLint iv[1];
        // GL hands a bool uniform back as an integer, 1 for true.
        glGetUniformiv(id, at("uB"), iv); EXPECT_EQ(iv[0], 1);
        glGetUniformiv(id, at("uI"), iv); EXPECT_EQ(iv[0], -7);
        glGetUniformiv(id, at("uT0"), iv); EXPECT_EQ(iv[0], 0);
        glGetUniformiv(id, at("uT1"), iv); EXPECT_EQ(iv[0], 1);
        GLfloat fv[16];
        glGetUniformfv(id, at("uF"), fv); EXPECT_FLOAT_EQ(fv[0], 0.25f);
        // An element has a location of its own; reading the last one shows that the whole array
        // arrived.
        glGetUniformfv(id, at("uA[2]"), fv); EXPECT_FLOAT_EQ(fv[0], 3.0f);
        glGetUniformfv(id, at("uV3"), fv); EXPECT_FLOAT_EQ(fv[2], 5.0f);
        glGetUniformfv(id, at("uC"), fv); EXPECT_FLOAT_EQ(fv[3], 0.4f);
        glGetUniformfv(id, at("uM"), fv);
        for (int k = 0; k < 16; ++k) EXPECT_FLOAT_EQ(fv[k], static_cast<float>(k)) << k;  // untransposed
        GLint active = 0;
        glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
        // Rendering a texture holder switches the active unit and does not restore it, so the last
        // one rendered, uT1, leaves unit 1 active. Code that binds a texture afterwards has to
        // choose its unit.
        EXPECT_EQ(active, GL_TEXTURE1);
        // A holder can be used again: after a new value, a second render overwrites the first one
        // in the program.
        b.setValue(false);
        b.render(program);
        glGetUniformiv(id, at("uB"), iv); EXPECT_EQ(iv[0], 0);
    });
}

}  // namespace

}  // namespace material_test
