// Facade over one decoder and one encoder, either of which may be null depending on the role. An
// init call picks the mode, creates the objects it needs and, unless it is encoding, hands the
// source to the decoder. Decode calls go through preparedDecoder, which first applies the stored
// colour format, while metadata queries go straight to the decoder. Streaming encode starts with
// initEncode, continues with the doEncode overloads that take a frame and ends with finishEncode.
// Calls that find their decoder or encoder missing report failure instead of dereferencing it.
#define LOG_TAG "Tolva"

#include "Tolva.h"

#include <fcntl.h>
#include <log/log.h>
#include <platform/RegularFile.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace android {
namespace {
// The most that init(path) reads to choose a decoder, and also the size it reports for a shorter
// file.
constexpr int kHeaderBytes = 32;
}  // namespace

Tolva::Tolva() : mPreferredFormat(TOLVA_COLOR_FORMAT_YUV420), mMode(0) {}

Tolva::~Tolva() { deinit(); }

// Drops the references held here. Calls that need a decoder or encoder then fail until one is
// created again; the preferred format is kept.
void Tolva::deinit() {
    mDecoder.clear();
    mEncoder.clear();
}

// Creates the objects of the requested mode without giving them their source, which the init
// overloads do afterwards. The header goes to TolvaDecoder::Create and is not used for encoding.
bool Tolva::initInternal(const sp<TolvaRole>& role, const unsigned char* header, int size) {
    const int32_t mode = role != nullptr ? role->mode : 0;
    if (mode != TOLVA_ROLE_MODE_TRANSCODE && mode != TOLVA_ROLE_MODE_DECODE && mode != TOLVA_ROLE_MODE_ENCODE) {
        ALOGE("Can not support mode(%d)", int(mode));
        return false;
    }
    if (mode == TOLVA_ROLE_MODE_ENCODE || mode == TOLVA_ROLE_MODE_TRANSCODE) {
        mEncoder = TolvaEncoder::Create(role->encoderType);
        if (mEncoder == nullptr) {
            ALOGE("Can not allocate tolva encoder");
            return false;
        }
    }
    mMode = mode;
    if (mode == TOLVA_ROLE_MODE_ENCODE) return true;
    mDecoder = TolvaDecoder::Create(header, size);
    if (mDecoder == nullptr) {
        ALOGE("Can not allocate tolva decoder");
        return false;
    }
    return true;
}

bool Tolva::init(const sp<TolvaRole>& role, const unsigned char* data, int size) {
    if (!initInternal(role, data, size)) return false;
    // The mode is tested as well as the pointer, because initInternal leaves a decoder from an
    // earlier call in place when encoding.
    return mDecoder != nullptr && role->mode != TOLVA_ROLE_MODE_ENCODE ? mDecoder->init(data, size) : true;
}

// Reads only the start of the file to choose a decoder, closes it and passes the path on, so the
// decoder gets the path and not this descriptor.
bool Tolva::init(const sp<TolvaRole>& role, const char* path) {
    const int fd = platform::openRegularFile(path);
    if (fd < 0) {
        ALOGE("Can not open file(%s) due to (%s)", path != nullptr ? path : "(null)", strerror(errno));
        return false;
    }
    // Zero filled, so a 10 byte file still gives 32 defined bytes, the last 22 of them zero.
    unsigned char header[kHeaderBytes] = {};
    const ssize_t got = read(fd, header, sizeof(header));
    close(fd);
    // Covers both an empty file and a read error; a short read is accepted.
    if (got <= 0) {
        ALOGE("Can not read file, file size is too small");
        return false;
    }
    if (!initInternal(role, header, kHeaderBytes)) return false;
    return mDecoder != nullptr && role->mode != TOLVA_ROLE_MODE_ENCODE ? mDecoder->init(path) : true;
}

bool Tolva::initEncode(const sp<TolvaRole>& role, bool onTheFly, sp<TolvaFrame> cover, sp<TolvaFrame> thumbnail,
                       void* output, int outputSize) {
    return initEncode(role, onTheFly, cover, thumbnail, sp<TolvaUserData>(), output, outputSize);
}

// Starts on-the-fly encoding and nothing else: a role of another mode is refused before an encoder
// is created, a false onTheFly after it.
bool Tolva::initEncode(const sp<TolvaRole>& role, bool onTheFly, sp<TolvaFrame> cover, sp<TolvaFrame>,
                       sp<TolvaUserData> userData, void* output, int outputSize) {
    if (role == nullptr || role->mode != TOLVA_ROLE_MODE_ENCODE) {
        ALOGE("this function only uses encode mode");
        return false;
    }
    mEncoder = TolvaEncoder::Create(role->encoderType);
    if (mEncoder == nullptr) {
        ALOGE("Can not allocate tolva encoder");
        return false;
    }
    if (!onTheFly) return false;
    return mEncoder->initOTF(cover, userData, output, outputSize);
}

// Only stores the format. preparedDecoder hands it to the decoder at the next decode, so an
// unsupported one is reported there and not here.
bool Tolva::setPreferredColorFormat(TolvaColorFormat format) {
    mPreferredFormat = format;
    return true;
}

// Common entry check of the four decode methods. The argument missing is a printf format that must
// take exactly one int, the mode. The returned pointer is borrowed from mDecoder and must not be
// kept beyond the call.
TolvaDecoder* Tolva::preparedDecoder(TolvaDecodeMode mode, const char* missing) {
    if (mDecoder == nullptr) {
        ALOGE(missing, int(mode));
        return nullptr;
    }
    if (!mDecoder->setPreferredOutputColorFormat(mPreferredFormat)) {
        ALOGE("Can not support output color format");
        return nullptr;
    }
    return mDecoder.get();
}

sp<TolvaFrame> Tolva::decode(TolvaDecodeMode mode) {
    TolvaDecoder* d = preparedDecoder(mode, "There is no decode instance, mode(%d)");
    return d != nullptr ? d->process(mode) : nullptr;
}

sp<TolvaFrame> Tolva::decodeRegion(TolvaDecodeMode mode, const TolvaRegion* region) {
    TolvaDecoder* d = preparedDecoder(mode, "There is no decode instance, mode(%d)");
    return d != nullptr ? d->processRegion(mode, region) : nullptr;
}

bool Tolva::decodeToBitmap(TolvaDecodeMode mode, const graphics::Bitmap* bitmap, int sampleSize, bool makeGainmap) {
    TolvaDecoder* d = preparedDecoder(mode, "There is no decoder instance, mode(%d)");
    return d != nullptr && d->processToBitmap(mode, bitmap, sampleSize, makeGainmap);
}

bool Tolva::decodedRegiontoBitmap(TolvaDecodeMode mode, const TolvaRegion* region, const graphics::Bitmap* bitmap,
                                  int sampleSize, bool makeGainmap) {
    TolvaDecoder* d = preparedDecoder(mode, "There is no decoder instance, mode(%d)");
    return d != nullptr && d->processRegionToBitmap(mode, region, bitmap, sampleSize, makeGainmap);
}

bool Tolva::parseDecodingImageInfo(TolvaDecodeMode mode) {
    if (mDecoder == nullptr) {
        ALOGE("There is no decoder instance, mode(%d)", int(mode));
        return false;
    }
    return mDecoder->parseInfo(mode);
}

sp<TolvaFrame> Tolva::getExifData() {
    if (mDecoder == nullptr) {
        ALOGE("There is no decoder instance, mode(%d)", int(TOLVA_DECODE_MODE_EXIF));
        return nullptr;
    }
    return mDecoder->process(TOLVA_DECODE_MODE_EXIF);
}

sp<TolvaFrame> Tolva::getXmpData(TolvaDecodeMode mode) {
    if (mDecoder == nullptr) {
        ALOGE("There is no decoder instance, mode(%d)", int(mode));
        return nullptr;
    }
    return mDecoder->getXmpData(mode);
}

sp<TolvaFrame> Tolva::getIccData(TolvaDecodeMode mode) {
    if (mDecoder == nullptr) {
        ALOGE("There is no decoder instance, mode(%d)", int(mode));
        return nullptr;
    }
    return mDecoder->getIccData(mode);
}

bool Tolva::getInfo(TolvaInfo* info) {
    if (mDecoder == nullptr || !mDecoder->getInfo(info)) {
        ALOGW("failed to getInfo");
        return false;
    }
    return true;
}

bool Tolva::getGainmapInfo(TolvaInfo* info) {
    if (mDecoder == nullptr || !mDecoder->getGainmapInfo(info)) {
        ALOGI("gainmap information does not exist");
        return false;
    }
    return true;
}

bool Tolva::doEncode() {
    if (mEncoder == nullptr) {
        ALOGE("There is no encoder instance");
        return false;
    }
    return true;
}

bool Tolva::doEncode(sp<TolvaFrame> part, bool& done) {
    if (mEncoder == nullptr) {
        ALOGE("There is no encoder instance");
        return false;
    }
    return mEncoder->processCoverOTF(part, done);
}

bool Tolva::doEncode(sp<TolvaFrame> thumbnail) {
    if (mEncoder == nullptr) {
        ALOGE("There is no encoder instance");
        return false;
    }
    return mEncoder->processThumbnailOTF(thumbnail);
}

// Returns -1 without an encoder, else the result of finishOTF unchanged.
int Tolva::finishEncode() {
    if (mEncoder == nullptr) {
        ALOGE("There is no encoder instance");
        return -1;
    }
    return mEncoder->finishOTF();
}

// Decodes the primary image and encodes it to outputPath in one call. It needs an earlier init in
// transcode mode, the one mode that creates both objects.
bool Tolva::transcode(const char* outputPath) {
    if (mMode != TOLVA_ROLE_MODE_TRANSCODE || mDecoder == nullptr || mEncoder == nullptr) return false;
    // Replaces the caller's preferred format for good, so later decodes also ask for YUV420 until
    // setPreferredColorFormat is called again.
    mPreferredFormat = TOLVA_COLOR_FORMAT_YUV420;
    mDecoder->setPreferredOutputColorFormat(TOLVA_COLOR_FORMAT_YUV420);
    sp<TolvaFrame> frame = mDecoder->process(TOLVA_DECODE_MODE_PRIMARY);
    if (frame == nullptr) {
        ALOGE("Failed to decode");
        return false;
    }
    if (!mEncoder->process(frame, outputPath)) {
        ALOGE("Failed to encode");
        return false;
    }
    ALOGI("Success to transcode");
    return true;
}

bool Tolva::transcode(unsigned char*) {
    ALOGW("Do not implement yet!!");
    return true;
}

}  // namespace android
