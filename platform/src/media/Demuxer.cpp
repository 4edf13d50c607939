// Stands in for the platform's container parsers: libavformat reads the file through a DataSource.
#include "Demuxer.h"

#define LOG_TAG "FFmpegExtractor"
#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <log/log.h>
#include <media/stagefright/MediaErrors.h>
#include <media/stagefright/foundation/ColorUtils.h>
#include <media/stagefright/foundation/MediaDefs.h>
#include <platform/ClampedMath.h>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/display.h>
#include <libavutil/mastering_display_metadata.h>
#include <libavutil/parseutils.h>
#include <libavutil/pixdesc.h>
}

#include "FFmpegUtils.h"

namespace platform::media {

using namespace android;

namespace {

constexpr int kIoBufferBytes = 64 * 1024;
constexpr AVRational kMicroseconds = {1, 1000000};
constexpr int64_t kOpusSeekPreRollNs = 80000000;
constexpr int kOpusSampleRate = 48000;  // Opus counts its codec delay at 48 kHz
constexpr int32_t kMinMaxInputSize = 64 * 1024;
// Spherical-video metadata (version 1): XML in a 'uuid' box with this id, inside the video 'trak'.
constexpr uint8_t kSphericalUuid[16] = {0xff, 0xcc, 0x82, 0x63, 0xf8, 0x55, 0x4a, 0x93,
                                        0x88, 0x14, 0x58, 0x7a, 0x02, 0x52, 0x1f, 0xdd};
constexpr int64_t kMaxSphericalXmlBytes = 1 << 20;
// An AAC track that starts at most this many samples before its file's video holds the encoder's priming there.
constexpr int64_t kMaxAacPrimingSamples = 3 * 1024;
// Transport streams up to this size are read through once at opening to index their sync samples.
constexpr int64_t kMaxIndexedTransportStreamBytes = int64_t{1} << 30;

using platform::addClamped;
using platform::mulClamped;
using platform::subClamped;

// av_rescale_q, whose result is INT64_MIN wherever it does not fit.
int64_t rescaleClamped(int64_t value, AVRational from, AVRational to) {
    const int64_t scaled =
            av_rescale_q_rnd(value, from, to, static_cast<AVRounding>(AV_ROUND_NEAR_INF | AV_ROUND_PASS_MINMAX));
    return scaled == INT64_MIN && value > 0 ? INT64_MAX : scaled;
}

struct IoState {
    sp<DataSource> source;
    int64_t pos = 0;
    int64_t size = -1;
    // A read failed, or found no byte before the size the source stated: the file was cut or emptied since.
    bool cutShort = false;
};

int ioRead(void* opaque, uint8_t* buf, int bufSize) {
    auto* io = static_cast<IoState*>(opaque);
    ssize_t n = io->source->readAt(io->pos, buf, static_cast<size_t>(bufSize));
    if (n < 0 || (n == 0 && io->pos < io->size)) io->cutShort = true;
    if (n < 0) return AVERROR(EIO);
    if (n == 0) return AVERROR_EOF;
    io->pos += n;
    return static_cast<int>(n);
}

int64_t ioSeek(void* opaque, int64_t offset, int whence) {
    auto* io = static_cast<IoState*>(opaque);
    if (whence & AVSEEK_SIZE) return io->size;
    switch (whence & ~AVSEEK_FORCE) {
        case SEEK_SET: io->pos = offset; break;
        case SEEK_CUR: io->pos += offset; break;
        case SEEK_END:
            if (io->size < 0) return -1;
            io->pos = io->size + offset;
            break;
        default: return -1;
    }
    return io->pos;
}

const char* containerMime(const AVFormatContext* fmt) {
    const char* name = fmt->iformat->name;
    if (strstr(name, "mp4") || strstr(name, "mov")) {
        AVDictionaryEntry* brand = av_dict_get(fmt->metadata, "major_brand", nullptr, 0);
        if (brand && strncasecmp(brand->value, "3g", 2) == 0) return MEDIA_MIMETYPE_CONTAINER_3GPP;
        bool video = false;
        for (unsigned i = 0; i < fmt->nb_streams; ++i) {
            video = video || (fmt->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO &&
                              !(fmt->streams[i]->disposition & AV_DISPOSITION_ATTACHED_PIC));
        }
        return video ? MEDIA_MIMETYPE_CONTAINER_MPEG4 : "audio/mp4";
    }
    if (strstr(name, "matroska")) return MEDIA_MIMETYPE_CONTAINER_MATROSKA;
    if (strcmp(name, "ogg") == 0) return MEDIA_MIMETYPE_CONTAINER_OGG;
    if (strcmp(name, "mp3") == 0) return MEDIA_MIMETYPE_CONTAINER_MP3;
    if (strcmp(name, "flac") == 0) return MEDIA_MIMETYPE_CONTAINER_FLAC;
    if (strcmp(name, "wav") == 0) return MEDIA_MIMETYPE_CONTAINER_WAV;
    if (strcmp(name, "aac") == 0) return MEDIA_MIMETYPE_CONTAINER_AAC;
    if (strcmp(name, "mpegts") == 0) return MEDIA_MIMETYPE_CONTAINER_MPEG2TS;
    if (strcmp(name, "avi") == 0) return MEDIA_MIMETYPE_CONTAINER_AVI;
    if (strcmp(name, "amr") == 0 || strcmp(name, "amrnb") == 0 || strcmp(name, "amrwb") == 0) {
        // The platform's AMR files: "audio/amr" for narrowband, the codec's type for wideband.
        const bool wide = fmt->nb_streams > 0 && fmt->streams[0]->codecpar->codec_id == AV_CODEC_ID_AMR_WB;
        return wide ? MEDIA_MIMETYPE_AUDIO_AMR_WB : "audio/amr";
    }
    return "application/octet-stream";
}

int32_t rotationOf(const AVStream* st) {
    size_t size = 0;
    const uint8_t* matrix = av_stream_get_side_data(st, AV_PKT_DATA_DISPLAYMATRIX, &size);
    if (!matrix || size < 9 * sizeof(int32_t)) return 0;
    double ccw = av_display_rotation_get(reinterpret_cast<const int32_t*>(matrix));
    if (std::isnan(ccw)) return 0;
    // The display matrix turns counter-clockwise; the platform reports clockwise degrees.
    int32_t cw = static_cast<int32_t>(std::lround(-ccw)) % 360;
    if (cw < 0) cw += 360;
    return ((cw + 45) / 90 % 4) * 90;
}

void setColorAspects(MetaData* meta, const AVCodecParameters* par) {
    ColorAspects a = codecAspectsFromFFmpeg(par->color_range, par->color_primaries, par->color_trc, par->color_space);
    if (a.mRange) meta->setInt32(kKeyColorRange, static_cast<int32_t>(a.mRange));
    if (a.mPrimaries) meta->setInt32(kKeyColorPrimaries, static_cast<int32_t>(a.mPrimaries));
    if (a.mTransfer) meta->setInt32(kKeyTransferFunction, static_cast<int32_t>(a.mTransfer));
    if (a.mMatrixCoeffs) meta->setInt32(kKeyColorMatrix, static_cast<int32_t>(a.mMatrixCoeffs));
}

void setHdrStaticInfo(MetaData* meta, const AVStream* st) {
    size_t mdSize = 0, clSize = 0;
    const auto* md = reinterpret_cast<const AVMasteringDisplayMetadata*>(
        av_stream_get_side_data(st, AV_PKT_DATA_MASTERING_DISPLAY_METADATA, &mdSize));
    const auto* cl = reinterpret_cast<const AVContentLightMetadata*>(
        av_stream_get_side_data(st, AV_PKT_DATA_CONTENT_LIGHT_LEVEL, &clSize));
    HDRStaticInfo info;
    if (!hdrStaticInfoFromFFmpeg(mdSize >= sizeof(*md) ? md : nullptr, clSize >= sizeof(*cl) ? cl : nullptr, &info)) {
        return;
    }
    meta->setData(kKeyHdrStaticInfo, 'hdrS', &info, sizeof(info));
}

// Splits Xiph-laced extradata (Vorbis) into its three headers.
bool splitXiph(const uint8_t* data, size_t size, std::vector<std::vector<uint8_t>>* headers) {
    if (size < 1 || data[0] != 2) return false;
    size_t pos = 1;
    size_t lengths[2] = {0, 0};
    for (size_t& len : lengths) {
        while (pos < size && data[pos] == 0xff) {
            len += 0xff;
            ++pos;
        }
        if (pos >= size) return false;
        len += data[pos++];
    }
    if (lengths[0] + lengths[1] > size - pos) return false;
    headers->clear();
    headers->emplace_back(data + pos, data + pos + lengths[0]);
    headers->emplace_back(data + pos + lengths[0], data + pos + lengths[0] + lengths[1]);
    headers->emplace_back(data + pos + lengths[0] + lengths[1], data + size);
    return true;
}

void setAudioConfig(MetaData* meta, const AVCodecParameters* par) {
    const uint8_t* extra = par->extradata;
    const size_t extraSize = static_cast<size_t>(std::max(par->extradata_size, 0));
    switch (par->codec_id) {
        case AV_CODEC_ID_AAC:
            if (extraSize > 0) {
                std::vector<uint8_t> esds = makeEsds(extra, extraSize, static_cast<uint32_t>(par->bit_rate));
                meta->setData(kKeyESDS, 'esds', esds.data(), esds.size());
            }
            if (par->profile != FF_PROFILE_UNKNOWN) meta->setInt32(kKeyAACProfile, par->profile + 1);
            break;
        case AV_CODEC_ID_VORBIS: {
            std::vector<std::vector<uint8_t>> headers;
            if (splitXiph(extra, extraSize, &headers)) {
                meta->setData(kKeyVorbisInfo, 'raw ', headers[0].data(), headers[0].size());
                meta->setData(kKeyVorbisBooks, 'raw ', headers[2].data(), headers[2].size());
            }
            break;
        }
        case AV_CODEC_ID_OPUS:
            if (extraSize > 0) meta->setData(kKeyOpusHeader, 'raw ', extra, extraSize);
            meta->setInt64(kKeyOpusCodecDelay, static_cast<int64_t>(par->initial_padding) * 1000000000LL / kOpusSampleRate);
            meta->setInt64(kKeyOpusSeekPreRoll, kOpusSeekPreRollNs);
            break;
        case AV_CODEC_ID_FLAC:
            if (extraSize >= 34) {
                // "fLaC", then the STREAMINFO block flagged as the last one.
                std::vector<uint8_t> md = {'f', 'L', 'a', 'C', 0x80, 0, 0, 34};
                md.insert(md.end(), extra, extra + 34);
                meta->setData(kKeyFlacMetadata, 'raw ', md.data(), md.size());
            }
            break;
        default: break;
    }
    int32_t pcmEncoding = pcmEncodingOf(par->codec_id);
    if (pcmEncoding) meta->setInt32(kKeyPcmEncoding, pcmEncoding);
    if (par->initial_padding > 0 && par->codec_id != AV_CODEC_ID_OPUS) meta->setInt32(kKeyEncoderDelay, par->initial_padding);
    if (par->trailing_padding > 0) meta->setInt32(kKeyEncoderPadding, par->trailing_padding);
}

// An MP4 AAC track's edit list, as libavformat applies it: the priming frames come before time 0 and the
// edit ends before the last frame does. Both are reported in samples, for the decoder to drop.
void setAacEditTrim(MetaData* meta, AVStream* st) {
    const AVCodecParameters* par = st->codecpar;
    const int entries = avformat_index_get_entries_count(st);
    const AVIndexEntry* first = entries > 0 ? avformat_index_get_entry(st, 0) : nullptr;
    if (!first || par->sample_rate <= 0) return;
    const AVRational samples = {1, par->sample_rate};
    const int64_t delay = first->timestamp < 0 ? av_rescale_q(-first->timestamp, st->time_base, samples) : 0;
    if (delay > 0 && delay <= INT32_MAX) meta->setInt32(kKeyEncoderDelay, static_cast<int32_t>(delay));
    if (par->frame_size <= 0 || st->duration == AV_NOPTS_VALUE || st->duration <= 0) return;
    const int64_t padding = static_cast<int64_t>(entries) * par->frame_size - delay -
                            av_rescale_q(st->duration, st->time_base, samples);
    if (padding > 0 && padding < par->frame_size) meta->setInt32(kKeyEncoderPadding, static_cast<int32_t>(padding));
}

bool isMp4(const AVFormatContext* fmt) {
    return strstr(fmt->iformat->name, "mp4") != nullptr || strstr(fmt->iformat->name, "mov") != nullptr;
}

bool isTransportStream(const AVFormatContext* fmt) { return strcmp(fmt->iformat->name, "mpegts") == 0; }

// A transport stream has no index, and a seek by its clock lands past the sync sample asked for: one pass over its
// packets lists every track's sync samples (decoding time and byte position) for the sync-sample lookups and
// seeks, then reading starts again at the first byte.
void indexTransportStream(AVFormatContext* fmt) {
    AVPacket* packet = av_packet_alloc();
    if (packet == nullptr) return;
    while (av_read_frame(fmt, packet) >= 0) {
        if ((packet->flags & AV_PKT_FLAG_KEY) && packet->pos >= 0 && packet->stream_index >= 0 &&
            static_cast<unsigned>(packet->stream_index) < fmt->nb_streams) {
            const int64_t dts = packet->dts != AV_NOPTS_VALUE ? packet->dts : packet->pts;
            if (dts != AV_NOPTS_VALUE) {
                av_add_index_entry(fmt->streams[packet->stream_index], packet->pos, dts, packet->size, 0,
                                   AVINDEX_KEYFRAME);
            }
        }
        av_packet_unref(packet);
    }
    av_packet_free(&packet);
    av_seek_frame(fmt, -1, 0, AVSEEK_FLAG_BYTE);
}

uint32_t be32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 | p[3];
}

// An MP3 file's gapless playback information, from the LAME tag of its first (Xing or Info) frame, read as
// libavformat reads it: the encoder's delay and padding, both moved by the decoder's own delay, in samples of
// the decoded stream. libavformat cuts them by the skip data of the first and last packets, but states neither
// before the last packet is read; the platform's extractor reports them with the track.
struct Mp3Gapless {
    int32_t delay = 0;
    int32_t padding = 0;
};

bool readMp3Gapless(DataSource* source, Mp3Gapless* out) {
    constexpr size_t kId3HeaderBytes = 10;
    constexpr uint8_t kId3FooterFlag = 0x10;
    constexpr int kMpeg1 = 3, kLayer3 = 1, kMono = 3;
    constexpr size_t kFrameHeaderBytes = 4;
    constexpr size_t kMpeg1SideInfoBytes[2] = {32, 17};  // stereo, mono
    constexpr size_t kMpeg2SideInfoBytes[2] = {17, 9};
    constexpr uint32_t kXingFrames = 1, kXingBytes = 2, kXingToc = 4, kXingQuality = 8;
    constexpr size_t kXingTocBytes = 100;
    constexpr size_t kEncoderVersionBytes = 9;
    constexpr size_t kDelaysAfterVersion = 12;  // revision, lowpass, replay gains, flags, bitrate
    constexpr int32_t kDecoderDelaySamples = 529;
    constexpr int kPadBits = 12;
    constexpr uint32_t kPadMask = 0xfff;

    int64_t pos = 0;
    uint8_t h[kId3HeaderBytes];
    if (source->readAt(0, h, sizeof(h)) != static_cast<ssize_t>(sizeof(h))) return false;
    if (memcmp(h, "ID3", 3) == 0) {
        pos = kId3HeaderBytes + ((h[6] & 0x7f) << 21 | (h[7] & 0x7f) << 14 | (h[8] & 0x7f) << 7 | (h[9] & 0x7f)) +
              ((h[5] & kId3FooterFlag) ? kId3HeaderBytes : 0);
    }
    uint8_t frame[kFrameHeaderBytes];
    if (source->readAt(pos, frame, sizeof(frame)) != static_cast<ssize_t>(sizeof(frame))) return false;
    const int version = (frame[1] >> 3) & 3, layer = (frame[1] >> 1) & 3, mode = frame[3] >> 6;
    if (frame[0] != 0xff || (frame[1] & 0xe0) != 0xe0 || version == 1 || layer != kLayer3) return false;
    const size_t sideInfo = (version == kMpeg1 ? kMpeg1SideInfoBytes : kMpeg2SideInfoBytes)[mode == kMono ? 1 : 0];
    int64_t at = pos + static_cast<int64_t>(kFrameHeaderBytes + sideInfo);
    uint8_t tag[8];
    if (source->readAt(at, tag, sizeof(tag)) != static_cast<ssize_t>(sizeof(tag))) return false;
    if (memcmp(tag, "Xing", 4) != 0 && memcmp(tag, "Info", 4) != 0) return false;
    const uint32_t flags = be32(tag + 4);
    at += sizeof(tag) + ((flags & kXingFrames) ? 4 : 0) + ((flags & kXingBytes) ? 4 : 0) +
          ((flags & kXingToc) ? kXingTocBytes : 0) + ((flags & kXingQuality) ? 4 : 0);
    uint8_t lame[kEncoderVersionBytes + kDelaysAfterVersion + 3];
    if (source->readAt(at, lame, sizeof(lame)) != static_cast<ssize_t>(sizeof(lame))) return false;
    // The encoders whose tags libavformat trusts.
    if (memcmp(lame, "LAME", 4) != 0 && memcmp(lame, "Lavf", 4) != 0 && memcmp(lame, "Lavc", 4) != 0) return false;
    const uint8_t* d = lame + kEncoderVersionBytes + kDelaysAfterVersion;
    const uint32_t delays = static_cast<uint32_t>(d[0]) << 16 | static_cast<uint32_t>(d[1]) << 8 | d[2];
    out->delay = static_cast<int32_t>(delays >> kPadBits) + kDecoderDelaySamples;
    // Without the frame count libavformat cuts no padding.
    out->padding = (flags & kXingFrames) ? std::max(0, static_cast<int32_t>(delays & kPadMask) - kDecoderDelaySamples) : 0;
    return true;
}

struct Box {
    uint32_t type = 0;
    int64_t body = 0;  // first byte after the header
    int64_t end = 0;
};

// The box at `pos`: its type, body and the size its header claims (a size of 0 runs to `limit`).
bool readBoxHeader(DataSource* source, int64_t pos, int64_t limit, Box* box, uint64_t* size) {
    uint8_t h[16];
    if (limit - pos < 8 || source->readAt(pos, h, 8) != 8) return false;
    *size = be32(h);
    int64_t header = 8;
    if (*size == 1) {
        if (limit - pos < 16 || source->readAt(pos + 8, h + 8, 8) != 8) return false;
        *size = static_cast<uint64_t>(be32(h + 8)) << 32 | be32(h + 12);
        header = 16;
    } else if (*size == 0) {
        *size = static_cast<uint64_t>(limit - pos);
    }
    if (*size < static_cast<uint64_t>(header)) return false;
    box->type = be32(h + 4);
    box->body = pos + header;
    return true;
}

// The box at `pos`, which must end by `limit`.
bool readBox(DataSource* source, int64_t pos, int64_t limit, Box* box) {
    uint64_t size = 0;
    if (!readBoxHeader(source, pos, limit, box, &size) || size > static_cast<uint64_t>(limit - pos)) return false;
    box->end = pos + static_cast<int64_t>(size);
    return true;
}

// Spherical-video XML of each track, by track id; libavformat keeps only what it parsed out of it.
std::map<int, std::vector<uint8_t>> sphericalXmlByTrack(DataSource* source, int64_t fileSize) {
    std::map<int, std::vector<uint8_t>> out;
    const int64_t limit = fileSize > 0 ? fileSize : INT64_MAX;
    Box top;
    for (int64_t pos = 0; readBox(source, pos, limit, &top); pos = top.end) {
        if (top.type != 'moov') continue;
        Box trak;
        for (int64_t t = top.body; readBox(source, t, top.end, &trak); t = trak.end) {
            if (trak.type != 'trak') continue;
            int trackId = -1;
            std::vector<uint8_t> xml;
            Box b;
            for (int64_t c = trak.body; readBox(source, c, trak.end, &b); c = b.end) {
                uint8_t head[24];
                if (b.type == 'tkhd' && source->readAt(b.body, head, sizeof(head)) == static_cast<ssize_t>(sizeof(head))) {
                    trackId = static_cast<int>(be32(head + (head[0] == 1 ? 20 : 12)));  // after the times
                } else if (b.type == 'uuid' && b.end - b.body > 16 && b.end - b.body - 16 <= kMaxSphericalXmlBytes &&
                           source->readAt(b.body, head, 16) == 16 && memcmp(head, kSphericalUuid, 16) == 0) {
                    xml.resize(static_cast<size_t>(b.end - b.body - 16));
                    if (source->readAt(b.body + 16, xml.data(), xml.size()) != static_cast<ssize_t>(xml.size())) xml.clear();
                }
            }
            if (trackId >= 0 && !xml.empty()) out[trackId] = std::move(xml);
        }
        break;
    }
    return out;
}

// The box at `pos`, its end cut at `limit` the way libavformat cuts a box that claims more than its parent holds.
bool readBoxWithin(DataSource* source, int64_t pos, int64_t limit, Box* box) {
    uint64_t size = 0;
    if (!readBoxHeader(source, pos, limit, box, &size)) return false;
    box->end = pos + static_cast<int64_t>(std::min(size, static_cast<uint64_t>(limit - pos)));
    return true;
}

// libavformat sizes an MP4 file's index and sample tables by the counts the file states, before it reads the
// entries. So that a small file cannot make it allocate gigabytes, a file is refused when a table's entries do
// not fit in its box, or when a count of samples that no table lists (a one-size 'stsz', a 'trun' without
// per-sample fields, the runs of 'stts', 'ctts' and 'sbgp', all fragments together) passes the file's size: every
// sample takes a byte of the file at least. A compressed header may not unpack to more than zlib can make of it.
// A track must have its header with a track id libavformat can hold: without one (or with an id past the int range,
// which it reads as negative) a fragmented file costs it seconds of searching its fragment index.
class Mp4TableCheck {
public:
    Mp4TableCheck(DataSource* source, int64_t fileSize) : mSource(source), mFileSize(fileSize) {}

    bool fits() { return walk(0, mFileSize, 0); }

private:
    static constexpr int kMaxDepth = 8;
    static constexpr uint64_t kMaxZlibRatio = 1032;
    static constexpr size_t kChunkBytes = 64 * 1024;

    bool walk(int64_t pos, int64_t end, int depth) {
        Box b;
        for (; readBoxWithin(mSource, pos, end, &b); pos = b.end) {
            switch (b.type) {
                case 'trak':
                    if (!hasTrackHeader(b)) {
                        ALOGW("trak without a track header holding its id");
                        return false;
                    }
                    [[fallthrough]];
                case 'moov': case 'mdia': case 'minf': case 'stbl': case 'edts': case 'moof': case 'traf':
                case 'cmov':
                    if (depth < kMaxDepth && !walk(b.body, b.end, depth + 1)) return false;
                    break;
                default:
                    if (!table(b)) {
                        ALOGW("%c%c%c%c table larger than the file", char(b.type >> 24), char(b.type >> 16),
                              char(b.type >> 8), char(b.type));
                        return false;
                    }
                    break;
            }
        }
        return true;
    }

    bool u32(int64_t at, const Box& b, uint32_t* out) {
        uint8_t v[4];
        if (b.end - at < 4 || mSource->readAt(at, v, 4) != 4) return false;
        *out = be32(v);
        return true;
    }

    // The trak's first 'tkhd' holds a track id of at most INT32_MAX (after the times: 32-bit in version 0, 64-bit in
    // version 1).
    bool hasTrackHeader(const Box& trak) {
        constexpr int64_t kIdAfterV0 = 12, kIdAfterV1 = 20;
        Box b;
        for (int64_t pos = trak.body; readBoxWithin(mSource, pos, trak.end, &b); pos = b.end) {
            if (b.type != 'tkhd') continue;
            uint32_t head = 0, id = 0;
            return u32(b.body, b, &head) && u32(b.body + ((head >> 24) == 1 ? kIdAfterV1 : kIdAfterV0), b, &id) &&
                   id <= static_cast<uint32_t>(INT32_MAX);
        }
        return false;
    }

    bool samplesFit(uint64_t samples) const { return samples <= static_cast<uint64_t>(mFileSize); }

    // `count` entries of `bytes` each from `at` lie in the box; with `sum`, the first field of each is added up.
    bool entriesFit(const Box& b, int64_t at, uint64_t count, uint64_t bytes, uint64_t* sum = nullptr) {
        if (at > b.end || count > static_cast<uint64_t>(b.end - at) / bytes) return false;
        if (sum == nullptr) return true;
        std::vector<uint8_t> chunk(kChunkBytes - kChunkBytes % bytes);
        for (uint64_t left = count * bytes; left > 0;) {
            const size_t n = static_cast<size_t>(std::min<uint64_t>(left, chunk.size()));
            if (mSource->readAt(at, chunk.data(), n) != static_cast<ssize_t>(n)) return false;
            for (size_t i = 0; i < n; i += bytes) *sum += be32(chunk.data() + i);
            at += static_cast<int64_t>(n);
            left -= n;
        }
        return true;
    }

    bool table(const Box& b) {
        const int64_t p = b.body;
        uint32_t head = 0, count = 0, value = 0;
        uint64_t sum = 0;
        if (b.type == 'cmvd') {
            return !u32(p, b, &value) || value <= static_cast<uint64_t>(b.end - p - 4) * kMaxZlibRatio;
        }
        if (!u32(p, b, &head)) return true;  // nothing that libavformat would size a table by
        const uint8_t version = static_cast<uint8_t>(head >> 24);
        switch (b.type) {
            case 'stco': case 'stss': case 'stps':
                return !u32(p + 4, b, &count) || entriesFit(b, p + 8, count, 4);
            case 'co64': return !u32(p + 4, b, &count) || entriesFit(b, p + 8, count, 8);
            case 'stsc': return !u32(p + 4, b, &count) || entriesFit(b, p + 8, count, 12);
            case 'elst': return !u32(p + 4, b, &count) || entriesFit(b, p + 8, count, version == 1 ? 20 : 12);
            case 'stts': case 'ctts':
                return !u32(p + 4, b, &count) || (entriesFit(b, p + 8, count, 8, &sum) && samplesFit(sum));
            case 'sbgp': {
                const int64_t at = p + (version == 1 ? 12 : 8);
                return !u32(at, b, &count) || (entriesFit(b, at + 4, count, 8, &sum) && samplesFit(sum));
            }
            case 'sgpd': {
                if (!u32(p + 4, b, &value) || value != 'sync') return true;
                const int64_t at = p + 8 + (version >= 1 ? 4 : 0) + (version >= 2 ? 4 : 0);
                return !u32(at, b, &count) || entriesFit(b, at + 4, count, 1);
            }
            case 'stsz':
                if (!u32(p + 4, b, &value) || !u32(p + 8, b, &count)) return true;
                return value != 0 ? samplesFit(count) : entriesFit(b, p + 12, count, 4);
            case 'stz2':
                if (!u32(p + 4, b, &value) || !u32(p + 8, b, &count)) return true;
                return (uint64_t{count} * (value & 0xff) + 7) / 8 <= static_cast<uint64_t>(b.end - p - 12);
            case 'trun': {
                if (!u32(p + 4, b, &count)) return true;
                const uint32_t flags = head & 0xffffff;
                const int64_t at = p + 8 + ((flags & 0x1) ? 4 : 0) + ((flags & 0x4) ? 4 : 0);
                const uint64_t perSample = 4 * static_cast<uint64_t>(__builtin_popcount(flags & 0xf00));
                mFragmentSamples += count;
                return perSample != 0 ? entriesFit(b, at, count, perSample) : samplesFit(mFragmentSamples);
            }
            default: return true;
        }
    }

    DataSource* mSource;
    int64_t mFileSize;
    uint64_t mFragmentSamples = 0;
};

}  // namespace

struct Demuxer::Impl {
    IoState io;
    AVIOContext* avio = nullptr;
    AVFormatContext* fmt = nullptr;
    std::vector<int> trackToStream;
    std::vector<int> streamToTrack;
    std::vector<int> nalLengthSize;  // per track, 0 for samples left as they are
    std::vector<bool> selected;
    std::vector<bool> waitForSync;   // per track, after a seek
    std::vector<int64_t> targetTimeUs;  // per track, SEEK_CLOSEST target, -1 when none
    std::vector<sp<MetaData>> trackMeta;
    std::map<int, std::vector<uint8_t>> sphericalXml;
    // Containers without edit lists: the file time shown as 0 (µs), and per track the AAC priming before it in
    // samples (0 for none).
    int64_t zeroUs = 0;
    std::vector<int32_t> primingSamples;
    // Per track, the encoder's delay and padding the container states (MP3's LAME tag): the delay is the priming
    // above, the padding ends the track, and neither counts in its duration.
    std::vector<bool> gapless;
    std::vector<int32_t> paddingSamples;
    // Per track, added to libavformat's times (stream time base): Opus outside MP4 comes at its stored times.
    std::vector<int64_t> timeOffsets;
    sp<MetaData> fileMeta;
    AVPacket* packet = nullptr;
    // Per track, since opening or the last seek (stream time base): the latest end of a sample read, INT64_MIN
    // before the first, and the longest sample.
    std::vector<int64_t> readEnd;
    std::vector<int64_t> longestSample;

    ~Impl() {
        av_packet_free(&packet);
        avformat_close_input(&fmt);
        if (avio) {
            av_freep(&avio->buffer);
            avio_context_free(&avio);
        }
    }

    sp<MetaData> describe(size_t track);
    void describeFile();
    void findPresentationZero();
    // At the end of the packets: true when a selected track stopped more than a sample before the end its
    // container states for it or its index was cut off; with nothing read since opening or the last seek, when
    // the file's bytes ran out (the index names samples past the end of the file, or a read found the file
    // shorter than at opening).
    bool endedEarly() const;
    // The end (µs) the container states for a track: the track's own, or the file's where the track states none
    // or the file claims more than every track; INT64_MIN when none is stated.
    int64_t statedEndUs(size_t track) const;
    // The longest sample of a track read so far, or the one its parameters state (stream time base).
    int64_t sampleLength(size_t track) const;

    // The encoder delay the container states, in the track's stream time base (0 for none).
    int64_t statedDelay(size_t track) const { return gapless[track] ? -timeOffsets[track] : 0; }
    // A time of the file (µs, 0 at the presentation zero) in the track's stream time base, and back.
    int64_t streamTime(size_t track, int64_t timeUs) const {
        const AVStream* st = fmt->streams[trackToStream[track]];
        return subClamped(rescaleClamped(addClamped(timeUs, zeroUs), kMicroseconds, st->time_base), timeOffsets[track]);
    }
    int64_t fileTimeUs(size_t track, int64_t ts) const {
        const AVStream* st = fmt->streams[trackToStream[track]];
        return subClamped(rescaleClamped(addClamped(ts, timeOffsets[track]), st->time_base, kMicroseconds), zeroUs);
    }
};

// A file without edit lists (Matroska, MPEG-TS) stores an AAC encoder's priming as audio before its video: the
// muxer moved every track by the priming so that no time is negative. As an MP4 edit list would, the video's
// start becomes time 0 and the priming is reported as the AAC track's encoder delay; samples before 0 are
// dropped by their readers and the decoder cuts the rest of the priming. Opus's codec delay is moved the same way.
void Demuxer::Impl::findPresentationZero() {
    primingSamples.assign(trackToStream.size(), 0);
    gapless.assign(trackToStream.size(), false);
    paddingSamples.assign(trackToStream.size(), 0);
    timeOffsets.assign(trackToStream.size(), 0);
    // An MP3 file's delay comes before time 0, as an MP4 edit list puts it: its samples are dropped by their
    // readers, and the decoder cuts the rest of the delay and the padding.
    Mp3Gapless stated;
    if (strcmp(fmt->iformat->name, "mp3") == 0 && readMp3Gapless(io.source.get(), &stated)) {
        for (size_t t = 0; t < trackToStream.size(); ++t) {
            const AVStream* st = fmt->streams[trackToStream[t]];
            if (st->codecpar->codec_id != AV_CODEC_ID_MP3 || st->codecpar->sample_rate <= 0) continue;
            gapless[t] = true;
            primingSamples[t] = stated.delay;
            paddingSamples[t] = stated.padding;
            timeOffsets[t] = -av_rescale_q(stated.delay, AVRational{1, st->codecpar->sample_rate}, st->time_base);
        }
    }
    // libavformat moves a Matroska or Ogg Opus track back by its codec delay; the platform reads the stored times
    // and the decoder skips the codec delay, so that the first sample is not before 0.
    if (strstr(fmt->iformat->name, "matroska") != nullptr || strcmp(fmt->iformat->name, "ogg") == 0) {
        for (size_t t = 0; t < trackToStream.size(); ++t) {
            const AVStream* st = fmt->streams[trackToStream[t]];
            if (st->codecpar->codec_id == AV_CODEC_ID_OPUS && st->codecpar->initial_padding > 0) {
                timeOffsets[t] = av_rescale_q(st->codecpar->initial_padding, AVRational{1, kOpusSampleRate}, st->time_base);
            }
        }
    }
    if (isMp4(fmt)) return;
    const AVStream* video = nullptr;
    for (int si : trackToStream) {
        const AVStream* st = fmt->streams[si];
        if (st->codecpar->codec_type == AVMEDIA_TYPE_VIDEO && st->start_time != AV_NOPTS_VALUE) {
            video = st;
            break;
        }
    }
    if (video == nullptr) return;
    const int64_t videoStartUs = av_rescale_q(video->start_time, video->time_base, kMicroseconds);
    bool primed = false;
    for (size_t t = 0; t < trackToStream.size(); ++t) {
        const AVStream* st = fmt->streams[trackToStream[t]];
        const AVCodecParameters* par = st->codecpar;
        if (st->start_time == AV_NOPTS_VALUE) continue;
        const int64_t leadUs =
            videoStartUs - av_rescale_q(st->start_time + timeOffsets[t], st->time_base, kMicroseconds);
        if (par->codec_id == AV_CODEC_ID_OPUS && par->initial_padding > 0) {
            // The muxer moved every track by the Opus codec delay, to the container's time resolution: the
            // video's start becomes 0 and the Opus track starts there too, its decoder cutting the codec delay
            // from its first packet (which stays in the stream).
            const int64_t delayUs = av_rescale(par->initial_padding, 1000000, kOpusSampleRate);
            const int64_t resolutionUs = std::max<int64_t>(1, av_rescale_q(1, st->time_base, kMicroseconds));
            if (leadUs > 0 && leadUs <= delayUs + resolutionUs) {
                timeOffsets[t] += av_rescale_q(leadUs, kMicroseconds, st->time_base);
                primed = true;
            }
            continue;
        }
        if (par->codec_id != AV_CODEC_ID_AAC || par->sample_rate <= 0) continue;
        const int64_t samples = av_rescale(leadUs, par->sample_rate, 1000000);
        if (samples <= 0 || samples > kMaxAacPrimingSamples) continue;
        primingSamples[t] = static_cast<int32_t>(samples);
        primed = true;
    }
    if (primed) zeroUs = videoStartUs;
}

sp<MetaData> Demuxer::Impl::describe(size_t track) {
    const AVStream* st = fmt->streams[trackToStream[track]];
    const AVCodecParameters* par = st->codecpar;
    sp<MetaData> meta = new MetaData;
    size_t doviSize = 0;
    // A Dolby Vision configuration record makes the track Dolby Vision, whatever its base layer.
    const bool dolbyVision = av_stream_get_side_data(st, AV_PKT_DATA_DOVI_CONF, &doviSize) != nullptr;
    meta->setCString(kKeyMIMEType, dolbyVision ? MEDIA_MIMETYPE_VIDEO_DOLBY_VISION : mimeOfCodec(par));
    // A sample entry libavformat does not know: the track is listed, but marked unreadable.
    if (par->codec_id == AV_CODEC_ID_NONE && par->codec_type != AVMEDIA_TYPE_DATA) meta->setInt32(kKeyExtractorError, 1);
    meta->setInt32(kKeyTrackID, st->id);
    int64_t durationUs = 0;
    if (st->duration != AV_NOPTS_VALUE && st->duration > 0) {
        durationUs = av_rescale_q(st->duration, st->time_base, kMicroseconds);
    } else if (fmt->duration != AV_NOPTS_VALUE && fmt->duration > 0) {
        durationUs = fmt->duration;
    }
    if (gapless[track] && durationUs > 0) {
        durationUs = std::max<int64_t>(
            0, durationUs - av_rescale(primingSamples[track] + paddingSamples[track], 1000000, par->sample_rate));
    }
    meta->setInt64(kKeyDuration, durationUs);
    if (par->bit_rate > 0) meta->setInt32(kKeyBitRate, static_cast<int32_t>(std::min<int64_t>(par->bit_rate, INT32_MAX)));

    int64_t maxSample = 0;
    int64_t firstSync = 0, lastSync = 0, syncCount = 0;
    const int entries = avformat_index_get_entries_count(const_cast<AVStream*>(st));
    for (int i = 0; i < entries; ++i) {
        const AVIndexEntry* e = avformat_index_get_entry(const_cast<AVStream*>(st), i);
        if (!e) continue;
        maxSample = std::max<int64_t>(maxSample, e->size);
        if (e->flags & AVINDEX_KEYFRAME) {
            if (syncCount++ == 0) firstSync = e->timestamp;
            lastSync = e->timestamp;
        }
    }
    if (io.size > 0) maxSample = std::min(maxSample, io.size);  // no sample is larger than the file
    // Index times too far apart for one span (a damaged or made-up index) give no interval.
    int64_t syncSpan = 0;
    if (syncCount >= 2 && !__builtin_sub_overflow(lastSync, firstSync, &syncSpan) && syncSpan >= 0) {
        const int64_t spanUs = av_rescale_q(syncSpan, st->time_base, kMicroseconds);
        if (spanUs >= 0) meta->setInt64(kKeyAvgSyncIntervalUs, spanUs / (syncCount - 1));
    }
    const bool mp4 = isMp4(fmt);
    if (mp4 && st->time_base.num == 1) meta->setInt32(kKeyTimeScale, st->time_base.den);

    if (par->codec_type == AVMEDIA_TYPE_VIDEO) {
        meta->setInt32(kKeyWidth, par->width);
        meta->setInt32(kKeyHeight, par->height);
        meta->setRect(kKeyCropRect, 0, 0, par->width - 1, par->height - 1);
        AVRational rate = st->avg_frame_rate.num > 0 ? st->avg_frame_rate : st->r_frame_rate;
        if (rate.num > 0 && rate.den > 0) meta->setInt32(kKeyFrameRate, static_cast<int32_t>(std::lround(av_q2d(rate))));
        meta->setInt32(kKeyRotation, rotationOf(st));
        if (st->sample_aspect_ratio.num > 0 && st->sample_aspect_ratio.den > 0) {
            meta->setInt32(kKeySARWidth, st->sample_aspect_ratio.num);
            meta->setInt32(kKeySARHeight, st->sample_aspect_ratio.den);
        }
        meta->setInt32(kKeyBitsPerSample, videoBitDepth(par));
        if (st->nb_frames > 0) meta->setInt32(kKeyFrameCount, static_cast<int32_t>(std::min<int64_t>(st->nb_frames, INT32_MAX)));
        if (mp4 && st->nb_frames > 0 && st->duration != AV_NOPTS_VALUE && st->duration > 0) {
            meta->setInt64(kKeyActualDuration, av_rescale_q(st->duration, st->time_base, kMicroseconds));
            meta->setInt64(kKeyActualFrameCount, st->nb_frames);
        }
        auto xml = sphericalXml.find(st->id);
        if (xml != sphericalXml.end()) meta->setData(kKey360VideoXml, 'raw ', xml->second.data(), xml->second.size());
        setColorAspects(meta.get(), par);
        setHdrStaticInfo(meta.get(), st);
        const size_t extraSize = static_cast<size_t>(std::max(par->extradata_size, 0));
        if (par->codec_id == AV_CODEC_ID_H264 && extraSize >= 7 && par->extradata[0] == 1) {
            meta->setData(kKeyAVCC, 'avcc', par->extradata, extraSize);
            nalLengthSize[track] = (par->extradata[4] & 3) + 1;
        } else if (par->codec_id == AV_CODEC_ID_HEVC && extraSize >= 23 && par->extradata[0] == 1) {
            meta->setData(kKeyHVCC, 'hvcc', par->extradata, extraSize);
            nalLengthSize[track] = (par->extradata[21] & 3) + 1;
        } else if (extraSize > 0) {
            meta->setData(kKeyAnnexBConfig, 'raw ', par->extradata, extraSize);
        }
        // A sample may hold a raw 4:2:0 frame of the stated size (any size a file states, held at the int64 range).
        constexpr int64_t kYuv420BytesPerTwoPixels = 3;
        const int64_t frameBytes = mulClamped(mulClamped(par->width, par->height), kYuv420BytesPerTwoPixels) / 2;
        maxSample = std::max(maxSample, frameBytes);
    } else if (par->codec_type == AVMEDIA_TYPE_AUDIO) {
        meta->setInt32(kKeySampleRate, par->sample_rate);
        meta->setInt32(kKeyChannelCount, par->ch_layout.nb_channels);
        if (par->bits_per_raw_sample > 0) meta->setInt32(kKeyBitsPerSample, par->bits_per_raw_sample);
        setAudioConfig(meta.get(), par);
        if (mp4 && par->codec_id == AV_CODEC_ID_AAC) setAacEditTrim(meta.get(), fmt->streams[trackToStream[track]]);
        if (primingSamples[track] > 0) meta->setInt32(kKeyEncoderDelay, primingSamples[track]);
        if (paddingSamples[track] > 0) meta->setInt32(kKeyEncoderPadding, paddingSamples[track]);
    }
    // Room for a sample and the start codes that replace shorter length prefixes.
    meta->setInt32(kKeyMaxInputSize,
                   static_cast<int32_t>(std::min<int64_t>(std::max<int64_t>(maxSample * 2, kMinMaxInputSize), INT32_MAX)));
    if (AVDictionaryEntry* lang = av_dict_get(st->metadata, "language", nullptr, 0)) {
        meta->setCString(kKeyMediaLanguage, lang->value);
    }
    return meta;
}

void Demuxer::Impl::describeFile() {
    fileMeta = new MetaData;
    fileMeta->setCString(kKeyMIMEType, containerMime(fmt));
    if (fmt->duration != AV_NOPTS_VALUE && fmt->duration > 0) fileMeta->setInt64(kKeyDuration, fmt->duration);
    struct {
        const char* tag;
        uint32_t key;
    } const kTags[] = {{"major_brand", kKeyFileType}, {"title", kKeyTitle},  {"artist", kKeyAuthor},
                       {"author", kKeyAuthor},        {"composer", kKeyWriter}, {"creation_time", kKeyDate},
                       {"date", kKeyYear},            {"location", kKeyLocation},
                       {"com.apple.quicktime.location.ISO6709", kKeyLocation}};
    for (const auto& t : kTags) {
        if (AVDictionaryEntry* e = av_dict_get(fmt->metadata, t.tag, nullptr, 0)) fileMeta->setCString(t.key, e->value);
    }
    if (AVDictionaryEntry* e = av_dict_get(fmt->metadata, "com.android.capture.fps", nullptr, 0)) {
        fileMeta->setFloat(kKeyCaptureFramerate, strtof(e->value, nullptr));
    }
    readRecordingMetadata(fmt->metadata, fileMeta.get());
}

Demuxer::Demuxer(std::unique_ptr<Impl> impl) : mImpl(std::move(impl)) {}
Demuxer::~Demuxer() = default;

std::unique_ptr<Demuxer> Demuxer::open(const sp<DataSource>& source) {
    if (source == nullptr || source->initCheck() != OK) return nullptr;
    auto impl = std::make_unique<Impl>();
    impl->io.source = source;
    off64_t size = -1;
    if (source->getSize(&size) == OK) impl->io.size = size;
    if (impl->io.size == 0) return nullptr;
    auto* buffer = static_cast<uint8_t*>(av_malloc(kIoBufferBytes));
    impl->avio = avio_alloc_context(buffer, kIoBufferBytes, 0, &impl->io, ioRead, nullptr, ioSeek);
    if (!impl->avio) {
        av_free(buffer);
        return nullptr;
    }
    const AVInputFormat* format = nullptr;
    if (av_probe_input_buffer2(impl->avio, &format, "", nullptr, 0, 0) < 0) return nullptr;
    if ((strstr(format->name, "mp4") || strstr(format->name, "mov")) && impl->io.size > 0 &&
        !Mp4TableCheck(source.get(), impl->io.size).fits()) {
        return nullptr;
    }
    impl->fmt = avformat_alloc_context();
    impl->fmt->pb = impl->avio;
    impl->fmt->flags |= AVFMT_FLAG_CUSTOM_IO;
    if (avformat_open_input(&impl->fmt, nullptr, format, nullptr) < 0) {
        impl->fmt = nullptr;  // freed by libavformat on failure
        return nullptr;
    }
    if (avformat_find_stream_info(impl->fmt, nullptr) < 0) ALOGW("stream info incomplete");
    if (isTransportStream(impl->fmt) && impl->io.size > 0 && impl->io.size <= kMaxIndexedTransportStreamBytes) {
        indexTransportStream(impl->fmt);
    }
    impl->streamToTrack.assign(impl->fmt->nb_streams, -1);
    for (unsigned i = 0; i < impl->fmt->nb_streams; ++i) {
        const AVStream* st = impl->fmt->streams[i];
        if (st->disposition & AV_DISPOSITION_ATTACHED_PIC) continue;  // cover art is no track
        const AVMediaType type = st->codecpar->codec_type;
        if (type != AVMEDIA_TYPE_VIDEO && type != AVMEDIA_TYPE_AUDIO && type != AVMEDIA_TYPE_DATA &&
            type != AVMEDIA_TYPE_SUBTITLE) {
            continue;
        }
        impl->streamToTrack[i] = static_cast<int>(impl->trackToStream.size());
        impl->trackToStream.push_back(static_cast<int>(i));
    }
    if (impl->trackToStream.empty()) return nullptr;
    const size_t n = impl->trackToStream.size();
    impl->nalLengthSize.assign(n, 0);
    impl->selected.assign(n, true);
    impl->waitForSync.assign(n, false);
    impl->targetTimeUs.assign(n, -1);
    impl->readEnd.assign(n, INT64_MIN);
    impl->longestSample.assign(n, 0);
    if (isMp4(impl->fmt)) impl->sphericalXml = sphericalXmlByTrack(source.get(), impl->io.size);
    impl->findPresentationZero();
    for (size_t t = 0; t < n; ++t) impl->trackMeta.push_back(impl->describe(t));
    impl->describeFile();
    // The recording's original duration belongs to its video tracks.
    if (AVDictionaryEntry* e = av_dict_get(impl->fmt->metadata, "com.cutline.original-duration", nullptr, 0)) {
        for (size_t t = 0; t < n; ++t) {
            if (impl->fmt->streams[impl->trackToStream[t]]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) {
                impl->trackMeta[t]->setInt64('odur', strtoll(e->value, nullptr, 10));
            }
        }
    }
    impl->packet = av_packet_alloc();
    return std::unique_ptr<Demuxer>(new Demuxer(std::move(impl)));
}

size_t Demuxer::trackCount() const { return mImpl->trackToStream.size(); }

sp<MetaData> Demuxer::trackMeta(size_t track) const {
    return track < mImpl->trackMeta.size() ? new MetaData(*mImpl->trackMeta[track]) : nullptr;
}

sp<MetaData> Demuxer::fileMeta() const { return new MetaData(*mImpl->fileMeta); }

void Demuxer::selectOnly(const std::vector<bool>& selected) {
    for (size_t t = 0; t < mImpl->trackToStream.size(); ++t) {
        const bool on = t < selected.size() && selected[t];
        mImpl->selected[t] = on;
        mImpl->fmt->streams[mImpl->trackToStream[t]]->discard = on ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
    }
}

namespace {

// The length of one sample as the track's parameters state it (stream time base), 0 when they do not.
int64_t statedSampleLength(const AVStream* st) {
    const AVCodecParameters* par = st->codecpar;
    if (par->codec_type == AVMEDIA_TYPE_VIDEO && st->avg_frame_rate.num > 0 && st->avg_frame_rate.den > 0) {
        return av_rescale_q(1, av_inv_q(st->avg_frame_rate), st->time_base);
    }
    if (par->codec_type == AVMEDIA_TYPE_AUDIO && par->frame_size > 0 && par->sample_rate > 0) {
        return av_rescale_q(par->frame_size, AVRational{1, par->sample_rate}, st->time_base);
    }
    return 0;
}

// True when the index places a sample of the track past the last byte of the file.
bool indexedPastTheEnd(AVStream* st, int64_t fileSize) {
    if (fileSize <= 0) return false;
    const int entries = avformat_index_get_entries_count(st);
    for (int i = entries - 1; i >= 0; --i) {
        const AVIndexEntry* e = avformat_index_get_entry(st, i);
        if (e && e->pos >= 0 && e->size >= 0 && e->pos > fileSize - e->size) return true;
    }
    return false;
}

// The end (µs) a stream states for itself: its duration, or a Matroska track's "DURATION" tag (the end of its last
// block); INT64_MIN when it states none.
int64_t ownStatedEndUs(const AVStream* st) {
    if (st->duration != AV_NOPTS_VALUE && st->duration > 0) {
        const int64_t start = st->start_time != AV_NOPTS_VALUE ? st->start_time : 0;
        return rescaleClamped(addClamped(start, st->duration), st->time_base, kMicroseconds);
    }
    int64_t us = 0;
    AVDictionaryEntry* tag = av_dict_get(st->metadata, "DURATION", nullptr, 0);
    return tag != nullptr && av_parse_time(&us, tag->value, 1) == 0 && us > 0 ? us : INT64_MIN;
}

// True when an MP4 track's index stops well before the end the track states, short of samples its sample table
// counts: libavformat drops the rest of a table at a sample it refuses (one claiming gigabytes, say).
bool indexCutOff(const AVFormatContext* fmt, AVStream* st) {
    // The last decoding time lies at most this many samples before the last presentation ends.
    constexpr int64_t kReorderedSamples = 4;
    const int entries = avformat_index_get_entries_count(st);
    if (!isMp4(fmt) || entries <= 0 || st->nb_frames <= entries || st->duration == AV_NOPTS_VALUE ||
        st->duration <= 0) {
        return false;
    }
    const AVIndexEntry* last = avformat_index_get_entry(st, entries - 1);
    const int64_t start = st->start_time != AV_NOPTS_VALUE ? st->start_time : 0;
    const int64_t averageSample = st->duration / st->nb_frames;
    return last != nullptr && subClamped(addClamped(start, st->duration), last->timestamp) >
                                      std::max<int64_t>(averageSample, 1) * kReorderedSamples;
}

}  // namespace

int64_t Demuxer::Impl::statedEndUs(size_t track) const {
    const int64_t fileEndUs = fmt->duration != AV_NOPTS_VALUE && fmt->duration > 0
                                  ? addClamped(fmt->start_time != AV_NOPTS_VALUE ? fmt->start_time : 0, fmt->duration)
                                  : INT64_MIN;
    const int64_t ownUs = ownStatedEndUs(fmt->streams[trackToStream[track]]);
    if (fileEndUs == INT64_MIN) return ownUs;
    if (ownUs == INT64_MIN) return fileEndUs;
    // A file that claims more than any of its streams states holds less than it says: every track is held to it.
    int64_t longestUs = INT64_MIN;
    for (unsigned i = 0; i < fmt->nb_streams; ++i) longestUs = std::max(longestUs, ownStatedEndUs(fmt->streams[i]));
    const int64_t sampleUs = rescaleClamped(sampleLength(track), fmt->streams[trackToStream[track]]->time_base,
                                            kMicroseconds);
    return subClamped(fileEndUs, longestUs) > sampleUs ? std::max(ownUs, fileEndUs) : ownUs;
}

int64_t Demuxer::Impl::sampleLength(size_t track) const {
    return std::max(longestSample[track], statedSampleLength(fmt->streams[trackToStream[track]]));
}

bool Demuxer::Impl::endedEarly() const {
    for (size_t t = 0; t < trackToStream.size(); ++t) {
        if (!selected[t]) continue;
        AVStream* st = fmt->streams[trackToStream[t]];
        if (indexCutOff(fmt, st)) return true;
        const int64_t statedUs = statedEndUs(t);
        if (statedUs == INT64_MIN) continue;
        const bool bytesRanOut = io.cutShort || indexedPastTheEnd(st, io.size);
        if (readEnd[t] == INT64_MIN) {
            // Nothing read since opening or the last seek: only the file's bytes tell.
            if (bytesRanOut) return true;
            continue;
        }
        // More than a sample short of the stated end: bytes cut off, or headers that claim more than the samples
        // hold. A duration libavformat guessed from the bit rate counts only where the bytes ran out.
        const int64_t readEndUs = rescaleClamped(readEnd[t], st->time_base, kMicroseconds);
        const bool guessed = fmt->duration_estimation_method == AVFMT_DURATION_FROM_BITRATE;
        if (subClamped(statedUs, readEndUs) > rescaleClamped(sampleLength(t), st->time_base, kMicroseconds) &&
            (!guessed || bytesRanOut)) {
            return true;
        }
    }
    return false;
}

status_t Demuxer::read(Sample* sample) {
    Impl& d = *mImpl;
    for (;;) {
        av_packet_unref(d.packet);
        int err = av_read_frame(d.fmt, d.packet);
        if (err == AVERROR_EOF) {
            if (!d.endedEarly()) return ERROR_END_OF_STREAM;
            ALOGE("the file ends before its tracks do");
            return ERROR_IO;
        }
        if (err < 0) return err == AVERROR_INVALIDDATA ? ERROR_MALFORMED : ERROR_IO;
        const int si = d.packet->stream_index;
        if (si < 0 || static_cast<size_t>(si) >= d.streamToTrack.size()) continue;
        const int track = d.streamToTrack[si];
        if (track < 0 || !d.selected[track]) continue;
        const bool key = (d.packet->flags & AV_PKT_FLAG_KEY) != 0;
        if (d.waitForSync[track]) {
            if (!key) continue;
            d.waitForSync[track] = false;
        }
        AVStream* st = d.fmt->streams[si];
        int64_t pts = d.packet->pts != AV_NOPTS_VALUE ? d.packet->pts : d.packet->dts;
        int64_t dts = d.packet->dts != AV_NOPTS_VALUE ? d.packet->dts : pts;
        if (pts == AV_NOPTS_VALUE) pts = dts = 0;
        int64_t length = std::max<int64_t>(d.packet->duration, 0);
        // libavformat stretches the last sample of a cut-off index to the track's stated end; it lasts as long
        // as the track's samples do on average.
        if (indexCutOff(d.fmt, st)) {
            const int entries = avformat_index_get_entries_count(st);
            const AVIndexEntry* last = avformat_index_get_entry(st, entries - 1);
            if (last != nullptr && last->pos == d.packet->pos) length = std::min(length, st->duration / st->nb_frames);
        }
        sample->track = track;
        sample->timeUs = d.fileTimeUs(track, pts);
        sample->decodingTimeUs = d.fileTimeUs(track, dts);
        sample->durationUs = length > 0 ? av_rescale_q(length, st->time_base, kMicroseconds) : 0;
        int64_t end = 0;
        if (__builtin_add_overflow(pts, length, &end)) end = INT64_MAX;
        d.readEnd[track] = std::max(d.readEnd[track], end);
        d.longestSample[track] = std::max(d.longestSample[track], length);
        sample->sync = key;
        sample->targetTimeUs = d.targetTimeUs[track];
        d.targetTimeUs[track] = -1;
        const size_t size = static_cast<size_t>(d.packet->size);
        // Storage kept from earlier samples grows with headroom, so that later, slightly larger samples fit.
        if (sample->data.capacity() < size + 16) sample->data.reserve(size + size / 2 + 16);
        if (d.nalLengthSize[track] == 0 ||
            !lengthPrefixedToAnnexB(d.packet->data, size, d.nalLengthSize[track], &sample->data)) {
            sample->data.assign(d.packet->data, d.packet->data + size);
        }
        return OK;
    }
}

namespace {

// The index entry of the sync sample that `mode` picks for `ts` (stream time base), and the shift from the
// index's decoding times to presentation times; null when the index has no sync sample. `statedDelay` (stream
// time base) is the part of the start time that is the encoder delay the first packet's skip data cuts.
const AVIndexEntry* chooseSyncEntry(AVStream* st, int64_t ts, MediaTrack::ReadOptions::SeekMode mode,
                                    int64_t statedDelay, int64_t* shiftOut) {
    const int entries = avformat_index_get_entries_count(st);
    if (entries <= 0) return nullptr;
    // Index times are decoding times; a sync sample's presentation time is about its decoding time
    // shifted by the stream's reordering delay, measured on the first sample the edit list keeps (the start
    // time is that sample's presentation time).
    const AVIndexEntry* first = avformat_index_get_entry(st, 0);
    for (int i = 0; i < entries; ++i) {
        const AVIndexEntry* e = avformat_index_get_entry(st, i);
        if (e && !(e->flags & AVINDEX_DISCARD_FRAME)) {
            first = e;
            break;
        }
    }
    const int64_t shift = (st->start_time != AV_NOPTS_VALUE && first)
                              ? subClamped(subClamped(st->start_time, statedDelay), first->timestamp)
                              : 0;
    const AVIndexEntry* prev = nullptr;
    const AVIndexEntry* next = nullptr;
    for (int i = 0; i < entries; ++i) {
        const AVIndexEntry* e = avformat_index_get_entry(st, i);
        if (!e || !(e->flags & AVINDEX_KEYFRAME)) continue;
        const int64_t presented = addClamped(e->timestamp, shift);
        if (presented <= ts) prev = e;
        if (presented >= ts) {
            next = e;
            break;
        }
    }
    const AVIndexEntry* chosen = prev ? prev : next;
    if (mode == MediaTrack::ReadOptions::SEEK_NEXT_SYNC && next) chosen = next;
    if (mode == MediaTrack::ReadOptions::SEEK_CLOSEST_SYNC && prev && next) {
        chosen = subClamped(ts, addClamped(prev->timestamp, shift)) <= subClamped(addClamped(next->timestamp, shift), ts)
                         ? prev
                         : next;
    }
    *shiftOut = shift;
    return chosen;
}

}  // namespace

status_t Demuxer::seek(size_t track, int64_t timeUs, MediaTrack::ReadOptions::SeekMode mode) {
    Impl& d = *mImpl;
    if (track >= d.trackToStream.size()) return BAD_VALUE;
    AVStream* st = d.fmt->streams[d.trackToStream[track]];
    int64_t ts = d.streamTime(track, std::max<int64_t>(timeUs, 0));
    int64_t target = ts;
    // libavformat's backward seek compares presentation times, the index holds decoding times: an index
    // entry is reached exactly by a forward seek to its own time.
    int flags = AVSEEK_FLAG_BACKWARD;
    int64_t shift = 0;
    int64_t chosenPos = -1;
    if (const AVIndexEntry* chosen = chooseSyncEntry(st, ts, mode, d.statedDelay(track), &shift)) {
        target = chosen->timestamp;
        flags = 0;
        chosenPos = chosen->pos;
    }
    int err = -1;
    // A transport stream's search by its clock lands past the sync sample asked for: its own index (made at
    // opening) gives the sample's byte position.
    if (chosenPos >= 0 && isTransportStream(d.fmt)) err = av_seek_frame(d.fmt, -1, chosenPos, AVSEEK_FLAG_BYTE);
    if (err < 0) err = av_seek_frame(d.fmt, st->index, target, flags);
    if (err < 0) err = av_seek_frame(d.fmt, st->index, target, AVSEEK_FLAG_BACKWARD | AVSEEK_FLAG_ANY);
    if (err < 0) return ERROR_IO;
    for (size_t t = 0; t < d.waitForSync.size(); ++t) d.waitForSync[t] = d.selected[t];
    d.readEnd.assign(d.readEnd.size(), INT64_MIN);
    d.targetTimeUs[track] = mode == MediaTrack::ReadOptions::SEEK_CLOSEST ? timeUs : -1;
    return OK;
}

status_t Demuxer::syncSampleTime(size_t track, int64_t timeUs, MediaTrack::ReadOptions::SeekMode mode,
                                 int64_t* syncTimeUs) const {
    const Impl& d = *mImpl;
    if (track >= d.trackToStream.size() || syncTimeUs == nullptr) return BAD_VALUE;
    AVStream* st = d.fmt->streams[d.trackToStream[track]];
    const int64_t ts = d.streamTime(track, std::max<int64_t>(timeUs, 0));
    int64_t shift = 0;
    const AVIndexEntry* chosen = chooseSyncEntry(st, ts, mode, d.statedDelay(track), &shift);
    if (!chosen) return NAME_NOT_FOUND;
    *syncTimeUs = d.fileTimeUs(track, addClamped(chosen->timestamp, shift));
    return OK;
}

}  // namespace platform::media
