// Writes HEIF pictures that carry a cover, an optional thumbnail and an optional gainmap into a
// caller's buffer. TolvaEncoderHdrImageHeif does it in one process call between init and finish:
// init records the buffer, process encodes and sets mSize, and finish returns that size.
// TolvaEncoderOTFHdrImageHeif instead keeps one Corvel session open from init to finish and takes
// the cover in parts, with thumbnail and gainmap stored by separate calls. Both attach XMP and ISO
// metadata to a gainmap before converting it, and both hold the engine's result in mResult until
// they finish.
#define LOG_TAG "TolvaEncoderHdrImageHeif"

#include "TolvaEncoderHdrImageHeif.h"

#include <log/log.h>

#include <algorithm>
#include <climits>
#include <string>
#include <thread>
#include <vector>

#include "TolvaEncoderHeif.h"
#include "TolvaXmpUtils.h"
#include "corvel/Corvel.h"

namespace android {
namespace {

constexpr int kGainmapRatio = 4;
constexpr int kPrimaryXmpPadding = 1024;
constexpr char kHeifMime[] = "image/heic";

// These formats take serialProcess, where the cover may be replaced by the engine's SDR frame and
// so is not known until the engine has run. Other formats encode the given frame as it is, which
// lets the cover and the gainmap be worked on at the same time.
bool isSerialFormat(const sp<TolvaFrame>& f) {
    return f->getColorFormat() == TOLVA_COLOR_FORMAT_P010 || f->getColorFormat() == TOLVA_COLOR_FORMAT_RGBA1010102;
}

// Joins its thread on every way out of the scope.
class Joiner {
public:
    // Only a reference is kept, so the thread must be declared before its Joiner and outlive it.
    explicit Joiner(std::thread& t) : mThread(t) {}
    ~Joiner() { join(); }
    void join() {
        // The joinable test lets an explicit join be followed by the destructor's: the second call
        // does nothing. Destroying a std::thread that is still joinable would end the process.
        if (mThread.joinable()) mThread.join();
    }

private:
    std::thread& mThread;
};

// Has to run after the engine has made the gainmap, if its debug data is to describe this picture,
// and before the user data is handed to the writer.
void appendDebugInfo(const sp<TolvaUserData>& userData, const sp<TolvaHdrImage>& engine) {
    if (userData != nullptr && engine != nullptr)
        userData->appendLumeqInfo(engine->getDebugInfo(), engine->getDebugInfoSize());
}

}  // namespace

void SetGainmapInformation(const sp<TolvaFrame>& gainmap) {
    if (gainmap == nullptr) return;
    TolvaGainmapInfo* info = gainmap->getGainmapInfo();
    // The MIME type is set first because the XMP text below is generated from this same info.
    info->mimeType = kHeifMime;
    const std::string xmp = TolvaLumeqXmpUtils::generateForGainmapImage(*info);
    gainmap->setXmp(xmp.data(), int(xmp.size()));
    TolvaGainmapISOInfo iso{};
    // When the conversion fails, the gainmap keeps its XMP and goes on without ISO metadata.
    if (TolvaGainmapISOInfo::gainmapMetadataGlimraToISO(info, &iso) == 0) {
        iso.dump();
        std::vector<uint8_t> bytes;
        TolvaGainmapISOInfo::encodeTolvaGainmapMetadata(&iso, bytes, true);
        gainmap->setISOGainmapMetadata(bytes.data(), int(bytes.size()));
    }
}

void SetPrimaryXMPToCover(const sp<TolvaFrame>& cover) {
    if (cover == nullptr) return;
    TolvaGainmapInfo info;
    info.setQorDefault(kHeifMime);
    std::string xmp = TolvaLumeqXmpUtils::generateForPrimaryImage(0, info);
    // 1024 spaces follow the text, so the XMP handed to the frame is that much longer than what
    // was generated.
    xmp.append(size_t(kPrimaryXmpPadding), ' ');
    cover->setXmp(xmp.data(), int(xmp.size()));
}

TolvaEncoderHdrImageHeif::TolvaEncoderHdrImageHeif() = default;
TolvaEncoderHdrImageHeif::~TolvaEncoderHdrImageHeif() = default;

// Only records the target and resets the state; nothing is encoded until process. The size is
// zeroed so that finish reports 0 if process is not called or fails.
int TolvaEncoderHdrImageHeif::init(sp<TolvaUserData> userData, void* out, int size) {
    if (mEncoder != nullptr) {
        ALOGE("already create encoder instance(%d)", mEncoder->getType());
        return -1;
    }
    mOutput = static_cast<uint8_t*>(out);
    mCapacity = size;
    mSize = 0;
    mUserData = userData;
    mResult = nullptr;
    ALOGI("Success to initialize");
    return 0;
}

int TolvaEncoderHdrImageHeif::process(sp<TolvaFrame> sdr, sp<TolvaFrame> hdr, int value, sp<TolvaFrame> thumbnail) {
    if (sdr == nullptr) {
        ALOGE("need cover image");
        return -1;
    }
    // Multiplied in 64 bits, since width times height can exceed an int. Pictures above the limit
    // are still encoded, but through the overload without a gainmap.
    const int64_t pixels = int64_t(sdr->getWidth()) * sdr->getHeight();
    if (pixels > kMaxGainmapPicturePixels) {
        ALOGI("make sdr image, temporally(%d)", int(std::min<int64_t>(pixels, INT_MAX)));
        return process(sdr, thumbnail);
    }
    const int r = isSerialFormat(sdr) ? serialProcess(sdr, hdr, value, thumbnail)
                                      : parallelProcess(sdr, hdr, value, thumbnail);
    // The helpers return a byte count, or 0 or less on failure. A result of 2500000 sets mSize to
    // that and returns 0; a result of 0 or -1 sets mSize to 0 and returns -1.
    mSize = std::max(r, 0);
    return r >= 1 ? 0 : -1;
}

// Needs a non-null mEngine, which both callers test first. A non-null return guarantees that
// mResult is set, and serialProcess relies on this when it reads mResult without a test. Without
// an HDR frame the engine gets 0 in place of value.
sp<TolvaFrame> TolvaEncoderHdrImageHeif::makeGainmap(const sp<TolvaFrame>& sdr, const sp<TolvaFrame>& hdr, int value) {
    sp<TolvaHdrImageFrame> result =
        mEngine->createGainmapWithResizeRatio(sdr, hdr, hdr != nullptr ? value : 0, kGainmapRatio);
    if (result == nullptr || result->getFrame(HDR_IMAGE_ROLE_GAINMAP) == nullptr) return nullptr;
    mResult = result;
    sp<TolvaFrame> gainmap = result->getFrame(HDR_IMAGE_ROLE_GAINMAP);
    ALOGI("start to encode gainmap(%dx%d)", gainmap->getWidth(), gainmap->getHeight());
    SetGainmapInformation(gainmap);
    return gainmap;
}

// Encodes all the parts in one store call, so each part must be ready beforehand. The return value
// is the store result, which callers take as the byte count when it is at least 1.
int TolvaEncoderHdrImageHeif::storeAll(const sp<TolvaFrame>& cover, const sp<TolvaFrame>& thumbnail,
                                       const sp<TolvaFrame>& gainmap) {
    sp<CorvelImageBuilder> builder = new CorvelImageBuilder();
    sp<CorvelImage> image = TolvaEncoderHeif::convertHeifImage(cover, TolvaEncoderHeif::ROLE_COVER);
    if (image == nullptr) return -1;
    // The user data is read here, so debug information has to be appended before storeAll is
    // called.
    TolvaEncoderHeif::setCameraInformation(image, mUserData);
    // Thumbnail and gainmap are tied to the cover through its coverId.
    builder->addCover(image);
    if (thumbnail != nullptr)
        builder->addThumbnail(image->coverId(),
                              TolvaEncoderHeif::convertHeifImage(thumbnail, TolvaEncoderHeif::ROLE_THUMBNAIL));
    if (gainmap != nullptr)
        builder->addGainmap(image->coverId(),
                            TolvaEncoderHeif::convertHeifImage(gainmap, TolvaEncoderHeif::ROLE_GAINMAP));
    builder->setOutputBuffer(mOutput, mCapacity);
    sp<Corvel> writer = new Corvel();
    if (writer->start(image->startValue()) != 0) return -1;
    const int r = writer->store(builder);
    writer->stop();
    return r;
}

int TolvaEncoderHdrImageHeif::serialProcess(sp<TolvaFrame> sdr, sp<TolvaFrame> hdr, int value,
                                            sp<TolvaFrame> thumbnail) {
    sp<TolvaFrame> cover = sdr;
    sp<TolvaFrame> gainmap;
    if (mEngine != nullptr) {
        gainmap = makeGainmap(sdr, hdr, value);
        // The gainmap is used only together with the engine's SDR frame. If either is absent, the
        // gainmap is dropped and the input frame is stored as a plain cover without the primary
        // XMP.
        if (gainmap != nullptr && mResult->getFrame(HDR_IMAGE_ROLE_SDR) != nullptr) {
            cover = mResult->getFrame(HDR_IMAGE_ROLE_SDR);
            SetPrimaryXMPToCover(cover);
            appendDebugInfo(mUserData, mEngine);
        } else {
            gainmap = nullptr;
        }
    }
    return storeAll(cover, thumbnail, gainmap);
}

int TolvaEncoderHdrImageHeif::parallelProcess(sp<TolvaFrame> sdr, sp<TolvaFrame> hdr, int value,
                                              sp<TolvaFrame> thumbnail) {
    // The worker writes mResult and `gainmap`; this thread reads them only after the join.
    sp<TolvaFrame> gainmap;
    // The frames are captured by value, so the worker holds its own references. The gainmap is
    // captured by reference and mResult is reached through this, so both must outlive the thread.
    std::thread worker([this, sdr, hdr, value, &gainmap] {
        if (mEngine == nullptr) {
            ALOGE("can not create gainmap with invalid instance");
            return;
        }
        gainmap = makeGainmap(sdr, hdr, value);
    });
    // Declared after gainmap and worker, so it is destroyed before them: an early return below
    // waits for the worker while the gainmap variable still exists.
    Joiner joiner(worker);
    SetPrimaryXMPToCover(sdr);
    sp<Corvel> writer = new Corvel();
    sp<CorvelImage> image = TolvaEncoderHeif::convertHeifImage(sdr, TolvaEncoderHeif::ROLE_COVER);
    if (image == nullptr) return -1;
    TolvaEncoderHeif::setCameraInformation(image, mUserData);
    writer->start(image->startValue());
    if (writer->init(mOutput, mCapacity) != 0) {
        ALOGE("can not initialize heif capture");
        return -1;
    }
    // A failed cover ends the job. The worker is joined before the session stops, and the 0
    // returned becomes -1 with mSize 0 in process.
    if (writer->store(image, TolvaEncoderHeif::ROLE_COVER) != 0) {
        ALOGE("can not encode cover image normally.");
        joiner.join();
        writer->stop();
        return 0;
    }
    if (thumbnail != nullptr)
        writer->store(TolvaEncoderHeif::convertHeifImage(thumbnail, TolvaEncoderHeif::ROLE_THUMBNAIL),
                      TolvaEncoderHeif::ROLE_THUMBNAIL);
    // From here on the gainmap and mResult may be read. If the worker made no gainmap, the file is
    // finished with the cover and thumbnail alone.
    joiner.join();
    if (gainmap != nullptr) {
        // The camera information was already given to the cover image before the engine had
        // finished. Now that its debug data exists, the extended block is read back and passed to
        // the writer again, with length 0 if there is none.
        if (mUserData != nullptr && mEngine != nullptr) {
            appendDebugInfo(mUserData, mEngine);
            int length = 0;
            const uint8_t* info = mUserData->getCameraInfo(length);
            writer->updateCameraDubuggingInformation(info, info != nullptr ? length : 0);
        }
        writer->store(TolvaEncoderHeif::convertHeifImage(gainmap, TolvaEncoderHeif::ROLE_GAINMAP),
                      TolvaEncoderHeif::ROLE_GAINMAP);
    }
    const int r = writer->finish();
    writer->stop();
    return r;
}

// Takes a gainmap that was made elsewhere, so the engine computes nothing here and only supplies
// its debug information.
int TolvaEncoderHdrImageHeif::process(sp<TolvaFrame> sdr, sp<TolvaFrame> gainmap, TolvaGainmapInfo info,
                                      sp<TolvaFrame> thumbnail) {
    if (sdr == nullptr || gainmap == nullptr) {
        ALOGE("invalid input buffers");
        return -1;
    }
    ALOGI("start to encode gainmap(%dx%d)", gainmap->getWidth(), gainmap->getHeight());
    // Must precede SetGainmapInformation, which reads the info back from the frame to build the
    // XMP and ISO metadata.
    gainmap->setGainmapInfo(info);
    SetGainmapInformation(gainmap);
    SetPrimaryXMPToCover(sdr);
    appendDebugInfo(mUserData, mEngine);
    const int size = storeAll(sdr, thumbnail, gainmap);
    mSize = std::max(size, 0);
    return size >= 1 ? 0 : -1;
}

// Stores a plain picture: no gainmap, and no primary XMP put on the cover. A null frame gives -1
// and size 0.
int TolvaEncoderHdrImageHeif::process(sp<TolvaFrame> sdr, sp<TolvaFrame> thumbnail) {
    const int size = sdr != nullptr ? storeAll(sdr, thumbnail, nullptr) : -1;
    mSize = std::max(size, 0);
    return size >= 1 ? 0 : -1;
}

// Releases the user data and the result but keeps mSize, so the return value is the size from the
// last process call, or 0 after a failed one.
int TolvaEncoderHdrImageHeif::finish() {
    mUserData = nullptr;
    mResult = nullptr;
    ALOGI("HDR Image size : %d", int(mSize));
    return mSize;
}

TolvaEncoderOTFHdrImageHeif::TolvaEncoderOTFHdrImageHeif() = default;
// Stops a session that was left open without finish.
TolvaEncoderOTFHdrImageHeif::~TolvaEncoderOTFHdrImageHeif() { deinitOTF(); }

int TolvaEncoderOTFHdrImageHeif::init(sp<TolvaFrame> cover, sp<TolvaUserData> userData, void* out, int size) {
    if (mEncoder != nullptr) {
        ALOGE("already create encoder instance(%d)", mEncoder->getType());
        return -1;
    }
    // Ends any earlier session first, so init can be called again without finish.
    deinitOTF();
    mOutput = static_cast<uint8_t*>(out);
    mCapacity = size;
    mWritten = 0;
    mUserData = userData;
    SetPrimaryXMPToCover(cover);
    sp<CorvelImage> image = TolvaEncoderHeif::convertHeifImage(cover, TolvaEncoderHeif::ROLE_COVER);
    if (image == nullptr) {
        ALOGE("can not allocate cover image");
        return -1;
    }
    image->setStartFlag(true);
    if (userData != nullptr) {
        // Appended before setCameraInformation so that the cover image receives the user data with
        // the debug bytes in it.
        appendDebugInfo(userData, mEngine);
        TolvaEncoderHeif::setCameraInformation(image, userData);
    }
    mCapture = new Corvel();
    int r = mCapture->start(image->startValue());
    if (r != 0) {
        ALOGE("failed to start on the fly(%d)", r);
        return -1;
    }
    r = mCapture->initOTF(image, out, size);
    if (r != 0) {
        ALOGE("failed to initialize on the fly(%d)", r);
        return -1;
    }
    mCover = cover;
    ALOGI("Success to initialize");
    return 0;
}

// Each call hands over one part of the cover that init announced. The flag goes straight to
// storeCoverOTF and is neither read nor set here.
int TolvaEncoderOTFHdrImageHeif::processCover(sp<TolvaFrame> part, bool& flag) {
    if (mCapture == nullptr) {
        ALOGE("no instance");
        return -1;
    }
    const int r = mCapture->storeCoverOTF(TolvaEncoderHeif::convertHeifImage(part, TolvaEncoderHeif::ROLE_OTF_PART),
                                          flag);
    if (r != 0) {
        ALOGE("can not store cover to on the fly(%d)", r);
        return -1;
    }
    return 0;
}

int TolvaEncoderOTFHdrImageHeif::processThumbnail(sp<TolvaFrame> thumbnail) {
    if (mCapture == nullptr) {
        ALOGE("no instance");
        return -1;
    }
    const int r =
        mCapture->storeThumbnailOTF(TolvaEncoderHeif::convertHeifImage(thumbnail, TolvaEncoderHeif::ROLE_THUMBNAIL));
    if (r != 0) {
        ALOGE("can not store thumb to on the fly(%d)", r);
        return -1;
    }
    return 0;
}

// Callers must have checked mCapture and the gainmap, since both are used here without a test.
int TolvaEncoderOTFHdrImageHeif::storeGainmap(const sp<TolvaFrame>& gainmap) {
    ALOGI("start to encode gainmap(%dx%d)", gainmap->getWidth(), gainmap->getHeight());
    SetGainmapInformation(gainmap);
    const int r =
        mCapture->storeGainmapOTF(TolvaEncoderHeif::convertHeifImage(gainmap, TolvaEncoderHeif::ROLE_GAINMAP));
    if (r != 0) {
        ALOGE("can not store thumb to on the fly(%d)", r);
        return -1;
    }
    return 0;
}

// Stores only the gainmap. The engine's SDR frame is not used, because the cover goes in
// separately through processCover.
int TolvaEncoderOTFHdrImageHeif::processGainmap(sp<TolvaFrame> sdr, sp<TolvaFrame> hdr, int value) {
    if (mCapture == nullptr) {
        ALOGE("no instance");
        return -1;
    }
    if (sdr == nullptr) {
        ALOGE("need cover image");
        return -1;
    }
    if (mEngine == nullptr) return -1;
    sp<TolvaHdrImageFrame> result =
        mEngine->createGainmapWithResizeRatio(sdr, hdr, hdr != nullptr ? value : 0, kGainmapRatio);
    if (result == nullptr || result->getFrame(HDR_IMAGE_ROLE_GAINMAP) == nullptr) return -1;
    // Keeps the engine's frames referenced until deinitOTF, beyond the end of this call.
    mResult = result;
    return storeGainmap(result->getFrame(HDR_IMAGE_ROLE_GAINMAP));
}

int TolvaEncoderOTFHdrImageHeif::processGainmap(sp<TolvaFrame> gainmap, const TolvaGainmapInfo& info) {
    if (mCapture == nullptr) {
        ALOGE("no instance");
        return -1;
    }
    if (gainmap == nullptr) return -1;
    gainmap->setGainmapInfo(info);
    // Wraps the given gainmap in a result object, so mResult holds it for the session just as in
    // the other overload.
    mResult = new TolvaHdrImageFrame();
    mResult->setFrame(HDR_IMAGE_ROLE_GAINMAP, gainmap);
    return storeGainmap(gainmap);
}

int TolvaEncoderOTFHdrImageHeif::finish() {
    if (mCapture == nullptr) {
        ALOGE("no instance");
        return -1;
    }
    // The size must be taken before deinitOTF, which drops the capture. A second finish therefore
    // finds no instance and returns -1.
    const int size = mCapture->finishOTF();
    deinitOTF();
    return size;
}

void TolvaEncoderOTFHdrImageHeif::deinitOTF() {
    // The null test makes this callable at any time, even twice in a row. The capture is stopped
    // before its reference and those to the frames are released.
    if (mCapture != nullptr) mCapture->stop();
    mCapture.clear();
    mCover.clear();
    mUserData.clear();
    mResult.clear();
}

}  // namespace android
