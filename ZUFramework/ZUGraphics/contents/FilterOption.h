// The option values a filter key frame carries: contrast, saturation, temperature and grain, in that order. The
// filter materials read them as shader strengths (contrast and saturation neutral at 1.0, temperature at 0).
#pragma once

namespace ZUGraphics {

class FilterOption {
public:
    FilterOption() = default;
    FilterOption(float contrast, float saturation, float temperature, float grain)
        : mContrast(contrast), mSaturation(saturation), mTemperature(temperature), mGrain(grain) {}
    FilterOption(const FilterOption&) = default;
    FilterOption& operator=(const FilterOption&) = default;

    float getContrast() const { return mContrast; }
    void setContrast(float value) { mContrast = value; }
    float getSaturation() const { return mSaturation; }
    void setSaturation(float value) { mSaturation = value; }
    float getTemperature() const { return mTemperature; }
    void setTemperature(float value) { mTemperature = value; }
    float getGrain() const { return mGrain; }
    void setGrain(float value) { mGrain = value; }

private:
    float mContrast = 0.0f;
    float mSaturation = 0.0f;
    float mTemperature = 0.0f;
    float mGrain = 0.0f;
};

}  // namespace ZUGraphics
