// Tone, filter and blur draws of a 1080p frame on one context, each beside (a) a plain texture-material copy of
// the same texture and (b) the bare GL draw of the same program with its uniforms left as the framework's warm
// draw set them. Prints each case's frame rate, its ratio to (b) and to (a), and the C++ allocations per frame.
// The short run draws 640x360 frames on one GL context for the program, a case's two benchmarks on one setup,
// prepared once.
#include "AllocationCounter.h"
#include "BenchGl.h"
#include "BenchSetup.h"

#include "ZUGraphics/contents/Content.h"
#include "ZUGraphics/contents/Filter.h"
#include "ZUGraphics/engine/BlurRenderPass.h"
#include "ZUGraphics/engine/Context.h"
#include "ZUGraphics/engine/FrameBuffer.h"
#include "ZUGraphics/engine/Renderer.h"
#include "ZUGraphics/engine/ShaderProgram.h"
#include "ZUGraphics/engine/Shader.h"
#include "ZUGraphics/engine/StorageManager.h"
#include "ZUGraphics/engine/Texture.h"
#include "ZUGraphics/materials/BlurMaterial.h"
#include "ZUGraphics/materials/TextureMaterial.h"
#include "ZUGraphics/materials/ToneMaterial.h"
#include "ZUGraphics/scene/Scene.h"
#include "ZUGraphics/scene/Shape.h"

#include <GLES3/gl32.h>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <platform/LogCapture.h>
#include <string>
#include <vector>

namespace {

using namespace ZUGraphics;

const int kWidth = benchShortOr(1920, 640), kHeight = benchShortOr(1080, 360);  // smaller in the short run
constexpr int kWarnPriority = 5;  // above info and debug: the draws log per frame
constexpr float kToneValue = 40.0f;

// Hands the material the frame, as an image or video content does.
class FrameContent : public Content {
public:
    explicit FrameContent(std::shared_ptr<Texture> frame) : Content(std::weak_ptr<Context>(), CONTENT_KIND_VIDEO), mFrame(std::move(frame)) {}
    void render(const std::shared_ptr<Material>& material, RenderTargetPoolType, DisplayColorType) override {
        if (material) material->setTexture(mFrame);
    }
    void hdrTextureExtract(DisplayColorType) override {}

private:
    std::shared_ptr<Texture> mFrame;
};

// The frame's pixels, made once for every setup.
std::vector<uint8_t>& framePixels() {
    static std::vector<uint8_t> px = [] {
        std::vector<uint8_t> p(static_cast<size_t>(kWidth) * kHeight * 4);
        for (size_t i = 0; i < p.size(); ++i) p[i] = static_cast<uint8_t>((i * 7 + i / 4096) & 0xFF);
        return p;
    }();
    return px;
}

struct Setup {
    SetupGlContext gl;  // first: made before the graphics objects and destroyed after them
    Setup() {
        platform::setStderrLogPriority(kWarnPriority);
        context = std::make_shared<Context>(nullptr);
        context->initialize();
        context->setViewport(RectInt{0, 0, kWidth, kHeight});
        context->getStorageManager()->initializeBuffers(kWidth, kHeight, 1, DISPLAY_COLOR_SDR);
        context->getStorageManager()->setCurrentRenderTarget(RENDER_TARGET_POOL_PRIMARY, 0);
        frame = context->getStorageManager()->getCurrentRenderTargetTexture(RENDER_TARGET_POOL_PRIMARY);
        frame->updateTexture(0, 0, kWidth, kHeight, framePixels().data());
        target = std::make_shared<FrameBuffer>(context);
        target->create(kWidth, kHeight, true);
        target->bind(nullptr);
        model = Shape::create(context, "I1", SHAPE_TYPE_PLANE, kWidth, kHeight);
        model->setEnableBlend(false);
        model->setContent(std::make_shared<FrameContent>(frame));
        scene = context->getSceneManager()->create("main");
        scene->attach(model);
        scene->updateRenderModelList();
    }
    ~Setup() {
        model.reset();
        scene.reset();
        target.reset();
        frame.reset();
        context.reset();
    }
    void draw() {
        target->bind(nullptr);
        model->render(explicitMaterial, false, MODEL_RENDER_WORLD, DISPLAY_COLOR_SDR);
    }

    std::shared_ptr<Context> context;
    std::shared_ptr<Texture2D> frame;
    std::shared_ptr<FrameBuffer> target;
    std::shared_ptr<Shape> model;
    std::shared_ptr<Scene> scene;
    std::shared_ptr<Material> explicitMaterial;
};

// A case prepares the model (or the blur pass) and draws one frame through the framework.
struct Case {
    std::string name;
    std::function<void(Setup&)> prepare;
    bool blur = false;
};

std::vector<Case> cases() {
    std::vector<Case> list;
    // The tone material with its switch off, and with the switch on and every value 0 (the gamma round trip).
    list.push_back({"ToneOff", [](Setup& s) {
                        s.explicitMaterial = ToneMaterial::create(s.context, DISPLAY_COLOR_SDR);
                        s.model->setMaterial(s.explicitMaterial);
                    }});
    list.push_back({"ToneNeutral", [](Setup& s) { s.model->setEnableTone(true); }});
    static const char* const kTones[] = {"Brightness", "Exposure", "Contrast", "Saturation", "Temperature",
                                         "Tint", "Highlight", "Shadow", "Sharpness", "Definition"};
    for (int i = 0; i < TONE_TYPE_COUNT; ++i) {
        list.push_back({std::string("Tone") + kTones[i], [i](Setup& s) {
                            s.model->setEnableTone(true);
                            s.model->setToneIntensity(ToneType(i), kToneValue);
                        }});
    }
    static const char* const kFilters[] = {"FilterLut", "FilterNoise", "FilterMy"};
    for (int f = 0; f < 3; ++f) {
        list.push_back({kFilters[f], [f](Setup& s) {
                            auto filter = std::make_shared<Filter>(s.context);
                            filter->setFilterType(FilterType(f));
                            filter->setEnableAiGrain(true);
                            filter->setAiGrainRadius(1.0f);
                            filter->setAiGrainPower(1.0f);
                            filter->setAiGrainDefaultIntensity(1.0f);
                            filter->load();
                            s.model->setFilter(filter);
                            s.model->setFilterOption(std::make_shared<FilterOption>(1.1f, 0.9f, 0.1f, 0.5f));
                        }});
    }
    list.push_back({"BlurSingle", [](Setup& s) { s.model->setRenderFilter(RENDER_FILTER_BLUR, true); }, true});
    list.push_back({"BlurDouble", [](Setup& s) { s.model->setRenderFilter(RENDER_FILTER_BLUR, true); }, true});
    return list;
}

// A setup with the case prepared.
struct CaseSetup : Setup {
    explicit CaseSetup(const Case& c) { c.prepare(*this); }
};

std::map<std::string, double> gFps;

// (a): the texture material's copy of the frame.
void BM_Copy(benchmark::State& state) {
    Setup& s = freshSetup<Setup>();
    s.draw();
    glFinish();
    int64_t frames = 0;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        s.draw();
        glFinish();
        ++frames;
    }
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    gFps["Copy"] = elapsed > 0 ? frames / elapsed : 0.0;
    state.counters["fps"] = gFps["Copy"];
}

// Runs the framework draw (or the blur pass) and, with bare, the same program's draw in plain GL.
void runCase(benchmark::State& state, const Case& c, bool bare) {
    CaseSetup& s = sharedSetup<CaseSetup>(c.name, c);
    std::shared_ptr<BlurRenderPass> pass =
        c.blur ? BlurRenderPass::Create(c.name == "BlurDouble" ? BLUR_RENDER_PASS_DOUBLE : BLUR_RENDER_PASS_SINGLE, s.context)
               : nullptr;
    auto frameworkDraw = [&] {
        if (pass) pass->render(s.scene.get(), true, RENDER_FILTER_BLUR, DISPLAY_COLOR_SDR);
        else s.draw();
    };
    frameworkDraw();  // warm: programs, materials, targets and uniforms
    glFinish();
    // The bare draws: each program as the warm draw left its uniforms, into its target with its source on unit 0;
    // geometry from a plane's buffer objects. The tone and filter draws keep the textures the warm draw bound.
    struct Step {
        GLuint program;
        std::shared_ptr<FrameBuffer> target;
        std::shared_ptr<Texture> source;
        GLint position = -1, uv = -1;
    };
    std::vector<Step> steps;
    auto programOf = [&](const char* material) {
        auto program = s.context->getShaderProgramManager()->request(std::string("Mesh") + material);
        return program ? program->getProgramId() : 0u;
    };
    auto frameBuffer = [&](const char* name) { return s.context->getFrameBufferManager()->request(name); };
    if (!pass) {
        steps.push_back({static_cast<GLuint>(s.context->getLastProgramId()), s.target, nullptr});
    } else if (c.name == "BlurDouble") {
        auto horizontal = frameBuffer("HorizontalBlurFrameBufferI1");
        steps.push_back({programOf("HorizontalBlurMaterial"), horizontal, s.frame});
        steps.push_back({programOf("VerticalBlurMaterial"), frameBuffer("BlurFrameBufferI1"),
                         horizontal ? horizontal->getFrameBufferTexture() : nullptr});
    } else {
        steps.push_back({programOf("GaussianBlurMaterial"), frameBuffer("BlurFrameBufferI1"), s.frame});
    }
    for (Step& step : steps) {
        step.position = glGetAttribLocation(step.program, "aPosition");
        step.uv = glGetAttribLocation(step.program, "aUV");
    }
    // The plane is made with its target bound, so it covers that target as the pass's plane does.
    if (pass && steps.back().target) steps.back().target->bind(nullptr);
    std::shared_ptr<Shape> plane = pass ? Shape::create(s.context, "BarePlane", SHAPE_TYPE_PLANE, kWidth / 2, kHeight / 2) : nullptr;
    Shape* geometry = plane ? plane.get() : s.model.get();
    auto bareDraw = [&] {
        for (const Step& step : steps) {
            if (step.target) step.target->bind(nullptr);
            if (step.source) {
                glActiveTexture(GL_TEXTURE0);
                glBindTexture(GL_TEXTURE_2D, step.source->getId());
            }
            glUseProgram(step.program);
            const GLint position = step.position, uv = step.uv;
            glEnableVertexAttribArray(static_cast<GLuint>(position));
            glBindBuffer(GL_ARRAY_BUFFER, geometry->getVertexVbo());
            glVertexAttribPointer(static_cast<GLuint>(position), 3, GL_FLOAT, GL_FALSE, 12, nullptr);
            if (uv >= 0) {
                glEnableVertexAttribArray(static_cast<GLuint>(uv));
                glBindBuffer(GL_ARRAY_BUFFER, geometry->getUVVbo());
                glVertexAttribPointer(static_cast<GLuint>(uv), 2, GL_FLOAT, GL_FALSE, 8, nullptr);
            }
            glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, geometry->getIndexVbo());
            glDrawElements(GL_TRIANGLE_STRIP, 4, GL_UNSIGNED_SHORT, nullptr);
            glBindBuffer(GL_ARRAY_BUFFER, 0);
            glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
        }
    };
    const uint64_t before = gAllocations.load();
    int64_t frames = 0;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        if (bare) bareDraw();
        else frameworkDraw();
        glFinish();
        ++frames;
    }
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double fps = elapsed > 0 ? frames / elapsed : 0.0;
    state.counters["fps"] = fps;
    state.counters["allocs_per_frame"] =
        frames ? static_cast<double>(gAllocations.load() - before) / static_cast<double>(frames) : 0.0;
    if (bare) {
        gFps["Bare" + c.name] = fps;
        return;
    }
    const double bareFps = gFps["Bare" + c.name], copyFps = gFps["Copy"];
    state.counters["ratio_to_bare"] = bareFps > 0 ? fps / bareFps : 0.0;
    state.counters["ratio_to_copy"] = copyFps > 0 ? fps / copyFps : 0.0;
}

const bool kRegistered = [] {
    benchmark::RegisterBenchmark("BM_Copy", BM_Copy)->Unit(benchmark::kMillisecond)->UseRealTime();
    for (const Case& c : cases()) {
        benchmark::RegisterBenchmark(("BM_Bare/" + c.name).c_str(), [c](benchmark::State& state) { runCase(state, c, true); })
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
        benchmark::RegisterBenchmark(("BM_Framework/" + c.name).c_str(),
                                     [c](benchmark::State& state) { runCase(state, c, false); })
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    }
    return true;
}();

}  // namespace
