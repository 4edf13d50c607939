// Value types of the multimedia engine's front interface, stored as ints.
#pragma once

#include <cstdint>

namespace ROVivazevazo {

enum FrameworkType : int32_t {};

// 0 preview, 1 export.
enum PlayMode : int32_t {
    PLAY_MODE_PREVIEW = 0,
    PLAY_MODE_EXPORT = 1,
};

// Passed to the player unchanged; the engine's own default is 3.
enum SeekMode : int32_t {};
constexpr SeekMode kDefaultSeekMode = static_cast<SeekMode>(3);

}  // namespace ROVivazevazo
