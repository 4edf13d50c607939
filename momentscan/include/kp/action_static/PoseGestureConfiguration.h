// The gesture network's parameters (138 inputs, two hidden layers of 256, 8 outputs) and the
// process-wide network built over them. set_model must not run while an evaluation is in progress.
#pragma once

#include "kp/action_static/Linear.h"

#include <cstddef>

namespace kp {
namespace action_static {

struct PoseGestureConfiguration {
    static constexpr int kInputs = 138;
    static constexpr int kHidden = 256;
    static constexpr int kOutputs = 8;

    float w1[kHidden * kInputs];  // row-major, outputs x inputs
    float b1[kHidden];
    float w2[kHidden * kHidden];
    float b2[kHidden];
    float w3[kOutputs * kHidden];
    float b3[kOutputs];

    // The built-in parameters.
    static PoseGestureConfiguration create_default();
    // Copies the parameters into the process-wide block and rebuilds the layers over it.
    static void set_model(const PoseGestureConfiguration& configuration);
};

static_assert(sizeof(PoseGestureConfiguration) == 413728, "parameter block layout");

// The three layers over the process-wide parameters.
const Linear& gesture_layer(int index);

}  // namespace action_static
}  // namespace kp
