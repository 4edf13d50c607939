// Makes the engine that matches the given type. A value outside the enum is logged and gives null,
// which prepareSpeedController in the speed pipe passes on as a failure.
#define LOG_TAG "SpeedController"
#include "ROVivazevazo/Media/Processor/AudioPipe/SpeedController.h"

#include <log/log.h>

#include "ROVivazevazo/Media/Processor/AudioPipe/SonicSpeedController.h"
#include "ROVivazevazo/Media/Processor/AudioPipe/VspSpeedController.h"

namespace ROVivazevazo {

std::shared_ptr<SpeedController> SpeedController::Create(SpeedType type) {
    switch (type) {
        case Sonic: return std::make_shared<SonicSpeedController>();
        case Vsp: return std::make_shared<VspSpeedController>();
    }
    ALOGE("[%s] undefined speedType %u", "ZU M/M", static_cast<unsigned>(type));
    return nullptr;
}

}  // namespace ROVivazevazo
