// The three networks of the highlight detector served by the test: an empty detection output, a pose model that
// is never asked (no person is found) and a keyword network that answers chosen frames with one confident class.
#pragma once

#include "highlight/HighlightDetector.h"
#include "kp/keyword/KeywordVersion.h"
#include "momentscan/FakeModel.h"

#include <atomic>
#include <memory>
#include <string>
#include <vector>

namespace scenetest {

constexpr int kHotClass = 5;
constexpr float kHotLogit = 7.0f;
constexpr float kColdLogit = -50.0f;

struct KeywordNetwork {
    int hotBegin = 0;  // inferences [hotBegin, hotEnd) see the hot class
    int hotEnd = 0;
    std::atomic<int> inferences{0};
    std::vector<float> hot = std::vector<float>(kp::keyword::kClassCount, kColdLogit);
    std::vector<float> cold = std::vector<float>(kp::keyword::kClassCount, kColdLogit);
    std::vector<float> input = std::vector<float>(8 * 8 * 3);
    KeywordNetwork() { hot[kHotClass] = kHotLogit; }
};

struct HostNetworks {
    std::shared_ptr<testmodel::FakeModel> detection = std::make_shared<testmodel::FakeModel>(32, 32);
    std::shared_ptr<testmodel::FakeModel> pose = std::make_shared<testmodel::FakeModel>(256, 192);
    std::shared_ptr<KeywordNetwork> keyword = std::make_shared<KeywordNetwork>();

    HostNetworks() {
        // 32 x 32 input: 63 prediction rows of one class, all zero.
        detection->outputs[0].shape[0] = 1;
        detection->outputs[0].shape[1] = 63;
        detection->outputs[0].shape[2] = 6;
        detection->outputs[0].data.assign(63 * 6, 0.0f);
    }

    kp::delegations::ModelOperations operations(const std::string& network) const {
        if (network == "Detection") return testmodel::make_operations(detection);
        if (network == "Pose") return testmodel::make_operations(pose);
        std::shared_ptr<KeywordNetwork> k = keyword;
        kp::delegations::ModelOperations ops;
        ops.inference = [k] { ++k->inferences; };
        ops.get_shape_input_nhwc = [](long* shape, int) {
            shape[0] = 1, shape[1] = 8, shape[2] = 8, shape[3] = 3;
            return 0;
        };
        ops.get_shape_input_nchw = [](long* shape, int) {
            shape[0] = 1, shape[1] = 3, shape[2] = 8, shape[3] = 8;
            return 0;
        };
        ops.get_buf_input = [k](int) { return k->input.data(); };
        ops.get_shape_output = [](long* shape, int) {
            shape[0] = 1, shape[1] = kp::keyword::kClassCount, shape[2] = 0, shape[3] = 0;
            return 0;
        };
        ops.get_buf_output = [k](int) {
            const int frame = k->inferences - 1;
            return (frame >= k->hotBegin && frame < k->hotEnd ? k->hot : k->cold).data();
        };
        ops.dispose = [] {};
        return ops;
    }
};

// Installs the networks for the detectors made while it lives.
class ScopedHostModels {
public:
    explicit ScopedHostModels(const HostNetworks& networks) {
        HostNetworks copy = networks;
        MediaContextAnalyzer::HighlightDetector::setHostModels(
            [copy](const std::string& network) { return copy.operations(network); });
    }
    ~ScopedHostModels() { MediaContextAnalyzer::HighlightDetector::setHostModels(nullptr); }
    ScopedHostModels(const ScopedHostModels&) = delete;
    ScopedHostModels& operator=(const ScopedHostModels&) = delete;
};

}  // namespace scenetest
