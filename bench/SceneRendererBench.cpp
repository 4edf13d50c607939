// One 1080p frame an iteration through the graphics front's blocking render into the preview sink: three media
// layers (an item showing the primary pool's render target, a premultiplied image, a colour item with an alpha
// animation), and the same mid-fade between two items (both pools). Floor: three full-screen quads (two
// textured, one colour, blended as the engine blends) drawn in raw GL into a window surface of the same size on
// the same display and swapped. The plain frame also into an encoder-like input surface whose consumer only
// acquires and releases. Reports frames per second and the C++ allocations per frame.
#include "AllocationCounter.h"
#include "BenchGl.h"

#include "ZUGraphics/engine/AnimationManager.h"
#include "ZUGraphics/engine/Context.h"
#include "ZUGraphics/engine/PropertyAnimation.h"
#include "ZUGraphics/engine/StorageManager.h"
#include "ZUGraphics/engine/Texture.h"
#include "ZUGraphics/engine/TextureManager.h"
#include "ZUGraphics/engine/TransitionAnimation.h"
#include "ZUGraphics/materials/ColorMaterial.h"
#include "ZUGraphics/materials/TextureMaterial.h"
#include "ZUGraphics/scene/Layer.h"
#include "ZUGraphics/scene/Scene.h"
#include "ZUGraphics/scene/Shape.h"

#include <EGL/egl.h>
#include <gui/BufferQueue.h>
#include <gui/Surface.h>
#include <GLES3/gl32.h>
#include <benchmark/benchmark.h>
#include <platform/LogCapture.h>
#include <platform/PreviewSurface.h>
#include <support/GraphicsThreadEngine.h>
#include <atomic>
#include <vector>

namespace {

using namespace ZUGraphics;

// Times how long the engine takes to render a small layered scene, next to the same kind of
// drawing done in direct GL calls. Each engine benchmark goes through frames, which constructs an
// Engine: that picks the output window, starts the graphics engine on it, and has build assemble
// the scene on the graphics thread. One untimed render follows before the allocation counter is
// read and the timed loop starts, so setup stays out of the figures. BM_RawFloor shares only the
// frame size and log level with that path and has its own context, shaders and textures.
constexpr int kWidth = 1920, kHeight = 1080;
constexpr int kWarnPriority = 5;  // above info: the engine logs info lines per frame
// Length of the items and of the alpha animation, and the source of the render times in frames:
// 5000 is the middle of an item, 10000 the end of the first.
constexpr long kItemMs = 10000;

// The consumer end of an encoder's input surface that takes every frame and gives it back at once.
struct ReleasingConsumer : public android::ConsumerListener {
    // Must be set before the listener is connected, since onFrameAvailable uses it without a
    // check.
    android::sp<android::IGraphicBufferConsumer> consumer;
    std::atomic<int64_t> acquired{0};
    void onFrameAvailable(const android::BufferItem&) override {
        android::BufferItem item;
        // An expected present time of 0 sets no timing condition, so the next queued buffer is
        // taken at once. Failed acquires are not counted.
        if (consumer->acquireBuffer(&item, 0) != android::OK) return;
        ++acquired;
        // Nothing reads the pixels, so there is no fence for the producer to wait on. Without the
        // release the queue would run out of free buffers and stall the renderer.
        consumer->releaseBuffer(item.mSlot, item.mFrameNumber, EGL_NO_DISPLAY, EGL_NO_SYNC_KHR, android::Fence::NO_FENCE);
    }
    void onBuffersReleased() override {}
    void onSidebandStreamChanged() override {}
};

struct Engine {
    explicit Engine(bool midFade, bool encoderSurface = false) {
        platform::setStderrLogPriority(kWarnPriority);
        // Borrowed pointer: the surface or preview member holds the reference that keeps the
        // window alive.
        ANativeWindow* window = nullptr;
        if (encoderSurface) {
            android::sp<android::IGraphicBufferProducer> producer;
            android::BufferQueue::createBufferQueue(&producer, &consumer);
            listener = new ReleasingConsumer;
            listener->consumer = consumer;
            // The proxy refers to the listener only weakly, so the listener member is what keeps
            // the callbacks coming. The connection comes before any rendering because a producer
            // cannot connect to a queue that has no consumer.
            consumer->consumerConnect(new android::BufferQueue::ProxyConsumerListener(listener), false);
            surface = new android::Surface(producer);
            window = surface.get();
        } else {
            preview = new platform::PreviewSurface(kWidth, kHeight);
            window = preview->window();
        }
        engine = std::make_shared<testsupport::GraphicsThreadEngine>(
            window, FrameworkType(0), encoderSurface ? VIEW_MODE_EXPORT : VIEW_MODE_PREVIEW, 2, kWidth, kHeight,
            kWidth, kHeight, DISPLAY_COLOR_SDR, DISPLAY_COLOR_SDR, 200);
        engine->initialize();
        // A GL context is current per thread, so the textures and materials are made on the
        // engine's own thread, and only after initialize.
        engine->runOnGraphicsThread([this, midFade] { build(midFade); });
        // Made once and passed to each render, so that the list adds nothing to the allocations
        // counted per frame.
        targets = std::make_shared<std::vector<RenderTargetInfo>>();
        targets->push_back({RENDER_TARGET_POOL_PRIMARY, 0});
        if (midFade) targets->push_back({RENDER_TARGET_POOL_SECONDARY, 0});
    }
    // Runs before any member is destroyed, so the window still exists while the engine shuts down.
    ~Engine() { engine->finalize(); }

    // A full-frame plane lasting kItemMs; the caller still has to give it a material and attach it
    // to a layer.
    std::shared_ptr<Shape> item(const std::shared_ptr<Context>& context, const std::string& name) {
        auto shape = Shape::create(context, name, SHAPE_TYPE_PLANE, kWidth, kHeight);
        shape->setDuration(kItemMs);
        return shape;
    }

    // Both variants get the same image and colour layers, so they differ only in the second media
    // item and its fade. The group joins the current scene last, when its layers are complete.
    void build(bool midFade) {
        std::shared_ptr<Context> context = engine->getContext();
        auto group = Layer::create(context, "G1");
        auto textures = context->getTextureManager();
        auto media = Layer::create(context, "L1");
        media->setLayerType(LAYER_TYPE_MEDIA);
        auto video = item(context, "I1");
        auto videoMaterial = TextureMaterial::create(context, PRECISION_HIGH);
        videoMaterial->setTexture(textures->request2DTexture("InputTexture0"));
        video->setMaterial(videoMaterial);
        media->attach(video, -1);
        if (midFade) {
            auto next = item(context, "I2");
            next->setMaterial(videoMaterial);
            media->attach(next, -1);
            auto fade = std::make_shared<FadeAnimation>(context);
            fade->setDuration(1000);
            // The last key sits at the fade's duration, so the two must change together. Linear
            // keys give 0.5 at 500 ms.
            fade->addKeyFrame(0.0f, 0, ZUUtils::INTERPOLATION_LINEAR);
            fade->addKeyFrame(1.0f, 1000, ZUUtils::INTERPOLATION_LINEAR);
            fade->setTargets(video, next);
            media->attachTransitionAnimation(fade);
        }
        group->attach(media, -1);

        auto imageLayer = Layer::create(context, "L2");
        imageLayer->setLayerType(LAYER_TYPE_IMAGE);
        auto image = item(context, "I3");
        // Filling all four channels with 96 gives valid premultiplied pixels, as no colour exceeds
        // its alpha: white at 96/255, about 38% opacity.
        std::vector<uint8_t> px(static_cast<size_t>(kWidth) * kHeight * 4, 96);
        image_ = std::make_shared<Texture2D>();
        image_->loadTexture(kWidth, kHeight, true, px.data());
        // The texture and, below, the item are both marked premultiplied. Taken as straight alpha,
        // the colour would be multiplied a second time, 0.376 * 0.376 = 0.14, and come out too
        // dark.
        image_->setIsPreMultipliedAlpha(true);
        auto imageMaterial = TextureMaterial::create(context, PRECISION_HIGH);
        imageMaterial->setTexture(image_);
        image->setMaterial(imageMaterial);
        image->setEnablePreMultipliedAlpha(true);
        imageLayer->attach(image, -1);
        group->attach(imageLayer, -1);

        auto colourLayer = Layer::create(context, "L3");
        colourLayer->setLayerType(LAYER_TYPE_IMAGE);
        auto colour = item(context, "I4");
        colour->setMaterial(ColorMaterial::create(context));
        colour->setColor(ZUMath::Color4(0.2f, 0.4f, 0.8f, 1.0f));
        auto alpha = std::make_shared<AlphaAnimation>(context);
        alpha->setDuration(kItemMs);
        // Halfway, at 5000 ms, this gives 0.2 + 0.6 * 0.5 = 0.5, the alpha that BM_RawFloor uses
        // for its colour quad.
        alpha->addKeyFrame(0.2f, 0, ZUUtils::INTERPOLATION_LINEAR);
        alpha->addKeyFrame(0.8f, kItemMs, ZUUtils::INTERPOLATION_LINEAR);
        alpha->setTarget(colour);
        colour->attachAnimation(alpha);
        colourLayer->attach(colour, -1);
        group->attach(colourLayer, -1);
        context->getSceneManager()->getCurrentScene()->attach(group);
        scene = group;
    }

    // Either preview is set, or consumer, listener and surface are; the others stay null. Members
    // are destroyed in reverse order, so the engine reference declared below goes before these.
    android::sp<platform::PreviewSurface> preview;
    android::sp<android::IGraphicBufferConsumer> consumer;
    android::sp<ReleasingConsumer> listener;
    android::sp<android::Surface> surface;
    std::shared_ptr<testsupport::GraphicsThreadEngine> engine;
    std::shared_ptr<std::vector<RenderTargetInfo>> targets;
    std::shared_ptr<Layer> scene;
    std::shared_ptr<Texture2D> image_;
};

void frames(benchmark::State& state, bool midFade, bool encoderSurface = false) {
    Engine e(midFade, encoderSurface);
    // Mid-fade: the cut between the two items.
    const int64_t time = midFade ? kItemMs : kItemMs / 2;
    e.engine->render(time, e.targets, true);  // warm: programs, caches, the transition buffers
    const uint64_t before = gAllocations.load();
    int64_t count = 0;
    for (auto _ : state) {
        // Successive timed frames alternate between two times 1 ms apart (5000, 5001, 5000 in the
        // plain case), so the animated alpha differs from one to the next while the scene stays
        // the same.
        e.engine->render(time + (count & 1), e.targets, true);
        ++count;
    }
    // The test on count avoids dividing zero by zero when no iteration ran.
    state.counters["allocs_per_frame"] =
        count ? static_cast<double>(gAllocations.load() - before) / static_cast<double>(count) : 0.0;
    state.counters["fps"] = benchmark::Counter(static_cast<double>(count), benchmark::Counter::kIsRate);
    // Includes the untimed warm frame, so it can be one more than the timed frames.
    if (e.listener) state.counters["consumed"] = static_cast<double>(e.listener->acquired.load());
}

void BM_SceneFrame(benchmark::State& state) { frames(state, false); }
// Wall-clock time, because the drawing happens on the graphics thread and the calling thread's CPU
// time would miss it.
BENCHMARK(BM_SceneFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SceneFrameMidFade(benchmark::State& state) { frames(state, true); }
BENCHMARK(BM_SceneFrameMidFade)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SceneFrameEncoderSurface(benchmark::State& state) { frames(state, false, true); }
BENCHMARK(BM_SceneFrameEncoderSurface)->Unit(benchmark::kMillisecond)->UseRealTime();

GLuint program(const char* fragment) {
    // Positions from -1 to 1 double as texture coordinates: -1 * 0.5 + 0.5 = 0 and 1 * 0.5 + 0.5 =
    // 1.
    const char* vertex =
        "#version 300 es\nin vec2 aPosition;out vec2 vUV;void main(){vUV=aPosition*0.5+0.5;gl_Position=vec4(aPosition,0.0,1.0);}";
    auto shader = [](GLenum type, const char* text) {
        GLuint s = glCreateShader(type);
        glShaderSource(s, 1, &text, nullptr);
        glCompileShader(s);
        return s;
    };
    GLuint p = glCreateProgram();
    glAttachShader(p, shader(GL_VERTEX_SHADER, vertex));
    glAttachShader(p, shader(GL_FRAGMENT_SHADER, fragment));
    // Takes effect only at the link that follows. Fixing location 0 lets one vertex setup serve
    // both programs.
    glBindAttribLocation(p, 0, "aPosition");
    glLinkProgram(p);
    return p;
}

// The floor: the three quads in raw GL into a 1080p window surface, swapped.
void BM_RawFloor(benchmark::State& state) {
    platform::setStderrLogPriority(kWarnPriority);
    android::sp<platform::PreviewSurface> preview = new platform::PreviewSurface(kWidth, kHeight);
    // Declared after preview, so the context is torn down while its window still exists.
    BenchGlContext gl(preview->window());
    {
        const GLuint textured = program(
            "#version 300 es\nprecision highp float;in vec2 vUV;uniform sampler2D uTexture;uniform float uOpacity;"
            "out vec4 outColor;void main(){outColor=texture(uTexture,vUV)*uOpacity;}");
        const GLuint colour = program(
            "#version 300 es\nprecision highp float;uniform vec4 uColor;out vec4 outColor;void main(){outColor=uColor;}");
        std::vector<uint8_t> px(static_cast<size_t>(kWidth) * kHeight * 4, 96);
        GLuint textures[2];
        glGenTextures(2, textures);
        for (GLuint t : textures) {
            glBindTexture(GL_TEXTURE_2D, t);
            glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, kWidth, kHeight, 0, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
            // The default filter expects mipmaps; with only level 0 uploaded the texture would be
            // incomplete and sample as black.
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        }
        // Strip order: bottom left, bottom right, top left, top right, giving two triangles that
        // cover the viewport.
        const float quad[] = {-1, -1, 1, -1, -1, 1, 1, 1};
        GLuint vbo = 0;
        glGenBuffers(1, &vbo);
        glBindBuffer(GL_ARRAY_BUFFER, vbo);
        glBufferData(GL_ARRAY_BUFFER, sizeof(quad), quad, GL_STATIC_DRAW);
        glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, nullptr);
        glEnableVertexAttribArray(0);
        glViewport(0, 0, kWidth, kHeight);
        int64_t count = 0;
        for (auto _ : state) {
            glClearColor(0, 0, 0, 1);
            // A back buffer's contents are undefined after a swap, and blending reads them, so
            // each frame starts from opaque black.
            glClear(GL_COLOR_BUFFER_BIT);
            glEnable(GL_BLEND);
            glUseProgram(textured);
            glUniform1i(glGetUniformLocation(textured, "uTexture"), 0);
            for (int i = 0; i < 2; ++i) {
                // The first quad blends as straight alpha, the second as premultiplied. With
                // texels of 0.376 over black, the first leaves 0.376 * 0.376 = 0.14 and the second
                // 0.376 + 0.14 * 0.624 = 0.46.
                glBlendFunc(i == 0 ? GL_SRC_ALPHA : GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
                glBindTexture(GL_TEXTURE_2D, textures[i]);
                glUniform1f(glGetUniformLocation(textured, "uOpacity"), 1.0f);
                glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
            }
            // The loop ends with GL_ONE as source factor; left so, the colour would be added in
            // full rather than at half strength.
            glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
            glUseProgram(colour);
            glUniform4f(glGetUniformLocation(colour, "uColor"), 0.2f, 0.4f, 0.8f, 0.5f);
            glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
            // Draw calls may only queue work, so the swap belongs in the timed loop: it flushes
            // them and hands the frame to the window.
            eglSwapBuffers(gl.dpy, gl.surface);
            ++count;
        }
        state.counters["fps"] = benchmark::Counter(static_cast<double>(count), benchmark::Counter::kIsRate);
        // Deleted inside the inner block, while gl still holds the context.
        glDeleteBuffers(1, &vbo);
        glDeleteTextures(2, textures);
    }
}
BENCHMARK(BM_RawFloor)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
