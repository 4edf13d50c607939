// Turns one decoded 10-bit HDR10/HDR10+ frame into 8-bit RGBA through the chipset vendor's converter (loaded by
// the context's LibraryHandler), feeding it the frame's ST 2094-40 metadata from its SEI, or a fixed description
// made from the content's light range. Belongs to one caller thread (the decoder's); no lock.
#pragma once

#include <cstdint>
#include <memory>

#include <hdr/ImageFormatConverter.h>

namespace ROVivazevazo {

class LibraryHandler;
class MultimediaContext;

class HdrConverter {
public:
    // One ION buffer.
    struct ion {
        int fd = -1;
        void* userPtr = nullptr;
        int size = 0;
    };
    struct hdrConverterInfo {
        void* handle = nullptr;
        ion rgb;
        ion inputY;
        uint16_t range = 0;
        int width = 0;
        int height = 0;
    };
    // Frames of this many pixels or more are refused.
    static constexpr int64_t kMaxPixels = int64_t{1} << 29;

    explicit HdrConverter(const std::weak_ptr<MultimediaContext>& context);
    ~HdrConverter();
    HdrConverter(const HdrConverter&) = delete;
    HdrConverter& operator=(const HdrConverter&) = delete;

    bool init(int width, int height);
    // input: width x height 16-bit 4:2:0 (luma, then interleaved chroma: width x height x 3 bytes); output receives
    // width x height RGBA pixels.
    void convert(char* input, char* output, char* seiBuffer, int seiSize);
    void deinit();
    // The content's maximum luminance, used for frames without SEI.
    void setStaticMetaRange(uint16_t range);

    static int staticMetadataParser(uint16_t range, HDR10PLUS_DYNAMIC_INFO* info);
    // 1, or -1 when no reader could be made or the payload ended early (info is then left zeroed).
    static int dynamicMetadataParser(const uint8_t* sei, uint32_t size, HDR10PLUS_DYNAMIC_INFO* info);
    // Reads the payload through the media common library's reader state; the colour saturation mapping flag.
    static int parseUserData(void* bsr, HDR10PLUS_DYNAMIC_INFO* info);

    bool allocateIonMemory(ion* buffer, int size, int align);
    void freeIonMemory(ion* buffer);
    bool syncIonMemory(ion* buffer);

private:
    std::shared_ptr<hdrConverterInfo> mConverterInfo;
    std::weak_ptr<LibraryHandler> mLibraryHandler;
    int mIonFd = -1;
};

}  // namespace ROVivazevazo
