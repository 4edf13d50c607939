// The host's callbacks through which a model learns its tensor shapes, fills its input, runs the
// network and reads its outputs. The library never runs a network itself.
// Called only from the thread that runs the model (plus the host's thread in create and dispose).
#pragma once

#include <functional>

namespace kp {
namespace delegations {

struct ModelOperations {
    std::function<int(const float* data, long size, int index)> set_input;
    std::function<int(float* destination, long size, int index)> get_output;
    std::function<void()> inference;
    std::function<int(long* shape, int index)> get_shape_input;
    std::function<int(long* shape, int index)> get_shape_input_nhwc;  // N, H, W, C
    std::function<int(long* shape, int index)> get_shape_input_nchw;  // N, C, H, W
    std::function<float*(int index)> get_buf_input;
    std::function<int(long* shape, int index)> get_shape_output;
    std::function<float*(int index)> get_buf_output;
    std::function<void()> dispose;
};

}  // namespace delegations
}  // namespace kp
