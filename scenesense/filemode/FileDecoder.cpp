/*
 * Holds the resources the file decoders share and releases them in one place. openFile provides
 * the descriptor and extractor, and the derived decoder adds the codec and format. endThread has
 * to finish before closeDecoder, which frees what the decoding thread uses.
 */
#include "filemode/FileDecoder.h"

#include <cstdlib>
#include <unistd.h>

#include "filemode/MediaFileSource.h"

namespace MediaContextAnalyzer {

FileDecoder::FileDecoder() : mFilePath(copyFilePath(nullptr, 0)) {}

FileDecoder::FileDecoder(SharedContext* sharedContext, const char* path, int length)
    : mFilePath(copyFilePath(path, length)), mFilePathLength(length), mSharedContext(sharedContext) {}

FileDecoder::~FileDecoder() { std::free(mFilePath); }

bool FileDecoder::openFile(const char* tag) {
    const int opened = openMediaFile(tag, mFilePath, mFilePathLength, &mFd, &mExtractor);
    if (opened == kMediaFileOk) return true;
    if (opened != kMediaFileOpenFailed) closeDecoder();
    return false;
}

void FileDecoder::endThread() {
    mStop = true;
    // A thread cannot join itself, so a call from the decoding thread only sets the flag.
    if (mThread.joinable() && mThread.get_id() != std::this_thread::get_id()) mThread.join();
}

void FileDecoder::closeDecoder() {
    // Each handle is reset once released, so a second call, as from a destructor after an explicit
    // close, finds nothing to free.
    if (mFormat != nullptr) {
        AMediaFormat_delete(mFormat);
        mFormat = nullptr;
    }
    if (mCodec != nullptr) {
        AMediaCodec_stop(mCodec);
        AMediaCodec_delete(mCodec);
        mCodec = nullptr;
    }
    if (mExtractor != nullptr) {
        AMediaExtractor_delete(mExtractor);
        mExtractor = nullptr;
    }
    if (mFd >= 0) {
        ::close(mFd);
        mFd = -1;
    }
}

void FileDecoder::resetDecoder() {
    if (mExtractor != nullptr) AMediaExtractor_seekTo(mExtractor, 0, AMEDIAEXTRACTOR_SEEK_CLOSEST_SYNC);
    if (mCodec != nullptr) AMediaCodec_flush(mCodec);
    // With these flags left set, a decoding loop would feed nothing or end at once. mStop is not
    // cleared, so a stopped decoder stays stopped.
    mInputEos = false;
    mOutputEos = false;
}

}  // namespace MediaContextAnalyzer
