/*
 * Implements the version-1 interfaces: one-shot and two-step decoding, ordinary and HDR encoding,
 * whole or in parts, and making a gain map. The caller's records become library objects through
 * TolvaEncoderUtilsNdk before the library is called, and the encoders' init and store calls report
 * 0 or -1. Pictures travel the other way as malloc'ed copies that do not depend on the library's
 * frames. The encoders and the two-step decoder work on the object their init created, so init has
 * to come first; the generator makes its engine in the constructor.
 */
#include "ndk/TolvaNdkImpl.h"

#include <log/log.h>

#include <cstdlib>
#include <cstring>

#include "ndk/TolvaEncoderUtilsNdk.h"

using namespace android;

namespace {

constexpr const char* kDecoderTag = "TolvaDecoderNdk";
constexpr const char* kHdrTag = "TolvaEncoderHdrImageNdk";

#define DECODER_LOGE(...) __android_log_print(ANDROID_LOG_ERROR, kDecoderTag, __VA_ARGS__)
#define HDR_LOGE(...) __android_log_print(ANDROID_LOG_ERROR, kHdrTag, __VA_ARGS__)

// A malloc'ed copy of the bytes; false only when the copy cannot be made.
bool copyInto(const void* data, int size, void** out, int32_t* outSize) {
    // Callers pass a size of at least 1: malloc(0) may return null and would look like a failure.
    // The outputs are written only after the copy succeeded, so on false they keep their old
    // values.
    void* copy = malloc(static_cast<size_t>(size));
    if (!copy) return false;
    memcpy(copy, data, static_cast<size_t>(size));
    *out = copy;
    *outSize = size;
    return true;
}

// Decodes one mode into the caller's record: geometry, then malloc'ed copies of pixels, ICC and EXIF.
int decodeInto(const sp<TolvaDecoder>& decoder, const tolva_decoder_input& input, tolva_frame* out,
               TolvaGainmapInfo* gainmapInfo) {
    sp<TolvaFrame> frame = decoder->process(static_cast<TolvaDecodeMode>(input.mode));
    if (!frame) {
        DECODER_LOGE("Can not decode image");
        return -1;
    }
    // Repeats the format asked for in this call instead of reading it from the frame. The decoder
    // got its format in openDecoder, so a caller of the two-step decoder gives the same format to
    // init and process.
    out->color_format = input.color_format;
    out->width = frame->getWidth();
    out->height = frame->getHeight();
    out->rotation = frame->getRotation();
    // An empty part leaves its pointer and size in the record untouched, so the caller should pass
    // a zeroed record to tell absent from present. Copies already made stay in the record when a
    // later one fails.
    if (frame->getPixelsSize() >= 1 &&
        !copyInto(frame->getPixels(), frame->getPixelsSize(), &out->pixels, &out->pixels_size)) {
        DECODER_LOGE("can not allocate image memory");
        return -1;
    }
    if (frame->getIccSize() >= 1 && frame->getIcc() &&
        !copyInto(frame->getIcc(), frame->getIccSize(), &out->icc, &out->icc_size)) {
        DECODER_LOGE("can not allocate icc profile memory");
        return -1;
    }
    if (frame->getExifSize() >= 1 && frame->getExif() &&
        !copyInto(frame->getExif(), frame->getExifSize(), &out->exif, &out->exif_size)) {
        DECODER_LOGE("can not allocate exif memory");
        return -1;
    }
    // Copied by value, as the frame may be gone once this function returns.
    if (gainmapInfo) *gainmapInfo = *frame->getGainmapInfo();
    return 0;
}

// Creates a decoder for the input into `held` and initialises it; -1 after the log line of the step that failed.
// A decoder that fails its initialisation stays held until the next attempt replaces it.
int openDecoder(const tolva_decoder_input& input, bool logCreate, sp<TolvaDecoder>& held) {
    const auto* data = static_cast<const unsigned char*>(input.data);
    held = TolvaDecoder::Create(data, input.size);
    if (!held) {
        // Only the two-step decoder asks for this line; the one-shot one returns -1 silently here.
        if (logCreate) DECODER_LOGE("can not allocate decoder instance");
        return -1;
    }
    if (!held->init(data, input.size)) {
        DECODER_LOGE("Can not init decoder");
        return -1;
    }
    if (!held->setPreferredOutputColorFormat(static_cast<TolvaColorFormat>(input.color_format))) {
        DECODER_LOGE("Can not support output color format");
        return -1;
    }
    return 0;
}

}  // namespace

int TolvaDecoderNdkImpl::process(tolva_decoder_input* input, tolva_frame* out) {
    if (!input || !out) {
        DECODER_LOGE("invalid parameters");
        return -1;
    }
    // A local reference: the decoder goes when this returns, and the picture survives because
    // decodeInto copied it.
    sp<TolvaDecoder> decoder;
    if (openDecoder(*input, false, decoder) != 0) return -1;
    return decodeInto(decoder, *input, out, nullptr);
}

// Zeroed so that index 2 of getMetadata copies out zeros, not leftover memory, before a gain map
// was decoded.
TolvaDecoder2NdkImpl::TolvaDecoder2NdkImpl() : mGainmapInfo{} {}

int TolvaDecoder2NdkImpl::init(tolva_decoder_input* input) {
    if (!input) {
        DECODER_LOGE("invalid parameters");
        return -1;
    }
    return openDecoder(*input, true, mDecoder);
}

// Reads only the mode and the colour format of its input; the image bytes are those given to init.
// Parameters are collected for the gain-map mode alone.
int TolvaDecoder2NdkImpl::process(tolva_decoder_input* input, tolva_frame* out) {
    if (!input || !out) {
        DECODER_LOGE("invalid parameters");
        return -1;
    }
    if (!mDecoder) {
        DECODER_LOGE("decoder instance is null");
        return -1;
    }
    TolvaGainmapInfo info;
    const bool gainmap = input->mode == TOLVA_DECODE_MODE_GAINMAP;
    if (decodeInto(mDecoder, *input, out, gainmap ? &info : nullptr) != 0) return -1;
    if (gainmap) {
        // Reached only after a successful decode, so a failure keeps the earlier parameters.
        // Clearing first matters because fillGainmapInfo skips a version that does not fit, and
        // the old text would otherwise remain.
        mGainmapInfo = tolva_gainmap_info{};
        ndk::fillGainmapInfo(info, &mGainmapInfo);
    }
    return 0;
}

int TolvaDecoder2NdkImpl::getMetadata(int index, void* out) {
    if (!out) {
        DECODER_LOGE("invalid parameters");
        return -1;
    }
    if (!mDecoder) {
        DECODER_LOGE("decoder instance is null");
        return -1;
    }
    // The index decides how much is written: 1 sets one byte to 0 or 1, 2 copies a whole
    // tolva_gainmap_info. `out` must have room for it.
    switch (index) {
        case 1:
            *static_cast<uint8_t*>(out) = mDecoder->hasGainmap() ? 1 : 0;
            return 0;
        case 2:
            memcpy(out, &mGainmapInfo, sizeof(mGainmapInfo));
            return 0;
        default:
            DECODER_LOGE("invalid index(%d)", index);
            return -1;
    }
}

int TolvaEncoderNdkImpl::init(int type, tolva_user_data* userData, void* out, int size) {
    mEncoder = TolvaEncoder::Create(static_cast<TolvaEncoderType>(type));
    if (!mEncoder) return -1;
    // This encoder's init and process calls answer with a bool, mapped here to 0 or -1; those of
    // the HDR encoders further down answer with a number where 0 is success, so their tests are
    // the other way round.
    return mEncoder->init(TolvaEncoderUtilsNdk::convertUserDataTo(userData), out, size) ? 0 : -1;
}

// A null thumbnail becomes a null frame, and so does a record that convertFrameTo refuses; the
// encoder cannot tell the two apart and decides what to do.
int TolvaEncoderNdkImpl::store(tolva_frame* picture, tolva_frame* thumbnail) {
    if (!mEncoder) return -1;
    return mEncoder->process(TolvaEncoderUtilsNdk::convertFrameTo(picture),
                             TolvaEncoderUtilsNdk::convertFrameTo(thumbnail))
                   ? 0
                   : -1;
}

int TolvaEncoderNdkImpl::finish() {
    // The encoder's own result is passed on unmapped; only a missing encoder gives -1 from here.
    return mEncoder ? mEncoder->finish() : -1;
}

int TolvaEncoderOTFNdkImpl::init(int type, tolva_frame* cover, tolva_user_data* userData, void* out, int size) {
    mEncoder = TolvaEncoder::Create(static_cast<TolvaEncoderType>(type));
    if (!mEncoder) return -1;
    return mEncoder->initOTF(TolvaEncoderUtilsNdk::convertFrameTo(cover),
                             TolvaEncoderUtilsNdk::convertUserDataTo(userData), out, size)
                   ? 0
                   : -1;
}

int TolvaEncoderOTFNdkImpl::storeCover(tolva_frame* part, int* flag) {
    if (!mEncoder || !flag) return -1;
    // Only 1 means true, so a 2 goes in as false. After success the caller reads back 0 or 1;
    // after a failure the flag is unchanged.
    bool f = *flag == 1;
    if (!mEncoder->processCoverOTF(TolvaEncoderUtilsNdk::convertFrameTo(part), f)) return -1;
    *flag = f ? 1 : 0;
    return 0;
}

int TolvaEncoderOTFNdkImpl::storeThumbnail(tolva_frame* thumbnail) {
    if (!mEncoder) return -1;
    return mEncoder->processThumbnailOTF(TolvaEncoderUtilsNdk::convertFrameTo(thumbnail)) ? 0 : -1;
}

int TolvaEncoderOTFNdkImpl::finish() {
    return mEncoder ? mEncoder->finishOTF() : -1;
}

int TolvaEncoderHdrImageNdkImpl::init(int type, tolva_user_data* userData, void* out, int size) {
    mEncoder = TolvaEncoderHdrImage::Create(static_cast<TolvaEncoderType>(type));
    if (!mEncoder) return -1;
    if (mEncoder->init(TolvaEncoderUtilsNdk::convertUserDataTo(userData), out, size) != 0) {
        HDR_LOGE("Can not initialize encoder of lumeq");
        return -1;
    }
    return 0;
}

int TolvaEncoderHdrImageNdkImpl::store(tolva_frame* sdr, tolva_frame* hdr, int value, tolva_frame* thumbnail) {
    if (!mEncoder) return -1;
    if (mEncoder->process(TolvaEncoderUtilsNdk::convertFrameTo(sdr), TolvaEncoderUtilsNdk::convertFrameTo(hdr), value,
                          TolvaEncoderUtilsNdk::convertFrameTo(thumbnail)) != 0) {
        HDR_LOGE("Can not process cover with sub image");
        return -1;
    }
    return 0;
}

int TolvaEncoderHdrImageNdkImpl::store(tolva_frame* sdr, tolva_frame* gainmap, tolva_gainmap_info info,
                                       tolva_frame* thumbnail) {
    if (!mEncoder) return -1;
    // `info` is this call's own copy and is converted before the encoder runs, so its address is
    // needed only for the conversion. Its single set of numbers ends up in channel 0.
    if (mEncoder->process(TolvaEncoderUtilsNdk::convertFrameTo(sdr), TolvaEncoderUtilsNdk::convertFrameTo(gainmap),
                          TolvaEncoderUtilsNdk::convertGainmapInfoTo(&info),
                          TolvaEncoderUtilsNdk::convertFrameTo(thumbnail)) != 0) {
        HDR_LOGE("Can not process cover with gainmap image");
        return -1;
    }
    return 0;
}

int TolvaEncoderHdrImageNdkImpl::finish() {
    return mEncoder ? mEncoder->finish() : -1;
}

int TolvaEncoderHdrImageNdkImpl::setMetadata(int index, void* data) {
    // Index and data go through unchecked; what `data` must point to depends on the index.
    return mEncoder ? mEncoder->setMetadata(static_cast<TolvaMetadataIndex>(index), data) : -1;
}

int TolvaEncoderHdrImageNdkImpl::getMetadata(int index, void* data) {
    return mEncoder ? mEncoder->getMetadata(static_cast<TolvaMetadataIndex>(index), data) : -1;
}

int TolvaEncoderOTFHdrImageNdkImpl::init(int type, tolva_frame* cover, tolva_user_data* userData, void* out,
                                         int size) {
    mEncoder = TolvaEncoderOTFHdrImage::Create(static_cast<TolvaEncoderType>(type));
    if (!mEncoder || mEncoder->init(TolvaEncoderUtilsNdk::convertFrameTo(cover),
                                    TolvaEncoderUtilsNdk::convertUserDataTo(userData), out, size) != 0) {
        HDR_LOGE("Can not initialize encoder of lumeq");
        return -1;
    }
    return 0;
}

int TolvaEncoderOTFHdrImageNdkImpl::storeCover(tolva_frame* part, int* flag) {
    // Computed before the null test because the condition below already uses it; `flag &&` keeps a
    // null from being read. The chain then stops at the first failed test, so the encoder is never
    // called without a flag.
    bool f = flag && *flag == 1;
    if (!mEncoder || !flag || mEncoder->processCover(TolvaEncoderUtilsNdk::convertFrameTo(part), f) != 0) {
        HDR_LOGE("Can not encode cover image of lumeq");
        return -1;
    }
    *flag = f ? 1 : 0;
    return 0;
}

int TolvaEncoderOTFHdrImageNdkImpl::storeThumbnail(tolva_frame* thumbnail) {
    if (!mEncoder || mEncoder->processThumbnail(TolvaEncoderUtilsNdk::convertFrameTo(thumbnail)) != 0) {
        HDR_LOGE("Can not encode thumbnail image of lumeq");
        return -1;
    }
    return 0;
}

int TolvaEncoderOTFHdrImageNdkImpl::storeGainmap(tolva_frame* sdr, tolva_frame* hdr, int value) {
    if (!mEncoder || mEncoder->processGainmap(TolvaEncoderUtilsNdk::convertFrameTo(sdr),
                                              TolvaEncoderUtilsNdk::convertFrameTo(hdr), value) != 0) {
        HDR_LOGE("Can not encode gainmap image of lumeq");
        return -1;
    }
    return 0;
}

int TolvaEncoderOTFHdrImageNdkImpl::storeGainmap(tolva_frame* gainmap, tolva_gainmap_info info) {
    if (!mEncoder || mEncoder->processGainmap(TolvaEncoderUtilsNdk::convertFrameTo(gainmap),
                                              TolvaEncoderUtilsNdk::convertGainmapInfoTo(&info)) != 0) {
        HDR_LOGE("Can not encode premade gainmap image of lumeq");
        return -1;
    }
    return 0;
}

int TolvaEncoderOTFHdrImageNdkImpl::finish() {
    return mEncoder ? mEncoder->finish() : -1;
}

int TolvaEncoderOTFHdrImageNdkImpl::setMetadata(int index, void* data) {
    return mEncoder ? mEncoder->setMetadata(static_cast<TolvaMetadataIndex>(index), data) : -1;
}

int TolvaEncoderOTFHdrImageNdkImpl::getMetadata(int index, void* data) {
    return mEncoder ? mEncoder->getMetadata(static_cast<TolvaMetadataIndex>(index), data) : -1;
}

TolvaGainmapGeneratorNdkImpl::TolvaGainmapGeneratorNdkImpl() : mEngine(new TolvaHdrImage()) {}

tolva_gainmap_output* TolvaGainmapGeneratorNdkImpl::process(tolva_frame* sdr, tolva_frame* hdr, int value,
                                                            int ratio) {
    if (!mEngine) return nullptr;
    sp<TolvaHdrImageFrame> result = mEngine->createGainmapWithResizeRatio(
            TolvaEncoderUtilsNdk::convertFrameTo(sdr), TolvaEncoderUtilsNdk::convertFrameTo(hdr), value, ratio);
    if (!result) return nullptr;
    sp<TolvaFrame> gainmap = result->getFrame(HDR_IMAGE_ROLE_GAINMAP);
    if (!gainmap) return nullptr;
    // calloc clears the fields not set below, so a gain map without pixels comes back with a null
    // pixel pointer and size 0.
    auto* record = static_cast<tolva_gainmap_output*>(calloc(1, sizeof(tolva_gainmap_output)));
    if (!record) {
        HDR_LOGE("can not allocate gainmap structure memory");
        return nullptr;
    }
    tolva_frame& frame = record->frame;
    frame.width = gainmap->getWidth();
    frame.height = gainmap->getHeight();
    frame.stride = gainmap->getStride();
    frame.elevation = gainmap->getElevation();
    frame.color_format = gainmap->getColorFormat();
    frame.rotation = gainmap->getRotation();
    if (gainmap->getPixelsSize() >= 1 &&
        !copyInto(gainmap->getPixels(), gainmap->getPixelsSize(), &frame.pixels, &frame.pixels_size)) {
        HDR_LOGE("can not allocate gainmap image memory");
        // Freeing the record alone is enough: copyInto failed, so no pixel buffer hangs from it.
        free(record);
        return nullptr;
    }
    ndk::fillGainmapInfo(*gainmap->getGainmapInfo(), &record->info);
    return record;
}

int TolvaGainmapGeneratorNdkImpl::setMetadata(int index, void* data) {
    return mEngine ? mEngine->setMetadata(static_cast<TolvaMetadataIndex>(index), data) : -1;
}

int TolvaGainmapGeneratorNdkImpl::getMetadata(int index, void* data) {
    return mEngine ? mEngine->getMetadata(static_cast<TolvaMetadataIndex>(index), data) : -1;
}
