// Frame conversion at 1080p per conversion kind (NV12 for the 8-bit kinds, P010 for the 10-bit ones, HDR10+ with
// and without a record): the whole StorageManager::convert, the material's draw alone into a pool texture, and
// in the same context the floors: a plain copy draw of a 1080p texture into the same target, and a raw GL draw of
// the kind's text as the driver receives it with uniforms set once. Reports allocations per convert. In the short
// run, benchmarks that run one after the other on the same project colour share one engine context.
#include "AllocationCounter.h"
#include "BenchGl.h"
#include "BenchSetup.h"

#include "ROVivazevazo/Common/ColorAspect.h"
#include "ZUGraphics/engine/Context.h"
#include "ZUGraphics/engine/FrameBuffer.h"
#include "ZUGraphics/engine/StorageManager.h"
#include "ZUGraphics/engine/Texture.h"
#include "ZUGraphics/materials/ColorConvertMaterial.h"
#include "ZUGraphics/materials/TextureMaterial.h"
#include "ZUGraphics/scene/Shape.h"

#include <GLES2/gl2ext.h>
#include <GLES3/gl32.h>
#include <benchmark/benchmark.h>
#include <cstring>
#include <map>
#include <platform/LogCapture.h>
#include <platform/PreviewSurface.h>
#include <system/graphics.h>
#include <ui/GraphicBuffer.h>
#include <vector>

namespace {

using namespace ZUGraphics;

const int kWidth = benchShortOr(1920, 640), kHeight = benchShortOr(1080, 360);  // smaller in the short run
constexpr int kWarnPriority = 5;  // the conversion logs info lines per frame
constexpr int kHdr10PlusWithRecord = 8;  // benchmark argument: kind 7 with an HDR10+ record

struct Kind {
    RgbType type;
    int primaries, transfer, range, bitDepth;
    DisplayColorType project;
};

Kind kindOf(int arg) {
    switch (arg) {
        case RGB_TYPE_DEFAULT: return {RGB_TYPE_DEFAULT, 4, 3, 2, 8, DISPLAY_COLOR_SDR};
        case RGB_TYPE_BT2020: return {RGB_TYPE_BT2020, 6, 6, 2, 10, DISPLAY_COLOR_HDR10};
        case RGB_TYPE_BT709: return {RGB_TYPE_BT709, 1, 3, 2, 8, DISPLAY_COLOR_SDR};
        case RGB_TYPE_BT601: return {RGB_TYPE_BT601, 3, 3, 2, 8, DISPLAY_COLOR_SDR};
        case RGB_TYPE_BT601_FULL: return {RGB_TYPE_BT601_FULL, 3, 3, 1, 8, DISPLAY_COLOR_SDR};
        case RGB_TYPE_HLG10_BT2020_BT709: return {RGB_TYPE_HLG10_BT2020_BT709, 6, 7, 2, 10, DISPLAY_COLOR_SDR};
        case RGB_TYPE_HLG8_BT2020_BT709: return {RGB_TYPE_HLG8_BT2020_BT709, 6, 7, 2, 8, DISPLAY_COLOR_SDR};
        default: return {RGB_TYPE_HDR10PLUS_BT2020_BT709, 6, 6, 2, 10, DISPLAY_COLOR_SDR};
    }
}

// An engine context of the project colour on a preview window with a 1080p pool.
struct Engine {
    explicit Engine(DisplayColorType project) : preview(new platform::PreviewSurface(16, 16)) {
        platform::setStderrLogPriority(kWarnPriority);
        context = std::make_shared<Context>(preview->window());
        context->setDisplayColorType(project, project);
        context->setGraphicBufferSize(kWidth, kHeight);
        context->setNumOfGraphicBuffers(4);
        context->initialize();
    }
    ~Engine() { context->finalize(); }

    android::sp<platform::PreviewSurface> preview;
    std::shared_ptr<Context> context;
};

// The bytes of a decoded-frame stand-in, made once per size.
const std::vector<uint8_t>& framePattern(size_t bytes) {
    static std::map<size_t, std::vector<uint8_t>> patterns;
    std::vector<uint8_t>& p = patterns[bytes];
    if (p.empty()) {
        p.resize(bytes);
        for (size_t i = 0; i < bytes; ++i) p[i] = static_cast<uint8_t>(i * 7);
    }
    return p;
}

// An engine context of the project colour (shared in the short run), a decoded-frame stand-in of the kind's depth
// bound to an external texture, and the kind's material.
struct Setup {
    explicit Setup(int arg)
        : kind(kindOf(arg)), context(sharedSetup<Engine>(std::to_string(kind.project), kind.project).context) {
        storage = context->getStorageManager();
        const bool tenBit = kind.bitDepth == 10;
        frame = new android::GraphicBuffer(kWidth, kHeight, tenBit ? HAL_PIXEL_FORMAT_YCBCR_P010 : HAL_PIXEL_FORMAT_YCBCR_420_888,
                                           0x333);
        void* data = nullptr;
        frame->lock(android::GraphicBuffer::USAGE_SW_WRITE_OFTEN, &data);
        const std::vector<uint8_t>& pattern = framePattern(frame->cpuSize());
        std::memcpy(data, pattern.data(), pattern.size());
        frame->unlock();
        aspect = std::make_shared<ZUCommon::ColorAspect>();
        aspect->mPrimaries = kind.primaries;
        aspect->mTransfer = kind.transfer;
        aspect->mRange = kind.range;
        aspect->mColorNits = kind.primaries == 6 ? 1000 : 200;
        if (arg == kHdr10PlusWithRecord) {
            auto meta = std::make_shared<ZUCommon::QOR_ST2094_40>();
            meta->statistics.maxscl[1] = 12000;
            meta->toneMappingFlag = true;
            meta->curve.targetedSystemDisplayMaximumLuminance = 400;  // adapted to 200 each frame
            meta->curve.numBezierCurveAnchors = 9;
            for (int i = 0; i < 9; ++i) meta->curve.bezierCurveAnchors[i] = static_cast<uint16_t>(100 * (i + 1));
            aspect->mDynamicMeta = meta;
        }
        external = std::make_shared<TextureOES>();
        external->loadTexture(kWidth, kHeight);
        external->bindEGLImage(storage->getEglDisplay(), &frame);
        external->setColorNits(static_cast<float>(aspect->mColorNits));
        external->setDynamicMeta(aspect->mDynamicMeta);
        material = ColorConvertMaterial::create(context, kind.type);
        material->setTexture(external);
        target = std::make_shared<FrameBuffer>(context);
        target->create(kWidth, kHeight, true);
    }
    ~Setup() {
        material.reset();
        external.reset();
        target.reset();
    }

    Kind kind;
    std::shared_ptr<Context> context;
    std::shared_ptr<StorageManager> storage;
    android::sp<android::GraphicBuffer> frame;
    std::shared_ptr<ZUCommon::ColorAspect> aspect;
    std::shared_ptr<TextureOES> external;
    std::shared_ptr<ColorConvertMaterial> material;
    std::shared_ptr<FrameBuffer> target;
};

void BM_Convert(benchmark::State& state) {
    Setup s(static_cast<int>(state.range(0)));
    s.storage->convert(RENDER_TARGET_POOL_PRIMARY, kWidth, kHeight, kWidth, kHeight, 0, 0, &s.frame, s.aspect,
                       s.kind.bitDepth);  // warm: program, frame buffer
    const uint64_t before = gAllocations.load();
    int64_t frames = 0;
    for (auto _ : state) {
        s.storage->convert(RENDER_TARGET_POOL_PRIMARY, kWidth, kHeight, kWidth, kHeight, 0, 0, &s.frame, s.aspect,
                           s.kind.bitDepth);
        ++frames;
    }
    state.counters["allocs_per_frame"] =
        frames ? static_cast<double>(gAllocations.load() - before) / static_cast<double>(frames) : 0.0;
    reportFps(state, frames);
}

// The material's draw alone, on a plane of the target's size, into the same target.
void BM_Draw(benchmark::State& state) {
    Setup s(static_cast<int>(state.range(0)));
    s.target->bind(nullptr);
    auto plane = Shape::create(s.context, "plane", SHAPE_TYPE_PLANE, kWidth, kHeight);
    plane->setMaterial(s.material);
    int64_t frames = 0;
    for (auto _ : state) {
        plane->render(nullptr, false, MODEL_RENDER_WORLD, DISPLAY_COLOR_SDR);
        glFinish();
        ++frames;
    }
    reportFps(state, frames);
}

// Floor: a 1080p RGBA texture copied by the texture material into the same target.
void BM_CopyFloor(benchmark::State& state) {
    Setup s(RGB_TYPE_BT709);
    s.target->bind(nullptr);
    std::vector<uint8_t> px(static_cast<size_t>(kWidth) * kHeight * 4, 100);
    auto texture = std::make_shared<Texture2D>();
    texture->loadTexture(kWidth, kHeight, true, px.data());
    auto material = TextureMaterial::create(s.context, PRECISION_HIGH);
    material->setTexture(texture);
    auto plane = Shape::create(s.context, "plane", SHAPE_TYPE_PLANE, kWidth, kHeight);
    plane->setMaterial(material);
    int64_t frames = 0;
    for (auto _ : state) {
        plane->render(nullptr, false, MODEL_RENDER_WORLD, DISPLAY_COLOR_SDR);
        glFinish();
        ++frames;
    }
    reportFps(state, frames);
}

// Floor: the kind's fragment text on a full-screen quad, uniforms set once, the same external texture.
void BM_RawFloor(benchmark::State& state) {
    Setup s(static_cast<int>(state.range(0)));
    s.target->bind(nullptr);
    GLuint program = rawQuadProgram(s.material->getFragShaderString());
    const ZUMath::Matrix identity;
    glUniformMatrix4fv(glGetUniformLocation(program, "uUVMatrix"), 1, GL_FALSE, identity.data());
    glUniform1i(glGetUniformLocation(program, "uFlipY"), 0);
    glUniform1i(glGetUniformLocation(program, "uTexture"), 0);
    glUniform1f(glGetUniformLocation(program, "uInputOOTF"), 0.9064326f);
    glUniform1f(glGetUniformLocation(program, "uInputScaleDown"), 10.0f);
    glUniform1f(glGetUniformLocation(program, "uOutputScaleDown"), 5.0f);
    const bool dynamic = state.range(0) == kHdr10PlusWithRecord;
    glUniform1i(glGetUniformLocation(program, "uEnableHDR10Plus"), dynamic ? 1 : 0);
    glUniform1f(glGetUniformLocation(program, "uStaticCurvePR"), 0.005f);
    glUniform1f(glGetUniformLocation(program, "uStaticCurveGA"), 0.0588214f);
    glUniform1f(glGetUniformLocation(program, "uStaticCurveAL"), -0.2375313f);
    glUniform1f(glGetUniformLocation(program, "uStaticCurveBE"), 0.2475312f);
    glUniform1i(glGetUniformLocation(program, "uDynamicCurveSize"), 9);
    float anchors[15] = {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f, 0.8f, 0.9f};
    glUniform1fv(glGetUniformLocation(program, "uDynamicCurve"), 15, anchors);
    glUniform1f(glGetUniformLocation(program, "uDynamicKneeX"), 0.1f);
    glUniform1f(glGetUniformLocation(program, "uDynamicKneeY"), 0.3f);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_EXTERNAL_OES, s.external->getId());
    drawRawQuad(state, program);
}

// 0 DEFAULT … 7 HDR10+ without a record, 8 HDR10+ with one.
BENCHMARK(BM_Convert)->DenseRange(0, 8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Draw)->DenseRange(0, 8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RawFloor)->DenseRange(0, 8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CopyFloor)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
