// A model description as the network runtime reads it, run as each of the three networks of the highlight
// analysis: the detector, the pose estimator and the keyword classifier each open it through their runtime
// delegator and analyse one frame (the pose estimator on a box covering the frame) with whatever shapes and
// outputs the description gives.
#include <dlfcn.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "klev/ModelDelegatorKLEV.h"
#include "kp/detection/Detector.h"
#include "kp/keyword/Classifier.h"
#include "kp/pose/PoseEstimator.h"

using MediaContextAnalyzer::ModelDelegatorKLEV;

namespace {

constexpr long kRows = 48;
constexpr long kCols = 64;
constexpr long kChannels = 3;
constexpr int kFeatureLength = 768;
constexpr float kKeywordThreshold = 0.5f;

std::string modelPath() {
    return std::string(P_tmpdir) + "/fuzz-model-" + std::to_string(getpid()) + ".dlc";
}

// The delegator of one network on the description; its operations stay valid while it lives.
struct Network {
    Network(const std::string& path, std::vector<std::string> inputs, std::vector<std::string> outputs,
            int32_t exeDataType)
        : delegator(path) {
        delegator.setInputNames(inputs);
        delegator.setOutputNames(outputs);
        ready = delegator.init(MediaContextAnalyzer::kCoreTypeAccelerator, exeDataType) == 0;
        operations = MediaContextAnalyzer::create_model_delegations(&delegator);
    }
    ModelDelegatorKLEV delegator;
    kp::delegations::ModelOperations operations;
    bool ready = false;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The runtime, found beside the build's libraries, stays loaded: every delegator's dlclose leaves it mapped.
    static void* const runtime = [] {
        const std::string library = std::filesystem::canonical("/proc/self/exe").parent_path().parent_path() /
                                    "lib" / "libklev.so";
        ModelDelegatorKLEV::setRuntimeLibrary(library);
        return dlopen(library.c_str(), RTLD_NOW);
    }();
    if (runtime == nullptr) return 0;
    static const std::string path = modelPath();
    FILE* file = fopen(path.c_str(), "wb");
    if (!file) return 0;
    fwrite(data, 1, size, file);
    fclose(file);

    std::vector<uint8_t> image(kRows * kCols * kChannels);
    for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>(i * 7);
    const long shape[3] = {kRows, kCols, kChannels};

    {
        Network network(path, {"images"}, {"output"}, 3);
        if (network.ready) {
            kp::detection::DetectorYOLOv7 detector(network.operations);
            std::vector<kp::detection::DetectionBox> boxes(kp::detection::DetectionYOLOv7::kMaxBoxes);
            detector.detect(boxes.data(), image.data(), shape);
            detector.dispose();
        }
    }
    {
        Network network(path, {"images"}, {"output_0_pose", "output_1_feature"}, 3);
        if (network.ready) {
            kp::pose::PoseEstimatorRTMCC estimator(network.operations);
            kp::Pose83f pose{};
            std::vector<float> feature(kFeatureLength);
            const float box[4] = {0, 0, static_cast<float>(kCols), static_cast<float>(kRows)};
            estimator.estimate(pose, feature.data(), kFeatureLength, image.data(), shape, box);
            estimator.dispose();
        }
    }
    {
        Network network(path, {"input"}, {"output1", "output2"}, 0);
        if (network.ready) {
            kp::keyword::KeywordClassifierLinear classifier(network.operations);
            std::vector<kp::keyword::keyword_conf_t> keywords;
            classifier.classify(keywords, image.data(), shape, kKeywordThreshold);
            classifier.dispose();
        }
    }
    return 0;
}
