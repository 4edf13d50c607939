// Prints an MP4's streams and, per track, every sample's pts, dts, duration (in the track's time base) and key
// flag, one line each. Encoded sizes are left out so that the text only changes when the timing does.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/pixdesc.h>
#include <libavutil/samplefmt.h>
}

#include <cinttypes>
#include <cstdio>
#include <string>
#include <vector>

// Gathers sample lines in one string per track and prints them after all the track headers,
// because packets of different tracks arrive interleaved. Returns 2 on wrong usage and 1 when the
// file cannot be read.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <file.mp4>\n", argv[0]);
        return 2;
    }
    AVFormatContext* format = nullptr;
    // The null context makes avformat_open_input allocate one, and the short circuit keeps
    // avformat_find_stream_info from running after a failed open.
    if (avformat_open_input(&format, argv[1], nullptr, nullptr) < 0 ||
        avformat_find_stream_info(format, nullptr) < 0) {
        std::fprintf(stderr, "cannot read %s\n", argv[1]);
        return 1;
    }
    std::vector<std::string> samples(format->nb_streams);
    for (unsigned i = 0; i < format->nb_streams; ++i) {
        const AVStream* stream = format->streams[i];
        const AVCodecParameters* p = stream->codecpar;
        std::printf("track %u %s codec=%s time_base=%d/%d", i, av_get_media_type_string(p->codec_type),
                    avcodec_get_name(p->codec_id), stream->time_base.num, stream->time_base.den);
        if (p->codec_type == AVMEDIA_TYPE_VIDEO) {
            // The name is null for a format the library does not know, and passing null to %s is
            // undefined, hence the "none" fallback.
            const char* pix = av_get_pix_fmt_name(static_cast<AVPixelFormat>(p->format));
            std::printf(" size=%dx%d pix_fmt=%s profile=%d level=%d frame_rate=%d/%d", p->width, p->height,
                        pix ? pix : "none", p->profile, p->level, stream->avg_frame_rate.num,
                        stream->avg_frame_rate.den);
        } else if (p->codec_type == AVMEDIA_TYPE_AUDIO) {
            std::printf(" sample_rate=%d channels=%d profile=%d frame_size=%d", p->sample_rate,
                        p->ch_layout.nb_channels, p->profile, p->frame_size);
        }
        std::printf("\n");
    }
    AVPacket* packet = av_packet_alloc();
    // Packets are demuxed and not decoded, so each track's lines follow the stored order.
    while (av_read_frame(format, packet) >= 0) {
        // The longest line fits: 28 characters of fixed text, three 64-bit numbers of up to 20
        // characters each and the terminator make 89 bytes.
        char line[128];
        std::snprintf(line, sizeof line, "  pts=%" PRId64 " dts=%" PRId64 " duration=%" PRId64 " key=%d\n",
                      packet->pts, packet->dts, packet->duration, (packet->flags & AV_PKT_FLAG_KEY) ? 1 : 0);
        samples[static_cast<size_t>(packet->stream_index)] += line;
        // Releases the payload but keeps the packet itself for the next read.
        av_packet_unref(packet);
    }
    av_packet_free(&packet);
    for (unsigned i = 0; i < format->nb_streams; ++i) std::printf("track %u samples\n%s", i, samples[i].c_str());
    avformat_close_input(&format);
    return 0;
}
