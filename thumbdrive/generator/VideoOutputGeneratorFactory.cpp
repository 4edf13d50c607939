#define LOG_TAG "VideoOutputGeneratorFactory"
#include "generator/VideoOutputGeneratorFactory.h"

#include <cutils/properties.h>
#include <log/log.h>
#include <media/stagefright/MediaErrors.h>
#include <media/stagefright/Utils.h>
#include <media/stagefright/foundation/ADebug.h>
#include <media/stagefright/foundation/AString.h>

#include "codecdata/ThumbnailCodecAdapter.h"
#include "generator/SyncFrameOutputGenerator.h"
#include "generator/VideoOutputGenerator.h"
#include "output/OutputUtils.h"

namespace android {

namespace {

constexpr int32_t kSeekClosest = 3;
constexpr int32_t kPreferHwCodec = 1;

}  // namespace

VideoOutputGeneratorFactory::Choice VideoOutputGeneratorFactory::Choose(int32_t seekOption, int32_t preferredCodec,
                                                                        bool nonRealTime, bool hwCodecAvailable,
                                                                        const sp<AMessage>& format,
                                                                        int32_t capability) {
    bool hdr = isHdr(format);
    int32_t interlaced = 0;
    format->findInt32("is-interlaced", &interlaced);
    if (interlaced != 0) ALOGI("interlaced video");
    AString mime;
    CHECK(format->findString("mime", &mime));

    bool preferPivco = !((preferredCodec == kPreferHwCodec && hwCodecAvailable && !nonRealTime) ||
                         seekOption == kSeekClosest || interlaced != 0 || capability != 0);
    bool usePivco = property_get_bool("qormm.avfd.vog.prefer_pivco", preferPivco) != 0;
    ALOGI("Create. preferredCodec(%d), hwCodecAvailable(%d), isHdr(%d), usePivco(%d)", preferredCodec,
          hwCodecAvailable, hdr, usePivco);
    if (usePivco) return {Kind::kSyncFrame, false};

    bool useHwCodec = false;
    if (!hwCodecAvailable) {
        ALOGI("hw codec is not available changed to preferred sw codec");
    } else {
        useHwCodec = preferredCodec == 0 || preferredCodec == kPreferHwCodec;
    }
    return {Kind::kCodec, useHwCodec};
}

sp<VideoOutputGeneratorBase> VideoOutputGeneratorFactory::Create(const sp<AMessage>& notify,
                                                                 const sp<FrameSource>& source,
                                                                 const sp<OutputBufferQueue>& queue,
                                                                 int32_t seekOption, int32_t preferredCodec,
                                                                 bool nonRealTime, bool hwCodecAvailable,
                                                                 const sp<AMessage>& format, status_t* err) {
    AString mime;
    CHECK(format->findString("mime", &mime));
    sp<MetaData> meta;
    convertMessageToMetaData(format, meta);
    int32_t capability = checkCodecCapabilities(mime.c_str(), meta);
    Choice choice = Choose(seekOption, preferredCodec, nonRealTime, hwCodecAvailable, format, capability);
    (void)err;  // the factory reports no failure
    if (choice.kind == Kind::kSyncFrame) return new SyncFrameOutputGenerator(notify, source, meta, queue);
    return new VideoOutputGenerator(notify, source, queue, choice.useHwCodec);
}

}  // namespace android

