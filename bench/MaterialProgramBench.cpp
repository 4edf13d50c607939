// One 1920x1080 frame drawn by a model through each tone and filter material as an export draws it, with the
// program specialised to the features the model uses ("Specialised") and with the material's one program whose
// features sit behind uniform switches ("General"), pairs of one case next to each other. Each iteration is one
// frame through drawFrame (a draw and glFinish): on a shared machine count its instructions with
//   LP_NUM_THREADS=0 valgrind --tool=callgrind --toggle-collect='*drawFrame*' bench_MaterialProgramBench
//     --benchmark_filter=<case> --benchmark_min_time=0
// (llvmpipe then rasterises on the calling thread, inside drawFrame). The short run draws 640x360 frames.
#include "BenchFrameContent.h"
#include "BenchGl.h"
#include "BenchSetup.h"

#include "ZUGraphics/contents/Content.h"
#include "ZUGraphics/contents/Filter.h"
#include "ZUGraphics/engine/Context.h"
#include "ZUGraphics/engine/FrameBuffer.h"
#include "ZUGraphics/engine/Texture.h"
#include "ZUGraphics/materials/ToneMaterial.h"
#include "ZUGraphics/scene/Scene.h"
#include "ZUGraphics/scene/Shape.h"

#include <GLES3/gl32.h>
#include <benchmark/benchmark.h>
#include <functional>
#include <platform/LogCapture.h>
#include <string>
#include <vector>

namespace {

using namespace ZUGraphics;

const int kWidth = benchShortOr(1920, 640), kHeight = benchShortOr(1080, 360);
constexpr int kWarnPriority = 5;  // above info and debug: the draws log per frame
constexpr float kToneValue = 40.0f;
constexpr float kGrainOption = 0.5f;

std::vector<uint8_t> framePixels() {
    std::vector<uint8_t> p(static_cast<size_t>(kWidth) * kHeight * 4);
    for (size_t i = 0; i < p.size(); ++i) p[i] = static_cast<uint8_t>((i * 7 + i / 4096) & 0xFF);
    for (size_t i = 3; i < p.size(); i += 4) p[i] = 255;
    return p;
}

struct Setup;

struct Case {
    std::string name;
    std::function<void(Setup&)> prepare;
};

struct Setup {
    SetupGlContext gl;  // first: made before the graphics objects and destroyed after them
    explicit Setup(const Case& c) {
        platform::setStderrLogPriority(kWarnPriority);
        context = std::make_shared<Context>(nullptr);
        context->initialize();
        context->setViewport(RectInt{0, 0, kWidth, kHeight});
        frame = std::make_shared<Texture2D>();
        std::vector<uint8_t> pixels = framePixels();
        frame->loadTexture(kWidth, kHeight, true, pixels.data());
        frame->setFilterParam(GL_LINEAR);
        target = std::make_shared<FrameBuffer>(context);
        target->create(kWidth, kHeight, true);
        target->bind(nullptr);
        model = Shape::create(context, "I1", SHAPE_TYPE_PLANE, kWidth, kHeight);
        model->setEnableBlend(false);
        model->setContent(std::make_shared<BenchFrameContent>(frame));
        scene = context->getSceneManager()->create("main");
        scene->attach(model);
        scene->updateRenderModelList();
        c.prepare(*this);
    }
    ~Setup() {
        model.reset();
        scene.reset();
        target.reset();
        frame.reset();
        context.reset();
    }
    std::shared_ptr<Filter> filter(FilterType type, bool aiGrain) {
        auto f = std::make_shared<Filter>(context);
        f->setFilterType(type);
        f->setEnableAiGrain(aiGrain);
        f->setAiGrainRadius(1.0f);
        f->setAiGrainPower(1.0f);
        f->setAiGrainDefaultIntensity(1.0f);
        f->load();
        model->setFilter(f);
        return f;
    }

    std::shared_ptr<Context> context;
    std::shared_ptr<Texture2D> frame;
    std::shared_ptr<FrameBuffer> target;
    std::shared_ptr<Shape> model;
    std::shared_ptr<Scene> scene;
};

std::vector<Case> cases() {
    return {
        {"ToneOff",
         [](Setup& s) { s.model->setMaterial(ToneMaterial::create(s.context, DISPLAY_COLOR_SDR)); }},
        {"ToneNeutral", [](Setup& s) { s.model->setEnableTone(true); }},
        {"ToneContrast",
         [](Setup& s) {
             s.model->setEnableTone(true);
             s.model->setToneIntensity(TONE_CONTRAST, kToneValue);
         }},
        {"ToneDefinition",
         [](Setup& s) {
             s.model->setEnableTone(true);
             s.model->setToneIntensity(TONE_DEFINITION, kToneValue);
         }},
        // The table alone, as the export's table clip draws it: no tone, neutral options, no grain.
        {"LutPlain", [](Setup& s) { s.filter(FILTER_TYPE_LUT, false); }},
        {"LutOptions",
         [](Setup& s) {
             s.filter(FILTER_TYPE_LUT, false);
             s.model->setFilterOption(std::make_shared<FilterOption>(1.1f, 0.9f, 0.1f, 0.0f));
         }},
        {"LutGrain",
         [](Setup& s) {
             s.filter(FILTER_TYPE_LUT, true);
             s.model->setFilterOption(std::make_shared<FilterOption>(1.0f, 1.0f, 0.0f, kGrainOption));
         }},
        {"LutToneContrast",
         [](Setup& s) {
             s.filter(FILTER_TYPE_LUT, false);
             s.model->setEnableTone(true);
             s.model->setToneIntensity(TONE_CONTRAST, kToneValue);
         }},
        {"NoisePlain", [](Setup& s) { s.filter(FILTER_TYPE_NOISE, false); }},
        {"MyPlain", [](Setup& s) { s.filter(FILTER_TYPE_MY, false); }},
    };
}

// One frame: the model's draw into the target and the wait for its pixels.
__attribute__((noinline)) void drawFrame(Setup& s) {
    s.target->bind(nullptr);
    s.model->render(nullptr, false, MODEL_RENDER_WORLD, DISPLAY_COLOR_SDR);
    glFinish();
}

void runCase(benchmark::State& state, const Case& c, bool specialised) {
    Setup& s = sharedSetup<Setup>(c.name, c);
    s.context->setSpecialisedPrograms(specialised);
    // Warm: programs, textures and uniforms.
    s.target->bind(nullptr);
    s.model->render(nullptr, false, MODEL_RENDER_WORLD, DISPLAY_COLOR_SDR);
    glFinish();
    int64_t frames = 0;
    for (auto _ : state) {
        drawFrame(s);
        ++frames;
    }
    reportFps(state, frames);
}

const bool kRegistered = [] {
    for (const Case& c : cases()) {
        for (bool specialised : {false, true}) {
            const std::string name = std::string(specialised ? "BM_Specialised/" : "BM_General/") + c.name;
            benchmark::RegisterBenchmark(name.c_str(), [c, specialised](benchmark::State& state) {
                runCase(state, c, specialised);
            })->Unit(benchmark::kMillisecond)->UseRealTime();
        }
    }
    return true;
}();

}  // namespace
