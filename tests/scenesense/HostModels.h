// The three networks of the highlight detector served by the test: an empty detection output, a pose model that
// is never asked (no person is found) and a keyword network that answers chosen frames with one confident class.
#pragma once

#include "highlight/HighlightDetector.h"
#include "kp/keyword/KeywordVersion.h"
#include "momentscan/FakeModel.h"

#include <memory>
#include <string>
#include <vector>

namespace scenetest {

using testmodel::KeywordNetwork;
using testmodel::kColdLogit;
using testmodel::kHotClass;

struct HostNetworks {
    std::shared_ptr<testmodel::FakeModel> detection = testmodel::make_empty_detection();
    std::shared_ptr<testmodel::FakeModel> pose = std::make_shared<testmodel::FakeModel>(256, 192);
    std::shared_ptr<KeywordNetwork> keyword = std::make_shared<KeywordNetwork>();

    kp::delegations::ModelOperations operations(const std::string& network) const {
        if (network == "Detection") return testmodel::make_operations(detection);
        if (network == "Pose") return testmodel::make_operations(pose);
        return testmodel::make_keyword_operations(keyword);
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
