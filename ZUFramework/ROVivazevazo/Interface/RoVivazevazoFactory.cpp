/*
 * Creates a new RoVivazevazo on each call and returns it as its interface.
 */
#include "ROVivazevazo/Interface/IRoVivazevazo.h"
#include "ROVivazevazo/Interface/RoVivazevazo.h"

namespace ROVivazevazo {

std::shared_ptr<IRoVivazevazo> createRoVivazevazo() {
    return std::make_shared<RoVivazevazo>();
}

}  // namespace ROVivazevazo
