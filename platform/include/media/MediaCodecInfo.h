// The platform media framework's description of one codec: name, attributes, media types and, per
// media type, capabilities (profile/levels, colour formats, flags and a details message).
#pragma once

#include <cstdint>
#include <media/stagefright/foundation/AString.h>
#include <utils/RefBase.h>
#include <utils/Vector.h>

namespace android {

struct AMessage;

struct MediaCodecInfo : public RefBase {
    enum Attributes : int32_t {
        kFlagIsEncoder = 1 << 0,
        kFlagIsVendor = 1 << 1,
        kFlagIsSoftwareOnly = 1 << 2,
        kFlagIsHardwareAccelerated = 1 << 3,
    };

    struct ProfileLevel {
        uint32_t mProfile;
        uint32_t mLevel;
    };

    struct Capabilities : public RefBase {
        enum Flags : uint32_t {
            kFlagSupportsAdaptivePlayback = 1 << 0,
            kFlagSupportsSecurePlayback = 1 << 1,
            kFlagSupportsTunneledPlayback = 1 << 2,
        };

        void getSupportedProfileLevels(Vector<ProfileLevel>* profileLevels) const;
        void getSupportedColorFormats(Vector<uint32_t>* colorFormats) const;
        uint32_t getFlags() const { return mFlags; }
        // Ranges and features of the codec for this media type ("size-range", "bitrate-range", "feature-..." ...).
        sp<AMessage> getDetails() const;

    protected:
        ~Capabilities() override;

    private:
        friend struct MediaCodecInfo;
        Capabilities();
        Vector<ProfileLevel> mProfileLevels;
        Vector<uint32_t> mColorFormats;
        uint32_t mFlags;
        sp<AMessage> mDetails;
    };

    Attributes getAttributes() const { return mAttributes; }
    bool isEncoder() const { return (mAttributes & kFlagIsEncoder) != 0; }
    void getSupportedMediaTypes(Vector<AString>* mediaTypes) const;
    // Null when the codec does not handle `mediaType` (compared without regard to case).
    sp<Capabilities> getCapabilitiesFor(const char* mediaType) const;
    // Valid while the codec list lives.
    const char* getCodecName() const { return mName.c_str(); }
    const char* getOwnerName() const { return "cutline.ffmpeg"; }
    uint32_t getRank() const { return mRank; }

protected:
    ~MediaCodecInfo() override;

private:
    friend class MediaCodecList;
    MediaCodecInfo(size_t tableIndex, uint32_t rank);

    const size_t mTableIndex;  // into the platform layer's codec table
    AString mName;
    Attributes mAttributes;
    uint32_t mRank;
};

}  // namespace android
