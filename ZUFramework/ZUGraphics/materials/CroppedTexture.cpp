/*
 * Holds a 2D texture and, at each draw, uploads it together with its current crop, so a crop
 * changed between draws needs no further call here.
 */
#include "CroppedTexture.h"

#include "ZUGraphics/engine/Texture.h"

namespace ZUGraphics {

CroppedTexture::CroppedTexture() { mTexture.setUnit(0); }

void CroppedTexture::init() {
    mTexture.setName("uTexture");
    mUVMatrix.setName("uUVMatrix");
    mUVMatrix.setValue(ZUMath::Matrix::IDENTITY);
}

// A texture of another kind becomes null in the cast, after which getTexture returns null and
// render does nothing.
void CroppedTexture::setTexture(const std::shared_ptr<Texture>& texture) {
    mTexture.setValue(std::dynamic_pointer_cast<Texture2D>(texture));
}

std::shared_ptr<Texture> CroppedTexture::getTexture() const { return mTexture.getValue(); }

void CroppedTexture::render(const std::shared_ptr<ShaderProgram>& program) {
    const std::shared_ptr<Texture2D>& texture = mTexture.getValue();
    if (!texture) return;
    mTexture.setUnit(0);
    mTexture.render(program);
    mUVMatrix.setValue(texture->getCropMatrix());
    mUVMatrix.render(program);
}

}  // namespace ZUGraphics
