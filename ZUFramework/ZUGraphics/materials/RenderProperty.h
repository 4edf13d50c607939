// Uniform holders: a uniform name and a value that render pushes into a program, looking the location up in
// the program's cache (a location of −1 goes to GL unchanged, which ignores it). Texture holders also select
// their unit, point the sampler at it and bind the texture there, so the last one pushed leaves its unit
// active. "ZuGraphics" thread only.
#pragma once

#include "math/Color4.h"
#include "math/Matrix.h"

#include <memory>
#include <string>

namespace ZUGraphics {

class ShaderProgram;
class Texture2D;
class Texture3D;
class TextureOES;

template <typename T>
class RenderProperty {
public:
    RenderProperty() = default;
    explicit RenderProperty(const T& value) : mValue(value) {}
    virtual ~RenderProperty() = default;
    virtual void render(const std::shared_ptr<ShaderProgram>& program) = 0;

    void setName(const std::string& name) { mName = name; }
    const std::string& getName() const { return mName; }
    void setValue(const T& value) { mValue = value; }
    T& getValue() { return mValue; }
    const T& getValue() const { return mValue; }

protected:
    int location(const std::shared_ptr<ShaderProgram>& program) const;

    std::string mName;
    T mValue{};
};

class RenderFloat : public RenderProperty<float> {
public:
    void render(const std::shared_ptr<ShaderProgram>& program) override;
};

class RenderInt : public RenderProperty<int> {
public:
    void render(const std::shared_ptr<ShaderProgram>& program) override;
};

class RenderBool : public RenderProperty<bool> {
public:
    void render(const std::shared_ptr<ShaderProgram>& program) override;
};

// The floats belong to the material and outlive the holder.
class RenderFloatArray : public RenderProperty<float*> {
public:
    void setCount(int count) { mCount = count; }
    int getCount() const { return mCount; }
    void render(const std::shared_ptr<ShaderProgram>& program) override;

private:
    int mCount = 0;
};

class RenderVector2 : public RenderProperty<ZUMath::Vector2> {
public:
    void render(const std::shared_ptr<ShaderProgram>& program) override;
};

class RenderVector3 : public RenderProperty<ZUMath::Vector3> {
public:
    void render(const std::shared_ptr<ShaderProgram>& program) override;
};

class RenderColor4 : public RenderProperty<ZUMath::Color4> {
public:
    void render(const std::shared_ptr<ShaderProgram>& program) override;
};

// Uploaded untransposed, in the matrix's storage order.
class RenderMatrix : public RenderProperty<ZUMath::Matrix> {
public:
    RenderMatrix() : RenderProperty<ZUMath::Matrix>(ZUMath::Matrix::IDENTITY) {}
    void render(const std::shared_ptr<ShaderProgram>& program) override;
};

// A sampler: pushed only while a texture is held, on the unit the material chose.
template <typename TextureType>
class RenderTextureUnit : public RenderProperty<std::shared_ptr<TextureType>> {
public:
    void setUnit(int unit) { mUnit = unit; }
    int getUnit() const { return mUnit; }
    void render(const std::shared_ptr<ShaderProgram>& program) override;

private:
    int mUnit = 0;
};

using RenderTexture2D = RenderTextureUnit<Texture2D>;
using RenderTexture3D = RenderTextureUnit<Texture3D>;
using RenderTextureOES = RenderTextureUnit<TextureOES>;

}  // namespace ZUGraphics
