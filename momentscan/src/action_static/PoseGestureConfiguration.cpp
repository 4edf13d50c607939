// No trained gesture parameters ship with this library: the built-in network has zero weights and
// output biases that score NEUTRAL near 1 and every hand shape near 0, so no gesture is claimed
// until trained parameters are installed with set_model.
#include "kp/action_static/PoseGestureConfiguration.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace kp {
namespace action_static {
namespace {

constexpr float kDefaultNeutralBias = 8.0f;   // sigmoid saturates: about 0.999
constexpr float kDefaultGestureBias = -8.0f;  // about 0.001
constexpr int kLayerCount = 3;

void fill_default(PoseGestureConfiguration& c) {
    std::fill(std::begin(c.w1), std::end(c.w1), 0.0f);
    std::fill(std::begin(c.b1), std::end(c.b1), 0.0f);
    std::fill(std::begin(c.w2), std::end(c.w2), 0.0f);
    std::fill(std::begin(c.b2), std::end(c.b2), 0.0f);
    std::fill(std::begin(c.w3), std::end(c.w3), 0.0f);
    std::fill(std::begin(c.b3), std::end(c.b3), kDefaultGestureBias);
    c.b3[0] = kDefaultNeutralBias;
}

// The process-wide parameter block and the layers that view it.
struct GestureNetwork {
    std::unique_ptr<PoseGestureConfiguration> block = std::make_unique<PoseGestureConfiguration>();
    std::unique_ptr<Linear> layers[kLayerCount];

    GestureNetwork() {
        fill_default(*block);
        build();
    }
    ~GestureNetwork() {
        for (int i = kLayerCount - 1; i >= 0; --i) layers[i].reset();
    }

    void build() {
        using C = PoseGestureConfiguration;
        for (int i = kLayerCount - 1; i >= 0; --i) layers[i].reset();
        layers[0] = std::make_unique<Linear>(block->w1, block->b1, C::kInputs, C::kHidden, &ReLU, CV_32F);
        layers[1] = std::make_unique<Linear>(block->w2, block->b2, C::kHidden, C::kHidden, &ReLU, CV_32F);
        layers[2] = std::make_unique<Linear>(block->w3, block->b3, C::kHidden, C::kOutputs, &Sigmoid, CV_32F);
    }
};

GestureNetwork& network() {
    static GestureNetwork n;
    return n;
}
// Built at load.
[[maybe_unused]] GestureNetwork& kLoadedNetwork = network();

}  // namespace

PoseGestureConfiguration PoseGestureConfiguration::create_default() {
    PoseGestureConfiguration c;
    fill_default(c);
    return c;
}

void PoseGestureConfiguration::set_model(const PoseGestureConfiguration& configuration) {
    GestureNetwork& n = network();
    std::memcpy(n.block.get(), &configuration, sizeof(PoseGestureConfiguration));
    n.build();
}

const Linear& gesture_layer(int index) { return *network().layers[index]; }

}  // namespace action_static
}  // namespace kp
