// A filter element: a colour look with its files and its noise, vignette and grain parameters. Kept by the
// filter manager; items and filter key frames name it by id. Changed on the controller thread.
#pragma once

#include <string>

#include "editmodel/Element.h"

namespace ZUCore {

// Plain holder of values: the inline setters store what they are given with no range or finiteness
// check, so a caller has to check first. firstNonFiniteValue looks at the six float strengths kept
// here.
class Filter : public Element {
public:
    static constexpr int kDefaultAiGrainStyle = 1;

    Filter();
    Filter(const Filter& other);
    ~Filter() override;

    void update(const std::shared_ptr<Element>& other) override;

    // The four paths have no setters of their own, so changing one means passing the other three
    // again.
    void setPaths(const std::string& path, const std::string& jsonPath, const std::string& auxPath,
                  const std::string& grainPath);
    // This getter and the next three return references to the filter's own strings. Copy the text
    // if it must outlive the filter or a later change of paths.
    const std::string& getPath() const { return mPath; }
    const std::string& getJsonPath() const { return mJsonPath; }
    const std::string& getAuxPath() const { return mAuxPath; }
    const std::string& getGrainPath() const { return mGrainPath; }

    void setFilterType(FilterType type) { mFilterType = type; }
    FilterType getFilterType() const { return mFilterType; }
    void setGrainPower(float value) { mGrainPower = value; }
    float getGrainPower() const { return mGrainPower; }
    void setGrainRadius(float value) { mGrainRadius = value; }
    float getGrainRadius() const { return mGrainRadius; }
    void setNoiseType(int type) { mNoiseType = type; }
    int getNoiseType() const { return mNoiseType; }
    void setNoiseIntensity(float value) { mNoiseIntensity = value; }
    float getNoiseIntensity() const { return mNoiseIntensity; }
    void setEnableVignette(bool enable) { mEnableVignette = enable; }
    bool isEnableVignette() const { return mEnableVignette; }
    void setEnableGrain(bool enable) { mEnableGrain = enable; }
    bool isEnableGrain() const { return mEnableGrain; }
    void setEnableAiGrain(bool enable) { mEnableAiGrain = enable; }
    bool isEnableAiGrain() const { return mEnableAiGrain; }
    void setAiGrainPower(float value) { mAiGrainPower = value; }
    float getAiGrainPower() const { return mAiGrainPower; }
    void setAiGrainRadius(float value) { mAiGrainRadius = value; }
    float getAiGrainRadius() const { return mAiGrainRadius; }
    void setAiGrainDefaultIntensity(float value) { mAiGrainDefaultIntensity = value; }
    float getAiGrainDefaultIntensity() const { return mAiGrainDefaultIntensity; }
    void setAiGrainStyle(int style) { mAiGrainStyle = style; }
    int getAiGrainStyle() const { return mAiGrainStyle; }

private:
    void copyFields(const Filter& other);

    std::string mPath;
    std::string mJsonPath;
    std::string mAuxPath;
    std::string mGrainPath;
    // Cast from 0 so that the field has a defined value before setFilterType is called.
    FilterType mFilterType = static_cast<FilterType>(0);
    float mGrainPower = 0.0f;
    float mGrainRadius = 0.0f;
    int mNoiseType = 0;
    float mNoiseIntensity = 0.0f;
    // The switches are independent of the strengths: after setGrainPower(0.5f) alone,
    // isEnableGrain() is still false. Both have to be set.
    bool mEnableVignette = false;
    bool mEnableGrain = false;
    bool mEnableAiGrain = false;
    float mAiGrainPower = 0.0f;
    float mAiGrainRadius = 0.0f;
    float mAiGrainDefaultIntensity = 0.0f;
    // Starts at 1, unlike the other numeric fields, which start at 0.
    int mAiGrainStyle = kDefaultAiGrainStyle;
};

}  // namespace ZUCore
