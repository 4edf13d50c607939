// Encodes a stereo HDR picture into one HEIF: cover, optional thumbnail, gain map, then the main
// and sub stereo views. init stores the output buffer, process does all the encoding and finish
// hands back the size. The gain map is computed on a worker thread while the calling thread
// encodes the cover, and both meet at the join before the gain map is stored. mSize stays zero
// after init until process succeeds.
#define LOG_TAG "TolvaEncoderStereoHdrImageHeif"

#include <log/log.h>

#include <thread>

#include "TolvaEncoderHdrImageHeif.h"
#include "TolvaEncoderHeif.h"
#include "TolvaEncoderStereoImage.h"
#include "corvel/Corvel.h"

namespace android {
namespace {

const char* positionName(TolvaStereoImagePosition p) {
    return p == TOLVA_STEREO_IMAGE_LEFT ? "Left" : p == TOLVA_STEREO_IMAGE_RIGHT ? "Right" : "Unknown";
}

// A position that is neither left nor right is stored as left, so callers should give the two
// views different, known positions.
TolvaEncoderHeif::Role roleOf(TolvaStereoImagePosition p) {
    return p == TOLVA_STEREO_IMAGE_RIGHT ? TolvaEncoderHeif::ROLE_STEREO_RIGHT : TolvaEncoderHeif::ROLE_STEREO_LEFT;
}

}  // namespace

int TolvaEncoderStereoHdrImageHeif::init(sp<TolvaUserData> userData, void* out, int size) {
    if (mEncoder != nullptr) {
        ALOGE("already create encoder instance(%d)", mEncoder->getType());
        return -1;
    }
    mOutput = static_cast<uint8_t*>(out);
    mCapacity = size;
    mSize = 0;
    mPrimarySize = 0;
    mUserData = userData;
    ALOGI("Success to initialize");
    return 0;
}

int TolvaEncoderStereoHdrImageHeif::process(const TolvaStereoHdrFrames& frames) {
    if (frames.sdr == nullptr || frames.main == nullptr || frames.sub == nullptr) {
        ALOGE("invalid parameter");
        return -3;
    }
    // The worker writes mResult and `gainmap`; this thread reads them only after the join.
    sp<TolvaFrame> gainmap;
    // The worker holds references to gainmap and frames, and destroying a std::thread that is
    // still joinable ends the process. So the join must happen on the early returns as well,
    // before gainmap goes out of scope.
    std::thread worker([this, &frames, &gainmap] {
        if (mEngine == nullptr) {
            ALOGE("can not create gainmap with invalid instance");
            return;
        }
        // second feeds the gain map and may be null, in which case value is passed as 0; the
        // stereo views are main and sub.
        gainmap = makeHeifGainmap(mEngine, frames.sdr, frames.second, frames.second != nullptr ? frames.value : 0,
                                  mResult);
    });
    TolvaWorkerJoiner joiner(worker);
    SetPrimaryXMPToCover(frames.sdr);
    sp<Corvel> writer = new Corvel();
    sp<CorvelImage> cover = TolvaEncoderHeif::convertHeifImage(frames.sdr, TolvaEncoderHeif::ROLE_COVER);
    if (cover == nullptr) return -1;
    writer->start(cover->startValue());
    if (writer->init(mOutput, mCapacity) != 0) {
        ALOGE("can not initialize heif capture");
        return -1;
    }
    if (writer->store(cover, TolvaEncoderHeif::ROLE_COVER) != 0) {
        ALOGE("can not encode cover image normally.");
        writer->stop();
        return -1;
    }
    // The results of storing the thumbnail and the gain map are not checked, so a picture without
    // them still succeeds; the cover, main and sub must be stored.
    if (frames.thumbnail != nullptr)
        writer->store(TolvaEncoderHeif::convertHeifImage(frames.thumbnail, TolvaEncoderHeif::ROLE_THUMBNAIL),
                      TolvaEncoderHeif::ROLE_THUMBNAIL);
    joiner.join();
    if (gainmap != nullptr)
        writer->store(TolvaEncoderHeif::convertHeifImage(gainmap, TolvaEncoderHeif::ROLE_GAINMAP),
                      TolvaEncoderHeif::ROLE_GAINMAP);
    ALOGD("Stereo : main(%s), sub(%s)", positionName(frames.mainPosition), positionName(frames.subPosition));
    const TolvaStereoImageMetadataInfo& m = frames.metadata;
    ALOGD("Stereo Metadata");
    ALOGD("Version information (min(%d):writer(%d))", int(m.minimumVersion), int(m.writerVersion));
    ALOGD("main camera view : %d", int(m.mainCameraView));
    ALOGD("af distance(cm) %f:%f", double(m.afDistanceCm[0]), double(m.afDistanceCm[1]));
    const TolvaEncoderHeif::Role mainRole = roleOf(frames.mainPosition);
    if (writer->store(TolvaEncoderHeif::convertHeifImage(frames.main, mainRole), mainRole) != 0) {
        ALOGE("can not encode main stereo image normally.");
        writer->stop();
        return -1;
    }
    const TolvaEncoderHeif::Role subRole = roleOf(frames.subPosition);
    if (writer->store(TolvaEncoderHeif::convertHeifImage(frames.sub, subRole), subRole) != 0) {
        ALOGE("can not encode main stereo sub image normally.");
        writer->stop();
        return -1;
    }
    const int size = writer->finish();
    writer->stop();
    mSize = size > 0 ? size : 0;
    return size > 0 ? 0 : -1;
}

int TolvaEncoderStereoHdrImageHeif::finish() {
    mUserData = nullptr;
    mResult = nullptr;
    ALOGI("Stereo Image size : %d", int(mSize));
    return mSize;
}

}  // namespace android
