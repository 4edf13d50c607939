/*
 * Draws a frame in passes and adapts the result to the display or encoder. The blur, transition
 * and background passes run first, each only when the scene needs it, and the main pass follows.
 * For an HDR output the main pass may first be redirected into an external buffer, whose SDR frame
 * is then converted to the output's transfer. On the YUV path the HDR texture is next split on the
 * GPU into a luma and a chroma buffer, and the CPU copies both into the encoder's buffer. The
 * external buffer is kept as a member, and its being null tells the later steps to do nothing.
 */
#include "SceneRenderer.h"

#include "Scene.h"
#include "Shape.h"
#include "ZUGraphics/engine/BackgroundRenderPass.h"
#include "ZUGraphics/engine/BlurRenderPass.h"
#include "ZUGraphics/engine/Context.h"
#include "ZUGraphics/engine/FrameBuffer.h"
#include "ZUGraphics/engine/RenderPass.h"
#include "ZUGraphics/engine/StorageManager.h"
#include "ZUGraphics/engine/TextureManager.h"
#include "ZUGraphics/engine/TransitionRenderPass.h"
#include "ZUGraphics/materials/Material.h"
#include "ZUGraphics/materials/MaterialManager.h"

#include <GLES3/gl3.h>
#include <cstring>
#include <ui/GraphicBuffer.h>

#define LOG_TAG "SceneRenderer"
#include "ZUGraphics/engine/GraphicsLog.h"

namespace ZUGraphics {

namespace {
constexpr uint32_t kSoftwareReadWrite = 0x33;
constexpr unsigned kBlendMax = 0x8008;
constexpr unsigned kBlendMin = 0x8007;
}  // namespace

SceneRenderer::SceneRenderer(const std::weak_ptr<Context>& context)
    : mContext(context),
      mMainPass(std::make_shared<RenderPass>(context)),
      mTransitionPass(std::make_shared<TransitionRenderPass>(context)),
      mBackgroundPass(std::make_shared<BackgroundRenderPass>(context)),
      mBlurPass(BlurRenderPass::Create(BLUR_RENDER_PASS_SINGLE, context)) {}

SceneRenderer::~SceneRenderer() = default;

void SceneRenderer::render(Scene* scene, bool clear) {
    ZUG_LOGD("[%s] %s start");
    std::shared_ptr<Context> context = mContext.lock();
    if (!scene || !context) return;
    DisplayColorType input = DISPLAY_COLOR_SDR, output = DISPLAY_COLOR_SDR;
    context->getDisplayColorType(input, output);
    // Must come before the filter checks below, which read the list collected here.
    scene->updateRenderModelList();
    if (scene->isRenderAvailableBy(RENDER_FILTER_BLUR)) mBlurPass->render(scene, clear, RENDER_FILTER_BLUR, input);
    if (scene->isRenderAvailableBy(RENDER_FILTER_TRANSITION)) {
        ZUG_LOGD("[%s] %s TRANSITION Start");
        // The main pass composes into the bound screen buffer only while it draws to the screen.
        mTransitionPass->setFoldOntoScreen(context->foldsDissolves() &&
                                           mMainPass->getRenderOutputType() == RENDER_OUTPUT_SCREEN);
        mTransitionPass->render(scene, clear, RENDER_FILTER_TRANSITION, input);
    }
    if (mBackgroundPass->isBackgroundUsed(scene)) {
        mBackgroundPass->prepare();
        // Clears its target whatever the caller passed in `clear`, which governs the other passes.
        mBackgroundPass->render(scene, true, RENDER_FILTER_MAIN, input);
    }
    ZUG_LOGD("[%s] %s input = %d, output = %d", input, output);
    // The storage manager's answer, read once, also decides how frames are presented and what the encoder gets.
    std::shared_ptr<StorageManager> storage = context->getStorageManager();
    const bool yuvPath = storage && storage->presentsThroughPixelBuffer();
    // An SDR-composed frame for an HDR window or RGB encoder: composed off screen, then converted into the
    // screen so that the output receives PQ or HLG codes.
    const bool convertToScreen = output != DISPLAY_COLOR_SDR && input == DISPLAY_COLOR_SDR && !yuvPath;
    // The main pass must be redirected before it draws. With SDR input, HDR10 output and no YUV
    // path, convertToScreen is true and the buffer is prepared. With HDR input and no YUV path
    // neither flag is set, and the main pass keeps its current target.
    if (output != DISPLAY_COLOR_SDR && (yuvPath || convertToScreen)) prepareHdrScene(input, output);
    mMainPass->render(scene, clear, RENDER_FILTER_MAIN, input);
    if (output == DISPLAY_COLOR_SDR) return;
    // A frame composed in HDR skips the conversion. An SDR one goes to the screen buffer, or on
    // the YUV path back into the external buffer, where the split below picks it up.
    if (input == DISPLAY_COLOR_SDR && mExternalOutputBuffer) {
        extractHdrScene(output, convertToScreen ? context->getScreenBuffer() : mExternalOutputBuffer);
    }
    // Has to follow the conversion, because extractYuv() samples "inputHdrTexture", which the
    // conversion fills when the input is SDR.
    if (yuvPath && mExternalOutputBuffer) convertRgbToYuv();
}

void SceneRenderer::prepareHdrScene(DisplayColorType input, DisplayColorType output) {
    std::shared_ptr<Context> context = mContext.lock();
    std::shared_ptr<StorageManager> storage = context ? context->getStorageManager() : nullptr;
    if (!storage) return;
    // A failed request also replaces the member with null, so render() then skips both the
    // conversion and the YUV split for this frame.
    mExternalOutputBuffer = storage->prepareExternalOutputBuffers(input, output);
    if (!mExternalOutputBuffer) {
        ZUG_LOGE("[%s] %s external output buffers are not available");
        // Without a buffer the frame still has to appear somewhere, so the main pass goes back to
        // the screen.
        mMainPass->setRenderOutputType(RENDER_OUTPUT_SCREEN);
        return;
    }
    mMainPass->setOutputFrameBuffer(mExternalOutputBuffer);
    mMainPass->setRenderOutputType(RENDER_OUTPUT_FRAMEBUFFER);
}

void SceneRenderer::extractHdrScene(DisplayColorType output, const std::shared_ptr<FrameBuffer>& target) {
    std::shared_ptr<Context> context = mContext.lock();
    if (!context || !target) return;
    std::shared_ptr<TextureManager> textures = context->getTextureManager();
    std::shared_ptr<Texture2D> sdr = textures->request2DTexture("inputSdrTexture");
    std::shared_ptr<Texture2D> hdr = textures->request2DTexture("inputHdrTexture");
    target->bind(nullptr);
    // On the YUV path the frame to convert was drawn into this same framebuffer. Attaching the HDR
    // texture keeps the draw from sampling the texture it writes to, which OpenGL ES leaves
    // undefined.
    if (target == mExternalOutputBuffer) target->setFrameBufferTexture(hdr);
    auto plane = Shape::create(context, "hdrConvertPlane", SHAPE_TYPE_PLANE, static_cast<float>(target->getWidth()),
                               static_cast<float>(target->getHeight()));
    ZUG_LOGI("[%s] %s mExternalOutputBuffer width : %d, height : %d", target->getWidth(), target->getHeight());
    // HDR10 selects one material and any other output the HLG one. SDR must not be passed in;
    // render() returns before that can happen.
    std::shared_ptr<Material> material =
        context->getMaterialManager()->request(output == DISPLAY_COLOR_HDR10 ? "hdrConvertMaterial" : "hlgConvertMaterial");
    // When the material is not registered nothing is drawn, but the target is still unbound below.
    if (material) {
        material->setTexture(sdr);
        plane->setMaterial(material);
        // The converted frame replaces what the target held.
        plane->setEnableBlend(false);
        // The draw needs the input colour type, which is not a parameter here, so it is read from
        // the context again.
        DisplayColorType input = DISPLAY_COLOR_SDR, out = DISPLAY_COLOR_SDR;
        context->getDisplayColorType(input, out);
        plane->render(nullptr, false, MODEL_RENDER_WORLD, input);
    }
    target->unbind();
}

// Draws the HDR texture twice with the same plane, once through the luma material and once through
// the chroma material. It needs all four targets and materials, and checks them before binding
// anything, so an early return leaves no framebuffer bound.
void SceneRenderer::extractYuv() {
    ZUG_LOGD("[%s] %s");
    std::shared_ptr<Context> context = mContext.lock();
    if (!context) return;
    std::shared_ptr<Texture2D> hdr = context->getTextureManager()->request2DTexture("inputHdrTexture");
    std::shared_ptr<FrameBufferManager> frameBuffers = context->getFrameBufferManager();
    std::shared_ptr<MaterialManager> materials = context->getMaterialManager();
    DisplayColorType input = DISPLAY_COLOR_SDR, output = DISPLAY_COLOR_SDR;
    context->getDisplayColorType(input, output);

    std::shared_ptr<FrameBuffer> frameBufferY = frameBuffers->request("HDR_Y");
    std::shared_ptr<FrameBuffer> frameBufferUV = frameBuffers->request("HDR_UV");
    std::shared_ptr<Material> materialY = materials->request("ExtractMaterialY");
    std::shared_ptr<Material> materialUV = materials->request("ExtractMaterialUV");
    if (!frameBufferY || !frameBufferUV || !materialY || !materialUV) {
        ZUG_LOGE("[%s] %s YUV targets are not prepared");
        return;
    }
    frameBufferY->bind(nullptr);
    frameBufferY->clear(0.0f, 0.0f, 0.0f, 1.0f);
    auto plane = Shape::create(context, "extractPlane", SHAPE_TYPE_PLANE, static_cast<float>(frameBufferY->getWidth()),
                               static_cast<float>(frameBufferY->getHeight()));
    ZUG_LOGD("[%s] %s frameBufferY width : %d, height : %d", frameBufferY->getWidth(), frameBufferY->getHeight());
    materialY->setTexture(hdr);
    plane->setMaterial(materialY);
    // Half a turn about the x axis flips the picture vertically: a corner at (hw, hh) goes to (hw,
    // -hh). The plane then shows its back, which works because planes are built with face culling
    // off. The rotation stays on the plane, so the chroma draw below is flipped in the same way.
    plane->rotate(1.0f, 0.0f, 0.0f, 180.0f, TRANSFORM_ORDER_PARENT);
    plane->render(nullptr, false, MODEL_RENDER_WORLD, input);
    frameBufferY->unbind();

    frameBufferUV->bind(nullptr);
    frameBufferUV->clear(0.0f, 0.0f, 0.0f, 1.0f);
    materialUV->setTexture(hdr);
    plane->setMaterial(materialUV);
    ZUG_LOGD("[%s] %s frameBufferUV width : %d, height : %d", frameBufferUV->getWidth(), frameBufferUV->getHeight());
    // Maximum for colour and minimum for alpha, over a target cleared to (0, 0, 0, 1), lets the
    // shader's values through unchanged: max(c, 0) = c and min(a, 1) = a. Neither equation uses
    // blend factors, so alpha does not scale the chroma. A different clear colour would alter the
    // result.
    plane->setBlendEquationSeparate(kBlendMax, kBlendMin);
    plane->render(nullptr, false, MODEL_RENDER_WORLD, input);
    frameBufferUV->unbind();
    // The CPU reads both buffers next, in mergeYuv(), so the GPU must have finished drawing into
    // them.
    context->getStorageManager()->forceCompletion();
}

void SceneRenderer::convertRgbToYuv() {
    extractYuv();
    std::shared_ptr<Context> context = mContext.lock();
    android::sp<android::GraphicBuffer>* yuv =
        context ? context->getTextureManager()->requestGraphicBuffer("HDR_YUV10") : nullptr;
    // Both the returned pointer and the strong pointer behind it can be null, hence the two tests.
    if (!yuv || !*yuv) {
        ZUG_LOGE("[%s] %s HDR_YUV10 is not requested");
        return;
    }
    android_ycbcr planes{};
    if ((*yuv)->lockYCbCr(kSoftwareReadWrite, &planes) != android::OK) {
        ZUG_LOGE("[%s] %s HDR_YUV10 lock failed");
        return;
    }
    // The Cb address serves as the start of the whole interleaved chroma plane, so the buffer must
    // store Cb before Cr. The luma stride is passed for both planes.
    mergeYuv(static_cast<uint16_t*>(planes.y), static_cast<uint16_t*>(planes.cb), static_cast<int>((*yuv)->getStride()));
    (*yuv)->unlock();
}

void SceneRenderer::mergeYuv(uint16_t* dstY, uint16_t* dstUV, int dstStride) {
    std::shared_ptr<Context> context = mContext.lock();
    if (!context) return;
    std::shared_ptr<TextureManager> textures = context->getTextureManager();
    android::sp<android::GraphicBuffer>* luma = textures->requestGraphicBuffer("HDR_Y");
    android::sp<android::GraphicBuffer>* chroma = textures->requestGraphicBuffer("HDR_UV");
    if (!luma || !*luma || !chroma || !*chroma) return;
    void* y = nullptr;
    void* uv = nullptr;
    if ((*luma)->lock(kSoftwareReadWrite, &y) != android::OK) return;
    // The copied area is the size of the luma source. The destination planes must be at least that
    // large, as nothing here compares them.
    const int w = static_cast<int>((*luma)->getWidth()), h = static_cast<int>((*luma)->getHeight());
    const int sY = static_cast<int>((*luma)->getStride());
    ZUG_LOGD("[%s] %s : Y Resolution details   stride = %d, width = %d, height = %d", sY, w, h);
    // The luma buffer is already locked at this point, so a failure has to release it before
    // returning.
    if ((*chroma)->lock(kSoftwareReadWrite, &uv) != android::OK) {
        (*luma)->unlock();
        return;
    }
    const int sUV = static_cast<int>((*chroma)->getStride());
    ZUG_LOGD("[%s] %s UV Resolution details   stride = %d, width = %d, height = %d", sUV, (*chroma)->getWidth(),
             (*chroma)->getHeight());
    mergePlanes(static_cast<const uint16_t*>(y), w, h, sY, static_cast<const uint8_t*>(uv), sUV, dstY, dstUV,
                dstStride);
    (*chroma)->unlock();
    (*luma)->unlock();
}

void SceneRenderer::mergePlanes(const uint16_t* srcY, int w, int h, int sY, const uint8_t* srcUV, int sUV,
                                uint16_t* dstY, uint16_t* dstUV, int dstStride) {
    // A negative size would turn into a huge size_t in the byte counts below.
    if (w <= 0 || h <= 0) return;
    const size_t width = static_cast<size_t>(w);
    // A single copy is right only when neither side pads its rows, for example width and both
    // strides 1920. With width 1080 and a destination stride of 1088, row 1 starts at sample 1088
    // and the eight samples before it are left untouched.
    if (w == dstStride && w == sY) {
        std::memcpy(dstY, srcY, width * static_cast<size_t>(h) * sizeof(uint16_t));
    } else {
        for (int row = 0; row < h; ++row) {
            std::memcpy(dstY + static_cast<size_t>(row) * dstStride, srcY + static_cast<size_t>(row) * sY,
                        width * sizeof(uint16_t));
        }
    }
    // "HDR_UV" is ⌊w/2⌋ pixels wide: each row holds that many Cb/Cr pairs (four bytes), an odd width's last
    // luma column has none of its own.
    const int rows = h / 2;
    // For w = 1081 this gives 540 pairs, or 2160 bytes a row; h = 5 gives two chroma rows.
    const size_t rowBytes = static_cast<size_t>(w / 2) * 4;
    if (rows == 0 || rowBytes == 0) return;
    // Rows are contiguous on both sides when w equals the destination stride and twice the source
    // stride: w = 1920 with sUV = 960 makes 3840 bytes a row in each. An odd w can never equal 2 *
    // sUV, so it always takes the row loop.
    if (w == dstStride && w == 2 * sUV) {
        std::memcpy(dstUV, srcUV, rowBytes * static_cast<size_t>(rows));
        return;
    }
    // Offsets are counted in bytes because the strides differ in unit: two-byte samples in the
    // destination, four-byte pixels in the source. A dstStride of 1088 and an sUV of 544 both step
    // 2176 bytes.
    auto* dst = reinterpret_cast<uint8_t*>(dstUV);
    for (int row = 0; row < rows; ++row) {
        std::memcpy(dst + static_cast<size_t>(row) * dstStride * sizeof(uint16_t),
                    srcUV + static_cast<size_t>(row) * 4 * sUV, rowBytes);
    }
}

}  // namespace ZUGraphics
