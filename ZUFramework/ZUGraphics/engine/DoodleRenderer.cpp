/*
 * Draws one doodle stroke through GL from vertices held in client memory. create builds the
 * renderer and at once runs init, which picks the vertex shader text by pen type and requests the
 * shader from the context's shader manager. In a draw, render gets the material and context from
 * beginDraw, sets the uniforms on mDrawProgram and hands over to renderVertexBuffer. The vertex
 * array holds the stroke's body first and its round dots after it.
 */
#include "DoodleRenderer.h"

#include "Camera.h"
#include "Context.h"
#include "ShaderProgram.h"
#include "Texture.h"
#include "ZUGraphics/doodle/DoodleStroke.h"
#include "ZUGraphics/materials/Material.h"
#include "ZUGraphics/materials/PenMaterial.h"

#include <GLES3/gl32.h>

#define LOG_TAG "DoodleRenderer"
#include "GraphicsLog.h"

namespace ZUGraphics {

namespace {

constexpr const char* kRendererName = "Doodle";
constexpr const char* kVertexShaderSuffix = "VS";
constexpr GLint kPositionComponents = 3;
const std::string kPositionAttribute = "aPosition";

constexpr const char kEdgeDeclaration[] = "out float vEdge;";
constexpr const char kPatternDeclarations[] =
    "out float vEdge;uniform float uFlipFlag;uniform float uPatternWidthRatio;uniform float uPatternHeightRatio;";
// aPosition.z carries the edge value, not a depth: it goes to vEdge, and the position gets z 0.0.
constexpr const char kPlainBody[] =
    "outPosition = uMVPMatrix * vec4(aPosition.x, aPosition.y, 0.0, 1.0);vEdge = aPosition.z;";
// Dividing by w brings visible x and y into -1 to 1, which maps to UV 0 to 1: 0.5 becomes 0.75.
// outPosition stays undivided because GL does that divide itself.
constexpr const char kScreenUVBody[] =
    "vec4 p = uMVPMatrix * vec4(aPosition.x, aPosition.y, 0.0, 1.0);vEdge = aPosition.z;p = p / p.w;"
    "vUV = vec2((p.x + 1.0) / 2.0, (p.y + 1.0) / 2.0);"
    "outPosition = uMVPMatrix * vec4(aPosition.x, aPosition.y, 0.0, 1.0);";
// With uFlipFlag at 1 the vertical UV is mirrored: y = 1 gives 0 and y = -1 gives the full
// uPatternHeightRatio.
constexpr const char kPatternUVBody[] =
    "vec4 p = uMVPMatrix * vec4(aPosition.x, aPosition.y, 0.0, 1.0);vEdge = aPosition.z;p = p / p.w;"
    "vUV = vec2((p.x + 1.0) / 2.0 * uPatternWidthRatio, (-uFlipFlag * p.y + 1.0) / 2.0 * uPatternHeightRatio);"
    "outPosition = uMVPMatrix * vec4(aPosition.x, aPosition.y, 0.0, 1.0);";

bool drawsCapsAndBody(PenType type) {
    switch (type) {
        case PenType::NORMAL:
        case PenType::ERASER:
        case PenType::PATTERN:
        case PenType::AUTO:
        case PenType::MOSAIC: return true;
        default: return false;
    }
}

}  // namespace

DoodleRenderer* DoodleRenderer::create(const std::weak_ptr<Context>& context, PenType penType) {
    auto* renderer = new DoodleRenderer(context, penType);
    renderer->init();
    return renderer;
}

DoodleRenderer::DoodleRenderer(const std::weak_ptr<Context>& context, PenType penType)
    : Renderer(context), mPenType(penType) {
    mMVPMatrix.setName("uMVPMatrix");
}

DoodleRenderer::~DoodleRenderer() = default;

void DoodleRenderer::init() {
    const char* body = kPlainBody;
    const char* declarations = kEdgeDeclaration;
    if (mPenType == PenType::ERASER || mPenType == PenType::MOSAIC) {
        body = kScreenUVBody;
    } else if (mPenType == PenType::PATTERN) {
        body = kPatternUVBody;
        declarations = kPatternDeclarations;
        mFlipFlag.setName("uFlipFlag");
        mPatternWidthRatio.setName("uPatternWidthRatio");
        mPatternHeightRatio.setName("uPatternHeightRatio");
    }
    mVertShaderSource.part(VertShaderSource::DECLARATIONS) += declarations;
    mVertShaderSource.part(VertShaderSource::BODY) = body;
    mVertShaderSource.generateShaderSource();
    mName = kRendererName;
    if (std::shared_ptr<Context> context = mContext.lock()) {
        // The pen type's number is part of the name, so pen types with different shader text never
        // request it under one name.
        const std::string shaderName = mName + std::to_string(static_cast<int>(mPenType)) + kVertexShaderSuffix;
        mVertexShader =
            context->getShaderManager()->request(shaderName, mVertShaderSource.getSource(), SHADER_TYPE_VERTEX);
    }
}

void DoodleRenderer::render(Model* model, ModelRenderType renderType) {
    ZUG_LOGD("[%s] %s");
    std::shared_ptr<Context> context;
    std::shared_ptr<Material> material = beginDraw(model, &context, LOG_TAG);
    if (!material) return;

    if (mPenType == PenType::PATTERN) {
        mFlipFlag.setValue(1.0f);
        mFlipFlag.render(mDrawProgram);
        // Without a usable texture the ratios are not recomputed, and the values they already hold
        // are sent below.
        std::shared_ptr<Texture> texture = material->getTexture();
        if (!texture) {
            ZUG_LOGD("[%s] %s %s's texture is null", material->getName().c_str());
        } else if (texture->getWidth() >= 1 && texture->getHeight() >= 1) {
            // The layer sits two parents above the model; if either link is gone, scale 1 is used.
            std::shared_ptr<Node> doodleModel = model->getParent().lock();
            std::shared_ptr<Node> layer = doodleModel ? doodleModel->getParent().lock() : nullptr;
            const ZUMath::Vector3 scale = layer ? layer->getScale(TRANSFORM_SPACE_WORLD) : ZUMath::Vector3(1, 1, 1);
            const RectInt& viewport = context->getLastViewport();
            // Counts the texture widths that fit across the viewport at the layer's scale: 1920 /
            // 240 / 2 = 4, so one texture width spans 480 pixels and the pattern grows with the
            // layer.
            mPatternWidthRatio.setValue(static_cast<float>(viewport.width) / static_cast<float>(texture->getWidth()) /
                                        nonZeroLayerScale(scale.x));
            mPatternHeightRatio.setValue(static_cast<float>(viewport.height) /
                                         static_cast<float>(texture->getHeight()) / nonZeroLayerScale(scale.y));
        }
        mPatternWidthRatio.render(mDrawProgram);
        mPatternHeightRatio.render(mDrawProgram);
    }

    mMVPMatrix.setValue(modelViewProjection(model, renderType, *context));
    mMVPMatrix.render(mDrawProgram);
    renderVertexBuffer(model);
}

void DoodleRenderer::renderVertexBuffer(Model* model) {
    ZUG_LOGD("[%s] %s");
    const GLint position = mDrawProgram->getAttributeLocation(kPositionAttribute);
    if (position < 0) {
        ZUG_LOGD("[%s] %s invalid aPosition location error");
        return;
    }
    auto* stroke = static_cast<DoodleStroke*>(model);
    const std::vector<ZUMath::Vector3>& vertices = model->getVertices();
    const long available = static_cast<long>(vertices.size());
    // With no array buffer bound, GL takes the pointer below as a memory address and not as a
    // buffer offset. The vertices must stay in place until the draws are issued.
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glEnableVertexAttribArray(static_cast<GLuint>(position));
    glVertexAttribPointer(static_cast<GLuint>(position), kPositionComponents, GL_FLOAT, GL_FALSE, 0, vertices.data());
    const long n = stroke->getNormalVerticesCount();
    const long c = stroke->getCircleVerticesCount();
    if (drawsCapsAndBody(mPenType)) {
        if (c != 0) {
            ZUG_LOGD("[%s] %s NORMAL: circleVerticesCount is %d", static_cast<int>(c));
            // Dots follow the body: with n = 1000 and c = 504 they start at 1000 and 1252, and the
            // array must hold 1504 vertices. The division drops an incomplete last fan.
            for (long k = 0; k < c / kFanVertices; ++k) {
                const long first = n + kFanVertices * k;
                if (n < 0 || first + kFanVertices > available) {
                    ZUG_LOGE("[%s] %s dot %ld at %ld is outside the %ld vertices", k, first, available);
                    break;
                }
                glDrawArrays(GL_TRIANGLE_FAN, static_cast<GLint>(first), kFanVertices);
            }
        }
        if (n != 0) {
            ZUG_LOGD("[%s] %s NORMAL: normalVerticesCount is %d", static_cast<int>(n));
            // Two caps and a strip: at least 504 vertices, all inside the array.
            if (n < 2 * kFanVertices || n > available) {
                ZUG_LOGE("[%s] %s body of %ld vertices cannot be drawn from %ld", n, available);
            } else {
                // With n = 1000 the caps take vertices 0 to 251 and 748 to 999, and the strip
                // takes the 496 between them. At n = 504 the strip is empty.
                glDrawArrays(GL_TRIANGLE_FAN, 0, kFanVertices);
                glDrawArrays(GL_TRIANGLE_FAN, static_cast<GLint>(n - kFanVertices), kFanVertices);
                glDrawArrays(GL_TRIANGLE_STRIP, kFanVertices, static_cast<GLsizei>(n - 2 * kFanVertices));
            }
        }
    } else if (mPenType == PenType::CALLIGRAPHY) {
        ZUG_LOGD("[%s] %s CALLIGRAPHY: normalVerticesCount is %d", static_cast<int>(n));
        if (n < 0 || n > available) {
            ZUG_LOGE("[%s] %s strip of %ld vertices cannot be drawn from %ld", n, available);
        } else {
            // The whole body is one strip without caps, and this pen's dot count is not used.
            glDrawArrays(GL_TRIANGLE_STRIP, 0, static_cast<GLsizei>(n));
        }
    }
    // Switched off so that a later draw does not fetch this attribute from the stroke's memory.
    glDisableVertexAttribArray(static_cast<GLuint>(position));
}

}  // namespace ZUGraphics
