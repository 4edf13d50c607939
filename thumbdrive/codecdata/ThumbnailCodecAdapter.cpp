// Decides whether a track can be decoded for thumbnails, testing the MIME prefix and sample depth
// first, so the platform's decoder list is searched only for 8-bit video.
#define LOG_TAG "ThumbnailCodecAdapter"
#include "codecdata/ThumbnailCodecAdapter.h"

#include <media/stagefright/MediaCodecList.h>
#include <media/stagefright/foundation/AString.h>
#include <utils/Vector.h>

#include <strings.h>

namespace android {

int32_t checkCodecCapabilities(const char* mime, const sp<MetaData>& meta) {
    if (mime == nullptr || meta == nullptr || strncasecmp(mime, "video/", 6) != 0) return 1;
    int32_t bits = 8;
    meta->findInt32(kKeyBitsPerSample, &bits);
    if (bits != 8) return 1;
    Vector<AString> decoders;
    // False asks for decoders rather than encoders.
    MediaCodecList::findMatchingCodecs(mime, false, 0, &decoders);
    return decoders.empty() ? 1 : 0;
}

}  // namespace android
