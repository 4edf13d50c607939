// The HDR export path at 1080p in one context: P010 packing of a frame (the Y and UV passes plus the write-back of
// both planes into the graphic buffers' memory) against the RGB path's floor (a copy draw into an RGBA8 target
// and its RGBA8 read-back), and the SDR-to-PQ / SDR-to-HLG scene conversions against a bare GL draw of the same
// shader text. Reports allocations per packed frame.
#include "AllocationCounter.h"
#include "BenchGl.h"

#include "ZUGraphics/engine/Context.h"
#include "ZUGraphics/engine/FrameBuffer.h"
#include "ZUGraphics/engine/StorageManager.h"
#include "ZUGraphics/engine/Texture.h"
#include "ZUGraphics/engine/TextureManager.h"
#include "ZUGraphics/materials/MaterialManager.h"
#include "ZUGraphics/materials/TextureMaterial.h"
#include "ZUGraphics/scene/Shape.h"

#include <GLES3/gl32.h>
#include <benchmark/benchmark.h>
#include <platform/LogCapture.h>
#include <vector>

namespace {

using namespace ZUGraphics;

const int kWidth = benchShortOr(1920, 640), kHeight = benchShortOr(1080, 360);  // smaller in the short run
constexpr int kWarnPriority = 5;

// The composed frame's pixels, made once.
const std::vector<uint8_t>& framePixels() {
    static const std::vector<uint8_t> px = [] {
        std::vector<uint8_t> p(static_cast<size_t>(kWidth) * kHeight * 4);
        for (size_t i = 0; i < p.size(); ++i) p[i] = static_cast<uint8_t>(i * 13);
        return p;
    }();
    return px;
}

// A 1×1 pbuffer context, a graphics context with a 1080p screen, the export objects of an SDR project with the
// given HDR output, and a composed 1080p frame in the 10-bit texture.
struct Setup {
    SetupGlContext gl;  // first: made before the graphics objects and destroyed after them
    explicit Setup(DisplayColorType output) {
        platform::setStderrLogPriority(kWarnPriority);
        context = std::make_shared<Context>(nullptr);
        context->initialize();
        context->setViewport(RectInt{0, 0, kWidth, kHeight});
        context->setOutputColorNits(1000.0f);
        storage = context->getStorageManager();
        composed = storage->prepareExternalOutputBuffers(DISPLAY_COLOR_SDR, output);
        hdr = context->getTextureManager()->request2DTexture("inputHdrTexture");
        sdr = context->getTextureManager()->request2DTexture("inputSdrTexture");
        glBindTexture(GL_TEXTURE_2D, sdr->getId());
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, kWidth, kHeight, GL_RGBA, GL_UNSIGNED_BYTE, framePixels().data());
        hdrTarget = std::make_shared<FrameBuffer>(context);
        hdrTarget->create(kWidth, kHeight, false);
        hdrTarget->setFrameBufferTexture(hdr);
    }
    ~Setup() {
        hdrTarget.reset();
        composed.reset();
        context.reset();
    }

    // A plane of the target's size drawing the texture through the material, blending off.
    std::shared_ptr<Shape> plane(const std::shared_ptr<FrameBuffer>& target, const std::shared_ptr<Material>& material,
                                 const std::shared_ptr<Texture>& texture) {
        target->bind(nullptr);
        auto shape = Shape::create(context, "plane", SHAPE_TYPE_PLANE, static_cast<float>(target->getWidth()),
                                   static_cast<float>(target->getHeight()));
        shape->setEnableBlend(false);
        shape->setMaterial(material);
        material->setTexture(texture);
        return shape;
    }

    std::shared_ptr<Context> context;
    std::shared_ptr<StorageManager> storage;
    std::shared_ptr<FrameBuffer> composed, hdrTarget;
    std::shared_ptr<Texture2D> hdr, sdr;
};

void BM_P010Packing(benchmark::State& state) {
    Setup s(DISPLAY_COLOR_HDR10);
    auto frameBuffers = s.context->getFrameBufferManager();
    auto materials = s.context->getMaterialManager();
    auto luma = s.plane(frameBuffers->request("HDR_Y"), materials->request("ExtractMaterialY"), s.hdr);
    auto chroma = s.plane(frameBuffers->request("HDR_UV"), materials->request("ExtractMaterialUV"), s.hdr);
    auto pack = [&] {
        frameBuffers->request("HDR_Y")->bind(nullptr);
        luma->render(nullptr, false, MODEL_RENDER_WORLD, DISPLAY_COLOR_SDR);
        frameBuffers->request("HDR_UV")->bind(nullptr);
        chroma->render(nullptr, false, MODEL_RENDER_WORLD, DISPLAY_COLOR_SDR);
        s.storage->forceCompletion();  // writes both planes back into the buffers' memory
    };
    pack();
    const uint64_t before = gAllocations.load();
    int64_t frames = 0;
    for (auto _ : state) {
        pack();
        ++frames;
    }
    state.counters["allocs_per_frame"] =
        frames ? static_cast<double>(gAllocations.load() - before) / static_cast<double>(frames) : 0.0;
    reportFps(state, frames);
}
BENCHMARK(BM_P010Packing)->Unit(benchmark::kMillisecond)->UseRealTime();

// Floor of the RGB path: the composed frame copied into an RGBA8 target and read back as RGBA8.
void BM_RgbPathFloor(benchmark::State& state) {
    Setup s(DISPLAY_COLOR_HDR10);
    auto target = std::make_shared<FrameBuffer>(s.context);
    target->create(kWidth, kHeight, true);
    auto copy = s.plane(target, TextureMaterial::create(s.context, PRECISION_HIGH), s.sdr);
    std::vector<uint8_t> pixels(static_cast<size_t>(kWidth) * kHeight * 4);
    int64_t frames = 0;
    for (auto _ : state) {
        copy->render(nullptr, false, MODEL_RENDER_WORLD, DISPLAY_COLOR_SDR);
        glReadPixels(0, 0, kWidth, kHeight, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        ++frames;
    }
    reportFps(state, frames);
}
BENCHMARK(BM_RgbPathFloor)->Unit(benchmark::kMillisecond)->UseRealTime();

// The scene conversion through the material (argument: 1 PQ, 2 HLG).
void BM_SdrToHdr(benchmark::State& state) {
    const auto output = static_cast<DisplayColorType>(state.range(0));
    Setup s(output);
    auto material = s.context->getMaterialManager()->request(output == DISPLAY_COLOR_HDR10 ? "hdrConvertMaterial"
                                                                                           : "hlgConvertMaterial");
    auto convert = s.plane(s.hdrTarget, material, s.sdr);
    int64_t frames = 0;
    for (auto _ : state) {
        convert->render(nullptr, false, MODEL_RENDER_WORLD, DISPLAY_COLOR_SDR);
        glFinish();
        ++frames;
    }
    reportFps(state, frames);
}
BENCHMARK(BM_SdrToHdr)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same shader text as a bare GL draw, uniforms set once.
void BM_SdrToHdrRawFloor(benchmark::State& state) {
    const auto output = static_cast<DisplayColorType>(state.range(0));
    Setup s(output);
    auto material = s.context->getMaterialManager()->request(output == DISPLAY_COLOR_HDR10 ? "hdrConvertMaterial"
                                                                                           : "hlgConvertMaterial");
    s.hdrTarget->bind(nullptr);
    GLuint program = rawQuadProgram(material->getFragShaderString());
    glUniform1i(glGetUniformLocation(program, "uTexture"), 0);
    glUniform1f(glGetUniformLocation(program, "uOutputScaleUp"), output == DISPLAY_COLOR_HDR10 ? 0.02f : 0.2f);
    glUniform1f(glGetUniformLocation(program, "uOutputOOTF"), 1.2f);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, s.sdr->getId());
    drawRawQuad(state, program);
}
BENCHMARK(BM_SdrToHdrRawFloor)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
