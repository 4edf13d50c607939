// Shaders and programs compiled and linked on the Mesa context: caching, failures and the location cache.
#include "ZUGraphics/engine/Context.h"
#include "ZUGraphics/engine/Shader.h"
#include "ZUGraphics/engine/ShaderProgram.h"

#include <gtest/gtest.h>
#include <platform/LogCapture.h>
#include <support/GlThread.h>

namespace shader_program_test {

namespace {

using namespace ZUGraphics;
using testsupport::runOnGlThread;

constexpr const char* kVertex = "#version 320 es\nin vec4 aPosition;\nvoid main() { gl_Position = aPosition; }\n";
// uColor feeds the output, so it stays an active uniform; a linker may drop an unused one, and its
// location would then be -1.
constexpr const char* kFragment =
    "#version 320 es\nprecision mediump float;\nuniform vec4 uColor;\nout vec4 o;\nvoid main() { o = uColor; }\n";
// Compiles as well as kFragment does, so getting the first shader back for this text shows that
// the name alone decides a cache hit.
constexpr const char* kOtherFragment =
    "#version 320 es\nprecision mediump float;\nout vec4 o;\nvoid main() { o = vec4(1.0); }\n";

TEST(ShaderManager, CachesByNameCompilesOnceAndKeepsNoFailedShader) {
    platform::ScopedLogCapture log;
    runOnGlThread([] {
        testsupport::GlContext gl;
        ASSERT_TRUE(gl.ok());
        // An expired context is enough here: the compile runs against the GL context current on
        // this thread.
        ShaderManager manager{std::weak_ptr<Context>()};
        std::shared_ptr<Shader> first = manager.request("AFS", kFragment, SHADER_TYPE_FRAGMENT);
        ASSERT_NE(first, nullptr);
        EXPECT_NE(first->getShaderId(), 0u);
        EXPECT_EQ(manager.request("AFS", kOtherFragment, SHADER_TYPE_FRAGMENT), first);
        // The overload without source is a plain look-up. On a hit the type asked for is not
        // compared: "AFS" is a fragment shader and comes back for a vertex request.
        EXPECT_EQ(manager.request("AFS", SHADER_TYPE_VERTEX), first);
        EXPECT_EQ(manager.request("BadFS", "#version 320 es\nvoid main() { syntax error }\n", SHADER_TYPE_FRAGMENT),
                  nullptr);
        // The failed name must not stay in the cache, or this look-up would hand out a shader that
        // cannot be linked.
        EXPECT_EQ(manager.request("BadFS", SHADER_TYPE_FRAGMENT), nullptr);
        EXPECT_TRUE(manager.release("AFS"));
        EXPECT_FALSE(manager.release("AFS"));
    });
    // The capture was opened before the GL thread ran, so it holds what was logged there.
    EXPECT_TRUE(log.contains("ShaderManager", "[ZU Graphics] request Shader Compile error"));
    EXPECT_TRUE(log.contains("ShaderManager", "[ZU Graphics] request Shader Created : AFS"));
}

TEST(ShaderProgram, LinksCachesLocationsAndRefusesSwappedStages) {
    runOnGlThread([] {
        testsupport::GlContext gl;
        ASSERT_TRUE(gl.ok());
        auto context = std::make_shared<Context>(nullptr);
        auto vertex = std::make_shared<Shader>(SHADER_TYPE_VERTEX);
        auto fragment = std::make_shared<Shader>(SHADER_TYPE_FRAGMENT);
        ASSERT_TRUE(vertex->compileSource(kVertex));
        ASSERT_TRUE(fragment->compileSource(kFragment));
        ShaderProgram program{context};
        ASSERT_TRUE(program.linkProgram(vertex, fragment));
        const unsigned id = program.getProgramId();
        // The vertex shader comes first; swapped stages are refused, and the program must keep its
        // id and its earlier link.
        EXPECT_FALSE(program.linkProgram(fragment, vertex));
        EXPECT_EQ(program.getProgramId(), id);  // the earlier link stays
        EXPECT_GE(program.getUniformLocation("uColor"), 0);
        EXPECT_EQ(program.getUniformLocation("uMissing"), -1);
        // One cache for both kinds: the attribute look-up of a cached uniform name returns the uniform's value.
        EXPECT_EQ(program.getAttributeLocation("uColor"), program.getUniformLocation("uColor"));
        program.useProgram();
        EXPECT_EQ(context->getLastProgramId(), id);
        context.reset();
        program.useProgram();  // the context has gone: binds, records nothing
        program.deleteShaderProgram();
        EXPECT_EQ(program.getProgramId(), 0u);
        EXPECT_EQ(program.getVertexShader(), nullptr);
        ShaderProgram compute{std::weak_ptr<Context>()};
        // The overload with one shader refuses a vertex shader.
        EXPECT_FALSE(compute.linkProgram(vertex));
    });
}

TEST(ShaderProgramManager, AttachKeepsTheFirstProgram) {
    ShaderProgramManager manager{std::weak_ptr<Context>()};
    // These programs are never linked, so the test needs no GL thread.
    auto a = std::make_shared<ShaderProgram>(std::weak_ptr<Context>());
    auto b = std::make_shared<ShaderProgram>(std::weak_ptr<Context>());
    EXPECT_TRUE(manager.attach("RendererMaterial", a));
    EXPECT_FALSE(manager.attach("RendererMaterial", b));
    EXPECT_EQ(manager.request("RendererMaterial"), a);
    EXPECT_TRUE(manager.detach("RendererMaterial"));
    // A name already gone still gives true here, whereas ShaderManager::release gives false the
    // second time.
    EXPECT_TRUE(manager.detach("RendererMaterial"));
    EXPECT_EQ(manager.request("RendererMaterial"), nullptr);
}

}  // namespace

}  // namespace shader_program_test
