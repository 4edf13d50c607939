// File-mode audio decoder: the first audio track of a file decoded with the platform codec; its PCM output goes
// unchanged to the manager's audio analysis thread through the shared queues.
#pragma once

#include <media/NdkMediaCodec.h>
#include <media/NdkMediaExtractor.h>
#include <media/NdkMediaFormat.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

namespace MediaContextAnalyzer {

struct SharedContext;

struct AudioData {
    int64_t reserved = 0;
    int64_t durationUs = 0;
    std::string mime;
    int32_t sampleRate = 0;
};

// Set up, stopped and closed by the manager's controlling thread; decodes on its own thread (`run`), which alone
// drives the codec and the extractor while it runs.
class AudioDecoder {
public:
    AudioDecoder();
    // `length` counts the path's bytes including its terminating NUL.
    AudioDecoder(SharedContext* sharedContext, const char* path, int length);
    ~AudioDecoder();
    AudioDecoder(const AudioDecoder&) = delete;
    AudioDecoder& operator=(const AudioDecoder&) = delete;

    // Opens the file, selects its first audio track and starts the codec; true when a codec runs.
    bool startDecoder();
    int run();
    void doDecode();
    void closeDecoder();
    void stopDecoder();
    void resetDecoder();
    void seekDecoder(int64_t timeUs);
    void releaseDecodedBuffer();
    AudioData getAudioData() const { return mAudioData; }
    AMediaFormat* getOutputFormat() const { return mFormat; }
    // True from construction until the decoding loop ends; read by the manager's audio analysis thread.
    bool isRunning() const { return mRunning.load(); }

private:
    std::atomic<bool> mRunning{true};
    AMediaCodec* mCodec = nullptr;
    AMediaExtractor* mExtractor = nullptr;
    AMediaFormat* mFormat = nullptr;
    char* mFilePath = nullptr;
    int32_t mFilePathLength = 0;
    AudioData mAudioData;
    bool mInputEos = false;
    bool mOutputEos = false;
    int64_t mOutputIndex = 0;
    SharedContext* mSharedContext = nullptr;
    std::thread mThread;
    // Orders run (on an analysis thread) against stopDecoder (on the controlling thread).
    std::mutex mThreadMutex;
    std::atomic<bool> mStop{false};
    int32_t mFd = -1;
};

}  // namespace MediaContextAnalyzer
