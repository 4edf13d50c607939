// Audio files decoded through the platform's extractor and codecs, measured on the decoded PCM: WAV with 8-bit
// and with wider than 16-bit integer samples, G.711 WAV, and MP3 whose LAME tag states the encoder's delay and
// padding.
#include <media/NdkMediaCodec.h>
#include <media/NdkMediaExtractor.h>
#include <media/stagefright/MediaCodecConstants.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <iterator>
#include <string>
#include <vector>

#include "support/TestSupport.h"

namespace audio_decode_test {

using android::kAudioEncodingPcm16bit;

namespace {

constexpr int64_t kDequeueTimeoutUs = 10000;
constexpr auto kDecodeTimeout = std::chrono::seconds(60);
constexpr double kUsPerSecond = 1e6;
constexpr double kFullScale = 32768.0;
constexpr double kToneAmplitude = 0.125;  // of full scale: -21.07 dBFS as an RMS level

std::string ffmpeg(const std::string& args) {
    return "ffmpeg -nostdin -v error -y " + args;
}

// A file made by ffmpeg in the test's directory.
std::string make(const std::string& name, const std::string& args) {
    const std::string path = testsupport::tempDir() + "/" + name;
    const std::string command = ffmpeg(args + " '" + path + "'");
    EXPECT_EQ(0, std::system(command.c_str())) << command;
    return path;
}

std::vector<uint8_t> readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

uint32_t le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }
void putLe32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// The WAV with the plain 16-byte format chunk (format tag 1, PCM) in place of the extensible one ffmpeg writes
// for samples of more than 16 bits.
std::string withPlainHeader(const std::string& path) {
    constexpr size_t kRiffHeader = 12, kChunkHeader = 8, kPlainFormatBytes = 16;
    constexpr uint8_t kFormatPcm = 1;
    const std::vector<uint8_t> in = readFile(path);
    std::vector<uint8_t> out(in.begin(), in.begin() + kRiffHeader);
    for (size_t pos = kRiffHeader; pos + kChunkHeader <= in.size();) {
        const uint32_t size = le32(&in[pos + 4]);
        const size_t body = pos + kChunkHeader;
        const size_t kept = std::min<size_t>(size, in.size() - body);
        if (memcmp(&in[pos], "fmt ", 4) == 0) {
            out.insert(out.end(), {'f', 'm', 't', ' ', kPlainFormatBytes, 0, 0, 0, kFormatPcm, 0});
            out.insert(out.end(), in.begin() + body + 2, in.begin() + body + kPlainFormatBytes);
        } else {
            out.insert(out.end(), in.begin() + pos, in.begin() + body + kept);
        }
        pos = body + size + (size & 1);
    }
    putLe32(&out[4], static_cast<uint32_t>(out.size() - kChunkHeader));
    const std::string plain = path + ".plain.wav";
    std::ofstream(plain, std::ios::binary).write(reinterpret_cast<const char*>(out.data()),
                                                 static_cast<std::streamsize>(out.size()));
    return plain;
}

struct Decoded {
    std::string mime;
    int64_t durationUs = 0;     // the track's, as the extractor says
    int32_t encoding = -1;      // the decoder's output "pcm-encoding"
    int32_t rate = 0, channels = 0;
    int64_t firstTimeUs = -1;   // of the first output holding samples
    std::vector<int16_t> left;  // the first channel
    bool eos = false;
};

// Decodes the file's audio track from its start, with the track's format as the extractor gives it or, with
// `asEngine`, as the engine reads a file: its samples before time 0 are not given to the decoder, which is told
// of no encoder delay or padding.
Decoded decode(const std::string& path, bool asEngine,
               const std::function<void(AMediaFormat*)>& changeFormat = nullptr) {
    Decoded d;
    AMediaExtractor* ex = AMediaExtractor_new();
    AMediaFormat* format = nullptr;
    if (AMediaExtractor_setDataSource(ex, path.c_str()) == AMEDIA_OK) {
        for (size_t i = 0; i < AMediaExtractor_getTrackCount(ex) && !format; ++i) {
            AMediaFormat* f = AMediaExtractor_getTrackFormat(ex, i);
            const char* mime = nullptr;
            if (AMediaFormat_getString(f, AMEDIAFORMAT_KEY_MIME, &mime) && strncmp(mime, "audio/", 6) == 0) {
                d.mime = mime;
                format = f;
                AMediaExtractor_selectTrack(ex, i);
            } else {
                AMediaFormat_delete(f);
            }
        }
    }
    AMediaCodec* codec = format ? AMediaCodec_createDecoderByType(d.mime.c_str()) : nullptr;
    if (codec) {
        AMediaFormat_getInt64(format, AMEDIAFORMAT_KEY_DURATION, &d.durationUs);
        if (asEngine) {
            AMediaFormat_setInt32(format, AMEDIAFORMAT_KEY_ENCODER_DELAY, 0);
            AMediaFormat_setInt32(format, AMEDIAFORMAT_KEY_ENCODER_PADDING, 0);
        }
        if (changeFormat) changeFormat(format);
        if (AMediaCodec_configure(codec, format, nullptr, nullptr, 0) != AMEDIA_OK || AMediaCodec_start(codec) != AMEDIA_OK) {
            AMediaCodec_delete(codec);
            codec = nullptr;
        }
    }
    if (format) AMediaFormat_delete(format);
    bool inputDone = false;
    const auto deadline = std::chrono::steady_clock::now() + kDecodeTimeout;
    while (codec && !d.eos && std::chrono::steady_clock::now() < deadline) {
        if (!inputDone) {
            while (asEngine && AMediaExtractor_getSampleTime(ex) < 0 && AMediaExtractor_getSampleTime(ex) != -1) {
                AMediaExtractor_advance(ex);
            }
            const ssize_t in = AMediaCodec_dequeueInputBuffer(codec, kDequeueTimeoutUs);
            if (in >= 0) {
                size_t capacity = 0;
                uint8_t* buf = AMediaCodec_getInputBuffer(codec, static_cast<size_t>(in), &capacity);
                const ssize_t n = AMediaExtractor_readSampleData(ex, buf, capacity);
                if (n < 0) {
                    AMediaCodec_queueInputBuffer(codec, static_cast<size_t>(in), 0, 0, 0,
                                                 AMEDIACODEC_BUFFER_FLAG_END_OF_STREAM);
                    inputDone = true;
                } else {
                    AMediaCodec_queueInputBuffer(codec, static_cast<size_t>(in), 0, static_cast<size_t>(n),
                                                 static_cast<uint64_t>(AMediaExtractor_getSampleTime(ex)), 0);
                    AMediaExtractor_advance(ex);
                }
            }
        }
        AMediaCodecBufferInfo info;
        const ssize_t out = AMediaCodec_dequeueOutputBuffer(codec, &info, 0);
        if (out == AMEDIACODEC_INFO_OUTPUT_FORMAT_CHANGED) {
            AMediaFormat* f = AMediaCodec_getOutputFormat(codec);
            AMediaFormat_getInt32(f, AMEDIAFORMAT_KEY_SAMPLE_RATE, &d.rate);
            AMediaFormat_getInt32(f, AMEDIAFORMAT_KEY_CHANNEL_COUNT, &d.channels);
            if (!AMediaFormat_getInt32(f, AMEDIAFORMAT_KEY_PCM_ENCODING, &d.encoding)) d.encoding = kAudioEncodingPcm16bit;
            AMediaFormat_delete(f);
        } else if (out >= 0) {
            size_t size = 0;
            const uint8_t* buf = AMediaCodec_getOutputBuffer(codec, static_cast<size_t>(out), &size);
            if (info.size > 0 && d.channels > 0 && d.encoding == kAudioEncodingPcm16bit) {
                if (d.firstTimeUs < 0 && d.left.empty()) d.firstTimeUs = info.presentationTimeUs;
                const auto* samples = reinterpret_cast<const int16_t*>(buf + info.offset);
                for (int32_t i = 0; i < info.size / 2; i += d.channels) d.left.push_back(samples[i]);
            }
            d.eos = (info.flags & AMEDIACODEC_BUFFER_FLAG_END_OF_STREAM) != 0;
            AMediaCodec_releaseOutputBuffer(codec, static_cast<size_t>(out), false);
        }
    }
    if (codec) {
        AMediaCodec_stop(codec);
        AMediaCodec_delete(codec);
    }
    AMediaExtractor_delete(ex);
    return d;
}

double dbfs(const std::vector<int16_t>& samples, size_t from, size_t to) {
    double sum = 0;
    for (size_t i = from; i < to && i < samples.size(); ++i) sum += static_cast<double>(samples[i]) * samples[i];
    return 20 * std::log10(std::sqrt(sum / std::max<size_t>(1, to - from)) / kFullScale + 1e-12);
}

// Where the tone's gap starts, in seconds from the first sample: the first millisecond after `afterS` whose level
// falls to half the tone's.
double gapStartS(const std::vector<int16_t>& samples, int rate, double afterS) {
    const size_t window = static_cast<size_t>(rate / 1000);
    const double half = kToneAmplitude * kFullScale / std::sqrt(2.0) / 2;
    double sum = 0;
    const size_t from = static_cast<size_t>(afterS * rate);
    for (size_t i = from; i < samples.size(); ++i) {
        sum += static_cast<double>(samples[i]) * samples[i];
        if (i >= from + window) sum -= static_cast<double>(samples[i - window]) * samples[i - window];
        if (i + 1 >= from + window && std::sqrt(sum / window) < half) return static_cast<double>(i + 1 - window) / rate;
    }
    return -1;
}

// The file's sound decoded by the ffmpeg tool, first channel at its own rate.
std::vector<int16_t> ffmpegDecoded(const std::string& path) {
    const std::string pcm = path + ".s16";
    const std::string command = ffmpeg("-i '" + path + "' -af 'pan=mono|c0=c0' -f s16le '" + pcm + "'");
    EXPECT_EQ(0, std::system(command.c_str())) << command;
    const std::vector<uint8_t> bytes = readFile(pcm);
    std::vector<int16_t> samples(bytes.size() / 2);
    memcpy(samples.data(), bytes.data(), samples.size() * 2);
    return samples;
}

}  // namespace

// WAV of 8-, 24- and 32-bit integer samples (the wider ones with the plain and the extensible header) and of
// G.711 mu-law and A-law: the phone's raw and G.711 decoders give them as 16-bit PCM, every sample, at the
// source's level.
struct PcmCase {
    const char* name;
    const char* codec;
    bool plainHeader;
    const char* mime;
    int rate, channels;
};
void PrintTo(const PcmCase& c, std::ostream* os) { *os << c.name; }
class RawPcmDecode : public ::testing::TestWithParam<PcmCase> {};

TEST_P(RawPcmDecode, GivesSixteenBitPcmAtTheSourceLevel) {
    constexpr double kMaxLevelErrorDb = 0.05;
    const PcmCase& c = GetParam();
    std::string path = make(std::string(c.name) + ".wav",
                            "-f lavfi -i \"aevalsrc='" + std::to_string(kToneAmplitude) + "*sin(2*PI*440*t)':s=" +
                                std::to_string(c.rate) + ":d=1\" -af '" +
                                (c.channels == 1 ? "pan=mono|c0=c0" : "pan=stereo|c0=c0|c1=c0") + "' -c:a " + c.codec);
    if (c.plainHeader) path = withPlainHeader(path);
    const Decoded d = decode(path, false);
    EXPECT_EQ(d.mime, c.mime);
    ASSERT_TRUE(d.eos);
    EXPECT_EQ(d.encoding, kAudioEncodingPcm16bit);
    EXPECT_EQ(d.channels, c.channels);
    EXPECT_EQ(d.rate, c.rate);
    EXPECT_EQ(d.left.size(), static_cast<size_t>(c.rate));
    const double expectedDb = 20 * std::log10(kToneAmplitude / std::sqrt(2.0));
    EXPECT_NEAR(dbfs(d.left, 0, d.left.size()), expectedDb, kMaxLevelErrorDb);
}

constexpr int kMusicRate = 48000;
constexpr int kVoiceRate = 8000;
INSTANTIATE_TEST_SUITE_P(
    Wav, RawPcmDecode,
    ::testing::Values(PcmCase{"S24PlainHeader", "pcm_s24le", true, "audio/raw", kMusicRate, 2},
                      PcmCase{"S24ExtensibleHeader", "pcm_s24le", false, "audio/raw", kMusicRate, 2},
                      PcmCase{"S32", "pcm_s32le", false, "audio/raw", kMusicRate, 2},
                      PcmCase{"U8Mono", "pcm_u8", false, "audio/raw", 22050, 1},
                      PcmCase{"MuLaw", "pcm_mulaw", false, "audio/g711-mlaw", kVoiceRate, 1},
                      PcmCase{"ALaw", "pcm_alaw", false, "audio/g711-alaw", kVoiceRate, 1}),
    [](const auto& info) { return std::string(info.param.name); });

// A 1 kHz tone with a gap at 1 s, encoded by libmp3lame with and without its LAME tag. With the tag, the encoder's
// delay comes before time 0 and its padding after the track's end: the gap is decoded at 1 s, both when the
// decoder cuts the delay itself and when, as in the engine, the samples before 0 are not decoded. Without the tag
// nothing is cut, as the ffmpeg tool cuts nothing there.
struct Mp3Case {
    int rate;
    bool lameTag;
    bool asEngine;
};
void PrintTo(const Mp3Case& c, std::ostream* os) {
    *os << c.rate << (c.lameTag ? " with" : " without") << " LAME tag" << (c.asEngine ? ", as the engine reads" : "");
}
class Mp3Delay : public ::testing::TestWithParam<Mp3Case> {};

TEST_P(Mp3Delay, GapIsDecodedAtItsPlace) {
    constexpr double kGapS = 1.0, kLengthS = 2.0;
    constexpr double kSearchFromS = 0.5;
    constexpr double kMaxOffsetS = 0.002;
    const Mp3Case& c = GetParam();
    const std::string name = "tone" + std::to_string(c.rate) + (c.lameTag ? "" : "-untagged") + ".mp3";
    const std::string path =
        make(name, "-f lavfi -i \"aevalsrc='if(between(t," + std::to_string(kGapS) + "," + std::to_string(kGapS + 0.1) +
                       "),0," + std::to_string(kToneAmplitude) + "*sin(2*PI*1000*t))':s=" + std::to_string(c.rate) +
                       ":d=" + std::to_string(kLengthS) + "\" -c:a libmp3lame -b:a 128k" +
                       (c.lameTag ? "" : " -write_xing 0"));
    const Decoded d = decode(path, c.asEngine);
    ASSERT_TRUE(d.eos);
    ASSERT_EQ(d.rate, c.rate);
    ASSERT_FALSE(d.left.empty());
    const double firstS = d.firstTimeUs / kUsPerSecond;
    const double gapS = firstS + gapStartS(d.left, c.rate, kSearchFromS - firstS);
    const std::vector<int16_t> reference = ffmpegDecoded(path);
    const double referenceGapS = gapStartS(reference, c.rate, kSearchFromS);
    // The tagged file's source gap is where the ffmpeg tool decodes it.
    if (c.lameTag) EXPECT_NEAR(referenceGapS, kGapS, kMaxOffsetS);
    EXPECT_NEAR(gapS, referenceGapS, kMaxOffsetS) << "first sample at " << firstS << " s";
    if (c.lameTag) {
        EXPECT_NEAR(d.durationUs / kUsPerSecond, kLengthS, kMaxOffsetS);
        if (!c.asEngine) {
            EXPECT_NEAR(firstS, 0, kMaxOffsetS);
            EXPECT_EQ(d.left.size(), reference.size());  // the delay and the padding cut, sample exact
        }
    } else {
        EXPECT_NEAR(firstS, 0, kMaxOffsetS);
        EXPECT_EQ(d.left.size(), reference.size());
    }
}

INSTANTIATE_TEST_SUITE_P(Files, Mp3Delay,
                         ::testing::Values(Mp3Case{44100, true, false}, Mp3Case{44100, true, true},
                                           Mp3Case{22050, true, false}, Mp3Case{22050, true, true},
                                           Mp3Case{44100, false, false}, Mp3Case{44100, false, true},
                                           Mp3Case{22050, false, false}, Mp3Case{22050, false, true}),
                         [](const auto& info) {
                             return std::to_string(info.param.rate) + (info.param.lameTag ? "Tagged" : "Untagged") +
                                    (info.param.asEngine ? "AsEngine" : "");
                         });

// An Opus codec delay (csd-1, nanoseconds) longer than a stream can state is cut as the longest one (the header's
// 16-bit pre-skip), never as what is left of it in 32 bits.
TEST(OpusDelay, BeyondTheHeaderIsCutAsTheLongestItCanBe) {
    constexpr int64_t kSeconds = 3;
    constexpr int64_t kMaxPreSkip = 65535;
    const std::string path = make("opus-3s.ogg", "-f lavfi -i sine=frequency=440:sample_rate=48000 -t " +
                                                     std::to_string(kSeconds) + " -c:a libopus -b:a 64k");
    ASSERT_FALSE(path.empty());
    const Decoded whole = decode(path, false);
    ASSERT_TRUE(whole.eos);
    // 2^32 + 100 samples at 48 kHz: in 32 bits only 100 are left.
    const int64_t delayNs = static_cast<int64_t>(((int64_t{1} << 32) + 100) * 1e9 / 48000.0 + 0.5);
    const Decoded cut = decode(path, false, [&](AMediaFormat* f) {
        AMediaFormat_setBuffer(f, "csd-1", &delayNs, sizeof(delayNs));
    });
    ASSERT_TRUE(cut.eos);
    EXPECT_NEAR(static_cast<double>(whole.left.size()) - static_cast<double>(cut.left.size()),
                static_cast<double>(kMaxPreSkip), 1000.0);
}

}  // namespace audio_decode_test
