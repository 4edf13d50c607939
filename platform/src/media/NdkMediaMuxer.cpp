// Stands in for the platform's NDK muxer: libavformat's MP4 writer over the caller's descriptor.
#include <media/NdkMediaMuxer.h>

#define LOG_TAG "AMediaMuxer"
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <functional>
#include <fcntl.h>
#include <log/log.h>
#include <media/stagefright/MediaCodecConstants.h>
#include <media/stagefright/foundation/ABuffer.h>
#include <media/stagefright/foundation/MediaDefs.h>
#include <mutex>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/display.h>
}

#include "FFmpegUtils.h"
#include "NdkFormatPriv.h"

using namespace android;

namespace {

constexpr int kIoBufferBytes = 256 * 1024;
constexpr AVRational kMicroseconds = {1, 1000000};
// Samples kept while a track's configuration is missing, before the header is written anyway.
constexpr size_t kMaxPendingBytes = 64 * 1024 * 1024;
// Video samples held back to find decoding times: deeper reordering than this (in samples) is not
// expected from an encoder or a camera recording.
constexpr size_t kReorderWindowSamples = 16;

struct Pending {
    size_t track;
    std::vector<uint8_t> data;
    int64_t timeUs;
    uint32_t flags;
};

struct Track {
    sp<AMessage> format;
    AVCodecID codec = AV_CODEC_ID_NONE;
    bool video = false;
    std::vector<uint8_t> config;
    bool hasConfig = false;
    AVStream* stream = nullptr;
    int64_t lastDts = INT64_MIN;  // in the stream's time base
    // Video: samples in decoding order not yet written, and a min-heap of the presentation times (us)
    // not yet given out as decoding times.
    std::deque<Pending> reorder;
    std::vector<int64_t> unusedTimesUs;
    int64_t reorderDelayUs = -1;  // fixed from the first samples
    int64_t lastDurationUs = 0;
};

// The muxer's descriptor and the first error met on it: the writer does not check every seek, so a
// failure is kept here and fails the file. The file starts where the descriptor stood when it was given:
// the writer's positions are counted from there.
struct Output {
    int fd = -1;
    int error = 0;       // errno of the first failed write or seek
    off_t start = 0;     // the descriptor's position when given (0 for one that cannot seek)
    int64_t pos = 0;     // the writer's position, from `start`
    int64_t end = 0;     // the end of what was written, from `start`
};

int ioWrite(void* opaque, uint8_t* buf, int size) {
    auto* out = static_cast<Output*>(opaque);
    int done = 0;
    while (done < size) {
        ssize_t n = ::write(out->fd, buf + done, static_cast<size_t>(size - done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (out->error == 0) out->error = n < 0 ? errno : EIO;
            return AVERROR(EIO);
        }
        done += static_cast<int>(n);
        out->pos += n;
        out->end = std::max(out->end, out->pos);
    }
    return size;
}

// The writer seeks from the start of its stream only (avio turns a relative seek into an absolute one).
int64_t ioSeek(void* opaque, int64_t offset, int whence) {
    auto* out = static_cast<Output*>(opaque);
    if (whence & AVSEEK_SIZE) return out->end;
    if ((whence & ~AVSEEK_FORCE) != SEEK_SET) return AVERROR(EINVAL);
    if (lseek(out->fd, out->start + offset, SEEK_SET) < 0) {
        if (out->error == 0) out->error = errno;
        return AVERROR(errno);
    }
    out->pos = offset;
    return offset;
}

// A regular file ends where the writer's output ends: a descriptor onto an older, longer file (opened for
// writing without truncating it) would keep that file's bytes after the new one. Other kinds are left alone.
int cutToWrittenEnd(const Output& out) {
    struct stat st;
    if (fstat(out.fd, &st) != 0) return errno;
    if (!S_ISREG(st.st_mode) || st.st_size <= out.start + out.end) return 0;
    while (ftruncate(out.fd, out.start + out.end) != 0) {
        if (errno != EINTR) return errno;
    }
    return 0;
}

AVCodecID codecOfMime(const AString& mime) {
    if (mime.equalsIgnoreCase(MEDIA_MIMETYPE_VIDEO_AVC)) return AV_CODEC_ID_H264;
    if (mime.equalsIgnoreCase(MEDIA_MIMETYPE_VIDEO_HEVC)) return AV_CODEC_ID_HEVC;
    if (mime.equalsIgnoreCase(MEDIA_MIMETYPE_VIDEO_MPEG4)) return AV_CODEC_ID_MPEG4;
    if (mime.equalsIgnoreCase(MEDIA_MIMETYPE_VIDEO_H263)) return AV_CODEC_ID_H263;
    if (mime.equalsIgnoreCase(MEDIA_MIMETYPE_AUDIO_AAC)) return AV_CODEC_ID_AAC;
    if (mime.equalsIgnoreCase(MEDIA_MIMETYPE_DATA_TIMED_META)) return AV_CODEC_ID_BIN_DATA;
    return AV_CODEC_ID_NONE;
}

// Box-form configuration (avcC/hvcC) becomes start-code form, so the writer also converts the samples.
std::vector<uint8_t> normalizeConfig(AVCodecID codec, const uint8_t* data, size_t size) {
    std::vector<uint8_t> out(data, data + size);
    if (size > 0 && data[0] == 1) {
        std::vector<uint8_t> sps, pps;
        if (codec == AV_CODEC_ID_H264 && platform::media::avccToCsd(data, size, &sps, &pps)) {
            sps.insert(sps.end(), pps.begin(), pps.end());
            return sps;
        }
        if (codec == AV_CODEC_ID_HEVC && platform::media::hvccToCsd(data, size, &sps)) return sps;
    }
    return out;
}

}  // namespace

// Every entry point takes `lock`: tracks are written from several threads.
struct AMediaMuxer {
    std::mutex lock;
    Output out;
    AVFormatContext* fmt = nullptr;
    AVIOContext* avio = nullptr;
    std::vector<Track> tracks;
    std::deque<Pending> pending;
    size_t pendingBytes = 0;
    int orientation = 0;
    bool started = false;
    bool headerWritten = false;
    bool stopped = false;
    bool failed = false;  // the file cannot be finished: every later call fails

    ~AMediaMuxer() {
        if (fmt) {
            avformat_free_context(fmt);
        }
        if (avio) {
            av_freep(&avio->buffer);
            avio_context_free(&avio);
        }
        if (out.fd >= 0) ::close(out.fd);
    }

    media_status_t writeHeaderLocked();
    // Writes what is held back and the end of the file; the status of stop but for the cut of the file.
    media_status_t finishLocked();
    // AMEDIA_OK, or the failure of a write (which fails the muxer).
    media_status_t checkOutputLocked(int err, const char* what);
    media_status_t writePacketLocked(size_t track, const uint8_t* data, size_t size, int64_t timeUs, uint32_t flags);
    media_status_t writeOldestLocked(Track& t);
    media_status_t flushReorderLocked();
    media_status_t writeStreamLocked(Track& t, const uint8_t* data, size_t size, int64_t ptsUs, int64_t dtsUs,
                                     int64_t durationUs, uint32_t flags);
};

media_status_t AMediaMuxer::finishLocked() {
    if (writeHeaderLocked() != AMEDIA_OK) return AMEDIA_ERROR_IO;
    const media_status_t flushed = flushReorderLocked();
    if (failed) return AMEDIA_ERROR_IO;
    int err = av_write_trailer(fmt);
    if (err >= 0) avio_flush(avio);
    if (checkOutputLocked(err, "the end of the file") != AMEDIA_OK) return AMEDIA_ERROR_IO;
    // As the platform's MP4 writer, a track that got no sample makes the file malformed.
    for (size_t i = 0; i < tracks.size(); ++i) {
        if (tracks[i].lastDts == INT64_MIN) {
            ALOGE("track %zu has no samples: the file is malformed", i);
            return AMEDIA_ERROR_MALFORMED;
        }
    }
    return flushed;
}

media_status_t AMediaMuxer::checkOutputLocked(int err, const char* what) {
    if (err >= 0 && out.error == 0 && (avio == nullptr || avio->error >= 0)) return AMEDIA_OK;
    char buf[128];
    ALOGE("cannot write %s: %s", what,
          out.error != 0 ? strerror(out.error)
                         : platform::media::ffmpegError(err < 0 ? err : avio->error, buf, sizeof(buf)));
    failed = true;
    return AMEDIA_ERROR_IO;
}

// Adds the streams and writes the header, once: after a failure the muxer stays failed.
media_status_t AMediaMuxer::writeHeaderLocked() {
    if (failed) return AMEDIA_ERROR_IO;
    if (headerWritten) return AMEDIA_OK;
    AVDictionary* meta = nullptr;
    for (Track& t : tracks) {
        AVStream* st = avformat_new_stream(fmt, nullptr);
        if (!st) {
            av_dict_free(&meta);
            failed = true;
            return AMEDIA_ERROR_UNKNOWN;
        }
        t.stream = st;
        AVCodecParameters* par = st->codecpar;
        par->codec_id = t.codec;
        int32_t v;
        if (t.video) {
            par->codec_type = AVMEDIA_TYPE_VIDEO;
            // HEVC with every parameter set in the sample entry, as all common players accept.
            if (t.codec == AV_CODEC_ID_HEVC) par->codec_tag = MKTAG('h', 'v', 'c', '1');
            par->width = t.format->findInt32("width", &v) ? v : 0;
            par->height = t.format->findInt32("height", &v) ? v : 0;
            st->time_base = kMicroseconds;
            float fps = 0;
            if (t.format->findAsFloat("frame-rate", &fps) && fps > 0) st->avg_frame_rate = av_d2q(fps, 100000);
            int32_t range = 0, standard = 0, transfer = 0;
            t.format->findInt32("color-range", &range);
            t.format->findInt32("color-standard", &standard);
            t.format->findInt32("color-transfer", &transfer);
            platform::media::ffmpegColorsFromPlatform(range, standard, transfer, &par->color_range,
                                                      &par->color_primaries, &par->color_trc, &par->color_space);
            if (orientation != 0) {
                auto* matrix = reinterpret_cast<int32_t*>(
                    av_stream_new_side_data(st, AV_PKT_DATA_DISPLAYMATRIX, sizeof(int32_t) * 9));
                // Written so that readers (libavformat included) turn the picture clockwise by `orientation`.
                if (matrix) av_display_rotation_set(matrix, orientation);
            }
        } else if (t.codec == AV_CODEC_ID_BIN_DATA) {
            par->codec_type = AVMEDIA_TYPE_DATA;
            st->time_base = kMicroseconds;
        } else {
            par->codec_type = AVMEDIA_TYPE_AUDIO;
            par->sample_rate = t.format->findInt32("sample-rate", &v) ? v : 48000;
            av_channel_layout_default(&par->ch_layout, t.format->findInt32("channel-count", &v) ? v : 2);
            par->frame_size = 1024;
            st->time_base = AVRational{1, par->sample_rate};
        }
        if (t.format->findInt32("bitrate", &v)) par->bit_rate = v;
        if (!t.config.empty()) {
            par->extradata = static_cast<uint8_t*>(av_mallocz(t.config.size() + AV_INPUT_BUFFER_PADDING_SIZE));
            memcpy(par->extradata, t.config.data(), t.config.size());
            par->extradata_size = static_cast<int>(t.config.size());
        }
        AString s;
        if (t.format->findInt32("param-meta-recording-mode", &v)) av_dict_set_int(&meta, "com.cutline.recording-mode", v, 0);
        if (t.format->findInt32("param-meta-author", &v)) av_dict_set_int(&meta, "com.cutline.author", v, 0);
        if (t.format->findString("param-meta-brand-model-name", &s)) {
            av_dict_set(&meta, "com.cutline.brand-model-name", s.c_str(), 0);
        }
        if (t.format->findString("param-meta-lens-info", &s)) av_dict_set(&meta, "com.cutline.lens-info", s.c_str(), 0);
    }
    if (meta) {
        av_dict_copy(&fmt->metadata, meta, 0);
        av_dict_free(&meta);
    }
    AVDictionary* opts = nullptr;
    av_dict_set(&opts, "movflags", "use_metadata_tags", 0);
    int err = avformat_write_header(fmt, &opts);
    av_dict_free(&opts);
    if (err >= 0) avio_flush(avio);  // a descriptor that takes nothing fails here, not at the end
    if (checkOutputLocked(err, "the header") != AMEDIA_OK) return AMEDIA_ERROR_IO;
    headerWritten = true;
    media_status_t result = AMEDIA_OK;
    while (!pending.empty()) {
        Pending p = std::move(pending.front());
        pending.pop_front();
        const media_status_t st = writePacketLocked(p.track, p.data.data(), p.data.size(), p.timeUs, p.flags);
        if (result == AMEDIA_OK) result = st;
        if (failed) break;
    }
    pending.clear();
    pendingBytes = 0;
    return result;
}

// Video samples arrive in decoding order with presentation times only. Their decoding times are the
// presentation times sorted, moved back by the stream's reordering delay so that no sample is decoded
// after it is shown; the sorting needs a window of samples, held in the track until it is full.
media_status_t AMediaMuxer::writePacketLocked(size_t track, const uint8_t* data, size_t size, int64_t timeUs,
                                              uint32_t flags) {
    Track& t = tracks[track];
    if (!t.video) return writeStreamLocked(t, data, size, timeUs, timeUs, 0, flags | BUFFER_FLAG_KEY_FRAME);
    t.reorder.push_back({track, std::vector<uint8_t>(data, data + size), timeUs, flags});
    t.unusedTimesUs.push_back(timeUs);
    std::push_heap(t.unusedTimesUs.begin(), t.unusedTimesUs.end(), std::greater<int64_t>());
    return t.reorder.size() > kReorderWindowSamples ? writeOldestLocked(t) : AMEDIA_OK;
}

media_status_t AMediaMuxer::writeOldestLocked(Track& t) {
    if (t.reorderDelayUs < 0) {
        // The largest distance by which a sorted time runs ahead of the sample it goes to.
        std::vector<int64_t> sorted(t.unusedTimesUs);
        std::sort(sorted.begin(), sorted.end());
        t.reorderDelayUs = 0;
        for (size_t i = 0; i < t.reorder.size(); ++i) {
            t.reorderDelayUs = std::max(t.reorderDelayUs, sorted[i] - t.reorder[i].timeUs);
        }
    }
    Pending p = std::move(t.reorder.front());
    t.reorder.pop_front();
    std::pop_heap(t.unusedTimesUs.begin(), t.unusedTimesUs.end(), std::greater<int64_t>());
    const int64_t dtsUs = t.unusedTimesUs.back() - t.reorderDelayUs;
    t.unusedTimesUs.pop_back();
    // The distance to the next decoding time; the last sample repeats the one before.
    if (!t.unusedTimesUs.empty()) {
        t.lastDurationUs = std::max<int64_t>(t.unusedTimesUs.front() - t.reorderDelayUs - dtsUs, 0);
    }
    return writeStreamLocked(t, p.data.data(), p.data.size(), p.timeUs, dtsUs, t.lastDurationUs, p.flags);
}

media_status_t AMediaMuxer::flushReorderLocked() {
    media_status_t result = AMEDIA_OK;
    for (Track& t : tracks) {
        while (!t.reorder.empty()) {
            media_status_t err = writeOldestLocked(t);
            if (err != AMEDIA_OK) result = err;
        }
    }
    return result;
}

media_status_t AMediaMuxer::writeStreamLocked(Track& t, const uint8_t* data, size_t size, int64_t ptsUs,
                                              int64_t dtsUs, int64_t durationUs, uint32_t flags) {
    AVPacket* pkt = av_packet_alloc();
    if (!pkt) return AMEDIA_ERROR_UNKNOWN;
    if (av_new_packet(pkt, static_cast<int>(size)) < 0) {
        av_packet_free(&pkt);
        return AMEDIA_ERROR_UNKNOWN;
    }
    memcpy(pkt->data, data, size);
    pkt->stream_index = t.stream->index;
    int64_t pts = av_rescale_q(ptsUs, kMicroseconds, t.stream->time_base);
    int64_t dts = av_rescale_q(dtsUs, kMicroseconds, t.stream->time_base);
    // Decoding times strictly increase and never pass the presentation time, which is never changed: a
    // decoding time is moved up just enough after equal times, and a sample that would then be decoded
    // after it is shown (reordering deeper than the first samples showed) is refused.
    if (t.lastDts != INT64_MIN && dts <= t.lastDts) dts = t.lastDts + 1;
    if (pts < dts) {
        av_packet_free(&pkt);
        ALOGE("sample at %lld us of track %d is out of order, not written", static_cast<long long>(ptsUs),
              t.stream->index);
        return AMEDIA_ERROR_MALFORMED;
    }
    t.lastDts = dts;
    pkt->pts = pts;
    pkt->dts = dts;
    pkt->duration = av_rescale_q(durationUs, kMicroseconds, t.stream->time_base);
    if (flags & BUFFER_FLAG_KEY_FRAME) pkt->flags |= AV_PKT_FLAG_KEY;
    int err = av_interleaved_write_frame(fmt, pkt);
    av_packet_free(&pkt);
    return checkOutputLocked(err, "a sample");
}

extern "C" {

AMediaMuxer* AMediaMuxer_new(int fd, OutputFormat format) {
    if (format != AMEDIAMUXER_OUTPUT_FORMAT_MPEG_4 && format != AMEDIAMUXER_OUTPUT_FORMAT_THREE_GPP) return nullptr;
    int flags = fd >= 0 ? fcntl(fd, F_GETFL) : -1;
    if (flags < 0 || (flags & O_ACCMODE) == O_RDONLY) {
        ALOGE("the descriptor is not writable");
        return nullptr;
    }
    auto* m = new AMediaMuxer;
    m->out.fd = fcntl(fd, F_DUPFD_CLOEXEC, 0);
    m->out.start = std::max<off_t>(lseek(fd, 0, SEEK_CUR), 0);
    if (m->out.fd < 0 || avformat_alloc_output_context2(&m->fmt, nullptr,
                                                    format == AMEDIAMUXER_OUTPUT_FORMAT_MPEG_4 ? "mp4" : "3gp",
                                                    nullptr) < 0) {
        delete m;
        return nullptr;
    }
    auto* buffer = static_cast<uint8_t*>(av_malloc(kIoBufferBytes));
    m->avio = avio_alloc_context(buffer, kIoBufferBytes, 1, &m->out, nullptr, ioWrite, ioSeek);
    if (!m->avio) {
        av_free(buffer);
        delete m;
        return nullptr;
    }
    m->fmt->pb = m->avio;
    m->fmt->flags |= AVFMT_FLAG_CUSTOM_IO;
    return m;
}

media_status_t AMediaMuxer_delete(AMediaMuxer* m) {
    if (!m) return AMEDIA_ERROR_INVALID_OBJECT;
    if (m->started && !m->stopped) AMediaMuxer_stop(m);
    delete m;
    return AMEDIA_OK;
}

media_status_t AMediaMuxer_setLocation(AMediaMuxer* m, float latitude, float longitude) {
    if (!m) return AMEDIA_ERROR_INVALID_OBJECT;
    std::lock_guard<std::mutex> l(m->lock);
    if (m->started) return AMEDIA_ERROR_INVALID_OPERATION;
    char iso[64];
    snprintf(iso, sizeof(iso), "%+08.4f%+09.4f/", static_cast<double>(latitude), static_cast<double>(longitude));
    av_dict_set(&m->fmt->metadata, "location", iso, 0);
    return AMEDIA_OK;
}

media_status_t AMediaMuxer_setOrientationHint(AMediaMuxer* m, int degrees) {
    if (!m) return AMEDIA_ERROR_INVALID_OBJECT;
    std::lock_guard<std::mutex> l(m->lock);
    if (m->started) return AMEDIA_ERROR_INVALID_OPERATION;
    if (degrees != 0 && degrees != 90 && degrees != 180 && degrees != 270) return AMEDIA_ERROR_INVALID_PARAMETER;
    m->orientation = degrees;
    return AMEDIA_OK;
}

ssize_t AMediaMuxer_addTrack(AMediaMuxer* m, const AMediaFormat* format) {
    if (!m || !format) return AMEDIA_ERROR_INVALID_PARAMETER;
    std::lock_guard<std::mutex> l(m->lock);
    if (m->started) return AMEDIA_ERROR_INVALID_OPERATION;
    sp<AMessage> msg = platform::media::formatMessage(const_cast<AMediaFormat*>(format))->dup();
    AString mime;
    if (!msg->findString("mime", &mime)) return AMEDIA_ERROR_INVALID_PARAMETER;
    Track t;
    t.format = msg;
    t.codec = codecOfMime(mime);
    if (t.codec == AV_CODEC_ID_NONE) return AMEDIA_ERROR_UNSUPPORTED;
    t.video = mime.startsWithIgnoreCase("video/");
    for (const char* name : {"csd-0", "csd-1"}) {
        sp<ABuffer> csd;
        if (msg->findBuffer(name, &csd) && csd != nullptr) {
            std::vector<uint8_t> c = normalizeConfig(t.codec, csd->data(), csd->size());
            t.config.insert(t.config.end(), c.begin(), c.end());
            t.hasConfig = true;
        }
    }
    if (t.codec == AV_CODEC_ID_BIN_DATA) t.hasConfig = true;
    m->tracks.push_back(std::move(t));
    return static_cast<ssize_t>(m->tracks.size() - 1);
}

media_status_t AMediaMuxer_start(AMediaMuxer* m) {
    if (!m) return AMEDIA_ERROR_INVALID_OBJECT;
    std::lock_guard<std::mutex> l(m->lock);
    if (m->started || m->tracks.empty()) return AMEDIA_ERROR_INVALID_OPERATION;
    m->started = true;
    bool allConfigured = true;
    for (const Track& t : m->tracks) allConfigured = allConfigured && t.hasConfig;
    return allConfigured ? m->writeHeaderLocked() : AMEDIA_OK;
}

media_status_t AMediaMuxer_writeSampleData(AMediaMuxer* m, size_t trackIdx, const uint8_t* data,
                                           const AMediaCodecBufferInfo* info) {
    if (!m || !info) return AMEDIA_ERROR_INVALID_PARAMETER;
    std::lock_guard<std::mutex> l(m->lock);
    if (!m->started || m->stopped) return AMEDIA_ERROR_INVALID_OPERATION;
    if (m->failed) return AMEDIA_ERROR_IO;
    if (trackIdx >= m->tracks.size() || info->offset < 0 || info->size < 0) return AMEDIA_ERROR_INVALID_PARAMETER;
    if (info->size == 0) return AMEDIA_OK;  // empty frames and end-of-stream markers carry nothing
    if (!data) return AMEDIA_ERROR_INVALID_PARAMETER;
    const uint8_t* bytes = data + info->offset;
    const size_t size = static_cast<size_t>(info->size);
    Track& t = m->tracks[trackIdx];
    if (info->flags & BUFFER_FLAG_CODEC_CONFIG) {
        if (m->headerWritten) return AMEDIA_OK;  // a new encoder's configuration after a resume
        t.config = normalizeConfig(t.codec, bytes, size);
        t.hasConfig = true;
        bool allConfigured = true;
        for (const Track& x : m->tracks) allConfigured = allConfigured && x.hasConfig;
        return allConfigured ? m->writeHeaderLocked() : AMEDIA_OK;
    }
    if (!m->headerWritten) {
        m->pending.push_back({trackIdx, std::vector<uint8_t>(bytes, bytes + size), info->presentationTimeUs, info->flags});
        m->pendingBytes += size;
        return m->pendingBytes > kMaxPendingBytes ? m->writeHeaderLocked() : AMEDIA_OK;
    }
    return m->writePacketLocked(trackIdx, bytes, size, info->presentationTimeUs, info->flags);
}

media_status_t AMediaMuxer_stop(AMediaMuxer* m) {
    if (!m) return AMEDIA_ERROR_INVALID_OBJECT;
    std::lock_guard<std::mutex> l(m->lock);
    if (!m->started || m->stopped) return AMEDIA_ERROR_INVALID_OPERATION;
    m->stopped = true;
    const media_status_t finished = m->finishLocked();
    // Also after a failure: what the file held before must not stay behind what was written.
    if (const int cut = cutToWrittenEnd(m->out)) {
        ALOGE("cannot cut the file to its end at %lld bytes: %s", static_cast<long long>(m->out.start + m->out.end),
              strerror(cut));
        return AMEDIA_ERROR_IO;
    }
    return finished;
}

}  // extern "C"
