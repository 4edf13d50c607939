// Opens a descriptor, an address or a ready data source, picks its first usable video track and
// feeds that track's compressed units to a consumer through a packet queue. Opening, seeking and
// reading run as messages on one looper thread, which keeps the track's reads in sequence. A
// dequeue that leaves the queue short posts a read request, and the looper then adds up to two
// units. Calls that need an answer, such as a seek, post a message and wait for the reply. The
// order is setDataSource, prepareAsync, the prepared notification, then start; a seek before the
// first start is refused.
#define LOG_TAG "GenericFrameSource"
#include "source/GenericFrameSource.h"

#include <cutils/properties.h>
#include <binder/IServiceManager.h>
#include <datasource/PlayerServiceDataSourceFactory.h>
#include <datasource/PlayerServiceFileSource.h>
#include <log/log.h>
#include <media/IMediaExtractorService.h>
#include <media/stagefright/InterfaceUtils.h>
#include <media/stagefright/MediaDefs.h>
#include <media/stagefright/MediaErrors.h>
#include <media/stagefright/MediaExtractorFactory.h>
#include <media/stagefright/Utils.h>
#include <media/stagefright/foundation/ADebug.h>
#include <zmf/ZmfStream.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

namespace android {

namespace {

constexpr status_t kUnknownError = INT32_MIN;
constexpr status_t kWouldBlock = -EWOULDBLOCK;
constexpr status_t kInfoFormatChanged = -1012;
constexpr int32_t kAllFlags = 15;
constexpr size_t kUnitsPerRead = 2;
// Compared with the count left after a dequeue: taking one of 4 queued units leaves 3, which posts
// a read that brings the queue back to 5.
constexpr size_t kReadAheadLowWater = 4;
constexpr size_t kZmfBlockBytes = 50;
constexpr const char* kZmfDefault = "DEFAULT";

bool startsWithNoCase(const char* s, const char* prefix) { return strncasecmp(s, prefix, strlen(prefix)) == 0; }

// Resets the number after closing, so a second call does nothing and cannot close a descriptor
// that has since been given the same number.
void closeFd(int* fd) {
    if (*fd >= 0) ::close(*fd);
    *fd = -1;
}

// A read-only stream over [begin, end) of a descriptor it owns, read with pread so that no file offset moves.
struct WindowStream {
    int fd;
    int64_t begin;
    int64_t end;
    // Counted from begin, not from the start of the file; read adds begin to it for pread.
    int64_t pos;

    static ssize_t read(void* cookie, char* buf, size_t size) {
        auto* w = static_cast<WindowStream*>(cookie);
        const int64_t left = w->end - w->pos;
        if (left <= 0) return 0;
        if (static_cast<int64_t>(size) > left) size = static_cast<size_t>(left);
        ssize_t n;
        // A signal can interrupt pread before it has moved any data, so that case is tried again
        // instead of being reported as a read error.
        do {
            n = pread(w->fd, buf, size, w->begin + w->pos);
        } while (n < 0 && errno == EINTR);
        if (n > 0) w->pos += n;
        return n;
    }
    // Moves pos and hands the new position back through offset, as a cookie stream requires. With
    // begin 100 and end 600, SEEK_END with -20 gives 480, which is byte 580 of the file.
    static int seek(void* cookie, off64_t* offset, int whence) {
        auto* w = static_cast<WindowStream*>(cookie);
        int64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? w->pos : w->end - w->begin;
        // A target before the window's start fails and leaves pos as it was; with a base of 500,
        // -500 is accepted and -501 is refused.
        if (*offset < -base) return -1;
        w->pos = base + *offset;
        *offset = w->pos;
        return 0;
    }
    // Runs from fclose, so closing the stream also closes the descriptor and frees the window.
    // Neither may be used afterwards.
    static int close(void* cookie) {
        auto* w = static_cast<WindowStream*>(cookie);
        ::close(w->fd);
        delete w;
        return 0;
    }
};

}  // namespace

GenericFrameSource::GenericFrameSource(const sp<AMessage>& notify) : FrameSource(notify) { resetDataSource(); }

GenericFrameSource::~GenericFrameSource() {
    if (mLooper != nullptr) {
        // The handler is unregistered and the looper stopped before the fields are reset, so no
        // message is still working on descriptors that are about to be closed.
        mLooper->unregisterHandler(id());
        mLooper->stop();
    }
    resetDataSource();
}

void GenericFrameSource::resetDataSource() {
    mHTTPService.clear();
    {
        // disconnect may copy this pointer from another thread at the same moment, hence the lock.
        std::lock_guard<std::mutex> lock(mDisconnectLock);
        mHttpSource.clear();
    }
    mUri.clear();
    mUriHeaders.clear();
    closeFd(&mFd);
    closeFd(&mZmfFd);
    mStarted = false;
    mNeverStarted = true;
    mOffset = 0;
    mLength = 0;
}

// Keeps a duplicate, so the caller still owns its descriptor and may close it at once. Nothing is
// opened or checked here; a bad source shows up as the error of the prepared notification.
status_t GenericFrameSource::setDataSource(int fd, int64_t offset, int64_t length) {
    resetDataSource();
    mFd = fd >= 0 ? fcntl(fd, F_DUPFD_CLOEXEC, 0) : -1;
    mOffset = offset;
    mLength = length;
    return OK;
}

status_t GenericFrameSource::setDataSource(const sp<IMediaHTTPService>& httpService, const char* url,
                                           const KeyedVector<String8, String8>* headers) {
    resetDataSource();
    mHTTPService = httpService;
    mUri.setTo(url);
    if (headers != nullptr) mUriHeaders = *headers;
    return OK;
}

// A source set this way makes onPrepareAsync skip the whole creation step and go straight to the
// extractor.
status_t GenericFrameSource::setDataSource(const sp<DataSource>& source) {
    resetDataSource();
    mDataSource = source;
    return OK;
}

void GenericFrameSource::prepareAsync() {
    // The looper is made on the first call and kept for later ones. The handler must be registered
    // before the message is built, because a message finds its looper through its handler.
    if (mLooper == nullptr) {
        mLooper = new ALooper;
        mLooper->setName("GenericFrameSourceLooper");
        mLooper->start(false, false, PRIORITY_DEFAULT);
        mLooper->registerHandler(this);
    }
    (new AMessage(kWhatPrepareAsync, this))->post();
}

void GenericFrameSource::onPrepareAsync() {
    // Duplicated first, because mFd is closed or handed over below while the extra data is read
    // from the descriptor after the extractor exists.
    if (mFd >= 0) mZmfFd = fcntl(mFd, F_DUPFD_CLOEXEC, 0);
    if (mDataSource == nullptr) {
        if (mUri.empty()) {
            // The extractor service is tried first unless the property turns it off. Each failure
            // on that path leaves mDataSource null and so falls through to the local file source.
            if (property_get_bool("media.stagefright.extractremote", true)) {
                sp<IBinder> binder = defaultServiceManager()->checkService(String8("media.extractor"));
                sp<IMediaExtractorService> service = IMediaExtractorService::asInterface(binder);
                if (service == nullptr) {
                    ALOGW("extractor service not running");
                } else {
                    ALOGD("FileSource remote");
                    // The service call gets its own duplicate, closed right after the call, so mFd
                    // stays usable if the remote source cannot be made.
                    int fd = mFd >= 0 ? fcntl(mFd, F_DUPFD_CLOEXEC, 0) : -1;
                    sp<IDataSource> remote = service->makeIDataSource(fd, mOffset, mLength);
                    closeFd(&fd);
                    if (remote == nullptr) {
                        ALOGW("extractor service cannot make data source");
                    } else {
                        mDataSource = CreateDataSourceFromIDataSource(remote);
                        if (mDataSource != nullptr) closeFd(&mFd);
                    }
                }
            }
            if (mDataSource == nullptr) {
                ALOGD("PlayerServiceFileSource local");
                mDataSource = new PlayerServiceFileSource(mFd, mOffset, mLength);
            }
            // Forgets the number without closing it: the remote path has already closed it, and on
            // the local path the file source now holds it.
            mFd = -1;
        } else {
            const char* uri = mUri.c_str();
            sp<PlayerServiceDataSourceFactory> factory = PlayerServiceDataSourceFactory::getInstance();
            if (startsWithNoCase(uri, "http://") || startsWithNoCase(uri, "https://")) {
                sp<HTTPBase> http = factory->CreateMediaHTTP(mHTTPService);
                if (http == nullptr) {
                    ALOGE("Failed to create http source!");
                    notifyPreparedAndCleanup(kUnknownError);
                    return;
                }
                // Published before the connection is opened, so that disconnect can reach it while
                // CreateFromURI is still waiting on the network.
                std::lock_guard<std::mutex> lock(mDisconnectLock);
                mHttpSource = http;
            }
            String8 contentType;
            sp<DataSource> source = factory->CreateFromURI(mHTTPService, uri, &mUriHeaders, &contentType,
                                                           mHttpSource.get());
            {
                // The lock covers just the assignment. Holding it during CreateFromURI would make
                // disconnect wait for the very connection it is meant to cut.
                std::lock_guard<std::mutex> lock(mDisconnectLock);
                mDataSource = source;
            }
            if (!contentType.isEmpty() && mDataSource == nullptr) {
                // The first type is compared without regard to case, the second by its 29
                // characters, so text after it still matches. The match affects the log alone;
                // both outcomes end the preparation with an error.
                if (strcasecmp(contentType.c_str(), "application/x-mpegurl") == 0 ||
                    strncmp(contentType.c_str(), "application/vnd.apple.mpegurl", 29) == 0) {
                    ALOGI("Change the data source");
                }
                notifyPreparedAndCleanup(kUnknownError);
                return;
            }
        }
        if (mDataSource == nullptr) {
            ALOGE("Failed to create data source!");
            notifyPreparedAndCleanup(kUnknownError);
            return;
        }
    }
    if (mDataSource->flags() & DataSource::kIsCachingDataSource) {
        mCachedSource = dynamic_cast<NuCachedSource2*>(mDataSource.get());
    }
    status_t err = initFromDataSource();
    if (err != OK) {
        ALOGE("Failed to init from data source!");
        notifyPreparedAndCleanup(err);
        return;
    }
    // The size notification is posted ahead of the flags and the prepared notification, so a
    // listener knows the format by the time it learns that preparation is done.
    if (mVideoTrack.mSource != nullptr) {
        sp<AMessage> format;
        // Uses the direct getter because this already runs on the looper; getFormatMeta would wait
        // for a reply that this same thread has to send.
        err = convertMetaDataToMessage(doGetFormatMeta(), &format);
        if (err != OK) {
            notifyPreparedAndCleanup(err);
            return;
        }
        sp<AMessage> notify = dupNotify();
        notify->setInt32("what", kWhatVideoSizeChanged);
        notify->setMessage("format", format);
        notify->post();
    }
    sp<AMessage> notify = dupNotify();
    notify->setInt32("what", kWhatFlagsChanged);
    notify->setInt32("flags", kAllFlags);
    notify->post();
    finishPrepareAsync();
}

// Fills in the file metadata, the duration and the track list, and gives the chosen video track
// its packet queue. Needs a data source, and fails when there is no extractor, no track, or no
// track that can be used.
status_t GenericFrameSource::initFromDataSource() {
    CHECK(mDataSource != nullptr);
    sp<IMediaExtractor> extractor = MediaExtractorFactory::Create(mDataSource, nullptr);
    if (extractor == nullptr) {
        ALOGE("initFromDataSource, cannot create extractor!");
        return kUnknownError;
    }
    mFileMeta = extractor->getMetaData();
    if (mFileMeta != nullptr) {
        int64_t durationUs;
        if (mFileMeta->findInt64(kKeyDuration, &durationUs)) mDurationUs = durationUs;
    }
    const size_t numTracks = extractor->countTracks();
    if (numTracks == 0) {
        ALOGE("initFromDataSource, source has no track!");
        return kUnknownError;
    }
    int64_t originalDurationUs = -1;
    for (size_t i = 0; i < numTracks; ++i) {
        sp<IMediaSource> track = extractor->getTrack(i);
        if (track == nullptr) continue;
        sp<MetaData> meta = extractor->getTrackMetaData(i, 0);
        // A track that cannot be created is skipped, but one without metadata fails the whole
        // source.
        if (meta == nullptr) {
            ALOGE("no metadata for track %zu", i);
            return kUnknownError;
        }
        const char* mime = nullptr;
        if (!meta->findCString(kKeyMIMEType, &mime)) {
            ALOGW("track %zu has no mime type, skipped", i);
            continue;
        }
        const bool isVideo = startsWithNoCase(mime, "video/");
        // Skipped before it is added to mSources, so a file holding nothing but such tracks ends
        // with the error for no supported track.
        if (isVideo && strcasecmp(mime, MEDIA_MIMETYPE_VIDEO_DOLBY_VISION) == 0) continue;
        if (isVideo && mVideoTrack.mSource == nullptr) {
            mVideoTrack.mIndex = i;
            mVideoTrack.mSource = track;
            mVideoTrack.mPackets = new AnotherPacketSource(track->getFormat());
        }
        mSources.push_back(track);
        int64_t durationUs;
        // The duration is the longest seen: a file value of 10000000 and a track value of 10023000
        // give 10023000.
        if (meta->findInt64(kKeyDuration, &durationUs) && durationUs > mDurationUs) mDurationUs = durationUs;
        int64_t odurUs;
        if (isVideo && meta->findInt64('odur', &odurUs)) originalDurationUs = odurUs;
        // Stops at the first accepted video track. Tracks ahead of it, such as audio, stay in
        // mSources, while those after it are not looked at and do not count towards the duration.
        if (mVideoTrack.mSource != nullptr) break;
    }
    // mZmfFd is set just for sources given as a descriptor, so network and ready-made sources skip
    // this step.
    if (mZmfFd != -1 && strcmp(extractor->name(), "QORMPEG4Extractor") == 0) {
        status_t err = handOverZmfData(extractor, originalDurationUs);
        if (err != OK) return err;
    }
    if (mSources.empty()) {
        ALOGE("no track to support");
        return kUnknownError;
    }
    return OK;
}

status_t GenericFrameSource::handOverZmfData(const sp<IMediaExtractor>&, int64_t originalDurationUs) {
    // Duplicated descriptors share one file offset, so moving it here would also move it for the
    // caller's descriptor. It is noted now and put back at the end; a descriptor that cannot seek
    // fails there.
    const off64_t position = lseek(mZmfFd, 0, SEEK_CUR);
    // The starting values stand when a key or the whole file metadata is absent. With pdex left at
    // -1 the block below is skipped.
    int32_t pdex = -1, kvtl = 0, kwbn = -1;
    if (mFileMeta != nullptr) {
        mFileMeta->findInt32('pdex', &pdex);
        mFileMeta->findInt32('kvtl', &kvtl);
        mFileMeta->findInt32('kwbn', &kwbn);
    }
    const bool slowFast = isSlowFastMotion(kvtl);
    const bool superSlow = isSuperSlowMotion(kvtl);
    if (pdex == 0 && (slowFast || superSlow)) {
        if (FILE* stream = getFilePointer(mZmfFd)) {
            // Each slot holds the default text until an extracted string replaces it, so a missing
            // string does not reach the track as null.
            char* slots[2] = {const_cast<char*>(kZmfDefault), const_cast<char*>(kZmfDefault)};
            char* extracted[2] = {nullptr, nullptr};
            char defaultBlock[kZmfBlockBytes] = {};
            uint32_t count = 0;
            if (extractNativeZMFData(stream, extracted, &count) == 0) {
                for (int i = 0; i < 2; ++i) {
                    ALOGI("extractZMFData data[%d] = (%s)", i, extracted[i] != nullptr ? extracted[i] : kZmfDefault);
                    if (extracted[i] != nullptr) slots[i] = extracted[i];
                }
            } else if (slowFast) {
                count = 1;
                // The video track's own 'odur' value wins over the general duration: with 2000000
                // there and 8000000 in mDurationUs, 2000000 is passed.
                makeDefaultZMFblock(defaultBlock, kvtl, kwbn, originalDurationUs != -1 ? originalDurationUs : mDurationUs);
                slots[0] = defaultBlock;
            } else {
                count = 3;
            }
            if (mVideoTrack.mSource != nullptr) mVideoTrack.mSource->setZMFData(slots, count);
            // Frees the extracted strings and not the slots, since a slot may point to a literal
            // or to the block on the stack. Freeing null is harmless when nothing was extracted.
            free(extracted[0]);
            free(extracted[1]);
            fclose(stream);
        }
    }
    if (position < 0 || lseek(mZmfFd, position, SEEK_SET) != position) {
        ALOGE("initFromDataSource, failed to seek to %lld", static_cast<long long>(position));
        return kUnknownError;
    }
    return OK;
}

// Returns a stream over the configured part of the file, or null on failure. The stream owns a
// duplicate, so the caller ends it with fclose and fd itself stays open.
FILE* GenericFrameSource::getFilePointer(int fd) {
    if (fd < 0) {
        ALOGE("[getFilePointer] Invalid file descriptor: %d", fd);
        return nullptr;
    }
    struct stat st;
    if (fstat(fd, &st) != 0 || mOffset < 0 || mLength < 0) {
        ALOGE("[getFilePointer] Set to seek 0 failed");
        return nullptr;
    }
    const int dupFd = fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (dupFd < 0) {
        ALOGE("[getFilePointer] Unabled to duplicate fd");
        return nullptr;
    }
    // The content is the window of the descriptor, cut to the file.
    const int64_t fileSize = st.st_size;
    // Offset 200 and length 900 in a file of 1000 bytes give begin 200 and end 1000; an offset of
    // 1500 gives 1000 for both. Limiting the length before adding it also keeps a huge length from
    // overflowing the sum.
    const int64_t begin = std::min<int64_t>(mOffset, fileSize);
    const int64_t end = begin + std::min<int64_t>(mLength, fileSize - begin);
    auto* window = new WindowStream{dupFd, begin, end, 0};
    cookie_io_functions_t io = {WindowStream::read, nullptr, WindowStream::seek, WindowStream::close};
    FILE* stream = fopencookie(window, "r", io);
    if (stream == nullptr) {
        ALOGE("[getFilePointer] Unable to open FP from FD.");
        // No stream took over the window, so its descriptor and memory are released by hand.
        WindowStream::close(window);
    }
    return stream;
}

// The track is started here, before success is reported, so it can already be read when the owner
// calls start.
void GenericFrameSource::finishPrepareAsync() {
    if (mVideoTrack.mSource != nullptr && startSources() != OK) {
        ALOGE("Failed to init start data source!");
        notifyPreparedAndCleanup(kUnknownError);
        return;
    }
    notifyPrepared(OK);
}

status_t GenericFrameSource::startSources() {
    if (mVideoTrack.mSource == nullptr) return OK;
    if (mVideoTrack.mSource->start(nullptr) != OK) {
        ALOGE("failed to start video track!");
        return kUnknownError;
    }
    return OK;
}

// On an error the data sources are dropped before the listener is told, so a later disconnect
// finds nothing left to cut. The notification goes out in both cases.
void GenericFrameSource::notifyPreparedAndCleanup(status_t err) {
    if (err != OK) {
        // Taken out under the lock, released after it.
        sp<DataSource> dataSource;
        // Declared outside the locked block, so the last references die after the unlock and a
        // slow destructor cannot hold up disconnect.
        sp<NuCachedSource2> cachedSource;
        sp<HTTPBase> httpSource;
        {
            std::lock_guard<std::mutex> lock(mDisconnectLock);
            dataSource = mDataSource;
            cachedSource = mCachedSource;
            httpSource = mHttpSource;
            mDataSource.clear();
            mCachedSource.clear();
            mHttpSource.clear();
        }
    }
    notifyPrepared(err);
}

void GenericFrameSource::notifyPrepared(status_t err) {
    ALOGI("notifyPrepared err(%d)", err);
    sp<AMessage> notify = dupNotify();
    notify->setInt32("what", kWhatPrepared);
    notify->setInt32("err", err);
    notify->post();
}

void GenericFrameSource::start() {
    std::lock_guard<std::mutex> lock(mLock);
    ALOGI("start");
    // Stays false through stop and pause; it separates a source that has yet to start, where
    // doSeek refuses, from one that is merely halted.
    mNeverStarted = false;
    // Started before the first read request is queued, so the looper never drops it.
    mStarted = true;
    if (mVideoTrack.mSource != nullptr) postReadBuffer(MEDIA_TRACK_TYPE_VIDEO);
}

void GenericFrameSource::stop() {
    std::lock_guard<std::mutex> lock(mLock);
    mStarted = false;
}

// Clears the flag that readBuffer and dequeueAccessUnit test on entry. Queued units stay in place
// for resume, and a read already under way still finishes.
void GenericFrameSource::pause() {
    std::lock_guard<std::mutex> lock(mLock);
    mStarted = false;
}

// Posts no read itself; the consumer's next dequeue does that when the queue is short or empty.
void GenericFrameSource::resume() {
    std::lock_guard<std::mutex> lock(mLock);
    mStarted = true;
}

// Takes references under the lock and disconnects outside it, because the call may block and the
// looper needs the same lock. The HTTP source is cut directly while no data source exists yet,
// that is, while the address is still being opened.
void GenericFrameSource::disconnect() {
    sp<DataSource> dataSource;
    sp<HTTPBase> httpSource;
    {
        std::lock_guard<std::mutex> lock(mDisconnectLock);
        dataSource = mDataSource;
        httpSource = mHttpSource;
    }
    if (dataSource != nullptr) {
        if (dataSource->flags() & DataSource::kIsCachingDataSource) {
            if (auto* cached = dynamic_cast<NuCachedSource2*>(dataSource.get())) cached->disconnect();
        }
    } else if (httpSource != nullptr) {
        httpSource->disconnect();
    }
}

status_t GenericFrameSource::feedMoreTSData() { return OK; }

// Waits for the looper, so it must not be called from the looper's own thread. Before prepareAsync
// there is no looper to post to and the result is null.
sp<MetaData> GenericFrameSource::getFormatMeta() {
    sp<AMessage> msg = new AMessage(kWhatGetFormat, this);
    sp<AMessage> response;
    if (msg->postAndAwaitResponse(&response) != OK || response == nullptr) return nullptr;
    sp<RefBase> format;
    if (!response->findObject("format", &format)) return nullptr;
    return static_cast<MetaData*>(format.get());
}

sp<MetaData> GenericFrameSource::getFileFormatMeta() const { return mFileMeta; }

sp<MetaData> GenericFrameSource::doGetFormatMeta() const {
    return mVideoTrack.mSource != nullptr ? mVideoTrack.mSource->getFormat() : nullptr;
}

void GenericFrameSource::onGetFormatMeta(const sp<AMessage>& msg) {
    sp<AReplyToken> replyID;
    CHECK(msg->senderAwaitsResponse(&replyID));
    sp<AMessage> response = new AMessage;
    response->setObject("format", doGetFormatMeta());
    response->postReply(replyID);
}

// Does not wait for data: an empty queue gives the would-block status and a read request, and the
// consumer tries again later. Once the end status is set and the queue is empty, that status is
// returned and no more reads are asked for.
status_t GenericFrameSource::dequeueAccessUnit(sp<ABuffer>* accessUnit) {
    if (!mStarted) {
        ALOGW("mStarted is false");
        return kWouldBlock;
    }
    const sp<AnotherPacketSource>& packets = mVideoTrack.mPackets;
    if (mVideoTrack.mSource == nullptr || packets == nullptr) return kWouldBlock;
    status_t finalResult;
    // Checked first because dequeueAccessUnit on the queue blocks when there is nothing to take.
    if (packets->hasBufferAvailable(&finalResult)) {
        status_t result = packets->dequeueAccessUnit(accessUnit);
        if (packets->getAvailableBufferCount(&finalResult) < kReadAheadLowWater) postReadBuffer(MEDIA_TRACK_TYPE_VIDEO);
        // A discontinuity marker arrives as a status without a unit, so it is passed on before the
        // time check below, which needs a unit.
        if (result != OK) return result;
        int64_t timeUs;
        CHECK((*accessUnit)->meta()->findInt64("timeUs", &timeUs));
        return OK;
    }
    if (finalResult != OK) return finalResult;
    postReadBuffer(MEDIA_TRACK_TYPE_VIDEO);
    return kWouldBlock;
}

status_t GenericFrameSource::getDuration(int64_t* durationUs) {
    *durationUs = mDurationUs;
    return OK;
}

status_t GenericFrameSource::seekTo(int64_t seekTimeUs, MediaTrack::ReadOptions::SeekMode mode) {
    // Held until the looper replies, so seeks run one at a time. No message handler may take
    // mLock, or the looper and this caller would wait for each other.
    std::lock_guard<std::mutex> lock(mLock);
    ALOGI("seekTo. seekTimeUs(%lld), mode(%d)", static_cast<long long>(seekTimeUs), static_cast<int>(mode));
    sp<AMessage> msg = new AMessage(kWhatSeek, this);
    msg->setInt64("seekTimeUs", seekTimeUs);
    msg->setInt32("mode", mode);
    // Read requests ahead of this seek stop early: the seek drops what they would queue.
    ++mPendingSeeks;
    sp<AMessage> response;
    status_t err = msg->postAndAwaitResponse(&response);
    // When the message could not be delivered, onSeek will not lower the count, so it is lowered
    // here; left raised, it would stop later sequential reads.
    if (err != OK) --mPendingSeeks;
    if (err == OK && response != nullptr) CHECK(response->findInt32("err", &err));
    return err;
}

void GenericFrameSource::onSeek(const sp<AMessage>& msg) {
    int64_t seekTimeUs;
    int32_t mode;
    CHECK(msg->findInt64("seekTimeUs", &seekTimeUs));
    CHECK(msg->findInt32("mode", &mode));
    // Lowered before the seek's own read. After the first unit that read counts as sequential, and
    // a raised count would end it with one unit instead of two.
    --mPendingSeeks;
    sp<AMessage> response = new AMessage;
    response->setInt32("err", doSeek(seekTimeUs, static_cast<MediaTrack::ReadOptions::SeekMode>(mode)));
    sp<AReplyToken> replyID;
    CHECK(msg->senderAwaitsResponse(&replyID));
    response->postReply(replyID);
}

status_t GenericFrameSource::doSeek(int64_t seekTimeUs, MediaTrack::ReadOptions::SeekMode mode) {
    if (mNeverStarted) return INVALID_OPERATION;
    if (mVideoTrack.mSource == nullptr) {
        ALOGE("mVideoTrack is nullptr");
        return OK;
    }
    // Read errors do not come back from here; they reach the consumer as the end status of the
    // packet queue.
    readBuffer(MEDIA_TRACK_TYPE_VIDEO, seekTimeUs, mode, nullptr, false);
    return OK;
}

// Returns -1 when the looper cannot answer, the time is negative, there is no video track, or the
// read gives no usable time.
int64_t GenericFrameSource::getPrevSyncFrameTime(int64_t timeUs) {
    std::lock_guard<std::mutex> lock(mLock);
    sp<AMessage> msg = new AMessage(kWhatGetPrevSyncFrameTime, this);
    msg->setInt64("timeUs", timeUs);
    sp<AMessage> response;
    int64_t syncTimeUs = -1;
    if (msg->postAndAwaitResponse(&response) != OK || response == nullptr) return -1;
    CHECK(response->findInt64("prev-syncframe-timeUs", &syncTimeUs));
    return syncTimeUs;
}

void GenericFrameSource::onGetPrevSyncFrameTime(const sp<AMessage>& msg) {
    int64_t timeUs;
    CHECK(msg->findInt64("timeUs", &timeUs));
    int64_t syncTimeUs = -1;
    if (timeUs >= 0 && mVideoTrack.mSource != nullptr) {
        MediaTrack::ReadOptions options;
        options.setSeekTo(timeUs, MediaTrack::ReadOptions::SEEK_PREVIOUS_SYNC);
        MediaBufferBase* mb = nullptr;
        status_t err = mVideoTrack.mSource->read(&mb, &options);
        if (err != OK || mb == nullptr) {
            ALOGW("failed to get prev sync frame. requestTimeUs(%lld), err(%d)", static_cast<long long>(timeUs), err);
        } else {
            if (!mb->meta_data().findInt64(kKeyTime, &syncTimeUs)) syncTimeUs = -1;
            // The read handed over a reference to the buffer; just its time is wanted, so it is
            // released without being queued.
            mb->release();
        }
    }
    sp<AMessage> response = new AMessage;
    response->setInt64("prev-syncframe-timeUs", syncTimeUs);
    sp<AReplyToken> replyID;
    CHECK(msg->senderAwaitsResponse(&replyID));
    response->postReply(replyID);
}

// The time of the newest unit read from the track, which runs ahead of the unit the consumer last
// took by whatever is still queued.
int64_t GenericFrameSource::getLastReadPosition() {
    return mVideoTrack.mSource != nullptr ? mLastReadTimeUs.load() : 0;
}

void GenericFrameSource::postReadBuffer(media_track_type trackType) {
    std::lock_guard<std::mutex> lock(mReadBufferLock);
    const uint32_t bit = 1u << trackType;
    // One bit per track type marks a request on its way, so many dequeues in a row add a single
    // message to the looper.
    if (mPendingReadBufferTypes & bit) return;
    mPendingReadBufferTypes |= bit;
    sp<AMessage> msg = new AMessage(kWhatReadBuffer, this);
    msg->setInt32("trackType", trackType);
    msg->post();
}

void GenericFrameSource::onReadBuffer(const sp<AMessage>& msg) {
    int32_t trackType;
    CHECK(msg->findInt32("trackType", &trackType));
    // A seek time of -1 asks for a sequential read, for which the mode is not used.
    readBuffer(static_cast<media_track_type>(trackType), -1, MediaTrack::ReadOptions::SEEK_PREVIOUS_SYNC, nullptr,
               false);
    std::lock_guard<std::mutex> lock(mReadBufferLock);
    // Cleared after the read, also when it stopped early. Requests made meanwhile are dropped, and
    // the next short dequeue posts a new one.
    mPendingReadBufferTypes &= ~(1u << trackType);
}

// Moves up to two units from the track to the packet queue, on the looper thread. A seek time of 0
// or more repositions the track first; a negative one continues where the last read ended.
void GenericFrameSource::readBuffer(media_track_type trackType, int64_t seekTimeUs,
                                    MediaTrack::ReadOptions::SeekMode mode, int64_t* actualTimeUs, bool formatChange) {
    if (!mStarted) return;
    if (trackType != MEDIA_TRACK_TYPE_VIDEO) TRESPASS();
    Track* track = &mVideoTrack;
    if (track->mSource == nullptr) return;
    if (actualTimeUs != nullptr) *actualTimeUs = seekTimeUs;
    bool seeking = seekTimeUs >= 0;
    MediaTrack::ReadOptions options;
    if (seeking) options.setSeekTo(seekTimeUs, mode);
    size_t numBuffers = 0;
    while (numBuffers < kUnitsPerRead) {
        // A waiting seek would discard these units, so a sequential read gives way to it. The
        // seek's first read is exempt.
        if (!seeking && mPendingSeeks.load() > 0) return;
        MediaBufferBase* mb = nullptr;
        status_t err = track->mSource->read(&mb, &options);
        // The seek position applies to the first read; kept, it would make the next read return
        // the same unit again.
        options.clearSeekTo();
        if (err == OK && mb != nullptr) {
            int64_t timeUs;
            if (!mb->meta_data().findInt64(kKeyTime, &timeUs)) {
                mb->meta_data().dumpToLog();
                // A unit without a time cannot be ordered, so the track ends as malformed and the
                // buffer is released on this path as well.
                track->mPackets->signalEOS(ERROR_MALFORMED);
                mb->release();
                return;
            }
            mLastReadTimeUs = timeUs;
            // The marker goes in ahead of the first unit from the new position, so the consumer
            // sees the break before that unit.
            if (seeking || formatChange) queueDiscontinuityIfNeeded(seeking, formatChange, trackType, track);
            sp<ABuffer> buffer = mediaBufferToABuffer(mb, trackType);
            if (numBuffers == 0 && actualTimeUs != nullptr) *actualTimeUs = timeUs;
            // A closest seek can land on an earlier unit: for a target of 5000000 and a first unit
            // at 4600000, the unit carries 5000000 as the time to resume at. Later units of the
            // same read are not tagged.
            if (seeking && mode == MediaTrack::ReadOptions::SEEK_CLOSEST && timeUs < seekTimeUs) {
                sp<AMessage> extra = new AMessage;
                extra->setInt64("resume-at-mediaTimeUs", seekTimeUs);
                buffer->meta()->setMessage("extra", extra);
            }
            track->mPackets->queueAccessUnit(buffer);
            seeking = false;
            formatChange = false;
            ++numBuffers;
        } else if (err == kInfoFormatChanged) {
            // Does not count as a unit and leaves seeking set, so the next unit still gets its
            // marker.
            ALOGI("INFO_FORMAT_CHANGED");
        } else if (err == kWouldBlock) {
            return;
        } else {
            if (err == OK) err = ERROR_MALFORMED;  // a read that gave no buffer
            // A seek that fails at once still queues its marker before the end status, so the
            // consumer can tell the new end from what came before the seek.
            if (seeking || formatChange) queueDiscontinuityIfNeeded(seeking, formatChange, trackType, track);
            track->mPackets->signalEOS(err);
            return;
        }
    }
}

void GenericFrameSource::queueDiscontinuityIfNeeded(bool seeking, bool formatChange, media_track_type trackType,
                                                    Track* track) {
    if ((!seeking && !formatChange) || (trackType != MEDIA_TRACK_TYPE_VIDEO && trackType != MEDIA_TRACK_TYPE_AUDIO)) {
        return;
    }
    // A seek alone gives DISCONTINUITY_NONE; the format change type takes both flags.
    const ATSParser::DiscontinuityType type =
        seeking && formatChange ? ATSParser::DISCONTINUITY_FORMATCHANGE : ATSParser::DISCONTINUITY_NONE;
    track->mPackets->queueDiscontinuity(type, nullptr, true);
}

// Copies the payload and the wanted metadata, then releases the media buffer, so the caller must
// not touch mb afterwards.
sp<ABuffer> GenericFrameSource::mediaBufferToABuffer(MediaBufferBase* mb, media_track_type trackType) {
    const size_t size = mb->range_length();
    sp<ABuffer> buffer = new ABuffer(size);
    // Just the valid range is copied: offset 16 and length 1000 take 1000 bytes from data plus 16.
    // An empty range skips the copy.
    if (size > 0) memcpy(buffer->data(), static_cast<const uint8_t*>(mb->data()) + mb->range_offset(), size);
    sp<AMessage> meta = buffer->meta();
    MetaDataBase& mbMeta = mb->meta_data();
    int64_t timeUs;
    // The caller has already turned away buffers without a time, so a miss here is a programming
    // error and aborts.
    CHECK(mbMeta.findInt64(kKeyTime, &timeUs));
    meta->setInt64("timeUs", timeUs);
    int32_t value;
    if (trackType == MEDIA_TRACK_TYPE_VIDEO && mbMeta.findInt32('iLyr', &value)) {
        meta->setInt32("temporal-layer-id", value);
    }
    if (mbMeta.findInt32(kKeyIsSyncFrame, &value)) meta->setInt32("isSync", value);
    int64_t durationUs;
    if (mbMeta.findInt64(kKeyDuration, &durationUs)) meta->setInt64("durationUs", durationUs);
    struct {
        uint32_t key;
        const char* name;
    } const kDataEntries[] = {{'sei ', "sei"}, {'mpud', "mpeg-user-data"}};
    for (const auto& entry : kDataEntries) {
        uint32_t type;
        const void* data;
        size_t dataSize;
        if (mbMeta.findData(entry.key, &type, &data, &dataSize)) {
            // Copied because the data belongs to the media buffer, which is released below.
            meta->setBuffer(entry.name, ABuffer::CreateAsCopy(data, dataSize));
        }
    }
    mb->release();
    return buffer;
}

// Runs on the looper thread, one message at a time; an unknown message reaches the base class and
// aborts.
void GenericFrameSource::onMessageReceived(const sp<AMessage>& msg) {
    switch (msg->what()) {
        case kWhatPrepareAsync:
            onPrepareAsync();
            break;
        case kWhatGetFormat:
            onGetFormatMeta(msg);
            break;
        case kWhatSeek:
            onSeek(msg);
            break;
        case kWhatReadBuffer:
            onReadBuffer(msg);
            break;
        case kWhatGetPrevSyncFrameTime:
            onGetPrevSyncFrameTime(msg);
            break;
        default:
            FrameSource::onMessageReceived(msg);
            break;
    }
}

}  // namespace android
