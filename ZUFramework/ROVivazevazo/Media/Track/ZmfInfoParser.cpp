// Looks up one block of metadata by its fixed name in a media file and hands back its address and
// length without copying.
#define LOG_TAG "ZmfInfoParser"
#include "ROVivazevazo/Media/Track/ZmfInfoParser.h"

#include <zmf/ZmfExtension.h>

#include "ROVivazevazo/Common/MultimediaLog.h"

namespace ROVivazevazo {

namespace {
constexpr char kPortraitMetaName[] = "PortraitVideo_Meta_Info";
// The length passed to the lookup excludes the terminating zero.
constexpr int kPortraitMetaNameLength = sizeof(kPortraitMetaName) - 1;
}  // namespace

int32_t ZmfInfoParser::extractNativeZMFData(const char* path, char*& data) {
    MM_LOGD("[%s] %s : enter");
    void* handle = checkZMFInFile(path);
    if (handle == nullptr) return 0;
    const zmfdata_unit* unit = extractZMFDataFromFilebyName(handle, kPortraitMetaName, kPortraitMetaNameLength);
    // A return of 0 leaves data untouched, so callers must check the length first.
    if (unit == nullptr || unit->data_len <= 0) return 0;
    MM_LOGD("[%s] %s : get fullmeta   zmfdata_unit->data_len = %d", unit->data_len);
    data = unit->data;
    return unit->data_len;
}

}  // namespace ROVivazevazo
