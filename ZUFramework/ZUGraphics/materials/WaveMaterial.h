// The wave effect: displaces the texture coordinates along a travelling sine wave of the direction, wavelength,
// amplitude and phase speed that the wave animation sets. One instance per context, shared through the
// material manager under "WaveMaterial". "ZuGraphics" thread only.
#pragma once

#include "CroppedTexture.h"
#include "Material.h"

namespace ZUGraphics {

class WaveMaterial : public Material {
public:
    static std::shared_ptr<WaveMaterial> create(const std::weak_ptr<Context>& context);
    explicit WaveMaterial(const std::weak_ptr<Context>& context);
    ~WaveMaterial() override;

    void init() override;
    void setTexture(const std::shared_ptr<Texture>& texture) override;
    std::shared_ptr<Texture> getTexture() override { return mTexture.getTexture(); }
    // Without a model size or a wavelength the texture is drawn undisplaced.
    void render(Model* model, const std::shared_ptr<ShaderProgram>& program) override;

    // The wavelength, in the model's size units.
    void setWidth(float width) { mWidth = width; }
    // The wave height, in the model's size units.
    void setHeight(float height) { mHeight = height; }
    // Radians of phase per millisecond of animation time.
    void setSpeed(float speed) { mSpeed = speed; }
    // The wave's direction in degrees.
    void setDegree(float degree) { mDegree = degree; }
    // The animation's local time in ms.
    void setTime(long time) { mTime = time; }

private:
    CroppedTexture mTexture;
    RenderBool mEnable;
    RenderFloat mWidthUniform;
    RenderFloat mHeightUniform;
    RenderFloat mSpeedUniform;
    RenderFloat mRadian;
    float mWidth = 0.0f;
    float mHeight = 0.0f;
    float mSpeed = 0.0f;
    float mDegree = 0.0f;
    long mTime = 0;
};

}  // namespace ZUGraphics
