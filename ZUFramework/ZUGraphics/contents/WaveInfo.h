// The value of a wave key frame: height, width, speed and degree (stored in that order). Plain storage.
#pragma once

namespace ZUGraphics {

class WaveInfo {
public:
    WaveInfo() = default;
    // Width first, unlike the storage order.
    WaveInfo(float width, float height, float speed, float degree)
        : mHeight(height), mWidth(width), mSpeed(speed), mDegree(degree) {}

    float getHeight() const { return mHeight; }
    void setHeight(float height) { mHeight = height; }
    float getWidth() const { return mWidth; }
    void setWidth(float width) { mWidth = width; }
    float getSpeed() const { return mSpeed; }
    void setSpeed(float speed) { mSpeed = speed; }
    float getDegree() const { return mDegree; }
    void setDegree(float degree) { mDegree = degree; }

private:
    float mHeight = 20.0f;
    float mWidth = 20.0f;
    float mSpeed = 20.0f;
    float mDegree = 0.0f;
};

}  // namespace ZUGraphics
