// The platform media framework's data-source factory: local files by path or by descriptor range.
#pragma once

#include <cstdint>
#include <media/DataSource.h>
#include <media/MediaHTTPService.h>
#include <utils/RefBase.h>

namespace android {

class HTTPBase;
class String8;
template <typename KEY, typename VALUE> class KeyedVector;

class DataSourceFactory : public RefBase {
public:
    static sp<DataSourceFactory> getInstance();

    // A local path or a "file://" URI; null for anything else or a file that cannot be opened.
    sp<DataSource> CreateFromURI(const sp<MediaHTTPService>& httpService, const char* uri,
                                 const KeyedVector<String8, String8>* headers = nullptr,
                                 String8* contentType = nullptr, HTTPBase* httpSource = nullptr);
    // Reads `length` bytes from `offset` of a duplicate of `fd` (the caller keeps its own descriptor);
    // a length reaching past the end is cut to the file. Null when the descriptor is unusable.
    sp<DataSource> CreateFromFd(int fd, int64_t offset, int64_t length);

protected:
    ~DataSourceFactory() override = default;
};

}  // namespace android
