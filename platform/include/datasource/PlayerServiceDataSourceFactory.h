// The platform media framework's data-source factory of the media player service.
#pragma once

#include <media/DataSource.h>
#include <media/IMediaHTTPService.h>
#include <media/stagefright/HTTPBase.h>
#include <utils/KeyedVector.h>
#include <utils/String8.h>

namespace android {

class PlayerServiceDataSourceFactory : public RefBase {
public:
    static sp<PlayerServiceDataSourceFactory> getInstance();

    // An HTTP connection; always null here (no HTTP stack).
    sp<HTTPBase> CreateMediaHTTP(const sp<IMediaHTTPService>& httpService);
    // A local path or "file://" URI; null for anything else. `contentType` is left empty.
    sp<DataSource> CreateFromURI(const sp<IMediaHTTPService>& httpService, const char* uri,
                                 const KeyedVector<String8, String8>* headers, String8* contentType,
                                 HTTPBase* httpSource);

protected:
    ~PlayerServiceDataSourceFactory() override = default;
};

}  // namespace android
