// Turns a path and byte range into platform readers that pass from one track to the next. open
// finds or makes the entry for the file, and reader wraps an idle or new platform reader in a
// KeptReader. Stopping that wrapper leads back through keep, which may put the platform reader
// into the entry's idle map for a later call of reader. mLock guards the entries and each wrapper
// has its own lock for its reader; neither is held while a reader is stopped.
#define LOG_TAG "OpenedFiles"
#include "ROVivazevazo/Media/Track/OpenedFiles.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <log/log.h>
#include <media/stagefright/DataSourceFactory.h>
#include <media/stagefright/MediaErrors.h>
#include <media/stagefright/MediaExtractorFactory.h>
#include <platform/RegularFile.h>
#include <vector>

#include "ROVivazevazo/Common/MultimediaLog.h"

using android::IMediaSource;
using android::MediaBufferBase;
using android::MetaData;
using android::sp;
using android::status_t;

namespace ROVivazevazo {

namespace {

// A descriptor closed when it goes.
struct FdCloser {
    int fd = -1;
    ~FdCloser() {
        if (fd >= 0) ::close(fd);
    }
};

// Offset 0 with length 0 means the whole file, opened by its path; any other pair is opened as a
// range through a descriptor. A failed step gives null and drops what was opened so far.
std::shared_ptr<OpenedFiles::File> openFile(const std::string& path, int64_t offset, int64_t length) {
    auto file = std::make_shared<OpenedFiles::File>();
    if (offset != 0 || length != 0) {
        // The data source takes a copy of the descriptor. Only a regular file: a named pipe would block in open().
        FdCloser fd{platform::openRegularFile(path.c_str())};
        if (fd.fd < 0) return nullptr;
        file->dataSource = android::DataSourceFactory::getInstance()->CreateFromFd(fd.fd, offset, length);
    } else {
        file->dataSource = android::DataSourceFactory::getInstance()->CreateFromURI(nullptr, path.c_str());
    }
    if (file->dataSource == nullptr) return nullptr;
    file->extractor = android::MediaExtractorFactory::CreateFromService(file->dataSource, nullptr);
    if (file->extractor == nullptr) return nullptr;
    return file;
}

void stopAll(const std::vector<sp<IMediaSource>>& readers) {
    for (const sp<IMediaSource>& reader : readers) reader->stop();
}

}  // namespace

// Nanoseconds count too, so a file rewritten at the same size within one second can still be told
// apart.
bool OpenedFiles::Identity::operator==(const Identity& other) const {
    return device == other.device && inode == other.inode && size == other.size &&
           modified.tv_sec == other.modified.tv_sec && modified.tv_nsec == other.modified.tv_nsec;
}

// The reader a track gets: it forwards to the platform's reader, and its stop hands a reader that still reads well
// back to the files instead of closing it. Read on the decoder's looper, started and stopped by the track.
class OpenedFiles::KeptReader : public IMediaSource {
public:
    // `started` is true for a reader taken from the idle map. The format is fetched once here, so
    // getFormat still answers after stop has given the reader away.
    KeptReader(std::weak_ptr<OpenedFiles> owner, std::shared_ptr<const File> file, size_t track,
               const sp<IMediaSource>& reader, bool started)
        : mOwner(std::move(owner)),
          mFile(std::move(file)),
          mTrack(track),
          mFormat(reader->getFormat()),
          mReader(reader),
          mStarted(started) {}

    status_t start(MetaData* params) override {
        std::lock_guard<std::mutex> l(mLock);
        if (mReader == nullptr) return android::NO_INIT;
        // An idle reader arrives already running, so it is not started a second time and `params`
        // goes unused.
        if (mStarted) return android::OK;
        const status_t err = mReader->start(params);
        mStarted = err == android::OK;
        return err;
    }

    status_t stop() override {
        sp<IMediaSource> reader;
        bool keep = false;
        {
            std::lock_guard<std::mutex> l(mLock);
            reader = mReader;
            // From here the wrapper is empty: start, read and getSyncFrameTime return NO_INIT, and
            // a second stop does nothing. This keeps a finished track from moving a reader that
            // the next item already uses.
            mReader.clear();
            keep = mStarted && !mSpoilt.load();
            mStarted = false;
        }
        if (reader == nullptr) return android::OK;
        std::shared_ptr<OpenedFiles> owner = mOwner.lock();
        if (!keep || !owner) return reader->stop();
        owner->keep(mFile, mTrack, reader);
        return android::OK;
    }

    // A fresh copy each time, so a caller's changes do not reach mFormat.
    sp<MetaData> getFormat() override { return mFormat != nullptr ? new MetaData(*mFormat) : nullptr; }

    status_t read(MediaBufferBase** buffer, const ReadOptions* options) override {
        // The local reference keeps the reader alive when stop clears mReader on another thread
        // during the read, and mLock is not held while the read blocks.
        sp<IMediaSource> reader = current();
        if (reader == nullptr) {
            *buffer = nullptr;
            return android::NO_INIT;
        }
        const status_t err = reader->read(buffer, options);
        // End of stream does not spoil a reader, since the next item seeks it. Any other status
        // but OK does, and stop then closes the reader.
        if (err != android::OK && err != android::ERROR_END_OF_STREAM) mSpoilt = true;
        return err;
    }

    status_t getSyncFrameTime(const ReadOptions& options, int64_t* syncTimeUs) override {
        sp<IMediaSource> reader = current();
        return reader != nullptr ? reader->getSyncFrameTime(options, syncTimeUs) : android::NO_INIT;
    }

    status_t setZMFData(char* data[2], uint32_t count) override {
        // Data of one recording: the reader is not handed to another item.
        mSpoilt = true;
        sp<IMediaSource> reader = current();
        return reader != nullptr ? reader->setZMFData(data, count) : android::NO_INIT;
    }

protected:
    ~KeptReader() override = default;

private:
    sp<IMediaSource> current() {
        std::lock_guard<std::mutex> l(mLock);
        return mReader;
    }

    const std::weak_ptr<OpenedFiles> mOwner;
    // Keeps the extractor and data source alive after the entry is dropped, and is the key by
    // which keep finds the entry.
    const std::shared_ptr<const File> mFile;
    const size_t mTrack;
    const sp<MetaData> mFormat;
    std::mutex mLock;
    sp<IMediaSource> mReader;  // guarded by mLock
    bool mStarted = false;     // guarded by mLock
    // Atomic because read and setZMFData set it without holding mLock.
    std::atomic<bool> mSpoilt{false};
};

std::shared_ptr<const OpenedFiles::File> OpenedFiles::open(const std::string& path, int64_t offset, int64_t length) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return nullptr;
    // Taken before the file is opened: if the file is replaced in between, the entry carries the
    // old identity, and the next open sees the difference and opens it again.
    const Identity identity{st.st_dev, st.st_ino, st.st_size, st.st_mtim};
    std::vector<sp<IMediaSource>> dropped;
    std::unique_lock<std::mutex> l(mLock);
    for (auto it = mEntries.begin(); it != mEntries.end(); ++it) {
        if (it->path != path || it->offset != offset || it->length != length) continue;
        if (it->identity == identity) {
            mEntries.splice(mEntries.begin(), mEntries, it);
            return mEntries.front().file;
        }
        // Only collected here and stopped after the unlock, so that other tracks do not wait for
        // it. Readers still in use are not in the map; their own stop finds no entry and closes
        // them.
        for (auto& idle : it->idle) dropped.push_back(idle.second);
        mEntries.erase(it);
        break;
    }
    // Opened under the lock: the video and audio tracks of an item ask for the same file at once, and the later
    // one waits for the earlier one's parse instead of making its own.
    std::shared_ptr<const File> file = openFile(path, offset, length);
    // A failure is not stored, so the next call tries the file again.
    if (file) {
        mEntries.push_front(Entry{path, offset, length, identity, file, {}});
        // With 8 files kept, a ninth pushes out the one at the back, the least recently used.
        if (mEntries.size() > kKeptFiles) {
            for (auto& idle : mEntries.back().idle) dropped.push_back(idle.second);
            mEntries.pop_back();
        }
    }
    l.unlock();
    stopAll(dropped);
    if (!file) MM_LOGE("[%s] %s cannot open %s", path.c_str());
    return file;
}

sp<IMediaSource> OpenedFiles::reader(const std::shared_ptr<const File>& file, size_t track) {
    if (!file) return nullptr;
    sp<IMediaSource> reader;
    {
        std::lock_guard<std::mutex> l(mLock);
        for (Entry& entry : mEntries) {
            // Compared by pointer, not path, so a file that was opened anew never gets a reader of
            // its earlier contents.
            if (entry.file != file) continue;
            auto idle = entry.idle.find(track);
            if (idle != entry.idle.end()) {
                reader = idle->second;
                // Taken out of the map, so a reader has one user at a time; a second request for
                // the same track meanwhile gets a new one.
                entry.idle.erase(idle);
            }
            break;
        }
    }
    const bool started = reader != nullptr;
    if (!started) reader = file->extractor->getTrack(track);
    if (reader == nullptr) return nullptr;
    return new KeptReader(weak_from_this(), file, track, reader, started);
}

void OpenedFiles::keep(const std::shared_ptr<const File>& file, size_t track, const sp<IMediaSource>& reader) {
    {
        std::lock_guard<std::mutex> l(mLock);
        for (Entry& entry : mEntries) {
            if (entry.file != file) continue;
            // When two overlapping items read track 0 of one file, the first to stop leaves its
            // reader here; the emplace of the second fails and its reader is stopped below.
            if (entry.idle.emplace(track, reader).second) return;
            break;
        }
    }
    reader->stop();
}

}  // namespace ROVivazevazo
