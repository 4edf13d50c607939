// The platform media framework's file source of the media player service: a byte window of a descriptor.
#pragma once

#include <media/DataSource.h>

namespace android {

class PlayerServiceFileSource : public DataSource {
public:
    // Takes over `fd` (closed when the source goes, or at once when it is unusable); the window is cut to the
    // file. initCheck() fails for a negative or closed descriptor or a negative offset or length.
    PlayerServiceFileSource(int fd, int64_t offset, int64_t length);

    status_t initCheck() const override;
    ssize_t readAt(off64_t offset, void* data, size_t size) override;
    status_t getSize(off64_t* size) override;
    uint32_t flags() override;

protected:
    ~PlayerServiceFileSource() override = default;

private:
    sp<DataSource> mWindow;
};

}  // namespace android
