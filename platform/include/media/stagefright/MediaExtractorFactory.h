// The platform media framework's extractor factory, backed by libavformat.
#pragma once

#include <media/DataSource.h>
#include <media/IMediaExtractor.h>

namespace android {

class MediaExtractorFactory {
public:
    // Null when the source holds no media libavformat can read.
    static sp<IMediaExtractor> Create(const sp<DataSource>& source, const char* mime = nullptr);
    static sp<IMediaExtractor> CreateFromService(const sp<DataSource>& source, const char* mime = nullptr);
};

}  // namespace android
