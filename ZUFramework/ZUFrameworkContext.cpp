// Replaces the solution registry on create and gives up this object's reference on destroy, so a
// repeated destroy finds null and changes nothing.
#define LOG_TAG "ZUFrameworkContext"
#include "ZUFrameworkContext.h"

#include "FrameworkLog.h"
#include "ROVivazevazo/Analyze/AnalyzeSolutionManager.h"

namespace ZUFramework {

void ZUFrameworkContext::create() {
    ZUFW_LOGI("[%s] %s enter");
    mSolutionManager = std::make_shared<ROVivazevazo::AnalyzeSolutionManager>();
}

void ZUFrameworkContext::destroy() {
    ZUFW_LOGI("[%s] %s enter");
    if (mSolutionManager) mSolutionManager.reset();
}

}  // namespace ZUFramework
