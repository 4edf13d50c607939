// Opens one media file through the platform extractor and selects one elementary track of it, by mime prefix
// or index; with the engine's opened files, the file's extractor is shared and the track's reader may be one an
// earlier item let go. Owned by one track and used on that track's thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <media/DataSource.h>
#include <media/IMediaExtractor.h>
#include <media/IMediaSource.h>
#include <media/stagefright/MetaData.h>

#include "ROVivazevazo/Media/Track/OpenedFiles.h"

namespace ROVivazevazo {

class MediaExtractorWrapper {
public:
    explicit MediaExtractorWrapper(std::shared_ptr<OpenedFiles> files = nullptr);
    // Closes a descriptor that release() did not.
    ~MediaExtractorWrapper();
    MediaExtractorWrapper(const MediaExtractorWrapper&) = delete;
    MediaExtractorWrapper& operator=(const MediaExtractorWrapper&) = delete;

    // A non-zero offset or length opens the file and reads that byte range of it; true when a track is selected.
    bool create(const std::string& path, const char* mimePrefix, int64_t fileOffset, int64_t fileLength,
                int32_t trackIndex);
    android::sp<android::IMediaSource> getTrack() const { return mTrack; }
    android::sp<android::MetaData> getFileMeta() const { return mFileMeta; }
    int32_t getTrackIndex() const { return mTrackIndex; }
    // Drops every platform object and closes the descriptor; the track index stays.
    void release();

    // The whole prefix, case ignored; a null mime never matches.
    static bool matchesMimePrefix(const char* mime, const char* prefix);

private:
    void closeFd();
    android::sp<android::IMediaSource> trackAt(size_t index);
    // The track's mime (null when absent) and its 'kerr' (0 when absent).
    const char* readTrack(size_t index, android::sp<android::MetaData>* meta, int32_t* errType);

    const std::shared_ptr<OpenedFiles> mFiles;
    std::shared_ptr<const OpenedFiles::File> mFile;
    android::sp<android::DataSource> mDataSource;
    android::sp<android::IMediaExtractor> mExtractor;
    android::sp<android::IMediaSource> mTrack;
    android::sp<android::MetaData> mFileMeta;
    int32_t mTrackIndex = -1;
    int32_t mFd = -1;
};

}  // namespace ROVivazevazo
