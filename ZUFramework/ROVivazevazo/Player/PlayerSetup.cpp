// Chooses which set-up object a new player gets: the installed factory's result or, when that is
// absent or null, the default media set-up. One mutex guards the single stored factory.
#define LOG_TAG "Player"
#include "ROVivazevazo/Player/PlayerSetup.h"

#include <mutex>

#include "ROVivazevazo/Player/PlayerMediaSetup.h"

namespace ROVivazevazo {

namespace {

std::mutex& factoryLock() {
    static std::mutex lock;
    return lock;
}
// Never destroyed: the engine thread reads it while exit() runs the destructors too.
PlayerSetupFactory& setupFactory() {
    static auto* factory = new PlayerSetupFactory();
    return *factory;
}

}  // namespace

void setPlayerSetupFactory(const PlayerSetupFactory& factory) {
    std::lock_guard<std::mutex> l(factoryLock());
    setupFactory() = factory;
}

std::unique_ptr<IPlayerSetup> makePlayerSetup(PlayerSession* session) {
    PlayerSetupFactory factory;
    {
        std::lock_guard<std::mutex> l(factoryLock());
        // Copied so that the factory runs after unlocking and may itself call
        // setPlayerSetupFactory without deadlocking.
        factory = setupFactory();
    }
    std::unique_ptr<IPlayerSetup> setup = factory ? factory(session) : nullptr;
    if (!setup)
        setup = std::make_unique<PlayerMediaSetup>(session);
    return setup;
}

}  // namespace ROVivazevazo
