// XMP packets written with gain-map and stereo pictures (no xpacket wrapper).
#pragma once

#include <string>

#include "TolvaGainmapInfo.h"

namespace android {

enum TolvaStereoImagePosition : int32_t {
    TOLVA_STEREO_IMAGE_LEFT = 1,
    TOLVA_STEREO_IMAGE_RIGHT = 2,
};

// Stateless; safe from any thread.
class TolvaLumeqXmpUtils {
public:
    // The container directory of the primary picture: the primary item and a gain-map item of
    // `gainmapLength` bytes.
    static std::string generateForPrimaryImage(int gainmapLength, const TolvaGainmapInfo& info);
    // The hdrgm parameters of the gain-map picture (channel 0 of each per-channel value).
    static std::string generateForGainmapImage(const TolvaGainmapInfo& info);
};

class TolvaStereoImageXmpUtils {
public:
    static std::string generateForPrimaryImage(int length, const TolvaStereoImagePosition& position);
    static std::string generateForSubImage(const TolvaStereoImagePosition& position);
};

}  // namespace android
