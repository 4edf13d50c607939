// Host models for tests: one that answers the model operations with crafted tensors and counts calls, the empty
// output of the person detector, and a keyword network that answers chosen frames with one confident class.
#pragma once

#include "kp/delegations/ModelOperations.h"
#include "kp/keyword/KeywordVersion.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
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

// A detection model that finds nothing: 32 x 32 input, 63 prediction rows of one class, all zero.
inline std::shared_ptr<FakeModel> make_empty_detection() {
    auto model = std::make_shared<FakeModel>(32, 32);
    model->outputs[0].shape[0] = 1;
    model->outputs[0].shape[1] = 63;
    model->outputs[0].shape[2] = 6;
    model->outputs[0].data.assign(63 * 6, 0.0f);
    return model;
}

constexpr int kHotClass = 5;  // "celebration", enabled, offset -60
constexpr float kHotLogit = 7.0f;
constexpr float kColdLogit = -50.0f;

// The keyword network on an 8 x 8 input: inferences [hot_begin, hot_end), in inference order, see kHotClass, the
// others no class. Each inference may take a while; calls made after the dispose are counted.
struct KeywordNetwork {
    int hot_begin = 0;
    int hot_end = 0;
    std::chrono::milliseconds inference_time{0};
    std::atomic<int> inferences{0};
    std::atomic<bool> disposed{false};
    std::atomic<int> calls_after_dispose{0};
    std::vector<float> hot = std::vector<float>(kp::keyword::kClassCount, kColdLogit);
    std::vector<float> cold = std::vector<float>(kp::keyword::kClassCount, kColdLogit);
    std::vector<float> input = std::vector<float>(8 * 8 * 3);
    KeywordNetwork() { hot[kHotClass] = kHotLogit; }
    void called() {
        if (disposed) ++calls_after_dispose;
    }
};

inline kp::delegations::ModelOperations make_keyword_operations(const std::shared_ptr<KeywordNetwork>& k) {
    kp::delegations::ModelOperations ops;
    ops.inference = [k] {
        if (k->inference_time.count() > 0) std::this_thread::sleep_for(k->inference_time);
        k->called();
        ++k->inferences;
    };
    ops.get_shape_input_nhwc = [k](long* shape, int) {
        k->called();
        shape[0] = 1, shape[1] = 8, shape[2] = 8, shape[3] = 3;
        return 0;
    };
    ops.get_shape_input_nchw = [k](long* shape, int) {
        k->called();
        shape[0] = 1, shape[1] = 3, shape[2] = 8, shape[3] = 8;
        return 0;
    };
    ops.get_buf_input = [k](int) {
        k->called();
        return k->input.data();
    };
    ops.get_shape_output = [k](long* shape, int) {
        k->called();
        shape[0] = 1, shape[1] = kp::keyword::kClassCount, shape[2] = 0, shape[3] = 0;
        return 0;
    };
    ops.get_buf_output = [k](int) {
        k->called();
        const int frame = k->inferences - 1;
        return (frame >= k->hot_begin && frame < k->hot_end ? k->hot : k->cold).data();
    };
    ops.dispose = [k] { k->disposed = true; };
    return ops;
}

}  // namespace testmodel
