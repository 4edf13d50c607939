// Facts about the device: chipset and board names from system properties, membership in the chip
// lists compiled in here, the platform's HDR-editing HEVC encoder and the first API level. Asked from
// many engine threads (decoder, encoder, player, graphics); safe to call from any of them.
#pragma once

#include <cutils/properties.h>

#include <mutex>
#include <string>
#include <vector>

namespace ZUUtils {

class DeviceUtil {
public:
    static DeviceUtil* getInstance();
    // Deletes the instance; the next getInstance() makes a new, empty one.
    static void release();

    // The names, read from the properties while they are still empty and kept once found.
    std::string getChipsetInfo();
    std::string getBoardInfo();
    // Compared without regard to case.
    bool checkChipsetInfo(const char* name);
    bool checkChipsetInfo(std::vector<const char*>& names);
    bool checkBoardInfo(const char* name);
    bool checkBoardInfo(std::vector<const char*>& names);

    static bool isSupportFlagShip();
    static bool isSupport8K();
    static bool isSupportMidTier();
    static bool isSupportLowTier();
    static bool isSupportRenderEngine();
    // An encoder of the platform codec list has "feature-hdr-editing" for HEVC.
    static bool isSupportHdrEditingFeature();
    // The first encoder with "feature-hdr-editing" for `mime` (HEVC when null), or null. The name
    // belongs to the platform's codec list.
    static const char* getHdrCcodecName(const char* mime);
    // "ro.product.first_api_level", 0 when missing.
    static int getFirstApiLevel();
    static bool isSupportRgbEncoding(int displayColorType);

private:
    DeviceUtil();
    // Copies the name, filling it first when it is still empty. Takes mLock.
    std::string chipsetName();
    std::string boardName();

    std::mutex mLock;  // guards the two names
    char mChipsetName[PROPERTY_VALUE_MAX];
    char mBoardName[PROPERTY_VALUE_MAX];

    DeviceUtil(const DeviceUtil&) = delete;
    DeviceUtil& operator=(const DeviceUtil&) = delete;
};

}  // namespace ZUUtils
