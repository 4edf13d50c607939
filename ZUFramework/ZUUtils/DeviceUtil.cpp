/*
 * Answers questions about the device from system properties and the platform codec list. The
 * chipset and board names are read on first use into fixed buffers under mLock and handed out as
 * copies, so the comparisons run outside that lock. The chip-list queries go through the
 * singleton, which gInstanceLock guards, while the codec and API-level queries store nothing and
 * look again on each call. A pointer from getInstance() is valid only until release().
 */
#include "ZUUtils/DeviceUtil.h"

#include <log/log.h>
#include <media/IMediaCodecList.h>
#include <media/MediaCodecInfo.h>
#include <media/stagefright/MediaCodecList.h>
#include <media/stagefright/foundation/AMessage.h>

#include <strings.h>

namespace ZUUtils {

namespace {

const char* const kChipnameProperty = "ro.hardware.chipname";
const char* const kSocModelProperty = "ro.soc.model";
const char* const kBoardProperty = "ro.product.board";
const char* const kFirstApiLevelProperty = "ro.product.first_api_level";
const char* const kHevcMime = "video/hevc";
const char* const kHdrEditingFeature = "feature-hdr-editing";
constexpr int kDisplayColorHdr10 = 1;
constexpr int kRgbPqMinFirstApiLevel = 35;

const char* const kMidTierChips[] = {"marvik3300", "t4q6125"};
const char* const kLowTierChips[] = {"sm7225", "sm7325"};
const char* const kRenderEngineChips[] = {"sm8550", "sm8650", "sm8750", "t4q6145", "t4q6155", "MT6989"};

std::mutex gInstanceLock;
DeviceUtil* gInstance = nullptr;

// N is deduced from the array, so a chip can be added to a list without keeping a count beside it.
// The copy into a vector is needed because checkChipsetInfo takes its names by non-const
// reference.
template <size_t N>
bool inList(DeviceUtil* util, const char* const (&chips)[N]) {
    std::vector<const char*> names(chips, chips + N);
    return util->checkChipsetInfo(names);
}

// The whole name must match apart from case: "SM8550" matches "sm8550", but "sm8550p" does not.
// Null entries are skipped.
bool matchesAny(const std::string& value, const std::vector<const char*>& names) {
    for (const char* name : names) {
        if (name != nullptr && strcasecmp(value.c_str(), name) == 0) return true;
    }
    return false;
}

// The first encoder whose capabilities for `mime` carry the HDR-editing detail.
const char* findHdrEditingEncoder(const char* mime) {
    android::sp<android::IMediaCodecList> list = android::MediaCodecList::getInstance();
    if (list == nullptr) return nullptr;
    for (size_t i = 0; i < list->countCodecs(); i++) {
        android::sp<android::MediaCodecInfo> info = list->getCodecInfo(i);
        if (info == nullptr || (info->getAttributes() & android::MediaCodecInfo::kFlagIsEncoder) == 0) continue;
        android::sp<android::MediaCodecInfo::Capabilities> caps = info->getCapabilitiesFor(mime);
        if (caps == nullptr) continue;
        android::sp<android::AMessage> details = caps->getDetails();
        int32_t value = 0;
        // Only the presence of the int32 entry counts. Its value is read but not looked at, so an
        // entry of 0 qualifies too.
        if (details != nullptr && details->findInt32(kHdrEditingFeature, &value)) return info->getCodecName();
    }
    return nullptr;
}

}  // namespace

DeviceUtil::DeviceUtil() {
    mChipsetName[0] = '\0';
    mBoardName[0] = '\0';
}

DeviceUtil* DeviceUtil::getInstance() {
    std::lock_guard<std::mutex> l(gInstanceLock);
    if (gInstance == nullptr) gInstance = new DeviceUtil();
    return gInstance;
}

void DeviceUtil::release() {
    std::lock_guard<std::mutex> l(gInstanceLock);
    delete gInstance;
    gInstance = nullptr;
}

std::string DeviceUtil::chipsetName() {
    std::lock_guard<std::mutex> l(mLock);
    // An empty buffer means "not read yet", which is why the constructor clears the first
    // character. When both properties are missing the buffer stays empty and the next call reads
    // them again.
    if (mChipsetName[0] == '\0') {
        property_get(kChipnameProperty, mChipsetName, "");
        if (mChipsetName[0] == '\0') property_get(kSocModelProperty, mChipsetName, "");
    }
    return mChipsetName;
}

std::string DeviceUtil::boardName() {
    std::lock_guard<std::mutex> l(mLock);
    if (mBoardName[0] == '\0') property_get(kBoardProperty, mBoardName, "");
    return mBoardName;
}

std::string DeviceUtil::getChipsetInfo() { return chipsetName(); }

std::string DeviceUtil::getBoardInfo() { return boardName(); }

bool DeviceUtil::checkChipsetInfo(const char* name) {
    return name != nullptr && strcasecmp(chipsetName().c_str(), name) == 0;
}

bool DeviceUtil::checkChipsetInfo(std::vector<const char*>& names) {
    // Returns before the property is read; an empty list matches nothing.
    if (names.empty()) return false;
    return matchesAny(chipsetName(), names);
}

bool DeviceUtil::checkBoardInfo(const char* name) {
    return name != nullptr && strcasecmp(boardName().c_str(), name) == 0;
}

bool DeviceUtil::checkBoardInfo(std::vector<const char*>& names) {
    if (names.empty()) return false;
    return matchesAny(boardName(), names);
}

bool DeviceUtil::isSupportFlagShip() { return true; }

bool DeviceUtil::isSupport8K() { return true; }

bool DeviceUtil::isSupportMidTier() { return inList(getInstance(), kMidTierChips); }

bool DeviceUtil::isSupportLowTier() { return inList(getInstance(), kLowTierChips); }

bool DeviceUtil::isSupportRenderEngine() { return inList(getInstance(), kRenderEngineChips); }

// Walks the codec list on every call until the first match, so a caller on a frequent path should
// keep the answer.
bool DeviceUtil::isSupportHdrEditingFeature() { return findHdrEditingEncoder(kHevcMime) != nullptr; }

const char* DeviceUtil::getHdrCcodecName(const char* mime) {
    if (mime == nullptr) {
        ALOGD("%s mime is null set default as video/hevc", "getHdrCcodecName");
        mime = kHevcMime;
    }
    const char* name = findHdrEditingEncoder(mime);
    if (name != nullptr) ALOGD("%s success codecName = %s", "getHdrCcodecName", name);
    return name;
}

int DeviceUtil::getFirstApiLevel() { return property_get_int32(kFirstApiLevelProperty, 0); }

bool DeviceUtil::isSupportRgbEncoding(int displayColorType) {
    if (!isSupportHdrEditingFeature()) return false;
    // Type 1 also needs a first API level of 35 or more: 34 gives false, 35 gives true, and a
    // missing property reads as 0 and gives false. Other types need only the encoder.
    return displayColorType != kDisplayColorHdr10 || getFirstApiLevel() >= kRgbPqMinFirstApiLevel;
}

}  // namespace ZUUtils
