// The platform media framework's metadata store: typed values keyed by four-character codes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <media/stagefright/foundation/AString.h>
#include <utils/Errors.h>

namespace android {

// Keys (the value type in brackets).
enum {
    kKeyMIMEType = 'mime',          // cstring
    kKeyWidth = 'widt',             // int32
    kKeyHeight = 'heig',            // int32
    kKeyDisplayWidth = 'dWid',      // int32
    kKeyDisplayHeight = 'dHgt',     // int32
    kKeySARWidth = 'sarW',          // int32
    kKeySARHeight = 'sarH',         // int32
    kKeyCropRect = 'crop',          // rect, right and bottom inclusive
    kKeyRotation = 'rotA',          // int32, degrees clockwise
    kKeyStride = 'strd',            // int32
    kKeySliceHeight = 'slht',       // int32
    kKeyChannelCount = '#chn',      // int32
    kKeyChannelMask = 'chnm',       // int32
    kKeySampleRate = 'srte',        // int32
    kKeyPcmEncoding = 'PCMe',       // int32
    kKeyFrameRate = 'frmR',         // int32
    kKeyBitRate = 'brte',           // int32
    kKeyMaxBitRate = 'mxBr',        // int32
    kKeyBitsPerSample = 'bits',     // int32
    kKeyESDS = 'esds',              // raw data
    kKeyAACProfile = 'aacp',        // int32
    kKeyAVCC = 'avcc',              // raw data
    kKeyHVCC = 'hvcc',              // raw data
    kKeyD263 = 'd263',              // raw data
    kKeyOpusHeader = 'ohdr',        // raw data
    kKeyOpusCodecDelay = 'ocod',    // int64 (ns)
    kKeyOpusSeekPreRoll = 'ospr',   // int64 (ns)
    kKeyVorbisInfo = 'vinf',        // raw data
    kKeyVorbisBooks = 'vboo',       // raw data
    kKeyFlacMetadata = 'flMd',      // raw data
    kKeyIsSyncFrame = 'sync',       // int32 (bool)
    kKeyIsCodecConfig = 'conf',     // int32 (bool)
    kKeyTime = 'time',              // int64 (us)
    kKeyDecodingTime = 'decT',      // int64 (us)
    kKeyTargetTime = 'tarT',        // int64 (us)
    kKeyDuration = 'dura',          // int64 (us)
    kKeyMaxInputSize = 'inpS',      // int32
    kKeyTrackID = 'trID',           // int32
    kKeyEncoderDelay = 'encd',      // int32 (frames)
    kKeyEncoderPadding = 'encp',    // int32 (frames)
    kKeyValidSamples = 'valD',      // int32
    kKeyColorFormat = 'colf',       // int32
    kKeyColorRange = 'cRng',        // int32, ColorAspects::Range
    kKeyColorPrimaries = 'cPrm',    // int32, ColorAspects::Primaries
    kKeyTransferFunction = 'tFun',  // int32, ColorAspects::Transfer
    kKeyColorMatrix = 'cMtx',       // int32, ColorAspects::MatrixCoeffs
    kKeyHdrStaticInfo = 'hdrS',     // HDRStaticInfo
    kKeyHdr10PlusInfo = 'hdrD',     // raw data
    kKeyAuthor = 'auth',            // cstring
    kKeyWriter = 'writ',            // cstring
    kKeyTitle = 'titl',             // cstring
    kKeyDate = 'date',              // cstring
    kKeyYear = 'year',              // cstring
    kKeyLocation = 'loc ',          // cstring
    kKeyCaptureFramerate = 'capF',  // float
    kKeyMediaLanguage = 'lang',     // cstring
    kKeyFileType = 'ftyp',          // cstring, major brand
    kKeyTimeScale = 'tmsl',         // int32, units per second of the track's MP4 times
    kKeyAvgSyncIntervalUs = 'avgI',  // int64 (us), mean distance of the sync samples
    kKeyActualDuration = 'acdr',    // int64 (us), the video track's sample durations added up
    kKeyActualFrameCount = 'acfc',  // int64, the video track's sample count
    kKey360VideoXml = '360x',       // raw data, the spherical-video XML of the track
    kKeyExtractorError = 'kerr',    // int32, non-zero: the extractor cannot read the track (no codec identified)
};

class MetaDataBase {
public:
    enum Type {
        TYPE_NONE = 'none',
        TYPE_C_STRING = 'cstr',
        TYPE_INT32 = 'in32',
        TYPE_INT64 = 'in64',
        TYPE_FLOAT = 'floa',
        TYPE_POINTER = 'ptr ',
        TYPE_RECT = 'rect',
    };

    MetaDataBase();
    MetaDataBase(const MetaDataBase& from);
    MetaDataBase& operator=(const MetaDataBase& from);
    virtual ~MetaDataBase();

    void clear();
    bool remove(uint32_t key);

    bool setCString(uint32_t key, const char* value);
    bool setInt32(uint32_t key, int32_t value);
    bool setInt64(uint32_t key, int64_t value);
    bool setFloat(uint32_t key, float value);
    bool setPointer(uint32_t key, void* value);
    bool setRect(uint32_t key, int32_t left, int32_t top, int32_t right, int32_t bottom);
    // Each setter returns true when it replaced an existing value.
    bool setData(uint32_t key, uint32_t type, const void* data, size_t size);

    // The string stays valid until the key is set again or removed.
    bool findCString(uint32_t key, const char** value) const;
    bool findInt32(uint32_t key, int32_t* value) const;
    bool findInt64(uint32_t key, int64_t* value) const;
    bool findFloat(uint32_t key, float* value) const;
    bool findPointer(uint32_t key, void** value) const;
    bool findRect(uint32_t key, int32_t* left, int32_t* top, int32_t* right, int32_t* bottom) const;
    bool findData(uint32_t key, uint32_t* type, const void** data, size_t* size) const;
    bool hasData(uint32_t key) const;

    size_t countEntries() const;
    AString debugString() const;
    void dumpToLog() const;

private:
    struct Entry {
        uint32_t type;
        std::string bytes;
    };
    std::map<uint32_t, Entry> mItems;
    // The node of the last removed entry, reused by the next new key (not copied).
    std::map<uint32_t, Entry>::node_type mSpare;
};

}  // namespace android
