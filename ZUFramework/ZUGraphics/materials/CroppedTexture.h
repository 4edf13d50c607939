// The texture of an effect material sampled through its crop: the sampler on unit 0 and the UV matrix that the
// texture's crop matrix becomes on every draw. "ZuGraphics" thread only.
#pragma once

#include "RenderProperty.h"

namespace ZUGraphics {

class Texture;

class CroppedTexture {
public:
    CroppedTexture();
    // Names the two uniforms and resets the UV matrix to the identity.
    void init();
    void setTexture(const std::shared_ptr<Texture>& texture);
    std::shared_ptr<Texture> getTexture() const;
    // Binds the texture and uploads its crop matrix; without a texture neither happens.
    void render(const std::shared_ptr<ShaderProgram>& program);

private:
    RenderTexture2D mTexture;
    RenderMatrix mUVMatrix;
};

}  // namespace ZUGraphics
