// Transitions at 1080p in one context: each transition material's draw against a bare two-texture mix shader,
// the transition pass (two items into "T1" / "T2") against two plain copy draws, and a whole transition frame
// (step, transition pass, main pass) against those three floor draws together. Also 100 running property
// animations of 10 key frames stepped by the engine against a loop doing the same lerps, node writes and task
// allocations directly. Reports the C++ allocations per frame.
// BM_DissolveFrame/<folded>/<time ms> is a dissolve frame as the export draws one: a media layer of two opaque
// full-frame pictures joined by a 1 s dissolve at the cut of 5000 ms, stepped by the scene's update and drawn by
// its renderer into the frame buffer of a window surface of the frame's size; folded 0 has the context compose
// every dissolve from "T1" and "T2". Each iteration is one frame through drawFrame (bind, update, render,
// glFinish): on a shared machine count its instructions with
//   LP_NUM_THREADS=0 valgrind --tool=callgrind --toggle-collect='*drawFrame*' bench_TransitionBench
//     --benchmark_filter=BM_DissolveFrame/1/4750 --benchmark_min_time=0
// (llvmpipe then rasterises on the calling thread, inside drawFrame).
#include "AllocationCounter.h"
#include "BenchGl.h"

#include "VUVurevoruvo/Task.h"
#include "ZUGraphics/engine/Context.h"
#include "ZUGraphics/engine/FrameBuffer.h"
#include "ZUGraphics/engine/Model.h"
#include "ZUGraphics/engine/PropertyAnimation.h"
#include "ZUGraphics/engine/Camera.h"
#include "ZUGraphics/engine/Renderer.h"
#include "ZUGraphics/engine/ShaderProgram.h"
#include "ZUGraphics/engine/RenderPass.h"
#include "ZUGraphics/engine/Texture.h"
#include "ZUGraphics/engine/TransitionAnimation.h"
#include "ZUGraphics/engine/TransitionRenderPass.h"
#include "ZUGraphics/materials/TextureMaterial.h"
#include "ZUGraphics/materials/TransitionMaterial.h"
#include "ZUGraphics/scene/Layer.h"
#include "ZUGraphics/scene/Scene.h"
#include "ZUGraphics/scene/Shape.h"
#include "ZUGraphics/scene/TransitionModel.h"

#include <EGL/egl.h>
#include <GLES3/gl32.h>
#include <benchmark/benchmark.h>
#include <platform/LogCapture.h>
#include <platform/PreviewSurface.h>
#include <array>
#include <string>
#include <vector>

namespace {

using namespace ZUGraphics;

const int kWidth = benchShortOr(1920, 640), kHeight = benchShortOr(1080, 360);  // smaller in the short run
constexpr int kWarnPriority = 5;  // above the per-frame debug and info lines
constexpr long kItemMs = 5000;
constexpr long kTransitionMs = 1000;
constexpr long kOutgoingTimeMs = 4750;
constexpr int kAnimations = 100;
constexpr int kKeyFrames = 10;
constexpr long kKeyFrameStepMs = 100;

const char kQuadVertex[] =
    "#version 320 es\n"
    "in vec2 aPosition;out vec2 vUV;"
    "void main(){vUV = aPosition * 0.5 + 0.5;gl_Position = vec4(aPosition, 0.0, 1.0);}";
const char kMixFragment[] =
    "#version 320 es\n"
    "precision highp float;in vec2 vUV;uniform sampler2D uA;uniform sampler2D uB;uniform float uW;out vec4 o;"
    "void main(){o = mix(texture(uA, vUV), texture(uB, vUV), uW);}";
const char kCopyFragment[] =
    "#version 320 es\n"
    "precision highp float;in vec2 vUV;uniform sampler2D uA;out vec4 o;void main(){o = texture(uA, vUV);}";
const float kQuad[] = {-1, -1, 1, -1, -1, 1, 1, 1};

GLuint compile(GLenum type, const char* source) {
    const GLuint shader = glCreateShader(type);
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    return shader;
}

GLuint program(const char* fragment) {
    const GLuint p = glCreateProgram();
    glAttachShader(p, compile(GL_VERTEX_SHADER, kQuadVertex));
    glAttachShader(p, compile(GL_FRAGMENT_SHADER, fragment));
    glBindAttribLocation(p, 0, "aPosition");
    glLinkProgram(p);
    return p;
}

// One full-screen quad of the raw program from client memory, textures on units 0 and 1.
void drawQuad(GLuint p, GLuint a, GLuint b, float weight) {
    glUseProgram(p);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, a);
    glUniform1i(glGetUniformLocation(p, "uA"), 0);
    if (b) {
        glActiveTexture(GL_TEXTURE1);
        glBindTexture(GL_TEXTURE_2D, b);
        glUniform1i(glGetUniformLocation(p, "uB"), 1);
        glUniform1f(glGetUniformLocation(p, "uW"), weight);
    }
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, kQuad);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    glDisableVertexAttribArray(0);
}

// The pixels of the red (0) and the blue (1) 1080p item, made once.
std::vector<uint8_t>& itemPixels(int i) {
    auto opaque = [](int channel) {
        std::vector<uint8_t> px(size_t(kWidth) * kHeight * 4, 0);
        for (size_t k = 0; k < px.size(); k += 4) {
            px[k + channel] = 255;
            px[k + 3] = 255;
        }
        return px;
    };
    static std::vector<uint8_t> px[2] = {opaque(0), opaque(2)};
    return px[i];
}

// The red and the blue item: planes of the frame's size showing their pictures, attached to the layer.
void attachItems(const std::shared_ptr<Context>& context, Node& layer, const std::array<const char*, 2>& names,
                 bool opaque, std::shared_ptr<Texture2D> (&textures)[2], std::shared_ptr<Shape> (&items)[2]) {
    for (int i = 0; i < 2; ++i) {
        textures[i] = std::make_shared<Texture2D>();
        textures[i]->loadTexture(kWidth, kHeight, true, itemPixels(i).data());
        if (opaque) textures[i]->setOpaque(true);
        auto material = TextureMaterial::create(context, PRECISION_HIGH);
        material->setTexture(textures[i]);
        items[i] = Shape::create(context, names[i], SHAPE_TYPE_PLANE, kWidth, kHeight);
        items[i]->setMaterial(material);
        items[i]->setDuration(kItemMs);
        layer.attach(items[i], -1);
    }
}

// A 1×1 pbuffer context current on this thread, a graphics context with a 1080p viewport and target, a red
// and a blue 1080p item under one layer, and the raw floor programs.
struct Setup {
    SetupGlContext gl;  // first: made before the graphics objects and destroyed after them
    Setup() {
        platform::setStderrLogPriority(kWarnPriority);
        context = std::make_shared<Context>(nullptr);
        context->initialize();
        context->setViewport(RectInt{0, 0, kWidth, kHeight});
        target = std::make_shared<FrameBuffer>(context);
        target->create(kWidth, kHeight, true);
        target->bind(nullptr);
        scene = context->getSceneManager()->create("main");
        layer = Node::create(context, "layer");
        layer->setSize(kWidth, kHeight, 0);
        attachItems(context, *layer, {"red", "blue"}, false, textures, items);
        mix = program(kMixFragment);
        copy = program(kCopyFragment);
    }
    ~Setup() {
        scene.reset();
        items[0].reset();
        items[1].reset();
        layer.reset();
        target.reset();
        context.reset();
        glDeleteProgram(mix);
        glDeleteProgram(copy);
    }

    void flagItems() {
        auto& list = *scene->getRenderModelList();
        list.clear();
        for (const auto& item : items) {
            item->setRenderFilter(RENDER_FILTER_TRANSITION, true);
            list.push_back(item);
        }
    }

    std::shared_ptr<Context> context;
    std::shared_ptr<FrameBuffer> target;
    std::shared_ptr<Scene> scene;
    std::shared_ptr<Node> layer;
    std::shared_ptr<Texture2D> textures[2];
    std::shared_ptr<Shape> items[2];
    GLuint mix = 0;
    GLuint copy = 0;
};

// Runs `frame` per iteration with a glFinish, reporting frames per second and allocations per frame.
template <typename Frame>
void measure(benchmark::State& state, Frame frame) {
    frame();
    glFinish();
    const uint64_t before = gAllocations.load();
    int64_t frames = 0;
    for (auto _ : state) {
        frame();
        glFinish();
        ++frames;
    }
    state.counters["allocs_per_frame"] =
        frames ? static_cast<double>(gAllocations.load() - before) / static_cast<double>(frames) : 0.0;
    state.counters["fps"] = benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
}

std::shared_ptr<TransitionMaterial> makeMaterial(int kind, const std::shared_ptr<Context>& context) {
    const float e = 0.8660254f;  // the full-screen plane's edges in clip coordinates
    switch (kind) {
        case TRANSITION_MATERIAL_FADE: return FadeMaterial::create(context);
        case TRANSITION_MATERIAL_DISSOLVE: return DissolveMaterial::create(context);
        case TRANSITION_MATERIAL_SLIDE: {
            auto m = SlideMaterial::create(context);
            m->setSlideBoundary(e, -e, -e, e);
            return m;
        }
        default: {
            auto m = WipeMaterial::create(context);
            m->setWipeBoundary(e, -e, -e, e);
            return m;
        }
    }
}

// Arg: TransitionMaterialType 1 fade, 2 dissolve, 3 slide, 4 wipe.
void BM_TransitionMaterialDraw(benchmark::State& state) {
    Setup s;
    auto material = makeMaterial(static_cast<int>(state.range(0)), s.context);
    material->setFirstTexture(s.textures[0]);
    material->setSecondTexture(s.textures[1]);
    material->setWeight(0.5f);
    auto plane = Shape::create(s.context, "TransitionShape", SHAPE_TYPE_PLANE, kWidth, kHeight);
    plane->setEnableBlend(false);  // as the floor draws
    plane->setMaterial(material);
    measure(state, [&] { plane->render(nullptr, false, MODEL_RENDER_LOCAL, DISPLAY_COLOR_SDR); });
}
BENCHMARK(BM_TransitionMaterialDraw)->DenseRange(1, 4)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_BareMixFloor(benchmark::State& state) {
    Setup s;
    measure(state, [&] { drawQuad(s.mix, s.textures[0]->getId(), s.textures[1]->getId(), 0.5f); });
}
BENCHMARK(BM_BareMixFloor)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_TransitionPass(benchmark::State& state) {
    Setup s;
    s.flagItems();
    TransitionRenderPass pass(s.context);
    measure(state, [&] { pass.render(s.scene.get(), true, RENDER_FILTER_TRANSITION, DISPLAY_COLOR_SDR); });
}
BENCHMARK(BM_TransitionPass)->Unit(benchmark::kMillisecond)->UseRealTime();

// The pass's "T1" / "T2" as plain copy targets.
struct CopyTargets {
    explicit CopyTargets(Setup& s) {
        s.flagItems();
        TransitionRenderPass pass(s.context);
        pass.render(s.scene.get(), true, RENDER_FILTER_TRANSITION, DISPLAY_COLOR_SDR);
        for (int i = 0; i < 2; ++i) ids[i] = s.context->getFrameBufferManager()->request(i ? "T2" : "T1")->getId();
    }
    void draw(Setup& s) const {
        for (int i = 0; i < 2; ++i) {
            glBindFramebuffer(GL_FRAMEBUFFER, ids[i]);
            glViewport(0, 0, kWidth, kHeight);
            glClearColor(0, 0, 0, 0);
            glClear(GL_COLOR_BUFFER_BIT);
            drawQuad(s.copy, s.textures[i]->getId(), 0, 0.0f);
        }
    }
    GLuint ids[2] = {0, 0};
};

void BM_TwoCopiesFloor(benchmark::State& state) {
    Setup s;
    CopyTargets targets(s);
    measure(state, [&] { targets.draw(s); });
}
BENCHMARK(BM_TwoCopiesFloor)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same two draws as raw GL with the items' own programs (linked by the pass), buffers and uniform values:
// what the pass adds beyond its draws. A plain copy shader may take a fast path of the software rasteriser
// that the texture material's shader cannot.
void BM_TwoItemDrawsFloor(benchmark::State& state) {
    Setup s;
    CopyTargets targets(s);
    const ZUMath::Matrix pv = s.context->getProjectionMatrix() * s.context->getCamera()->getViewMatrix();
    const ZUMath::Matrix identity;
    measure(state, [&] {
        for (int i = 0; i < 2; ++i) {
            const Shape& item = *s.items[i];
            const GLuint p = item.getRenderer()->getCurrentShaderProgram()->getProgramId();
            glBindFramebuffer(GL_FRAMEBUFFER, targets.ids[i]);
            glViewport(0, 0, kWidth, kHeight);
            glClearColor(0, 0, 0, 0);
            glClear(GL_COLOR_BUFFER_BIT);
            glEnable(GL_BLEND);
            glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
            glUseProgram(p);
            glActiveTexture(GL_TEXTURE0);
            glBindTexture(GL_TEXTURE_2D, s.textures[i]->getId());
            glUniform1i(glGetUniformLocation(p, "uTexture"), 0);
            glUniformMatrix4fv(glGetUniformLocation(p, "uUVMatrix"), 1, GL_FALSE, identity.data());
            glUniformMatrix4fv(glGetUniformLocation(p, "uMVPMatrix"), 1, GL_FALSE, pv.data());
            glUniform1f(glGetUniformLocation(p, "uOpacity"), 1.0f);
            glUniform1i(glGetUniformLocation(p, "uFlipY"), 0);
            glUniform1i(glGetUniformLocation(p, "uEnablePreMultipliedAlpha"), 0);
            glUniform1i(glGetUniformLocation(p, "uIsPerspective"), 0);
            const GLint position = glGetAttribLocation(p, "aPosition"), uv = glGetAttribLocation(p, "aUV");
            glEnableVertexAttribArray(GLuint(position));
            glBindBuffer(GL_ARRAY_BUFFER, s.items[i]->getVertexVbo());
            glVertexAttribPointer(GLuint(position), 3, GL_FLOAT, GL_FALSE, 12, nullptr);
            glEnableVertexAttribArray(GLuint(uv));
            glBindBuffer(GL_ARRAY_BUFFER, s.items[i]->getUVVbo());
            glVertexAttribPointer(GLuint(uv), 2, GL_FLOAT, GL_FALSE, 8, nullptr);
            glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, s.items[i]->getIndexVbo());
            glDrawElements(GL_TRIANGLE_STRIP, 4, GL_UNSIGNED_SHORT, nullptr);
            glBindBuffer(GL_ARRAY_BUFFER, 0);
            glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
            glDisableVertexAttribArray(GLuint(position));
            glDisableVertexAttribArray(GLuint(uv));
            glDisable(GL_BLEND);
        }
    });
}
BENCHMARK(BM_TwoItemDrawsFloor)->Unit(benchmark::kMillisecond)->UseRealTime();

// A fade frame in its first half: the step, the transition pass and the main pass drawing the plane.
void BM_TransitionFrame(benchmark::State& state) {
    Setup s;
    auto fade = std::make_shared<FadeAnimation>(s.context);
    fade->setDuration(kTransitionMs);
    fade->addKeyFrame(0.0f, 0, ZUUtils::INTERPOLATION_LINEAR);
    fade->addKeyFrame(1.0f, kTransitionMs, ZUUtils::INTERPOLATION_LINEAR);
    fade->setTargets(s.items[0], s.items[1]);
    fade->setParentModel(s.layer);
    TransitionRenderPass transitionPass(s.context);
    RenderPass mainPass(s.context);
    mainPass.setRenderOutputType(RENDER_OUTPUT_FRAMEBUFFER);
    mainPass.setOutputFrameBuffer(s.target);
    AnimationTypeSet types;
    auto& list = *s.scene->getRenderModelList();
    list.reserve(3);
    measure(state, [&] {
        types.clear();
        fade->setTransitionTarget(TRANSITION_TARGET_OUTGOING);
        fade->animate(kOutgoingTimeMs, types);
        list.clear();
        list.push_back(s.items[0]);
        list.push_back(s.items[1]);
        list.push_back(fade->getTransitionModel());
        transitionPass.render(s.scene.get(), true, RENDER_FILTER_TRANSITION, DISPLAY_COLOR_SDR);
        mainPass.render(s.scene.get(), true, RENDER_FILTER_MAIN, DISPLAY_COLOR_SDR);
    });
}
BENCHMARK(BM_TransitionFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_TransitionFrameFloor(benchmark::State& state) {
    Setup s;
    CopyTargets targets(s);
    auto t1 = s.context->getFrameBufferManager()->request("T1")->getFrameBufferTexture()->getId();
    auto t2 = s.context->getFrameBufferManager()->request("T2")->getFrameBufferTexture()->getId();
    measure(state, [&] {
        targets.draw(s);
        glBindFramebuffer(GL_FRAMEBUFFER, s.target->getId());
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        drawQuad(s.mix, t1, t2, 0.5f);
    });
}
BENCHMARK(BM_TransitionFrameFloor)->Unit(benchmark::kMillisecond)->UseRealTime();

// A context with a window surface of the frame's size current on this thread while it lives, the one it
// replaced current again afterwards.
struct WindowGl {
    WindowGl() : preview(new platform::PreviewSurface(kWidth, kHeight)), context(preview->window()) {}

    android::sp<platform::PreviewSurface> preview;
    BenchGlContext context;
};

// The window's context, a graphics context of the frame's size whose screen is the window, and a scene of one
// media layer: the red and the blue item (opaque pictures of the frame's size) joined by a dissolve.
struct DissolveSetup {
    WindowGl gl;  // first: made before the graphics objects and destroyed after them
    explicit DissolveSetup(bool folded) {
        platform::setStderrLogPriority(kWarnPriority);
        context = std::make_shared<Context>(nullptr);
        context->initialize();
        context->setViewport(RectInt{0, 0, kWidth, kHeight});
        context->setFoldedDissolves(folded);
        scene = context->getSceneManager()->create("main");
        layer = Layer::create(context, "L1");
        layer->setLayerType(LAYER_TYPE_MEDIA);
        layer->setSize(kWidth, kHeight, 0);
        attachItems(context, *layer, {"I1", "I2"}, true, textures, items);
        auto dissolve = std::make_shared<DissolveAnimation>(context);
        dissolve->setDuration(kTransitionMs);
        dissolve->addKeyFrame(0.0f, 0, ZUUtils::INTERPOLATION_LINEAR);
        dissolve->addKeyFrame(1.0f, kTransitionMs, ZUUtils::INTERPOLATION_LINEAR);
        dissolve->setTargets(items[0], items[1]);
        layer->attachTransitionAnimation(dissolve);
        scene->attach(layer);
    }
    ~DissolveSetup() {
        scene.reset();
        layer.reset();
        items[0].reset();
        items[1].reset();
        context.reset();
    }

    std::shared_ptr<Context> context;
    std::shared_ptr<Scene> scene;
    std::shared_ptr<Layer> layer;
    std::shared_ptr<Texture2D> textures[2];
    std::shared_ptr<Shape> items[2];
};

// One frame as the export's render task makes it: the screen bound, the scene stepped and drawn, and the wait
// for its pixels.
void stepAndDraw(DissolveSetup& s, long timeMs) {
    s.context->getScreenBuffer()->bind(nullptr);
    s.scene->update(timeMs);
    s.scene->render();
    glFinish();
}

// The counted frame.
__attribute__((noinline)) void drawFrame(DissolveSetup& s, long timeMs) { stepAndDraw(s, timeMs); }

// Args: folded (0 or 1), the frame's time (4750: the outgoing half at weight 0.25; 5250: the incoming half at
// 0.75; 5500: its last frame, at weight 1).
void BM_DissolveFrame(benchmark::State& state) {
    DissolveSetup s(state.range(0) != 0);
    const long time = static_cast<long>(state.range(1));
    stepAndDraw(s, time);  // warm, outside drawFrame: programs, frame buffers
    const uint64_t before = gAllocations.load();
    int64_t frames = 0;
    for (auto _ : state) {
        drawFrame(s, time);
        ++frames;
    }
    state.counters["allocs_per_frame"] =
        frames ? static_cast<double>(gAllocations.load() - before) / static_cast<double>(frames) : 0.0;
    state.counters["fps"] = benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DissolveFrame)
    ->ArgsProduct({{0, 1}, {4750, 5250, 5500}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// 100 models, each with one alpha animation of 10 key frames, stepped at advancing times inside the animation.
struct Steps {
    explicit Steps(const std::shared_ptr<Context>& context) {
        for (int i = 0; i < kAnimations; ++i) {
            models.push_back(Model::create(context, "m" + std::to_string(i)));
            auto alpha = std::make_shared<AlphaAnimation>(context);
            alpha->setId(i);
            alpha->setTarget(models.back());
            alpha->setDuration(kKeyFrames * kKeyFrameStepMs);
            for (int k = 0; k < kKeyFrames; ++k) {
                alpha->addKeyFrame(float(k % 2), k * kKeyFrameStepMs, ZUUtils::INTERPOLATION_LINEAR);
            }
            animations.push_back(alpha);
        }
    }
    long nextTime() {
        time = time % ((kKeyFrames - 1) * kKeyFrameStepMs - 1) + 1;
        return time++;
    }
    std::vector<std::shared_ptr<Model>> models;
    std::vector<std::shared_ptr<AlphaAnimation>> animations;
    long time = 0;
};

void BM_PropertyAnimationSteps(benchmark::State& state) {
    Setup s;
    Steps steps(s.context);
    AnimationTypeSet types;
    measure(state, [&] {
        const long t = steps.nextTime();
        for (const auto& a : steps.animations) {
            types.clear();
            a->animate(t, types);
        }
    });
}
BENCHMARK(BM_PropertyAnimationSteps)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_PropertyStepsFloor(benchmark::State& state) {
    Setup s;
    Steps steps(s.context);
    measure(state, [&] {
        const long t = steps.nextTime();
        for (const auto& a : steps.animations) {
            const auto& frames = *a->getKeyFrameList();
            long remaining = t;
            for (size_t k = 1; k < frames.size(); ++k) {
                if (remaining <= kKeyFrameStepMs) {
                    const float p = float(remaining) / float(kKeyFrameStepMs);
                    const float from = frames[k - 1]->getValue(), to = frames[k]->getValue();
                    const float v = from + (to - from) * p;
                    a->getTarget().lock()->setOpacity(v);
                    auto task = std::make_shared<VUVurevoruvo::Task>();
                    task->setFloat("value", v);
                    task->setInt("status", ANIMATION_STATUS_RUNNING);
                    task->setInt("type", ANIMATION_TYPE_ALPHA);
                    task->setInt("id", a->getId());
                    benchmark::DoNotOptimize(task);
                    break;
                }
                remaining -= kKeyFrameStepMs;
            }
        }
    });
}
BENCHMARK(BM_PropertyStepsFloor)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
