// Value records of filters and of filter, tone and wave key frames.
#pragma once

#include <memory>
#include <string>

#include "editmodel/ZuCoreTypes.h"

namespace ZUCore {

// Adjustments applied with a filter (0 is neutral).
class FilterOption {
public:
    FilterOption() = default;
    FilterOption(float contrast, float saturation, float temperature, float grain)
        : mContrast(contrast), mSaturation(saturation), mTemperature(temperature), mGrain(grain) {}
    FilterOption(const FilterOption&) = default;
    FilterOption& operator=(const FilterOption&) = default;

    void setContrast(float value) { mContrast = value; }
    float getContrast() const { return mContrast; }
    void setSaturation(float value) { mSaturation = value; }
    float getSaturation() const { return mSaturation; }
    void setTemperature(float value) { mTemperature = value; }
    float getTemperature() const { return mTemperature; }
    void setGrain(float value) { mGrain = value; }
    float getGrain() const { return mGrain; }

private:
    float mContrast = 0.0f;
    float mSaturation = 0.0f;
    float mTemperature = 0.0f;
    float mGrain = 0.0f;
};

// The value of a filter key frame: which filter (-1 none), how strong, with which adjustments.
class FilterInfo {
public:
    static constexpr int kNoFilter = -1;

    FilterInfo() = default;
    FilterInfo(int filter, float intensity, const std::shared_ptr<FilterOption>& option)
        : mIntensity(intensity), mFilter(filter), mFilterOption(option) {}

    void setIntensity(float intensity) { mIntensity = intensity; }
    float getIntensity() const { return mIntensity; }
    void setFilter(int filter) { mFilter = filter; }
    int getFilter() const { return mFilter; }
    void setFilterOption(const std::shared_ptr<FilterOption>& option) { mFilterOption = option; }
    std::shared_ptr<FilterOption> getFilterOption() const { return mFilterOption; }

private:
    float mIntensity = 0.0f;
    int mFilter = kNoFilter;
    std::shared_ptr<FilterOption> mFilterOption;
};

// The ten tone values of a tone key frame, one per ToneType. Indices outside 0 to 9 are refused with a log.
class ToneInfo {
public:
    ToneInfo();
    explicit ToneInfo(const float* values);

    void setTone(int toneType, float value);
    float getTone(int toneType) const;
    const float* getToneArray() const { return mTones; }
    float* getToneArray() { return mTones; }
    std::string toString() const;

private:
    float mTones[kToneTypeCount];
};

// Parameters of a wave animation's key frame.
class WaveInfo {
public:
    static constexpr int kDefaultSize = 20;
    static constexpr float kDefaultSpeed = 20.0f;

    WaveInfo() = default;
    WaveInfo(int width, int height, float speed, float degree)
        : mWidth(width), mHeight(height), mSpeed(speed), mDegree(degree) {}

    void setWidth(int width) { mWidth = width; }
    int getWidth() const { return mWidth; }
    void setHeight(int height) { mHeight = height; }
    int getHeight() const { return mHeight; }
    void setSpeed(float speed) { mSpeed = speed; }
    float getSpeed() const { return mSpeed; }
    void setDegree(float degree) { mDegree = degree; }
    float getDegree() const { return mDegree; }

private:
    int mWidth = kDefaultSize;
    int mHeight = kDefaultSize;
    float mSpeed = kDefaultSpeed;
    float mDegree = 0.0f;
};

}  // namespace ZUCore
