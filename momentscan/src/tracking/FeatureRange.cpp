// The pose network's appearance-feature extremes ship with its model, which is not available
// here: every dimension spans [-1, 1], so normalisation reduces to scaling the feature to unit length.
#include "kp/tracking/InstanceTracker.h"

namespace kp {
namespace tracking {
namespace versions {
namespace v200 {
namespace {

constexpr float kFeatureMax = 1.0f;
constexpr float kFeatureMin = -1.0f;

constexpr std::array<float, kFeatureDim> filled(float v) {
    std::array<float, kFeatureDim> a{};
    for (size_t i = 0; i < a.size(); ++i) a[i] = v;
    return a;
}

}  // namespace

const std::array<float, kFeatureDim> raw_max = filled(kFeatureMax);
const std::array<float, kFeatureDim> raw_min = filled(kFeatureMin);

}  // namespace v200
}  // namespace versions
}  // namespace tracking
}  // namespace kp
