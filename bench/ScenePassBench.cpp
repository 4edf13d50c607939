// A frame of 200 small models (32 × 32 px, alternating texture and colour materials, two textures) through the
// plain render pass into a 1080p frame buffer, against the same draws issued as raw GL with the same programs,
// textures and uniform values in the same context. Reports the C++ allocations per frame of the pass.
#include "AllocationCounter.h"
#include "BenchGl.h"
#include "BenchSetup.h"

#include "ZUGraphics/engine/Context.h"
#include "ZUGraphics/engine/FrameBuffer.h"
#include "ZUGraphics/engine/RenderPass.h"
#include "ZUGraphics/engine/Renderer.h"
#include "ZUGraphics/engine/ShaderProgram.h"
#include "ZUGraphics/engine/Texture.h"
#include "ZUGraphics/engine/Camera.h"
#include "ZUGraphics/materials/ColorMaterial.h"
#include "ZUGraphics/materials/TextureMaterial.h"
#include "ZUGraphics/scene/Scene.h"
#include "ZUGraphics/scene/Shape.h"

#include <GLES3/gl32.h>
#include <benchmark/benchmark.h>
#include <platform/LogCapture.h>
#include <vector>

namespace {

using namespace ZUGraphics;

// Setup builds a context, a bound frame buffer and a scene of small planes, and both benchmarks
// get it through sharedSetup. BM_PlainPass times RenderPass over that scene. BM_RawFloor first
// renders once through the same pass, so that the shapes have their programs, then collects
// program, texture and buffer names, locations and matrices into a list and replays it with direct
// GL calls. Both finish the GPU's work within each iteration, so a frame's time includes its
// drawing.
constexpr int kWidth = 1920, kHeight = 1080;
constexpr int kModels = 200;
constexpr int kModelSizePx = 32;
// 200 models in 40 columns make 5 rows.
constexpr int kColumns = 40;
constexpr int kWarnPriority = 5;  // above info: the pass logs info lines per model

// The benchmark's GL context, a graphics context and a 1080p target, 200 models in a scene (made once for both
// benchmarks in the short run).
struct Setup {
    // The member gl is already constructed when this body runs, so GL calls can be made here. The
    // target is left bound at the end; neither benchmark binds a frame buffer itself.
    Setup() {
        platform::setStderrLogPriority(kWarnPriority);
        context = std::make_shared<Context>(nullptr);
        context->initialize();
        context->setViewport(RectInt{0, 0, kWidth, kHeight});
        target = std::make_shared<FrameBuffer>(context);
        target->create(kWidth, kHeight, true);
        target->bind(nullptr);
        scene = context->getSceneManager()->create("main");
        for (int t = 0; t < 2; ++t) {
            // Fills all four channels, alpha included, with one value: 80 for the first texture
            // and 180 for the second, so the textured models are translucent and really blend.
            std::vector<uint8_t> px(kModelSizePx * kModelSizePx * 4, static_cast<uint8_t>(80 + 100 * t));
            textures[t] = std::make_shared<Texture2D>();
            textures[t]->loadTexture(kModelSizePx, kModelSizePx, true, px.data());
            textureMaterials[t] = TextureMaterial::create(context, PRECISION_HIGH);
            textureMaterials[t]->setTexture(textures[t]);
        }
        colorMaterial = ColorMaterial::create(context);
        for (int i = 0; i < kModels; ++i) {
            auto shape = Shape::create(context, "m" + std::to_string(i), SHAPE_TYPE_PLANE, kModelSizePx, kModelSizePx);
            // Models sit 44 apart, which leaves 12 between neighbours of size 32. Columns run from
            // x = -930 to 786 and rows from y = -100 to 76; model 41, in column 1 and row 1, lands
            // at (-886, -56). The row relies on integer division.
            shape->setPosition(static_cast<float>((i % kColumns) * 44 - kWidth / 2 + 30),
                               static_cast<float>((i / kColumns) * 44 - 100), 0.0f, TRANSFORM_SPACE_LOCAL);
            // Opacity and colour are repeated as literals in BM_RawFloor and must be changed in
            // both places, or the two frames differ.
            shape->setOpacity(0.9f);
            shape->setColor(ZUMath::Color4(0.2f, 0.4f, 0.8f, 1.0f));
            if (i % 2 == 0) {
                // Even models take the textures in turn: 0 gets the first, 2 the second, 4 the
                // first again. That gives 50 models for each texture and 100 for the colour
                // material.
                shape->setMaterial(textureMaterials[(i / 2) % 2]);
            } else {
                shape->setMaterial(colorMaterial);
            }
            scene->getRenderModelList()->push_back(shape);
            // A second list with the concrete Shape type, in scene order, from which BM_RawFloor
            // reads its draws.
            shapes.push_back(shape);
        }
        pass = std::make_unique<RenderPass>(context);
    }
    // Objects that use the context go before it. The materials and textures are destroyed as
    // members after this body, still ahead of gl.
    ~Setup() {
        pass.reset();
        shapes.clear();
        scene.reset();
        target.reset();
        context.reset();
    }

    // Must stay the first member: it is then constructed before the others and destroyed after
    // them, so the GL context outlasts the objects made in it.
    BenchGlContext gl;
    std::shared_ptr<Context> context;
    std::shared_ptr<FrameBuffer> target;
    std::shared_ptr<Scene> scene;
    std::shared_ptr<Texture2D> textures[2];
    std::shared_ptr<TextureMaterial> textureMaterials[2];
    std::shared_ptr<ColorMaterial> colorMaterial;
    std::vector<std::shared_ptr<Shape>> shapes;
    std::unique_ptr<RenderPass> pass;
};

void BM_PlainPass(benchmark::State& state) {
    Setup& s = sharedSetup<Setup>("");
    s.pass->render(s.scene.get(), true, RENDER_FILTER_MAIN, DISPLAY_COLOR_SDR);  // warm: programs and caches
    // Waits for the warm-up frame, so its GPU work does not run into the first timed one.
    glFinish();
    // Read after the warm-up frame, which keeps one-time allocations out of the figure per frame.
    const uint64_t before = gAllocations.load();
    int64_t frames = 0;
    for (auto _ : state) {
        s.pass->render(s.scene.get(), true, RENDER_FILTER_MAIN, DISPLAY_COLOR_SDR);
        // GL only queues commands; without this wait the loop would measure submission and not
        // drawing.
        glFinish();
        ++frames;
    }
    state.counters["allocs_per_frame"] =
        frames ? static_cast<double>(gAllocations.load() - before) / static_cast<double>(frames) : 0.0;
    // kIsRate divides the count by the elapsed time, which is wall time here because of
    // UseRealTime.
    state.counters["fps"] = benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PlainPass)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same frame as raw GL: the programs the pass linked, locations looked up once, the same uniform values.
void BM_RawFloor(benchmark::State& state) {
    Setup& s = sharedSetup<Setup>("");
    // getCurrentShaderProgram below needs a program chosen by a render, and this benchmark may be
    // the first to use its Setup.
    s.pass->render(s.scene.get(), true, RENDER_FILTER_MAIN, DISPLAY_COLOR_SDR);
    struct Draw {
        GLuint program, texture, vertex, uv, index;
        // Signed, because GL answers -1 for a name the program does not have. Setting a uniform at
        // -1 is ignored, but an attribute index of -1 is not valid, hence the tests on uvAttribute
        // in the loop.
        GLint mvp, position, uvAttribute, opacity, flip, premultiplied, perspective, uvMatrix, sampler, color;
        ZUMath::Matrix mvpValue;
        bool textured;
    };
    std::vector<Draw> draws;
    // The matrices are multiplied before timing starts, so the floor holds GL calls and no matrix
    // work.
    const ZUMath::Matrix pv = s.context->getProjectionMatrix() * s.context->getCamera()->getViewMatrix();
    for (const auto& shape : s.shapes) {
        const GLuint p = shape->getRenderer()->getCurrentShaderProgram()->getProgramId();
        ZUMath::Matrix m = shape->getWorldMatrix();
        // Elements 12 to 14 are the translation of a column-major matrix. All three, y and z as
        // well, are converted with worldCoordX.
        for (int k = 12; k < 15; ++k) m.m[k] = s.context->worldCoordX(m.m[k]);
        // Null for a model with the colour material; its draw then gets texture 0 and takes the
        // untextured branch.
        auto texture = std::dynamic_pointer_cast<TextureMaterial>(shape->getMaterial());
        // The values are matched to Draw's members by position. Many neighbours share a type, so a
        // swapped pair would still compile and set the wrong uniform.
        draws.push_back({p, texture ? texture->getTexture()->getId() : 0u, shape->getVertexVbo(), shape->getUVVbo(),
                         shape->getIndexVbo(), glGetUniformLocation(p, "uMVPMatrix"),
                         glGetAttribLocation(p, "aPosition"), glGetAttribLocation(p, "aUV"),
                         glGetUniformLocation(p, "uOpacity"), glGetUniformLocation(p, "uFlipY"),
                         glGetUniformLocation(p, "uEnablePreMultipliedAlpha"), glGetUniformLocation(p, "uIsPerspective"),
                         glGetUniformLocation(p, "uUVMatrix"), glGetUniformLocation(p, "uTexture"),
                         glGetUniformLocation(p, "uColor"), pv * m, texture != nullptr});
    }
    const ZUMath::Matrix identity;
    const float color[4] = {0.2f, 0.4f, 0.8f, 1.0f};
    int64_t frames = 0;
    for (auto _ : state) {
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        for (const Draw& d : draws) {
            // Blend state is set again for each model though its values do not change, so the
            // floor carries these calls 200 times a frame, as it does the ones after the draw.
            glBlendEquationSeparate(GL_FUNC_ADD, GL_FUNC_ADD);
            glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
            glUseProgram(d.program);
            if (d.textured) {
                glActiveTexture(GL_TEXTURE0);
                glUniform1i(d.sampler, 0);
                glBindTexture(GL_TEXTURE_2D, d.texture);
                glUniformMatrix4fv(d.uvMatrix, 1, GL_FALSE, identity.data());
                glUniform1i(d.premultiplied, 0);
                glUniform1i(d.flip, 0);
            } else {
                glUniform4fv(d.color, 1, color);
            }
            glUniform1f(d.opacity, 0.9f);
            // GL_FALSE means no transposition: the matrix is already stored column by column.
            glUniformMatrix4fv(d.mvp, 1, GL_FALSE, d.mvpValue.data());
            glUniform1i(d.perspective, 0);
            glEnableVertexAttribArray(static_cast<GLuint>(d.position));
            glBindBuffer(GL_ARRAY_BUFFER, d.vertex);
            // The stride of 12 bytes is three floats for a position; the texture coordinates below
            // use 8 for two. The null pointer is offset 0 in the buffer bound just before, so the
            // binding has to come first.
            glVertexAttribPointer(static_cast<GLuint>(d.position), 3, GL_FLOAT, GL_FALSE, 12, nullptr);
            if (d.uvAttribute >= 0) {
                glEnableVertexAttribArray(static_cast<GLuint>(d.uvAttribute));
                glBindBuffer(GL_ARRAY_BUFFER, d.uv);
                glVertexAttribPointer(static_cast<GLuint>(d.uvAttribute), 2, GL_FLOAT, GL_FALSE, 8, nullptr);
            }
            glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, d.index);
            // Four 16-bit indices form a strip of two triangles, read from the start of the bound
            // index buffer.
            glDrawElements(GL_TRIANGLE_STRIP, 4, GL_UNSIGNED_SHORT, nullptr);
            glBindBuffer(GL_ARRAY_BUFFER, 0);
            glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
            glDisableVertexAttribArray(static_cast<GLuint>(d.position));
            if (d.uvAttribute >= 0) glDisableVertexAttribArray(static_cast<GLuint>(d.uvAttribute));
            glDisable(GL_BLEND);
            glBlendEquation(GL_FUNC_ADD);
            glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
            glEnable(GL_BLEND);
        }
        glDisable(GL_BLEND);
        // Ends the frame as BM_PlainPass does, so the two fps figures cover the same span of work.
        glFinish();
        ++frames;
    }
    state.counters["fps"] = benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_RawFloor)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
