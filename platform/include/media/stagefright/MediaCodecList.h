// The platform media framework's codec list: every codec this platform layer can run, backed by
// FFmpeg. Decoders come first (the hardware-named ones ahead of the software ones), then encoders.
//
// The HEVC encoder advertises the detail "feature-hdr-editing" (it takes RGBA 10:10:10:2 and FP16 input
// surfaces and converts them to 10-bit YUV) unless the property "cutline.media.hevc_hdr_editing" is false;
// the property is read whenever capabilities are asked for.
#pragma once

#include <cstdint>
#include <media/IMediaCodecList.h>
#include <media/stagefright/foundation/AString.h>
#include <utils/Vector.h>

namespace android {

class MediaCodecList : public IMediaCodecList {
public:
    enum Flags : uint32_t {
        kPreferSoftwareCodecs = 1,
        kHardwareCodecsOnly = 2,
    };

    static sp<IMediaCodecList> getInstance();

    size_t countCodecs() const override;
    sp<MediaCodecInfo> getCodecInfo(size_t index) const override;
    const sp<AMessage> getGlobalSettings() const override;
    ssize_t findCodecByType(const char* type, bool encoder, size_t startIndex = 0) const override;
    ssize_t findCodecByName(const char* name) const override;

    // Component names for `mime`, in the order to try (software first with kPreferSoftwareCodecs).
    static void findMatchingCodecs(const char* mime, bool createEncoder, uint32_t flags,
                                   Vector<AString>* matchingCodecs);
    static void findMatchingCodecs(const char* mime, bool createEncoder, uint32_t flags, const sp<AMessage>& format,
                                   Vector<AString>* matchingCodecs);
    static bool isSoftwareCodec(const AString& componentName);

protected:
    ~MediaCodecList() override;

private:
    MediaCodecList();
    Vector<sp<MediaCodecInfo>> mCodecInfos;
    sp<AMessage> mGlobalSettings;
};

}  // namespace android
