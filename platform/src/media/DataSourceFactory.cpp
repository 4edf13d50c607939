// Stands in for the platform media framework's local file data sources (pread on a private descriptor).
#include <datasource/DataSourceFactory.h>

#define LOG_TAG "DataSourceFactory"
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <log/log.h>
#include <media/stagefright/MediaErrors.h>
#include <mutex>
#include <platform/RegularFile.h>
#include <sys/stat.h>
#include <unistd.h>

namespace android {

namespace {

// Reads [offset, offset + length) of a descriptor it owns. Safe from several threads (pread).
class FileSource : public DataSource {
public:
    FileSource(int fd, int64_t offset, int64_t length) : mFd(fd), mOffset(offset), mLength(length) {}

    status_t initCheck() const override { return mFd >= 0 ? OK : NO_INIT; }

    ssize_t readAt(off64_t offset, void* data, size_t size) override {
        if (mFd < 0) return NO_INIT;
        if (offset < 0) return BAD_VALUE;
        if (offset >= mLength) return 0;
        const int64_t left = mLength - offset;
        if (static_cast<int64_t>(size) > left) size = static_cast<size_t>(left);
        ssize_t n;
        do {
            n = pread(mFd, data, size, mOffset + offset);
        } while (n < 0 && errno == EINTR);
        return n < 0 ? static_cast<ssize_t>(ERROR_IO) : n;
    }

    status_t getSize(off64_t* size) override {
        *size = mLength;
        return OK;
    }

    uint32_t flags() override { return kIsLocalFileSource; }

protected:
    ~FileSource() override {
        if (mFd >= 0) ::close(mFd);
    }

private:
    const int mFd;
    const int64_t mOffset;
    const int64_t mLength;
};

// Takes over `fd`; cuts the range to the file. Null when the descriptor is no usable regular file.
sp<DataSource> makeFileSource(int fd, int64_t offset, int64_t length) {
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0 || offset < 0 || length < 0) {
        if (fd >= 0) ::close(fd);
        return nullptr;
    }
    const int64_t fileSize = st.st_size;
    if (offset > fileSize) offset = fileSize;
    if (length > fileSize - offset) length = fileSize - offset;
    return new FileSource(fd, offset, length);
}

}  // namespace

sp<DataSourceFactory> DataSourceFactory::getInstance() {
    static std::once_flag once;
    static sp<DataSourceFactory>* instance = nullptr;
    std::call_once(once, [] { instance = new sp<DataSourceFactory>(new DataSourceFactory); });
    return *instance;
}

sp<DataSource> DataSourceFactory::CreateFromURI(const sp<MediaHTTPService>& /*httpService*/, const char* uri,
                                                const KeyedVector<String8, String8>* /*headers*/,
                                                String8* /*contentType*/, HTTPBase* /*httpSource*/) {
    if (uri == nullptr) return nullptr;
    const char* path = uri;
    if (strncasecmp(uri, "file://", 7) == 0) {
        path = uri + 7;
    } else if (strstr(uri, "://") != nullptr) {
        ALOGW("no network access on this platform: %s", uri);
        return nullptr;
    }
    // A named pipe or a device would block the caller's thread: a path must name a regular file.
    const int fd = platform::openRegularFile(path);
    if (fd < 0) {
        ALOGW("cannot read %s: %s", path, strerror(errno));
        return nullptr;
    }
    return makeFileSource(fd, 0, INT64_MAX);
}

sp<DataSource> DataSourceFactory::CreateFromFd(int fd, int64_t offset, int64_t length) {
    if (fd < 0) return nullptr;
    return makeFileSource(fcntl(fd, F_DUPFD_CLOEXEC, 0), offset, length);
}

}  // namespace android
