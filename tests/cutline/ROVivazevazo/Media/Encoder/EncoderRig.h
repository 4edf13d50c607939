// Test rig of the encoder tests: an export context describing the encoder's output, an MP4 file with its muxer,
// frames drawn with the CPU on an encoder's input surface, and the packets of a written file read back.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <gui/Surface.h>
#include <system/graphics.h>
#include <ui/GraphicBuffer.h>
#include <unistd.h>

extern "C" {
#include <libavformat/avformat.h>
}

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "ROVivazevazo/Common/MultimediaContext.h"
#include "ROVivazevazo/Media/Encoder/MediaMuxerWrapper.h"
#include "ROVivazevazo/Storage/ExportInfo.h"
#include "ROVivazevazo/Storage/MediaTrackInfo.h"
#include "support/TestSupport.h"

namespace ROVivazevazo {
namespace encoderrig {

// The encoder's output at 30 fps; 10-bit HDR with the display colour type when `hdrDisplayColorType` is set.
inline std::shared_ptr<VideoTrackInfo> output(int codec, int width, int height, int bitrate,
                                              int hdrDisplayColorType = 0) {
    auto out = std::make_shared<VideoTrackInfo>();
    out->mCodecType = codec;
    out->mWidth = width;
    out->mHeight = height;
    out->mFramerate = 30;
    out->mBitrate = bitrate;
    if (hdrDisplayColorType != 0) {
        out->mBitDepth = 10;
        out->mIsHDRVideo = true;
        out->mDisplayColorType = hdrDisplayColorType;
    }
    return out;
}

// An initialised context whose export settings give this output.
inline std::shared_ptr<MultimediaContext> exportContext(const std::shared_ptr<VideoTrackInfo>& out) {
    auto context = std::make_shared<MultimediaContext>();
    context->initialize();
    context->getExportInfo()->setVideoTrackInfo(ExportInfo::OUTPUT, out);
    return context;
}

// An MP4 file in the test directory with its muxer; `start` adds one track and starts it, `finish` stops and closes.
struct Mp4File {
    explicit Mp4File(const std::string& name)
        : path(testsupport::tempDir() + "/" + name), fd(open(path.c_str(), O_CREAT | O_TRUNC | O_RDWR, 0644)) {
        EXPECT_GE(fd, 0) << path;
        EXPECT_EQ(muxer->initialize(fd, AMEDIAMUXER_OUTPUT_FORMAT_MPEG_4), 0);
    }
    ~Mp4File() {
        if (fd >= 0) close(fd);
    }
    // An H.264 track of this size; its index, or a negative error.
    ssize_t startVideo(int width, int height) {
        AMediaFormat* format = AMediaFormat_new();
        AMediaFormat_setString(format, AMEDIAFORMAT_KEY_MIME, "video/avc");
        AMediaFormat_setInt32(format, AMEDIAFORMAT_KEY_WIDTH, width);
        AMediaFormat_setInt32(format, AMEDIAFORMAT_KEY_HEIGHT, height);
        return start(format, true);
    }
    // A 48 kHz stereo AAC track, with its bit rate when given.
    ssize_t startAudio(int bitrate = 0) {
        AMediaFormat* format = AMediaFormat_new();
        AMediaFormat_setString(format, AMEDIAFORMAT_KEY_MIME, "audio/mp4a-latm");
        AMediaFormat_setInt32(format, AMEDIAFORMAT_KEY_SAMPLE_RATE, 48000);
        AMediaFormat_setInt32(format, AMEDIAFORMAT_KEY_CHANNEL_COUNT, 2);
        if (bitrate != 0) AMediaFormat_setInt32(format, AMEDIAFORMAT_KEY_BIT_RATE, bitrate);
        return start(format, false);
    }
    void finish() {
        EXPECT_EQ(muxer->stop(), 0);
        muxer->finalize();
        close(fd);
        fd = -1;
    }

    const std::string path;
    int fd;
    std::shared_ptr<MediaMuxerWrapper> muxer = MediaMuxerWrapper::Create();

private:
    ssize_t start(AMediaFormat* format, bool video) {
        const ssize_t track = video ? muxer->addVideoTrack(format, false) : muxer->addAudioTrack(format, false);
        AMediaFormat_delete(format);
        if (track >= 0) EXPECT_EQ(muxer->start(), 0);
        return track;
    }
};

// Connects to an encoder's input surface as the graphics engine does, for RGBA frames.
inline void connectRgba(ANativeWindow* window) {
    ASSERT_EQ(native_window_api_connect(window, NATIVE_WINDOW_API_EGL), android::OK);
    ASSERT_EQ(native_window_set_buffers_format(window, HAL_PIXEL_FORMAT_RGBA_8888), android::OK);
}

// Draws `count` frames, frame i of one byte value `fill(i)` at `timeNs(i)`; each draw waits until the surface has
// a buffer free when `waitForBuffer`, else expects one at once.
template <typename Time, typename Fill>
void drawFrames(ANativeWindow* window, int count, Time timeNs, Fill fill, bool waitForBuffer = true) {
    for (int i = 0; i < count; ++i) {
        ANativeWindowBuffer* anb = nullptr;
        int fence = -1;
        if (waitForBuffer) {
            ASSERT_TRUE(
                testsupport::waitUntil([&] { return window->dequeueBuffer(window, &anb, &fence) == android::OK; }));
        } else {
            ASSERT_EQ(window->dequeueBuffer(window, &anb, &fence), android::OK);
        }
        android::sp<android::GraphicBuffer> gb = android::GraphicBuffer::from(anb);
        std::memset(gb->cpuData(), fill(i), gb->cpuSize());
        native_window_set_buffers_timestamp(window, timeNs(i));
        ASSERT_EQ(window->queueBuffer(window, anb, -1), android::OK);
    }
}

// What a written file's first stream holds.
struct Packets {
    int count = 0;
    std::vector<int64_t> keyTimesMs;
    int width = 0;
};

inline Packets readPackets(const std::string& path) {
    Packets out;
    AVFormatContext* in = nullptr;
    EXPECT_EQ(avformat_open_input(&in, path.c_str(), nullptr, nullptr), 0) << path;
    if (in == nullptr) return out;
    EXPECT_GE(avformat_find_stream_info(in, nullptr), 0);
    AVPacket* packet = av_packet_alloc();
    while (av_read_frame(in, packet) == 0) {
        if (packet->flags & AV_PKT_FLAG_KEY)
            out.keyTimesMs.push_back(av_rescale_q(packet->pts, in->streams[0]->time_base, AVRational{1, 1000}));
        ++out.count;
        av_packet_unref(packet);
    }
    av_packet_free(&packet);
    out.width = in->streams[0]->codecpar->width;
    avformat_close_input(&in);
    return out;
}

}  // namespace encoderrig
}  // namespace ROVivazevazo
