// File-mode audio decoder: the first audio track of a file decoded with the platform codec; its PCM output goes
// unchanged to the manager's audio analysis thread through the shared queues.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "filemode/FileDecoder.h"

namespace MediaContextAnalyzer {

struct AudioData {
    int64_t reserved = 0;
    int64_t durationUs = 0;
    std::string mime;
    int32_t sampleRate = 0;
};

// Decodes on its own thread (`run`).
class AudioDecoder : public FileDecoder {
public:
    AudioDecoder() = default;
    AudioDecoder(SharedContext* sharedContext, const char* path, int length)
        : FileDecoder(sharedContext, path, length) {}
    ~AudioDecoder() override;

    // Opens the file, selects its first audio track and starts the codec; true when a codec runs.
    bool startDecoder();
    int run();
    void doDecode();
    void stopDecoder();
    void seekDecoder(int64_t timeUs);
    void releaseDecodedBuffer();
    AudioData getAudioData() const { return mAudioData; }
    // True from construction until the decoding loop ends; read by the manager's audio analysis thread.
    bool isRunning() const { return mRunning.load(); }

private:
    std::atomic<bool> mRunning{true};
    AudioData mAudioData;
    int64_t mOutputIndex = 0;
};

}  // namespace MediaContextAnalyzer
