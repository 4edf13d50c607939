// The platform media framework's codec list interface.
#pragma once

#include <cstddef>
#include <sys/types.h>
#include <utils/RefBase.h>

namespace android {

struct AMessage;
struct MediaCodecInfo;

class IMediaCodecList : public RefBase {
public:
    virtual size_t countCodecs() const = 0;
    virtual sp<MediaCodecInfo> getCodecInfo(size_t index) const = 0;
    virtual const sp<AMessage> getGlobalSettings() const = 0;
    // Index of the first codec at or after `startIndex` of that kind for `type`; negative when none.
    virtual ssize_t findCodecByType(const char* type, bool encoder, size_t startIndex = 0) const = 0;
    virtual ssize_t findCodecByName(const char* name) const = 0;
};

}  // namespace android
