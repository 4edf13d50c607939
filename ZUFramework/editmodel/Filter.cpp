/*
 * Builds, copies and updates filter elements, with the copy constructor and update both going
 * through copyFields while Element handles id and name.
 */
#include "editmodel/Filter.h"

#include "editmodel/ZuCoreLog.h"

namespace ZUCore {

Filter::Filter() : Element(ELEMENT_FILTER) { ZUCORE_LOGD(kTagCore, "[%s] Filter::%s is created.", "Filter"); }

Filter::Filter(const Filter& other) : Element(other) {
    // The base copy brings over the source's element type, which setElementType may have changed,
    // so it is set back here.
    setElementType(ELEMENT_FILTER);
    copyFields(other);
    ZUCORE_LOGD(kTagCore, "[%s] Filter::%s is created by copying.", "Filter");
}

Filter::~Filter() = default;

void Filter::update(const std::shared_ptr<Element>& other) {
    const Filter* source = sourceAs<Filter>(other, "Filter");
    if (source == nullptr || source == this) {
        return;
    }
    // Unlike the copy constructor, an update also takes over the source's element type.
    Element::update(other);
    copyFields(*source);
}

void Filter::setPaths(const std::string& path, const std::string& jsonPath, const std::string& auxPath,
                      const std::string& grainPath) {
    mPath = path;
    mJsonPath = jsonPath;
    mAuxPath = auxPath;
    mGrainPath = grainPath;
}

// A field added to Filter must be copied here too, or copies start with its initial value and
// updates leave the old one in place.
void Filter::copyFields(const Filter& other) {
    setPaths(other.mPath, other.mJsonPath, other.mAuxPath, other.mGrainPath);
    mFilterType = other.mFilterType;
    mGrainPower = other.mGrainPower;
    mGrainRadius = other.mGrainRadius;
    mNoiseType = other.mNoiseType;
    mNoiseIntensity = other.mNoiseIntensity;
    mEnableVignette = other.mEnableVignette;
    mEnableGrain = other.mEnableGrain;
    mEnableAiGrain = other.mEnableAiGrain;
    mAiGrainPower = other.mAiGrainPower;
    mAiGrainRadius = other.mAiGrainRadius;
    mAiGrainDefaultIntensity = other.mAiGrainDefaultIntensity;
    mAiGrainStyle = other.mAiGrainStyle;
}

}  // namespace ZUCore
