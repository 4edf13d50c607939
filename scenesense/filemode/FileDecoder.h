// The common part of the file-mode decoders: the file path, its descriptor and extractor, the platform codec and
// the decoding thread, with the file's opening, the thread's start and end, and the release of all of them.
#pragma once

#include <media/NdkMediaCodec.h>
#include <media/NdkMediaExtractor.h>
#include <media/NdkMediaFormat.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>

namespace MediaContextAnalyzer {

struct SharedContext;

// Set up, stopped and closed by the manager's controlling thread; the decoding thread alone drives the codec and
// the extractor while it runs.
class FileDecoder {
public:
    FileDecoder(const FileDecoder&) = delete;
    FileDecoder& operator=(const FileDecoder&) = delete;

    // Releases the format, the codec, the extractor and the file descriptor.
    virtual void closeDecoder();
    // Back to the file's start, the codec flushed.
    void resetDecoder();
    AMediaFormat* getOutputFormat() const { return mFormat; }

protected:
    FileDecoder();
    // `length` counts the path's bytes including its terminating NUL.
    FileDecoder(SharedContext* sharedContext, const char* path, int length);
    // Frees the path; the derived decoder ends the thread and closes first.
    virtual ~FileDecoder();

    // Opens the file into mFd and mExtractor, failures logged under `tag`; after a failure nothing stays open.
    bool openFile(const char* tag);
    // Starts `decode` on the decoding thread, unless the decoder was stopped or already runs.
    template <typename Decoder>
    void startThread(void (Decoder::*decode)()) {
        std::lock_guard<std::mutex> lock(mThreadMutex);
        // A decoder stopped before it ran stays stopped.
        if (!mStop && !mThread.joinable()) mThread = std::thread(decode, static_cast<Decoder*>(this));
    }
    // Asks the decoding thread to end and waits for it, unless called from it.
    void endThread();

    AMediaCodec* mCodec = nullptr;
    AMediaExtractor* mExtractor = nullptr;
    AMediaFormat* mFormat = nullptr;
    char* mFilePath = nullptr;
    int32_t mFilePathLength = 0;
    int32_t mFd = -1;
    SharedContext* mSharedContext = nullptr;
    bool mInputEos = false;
    bool mOutputEos = false;
    std::thread mThread;
    // Orders the thread's start (on an analysis thread) against the stop (on the controlling thread).
    std::mutex mThreadMutex;
    std::atomic<bool> mStop{false};
};

}  // namespace MediaContextAnalyzer
