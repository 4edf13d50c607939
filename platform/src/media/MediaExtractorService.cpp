// Stands in for the media extractor service ("media.extractor"). For real it makes data sources over a
// duplicate of the caller's descriptor window in this process (there is no other process).
#include <datasource/DataSourceFactory.h>
#include <media/IMediaExtractorService.h>
#include <media/stagefright/MediaErrors.h>
#include <platform/ServiceRegistry.h>

#include <mutex>

namespace android {

namespace {

// Serves reads on a window of a file descriptor through the IDataSource interface. The service
// binder makes a DataSource for the window and wraps it, and each call then works on its own
// reference to that source. After close, reads and size queries return NO_INIT and the flags are
// 0.
class WindowIDataSource : public IDataSource {
public:
    explicit WindowIDataSource(const sp<DataSource>& source) : mSource(source) {}

    ssize_t readAt(off64_t offset, void* data, size_t size) override {
        sp<DataSource> source = current();
        return source != nullptr ? source->readAt(offset, data, size) : static_cast<ssize_t>(NO_INIT);
    }
    status_t getSize(off64_t* size) override {
        sp<DataSource> source = current();
        return source != nullptr ? source->getSize(size) : NO_INIT;
    }
    uint32_t getFlags() override {
        sp<DataSource> source = current();
        return source != nullptr ? source->flags() : 0;
    }
    void close() override {
        // Does not wait for reads in progress. Each holds its own reference, so the source lives
        // until the last of them returns.
        std::lock_guard<std::mutex> lock(mLock);
        mSource.clear();
    }

private:
    // Copies the pointer under the lock and lets the caller use it unlocked, so a slow read does
    // not block close or other reads.
    sp<DataSource> current() {
        std::lock_guard<std::mutex> lock(mLock);
        return mSource;
    }
    std::mutex mLock;
    sp<DataSource> mSource;
};

class ExtractorServiceBinder : public platform::ServiceBinder, public IMediaExtractorService {
public:
    sp<IDataSource> makeIDataSource(int fd, int64_t offset, int64_t length) override {
        sp<DataSource> source = DataSourceFactory::getInstance()->CreateFromFd(fd, offset, length);
        // A null result tells the caller that no source could be made for the window.
        return source != nullptr ? new WindowIDataSource(source) : nullptr;
    }
};

}  // namespace

sp<IMediaExtractorService> IMediaExtractorService::asInterface(const sp<IBinder>& binder) {
    // A cast across to the interface; a binder of another type gives null.
    return binder != nullptr ? dynamic_cast<IMediaExtractorService*>(binder.get()) : nullptr;
}

}  // namespace android

namespace platform {

android::sp<android::IBinder> makeMediaExtractorService() { return new android::ExtractorServiceBinder; }

}  // namespace platform
