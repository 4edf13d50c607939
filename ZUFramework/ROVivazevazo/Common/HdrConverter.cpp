// Converts YUV frames with 16-bit samples to RGBA through a library reached by the LibraryHandler,
// passing it HDR10+ metadata. init opens a library converter for one frame size and maps two ION
// buffers; convert copies a frame into the first, lets the library write the second and copies
// that out. The metadata is parsed from the SEI bytes or taken from a fixed table chosen by the
// static range. These methods share mConverterInfo and take no lock, so calls must not overlap;
// the order is init, then the range, then frames.
#define LOG_TAG "HdrConverter"
#include "ROVivazevazo/Common/HdrConverter.h"

#include <cerrno>
#include <cstring>
#include <new>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <ion/ion.h>
#include <log/log.h>

#include "ROVivazevazo/Common/LibraryHandler.h"
#include "ROVivazevazo/Common/MultimediaContext.h"
#include "ROVivazevazo/Common/MultimediaLog.h"
#include "qemn/qemn_bsr.h"

namespace ROVivazevazo {

namespace {

constexpr unsigned kSystemHeapMask = 0x2000000;  // heap id 25
constexpr unsigned kIonFlagCached = 1;
// The size part of this request code is 8 bytes, which is the size of DmaBufSync, so the struct
// must not grow.
constexpr unsigned long kDmaBufIoctlSync = 0x40086200;
// The end-of-access flag 4 combined with read 1 and write 2.
constexpr uint64_t kDmaBufSyncEndReadWrite = 7;
constexpr int kRgbaBytes = 4;
constexpr int kInputBytes = 3;  // 16-bit luma plus half as much 16-bit chroma
constexpr int kInputFormat = 1;
constexpr int kOutputFormat = 3;
constexpr uint16_t kLowRangeMax = 1000;

// Percentiles pair with kPercentages by index: entry 4 belongs to 50 percent and is 782 in the low
// table and 982 in the high one. The three arrays must keep nine entries, as staticMetadataParser
// walks them together.
struct StaticTable {
    uint32_t percentiles[9];
    uint16_t kneeX;
    uint16_t kneeY;
    uint16_t anchors[9];
};
constexpr StaticTable kLowRange = {{13, 0, 13, 322, 782, 1368, 7497, 8389, 10000},
                                   33,
                                   132,
                                   {380, 620, 650, 770, 850, 900, 930, 980, 990}};
constexpr StaticTable kHighRange = {{13, 0, 13, 322, 982, 2368, 18497, 24389, 40000},
                                    20,
                                    320,
                                    {1023, 700, 850, 920, 950, 980, 1005, 1010, 1012}};
constexpr uint8_t kPercentages[9] = {1, 5, 10, 25, 50, 75, 90, 95, 99};

struct DmaBufSync {
    uint64_t flags;
};

}  // namespace

HdrConverter::HdrConverter(const std::weak_ptr<MultimediaContext>& context) {
    MM_LOGI("[%s] %s enter");
    // Only a weak reference is kept, so the converter does not keep the library loaded. If the
    // context is already gone it stays empty and init fails.
    if (std::shared_ptr<MultimediaContext> c = context.lock()) mLibraryHandler = c->getLibraryHandler();
}

HdrConverter::~HdrConverter() { deinit(); }

// Has no effect before init, and init starts with a new hdrConverterInfo, so the range must be set
// again after each init.
void HdrConverter::setStaticMetaRange(uint16_t range) {
    if (mConverterInfo) mConverterInfo->range = range;
}

bool HdrConverter::init(int width, int height) {
    MM_LOGI("[%s] %s enter  width = %d, height=%d ", width, height);
    // The product is formed in 64 bits, since 65536 x 65536 would not fit an int. kMaxPixels
    // itself is already rejected.
    if (width <= 0 || height <= 0 || static_cast<int64_t>(width) * height >= kMaxPixels) {
        MM_LOGE("[%s] %s  fail");
        return false;
    }
    // Releases the buffers and the library handle of an earlier init, which would be lost once
    // mConverterInfo is replaced. A later failure in this method leaves the new info in place, and
    // the next deinit cleans up what was obtained.
    deinit();
    mConverterInfo = std::make_shared<hdrConverterInfo>();
    mConverterInfo->width = width;
    mConverterInfo->height = height;
    std::shared_ptr<LibraryHandler> handler = mLibraryHandler.lock();
    std::shared_ptr<LibraryHandler::LibInterface> lib = handler ? handler->getHandle().lock() : nullptr;
    void* handle = nullptr;
    if (!lib || lib->init == nullptr || !lib->init(width, height, 1, 1, &handle) || handle == nullptr) {
        MM_LOGE("[%s] %s  fail");
        return false;
    }
    mConverterInfo->handle = handle;
    mIonFd = handler->getIonDeviceFd();
    // Both buffers get 4 bytes per pixel although the input needs only 3. The product is an int,
    // so kMaxPixels must keep the pixel count below 2^29.
    const int bytes = width * height * kRgbaBytes;
    if (!allocateIonMemory(&mConverterInfo->inputY, bytes, 0)) {
        MM_LOGE("[%s] %s  ion inputY buffer alloc failed");
        return false;
    }
    if (!allocateIonMemory(&mConverterInfo->rgb, bytes, 0)) {
        MM_LOGE("[%s] %s  ion rgb buffer alloc failed");
        return false;
    }
    MM_LOGI("[%s] %s end");
    return true;
}

// Fills buffer only after both the allocation and the mapping have worked; when mmap fails the new
// fd is closed and buffer stays as it was. On success the fd and the mapping belong to buffer
// until freeIonMemory.
bool HdrConverter::allocateIonMemory(ion* buffer, int size, int align) {
    MM_LOGI("[%s] %s enter,  size =%d", size);
    int fd = -1;
    if (size <= 0 || ion_alloc_fd(mIonFd, static_cast<size_t>(size), static_cast<size_t>(align), kSystemHeapMask,
                                  kIonFlagCached, &fd) != 0) {
        MM_LOGE("[%s] %s error in ion_alloc_fd");
        return false;
    }
    void* p = mmap(nullptr, static_cast<size_t>(size), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (p == MAP_FAILED) {
        close(fd);
        MM_LOGE("[%s] %s error in mmap ");
        return false;
    }
    buffer->fd = fd;
    buffer->userPtr = p;
    buffer->size = size;
    return true;
}

// Resets the pointer and the fd, so a second call does nothing. It also runs on buffers that were
// never allocated, so a new ion must start with a null pointer and a negative fd.
void HdrConverter::freeIonMemory(ion* buffer) {
    MM_LOGI("[%s] %s enter");
    if (buffer == nullptr) {
        ALOGE("[%s] ion buffer is null", kLogModule);
        return;
    }
    if (buffer->userPtr != nullptr) {
        munmap(buffer->userPtr, static_cast<size_t>(buffer->size));
        buffer->userPtr = nullptr;
    }
    if (buffer->fd >= 0) {
        close(buffer->fd);
        buffer->fd = -1;
    }
}

// Tells the kernel that CPU access to the buffer has ended. This matters because the memory is
// allocated as cached and the library also receives it by fd.
bool HdrConverter::syncIonMemory(ion* buffer) {
    MM_LOGD("[%s] %s enter");
    if (buffer == nullptr) {
        ALOGE("[%s] ion buffer is null", kLogModule);
        return false;
    }
    MM_LOGD("[%s] %s - handle: %p[%d, %p, %d]", static_cast<void*>(buffer), buffer->fd, buffer->userPtr, buffer->size);
    if (buffer->fd < 0) {
        ALOGE("[%s] Failed to clean buffer due to invalid fd", kLogModule);
        return false;
    }
    DmaBufSync sync{kDmaBufSyncEndReadWrite};
    if (ioctl(buffer->fd, kDmaBufIoctlSync, &sync) != 0) {
        ALOGE("[%s] failed to DMA_BUF_IOCTL_SYNC with error (%s)", kLogModule, strerror(errno));
        return false;
    }
    return true;
}

// Builds metadata without a stream: a range up to and including 1000 takes the low table, 1001 and
// above the high one. The memset leaves the fields not listed here at zero, and the result is 1 in
// both cases.
int HdrConverter::staticMetadataParser(uint16_t range, HDR10PLUS_DYNAMIC_INFO* info) {
    MM_LOGD("[%s] %s : USER DATA REGISTERED IUT-T T35 for HDR10 static metadata  range = %d", range);
    const StaticTable& t = range <= kLowRangeMax ? kLowRange : kHighRange;
    memset(info, 0, sizeof *info);
    info->itu_t_t35_country_code = 181;
    info->itu_t_t35_terminal_provider_code = 60;
    info->itu_t_t35_terminal_provider_oriented_code = 1;
    info->application_identifier = 4;
    info->application_version = 0;
    info->targeted_system_display_maximum_luminance = 250;
    for (uint32_t& m : info->maxscl) m = 100000;
    info->average_maxrgb = 0;
    info->num_distribution_maxrgb_percentiles = 9;
    for (size_t i = 0; i < 9; ++i) {
        info->distribution_maxrgb_percentages[i] = kPercentages[i];
        info->distribution_maxrgb_percentiles[i] = t.percentiles[i];
        info->bezier_curve_anchors[i] = t.anchors[i];
    }
    info->tone_mapping_flag = 1;
    info->knee_point_x = t.kneeX;
    info->knee_point_y = t.kneeY;
    info->num_bezier_curve_anchors = 9;
    return 1;
}

// The order and widths of the reads are the bit layout of the payload, so values that are not kept
// still have to be read to reach the next field. The result is the last flag, which the caller
// only logs.
int HdrConverter::parseUserData(void* bsr, HDR10PLUS_DYNAMIC_INFO* info) {
    MM_LOGD("[%s] %s : USER DATA REGISTERED IUT-T T35 for HDR10+ dynamic metadata");
    info->itu_t_t35_country_code = static_cast<uint8_t>(qemn_bsr_read(bsr, 8));
    info->itu_t_t35_terminal_provider_code = static_cast<uint16_t>(qemn_bsr_read(bsr, 16));
    info->itu_t_t35_terminal_provider_oriented_code = static_cast<uint16_t>(qemn_bsr_read(bsr, 16));
    info->application_identifier = static_cast<uint8_t>(qemn_bsr_read(bsr, 8));
    info->application_version = static_cast<uint8_t>(qemn_bsr_read(bsr, 8));
    qemn_bsr_read(bsr, 2);  // number of windows
    info->targeted_system_display_maximum_luminance = qemn_bsr_read(bsr, 27);
    qemn_bsr_read1(bsr);  // targeted system display actual peak luminance flag
    for (uint32_t& m : info->maxscl) m = qemn_bsr_read(bsr, 17);
    info->average_maxrgb = qemn_bsr_read(bsr, 17);
    info->num_distribution_maxrgb_percentiles = static_cast<uint8_t>(qemn_bsr_read(bsr, 4));
    // A 4-bit count can reach 15, so the two arrays must have room for that many entries. Each
    // entry takes 7 + 17 = 24 bits.
    for (uint8_t i = 0; i < info->num_distribution_maxrgb_percentiles; ++i) {
        info->distribution_maxrgb_percentages[i] = static_cast<uint8_t>(qemn_bsr_read(bsr, 7));
        info->distribution_maxrgb_percentiles[i] = qemn_bsr_read(bsr, 17);
    }
    qemn_bsr_read(bsr, 10);  // fraction of bright pixels
    qemn_bsr_read1(bsr);     // mastering display actual peak luminance flag
    info->tone_mapping_flag = static_cast<uint8_t>(qemn_bsr_read1(bsr));
    info->knee_point_x = static_cast<uint16_t>(qemn_bsr_read(bsr, 12));
    info->knee_point_y = static_cast<uint16_t>(qemn_bsr_read(bsr, 12));
    info->num_bezier_curve_anchors = static_cast<uint8_t>(qemn_bsr_read(bsr, 4));
    for (uint8_t i = 0; i < info->num_bezier_curve_anchors; ++i) {
        info->bezier_curve_anchors[i] = static_cast<uint16_t>(qemn_bsr_read(bsr, 10));
    }
    return static_cast<int>(qemn_bsr_read1(bsr));  // colour saturation mapping flag
}

// Returns 1 when the whole payload could be read and -1 otherwise, which makes convert fall back
// to the static table. The flag from parseUserData does not affect the result.
int HdrConverter::dynamicMetadataParser(const uint8_t* sei, uint32_t size, HDR10PLUS_DYNAMIC_INFO* info) {
    auto* bsr = new (std::nothrow) qemn_bsr_state;
    if (bsr == nullptr) return -1;
    qemn_bsr_init(bsr, sei, size, 0);
    bsr->bitPos = 0;
    const int flag = parseUserData(bsr, info);
    const bool overrun = bsr->overrun != 0;
    delete bsr;
    MM_LOGD("[%s] %s result: %d", flag);
    // A payload of 10 bytes has 80 bits, while the fields ahead of maxscl already take 86, so it
    // ends up here. Clearing info keeps half-read values from being used.
    if (overrun) {
        MM_LOGE("[%s] %s SEI payload of %u bytes ended early", size);
        memset(info, 0, sizeof *info);
        return -1;
    }
    return 1;
}

void HdrConverter::convert(char* input, char* output, char* seiBuffer, int seiSize) {
    MM_LOGE("[%s] %s ");
    if (!mConverterInfo) {
        MM_LOGE("[%s] %s invalid handle");
        return;
    }
    if (input == nullptr) {
        MM_LOGE("[%s] %s invalid inputBuf");
        return;
    }
    HDR10PLUS_DYNAMIC_INFO info;
    memset(&info, 0, sizeof info);
    // The SEI bytes are binary: only whether there are any is logged.
    MM_LOGD("[%s] %s seiSize:%u seiBuffer:%s", static_cast<unsigned>(seiSize), seiBuffer ? "present" : "none");
    // The tests run from left to right, so a size of -1 is caught before the cast would turn it
    // into 4294967295.
    if (seiBuffer == nullptr || seiSize < 1 ||
        dynamicMetadataParser(reinterpret_cast<const uint8_t*>(seiBuffer), static_cast<uint32_t>(seiSize), &info) != 1) {
        staticMetadataParser(mConverterInfo->range, &info);
    }
    hdrConverterInfo& c = *mConverterInfo;
    // Reached with a null pointer when init stopped before the input buffer was mapped, since
    // mConverterInfo exists by then.
    if (c.inputY.userPtr == nullptr) {
        MM_LOGE("[%s] %s inputY.userPtr is nullptr ");
        return;
    }
    const size_t pixels = static_cast<size_t>(c.width) * static_cast<size_t>(c.height);
    // The caller's input must hold 3 bytes per pixel and its output 4. For 1920 x 1080 that is
    // 6220800 bytes in and 8294400 out.
    memcpy(c.inputY.userPtr, input, pixels * kInputBytes);
    syncIonMemory(&c.inputY);
    MM_LOGD("[%s] %s  converting start");
    // Holding both shared pointers until the method returns keeps the library interface alive
    // during the call.
    std::shared_ptr<LibraryHandler> handler = mLibraryHandler.lock();
    std::shared_ptr<LibraryHandler::LibInterface> lib = handler ? handler->getHandle().lock() : nullptr;
    if (!lib || lib->convert == nullptr) {
        MM_LOGE("[%s] %s invalid handle");
        return;
    }
    const HdrConverterBuffer in{c.inputY.fd, c.inputY.userPtr, kInputFormat};
    const HdrConverterBuffer out{c.rgb.fd, c.rgb.userPtr, kOutputFormat};
    lib->convert(&in, &out, &info, 0, c.handle);
    if (c.rgb.userPtr == nullptr) {
        MM_LOGE("[%s] %s mConverterInfo->rgb.userPtr is nullptr ");
        return;
    }
    syncIonMemory(&c.rgb);
    memcpy(output, c.rgb.userPtr, pixels * kRgbaBytes);
}

// Does nothing without an mConverterInfo, so init and the destructor can call it at any time.
void HdrConverter::deinit() {
    if (!mConverterInfo) return;
    MM_LOGE("[%s] %s ");
    freeIonMemory(&mConverterInfo->inputY);
    freeIonMemory(&mConverterInfo->rgb);
    if (mConverterInfo->handle != nullptr) {
        std::shared_ptr<LibraryHandler> handler = mLibraryHandler.lock();
        std::shared_ptr<LibraryHandler::LibInterface> lib = handler ? handler->getHandle().lock() : nullptr;
        // The library's own handle can be given back only while its interface is still reachable;
        // the ION buffers above are released either way.
        if (lib && lib->deinit) lib->deinit(mConverterInfo->handle);
    }
    mConverterInfo.reset();
}

}  // namespace ROVivazevazo
