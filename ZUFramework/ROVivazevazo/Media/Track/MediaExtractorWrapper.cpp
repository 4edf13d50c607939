// Opens one media file, logs the tracks it holds and settles on a single one, leaving that track's
// reader and the file's metadata for MediaTrack to pick up. create() gets its data source and
// extractor in one of three ways: from the shared opened files, from a descriptor over a byte
// range, or from the plain path. After that the three share the same steps. The result is carried
// by mTrackIndex, which stays -1 until a track matches.
#define LOG_TAG "MediaExtractorWrapper"
#include "ROVivazevazo/Media/Track/MediaExtractorWrapper.h"

#include <strings.h>
#include <unistd.h>

#include <cstring>
#include <log/log.h>
#include <media/stagefright/DataSourceFactory.h>
#include <media/stagefright/MediaDefs.h>
#include <media/stagefright/MediaExtractorFactory.h>
#include <platform/RegularFile.h>

using android::DataSourceFactory;
using android::MediaExtractorFactory;
using android::MetaData;
using android::sp;

namespace ROVivazevazo {

namespace {
constexpr const char* kModule = "ZU M/M";
}

MediaExtractorWrapper::MediaExtractorWrapper(std::shared_ptr<OpenedFiles> files) : mFiles(std::move(files)) {}

MediaExtractorWrapper::~MediaExtractorWrapper() {
    mFileMeta.clear();
    mTrack.clear();
    mExtractor.clear();
    mDataSource.clear();
    mFile.reset();
    closeFd();
}

// Compares only as many characters as the prefix has, so "video/" (6) accepts "video/avc" and
// "Video/hevc" alike, and a prefix of length zero accepts a non-null mime of any kind.
bool MediaExtractorWrapper::matchesMimePrefix(const char* mime, const char* prefix) {
    if (mime == nullptr || prefix == nullptr) return false;
    return strncasecmp(mime, prefix, strlen(prefix)) == 0;
}

// Setting mFd back to -1 turns a second call into a no-op, which matters because a failed
// create(), release() and the destructor can each come here for the same object.
void MediaExtractorWrapper::closeFd() {
    if (mFd < 0) return;
    ::close(mFd);
    mFd = -1;
}

// The returned string lives inside *meta, so the caller has to hold that reference for as long as
// it uses the mime. Both outputs are set before the null check, so a track without metadata yields
// a null mime and error 0.
const char* MediaExtractorWrapper::readTrack(size_t index, sp<MetaData>* meta, int32_t* errType) {
    *meta = mExtractor->getTrackMetaData(index);
    *errType = 0;
    const char* mime = nullptr;
    if (*meta == nullptr) return nullptr;
    (*meta)->findInt32(android::kKeyExtractorError, errType);
    if (!(*meta)->findCString(android::kKeyMIMEType, &mime)) mime = nullptr;
    return mime;
}

bool MediaExtractorWrapper::create(const std::string& path, const char* mimePrefix, int64_t fileOffset,
                                   int64_t fileLength, int32_t trackIndex) {
    const char* prefix = mimePrefix != nullptr ? mimePrefix : "";
    ALOGI("[%s] %s create filename = %s, fileOffset = %ld, fileLength = %ld, mime_type = %s, trackIndex = %d", kModule,
          "create", path.c_str(), static_cast<long>(fileOffset), static_cast<long>(fileLength), prefix, trackIndex);
    if (mFiles) {
        mFile = mFiles->open(path, fileOffset, fileLength);
        if (!mFile) {
            ALOGE("[%s] %s creating extractor is failed", kModule, "create");
            return false;
        }
        mDataSource = mFile->dataSource;
        mExtractor = mFile->extractor;
    } else if (fileOffset != 0 || fileLength != 0) {
        // Only a regular file: a named pipe would block this thread in open().
        mFd = platform::openRegularFile(path.c_str());
        if (mFd < 0) {
            ALOGE("[%s] %s unable to get srcFd = %d", kModule, "create", mFd);
            mFd = -1;
            return false;
        }
        mDataSource = DataSourceFactory::getInstance()->CreateFromFd(mFd, fileOffset, fileLength);
    } else {
        mDataSource = DataSourceFactory::getInstance()->CreateFromURI(nullptr, path.c_str());
    }
    if (mDataSource == nullptr) {
        ALOGE("[%s] %s creating datasource is failed", kModule, "create");
        return false;
    }
    if (mExtractor == nullptr) mExtractor = MediaExtractorFactory::CreateFromService(mDataSource, nullptr);
    if (mExtractor == nullptr) {
        ALOGE("[%s] %s creating extractor is failed", kModule, "create");
        mDataSource.clear();
        closeFd();
        return false;
    }
    mFileMeta = mExtractor->getMetaData();
    if (mFileMeta == nullptr) {
        ALOGE("[%s] %s can't get metadata", kModule, "create");
        mDataSource.clear();
        mExtractor.clear();
        closeFd();
        return false;
    }

    const size_t count = mExtractor->countTracks();
    ALOGI("[%s] %s track count = %zu", kModule, "create", count);
    // This pass only logs; nothing is selected here.
    for (size_t i = 0; i < count; ++i) {
        sp<MetaData> meta;
        int32_t errType = 0;
        const char* mime = readTrack(i, &meta, &errType);
        ALOGI("[%s] %s check tracks mime %s, track index %zu", kModule, "create", mime ? mime : "", i);
    }

    // With 3 tracks, index 2 is handled here, while -1 or 3 goes to the search below. A valid
    // index whose mime does not match is not replaced by another track: mTrackIndex is left as it
    // was and the final check decides.
    if (trackIndex >= 0 && static_cast<size_t>(trackIndex) < count) {
        sp<MetaData> meta;
        int32_t errType = 0;
        const char* mime = readTrack(static_cast<size_t>(trackIndex), &meta, &errType);
        if (errType != 0) {
            ALOGI("[%s] %s error from extractor :\terrType = %d", kModule, "create", errType);
            return false;
        }
        if (matchesMimePrefix(mime, prefix)) {
            ALOGI("[%s] %s found mime %s, track index %d", kModule, "create", mime, trackIndex);
            mTrack = trackAt(static_cast<size_t>(trackIndex));
            mTrackIndex = trackIndex;
            return true;
        }
    } else {
        for (size_t i = 0; i < mExtractor->countTracks(); ++i) {
            sp<MetaData> meta;
            int32_t errType = 0;
            const char* mime = readTrack(i, &meta, &errType);
            // Skipped rather than ending the search, so a later track can still match: with the
            // prefix "video/", a file holding video/dolby-vision and then video/hevc gives index
            // 1.
            if (mime != nullptr && strcasecmp(mime, android::MEDIA_MIMETYPE_VIDEO_DOLBY_VISION) == 0) {
                ALOGI("[%s] %s do not support dolby vision track ", kModule, "create");
                continue;
            }
            if (errType != 0) {
                ALOGI("[%s] %s error from extractor :\terrType = %d", kModule, "create", errType);
                continue;
            }
            if (matchesMimePrefix(mime, prefix)) {
                ALOGI("[%s] %s found mime %s, track index %zu", kModule, "create", mime, i);
                mTrack = trackAt(i);
                mTrackIndex = static_cast<int32_t>(i);
                break;
            }
        }
    }
    // The index decides, not mTrack: a null reader still counts as selected here, and
    // MediaTrack::setMediaSource tests getTrack() itself.
    if (mTrackIndex != -1) return true;
    ALOGI("[%s] %s couldn't find proper track mime_type %s", kModule, "create", prefix);
    closeFd();
    return false;
}

// mFile is set only when mFiles is, so the first branch does not meet a null mFiles.
sp<android::IMediaSource> MediaExtractorWrapper::trackAt(size_t index) {
    return mFile ? mFiles->reader(mFile, index) : mExtractor->getTrack(index);
}

void MediaExtractorWrapper::release() {
    mFile.reset();
    mDataSource.clear();
    mExtractor.clear();
    mTrack.clear();
    mFileMeta.clear();
    closeFd();
    ALOGI("[%s] %s out", kModule, "release");
}

}  // namespace ROVivazevazo
