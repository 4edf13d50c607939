// Builds the concrete source for a requested kind. It first refuses a missing item or, for the
// kinds that read a single track, a wrong track list, so that the constructors' aborting checks
// are not reached with such input.
#define LOG_TAG "Source"
#include "ROVivazevazo/Media/Track/Source.h"

#include <log/log.h>

#include "ROVivazevazo/Common/MultimediaLog.h"
#include "ROVivazevazo/Media/Track/BgmMediaSource.h"
#include "ROVivazevazo/Media/Track/SingleMediaSource.h"
#include "ROVivazevazo/Media/Track/ZmfMediaSource.h"

namespace ROVivazevazo {

std::shared_ptr<Source> Source::Create(SourceType type, const std::vector<android::sp<android::IMediaSource>>& tracks,
                                       const std::shared_ptr<InputMediaItem>& item) {
    // The background-music kind is left out: its track list goes unchecked to its constructor.
    const bool single = type == kSingleVideo || type == kSingleAudio || type == kMetadata || type == kZmf;
    if (!item || (single && (tracks.size() != 1 || tracks[0] == nullptr))) {
        ALOGE("[%s] Create failed", kLogModule);
        return nullptr;
    }
    switch (type) {
        // Metadata tracks share the video source, including its sync-frame bookkeeping.
        case kSingleVideo:
        case kMetadata: return std::make_shared<SingleVideoSource>(tracks, item);
        case kSingleAudio: return std::make_shared<SingleAudioSource>(tracks, item);
        case kFragmentBgm: return std::make_shared<BgmMediaSource>(tracks, item);
        case kZmf: return std::make_shared<ZmfMediaSource>(tracks, item);
        default:
            ALOGE("[%s] Create failed", kLogModule);
            return nullptr;
    }
}

}  // namespace ROVivazevazo
