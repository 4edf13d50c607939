#include "Renderer.h"

#include "Camera.h"
#include "Context.h"
#include "Model.h"
#include "ShaderProgram.h"
#include "ZUGraphics/materials/Material.h"

#include <GLES3/gl32.h>

#define LOG_TAG "Renderer"
#include "GraphicsLog.h"

namespace ZUGraphics {

namespace {
constexpr const char* kMeshRendererName = "Mesh";
constexpr const char* kVertexShaderSuffix = "VS";
constexpr const char* kFragmentShaderSuffix = "FS";
constexpr GLint kPositionComponents = 3;
constexpr GLint kUVComponents = 2;
constexpr GLsizei kPositionStrideBytes = 12;
constexpr GLsizei kUVStrideBytes = 8;
const std::string kPositionAttribute = "aPosition";
const std::string kUVAttribute = "aUV";
}  // namespace

VertShaderSource::VertShaderSource() {
    mParts[VERSION] = "#version 320 es\n";
    mParts[HEADER] =
        "precision mediump float;"
        "uniform highp mat4 uMVPMatrix;"
        "in highp vec3 aPosition;"
        "in highp vec2 aUV;"
        "out highp vec2 vUV;"
        "out highp vec4 outPosition;";
    mParts[MAIN_HEAD] = "void main(){";
    mParts[END] = "gl_Position = outPosition;}";
}

void VertShaderSource::generateShaderSource() {
    mSource.clear();
    for (int part : {VERSION, HEADER, DECLARATIONS, MAIN_HEAD, BODY, AFTER_BODY, END}) mSource += mParts[part];
}

Renderer::Renderer(const std::weak_ptr<Context>& context) : mContext(context) {}

Renderer::~Renderer() { ZUG_LOGD_M("[%s] %s", "~Renderer"); }

bool Renderer::setMaterial(const std::weak_ptr<Material>& weakMaterial) {
    ZUG_LOGD("[%s] %s start");
    mMaterial = weakMaterial;
    std::shared_ptr<Material> material = weakMaterial.lock();
    if (!material) {
        ZUG_LOGE("[%s] %s material is nullptr");
        return false;
    }
    std::shared_ptr<Context> context = mContext.lock();
    if (!context) return false;
    const std::string materialName = material->getName();
    const std::string key = mName + materialName;
    mCurrentShaderProgram = context->getShaderProgramManager()->request(key);
    if (mCurrentShaderProgram) return true;
    std::shared_ptr<Shader> fragment = context->getShaderManager()->request(
        materialName + kFragmentShaderSuffix, material->getFragShaderString(), SHADER_TYPE_FRAGMENT);
    auto program = std::make_shared<ShaderProgram>(mContext);
    if (!program->linkProgram(mVertexShader, fragment)) {
        ZUG_LOGE("[%s] %s %s does not build", key.c_str());
        return false;
    }
    mCurrentShaderProgram = program;
    context->getShaderProgramManager()->attach(key, program);
    return true;
}

MeshRenderer* MeshRenderer::create(const std::weak_ptr<Context>& context) {
    auto* renderer = new MeshRenderer(context);
    renderer->init();
    return renderer;
}

std::shared_ptr<Material> Renderer::beginDraw(Model* model, std::shared_ptr<Context>* context, const char* logTag) {
    if (!mCurrentShaderProgram) {
        __android_log_print(ANDROID_LOG_DEBUG, logTag, "[%s] %s mCurrentShaderProgram is null", kLogModule, "render");
        return nullptr;
    }
    std::shared_ptr<Material> material = mMaterial.lock();
    if (!material) {
        __android_log_print(ANDROID_LOG_DEBUG, logTag, "[%s] %s material is null", kLogModule, "render");
        return nullptr;
    }
    *context = mContext.lock();
    if (!*context) return nullptr;
    mCurrentShaderProgram->useProgram();
    material->render(model, mCurrentShaderProgram);
    return material;
}

ZUMath::Matrix Renderer::modelViewProjection(Model* model, ModelRenderType renderType, const Context& context) {
    ZUMath::Matrix m = renderType == MODEL_RENDER_WORLD ? model->getWorldMatrix() : model->getLocalMatrix();
    m.m[12] = context.worldCoordX(m.m[12]);
    m.m[13] = context.worldCoordY(m.m[13]);
    m.m[14] = context.worldCoordZ(m.m[14]);
    return (context.getProjectionMatrix() * context.getCamera()->getViewMatrix()) * m;
}

MeshRenderer::MeshRenderer(const std::weak_ptr<Context>& context) : Renderer(context) {
    mMVPMatrix.setName("uMVPMatrix");
    mIsPerspective.setName("uIsPerspective");
    mPerspectiveMatrix.setName("uPerspectiveMatrix");
}

void MeshRenderer::init() {
    mVertShaderSource.part(VertShaderSource::BODY) = "vUV = aUV;outPosition = uMVPMatrix * vec4(aPosition, 1.0);";
    mVertShaderSource.generateShaderSource();
    mName = kMeshRendererName;
    if (std::shared_ptr<Context> context = mContext.lock()) {
        mVertexShader = context->getShaderManager()->request(mName + kVertexShaderSuffix,
                                                             mVertShaderSource.getSource(), SHADER_TYPE_VERTEX);
    }
}

void MeshRenderer::render(Model* model, ModelRenderType renderType) {
    std::shared_ptr<Context> context;
    if (!beginDraw(model, &context, LOG_TAG)) return;
    mMVPMatrix.setValue(modelViewProjection(model, renderType, *context));
    mMVPMatrix.render(mCurrentShaderProgram);
    mIsPerspective.setValue(model->isPerspective());
    mIsPerspective.render(mCurrentShaderProgram);
    if (model->isPerspective()) {
        mPerspectiveMatrix.setValue(model->getPerspectiveMatrix());
        mPerspectiveMatrix.render(mCurrentShaderProgram);
    }
    renderVertexBuffer(model);
}

void MeshRenderer::renderVertexBuffer(Model* model) {
    const std::vector<uint16_t>& indices = model->getIndices();
    const GLint position = mCurrentShaderProgram->getAttributeLocation(kPositionAttribute);
    const GLint uv = mCurrentShaderProgram->getAttributeLocation(kUVAttribute);
    if (position < 0) {
        ZUG_LOGD("[%s] %s invalid aPosition location error");
        return;
    }
    const bool hasUVs = uv >= 0 && !model->getUVs().empty();
    const GLsizei count = static_cast<GLsizei>(indices.size());
    glEnableVertexAttribArray(static_cast<GLuint>(position));
    if (model->isVbo()) {
        glBindBuffer(GL_ARRAY_BUFFER, model->getVertexVbo());
        glVertexAttribPointer(static_cast<GLuint>(position), kPositionComponents, GL_FLOAT, GL_FALSE,
                              kPositionStrideBytes, nullptr);
        if (hasUVs) {
            glEnableVertexAttribArray(static_cast<GLuint>(uv));
            glBindBuffer(GL_ARRAY_BUFFER, model->getUVVbo());
            glVertexAttribPointer(static_cast<GLuint>(uv), kUVComponents, GL_FLOAT, GL_FALSE, kUVStrideBytes, nullptr);
        }
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, model->getIndexVbo());
        glDrawElements(model->getPrimitiveType(), count, GL_UNSIGNED_SHORT, nullptr);
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    } else {
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
        glVertexAttribPointer(static_cast<GLuint>(position), kPositionComponents, GL_FLOAT, GL_FALSE, 0,
                              model->getVertices().data());
        if (hasUVs) {
            glEnableVertexAttribArray(static_cast<GLuint>(uv));
            glVertexAttribPointer(static_cast<GLuint>(uv), kUVComponents, GL_FLOAT, GL_FALSE, 0,
                                  model->getUVs().data());
        }
        glDrawElements(model->getPrimitiveType(), count, GL_UNSIGNED_SHORT, indices.data());
    }
    glDisableVertexAttribArray(static_cast<GLuint>(position));
    if (uv >= 0) glDisableVertexAttribArray(static_cast<GLuint>(uv));
}

}  // namespace ZUGraphics
