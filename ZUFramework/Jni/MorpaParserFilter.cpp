// Filter elements.
#include "Jni/MorpaParser.h"
#include "Jni/MorpaParserInternal.h"
#include "editmodel/Filter.h"

namespace ZUFramework {

// Makes the filter and fills it through parseFilter. Unlike updateContent there is no kind to
// choose, and the result is never null, so a non-null filter doesn't tell the caller that all Java
// reads succeeded.
std::shared_ptr<ZUCore::Element> MorpaParser::updateFilter(JNIEnv* env, jobject object) {
    auto filter = std::make_shared<ZUCore::Filter>();
    parseFilter(env, object, *filter);
    return filter;
}

// Reads the element part first, then the four paths, the grain, noise and vignette settings, and
// the filter type. A path that can't be had is only logged, and the parse carries on.
void MorpaParser::parseFilter(JNIEnv* env, jobject object, ZUCore::Filter& filter) {
    MP_LOGI("[%s] %s enter");
    parseElement(env, object, filter);

    std::string path;
    std::string jsonPath;
    std::string grainPath;
    std::string auxPath;
    if (!readStringField(env, object, "path", &path)) {
        MP_LOGE("[%s] %s : path: nullptr");
    }
    if (!readStringField(env, object, "jsonPath", &jsonPath)) {
        MP_LOGE("[%s] %s : jsonPath: nullptr");
    }
    if (!readStringField(env, object, "grainPath", &grainPath)) {
        MP_LOGE("[%s] %s : grainPath: nullptr");
    }
    if (!readStringField(env, object, "auxPath", &auxPath)) {
        MP_LOGE("[%s] %s : auxPath: nullptr");
    }
    // The argument order differs from the read order above: auxPath comes before grainPath. All
    // four are strings, so swapping them would compile and go unnoticed.
    filter.setPaths(path, jsonPath, auxPath, grainPath);

    const float grainPower = readFloatField(env, object, "grainPower");
    const float grainRadius = readFloatField(env, object, "grainRadius");
    const float noiseIntensity = readFloatField(env, object, "noiseIntensity");
    const int noiseType = readIntField(env, object, "noiseType");
    const bool enableVignette = readBoolField(env, object, "enableVignette");
    const bool enableGrain = readBoolField(env, object, "enableGrain");
    // Java holds this power as an int, unlike the float grainPower, so it must be read with the
    // int reader. It is widened for the setter below, so 50 becomes 50.0.
    const int aiGrainInitialPower = readIntField(env, object, "aiGrainInitialPower");
    const float aiGrainRadius = readFloatField(env, object, "aiGrainRadius");
    const int aiGrainStyle = readIntField(env, object, "aiGrainStyle");
    const bool enableAiGrain = readBoolField(env, object, "enableAiGrain");
    const float aiGrainIntensity = readFloatField(env, object, "aiGrainIntensity");
    filter.setGrainPower(grainPower);
    filter.setGrainRadius(grainRadius);
    filter.setNoiseIntensity(noiseIntensity);
    filter.setNoiseType(noiseType);
    filter.setEnableVignette(enableVignette);
    filter.setEnableGrain(enableGrain);
    filter.setEnableAiGrain(enableAiGrain);
    filter.setAiGrainPower(static_cast<float>(aiGrainInitialPower));
    filter.setAiGrainRadius(aiGrainRadius);
    filter.setAiGrainStyle(aiGrainStyle);
    // The Java field aiGrainIntensity is stored as the filter's default intensity, so the names
    // differ on the two sides.
    filter.setAiGrainDefaultIntensity(aiGrainIntensity);

    // The number is cast with no range check, so Java's filterType values must match FilterType.
    filter.setFilterType(static_cast<ZUCore::FilterType>(readEnumField(env, object, "filterType", sig::kFilterType)));

    // Values are printed through the filter's getters, so the log shows what the filter holds
    // after the setters, not the raw Java values.
    MP_LOGI("[%s] %s end [ id: %d, name: %s ] path: %s, jsonPath: %s, grainPath: %s, auxPath: %s, grainPower: %f, "
            "grainRadius%f, noiseIntensity: %f, noiseType: %d, enableVignette: %d, enableGrain: %d",
            filter.getId(), filter.getName().c_str(), filter.getPath().c_str(), filter.getJsonPath().c_str(),
            filter.getGrainPath().c_str(), filter.getAuxPath().c_str(), filter.getGrainPower(), filter.getGrainRadius(),
            filter.getNoiseIntensity(), filter.getNoiseType(), filter.isEnableVignette(), filter.isEnableGrain());
    MP_LOGI("[%s] + %s end [ id: %d, name: %s ] enableAiGrain %d, AiGrainPower %f, AiGrainRadius %f, AiGrainStyle "
            "%d, AiGrainDefaultIntensity %f",
            filter.getId(), filter.getName().c_str(), filter.isEnableAiGrain(), filter.getAiGrainPower(),
            filter.getAiGrainRadius(), filter.getAiGrainStyle(), filter.getAiGrainDefaultIntensity());
}

}  // namespace ZUFramework
