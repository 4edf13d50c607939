// The index of an extractor's first track whose mime starts with a kind ("video/", "audio/"); the track count
// when none does.
#pragma once

#include <string>

#include <media/IMediaExtractor.h>
#include <media/stagefright/MetaData.h>

namespace testsupport {

inline size_t trackOf(android::IMediaExtractor& extractor, const std::string& kind) {
    for (size_t i = 0; i < extractor.countTracks(); ++i) {
        const char* mime = nullptr;
        android::sp<android::MetaData> meta = extractor.getTrackMetaData(i, 0);
        if (meta != nullptr && meta->findCString(android::kKeyMIMEType, &mime) && std::string(mime).rfind(kind, 0) == 0)
            return i;
    }
    return extractor.countTracks();
}

}  // namespace testsupport
