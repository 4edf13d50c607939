// Stands in for the media player service's data sources: the descriptor window source (over the local
// window source of DataSourceFactory), its URI factory (paths and "file://" only; no HTTP stack, so no HTTP
// connection is ever made), the caching source and the extractor service's IDataSource adapter.
#include <datasource/DataSourceFactory.h>
#include <datasource/PlayerServiceDataSourceFactory.h>
#include <datasource/PlayerServiceFileSource.h>
#include <media/stagefright/InterfaceUtils.h>
#include <media/stagefright/MediaErrors.h>
#include <media/stagefright/NuCachedSource2.h>

#include <mutex>
#include <unistd.h>

namespace android {

// Puts data sources in front of the media service as thin forwarding layers. Descriptors and URIs
// both end at the shared DataSourceFactory, while the wrappers hand checks, reads and size queries
// to the source they hold. Failure travels as plain values: a descriptor source without a window
// reports NO_INIT, a disconnected caching source fails reads with ERROR_IO, and wrapping a null
// source yields null.
PlayerServiceFileSource::PlayerServiceFileSource(int fd, int64_t offset, int64_t length) {
    // A negative descriptor leaves mWindow null, which the other methods turn into NO_INIT, or 0
    // for flags().
    if (fd < 0) return;
    // The descriptor belongs to this object from here on: it is closed below even if no window
    // source came back, so the caller must not use or close it again.
    mWindow = DataSourceFactory::getInstance()->CreateFromFd(fd, offset, length);
    ::close(fd);
}

status_t PlayerServiceFileSource::initCheck() const { return mWindow != nullptr ? mWindow->initCheck() : NO_INIT; }

ssize_t PlayerServiceFileSource::readAt(off64_t offset, void* data, size_t size) {
    return mWindow != nullptr ? mWindow->readAt(offset, data, size) : static_cast<ssize_t>(NO_INIT);
}

status_t PlayerServiceFileSource::getSize(off64_t* size) {
    return mWindow != nullptr ? mWindow->getSize(size) : NO_INIT;
}

uint32_t PlayerServiceFileSource::flags() { return mWindow != nullptr ? mWindow->flags() : 0; }

sp<PlayerServiceDataSourceFactory> PlayerServiceDataSourceFactory::getInstance() {
    static std::once_flag once;
    // The heap-allocated sp is never deleted, so the factory outlives static destruction at
    // process exit.
    static sp<PlayerServiceDataSourceFactory>* instance = nullptr;
    std::call_once(once, [] { instance = new sp<PlayerServiceDataSourceFactory>(new PlayerServiceDataSourceFactory); });
    return *instance;
}

sp<HTTPBase> PlayerServiceDataSourceFactory::CreateMediaHTTP(const sp<IMediaHTTPService>&) { return nullptr; }

// Only the URI and headers are passed on; the String8 output stays unwritten.
sp<DataSource> PlayerServiceDataSourceFactory::CreateFromURI(const sp<IMediaHTTPService>&, const char* uri,
                                                             const KeyedVector<String8, String8>* headers,
                                                             String8*, HTTPBase*) {
    return DataSourceFactory::getInstance()->CreateFromURI(nullptr, uri, headers);
}

sp<NuCachedSource2> NuCachedSource2::Create(const sp<DataSource>& source) {
    return source != nullptr ? new NuCachedSource2(source) : nullptr;
}

status_t NuCachedSource2::initCheck() const { return mDisconnected ? ERROR_IO : mSource->initCheck(); }

ssize_t NuCachedSource2::readAt(off64_t offset, void* data, size_t size) {
    if (mDisconnected) return ERROR_IO;
    return mSource->readAt(offset, data, size);
}

// Unlike reads and initCheck(), the size is still answered after disconnect().
status_t NuCachedSource2::getSize(off64_t* size) { return mSource->getSize(size); }

void NuCachedSource2::disconnect() { mDisconnected = true; }

namespace {

class RemoteDataSource : public DataSource {
public:
    explicit RemoteDataSource(const sp<IDataSource>& source) : mSource(source) {}
    status_t initCheck() const override { return OK; }
    ssize_t readAt(off64_t offset, void* data, size_t size) override { return mSource->readAt(offset, data, size); }
    status_t getSize(off64_t* size) override { return mSource->getSize(size); }
    uint32_t flags() override { return mSource->getFlags(); }
    void close() override { mSource->close(); }

protected:
    // Dropping the last reference closes the remote source even when nobody called close().
    ~RemoteDataSource() override { mSource->close(); }

private:
    const sp<IDataSource> mSource;
};

}  // namespace

// The null check here is what lets RemoteDataSource use mSource unchecked.
sp<DataSource> CreateDataSourceFromIDataSource(const sp<IDataSource>& source) {
    return source != nullptr ? new RemoteDataSource(source) : nullptr;
}

}  // namespace android
