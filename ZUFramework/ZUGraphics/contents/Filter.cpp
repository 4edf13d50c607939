#include "Filter.h"

#include "ZUGraphics/engine/Context.h"
#include "ZUGraphics/materials/MaterialManager.h"

#include <cstdlib>

#define LOG_TAG "Filter"
#include "ZUGraphics/engine/GraphicsLog.h"

namespace ZUGraphics {

namespace {
constexpr long kGrainBucketLength = 100;
constexpr float kRandRange = 2147483648.0f;  // 2^31
}  // namespace

void getMaterialKey(FilterType type, DisplayColorType outputType, std::string& key) {
    static const char* const kTypeNames[] = {"LUT", "NOISE", "MY", "AI_MY"};
    static const char* const kOutputNames[] = {"_SDR", "_HDR", "_HLG"};
    key.clear();
    if (type >= FILTER_TYPE_LUT && type <= FILTER_TYPE_AI_MY) key = kTypeNames[type];
    key += "FilterMaterial";
    if (outputType >= DISPLAY_COLOR_SDR && outputType <= DISPLAY_COLOR_HLG) key += kOutputNames[outputType];
}

void Filter::setMaterial(DisplayColorType outputType) {
    std::shared_ptr<Context> context = mContext.lock();
    if (!context || !context->getMaterialManager()) return;
    std::string key;
    getMaterialKey(mFilterType, outputType, key);
    std::shared_ptr<Material> material = context->getMaterialManager()->request(key);
    if (!material) return;
    ZUG_LOGD("[%s] %s %s is loaded", key.c_str());
    mMaterial = material;
}

void Filter::setGrainOffset(long time) {
    srand(static_cast<unsigned>(time / kGrainBucketLength));
    const float x = static_cast<float>(rand()) / kRandRange;
    const float y = static_cast<float>(rand()) / kRandRange;
    mGrainOffset = ZUMath::Vector2(x, y);
}

}  // namespace ZUGraphics
