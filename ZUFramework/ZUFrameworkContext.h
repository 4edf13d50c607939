// The framework context: owner of the analysis-solution registry. Created, used and destroyed on the
// controller's threads (construction on the creating thread, the rest on the controller thread).
#pragma once

#include <memory>

namespace ROVivazevazo {
class AnalyzeSolutionManager;
}

namespace ZUFramework {

class ZUFrameworkContext {
public:
    ZUFrameworkContext() = default;

    // Makes a new registry, dropping any previous one.
    void create();
    // Drops the registry; it goes when its last owner (here or in the multimedia engine) releases it.
    void destroy();
    std::shared_ptr<ROVivazevazo::AnalyzeSolutionManager> getSolutionManager() const { return mSolutionManager; }

private:
    std::shared_ptr<ROVivazevazo::AnalyzeSolutionManager> mSolutionManager;
};

}  // namespace ZUFramework
