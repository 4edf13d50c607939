// Inspects compressed H.264 / H.265 access units without decoding them: random-access detection for the
// pass-through export and the byte range of the HDR static-metadata SEI units. Stateless; any thread.
#pragma once

#include <cstdint>
#include <memory>

namespace ROVivazevazo {

class MultimediaContext;

class NalUnitParser {
public:
    explicit NalUnitParser(const std::weak_ptr<MultimediaContext>& context);

    // Codec 30 is H.265, any other H.264.
    bool IsIFrame(int32_t codecType, const uint8_t* buf, uint32_t size) const;
    // On true, the range from the start code of the mastering-display SEI unit up to the start code that
    // follows the content-light-level SEI; the outputs are left unchanged on false.
    bool getHdrStaticMetaStream(uint32_t& startPos, uint32_t& size, const uint8_t* buf, uint32_t bufSize) const;

    bool IsH264IFrame(const uint8_t* buf, uint32_t size) const;
    bool IsH265IFrame(const uint8_t* buf, uint32_t size) const;
    bool FindH264IFrame(const uint8_t* buf, uint32_t size) const;
    bool FindH265IFrame(const uint8_t* buf, uint32_t size) const;
    bool FindH265IFrameWithoutNALStartCode(const uint8_t* buf, uint32_t size) const;

    // The four bytes at pos are 00 00 00 01 and lie inside the buffer.
    static bool IsNALStartCode(const uint8_t* buf, uint32_t size, uint64_t pos);
    static bool IsH265IFrameNALUnit(int type);
    static bool isMasteringDisplayColorInfo(const uint8_t* buf, uint32_t size, uint64_t pos);
    static bool isContentLightLevelInfo(const uint8_t* buf, uint32_t size, uint64_t pos);

    bool findMasteringDisplayStaticMeta(const uint8_t* buf, uint32_t size, uint32_t& pos, uint32_t& start) const;
    bool findContentLightLevelWithoutNAL(const uint8_t* buf, uint32_t size, uint32_t& pos) const;
    bool findContentLightLevelAtNextNAL(const uint8_t* buf, uint32_t size, uint32_t& pos) const;
    bool findEndPositionOfStaticMetaStream(const uint8_t* buf, uint32_t size, uint32_t pos, uint32_t& end) const;

private:
    // A start code at pos whose NAL header byte also lies inside the buffer.
    static bool isStartCodeWithHeader(const uint8_t* buf, uint32_t size, uint64_t pos);

    std::weak_ptr<MultimediaContext> mContext;
};

}  // namespace ROVivazevazo
