/*
 * Pushes named values to GL uniforms. The glUniform calls write to the program in use, so the
 * program passed in must already be current; it serves here just to look up the location.
 */
#include "RenderProperty.h"

#include "ZUGraphics/engine/ShaderProgram.h"
#include "ZUGraphics/engine/Texture.h"

#include <GLES2/gl2ext.h>
#include <GLES3/gl32.h>

namespace ZUGraphics {

template <typename T>
int RenderProperty<T>::location(const std::shared_ptr<ShaderProgram>& program) const {
    return program->getUniformLocation(mName);
}

void RenderFloat::render(const std::shared_ptr<ShaderProgram>& program) { glUniform1f(location(program), mValue); }

void RenderInt::render(const std::shared_ptr<ShaderProgram>& program) { glUniform1i(location(program), mValue); }

void RenderBool::render(const std::shared_ptr<ShaderProgram>& program) {
    glUniform1i(location(program), mValue ? 1 : 0);
}

void RenderFloatArray::render(const std::shared_ptr<ShaderProgram>& program) {
    // The floats are read through the pointer at this moment, so later changes need another
    // render. The count starts at 0, which uploads nothing.
    glUniform1fv(location(program), mCount, mValue);
}

void RenderVector2::render(const std::shared_ptr<ShaderProgram>& program) {
    // Passing the address of x relies on the components lying next to each other in memory.
    glUniform2fv(location(program), 1, &mValue.x);
}

void RenderVector3::render(const std::shared_ptr<ShaderProgram>& program) {
    glUniform3fv(location(program), 1, &mValue.x);
}

void RenderColor4::render(const std::shared_ptr<ShaderProgram>& program) {
    glUniform4fv(location(program), 1, &mValue.r);
}

void RenderMatrix::render(const std::shared_ptr<ShaderProgram>& program) {
    glUniformMatrix4fv(location(program), 1, GL_FALSE, mValue.data());
}

template <typename TextureType>
void RenderTextureUnit<TextureType>::render(const std::shared_ptr<ShaderProgram>& program) {
    const std::shared_ptr<TextureType>& texture = this->mValue;
    if (!texture) return;
    glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(mUnit));
    // The sampler takes the unit's index, not the GL enum: unit 3 activates GL_TEXTURE0 + 3 and
    // stores 3.
    glUniform1i(program->getUniformLocation(this->mName), mUnit);
    glBindTexture(texture->getType(), texture->getId());
}

// The template's render is defined in this source file, so a holder for another texture type needs
// its own instantiation here to link.
template class RenderTextureUnit<Texture2D>;
template class RenderTextureUnit<Texture3D>;
template class RenderTextureUnit<TextureOES>;

}  // namespace ZUGraphics
