// Doodle drawing on one GL context: a 20,000-vertex stroke through the doodle renderer into the 1080p container
// against one bare strip draw of the same vertices with the same program; the 1080p composition draw against a
// bare shader sampling container and mask once a fragment; an edit-mode frame with 200 cached strokes against one
// with a single stroke; and the background pass against drawing the same models with the plain pass. Reports
// C++ allocations per frame where the engine draws. The short run draws 640x360 and a stroke of about 2,500
// vertices, made once for both stroke benchmarks.
#include "AllocationCounter.h"
#include "BenchGl.h"
#include "BenchSetup.h"

#include "ZUGraphics/doodle/DoodleLayer.h"
#include "ZUGraphics/doodle/DoodleModel.h"
#include "ZUGraphics/doodle/DoodleStroke.h"
#include "ZUGraphics/engine/BackgroundRenderPass.h"
#include "ZUGraphics/engine/Camera.h"
#include "ZUGraphics/engine/Context.h"
#include "ZUGraphics/engine/FrameBuffer.h"
#include "ZUGraphics/engine/RenderPass.h"
#include "ZUGraphics/engine/Renderer.h"
#include "ZUGraphics/engine/ShaderProgram.h"
#include "ZUGraphics/engine/Texture.h"
#include "ZUGraphics/materials/ColorMaterial.h"
#include "ZUGraphics/materials/DoodleCompositionMaterial.h"
#include "ZUGraphics/materials/MaterialManager.h"
#include "ZUGraphics/scene/Scene.h"
#include "ZUGraphics/scene/Shape.h"

#include <GLES3/gl32.h>
#include <benchmark/benchmark.h>
#include <platform/LogCapture.h>
#include <vector>

namespace {

using namespace ZUGraphics;

const int kWidth = benchShortOr(1920, 640), kHeight = benchShortOr(1080, 360);  // smaller in the short run
const int kStrokePoints = benchShortOr(9750, 1000);  // 504 + 2 × 9,749 ≈ 20,000 body vertices
constexpr int kWarnPriority = 5;

struct Setup {
    Setup() {
        platform::setStderrLogPriority(kWarnPriority);
        context = std::make_shared<Context>(nullptr);
        context->initialize();
        context->setViewport(RectInt{0, 0, kWidth, kHeight});
        target = std::make_shared<FrameBuffer>(context);
        target->create(kWidth, kHeight, true);
        target->bind(nullptr);
        group = Layer::create(context, "G1");
        layer = DoodleLayer::create(context, "L1");
        layer->setSize(kWidth, kHeight, 0);
        model = DoodleModel::create(context, "I1", kWidth, kHeight);
        group->attach(layer, -1);
        layer->attach(model, -1);
        context->getMaterialManager()->attach("DoodleCompositionMaterial", DoodleCompositionMaterial::create(context));
        layer->setCurrentDoodleModelName("I1");
        layer->updateContainer();
    }
    // A smooth finished stroke of automatic width across the screen.
    std::shared_ptr<DoodleStroke> stroke(int points, float y) const {
        auto s = DoodleStroke::create(context, "", PenType::NORMAL, ZUMath::Color4::RED, 12, 2500.0f, true);
        for (int i = 0; i < points; ++i) {
            auto p = std::make_shared<DoodlePoint>(-900.0f + 1800.0f * i / points, y, 0.5f, 1.0f, 0.0f, 1000L * i);
            i == 0 ? s->addFirstPoint(p, true) : s->addPoint(p, true);
        }
        s->calculateGeneratedPointList();
        return s;
    }
    void frame() {
        model->update(0);
        model->render(nullptr, false, MODEL_RENDER_LOCAL, DISPLAY_COLOR_SDR);
        glFinish();
    }

    SetupGlContext gl;  // first: made before the graphics objects and destroyed after them
    std::shared_ptr<Context> context;
    std::shared_ptr<FrameBuffer> target;
    std::shared_ptr<Layer> group;
    std::shared_ptr<DoodleLayer> layer;
    std::shared_ptr<DoodleModel> model;
};

// The setup with the long stroke, which it binds into the container and draws once.
struct StrokeSetup : Setup {
    StrokeSetup() : longStroke(stroke(kStrokePoints, 0.0f)) {}
    void bindAndDraw() {
        layer->bindContainer();
        longStroke->bind(true);
        longStroke->render(nullptr, false, MODEL_RENDER_LOCAL, DISPLAY_COLOR_SDR);
    }
    std::shared_ptr<DoodleStroke> longStroke;
};

void BM_StrokeIntoContainer(benchmark::State& state) {
    StrokeSetup& s = sharedSetup<StrokeSetup>("");
    auto& stroke = s.longStroke;
    s.bindAndDraw();
    glFinish();
    const uint64_t before = gAllocations.load();
    for (auto _ : state) {
        stroke->render(nullptr, false, MODEL_RENDER_LOCAL, DISPLAY_COLOR_SDR);
        glFinish();
    }
    state.counters["vertices"] = stroke->getNormalVerticesCount();
    state.counters["allocs_per_draw"] =
        static_cast<double>(gAllocations.load() - before) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_StrokeIntoContainer)->Unit(benchmark::kMillisecond)->UseRealTime();

// One strip of the same vertices, same program, blend state and uniforms set once.
void BM_StrokeBareStrip(benchmark::State& state) {
    StrokeSetup& s = sharedSetup<StrokeSetup>("");
    auto& stroke = s.longStroke;
    s.bindAndDraw();
    const GLuint program = stroke->getRenderer()->getCurrentShaderProgram()->getProgramId();
    const GLint position = glGetAttribLocation(program, "aPosition");
    const std::vector<ZUMath::Vector3>& vertices = stroke->getVertices();
    glUseProgram(program);
    glEnable(GL_BLEND);
    glBlendEquationSeparate(GL_FUNC_ADD, GL_MAX);
    glBlendFuncSeparate(GL_ONE, GL_ZERO, GL_ONE, GL_ZERO);
    for (auto _ : state) {
        glEnableVertexAttribArray(static_cast<GLuint>(position));
        glVertexAttribPointer(static_cast<GLuint>(position), 3, GL_FLOAT, GL_FALSE, 0, vertices.data());
        glDrawArrays(GL_TRIANGLE_STRIP, 0, stroke->getNormalVerticesCount());
        glDisableVertexAttribArray(static_cast<GLuint>(position));
        glFinish();
    }
    glDisable(GL_BLEND);
    glBlendEquation(GL_FUNC_ADD);
}
BENCHMARK(BM_StrokeBareStrip)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Composition(benchmark::State& state) {
    Setup& s = freshSetup<Setup>();
    s.model->addStroke(s.stroke(200, 0.0f));
    s.frame();  // caches the stroke and builds the composition program
    auto material = s.context->getMaterialManager()->request("DoodleCompositionMaterial");
    const uint64_t before = gAllocations.load();
    for (auto _ : state) {
        s.model->Model::render(material, false, MODEL_RENDER_LOCAL, DISPLAY_COLOR_SDR);
        glFinish();
    }
    state.counters["allocs_per_frame"] =
        static_cast<double>(gAllocations.load() - before) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_Composition)->Unit(benchmark::kMillisecond)->UseRealTime();

// A full-screen quad whose shader samples the container and the mask once a fragment.
void BM_CompositionBareShader(benchmark::State& state) {
    Setup& s = freshSetup<Setup>();
    s.model->addStroke(s.stroke(200, 0.0f));
    s.frame();
    const char* vs = "#version 320 es\nin vec2 aPosition;void main(){gl_Position = vec4(aPosition, 0.0, 1.0);}";
    const char* fs =
        "#version 320 es\nprecision highp float;uniform sampler2D uContainer;uniform sampler2D uMask;"
        "uniform vec2 uResolution;out vec4 colour;void main(){vec2 f = gl_FragCoord.xy / uResolution;"
        "vec4 c = texture(uContainer, f);colour = texture(uMask, f).r > 2.0 ? vec4(0.0) : c;}";
    auto compile = [](GLenum type, const char* text) {
        const GLuint shader = glCreateShader(type);
        glShaderSource(shader, 1, &text, nullptr);
        glCompileShader(shader);
        return shader;
    };
    const GLuint program = glCreateProgram();
    glAttachShader(program, compile(GL_VERTEX_SHADER, vs));
    glAttachShader(program, compile(GL_FRAGMENT_SHADER, fs));
    glLinkProgram(program);
    glUseProgram(program);
    glActiveTexture(GL_TEXTURE1);
    glBindTexture(GL_TEXTURE_2D, s.layer->getColorTexture()->getId());
    glActiveTexture(GL_TEXTURE2);
    glBindTexture(GL_TEXTURE_2D, s.layer->getMaskTexture()->getId());
    glUniform1i(glGetUniformLocation(program, "uContainer"), 1);
    glUniform1i(glGetUniformLocation(program, "uMask"), 2);
    glUniform2f(glGetUniformLocation(program, "uResolution"), kWidth, kHeight);
    const float quad[8] = {-1, -1, 1, -1, -1, 1, 1, 1};
    const GLint position = glGetAttribLocation(program, "aPosition");
    s.target->bind(nullptr);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    for (auto _ : state) {
        glEnableVertexAttribArray(static_cast<GLuint>(position));
        glVertexAttribPointer(static_cast<GLuint>(position), 2, GL_FLOAT, GL_FALSE, 0, quad);
        glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
        glFinish();
    }
    glDisable(GL_BLEND);
    glDeleteProgram(program);
}
BENCHMARK(BM_CompositionBareShader)->Unit(benchmark::kMillisecond)->UseRealTime();

// An edit-mode frame: the container shown once, whatever the number of cached strokes.
void BM_EditFrame(benchmark::State& state) {
    Setup& s = freshSetup<Setup>();
    for (int k = 0; k < state.range(0); ++k) s.model->addStroke(s.stroke(40, -500.0f + 5.0f * k));
    s.frame();
    const uint64_t before = gAllocations.load();
    for (auto _ : state) s.frame();
    state.counters["allocs_per_frame"] =
        static_cast<double>(gAllocations.load() - before) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_EditFrame)->Arg(1)->Arg(200)->Unit(benchmark::kMillisecond)->UseRealTime();

// Twenty coloured planes under a doodle model: the background copy, or the same planes by the plain pass into a
// frame buffer of the screen's size.
struct PassSetup : Setup {
    PassSetup() {
        scene = context->getSceneManager()->create("main");
        material = ColorMaterial::create(context);
        auto list = std::make_shared<Node::NodeList>();
        for (int i = 0; i < 20; ++i) {
            auto plane = Shape::create(context, "p" + std::to_string(i), SHAPE_TYPE_PLANE, 300, 300);
            plane->setPosition(-800.0f + 80.0f * i, 0.0f, 0.0f, TRANSFORM_SPACE_LOCAL);
            plane->setMaterial(material);
            list->push_back(plane);
        }
        model->addStroke(stroke(20, 0.0f));
        list->push_back(model);
        scene->getRenderModelList() = list;
    }
    std::shared_ptr<Scene> scene;
    std::shared_ptr<ColorMaterial> material;
};

void BM_BackgroundPass(benchmark::State& state) {
    PassSetup& s = freshSetup<PassSetup>();
    BackgroundRenderPass pass(s.context);
    pass.prepare();
    pass.render(s.scene.get(), true, RENDER_FILTER_MAIN, DISPLAY_COLOR_SDR);
    glFinish();
    const uint64_t before = gAllocations.load();
    for (auto _ : state) {
        pass.isBackgroundUsed(s.scene.get());
        pass.prepare();
        pass.render(s.scene.get(), true, RENDER_FILTER_MAIN, DISPLAY_COLOR_SDR);
        glFinish();
    }
    state.counters["allocs_per_frame"] =
        static_cast<double>(gAllocations.load() - before) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_BackgroundPass)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PlainPassSameModels(benchmark::State& state) {
    PassSetup& s = freshSetup<PassSetup>();
    s.scene->getRenderModelList()->pop_back();
    RenderPass pass(s.context);
    auto output = std::make_shared<FrameBuffer>(s.context);
    output->create(kWidth, kHeight, true);
    pass.setRenderOutputType(RENDER_OUTPUT_FRAMEBUFFER);
    pass.setOutputFrameBuffer(output);
    pass.render(s.scene.get(), true, RENDER_FILTER_MAIN, DISPLAY_COLOR_SDR);
    glFinish();
    for (auto _ : state) {
        pass.render(s.scene.get(), true, RENDER_FILTER_MAIN, DISPLAY_COLOR_SDR);
        glFinish();
    }
}
BENCHMARK(BM_PlainPassSameModels)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
