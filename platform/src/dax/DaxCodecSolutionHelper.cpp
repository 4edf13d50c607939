// Stands in for the chipset vendor's codec-solution service helper: records the arguments and answers OK.
#include "dax/DaxCodecSolutionHelper.h"

#include <mutex>

namespace android {

namespace {
std::mutex gLock;
DaxCodecSolutionHelper::Call gLast;
}  // namespace

status_t DaxCodecSolutionHelper::setVideoRecordingParameter(uint64_t producerId,
                                                            const DaxVideoRecordingParameter& parameter,
                                                            const sp<IDaxCodecSolutionService>& /*service*/) {
    std::lock_guard<std::mutex> l(gLock);
    gLast.producerId = producerId;
    gLast.parameter = parameter;
    ++gLast.count;
    return OK;
}

DaxCodecSolutionHelper::Call DaxCodecSolutionHelper::lastCall() {
    std::lock_guard<std::mutex> l(gLock);
    return gLast;
}

void DaxCodecSolutionHelper::reset() {
    std::lock_guard<std::mutex> l(gLock);
    gLast = Call{};
}

}  // namespace android
