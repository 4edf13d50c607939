// A host model for tests: answers the model operations with crafted tensors and counts calls.
#pragma once

#include "kp/delegations/ModelOperations.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace testmodel {

struct Tensor {
    long shape[4] = {0, 0, 0, 0};
    std::vector<float> data;
};

struct FakeModel {
    long n = 1, c = 3, h = 320, w = 320;  // input 0
    std::vector<float> input;
    Tensor outputs[2];
    std::vector<std::string> calls;  // the model thread's calls, in order

    FakeModel() = default;
    FakeModel(long height, long width) : h(height), w(width) {}
    int count(const std::string& name) const { return static_cast<int>(std::count(calls.begin(), calls.end(), name)); }
};

// Fills only the members the library calls; set_input, get_output and get_shape_input stay empty.
inline kp::delegations::ModelOperations make_operations(const std::shared_ptr<FakeModel>& model) {
    kp::delegations::ModelOperations ops;
    ops.inference = [model] { model->calls.push_back("inference"); };
    ops.get_shape_input_nhwc = [model](long* s, int) {
        model->calls.push_back("get_shape_input_nhwc");
        s[0] = model->n, s[1] = model->h, s[2] = model->w, s[3] = model->c;
        return 0;
    };
    ops.get_shape_input_nchw = [model](long* s, int) {
        model->calls.push_back("get_shape_input_nchw");
        s[0] = model->n, s[1] = model->c, s[2] = model->h, s[3] = model->w;
        return 0;
    };
    ops.get_buf_input = [model](int) {
        model->calls.push_back("get_buf_input");
        model->input.resize(static_cast<size_t>(model->h * model->w * model->c), -1.0f);
        return model->input.data();
    };
    ops.get_shape_output = [model](long* s, int i) {
        model->calls.push_back("get_shape_output" + std::to_string(i));
        std::copy(model->outputs[i].shape, model->outputs[i].shape + 4, s);
        return 0;
    };
    ops.get_buf_output = [model](int i) {
        model->calls.push_back("get_buf_output" + std::to_string(i));
        return model->outputs[i].data.data();
    };
    ops.dispose = [model] { model->calls.push_back("dispose"); };
    return ops;
}

}  // namespace testmodel
