// The platform's media extractor service ("media.extractor"), reached through the service manager.
#pragma once

#include <binder/IBinder.h>
#include <binder/IMemory.h>
#include <media/IDataSource.h>
#include <utils/RefBase.h>

namespace android {

class IMediaExtractorService : public virtual RefBase {
public:
    // A data source over [offset, offset + length) of the descriptor; the service keeps a duplicate of its
    // own, the caller's descriptor stays the caller's. Null when the descriptor or window is unusable.
    virtual sp<IDataSource> makeIDataSource(int fd, int64_t offset, int64_t length) = 0;

    // Decodes the one access unit of a sync-frame request block (header, access unit, codec configuration)
    // into a VideoFrame block of 32-bit RGBA pixels (16-bit RGB 565 when the request asks for them); null when
    // the request is malformed or decoding fails.
    virtual sp<IMemory> decodeFrame(const sp<IMemory>& request) = 0;

    // The service behind a binder of the service manager, or null.
    static sp<IMediaExtractorService> asInterface(const sp<IBinder>& binder);
};

}  // namespace android
