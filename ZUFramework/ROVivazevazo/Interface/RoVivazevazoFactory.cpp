#define LOG_TAG "RoVivazevazo"
#include <log/log.h>

#include "ROVivazevazo/Interface/IRoVivazevazo.h"

namespace ROVivazevazo {

// The multimedia front object is not part of this build yet: no engine is made, and the controller runs
// without one.
std::shared_ptr<IRoVivazevazo> createRoVivazevazo() {
    ALOGE("[%s] %s multimedia engine is not available", "ZU M/M", __func__);
    return nullptr;
}

}  // namespace ROVivazevazo
