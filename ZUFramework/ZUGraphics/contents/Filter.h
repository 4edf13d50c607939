// A colour filter of an item and the options its key frames carry. Only what models rely on is here so far:
// the shared filter material of the output colour type (looked up by its key in the material manager), the
// moving grain offset, and the option values. "ZuGraphics" thread only.
#pragma once

#include "ZUGraphics/Interface/ZuGraphicsTypes.h"
#include "math/Vector2.h"

#include <memory>
#include <string>

namespace ZUGraphics {

class Context;
class Material;

enum FilterType : int32_t {
    FILTER_TYPE_LUT = 0,
    FILTER_TYPE_NOISE = 1,
    FILTER_TYPE_MY = 2,
    FILTER_TYPE_AI_MY = 3,
};

// "LUT", "NOISE", "MY" or "AI_MY", then "FilterMaterial", then "_SDR", "_HDR" or "_HLG".
void getMaterialKey(FilterType type, DisplayColorType outputType, std::string& key);

class FilterOption {
public:
    FilterOption() = default;
    FilterOption(float contrast, float saturation, float temperature, float grain)
        : mContrast(contrast), mSaturation(saturation), mTemperature(temperature), mGrain(grain) {}
    float getContrast() const { return mContrast; }
    float getSaturation() const { return mSaturation; }
    float getTemperature() const { return mTemperature; }
    float getGrain() const { return mGrain; }

private:
    float mContrast = 0.0f;
    float mSaturation = 0.0f;
    float mTemperature = 0.0f;
    float mGrain = 0.0f;
};

class Filter {
public:
    explicit Filter(const std::weak_ptr<Context>& context) : mContext(context) {}

    // Takes the material registered under the filter's key for the output type; without one the filter keeps
    // its previous material.
    void setMaterial(DisplayColorType outputType);
    std::weak_ptr<Material> getMaterial() const { return mMaterial; }
    // Seeds the C generator with time / 100, so the offset moves once per 100 time units.
    void setGrainOffset(long time);
    ZUMath::Vector2 getGrainOffset() const { return mGrainOffset; }

    void setFilterType(FilterType type) { mFilterType = type; }
    FilterType getFilterType() const { return mFilterType; }
    void setName(const std::string& name) { mName = name; }
    const std::string& getName() const { return mName; }

private:
    std::weak_ptr<Context> mContext;
    std::string mName;
    FilterType mFilterType = FILTER_TYPE_LUT;
    ZUMath::Vector2 mGrainOffset;
    std::shared_ptr<Material> mMaterial;
};

}  // namespace ZUGraphics
