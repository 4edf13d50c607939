// The platform's HIDL OMX codec service; only its presence and its death are used.
#pragma once

#include <android/hidl/base/1.0/IBase.h>

#include <string>

namespace android {
namespace hardware {
namespace media {
namespace omx {
namespace V1_0 {

struct IOmx : public hidl::base::V1_0::IBase {
    // The registered instance, or null.
    static sp<IOmx> getService(const std::string& instance = "default");
};

}  // namespace V1_0
}  // namespace omx
}  // namespace media
}  // namespace hardware
}  // namespace android
