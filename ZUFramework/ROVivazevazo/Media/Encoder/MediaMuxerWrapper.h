// One MP4 muxer on the caller's file descriptor, through which an export reaches its file. The player sets it up
// and stops it; the encoder processor (or the pass-through renderer) writes video and the audio export renderer
// writes AAC, each from its own thread; the last sample time of each track gives the export position. No lock of
// its own: the platform muxer takes writes to different tracks from different threads, and the last-sample
// times are atomics written by one thread per track.
#pragma once

#include <media/NdkMediaCodec.h>
#include <media/NdkMediaFormat.h>
#include <media/NdkMediaMuxer.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace ROVivazevazo {

class MediaMuxerWrapper {
public:
    static constexpr int kError = -10000;
    static constexpr uint32_t kFlagCodecConfig = 2;

    // What the player hands to the video encoder processor with the muxer.
    struct writerInfo {
        int32_t size = 0;
        int32_t flags = 0;
        int64_t presentationTimeUs = 0;
        int32_t videoTrackIndex = -1;
    };

    static std::shared_ptr<MediaMuxerWrapper> Create();
    // A sample description with offset 0; the caller deletes it.
    static AMediaCodecBufferInfo* createMediaBufferInfo(int32_t size, int64_t presentationTimeUs, uint32_t flags);

    MediaMuxerWrapper();
    ~MediaMuxerWrapper();
    MediaMuxerWrapper(const MediaMuxerWrapper&) = delete;
    MediaMuxerWrapper& operator=(const MediaMuxerWrapper&) = delete;

    int initialize(int fd, OutputFormat format);
    ssize_t addVideoTrack(const AMediaFormat* format, bool isRewrite);
    ssize_t addAudioTrack(const AMediaFormat* format, bool isRewrite);
    int setOrientationHint(int degrees);
    int start();
    int writeSampleData(size_t trackIndex, const uint8_t* data, const AMediaCodecBufferInfo* info);
    int writeVideoSampleData(const uint8_t* data, const AMediaCodecBufferInfo* info);
    int writeAudioSampleData(const uint8_t* data, const AMediaCodecBufferInfo* info);
    int stop();
    int finalize();

    int64_t getLastVideoSampleTimeUs() const { return mLastVideoSampleTimeUs.load(); }
    int64_t getLastVideoSampleTimeMs() const { return mLastVideoSampleTimeMs.load(); }
    int64_t getLastAudioSampleTimeMs() const { return mLastAudioSampleTimeMs.load(); }
    // The export position (ms): the slower of the encoded tracks, or the one that is not passed through; from 0
    // on and never falling. Any thread.
    int64_t getLastMediaSampleTimeMs() const;
    int32_t getVideoTrackIndex() const { return mVideoTrackIndex.load(); }
    // Writes the platform muxer refused since the start: an export with any is not a finished file.
    int getWriteFailureCount() const { return mWriteFailures.load(); }
    int32_t getAudioTrackIndex() const { return mAudioTrackIndex.load(); }

private:
    ssize_t addTrack(const AMediaFormat* format, bool isRewrite, std::atomic<int32_t>* index, bool* rewrite,
                     const char* operation);

    AMediaMuxer* mAndroidMediaMuxer = nullptr;
    std::atomic<int32_t> mAudioTrackIndex{-1};
    std::atomic<int32_t> mVideoTrackIndex{-1};
    std::atomic<int64_t> mLastVideoSampleTimeUs{0};
    std::atomic<int64_t> mLastAudioSampleTimeUs{0};
    std::atomic<int64_t> mLastVideoSampleTimeMs{0};
    std::atomic<int64_t> mLastAudioSampleTimeMs{0};
    mutable std::atomic<int64_t> mShownPositionMs{0};  // the highest position returned since the start
    std::atomic<int> mWriteFailures{0};
    bool mIsAudioRewrite = false;
    bool mIsVideoRewrite = false;
};

}  // namespace ROVivazevazo
