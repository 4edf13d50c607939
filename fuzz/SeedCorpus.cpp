// Writes the seed corpus of every fuzz target: fuzz_seeds <corpus dir> <media dir> <committed seeds dir>. XMP
// packets come from our XMP writers, packed frame records from their block writer, the extractor's files from the
// media folder (clips that make-seed-media makes with ffmpeg), the codec-configuration inputs from those clips'
// configuration and first samples, read with libavformat and converted by our own converters, the decoders'
// configuration and samples from our own extractor, and the HEIF file routes' pictures from the committed
// HEIF seeds.
#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "TolvaGainmapInfo.h"
#include "TolvaJpegMpf.h"
#include "TolvaXmpUtils.h"
#include "kp/PackedFrameData.h"
#include "media/FFmpegUtils.h"
#include "support/Hdr10PlusSei.h"
#include "zmf/ZmfStream.h"

#include <media/NdkMediaExtractor.h>
#include <media/NdkMediaFormat.h>
#include <fcntl.h>
#include <unistd.h>

extern "C" {
#include <libavformat/avformat.h>
}

namespace fs = std::filesystem;

namespace {

constexpr int kSamplesPerClip = 2;

class Corpus {
public:
    explicit Corpus(fs::path root) : mRoot(std::move(root)) {}

    void add(const std::string& target, const std::vector<uint8_t>& bytes) {
        const fs::path dir = mRoot / target;
        fs::create_directories(dir);
        const fs::path file = dir / ("seed-" + std::to_string(mCount++));
        std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                     static_cast<std::streamsize>(bytes.size()));
    }
    void add(const std::string& target, uint8_t prefix, const std::vector<uint8_t>& bytes) {
        std::vector<uint8_t> prefixed{prefix};
        prefixed.insert(prefixed.end(), bytes.begin(), bytes.end());
        add(target, prefixed);
    }

private:
    fs::path mRoot;
    int mCount = 0;
};

std::vector<uint8_t> bytesOf(const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); }

void addXmp(Corpus& corpus) {
    android::TolvaGainmapInfo plain;
    plain.setQorDefault("image/jpeg");
    android::TolvaGainmapInfo colour = plain;
    for (int c = 0; c < android::kGainmapChannels; ++c) {
        colour.maxContentBoost[c] = 1.5f + c;
        colour.minContentBoost[c] = -0.5f;
        colour.offsetSdr[c] = 0.015625f;
    }
    std::vector<std::string> packets = {
        android::TolvaLumeqXmpUtils::generateForPrimaryImage(12345, plain),
        android::TolvaLumeqXmpUtils::generateForGainmapImage(plain),
        android::TolvaLumeqXmpUtils::generateForGainmapImage(colour),
        android::TolvaStereoImageXmpUtils::generateForPrimaryImage(4096, android::TOLVA_STEREO_IMAGE_LEFT),
        android::TolvaStereoImageXmpUtils::generateForSubImage(android::TOLVA_STEREO_IMAGE_RIGHT),
    };
    for (const std::string& packet : packets) {
        corpus.add("XmpReader", bytesOf(packet));
        corpus.add("XmlReader", static_cast<uint8_t>(packet.size() / 2), bytesOf(packet));
    }
}

void addPackedFrames(Corpus& corpus) {
    constexpr uint8_t kOwnVersion = 0;  // an even first byte: the reader's own version
    kp::PackedFrameData record;
    for (int poses = 0; poses <= 2; ++poses) {
        if (poses > 0) {
            kp::PackedFrameData::packed_pose_t pose{};
            pose.area = static_cast<int16_t>(1200 * poses);
            pose.category = 1;
            pose.confidence = 90;
            pose.track_id = static_cast<uint16_t>(poses);
            pose.keypoints[0].x = 10;
            record.poses.push_back(pose);
            kp::keyword::keyword_conf_t keyword{};
            keyword.class_index = static_cast<decltype(keyword.class_index)>(17 * poses);
            record.keywords.push_back(keyword);
        }
        std::vector<uint8_t> bytes = {kOwnVersion, 0, 0, 0};
        bytes.resize(4 + record.block_size());
        record.write_block(bytes.data() + 4);
        corpus.add("PackedFrame", bytes);
    }
}

std::vector<uint8_t> readAll(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(file)), {});
}

// JPEG segment FF <marker>, length, payload.
std::vector<uint8_t> segment(int marker, const std::vector<uint8_t>& payload) {
    const size_t length = payload.size() + 2;
    std::vector<uint8_t> s{0xFF, uint8_t(marker), uint8_t(length >> 8), uint8_t(length)};
    s.insert(s.end(), payload.begin(), payload.end());
    return s;
}

std::vector<uint8_t> xmpSegment(const std::string& text) {
    static const char kNamespace[] = "http://ns.adobe.com/xap/1.0/";
    std::vector<uint8_t> payload(kNamespace, kNamespace + sizeof(kNamespace));
    payload.insert(payload.end(), text.begin(), text.end());
    return segment(0xE1, payload);
}

// The JPEG with the segments spliced in after SOI.
std::vector<uint8_t> withSegments(const std::vector<uint8_t>& jpeg, const std::vector<std::vector<uint8_t>>& segments) {
    std::vector<uint8_t> out(jpeg.begin(), jpeg.begin() + 2);
    for (const auto& s : segments) out.insert(out.end(), s.begin(), s.end());
    out.insert(out.end(), jpeg.begin() + 2, jpeg.end());
    return out;
}

void le32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}

// The file with a ZMF block holding a "Lumeq_Metadata" unit that points at the gain map.
std::vector<uint8_t> withZmfUnit(std::vector<uint8_t> file, int32_t gainmapOffset, int32_t gainmapSize) {
    const std::string name = "Lumeq_Metadata";
    std::vector<uint8_t> unit(10, 'L');
    const float ratio = 4.0f;
    const auto* r = reinterpret_cast<const uint8_t*>(&ratio);
    unit.insert(unit.end(), r, r + 4);
    unit.resize(18, 0);
    le32(unit, uint32_t(gainmapOffset));
    le32(unit, uint32_t(gainmapSize));
    std::vector<uint8_t> body;
    le32(body, uint32_t(name.size()));
    body.insert(body.end(), name.begin(), name.end());
    le32(body, uint32_t(unit.size()));
    body.insert(body.end(), unit.begin(), unit.end());
    const uint32_t total = uint32_t(8 + body.size() + 12);
    std::vector<uint8_t> block = {uint8_t(total >> 24), uint8_t(total >> 16), uint8_t(total >> 8), uint8_t(total),
                                  'f', 'r', 'e', 'e'};
    block.insert(block.end(), body.begin(), body.end());
    le32(block, 1);
    le32(block, total);
    block.insert(block.end(), {'Z', 'M', 'F', '1'});
    file.insert(file.end(), block.begin(), block.end());
    return file;
}

// Still pictures made by make-seed-media: plain JPEGs, a gain-map JPEG assembled with our XMP and MPF writers,
// and PNG and TIFF for the raster decoders (first byte: 0 PNG, 1 TIFF, 2 DNG decoder).
void addStills(Corpus& corpus, const fs::path& dir) {
    const std::vector<uint8_t> jpeg = readAll(dir / "still.jpg");
    if (jpeg.size() > 2) {
        corpus.add("StillJpeg", jpeg);
        corpus.add("StillJpeg", readAll(dir / "still444.jpg"));
        android::TolvaGainmapInfo info;
        info.setQorDefault("image/jpeg");
        const std::vector<uint8_t> gainmap =
                withSegments(jpeg, {xmpSegment(android::TolvaLumeqXmpUtils::generateForGainmapImage(info))});
        const std::string mpf = android::TolvaJpegMpf::makePrimaryMpfSegment();
        std::vector<uint8_t> file = withSegments(
                jpeg, {xmpSegment(android::TolvaLumeqXmpUtils::generateForPrimaryImage(int(gainmap.size()), info)),
                       std::vector<uint8_t>(mpf.begin(), mpf.end())});
        const int primarySize = int(file.size());
        file.insert(file.end(), gainmap.begin(), gainmap.end());
        android::sp<android::TolvaJpegMpf> writer = new android::TolvaJpegMpf();
        writer->updateGainmapInfo(file.data(), int(file.size()), primarySize, int(gainmap.size()));
        corpus.add("StillJpeg", file);
        // The HDR-image decoder's file: the JPEG, a gain-map JPEG, and a ZMF block naming it.
        std::vector<uint8_t> hdr = jpeg;
        hdr.insert(hdr.end(), jpeg.begin(), jpeg.end());
        corpus.add("StillHdrImage", hdr);
        corpus.add("StillHdrImage", withZmfUnit(hdr, int32_t(jpeg.size()), int32_t(jpeg.size())));
    }
    corpus.add("StillRaster", 0, readAll(dir / "still.png"));
    corpus.add("StillRaster", 1, readAll(dir / "still.tiff"));
    corpus.add("StillRaster", 2, readAll(dir / "still.tiff"));
    // HEIF files come from the committed seeds; here only a bare ftyp box.
    corpus.add("HeifParser", {0, 0, 0, 16, 'f', 't', 'y', 'p', 'h', 'e', 'i', 'c', 0, 0, 0, 0});
    corpus.add("HeifDecode", {0, 0, 0, 16, 'f', 't', 'y', 'p', 'h', 'e', 'i', 'c', 0, 0, 0, 0});
}

// The clip itself for the extractor (and, for MP4s, the box walk); its configuration and first samples for the
// converters.
void addClip(Corpus& corpus, const fs::path& clip) {
    const std::vector<uint8_t> bytes = readAll(clip);
    corpus.add("Extractor", bytes);
    // The MP4 clips for the export settings' box walk.
    if (clip.extension() == ".mp4") corpus.add("Mp4BoxWalk", bytes);

    AVFormatContext* context = nullptr;
    if (avformat_open_input(&context, clip.c_str(), nullptr, nullptr) < 0) return;
    avformat_find_stream_info(context, nullptr);
    std::vector<int> samplesLeft(context->nb_streams, kSamplesPerClip);
    for (unsigned i = 0; i < context->nb_streams; ++i) {
        const AVCodecParameters* par = context->streams[i]->codecpar;
        const std::vector<uint8_t> config(par->extradata, par->extradata + par->extradata_size);
        if (config.empty()) continue;
        if (par->codec_id == AV_CODEC_ID_H264) corpus.add("CodecConfig", 1, config);
        if (par->codec_id == AV_CODEC_ID_HEVC) corpus.add("CodecConfig", 2, config);
        if (par->codec_id == AV_CODEC_ID_AAC) {
            corpus.add("CodecConfig", 0, platform::media::makeEsds(config.data(), config.size(), 128000));
            corpus.add("CodecConfig", 5, config);
        }
    }
    AVPacket* packet = av_packet_alloc();
    while (av_read_frame(context, packet) >= 0) {
        const AVCodecID id = context->streams[packet->stream_index]->codecpar->codec_id;
        int& left = samplesLeft[packet->stream_index];
        if ((id == AV_CODEC_ID_H264 || id == AV_CODEC_ID_HEVC) && left > 0) {
            --left;
            std::vector<uint8_t> sample = {3};  // 4-byte length prefixes
            sample.insert(sample.end(), packet->data, packet->data + packet->size);
            corpus.add("CodecConfig", 3, sample);
            std::vector<uint8_t> annexB;
            if (id == AV_CODEC_ID_HEVC &&
                platform::media::lengthPrefixedToAnnexB(packet->data, packet->size, 4, &annexB)) {
                corpus.add("CodecConfig", 4, annexB);
            }
        }
        av_packet_unref(packet);
    }
    av_packet_free(&packet);
    avformat_close_input(&context);
}

// The track layer's and the descriptor windows' inputs: the clip behind their choice bytes (seek times and reads;
// bytes before the file, window offset and length, frame source route).
void addWindows(Corpus& corpus, const fs::path& clip) {
    const std::vector<uint8_t> bytes = readAll(clip);
    for (const uint8_t choice : {0x00, 0x17, 0x3A}) corpus.add("ExtractorTrack", choice, bytes);
    const std::vector<std::vector<uint8_t>> windows = {{0x00, 0x00}, {0x03, 0x00}, {0x4B, 0x02}, {0x2A, 0x06},
                                                       {0x85, 0x01}};
    for (const std::vector<uint8_t>& header : windows) {
        std::vector<uint8_t> input = header;
        input.insert(input.end(), bytes.begin(), bytes.end());
        corpus.add("MediaWindow", input);
    }
}

// A recording's frame source input with an extension block after the clip, read through the window.
void addRecordedWindow(Corpus& corpus, const fs::path& clip) {
    std::vector<uint8_t> input = {0x03, 0x00};
    const std::vector<uint8_t> bytes = readAll(clip);
    if (bytes.empty()) return;
    input.insert(input.end(), bytes.begin(), bytes.end());
    const std::vector<uint8_t> trailer =
            platform::zmf::makeTrailer({{"SlowMotion_Data", "mode=13;wbn=3;durationUs=300000"},
                                        {"SlowMotion_Info", "0,100000,4;100000,200000,1"}});
    input.insert(input.end(), trailer.begin(), trailer.end());
    corpus.add("MediaWindow", input);
}

void le16(std::vector<uint8_t>& out, uint32_t v) { out.insert(out.end(), {uint8_t(v), uint8_t(v >> 8)}); }

// One record of the sample decoder's input: [kind][u16 length][bytes].
void decodeRecord(std::vector<uint8_t>& out, uint8_t kind, const uint8_t* bytes, size_t size) {
    out.push_back(kind);
    le16(out, uint32_t(size));
    out.insert(out.end(), bytes, bytes + size);
}

// Sync-frame decoding requests of a video track's first sample with its configuration (codec 104 H.264, 120 HEVC):
// the decoded size, a box the picture is fitted into, and RGB 565 at a size of its own.
void addSyncFrameRequests(Corpus& corpus, int32_t codecCode, int32_t width, int32_t height,
                          const std::vector<uint8_t>& sample, const std::vector<std::vector<uint8_t>>& configs) {
    constexpr size_t kHeaderBytes = 56, kKeepAspectAt = 30, kSizesAt = 32;
    constexpr int32_t kRgba = 500, kRgb565 = 200;
    std::vector<uint8_t> config;
    for (const auto& c : configs) config.insert(config.end(), c.begin(), c.end());
    struct Output {
        int32_t format, width, height;
        bool keepAspect;
    };
    for (const Output& o : {Output{kRgba, 0, 0, false}, Output{kRgba, 20, 20, true}, Output{kRgb565, 12, 6, false}}) {
        std::vector<uint8_t> request;
        for (const int32_t v : {o.format, o.width, o.height, width, height, codecCode, int32_t{0}}) {
            le32(request, uint32_t(v));
        }
        request.resize(kHeaderBytes, 0);
        request[kKeepAspectAt] = o.keepAspect ? 1 : 0;
        const uint32_t sizes[2] = {uint32_t(sample.size()), uint32_t(config.size())};
        std::memcpy(request.data() + kSizesAt, sizes, sizeof(sizes));
        request.insert(request.end(), sample.begin(), sample.end());
        request.insert(request.end(), config.begin(), config.end());
        corpus.add("SyncFrameDecode", request);
    }
}

// The decoders' inputs: each H.264, HEVC, AAC and Opus track of a clip as our extractor gives it, its format's
// configuration buffers and first samples; HEVC once more with HDR10+ SEI in its samples, Opus once without its
// codec delay buffer. The video tracks' first samples also make sync-frame decoding requests.
void addDecoderInputs(Corpus& corpus, const fs::path& clip) {
    constexpr int kSamples = 4;
    constexpr uint8_t kSampleStepMs = 33;
    const char* kMimes[] = {"video/avc", "video/hevc", "audio/mp4a-latm", "audio/opus"};
    const int fd = open(clip.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    AMediaExtractor* extractor = AMediaExtractor_new();
    if (AMediaExtractor_setDataSourceFd(extractor, fd, 0, lseek(fd, 0, SEEK_END)) == AMEDIA_OK) {
        for (size_t track = 0; track < AMediaExtractor_getTrackCount(extractor); ++track) {
            AMediaFormat* format = AMediaExtractor_getTrackFormat(extractor, track);
            const char* mime = nullptr;
            AMediaFormat_getString(format, "mime", &mime);
            int codec = -1;
            for (int i = 0; i < 4; ++i) {
                if (mime != nullptr && strcmp(mime, kMimes[i]) == 0) codec = i;
            }
            if (codec < 0) {
                AMediaFormat_delete(format);
                continue;
            }
            int32_t a = 0, b = 0, delay = 0, padding = 0;
            if (codec < 2) {
                AMediaFormat_getInt32(format, "width", &a);
                AMediaFormat_getInt32(format, "height", &b);
            } else {
                AMediaFormat_getInt32(format, "sample-rate", &a);
                a /= 2;
                AMediaFormat_getInt32(format, "channel-count", &b);
                AMediaFormat_getInt32(format, "encoder-delay", &delay);
                AMediaFormat_getInt32(format, "encoder-padding", &padding);
            }
            std::vector<std::vector<uint8_t>> configs;
            for (int i = 0; i < 3; ++i) {
                void* data = nullptr;
                size_t size = 0;
                const std::string name = "csd-" + std::to_string(i);
                if (!AMediaFormat_getBuffer(format, name.c_str(), &data, &size)) break;
                configs.emplace_back(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
            }
            AMediaFormat_delete(format);
            std::vector<std::vector<uint8_t>> samples;
            std::vector<bool> sync;
            AMediaExtractor_selectTrack(extractor, track);
            AMediaExtractor_seekTo(extractor, 0, AMEDIAEXTRACTOR_SEEK_PREVIOUS_SYNC);
            while (samples.size() < kSamples && AMediaExtractor_getSampleTrackIndex(extractor) >= 0) {
                if (AMediaExtractor_getSampleTrackIndex(extractor) == int(track)) {
                    std::vector<uint8_t> sample(size_t(std::max<int64_t>(AMediaExtractor_getSampleSize(extractor), 0)));
                    AMediaExtractor_readSampleData(extractor, sample.data(), sample.size());
                    samples.push_back(std::move(sample));
                    sync.push_back((AMediaExtractor_getSampleFlags(extractor) & AMEDIAEXTRACTOR_SAMPLE_FLAG_SYNC) != 0);
                }
                if (!AMediaExtractor_advance(extractor)) break;
            }
            AMediaExtractor_unselectTrack(extractor, track);
            if (codec < 2 && !samples.empty() && sync[0]) {
                constexpr int32_t kCodecCodes[] = {104, 120};
                addSyncFrameRequests(corpus, kCodecCodes[codec], a, b, samples[0], configs);
            }
            // Plain; HEVC with HDR10+ metadata; Opus without its codec delay, and in-band configuration.
            for (int variant = 0; variant < 2; ++variant) {
                if (variant == 1 && codec != 1 && codec != 3) continue;
                std::vector<uint8_t> input = {uint8_t(codec | (variant == 1 && codec == 3 ? 8 : 0))};
                for (const int32_t v : {a, b, delay, padding}) le16(input, uint32_t(v));
                for (size_t i = 0; i < configs.size(); ++i) {
                    if (variant == 1 && codec == 3 && i == 1) continue;
                    decodeRecord(input, 0, configs[i].data(), configs[i].size());
                }
                for (size_t i = 0; i < samples.size(); ++i) {
                    std::vector<uint8_t> sample = samples[i];
                    if (variant == 1 && codec == 1) {
                        testsupport::insertHdr10PlusSei(&sample, testsupport::hdr10PlusPayload(uint32_t(i)));
                    }
                    decodeRecord(input, uint8_t((sync[i] ? 2 : 1) | (kSampleStepMs << 2)), sample.data(),
                                 sample.size());
                }
                corpus.add("SampleDecode", input);
            }
        }
    }
    AMediaExtractor_delete(extractor);
    close(fd);
}

// The readers of whole files behind their choice bytes: the analyzer's file mode (both decoders taking one frame,
// both taking sixteen, the video and the audio decoder alone), and for clips with a picture the frame library
// (through its wrapper by descriptor with the codec, by URL with sync frames in RGB 565 at the decoded size, and
// its frame source over a data source and by URL) at three target times.
void addFileReaders(Corpus& corpus, const fs::path& clip) {
    const std::vector<uint8_t> bytes = readAll(clip);
    for (const uint8_t choice : {0x00, 0x3C, 0x01, 0x02}) corpus.add("FileMode", choice, bytes);
    if (clip.extension() != ".mp4" && clip.extension() != ".mkv") return;
    constexpr int32_t kTargetsMs[] = {0, 100, 200};
    for (const uint8_t choice : {0x00, 0xA5, 0x02, 0x4B}) {
        std::vector<uint8_t> input = {choice, uint8_t(std::size(kTargetsMs))};
        for (const int32_t t : kTargetsMs) le32(input, uint32_t(t));
        input.insert(input.end(), bytes.begin(), bytes.end());
        corpus.add("FrameDecoder", input);
    }
}

// The HEIF file routes' inputs: the committed pictures behind choice bytes (bytes before the picture in the
// window's file, window length: exact, one short, past the end).
void addHeifFiles(Corpus& corpus, const fs::path& committed) {
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(committed / "HeifDecode", error)) {
        if (entry.path().extension() != ".heic") continue;
        const std::vector<uint8_t> bytes = readAll(entry.path());
        for (const uint8_t choice : {0x00, 0x0B, 0x12}) corpus.add("HeifFile", choice, bytes);
    }
}

// The frame library's inputs: target-time Parcels (an int32 count, then times), codec-specific data behind a
// parser-choosing byte, and decoded-frame records (box size, then the 64-byte header and pixels).
void addFrameLibrary(Corpus& corpus) {
    auto int32s = [](const std::vector<int32_t>& values) {
        std::vector<uint8_t> bytes(values.size() * sizeof(int32_t));
        std::copy_n(reinterpret_cast<const uint8_t*>(values.data()), bytes.size(), bytes.data());
        return bytes;
    };
    corpus.add("TargetParcel", int32s({3, 2000, 0, 1000}));
    corpus.add("TargetParcel", int32s({4, -1, 0, INT32_MAX, INT32_MIN}));
    corpus.add("CodecData", 0, {0, 0, 0, 1, 0x67, 0x42, 0x00, 0x0a, 0xf8, 0x41, 0xa2});
    corpus.add("CodecData", 2, {0, 0, 1, 0x20, 0x00, 0xc4, 0x8d, 0x88, 0x00, 0xcd, 0x0a, 0x04, 0x1e, 0x14, 0x63});
    constexpr int32_t kSide = 8;
    std::vector<int32_t> frame{kSide, kSide, kSide, kSide, kSide, kSide, 0, 0, 0, 0, 0, 0, 90, 4, kSide * 4,
                               kSide * kSide * 4, 0, 8};
    frame.resize(2 + 16 + kSide * kSide, 0x11);
    corpus.add("VideoFrameHeader", int32s(frame));
}

// A straight stroke of four points for the pens, and a 4 × 2 SDR doodle capture with its mask.
void addDoodles(Corpus& corpus) {
    std::vector<uint8_t> stroke{0, 0};
    auto append = [&stroke](const void* value, size_t bytes) {
        const auto* b = static_cast<const uint8_t*>(value);
        stroke.insert(stroke.end(), b, b + bytes);
    };
    const int32_t size = 20;
    const float diagonal = 2500.0f;
    append(&size, sizeof(size));
    append(&diagonal, sizeof(diagonal));
    for (int i = 0; i < 4; ++i) {
        const float point[5] = {10.0f * i, 5.0f, 0.5f, 1.0f, 0.0f};
        const int64_t time = 1000 * i;
        append(point, sizeof(point));
        append(&time, sizeof(time));
    }
    corpus.add("DoodleStroke", stroke);
    std::vector<uint8_t> capture{4, 0, 2, 0, 0, 1};
    capture.resize(capture.size() + 4 * 2 * 5, 0x7f);
    corpus.add("DoodleCapturedImage", capture);
}

// Stored analysis records ([u8 kind][u16 length][i64 time][bytes]): highlight blocks of a second of frames with
// a keyword stretch, and audio level blocks.
void addStoredAnalysis(Corpus& corpus) {
    auto record = [](std::vector<uint8_t>& out, uint8_t kind, const std::vector<uint8_t>& block, int64_t timeUs) {
        out.push_back(kind);
        out.push_back(uint8_t(block.size()));
        out.push_back(uint8_t(block.size() >> 8));
        for (int i = 0; i < 8; ++i) out.push_back(uint8_t(uint64_t(timeUs) >> (8 * i)));
        out.insert(out.end(), block.begin(), block.end());
    };
    constexpr int kFrames = 12;
    constexpr int64_t kFrameUs = 100000;
    std::vector<uint8_t> highlight, mixed;
    for (int i = 0; i < kFrames; ++i) {
        kp::PackedFrameData frame;
        frame.ts = i * kFrameUs;
        if (i >= 4 && i < 9) frame.keywords.push_back({static_cast<int16_t>(40 + i % 2), 180, 0});
        if (i == 6) {
            kp::PackedFrameData::packed_pose_t pose{};
            pose.category = 1;
            pose.confidence = 90;
            frame.poses.push_back(pose);
        }
        std::vector<uint8_t> block(frame.block_size());
        frame.write_block(block.data());
        record(highlight, 0, block, frame.ts);
        record(mixed, 0, block, frame.ts);
        const float level = -60.0f + 7.0f * i;
        const auto* l = reinterpret_cast<const uint8_t*>(&level);
        record(mixed, 1, std::vector<uint8_t>(l, l + sizeof level), frame.ts);
    }
    corpus.add("StoredAnalysis", highlight);
    corpus.add("StoredAnalysis", mixed);
}

// Model descriptions for each network of the highlight analysis, and one that serves all three.
void addModelDescriptions(Corpus& corpus) {
    const std::string header = "KLEV-MODEL 1\n";
    corpus.add("ModelDescription", bytesOf(header + "input images 1 3 32 32\noutput output 1 63 6 1 0.6\n"));
    corpus.add("ModelDescription", bytesOf(header + "input images 1 3 64 64\noutput output 1 7200 85 1 0.3\n"));
    corpus.add("ModelDescription", bytesOf(header + "input images 1 3 256 192\noutput output_0_pose 1 83 512 1 0.1\n"
                                                    "output output_1_feature 1 768 1 1\n"));
    corpus.add("ModelDescription", bytesOf(header + "input input 1 3 8 8\noutput output1 1 1492 1 1 2\n"
                                                    "output output2 1 768 1 1\n"));
    corpus.add("ModelDescription",
               bytesOf(header + "# every network\ninput images 1 3 32 32\ninput input 1 3 32 32\n"
                                "output output 1 63 6 1 0.6\noutput output_0_pose 1 83 64 1\n"
                                "output output_1_feature 1 768 1 1\noutput output1 1 1492 1 1 -1\n"
                                "output output2 1 768 1 1\n"));
}

void addProperties(Corpus& corpus) {
    corpus.add("Properties", bytesOf("# device\nro.hardware.chipname = s5e9945\nro.soc.model=SM8650\n"
                                     "debug.cutline.flag=true\ndebug.cutline.count = 0x7fffffff\n"
                                     "  =no key\nno value here\nro.product.board=# comment only\n"));
}

// A little-endian EXIF block with an IFD0 orientation and an IFD1, behind the thumbnail header (width, height,
// length in 16-byte units) and a tiny thumbnail.
void addExif(Corpus& corpus, const fs::path& stills) {
    std::vector<uint8_t> exif = {'E', 'x', 'i', 'f', 0, 0, 'I', 'I', 42, 0, 8, 0, 0, 0};
    auto le16 = [&exif](uint16_t v) { exif.insert(exif.end(), {uint8_t(v), uint8_t(v >> 8)}); };
    le16(2);                                          // IFD0 entries
    le16(0x0112); le16(3); le32(exif, 1); le16(6); le16(0);  // orientation 6
    le16(0x011A); le16(5); le32(exif, 1); le32(exif, 38);    // x resolution, at 38 (from the TIFF header)
    le32(exif, 46);                                   // IFD1
    le32(exif, 72); le32(exif, 1);                    // the resolution
    le16(1);
    le16(0x0103); le16(3); le32(exif, 1); le16(6); le16(0);
    le32(exif, 0);
    std::vector<uint8_t> input = {16, 12, 1};
    input.resize(3 + 16, 0x55);
    input.insert(input.end(), exif.begin(), exif.end());
    corpus.add("ExifRewrite", input);
    const std::vector<uint8_t> jpeg = readAll(stills / "still.jpg");
    if (!jpeg.empty() && jpeg.size() < 255 * 16) {
        input = {40, 24, uint8_t((jpeg.size() + 15) / 16)};
        input.insert(input.end(), jpeg.begin(), jpeg.end());
        input.resize(3 + input[2] * 16, 0);
        input.insert(input.end(), exif.begin(), exif.end());
        corpus.add("ExifRewrite", input);
    }
}

// Extension blocks: alone, after a clip, with the units the readers look for and an empty one.
void addZmf(Corpus& corpus, const fs::path& clip) {
    const std::vector<std::pair<std::string, std::string>> units = {
        {"SlowMotion_Data", "mode=13;wbn=2;durationUs=3000000"},
        {"SlowMotion_Info", "0,1000000,4;1000000,2000000,1"},
        {"PortraitVideo_Meta_Info", std::string(40, '\x01')},
        {"", ""}};
    corpus.add("ZmfExtension", platform::zmf::makeTrailer(units));
    std::vector<uint8_t> file = readAll(clip);
    const std::vector<uint8_t> trailer = platform::zmf::makeTrailer({units[0], units[1]});
    file.insert(file.end(), trailer.begin(), trailer.end());
    corpus.add("ZmfExtension", file);
}

// HEVC access units of the clip with an HDR10+ SEI put in, a bare payload, and static-metadata SEI units.
void addHdr10Plus(Corpus& corpus, const fs::path& clip) {
    testsupport::Hdr10PlusFields twoAnchors;
    twoAnchors.anchors = 2;
    twoAnchors.targetedPeakFlag = 1;
    corpus.add("Hdr10PlusSei", testsupport::hdr10PlusPayload(twoAnchors));
    corpus.add("Hdr10PlusSei", {0, 0, 0, 1, 0x4E, 0x01, 0x89, 0x18, 0x33, 0xC2, 0x86, 0xC4, 0x1D, 0x4C, 0x0B, 0xB8,
                                0x84, 0xD0, 0x3E, 0x80, 0x3D, 0x13, 0x40, 0x42, 0x00, 0x98, 0x96, 0x80, 0x00, 0x00,
                                0x03, 0x00, 0x01, 0x80, 0, 0, 0, 1, 0x4E, 0x01, 0x90, 0x04, 0x03, 0xE8, 0x01, 0x90,
                                0x80, 0, 0, 0, 1, 0x26, 0x01, 0xAF, 0x00});
    AVFormatContext* context = nullptr;
    if (avformat_open_input(&context, clip.c_str(), nullptr, nullptr) < 0) return;
    AVPacket* packet = av_packet_alloc();
    for (uint32_t frame = 0; av_read_frame(context, packet) >= 0 && frame < 2; av_packet_unref(packet)) {
        std::vector<uint8_t> au;
        if (!platform::media::lengthPrefixedToAnnexB(packet->data, packet->size, 4, &au)) continue;
        if (testsupport::insertHdr10PlusSei(&au, testsupport::hdr10PlusPayload(frame++))) corpus.add("Hdr10PlusSei", au);
    }
    av_packet_free(&packet);
    avformat_close_input(&context);
}

// Pictures of every format the image loader reads, each behind a first byte of decode choices.
void addImages(Corpus& corpus, const fs::path& stills) {
    uint8_t choice = 0;
    for (const char* name : {"still.jpg", "still.png", "still.tiff", "still.bmp", "still.gif", "animated.gif",
                             "still.webp"}) {
        const std::vector<uint8_t> bytes = readAll(stills / name);
        if (!bytes.empty()) corpus.add("ImageCodecFile", choice, bytes);
        choice = uint8_t(choice + 0x15);
    }
    // A WBMP of 8 x 2.
    corpus.add("ImageCodecFile", 1, {0, 0, 8, 2, 0xA5, 0x5A});
}

// One object of every class the Java builder makes, from the same bytes after the class choice.
void addKitObjects(Corpus& corpus) {
    constexpr int kRoots = 34;
    std::vector<uint8_t> rest(400);
    for (size_t i = 0; i < rest.size(); ++i) rest[i] = uint8_t(i * 37 + 11);
    for (int root = 0; root < kRoots; ++root) corpus.add("MorpaParser", uint8_t(root), rest);
    // Export settings with and without a descriptor, and a list of five doodle points.
    corpus.add("MorpaExportDoodle", 0, rest);
    corpus.add("MorpaExportDoodle", 2, rest);
    std::vector<uint8_t> points = {5};
    points.insert(points.end(), rest.begin(), rest.end());
    corpus.add("MorpaExportDoodle", 1, points);
    // A doodle stroke from the first bytes (as many as the choice byte says) and its points from the rest.
    for (const uint8_t strokeBytes : {24, 60, 255}) corpus.add("MorpaDoodleStroke", strokeBytes, rest);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        fprintf(stderr, "usage: %s <corpus dir> <media dir> <committed seeds dir>\n", argv[0]);
        return 2;
    }
    Corpus corpus{fs::path(argv[1])};
    addXmp(corpus);
    addPackedFrames(corpus);
    addFrameLibrary(corpus);
    addDoodles(corpus);
    std::vector<fs::path> clips;
    for (const auto& entry : fs::directory_iterator(argv[2])) {
        if (entry.is_regular_file()) clips.push_back(entry.path());
    }
    std::sort(clips.begin(), clips.end());
    for (const fs::path& clip : clips) {
        addClip(corpus, clip);
        addWindows(corpus, clip);
        addDecoderInputs(corpus, clip);
        addFileReaders(corpus, clip);
    }
    addRecordedWindow(corpus, fs::path(argv[2]) / "recorded.mp4");
    addHeifFiles(corpus, fs::path(argv[3]));
    const fs::path stills = fs::path(argv[2]) / "stills";
    addStills(corpus, stills);
    addStoredAnalysis(corpus);
    addModelDescriptions(corpus);
    addProperties(corpus);
    addExif(corpus, stills);
    addZmf(corpus, fs::path(argv[2]) / "h264_aac.mp4");
    addHdr10Plus(corpus, fs::path(argv[2]) / "hevc.mp4");
    addImages(corpus, stills);
    addKitObjects(corpus);
    return clips.empty() ? 1 : 0;
}
