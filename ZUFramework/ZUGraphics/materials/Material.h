// The fragment half of a draw: a GLSL ES 3.20 fragment shader assembled in memory from eight parts, and the
// uniform holders that render pushes into the linked program before each draw. A material's name keys its
// compiled shader and its programs, so two materials of one name must assemble the same text. Made and
// initialised by each concrete material's create; "ZuGraphics" thread only.
#pragma once

#include "RenderProperty.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace ZUGraphics {

class Context;
class Model;
class ShaderProgram;
class Texture;
class VertShaderSource;

enum MaterialType : int32_t {
    MATERIAL_TYPE_DEFAULT = 0,
    MATERIAL_TYPE_COLOR = 1,
    MATERIAL_TYPE_TEXTURE = 2,
    MATERIAL_TYPE_COLOR_CONVERT = 3,
    MATERIAL_TYPE_FILTER = 4,
    MATERIAL_TYPE_BLUR = 5,
    MATERIAL_TYPE_RGBA16_EXTRACT = 6,
};

// Parts: 0 version (and #extension lines), 1 default precision, 2 stage inputs and output, 3 declarations,
// 4 head of main, 5 body, 6 tail, 7 end; joined in that order with nothing between them.
class FragShaderSource {
public:
    static constexpr int kPartCount = 8;
    enum Part { VERSION = 0, PRECISION, STAGE, DECLARATIONS, MAIN_HEAD, BODY, TAIL, END };

    FragShaderSource();
    // Sets the declarations and the body.
    void init(std::string& declarations, std::string& body);
    // Reassembles the text from the parts; with dump, also writes it to a debug file.
    void generateFragSource(bool dump);

    std::string& part(int index) { return mParts[index]; }
    const std::string& getSource() const { return mSource; }
    // The text without the perspective warp's statements, for models drawn without perspective (the same
    // colours for them, without the warp's per-pixel branch and discard); empty when the text has no warp.
    const std::string& getFlatSource() const { return mFlatSource; }
    // The text without perspective whose crop is taken from the varying vCroppedUV, computed per vertex by the
    // renderer from the same uniforms (the same coordinate, as the crop is affine, without its per-pixel cost);
    // empty when the text computes croppedUV otherwise or reads uUVMatrix or uFlipY for more.
    const std::string& getVertexCropSource() const { return mVertexCropSource; }

    // The statements that compute croppedUV from vUV: uUVMatrix × (vUV, 0, 1), its y mirrored inside the crop's
    // range when uFlipY.
    static const char* cropPrologue();

    // Names the preprocessor switches of the text, feature i by bit i (at most 32). The texts then carry a
    // #define of each after the version line, all 1: the text that can draw every feature.
    void setFeatures(std::vector<std::string> names) { mFeatureNames = std::move(names); }
    // Every named feature's bit; 0 when the text has no switches.
    uint32_t featureMask() const;
    // One of the texts made above with its switches set to the features' bits.
    std::string specialise(const std::string& text, uint32_t features) const;

private:
    std::string defines(uint32_t features) const;

    std::string mParts[kPartCount];
    std::vector<std::string> mFeatureNames;
    std::string mSource;
    std::string mFlatSource;
    std::string mVertexCropSource;
};

class Material {
public:
    explicit Material(const std::weak_ptr<Context>& context);
    virtual ~Material();
    virtual void init() = 0;
    virtual bool hasVertexShader() { return false; }
    virtual void composeVertShader(VertShaderSource&) {}
    virtual std::string getVertShaderString() { return std::string(); }
    virtual VertShaderSource* getVertShaderSource() { return nullptr; }
    virtual std::string getName() { return mName; }
    virtual MaterialType getMaterialType() { return mMaterialType; }
    virtual void setTexture(const std::shared_ptr<Texture>&) {}
    virtual std::shared_ptr<Texture> getTexture() { return nullptr; }
    virtual void render(Model* model, const std::shared_ptr<ShaderProgram>& program) = 0;

    const std::string& getFragShaderString() const { return mFragShaderSource.getSource(); }
    const std::string& getFlatFragShaderString() const { return mFragShaderSource.getFlatSource(); }
    const std::string& getVertexCropFragShaderString() const { return mFragShaderSource.getVertexCropSource(); }
    // The one texture a draw samples through its crop matrix and the model's vertical flip (on unit 0) when the
    // material samples nothing else; else null. Lets the renderer see when the texels land on pixels.
    virtual Texture* getMappedTexture() { return nullptr; }
    // True when a draw of `model` writes each sampled texel unchanged.
    virtual bool copiesTexels(const Model&) { return false; }
    // True when a fragment of a draw of `model` whose samples of the mapped texture are zero in every channel is
    // zero in every channel: nothing else (a colour, a shadow, another texture) shows where the texture is empty.
    virtual bool writesZeroOverZeroTexels(const Model&) { return false; }
    // True when every fragment a draw of `model` writes is zero in every channel, its texels being finite.
    virtual bool writesZero(const Model&) { return false; }
    // True when every fragment the material writes has alpha 1, whatever it samples: source-over blending then
    // leaves its output as it is.
    virtual bool writesOpaque() const { return false; }
    // The features of the text (bits of featureMask) a draw of `model` uses: the renderer links a program of
    // the text with only these switched on. A feature left out must draw the same pixels as its uniform
    // switches do. All of them by default.
    virtual uint32_t programFeatures(Model&) { return mFragShaderSource.featureMask(); }
    uint32_t featureMask() const { return mFragShaderSource.featureMask(); }
    FragShaderSource& getFragShaderSource() { return mFragShaderSource; }

protected:
    std::weak_ptr<Context> mContext;
    FragShaderSource mFragShaderSource;
    std::string mName = "DefaultMaterial";
    MaterialType mMaterialType = MATERIAL_TYPE_DEFAULT;
    RenderBool mFlipY;
};

}  // namespace ZUGraphics
