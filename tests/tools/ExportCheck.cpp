// Checks an export of the sample timeline (java/demo SampleTimeline) against a reference computed here on the CPU
// from the same inputs: chosen frames by PSNR, the start and length of both tracks, and the pitch of the clip's
// tone inside its double-speed part.
//
// Timeline of clip length L (ms): the first clip [0, L) through the look-up table; a fade of 1 s centred on the cut
// (the outgoing clip darkens to black by the cut, the incoming one brightens from it); the second clip from L,
// its content [L/4, 3L/4) at twice the speed, so it lasts 3L/4; the picture over (L/4, 3L/4) with its opacity
// rising linearly from 0 to 1; music under all of it.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr double kMinPsnr = 35.0;
constexpr double kTransitionMs = 1000.0;
constexpr double kFastSpeed = 2.0;
constexpr int kLutSize = 512;
constexpr int kLutCells = 64;

int failures = 0;

void check(bool ok, const std::string& what) {
    std::printf("%s %s\n", ok ? "ok  " : "FAIL", what.c_str());
    if (!ok) ++failures;
}

std::string format(const char* fmt, double a, double b = 0.0, double c = 0.0) {
    char text[256];
    std::snprintf(text, sizeof text, fmt, a, b, c);
    return text;
}

// An RGB picture with an optional alpha plane, values 0..255.
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<float> rgb;    // width * height * 3
    std::vector<float> alpha;  // width * height, empty when opaque
    double ptsMs = 0.0;
    double durationMs = 0.0;
};

float clamp255(double v) { return static_cast<float>(std::min(255.0, std::max(0.0, v))); }

// 8-bit 4:2:0 in limited range, BT.709 unless tagged BT.601; RGB and RGBA pictures as they are.
bool toPicture(const AVFrame* frame, Picture& out) {
    out.width = frame->width;
    out.height = frame->height;
    const size_t pixels = static_cast<size_t>(frame->width) * static_cast<size_t>(frame->height);
    out.rgb.assign(pixels * 3, 0.0f);
    out.alpha.clear();
    const auto format = static_cast<AVPixelFormat>(frame->format);
    if (format == AV_PIX_FMT_YUV420P || format == AV_PIX_FMT_YUVJ420P) {
        const bool bt601 = frame->colorspace == AVCOL_SPC_BT470BG || frame->colorspace == AVCOL_SPC_SMPTE170M;
        const bool full = format == AV_PIX_FMT_YUVJ420P || frame->color_range == AVCOL_RANGE_JPEG;
        const double kr = bt601 ? 0.299 : 0.2126;
        const double kb = bt601 ? 0.114 : 0.0722;
        const double kg = 1.0 - kr - kb;
        for (int y = 0; y < frame->height; ++y) {
            for (int x = 0; x < frame->width; ++x) {
                const double luma = frame->data[0][y * frame->linesize[0] + x];
                const double cb = frame->data[1][(y / 2) * frame->linesize[1] + x / 2] - 128.0;
                const double cr = frame->data[2][(y / 2) * frame->linesize[2] + x / 2] - 128.0;
                const double yn = full ? luma / 255.0 : (luma - 16.0) / 219.0;
                const double cbn = cb / (full ? 255.0 : 224.0);
                const double crn = cr / (full ? 255.0 : 224.0);
                const double r = yn + 2.0 * (1.0 - kr) * crn;
                const double b = yn + 2.0 * (1.0 - kb) * cbn;
                const double g = (yn - kr * r - kb * b) / kg;
                float* p = &out.rgb[(static_cast<size_t>(y) * frame->width + x) * 3];
                p[0] = clamp255(r * 255.0);
                p[1] = clamp255(g * 255.0);
                p[2] = clamp255(b * 255.0);
            }
        }
        return true;
    }
    if (format == AV_PIX_FMT_RGB24 || format == AV_PIX_FMT_RGBA) {
        const int channels = format == AV_PIX_FMT_RGBA ? 4 : 3;
        if (channels == 4) out.alpha.assign(pixels, 0.0f);
        for (int y = 0; y < frame->height; ++y) {
            const uint8_t* row = frame->data[0] + y * frame->linesize[0];
            for (int x = 0; x < frame->width; ++x) {
                const size_t i = static_cast<size_t>(y) * frame->width + x;
                for (int c = 0; c < 3; ++c) out.rgb[i * 3 + c] = row[x * channels + c];
                if (channels == 4) out.alpha[i] = row[x * channels + 3] / 255.0f;
            }
        }
        return true;
    }
    std::fprintf(stderr, "unsupported pixel format %d\n", frame->format);
    return false;
}

// Decodes one stream of a file, handing every frame with its time to the visitor until it returns false.
template <typename Visitor>
bool decode(const std::string& path, AVMediaType type, Visitor visit) {
    AVFormatContext* format = nullptr;
    if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0) return false;
    bool ok = avformat_find_stream_info(format, nullptr) >= 0;
    const int index = ok ? av_find_best_stream(format, type, -1, -1, nullptr, 0) : -1;
    AVCodecContext* codec = nullptr;
    if (index >= 0) {
        const AVStream* stream = format->streams[index];
        codec = avcodec_alloc_context3(avcodec_find_decoder(stream->codecpar->codec_id));
        ok = codec && avcodec_parameters_to_context(codec, stream->codecpar) >= 0 &&
             avcodec_open2(codec, codec->codec, nullptr) >= 0;
    } else {
        ok = false;
    }
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    bool more = ok;
    const AVRational base = index >= 0 ? format->streams[index]->time_base : AVRational{1, 1};
    auto drain = [&]() {
        while (more && avcodec_receive_frame(codec, frame) >= 0) {
            const int64_t pts = frame->best_effort_timestamp;
            more = visit(*frame, pts == AV_NOPTS_VALUE ? 0.0 : pts * av_q2d(base) * 1000.0,
                         frame->pkt_duration * av_q2d(base) * 1000.0);
            av_frame_unref(frame);
        }
    };
    while (more && av_read_frame(format, packet) >= 0) {
        if (packet->stream_index == index) {
            avcodec_send_packet(codec, packet);
            drain();
        }
        av_packet_unref(packet);
    }
    if (more) {
        avcodec_send_packet(codec, nullptr);
        drain();
    }
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&codec);
    avformat_close_input(&format);
    return ok;
}

// The frame shown at the time: the last one that starts at or before it.
bool frameAt(const std::string& path, double ms, Picture& out) {
    bool found = false;
    bool ok = decode(path, AVMEDIA_TYPE_VIDEO, [&](const AVFrame& frame, double pts, double duration) {
        if (found && pts > ms + 0.5) return false;
        found = toPicture(&frame, out);
        out.ptsMs = pts;
        out.durationMs = duration;
        return found;
    });
    return ok && found;
}

// The look-up table as the filter reads it: 64 slices of 64 x 64 along blue, 8 x 8 of them, filtered linearly
// inside a slice and mixed between the two nearest slices.
struct LookUpTable {
    Picture table;

    void sample(double u, double v, double out[3]) const {
        const double x = std::min(kLutSize - 1.0, std::max(0.0, u * kLutSize - 0.5));
        const double y = std::min(kLutSize - 1.0, std::max(0.0, v * kLutSize - 0.5));
        const int x0 = static_cast<int>(x);
        const int y0 = static_cast<int>(y);
        const int x1 = std::min(x0 + 1, kLutSize - 1);
        const int y1 = std::min(y0 + 1, kLutSize - 1);
        const double fx = x - x0;
        const double fy = y - y0;
        for (int c = 0; c < 3; ++c) {
            auto at = [&](int px, int py) { return table.rgb[(static_cast<size_t>(py) * kLutSize + px) * 3 + c]; };
            out[c] = (at(x0, y0) * (1 - fx) + at(x1, y0) * fx) * (1 - fy) + (at(x0, y1) * (1 - fx) + at(x1, y1) * fx) * fy;
        }
    }

    void apply(float* rgb) const {
        const double r = rgb[0] / 255.0;
        const double g = rgb[1] / 255.0;
        const double b = std::min(0.99, std::max(0.01, rgb[2] / 255.0)) * (kLutCells - 1);
        const double texel = 0.5 / kLutSize;
        const double x = std::min(0.123, std::max(0.001, texel + (0.125 - texel) * r));
        const double y = std::min(0.123, std::max(0.001, texel + (0.125 - texel) * g));
        double first[3];
        double second[3];
        const double s1 = std::floor(b);
        const double s2 = std::ceil(b);
        sample(std::fmod(s1, 8.0) * 0.125 + x, std::floor(s1 / 8.0) * 0.125 + y, first);
        sample(std::fmod(s2, 8.0) * 0.125 + x, std::floor(s2 / 8.0) * 0.125 + y, second);
        const double w = b - s1;
        for (int c = 0; c < 3; ++c) rgb[c] = clamp255(first[c] * (1 - w) + second[c] * w);
    }
};

struct Timeline {
    std::string first;
    std::string second;
    Picture picture;
    LookUpTable look;
    double clipMs = 0.0;

    double totalMs() const { return clipMs + secondMs(); }
    double secondMs() const { return clipMs - (clipMs / 2.0) * (1.0 - 1.0 / kFastSpeed); }
    // Content time of the second clip at a time of its item.
    double secondContentMs(double itemMs) const {
        const double fastStart = clipMs / 4.0;
        const double fastEnd = fastStart + (clipMs / 2.0) / kFastSpeed;
        if (itemMs < fastStart) return itemMs;
        if (itemMs < fastEnd) return fastStart + (itemMs - fastStart) * kFastSpeed;
        return itemMs + (clipMs / 2.0) * (1.0 - 1.0 / kFastSpeed);
    }

    bool render(double ms, Picture& out) const {
        const bool inFirst = ms < clipMs;
        if (!frameAt(inFirst ? first : second, inFirst ? ms : secondContentMs(ms - clipMs), out)) return false;
        const size_t pixels = static_cast<size_t>(out.width) * static_cast<size_t>(out.height);
        if (inFirst) {
            for (size_t i = 0; i < pixels; ++i) look.apply(&out.rgb[i * 3]);
        }
        const double w = std::min(1.0, std::max(0.0, (ms - (clipMs - kTransitionMs / 2.0)) / kTransitionMs));
        if (w > 0.0 && w < 1.0) {
            const double gain = w < 0.5 ? 1.0 - 2.0 * w : 2.0 * w - 1.0;
            for (float& v : out.rgb) v = clamp255(v * gain);
        }
        if (ms > clipMs / 4.0 && ms < clipMs * 3.0 / 4.0 && picture.width == out.width &&
            picture.height == out.height) {
            const double opacity = (ms - clipMs / 4.0) / (clipMs / 2.0);
            for (size_t i = 0; i < pixels; ++i) {
                const double a = opacity * (picture.alpha.empty() ? 1.0 : picture.alpha[i]);
                for (int c = 0; c < 3; ++c) {
                    out.rgb[i * 3 + c] = clamp255(out.rgb[i * 3 + c] * (1.0 - a) + picture.rgb[i * 3 + c] * a);
                }
            }
        }
        return true;
    }
};

double psnr(const Picture& a, const Picture& b) {
    if (a.rgb.size() != b.rgb.size() || a.rgb.empty()) return 0.0;
    double sum = 0.0;
    for (size_t i = 0; i < a.rgb.size(); ++i) {
        const double d = a.rgb[i] - b.rgb[i];
        sum += d * d;
    }
    const double mse = sum / static_cast<double>(a.rgb.size());
    return mse <= 1e-12 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

// Amplitude of the frequency in the samples (a sine of amplitude A gives about A), Hann-windowed.
double amplitude(const std::vector<float>& samples, size_t begin, size_t end, double hz, double rate) {
    double re = 0.0;
    double im = 0.0;
    double weight = 0.0;
    const double n = static_cast<double>(end - begin);
    for (size_t i = begin; i < end; ++i) {
        const double k = static_cast<double>(i - begin);
        const double window = 0.5 - 0.5 * std::cos(2.0 * M_PI * k / n);
        const double phase = 2.0 * M_PI * hz * static_cast<double>(i) / rate;
        re += samples[i] * window * std::cos(phase);
        im += samples[i] * window * std::sin(phase);
        weight += window;
    }
    return 2.0 * std::sqrt(re * re + im * im) / weight;
}

// The strongest frequency of the range, in 5 Hz steps.
double peak(const std::vector<float>& samples, size_t begin, size_t end, double low, double high, double rate) {
    double best = low;
    double bestAmplitude = -1.0;
    for (double hz = low; hz <= high; hz += 5.0) {
        const double a = amplitude(samples, begin, end, hz, rate);
        if (a > bestAmplitude) {
            bestAmplitude = a;
            best = hz;
        }
    }
    return best;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 9) {
        std::fprintf(stderr,
                     "usage: %s <export.mp4> <first.mp4> <second.mp4> <picture.png> <look.png> <clip-ms> "
                     "<tone-hz of the second clip> <music-hz>\n",
                     argv[0]);
        return 2;
    }
    const std::string exported = argv[1];
    Timeline timeline;
    timeline.first = argv[2];
    timeline.second = argv[3];
    timeline.clipMs = std::atof(argv[6]);
    const double toneHz = std::atof(argv[7]);
    const double musicHz = std::atof(argv[8]);
    if (!frameAt(argv[4], 0.0, timeline.picture) || !frameAt(argv[5], 0.0, timeline.look.table) ||
        timeline.look.table.width != kLutSize || timeline.look.table.height != kLutSize) {
        std::fprintf(stderr, "cannot read the picture or the look-up table\n");
        return 1;
    }

    // Video: every frame's time, then chosen frames against the reference.
    std::vector<double> times;
    double videoEnd = 0.0;
    if (!decode(exported, AVMEDIA_TYPE_VIDEO, [&](const AVFrame&, double pts, double duration) {
            times.push_back(pts);
            videoEnd = std::max(videoEnd, pts + duration);
            return true;
        }) || times.empty()) {
        std::fprintf(stderr, "cannot decode the video of %s\n", exported.c_str());
        return 1;
    }
    std::sort(times.begin(), times.end());
    const double frameMs = videoEnd / static_cast<double>(times.size());
    const double L = timeline.clipMs;
    const struct {
        const char* name;
        double ms;
    } probes[] = {
        {"inside the first clip", L / 8.0},
        {"on the picture at half opacity", L / 2.0},
        {"fading out", L - kTransitionMs / 4.0},
        {"fading in", L + kTransitionMs / 4.0},
        {"after the double-speed part", L + L * 5.0 / 8.0},
    };
    for (const auto& probe : probes) {
        const double shown = *std::min_element(times.begin(), times.end(), [&](double a, double b) {
            return std::fabs(a - probe.ms) < std::fabs(b - probe.ms);
        });
        Picture actual;
        Picture expected;
        const bool ok = frameAt(exported, shown, actual) && timeline.render(shown, expected);
        const double db = ok ? psnr(actual, expected) : 0.0;
        check(ok && db >= kMinPsnr, std::string(probe.name) + format(" (%.0f ms): PSNR %.1f dB", shown, db));
    }

    // Audio: decoded after the edit list's skip, mixed to mono.
    std::vector<float> mono;
    double audioStart = -1.0;
    double rate = 0.0;
    if (!decode(exported, AVMEDIA_TYPE_AUDIO, [&](const AVFrame& frame, double pts, double) {
            if (audioStart < 0.0) audioStart = pts;
            rate = frame.sample_rate;
            const int channels = frame.ch_layout.nb_channels;
            for (int i = 0; i < frame.nb_samples; ++i) {
                double sum = 0.0;
                for (int c = 0; c < channels; ++c) {
                    sum += frame.format == AV_SAMPLE_FMT_FLTP ? reinterpret_cast<const float*>(frame.data[c])[i]
                                                              : 0.0;
                }
                mono.push_back(static_cast<float>(sum / channels));
            }
            return true;
        }) || mono.empty() || rate <= 0.0) {
        std::fprintf(stderr, "cannot decode the audio of %s\n", exported.c_str());
        return 1;
    }
    const double audioEnd = audioStart + mono.size() * 1000.0 / rate;
    // Frame times are whole milliseconds, so a frame lasts up to a millisecond more than the nominal interval.
    const double slack = frameMs + 1.0;
    check(times.front() == 0.0, format("video starts at %.1f ms", times.front()));
    check(std::fabs(audioStart) < 1.0, format("audio starts at %.1f ms", audioStart));
    check(std::fabs(audioEnd - videoEnd) <= slack, format("audio ends at %.1f ms, video at %.1f ms", audioEnd, videoEnd));
    // Every frame of the timeline is written, so the video's length misses the timeline's by less than half a frame.
    check(std::fabs(videoEnd - timeline.totalMs()) < frameMs / 2.0,
          format("video lasts %.1f ms for a timeline of %.1f ms", videoEnd, timeline.totalMs()));

    // The tone keeps its pitch at double speed, and the music plays under it.
    auto window = [&](double fromMs, double toMs) {
        return std::make_pair(static_cast<size_t>(std::max(0.0, fromMs - audioStart) * rate / 1000.0),
                              std::min(mono.size(), static_cast<size_t>((toMs - audioStart) * rate / 1000.0)));
    };
    const double fastFrom = L + L / 4.0;
    const double fastTo = L + L / 2.0;
    const auto fast = window(fastFrom + 40.0, fastTo - 40.0);
    const double heard = peak(mono, fast.first, fast.second, toneHz * 0.6, toneHz * 2.6, rate);
    check(std::fabs(heard - toneHz) <= toneHz * 0.02,
          format("tone at double speed heard at %.0f Hz (recorded at %.0f Hz)", heard, toneHz));
    const auto early = window(L / 8.0, L / 4.0);
    const double music = amplitude(mono, early.first, early.second, musicHz, rate);
    const double musicFast = amplitude(mono, fast.first, fast.second, musicHz, rate);
    check(music > 0.01 && musicFast > 0.01,
          format("music at %.0f Hz: amplitude %.3f in the first clip, %.3f in the fast part", musicHz, music, musicFast));
    return failures == 0 ? 0 : 1;
}
