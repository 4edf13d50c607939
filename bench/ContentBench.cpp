// Graphics contents in one GL context, each beside its floor:
// - the per-frame layer-update pattern (60 cached image models loaded or released through the media cache as a
//   window of 20 active models moves, 10 animated images stepped, a filter's grain offset moved) against a bare
//   hash lookup plus list splice doing the same operations, with the C++ allocations per frame of the pattern;
// - HDR extraction of a 1920 x 1440 texture against a plain copy draw of it into a new RGBA16F target;
// - a preview image load (a 4000 x 3000 JPEG decoded at 2000 x 1500, uploaded, drawn down to 1920 x 1440) against
//   the image loader's decode plus one bare upload and one bare scaling draw into a new target;
// - a caption frame's picture draw (a 1920 x 1080 PNG transparent but for a 960 x 135 banner at 3/4 of the height,
//   an image item on an image layer blended at partial opacity over a clip's opaque frame on a media layer)
//   against one bare blended draw of the banner's rectangle. Each iteration draws the clip, then the caption
//   through drawFrame (its draw and glFinish): count the caption's instructions with
//     LP_NUM_THREADS=0 valgrind --tool=callgrind --toggle-collect='*drawFrame*' bench_ContentBench
//       --benchmark_filter=BM_CaptionDraw/ --benchmark_min_time=0
#include "AllocationCounter.h"
#include "BenchFrameContent.h"
#include "BenchGl.h"
#include "BenchMedia.h"

#include "ZUGraphics/contents/AnimatedImage.h"
#include "ZUGraphics/contents/ContentManager.h"
#include "ZUGraphics/contents/Filter.h"
#include "ZUGraphics/contents/HdrTextureExtractor.h"
#include "ZUGraphics/contents/Image.h"
#include "ZUGraphics/contents/ImageLoader.h"
#include "ZUGraphics/engine/Context.h"
#include "ZUGraphics/engine/FrameBuffer.h"
#include "ZUGraphics/engine/Texture.h"
#include "ZUGraphics/materials/ExtractRGBA16Material.h"
#include "ZUGraphics/materials/TextureMaterial.h"
#include "ZUGraphics/scene/Layer.h"
#include "ZUGraphics/scene/Scene.h"
#include "ZUGraphics/scene/Shape.h"
#include "editmodel/BitmapBuffer.h"

#include <GLES3/gl32.h>
#include <benchmark/benchmark.h>
#include <platform/LogCapture.h>

#include <cmath>
#include <cstdlib>
#include <list>
#include <unordered_map>
#include <vector>

namespace {

using namespace ZUGraphics;

constexpr int kImages = 60;
constexpr int kActiveWindow = 20;
constexpr int kFramesPerStep = 5;
constexpr int kAnimations = 10;
constexpr int kAnimationFrames = 12;
constexpr int kImageSizePx = 8;
constexpr long kFrameMs = 33;
constexpr int kWarnPriority = 5;
constexpr int kHdrWidth = 1920, kHdrHeight = 1440;
constexpr int kPhotoWidth = 4000, kPhotoHeight = 3000;
constexpr int kPhotoTargetWidth = 2000, kPhotoTargetHeight = 1500;
constexpr int kPreviewWidth = 1920, kPreviewHeight = 1440;
constexpr int kFrameWidth = 1920, kFrameHeight = 1080;
constexpr int kBannerWidth = 960, kBannerHeight = 135;
constexpr int kBannerLeft = (kFrameWidth - kBannerWidth) / 2;
constexpr int kBannerTop = kFrameHeight * 3 / 4 - kBannerHeight / 2;  // rows from the top of the picture
constexpr float kCaptionOpacity = 0.8f;

bool activeAt(int model, int64_t frame) {
    const int first = static_cast<int>((frame / kFramesPerStep) % kImages);
    return (model - first + kImages) % kImages < kActiveWindow;
}

struct ContentSetup {
    ContentSetup() {
        platform::setStderrLogPriority(kWarnPriority);
        context = std::make_shared<Context>(nullptr);
        context->initialize();
        manager = context->getContentManager();
        for (int i = 0; i < kImages; ++i) {
            auto image = std::make_shared<Image>(context);
            image->setId(i);
            image->setImageStorageType(IMAGE_STORAGE_BUFFER);
            image->setWidth(kImageSizePx);
            image->setHeight(kImageSizePx);
            auto* pixels = new uint8_t[kImageSizePx * kImageSizePx * 4]();
            image->setBuffer(std::make_shared<ZUCore::BitmapBuffer>(pixels));
            manager->add(image);
            manager->loadMediaCache(image);
            contents.push_back(image);
        }
        std::vector<std::string> paths(kAnimationFrames, "frame.png");
        for (int i = 0; i < kAnimations; ++i) {
            auto animation = std::make_shared<AnimatedImage>(context);
            animation->setFilePathList(paths);
            animations.push_back(animation);
        }
        filter = std::make_shared<Filter>(context);
        std::vector<uint8_t> px(size_t(kHdrWidth) * kHdrHeight * 4, 150);
        hdrSource = std::make_shared<Texture2D>();
        hdrSource->loadTexture(kHdrWidth, kHdrHeight, true, px.data());
        hdrSource->setIsPreMultipliedAlpha(true);
        copyProgram = buildCopyProgram();
    }

    // A program drawing its texture over the whole viewport.
    static GLuint buildCopyProgram() {
        const char* vs = "#version 300 es\nout vec2 uv;\nvoid main() {\n"
                         "  vec2 p = vec2(float((gl_VertexID & 1) << 1), float(gl_VertexID & 2));\n"
                         "  uv = p * 0.5; gl_Position = vec4(p - 1.0, 0.0, 1.0);\n}\n";
        const char* fs = "#version 300 es\nprecision highp float;\nuniform sampler2D t;\nin vec2 uv;\n"
                         "out vec4 o;\nvoid main() { o = texture(t, uv); }\n";
        GLuint program = glCreateProgram();
        for (auto [type, text] : {std::pair<GLenum, const char*>{GL_VERTEX_SHADER, vs}, {GL_FRAGMENT_SHADER, fs}}) {
            GLuint shader = glCreateShader(type);
            glShaderSource(shader, 1, &text, nullptr);
            glCompileShader(shader);
            glAttachShader(program, shader);
            glDeleteShader(shader);
        }
        glLinkProgram(program);
        return program;
    }

    // Draws `source` into a new texture of the size and format through a frame buffer of its own.
    void copyDraw(GLuint source, int width, int height, GLenum internalFormat, GLenum type) const {
        GLuint target = 0, fb = 0;
        glGenTextures(1, &target);
        glBindTexture(GL_TEXTURE_2D, target);
        glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(internalFormat), width, height, 0, GL_RGBA, type, nullptr);
        glGenFramebuffers(1, &fb);
        glBindFramebuffer(GL_FRAMEBUFFER, fb);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, target, 0);
        glViewport(0, 0, width, height);
        glUseProgram(copyProgram);
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, source);
        glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
        glFinish();
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glDeleteFramebuffers(1, &fb);
        glDeleteTextures(1, &target);
    }

    BenchGlContext gl;
    std::shared_ptr<Context> context;
    std::shared_ptr<ContentManager> manager;
    // As the models hold them: the layer update hands the manager each model's content pointer.
    std::vector<std::shared_ptr<Content>> contents;
    std::vector<std::shared_ptr<AnimatedImage>> animations;
    std::shared_ptr<Filter> filter;
    std::shared_ptr<Texture2D> hdrSource;
    GLuint copyProgram = 0;
};

ContentSetup& setup() {
    static ContentSetup* s = new ContentSetup;  // one context for every benchmark of the program
    return *s;
}

void BM_LayerUpdate(benchmark::State& state) {
    ContentSetup& s = setup();
    int64_t frame = 0;
    const uint64_t before = gAllocations.load();
    for (auto _ : state) {
        const long time = static_cast<long>(frame) * kFrameMs;
        for (int i = 0; i < kImages; ++i) {
            if (activeAt(i, frame)) {
                s.manager->loadMediaCache(s.contents[i]);
            } else {
                s.manager->unloadMediaCache(s.contents[i]);
            }
        }
        for (const auto& animation : s.animations) animation->update(time);
        s.filter->setGrainOffset(time);
        ++frame;
    }
    state.counters["allocs_per_frame"] =
        frame ? static_cast<double>(gAllocations.load() - before) / static_cast<double>(frame) : 0.0;
}
BENCHMARK(BM_LayerUpdate);

// The same operations on a bare index and recency list: a lookup and a splice for an active model, a lookup for
// an inactive one, the frame arithmetic of each animation and the grain generator's reseed and two draws.
void BM_LayerUpdateFloor(benchmark::State& state) {
    std::list<int> recency;
    std::unordered_map<int, std::list<int>::iterator> index;
    for (int i = 0; i < kImages; ++i) index.emplace(i, recency.insert(recency.begin(), i));
    const double interval = 66.666666;
    int64_t frame = 0;
    int indexSum = 0;
    float grain = 0.0f;
    for (auto _ : state) {
        const long time = static_cast<long>(frame) * kFrameMs;
        for (int i = 0; i < kImages; ++i) {
            auto found = index.find(i);
            if (activeAt(i, frame)) recency.splice(recency.begin(), recency, found->second);
            benchmark::DoNotOptimize(found);
        }
        for (int a = 0; a < kAnimations; ++a) {
            indexSum += static_cast<int>(static_cast<long>(std::floor(static_cast<double>(time) / interval)) %
                                         kAnimationFrames);
        }
        srand(static_cast<unsigned>(time / 100));
        grain += static_cast<float>(rand()) + static_cast<float>(rand());
        ++frame;
    }
    benchmark::DoNotOptimize(indexSum);
    benchmark::DoNotOptimize(grain);
}
BENCHMARK(BM_LayerUpdateFloor);

void BM_HdrExtract(benchmark::State& state) {
    ContentSetup& s = setup();
    s.context->setDisplayColorType(DISPLAY_COLOR_HLG, DISPLAY_COLOR_HLG);
    auto material = HdrTextureExtractor::sharedMaterial(s.context, DISPLAY_COLOR_HLG);
    HdrTextureExtractor::extract(s.context, s.hdrSource, material);  // warm: the program
    for (auto _ : state) {
        std::shared_ptr<Texture2D> hdr = HdrTextureExtractor::extract(s.context, s.hdrSource, material);
        glFinish();
        benchmark::DoNotOptimize(hdr);
    }
    s.context->setDisplayColorType(DISPLAY_COLOR_SDR, DISPLAY_COLOR_SDR);
}
BENCHMARK(BM_HdrExtract)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_HdrExtractFloor(benchmark::State& state) {
    ContentSetup& s = setup();
    for (auto _ : state) s.copyDraw(s.hdrSource->getId(), kHdrWidth, kHdrHeight, GL_RGBA16F, GL_HALF_FLOAT);
}
BENCHMARK(BM_HdrExtractFloor)->Unit(benchmark::kMillisecond)->UseRealTime();

const std::string& photo() {
    static const std::string path =
            benchClip("content-photo", ".jpg", "-f lavfi -i testsrc2=size=4000x3000 -frames:v 1 -q:v 3");
    return path;
}

void BM_PreviewImageLoad(benchmark::State& state) {
    ContentSetup& s = setup();
    if (photo().empty()) {
        state.SkipWithError("no photo");
        return;
    }
    auto image = std::make_shared<Image>(s.context);
    image->setWidth(kPhotoWidth);
    image->setHeight(kPhotoHeight);
    image->setTargetWidth(kPhotoTargetWidth);
    image->setTargetHeight(kPhotoTargetHeight);
    for (auto _ : state) {
        image->setFilePath(photo());
        image->render(nullptr, RENDER_TARGET_POOL_PRIMARY, DISPLAY_COLOR_SDR);
        glFinish();
    }
    if (image->getTexture(DISPLAY_COLOR_SDR)->getWidth() != kPreviewWidth) state.SkipWithError("not resized");
}
BENCHMARK(BM_PreviewImageLoad)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PreviewImageLoadFloor(benchmark::State& state) {
    ContentSetup& s = setup();
    if (photo().empty()) {
        state.SkipWithError("no photo");
        return;
    }
    for (auto _ : state) {
        uint8_t* block = nullptr;
        int width = kPhotoTargetWidth, height = kPhotoTargetHeight;
        ImageLoader::loadImage(block, photo(), kPhotoWidth, kPhotoHeight, 0, width, height);
        GLuint uploaded = 0;
        glGenTextures(1, &uploaded);
        glBindTexture(GL_TEXTURE_2D, uploaded);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, block);
        delete[] block;
        s.copyDraw(uploaded, kPreviewWidth, kPreviewHeight, GL_RGBA8, GL_UNSIGNED_BYTE);
        glDeleteTextures(1, &uploaded);
    }
}
BENCHMARK(BM_PreviewImageLoadFloor)->Unit(benchmark::kMillisecond)->UseRealTime();

// The caption: straight-alpha colour at alpha 224 inside the banner, zero in every channel outside it.
const std::string& captionPicture() {
    static const std::string path = [] {
        const std::string inside = "between(X," + std::to_string(kBannerLeft) + "," +
                                   std::to_string(kBannerLeft + kBannerWidth - 1) + ")*between(Y," +
                                   std::to_string(kBannerTop) + "," + std::to_string(kBannerTop + kBannerHeight - 1) + ")";
        return benchClip("content-caption", ".png",
                         "-f lavfi -i \"color=c=black@0:s=" + std::to_string(kFrameWidth) + "x" +
                                 std::to_string(kFrameHeight) + ",format=rgba,geq=r='" + inside + "*(60+X/8)':g='" +
                                 inside + "*(40+Y)':b='" + inside + "*200':a='" + inside + "*224'\" -frames:v 1");
    }();
    return path;
}

// The caption frame in a graphics context of its own on the program's GL context: a media layer with the clip and
// an image layer with the caption item, set up as the converter sets up an image item.
struct CaptionSetup {
    CaptionSetup() {
        setup();  // the GL context, current
        context = std::make_shared<Context>(nullptr);
        context->initialize();
        context->setViewport(RectInt{0, 0, kFrameWidth, kFrameHeight});
        target = std::make_shared<FrameBuffer>(context);
        target->create(kFrameWidth, kFrameHeight, true);
        std::vector<uint8_t> px(size_t(kFrameWidth) * kFrameHeight * 4);
        for (size_t i = 0; i < px.size(); ++i) px[i] = (i % 4 == 3) ? 255 : static_cast<uint8_t>((i * 7) & 0xFF);
        frame = std::make_shared<Texture2D>();
        frame->loadTexture(kFrameWidth, kFrameHeight, true, px.data());
        frame->setOpaque(true);
        scene = context->getSceneManager()->create("caption");
        clipLayer = Layer::create(context, "L1");
        clipLayer->setLayerType(LAYER_TYPE_MEDIA);
        clip = Shape::create(context, "I1", SHAPE_TYPE_PLANE, kFrameWidth, kFrameHeight);
        clip->setContent(std::make_shared<BenchFrameContent>(frame));
        clipLayer->attach(clip, -1);
        imageLayer = Layer::create(context, "L2");
        imageLayer->setLayerType(LAYER_TYPE_IMAGE);
        caption = Shape::create(context, "I2", SHAPE_TYPE_PLANE, kFrameWidth, kFrameHeight);
        caption->setMaterial(TextureMaterial::create(context, PRECISION_HIGH));
        caption->setBlendFunction(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
        caption->setOpacity(kCaptionOpacity);
        image = std::make_shared<Image>(context);
        image->setImageStorageType(IMAGE_STORAGE_FILE);
        image->setWidth(kFrameWidth);
        image->setHeight(kFrameHeight);
        image->setTargetWidth(kFrameWidth);
        image->setTargetHeight(kFrameHeight);
        image->setFilePath(captionPicture());
        caption->setContent(image);
        imageLayer->attach(caption, -1);
        scene->attach(clipLayer);
        scene->attach(imageLayer);
    }

    std::shared_ptr<Context> context;
    std::shared_ptr<FrameBuffer> target;
    std::shared_ptr<Texture2D> frame;
    std::shared_ptr<Scene> scene;
    std::shared_ptr<Layer> clipLayer, imageLayer;
    std::shared_ptr<Shape> clip, caption;
    std::shared_ptr<Image> image;
};

CaptionSetup& captionSetup() {
    static CaptionSetup* s = new CaptionSetup;
    return *s;
}

__attribute__((noinline)) void drawClip(CaptionSetup& s) {
    s.target->bind(nullptr);
    s.clip->render(nullptr, false, MODEL_RENDER_WORLD, DISPLAY_COLOR_SDR);
    glFinish();
}

// The caption's draw and the wait for its pixels.
__attribute__((noinline)) void drawFrame(CaptionSetup& s) {
    s.caption->render(nullptr, false, MODEL_RENDER_WORLD, DISPLAY_COLOR_SDR);
    glFinish();
}

void BM_CaptionDraw(benchmark::State& state) {
    if (captionPicture().empty()) {
        state.SkipWithError("no caption picture");
        return;
    }
    CaptionSetup& s = captionSetup();
    // Warm, outside drawFrame: the decode, the programs and the rasteriser's code.
    drawClip(s);
    s.caption->render(nullptr, false, MODEL_RENDER_WORLD, DISPLAY_COLOR_SDR);
    glFinish();
    if (!s.image->isLoaded(DISPLAY_COLOR_SDR)) {
        state.SkipWithError("caption not loaded");
        return;
    }
    int64_t frames = 0;
    for (auto _ : state) {
        drawClip(s);
        drawFrame(s);
        ++frames;
    }
    reportFps(state, frames);
}
BENCHMARK(BM_CaptionDraw)->Unit(benchmark::kMillisecond)->UseRealTime();

// The banner's rectangle alone, its texels blended as the caption's are over the clip's frame.
void BM_CaptionDrawFloor(benchmark::State& state) {
    CaptionSetup& s = captionSetup();
    GLuint program = rawQuadProgram(
            "#version 320 es\nprecision highp float;uniform sampler2D t;uniform float o;in highp vec2 vUV;"
            "out vec4 c;void main(){c=texture(t,vUV)*o;}");
    glUniform1i(glGetUniformLocation(program, "t"), 0);
    glUniform1f(glGetUniformLocation(program, "o"), kCaptionOpacity);
    std::vector<uint8_t> banner(size_t(kBannerWidth) * kBannerHeight * 4, 180);
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, kBannerWidth, kBannerHeight, 0, GL_RGBA, GL_UNSIGNED_BYTE, banner.data());
    s.target->bind(nullptr);
    glViewport(kBannerLeft, kFrameHeight - kBannerTop - kBannerHeight, kBannerWidth, kBannerHeight);
    glEnable(GL_BLEND);
    glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    const float quad[] = {-1, -1, 1, -1, -1, 1, 1, 1};
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, quad);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);  // warm: the rasteriser's code for the program
    glFinish();
    drawRawQuad(state, program);
    glDisable(GL_BLEND);
    glViewport(0, 0, kFrameWidth, kFrameHeight);
    glDeleteTextures(1, &texture);
}
BENCHMARK(BM_CaptionDrawFloor)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
