// Graphics contents in one GL context, each beside its floor:
// - the per-frame layer-update pattern (60 cached image models loaded or released through the media cache as a
//   window of 20 active models moves, 10 animated images stepped, a filter's grain offset moved) against a bare
//   hash lookup plus list splice doing the same operations, with the C++ allocations per frame of the pattern;
// - HDR extraction of a 1920 x 1440 texture against a plain copy draw of it into a new RGBA16F target;
// - a preview image load (a 4000 x 3000 JPEG decoded at 2000 x 1500, uploaded, drawn down to 1920 x 1440) against
//   the image loader's decode plus one bare upload and one bare scaling draw into a new target.
#include "AllocationCounter.h"
#include "BenchGl.h"
#include "BenchMedia.h"

#include "ZUGraphics/contents/AnimatedImage.h"
#include "ZUGraphics/contents/ContentManager.h"
#include "ZUGraphics/contents/Filter.h"
#include "ZUGraphics/contents/HdrTextureExtractor.h"
#include "ZUGraphics/contents/Image.h"
#include "ZUGraphics/contents/ImageLoader.h"
#include "ZUGraphics/engine/Context.h"
#include "ZUGraphics/engine/Texture.h"
#include "ZUGraphics/materials/ExtractRGBA16Material.h"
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

}  // namespace
