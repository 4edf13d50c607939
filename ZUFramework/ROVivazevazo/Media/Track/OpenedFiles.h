// The media files the tracks of one engine read, each opened and probed once: the items cut from one file share
// its extractor (with its data source), and the started readers of its tracks that finished items let go are kept
// for the next item of the same file and track, which then seeks instead of opening the file again. A file whose
// identity on disk (device, inode, size, modification time) changed is opened anew. Kept are the most recently
// used kKeptFiles files and one reader for each of their tracks. Any thread: the lists are locked.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <ctime>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <media/DataSource.h>
#include <media/IMediaExtractor.h>
#include <media/IMediaSource.h>

namespace ROVivazevazo {

class OpenedFiles : public std::enable_shared_from_this<OpenedFiles> {
public:
    static constexpr size_t kKeptFiles = 8;

    // One opened file (a byte range of it when the length is not 0), shared by the tracks that read it.
    struct File {
        android::sp<android::DataSource> dataSource;
        android::sp<android::IMediaExtractor> extractor;
    };

    // The file's extractor, shared with the tracks that opened it before, or opened now; null when it cannot be.
    std::shared_ptr<const File> open(const std::string& path, int64_t offset, int64_t length);
    // A reader of one of the file's tracks: a started one an earlier item let go, or a new one. Its stop keeps
    // it for the next item unless a read failed or the reader was given slow-motion data.
    android::sp<android::IMediaSource> reader(const std::shared_ptr<const File>& file, size_t track);

private:
    class KeptReader;
    struct Identity {
        dev_t device = 0;
        ino_t inode = 0;
        off_t size = 0;
        timespec modified{};
        bool operator==(const Identity& other) const;
    };
    struct Entry {
        std::string path;
        int64_t offset = 0;
        int64_t length = 0;
        Identity identity;
        std::shared_ptr<const File> file;
        std::map<size_t, android::sp<android::IMediaSource>> idle;  // started readers, one a track
    };

    // Keeps a started reader of a finished item, or stops it when its file is no longer kept or has one already.
    void keep(const std::shared_ptr<const File>& file, size_t track, const android::sp<android::IMediaSource>& reader);

    std::mutex mLock;
    std::list<Entry> mEntries;  // most recently used first
};

}  // namespace ROVivazevazo
