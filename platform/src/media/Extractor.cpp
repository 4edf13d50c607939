// Stands in for the platform media framework's extractors and track sources, backed by libavformat.
// Every track source reads through a demuxer of its own, so tracks of one file read independently on their threads;
// the first one started takes over the parse the factory made, the others open the file again.
// An MP4 carrying our recording metadata items names itself "QORMPEG4Extractor"; track sources keep the ZMF
// data they are given (recorded for tests).
#include <media/stagefright/MediaExtractorFactory.h>

#define LOG_TAG "FFmpegExtractor"
#include <log/log.h>
#include <media/stagefright/MediaBuffer.h>
#include <media/stagefright/MediaDefs.h>
#include <media/stagefright/MediaErrors.h>
#include <platform/MediaTestHooks.h>
#include <map>
#include <string>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "Demuxer.h"

namespace android {

using platform::media::Demuxer;
using platform::media::Sample;

namespace {

std::mutex& hookLock() {
    static std::mutex lock;
    return lock;
}
// Never destroyed, as engine threads open extractors while exit() runs the destructors.
std::map<std::string, std::string>& mimeRenames() {
    static auto* renames = new std::map<std::string, std::string>();
    return *renames;
}
std::vector<platform::ZmfDataRecord>& zmfRecords() {
    static auto* records = new std::vector<platform::ZmfDataRecord>();
    return *records;
}
platform::ExtractorWrapper& extractorWrapper() {
    static auto* wrap = new platform::ExtractorWrapper();
    return *wrap;
}

void applyMimeRename(MetaData* meta) {
    const char* mime = nullptr;
    if (!meta->findCString(kKeyMIMEType, &mime)) return;
    std::lock_guard<std::mutex> l(hookLock());
    auto it = mimeRenames().find(mime);
    if (it != mimeRenames().end()) meta->setCString(kKeyMIMEType, it->second.c_str());
}

class SamplePool;

// A media buffer over the bytes of one demuxed sample, which it keeps: the sample reaches the reader uncopied.
// Once released it goes back to the pool of the track source that filled it, its storage and meta entries
// kept for the next sample.
struct SampleBytes {
    std::vector<uint8_t> bytes;
};
class SampleBuffer : private SampleBytes, public MediaBuffer {
public:
    SampleBuffer() : MediaBuffer(nullptr, 0) {}

    std::vector<uint8_t>& storage() { return bytes; }
    // Makes the buffer's bytes and range those of storage().
    void wrapStorage() { rewrap(bytes.data(), bytes.size()); }
    void setPool(std::shared_ptr<SamplePool> pool) { mPool = std::move(pool); }
    void destroy() { delete this; }

protected:
    ~SampleBuffer() override = default;
    void lastReleased() override;

private:
    std::shared_ptr<SamplePool> mPool;
};

// Released sample buffers of one track source, shared with the buffers still out so that they outlive it.
class SamplePool {
public:
    SamplePool() { mFree.reserve(kKept); }
    ~SamplePool() {
        for (SampleBuffer* b : mFree) b->destroy();
    }

    static SampleBuffer* take(const std::shared_ptr<SamplePool>& pool) {
        SampleBuffer* b = nullptr;
        {
            std::lock_guard<std::mutex> l(pool->mLock);
            if (!pool->mFree.empty()) {
                b = pool->mFree.back();
                pool->mFree.pop_back();
            }
        }
        if (b == nullptr) b = new SampleBuffer();
        b->setPool(pool);
        return b;
    }

    void give(SampleBuffer* b) {
        {
            std::lock_guard<std::mutex> l(mLock);
            if (mFree.size() < kKept) {
                mFree.push_back(b);
                return;
            }
        }
        b->destroy();
    }

private:
    static constexpr size_t kKept = 32;
    std::mutex mLock;
    std::vector<SampleBuffer*> mFree;
};

void SampleBuffer::lastReleased() {
    // The pool may go with this reference (its source gone): it then frees this buffer too.
    std::shared_ptr<SamplePool> pool = std::move(mPool);
    pool->give(this);
}

// Sets a sample's entries on `meta`, overwriting those of the buffer's earlier samples in place; true when no
// other entry is left over.
bool setSampleMeta(MetaDataBase& meta, const Sample& sample) {
    size_t count = 2;
    meta.setInt64(kKeyTime, sample.timeUs);
    meta.setInt64(kKeyDecodingTime, sample.decodingTimeUs);
    if (sample.durationUs > 0) {
        meta.setInt64(kKeyDuration, sample.durationUs);
        ++count;
    } else {
        meta.remove(kKeyDuration);
    }
    if (sample.sync) {
        meta.setInt32(kKeyIsSyncFrame, 1);
        ++count;
    } else {
        meta.remove(kKeyIsSyncFrame);
    }
    if (sample.targetTimeUs >= 0) {
        meta.setInt64(kKeyTargetTime, sample.targetTimeUs);
        ++count;
    } else {
        meta.remove(kKeyTargetTime);
    }
    return meta.countEntries() == count;
}

// The factory's demuxer, unread, until a track source of its extractor takes it over (once).
class FactoryParse {
public:
    explicit FactoryParse(std::unique_ptr<Demuxer> demuxer) : mDemuxer(std::move(demuxer)) {}
    std::unique_ptr<Demuxer> take() {
        std::lock_guard<std::mutex> l(mLock);
        return std::move(mDemuxer);
    }

private:
    std::mutex mLock;
    std::unique_ptr<Demuxer> mDemuxer;
};

// Called on the reading thread (one at a time); start and stop may come from another thread.
class FFmpegTrackSource : public IMediaSource {
public:
    FFmpegTrackSource(const sp<DataSource>& source, size_t track, const sp<MetaData>& format,
                      std::shared_ptr<FactoryParse> parse)
        : mSource(source), mTrack(track), mFormat(format), mParse(std::move(parse)),
          mPool(std::make_shared<SamplePool>()) {}

    status_t start(MetaData* /*params*/) override {
        std::lock_guard<std::mutex> l(mLock);
        if (mDemuxer) return OK;
        mDemuxer = mParse->take();
        if (!mDemuxer) mDemuxer = Demuxer::open(mSource);
        if (!mDemuxer) return ERROR_IO;
        std::vector<bool> selected(mDemuxer->trackCount(), false);
        selected[mTrack] = true;
        mDemuxer->selectOnly(selected);
        return OK;
    }

    status_t stop() override {
        std::lock_guard<std::mutex> l(mLock);
        mDemuxer.reset();
        return OK;
    }

    sp<MetaData> getFormat() override { return new MetaData(*mFormat); }

    status_t read(MediaBufferBase** buffer, const ReadOptions* options) override {
        *buffer = nullptr;
        std::lock_guard<std::mutex> l(mLock);
        if (!mDemuxer) return NO_INIT;
        int64_t seekTimeUs;
        ReadOptions::SeekMode mode;
        if (options && options->getSeekTo(&seekTimeUs, &mode)) {
            status_t err = mDemuxer->seek(mTrack, seekTimeUs, mode);
            if (err != OK) return err;
        }
        SampleBuffer* out = SamplePool::take(mPool);
        Sample sample;
        sample.data.swap(out->storage());
        status_t err = mDemuxer->read(&sample);
        out->storage().swap(sample.data);
        if (err != OK) {
            out->release();
            return err;
        }
        out->wrapStorage();
        MetaDataBase& meta = out->meta_data();
        if (!setSampleMeta(meta, sample)) {
            meta.clear();
            setSampleMeta(meta, sample);
        }
        *buffer = out;
        return OK;
    }

    status_t getSyncFrameTime(const ReadOptions& options, int64_t* syncTimeUs) override {
        int64_t timeUs;
        ReadOptions::SeekMode mode;
        if (syncTimeUs == nullptr || !options.getSeekTo(&timeUs, &mode)) return BAD_VALUE;
        std::lock_guard<std::mutex> l(mLock);
        if (!mDemuxer) return NO_INIT;
        return mDemuxer->syncSampleTime(mTrack, timeUs, mode, syncTimeUs);
    }

    status_t setZMFData(char* data[2], uint32_t count) override {
        platform::ZmfDataRecord record;
        for (int i = 0; i < 2; ++i) {
            record.given[i] = data != nullptr && data[i] != nullptr;
            if (record.given[i]) record.data[i] = data[i];
        }
        record.count = count;
        std::lock_guard<std::mutex> l(hookLock());
        zmfRecords().push_back(record);
        return OK;
    }

protected:
    ~FFmpegTrackSource() override = default;

private:
    const sp<DataSource> mSource;
    const size_t mTrack;
    const sp<MetaData> mFormat;
    const std::shared_ptr<FactoryParse> mParse;
    std::mutex mLock;
    std::unique_ptr<Demuxer> mDemuxer;
    const std::shared_ptr<SamplePool> mPool;
};

class FFmpegExtractor : public IMediaExtractor {
public:
    FFmpegExtractor(const sp<DataSource>& source, std::unique_ptr<Demuxer> demuxer) : mSource(source) {
        for (size_t i = 0; i < demuxer->trackCount(); ++i) {
            mTrackMeta.push_back(demuxer->trackMeta(i));
            applyMimeRename(mTrackMeta.back().get());
        }
        mFileMeta = demuxer->fileMeta();
        mParse = std::make_shared<FactoryParse>(std::move(demuxer));
        const char* mime = nullptr;
        int32_t value;
        mRecorded = mFileMeta->findCString(kKeyMIMEType, &mime) && strcmp(mime, MEDIA_MIMETYPE_CONTAINER_MPEG4) == 0 &&
                    (mFileMeta->findInt32('pdex', &value) || mFileMeta->findInt32('rcmd', &value) ||
                     mFileMeta->findInt32('kvtl', &value) || mFileMeta->findInt32('kwbn', &value));
    }

    const char* name() override { return mRecorded ? "QORMPEG4Extractor" : "FFmpegExtractor"; }

    size_t countTracks() override { return mTrackMeta.size(); }

    sp<IMediaSource> getTrack(size_t index) override {
        if (index >= mTrackMeta.size()) return nullptr;
        return new FFmpegTrackSource(mSource, index, mTrackMeta[index], mParse);
    }

    sp<MetaData> getTrackMetaData(size_t index, uint32_t /*flags*/) override {
        return index < mTrackMeta.size() ? new MetaData(*mTrackMeta[index]) : nullptr;
    }

    sp<MetaData> getMetaData() override { return new MetaData(*mFileMeta); }

protected:
    ~FFmpegExtractor() override = default;

private:
    const sp<DataSource> mSource;
    std::vector<sp<MetaData>> mTrackMeta;
    sp<MetaData> mFileMeta;
    std::shared_ptr<FactoryParse> mParse;
    bool mRecorded = false;
};

}  // namespace

sp<IMediaExtractor> MediaExtractorFactory::Create(const sp<DataSource>& source, const char* /*mime*/) {
    std::unique_ptr<Demuxer> demuxer = Demuxer::open(source);
    if (!demuxer) {
        ALOGW("no extractor for this source");
        return nullptr;
    }
    sp<IMediaExtractor> made = new FFmpegExtractor(source, std::move(demuxer));
    platform::ExtractorWrapper wrap;
    {
        std::lock_guard<std::mutex> l(hookLock());
        wrap = extractorWrapper();
    }
    if (!wrap) return made;
    sp<IMediaExtractor> wrapped = wrap(source, made);
    return wrapped != nullptr ? wrapped : made;
}

sp<IMediaExtractor> MediaExtractorFactory::CreateFromService(const sp<DataSource>& source, const char* mime) {
    return Create(source, mime);
}

}  // namespace android

namespace platform {

void renameTrackMime(const std::string& from, const std::string& to) {
    std::lock_guard<std::mutex> l(android::hookLock());
    android::mimeRenames()[from] = to;
}

void clearTrackMimeRenames() {
    std::lock_guard<std::mutex> l(android::hookLock());
    android::mimeRenames().clear();
}

std::vector<ZmfDataRecord> zmfDataReceived() {
    std::lock_guard<std::mutex> l(android::hookLock());
    return android::zmfRecords();
}

void clearZmfDataReceived() {
    std::lock_guard<std::mutex> l(android::hookLock());
    android::zmfRecords().clear();
}

void setExtractorWrapper(ExtractorWrapper wrap) {
    std::lock_guard<std::mutex> l(android::hookLock());
    android::extractorWrapper() = std::move(wrap);
}

void clearExtractorWrapper() { setExtractorWrapper(nullptr); }

}  // namespace platform
