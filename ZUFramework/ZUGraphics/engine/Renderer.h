// Renderers draw one model with one material. A renderer owns the vertex half of the program (a GLSL ES 3.20
// vertex shader assembled from seven parts, compiled once per renderer name), pairs it with the material's
// fragment shader, keeps the linked program in the context's cache under renderer name + material name, and
// issues the draw. Owned by its model; "ZuGraphics" thread only.
#pragma once

#include "EngineTypes.h"
#include "ZUGraphics/materials/RenderProperty.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace ZUGraphics {

class Context;
class Material;
class Model;
class Shader;
class ShaderProgram;
class Texture;
struct TexelMapping;

// Parts: 0 version, 1 header declarations, 2 head of main, 3 body, 4 extra declarations, 5 statements after
// the body, 6 end; assembled in the order 0, 1, 4, 2, 3, 5, 6.
class VertShaderSource {
public:
    static constexpr int kPartCount = 7;
    enum Part { VERSION = 0, HEADER, MAIN_HEAD, BODY, DECLARATIONS, AFTER_BODY, END };

    VertShaderSource();
    void generateShaderSource();
    std::string& part(int index) { return mParts[index]; }
    const std::string& getSource() const { return mSource; }

private:
    std::string mParts[kPartCount];
    std::string mSource;
};

class Renderer {
public:
    explicit Renderer(const std::weak_ptr<Context>& context);
    virtual ~Renderer();
    virtual void init() { mName.clear(); }
    // Chooses the program of this renderer and the material, linking and caching it on first use. False, with no
    // program current, when the material is gone or its program does not build; a failed program is not cached.
    virtual bool setMaterial(const std::weak_ptr<Material>& material);
    virtual void render(Model* model, ModelRenderType renderType) = 0;
    virtual void renderVertexBuffer(Model* model) = 0;

    // The model's world or local matrix, its translation in the context's world coordinates, through the camera's
    // view and the projection.
    static ZUMath::Matrix modelViewProjection(Model* model, ModelRenderType renderType, const Context& context);

    std::weak_ptr<Material> getMaterial() const { return mMaterial; }
    std::shared_ptr<ShaderProgram> getCurrentShaderProgram() const { return mCurrentShaderProgram; }
    const std::string& getName() const { return mName; }
    VertShaderSource& getVertShaderSource() { return mVertShaderSource; }

protected:
    // The start of a draw: the draw's program (`mDrawProgram`: the current one, or for a model without
    // perspective the material's flat one where it has one; either of them specialised to the features the
    // model uses where that leaves any of the material's out) in use and the material's uniforms set. The material,
    // with the context in `context`, or null when there is no program, material or context (logged under
    // `logTag` as the render operation's).
    std::shared_ptr<Material> beginDraw(Model* model, std::shared_ptr<Context>* context, const char* logTag);
    std::weak_ptr<Context> mContext;
    std::shared_ptr<Shader> mVertexShader;
    // The vertex half that also passes on the crop of aUV as vCroppedUV (uUVMatrix, uFlipY), for materials whose
    // text takes it from there; null where the renderer has none.
    std::shared_ptr<Shader> mCropVertexShader;
    VertShaderSource mVertShaderSource;
    std::shared_ptr<ShaderProgram> mCurrentShaderProgram;
    std::shared_ptr<ShaderProgram> mDrawProgram;
    std::weak_ptr<Material> mMaterial;
    std::string mName;

private:
    // The current material's program for a model without perspective, linked and cached on first use: with the
    // crop computed per vertex where its text allows, else without the perspective warp; null when neither
    // applies or builds (the current program then draws the same pixels).
    const std::shared_ptr<ShaderProgram>& flatProgram(Context& context, Material& material);

    // The current material's program with only `features` switched on (the flat forms first for a model
    // without perspective, as above), linked and cached on first use; null when none builds.
    const std::shared_ptr<ShaderProgram>& specialisedProgram(Context& context, Material& material, uint32_t features,
                                                             bool flat);

    struct Specialised {
        uint32_t features;
        bool flat;
        std::shared_ptr<ShaderProgram> program;
    };

    std::shared_ptr<ShaderProgram> mFlatShaderProgram;
    bool mFlatProgramLooked = false;
    // The current material's specialised programs this renderer has drawn with (a failed link is kept as null).
    std::vector<Specialised> mSpecialised;
};

// The renderer of every textured quad and mesh: uMVPMatrix × aPosition, aUV passed on as vUV.
class MeshRenderer : public Renderer {
public:
    static MeshRenderer* create(const std::weak_ptr<Context>& context);
    explicit MeshRenderer(const std::weak_ptr<Context>& context);

    void init() override;
    void render(Model* model, ModelRenderType renderType) override;
    void renderVertexBuffer(Model* model) override;

private:
    // Where a draw can change pixels.
    enum class DrawReach { kEverywhere, kWindow, kNowhere };

    // Copies the mapped texels into the draw frame buffer with a blit where the draw would write them unchanged;
    // false (nothing done) where a blit would not give the draw's pixels.
    bool copyTexels(Context& context, const Texture& texture, const TexelMapping& mapping);
    // Only inside `window`, or nowhere, when the material writes zeros wherever it samples only zero texels, the
    // texture knows its visible texels and a fragment of zeros keeps its pixel under the GL state; else
    // everywhere. `viewport` is GL's.
    DrawReach reachOf(Model& model, Material& material, Texture& texture, const int* viewport, RectInt* window);

    // Built once, so a draw allocates nothing.
    RenderMatrix mMVPMatrix;
    RenderBool mIsPerspective;
    RenderMatrix mPerspectiveMatrix;
};

}  // namespace ZUGraphics
