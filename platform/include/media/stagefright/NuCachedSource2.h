// The platform media framework's caching data source over another (network) source.
#pragma once

#include <atomic>
#include <media/DataSource.h>

namespace android {

class NuCachedSource2 : public DataSource {
public:
    static sp<NuCachedSource2> Create(const sp<DataSource>& source);

    status_t initCheck() const override;
    ssize_t readAt(off64_t offset, void* data, size_t size) override;
    status_t getSize(off64_t* size) override;
    uint32_t flags() override { return kIsCachingDataSource; }
    // Ends reading: later reads fail with ERROR_IO.
    void disconnect();

protected:
    ~NuCachedSource2() override = default;

private:
    explicit NuCachedSource2(const sp<DataSource>& source) : mSource(source) {}
    const sp<DataSource> mSource;
    std::atomic<bool> mDisconnected{false};
};

}  // namespace android
