/*
 * Implements the version-2 decoder and gain-map generator, which hand pictures back as allocated
 * records in a map. The decoder is opened by init and files each picture under its decode mode;
 * the generator collects pictures by label in setRawImage, and process then combines the cover
 * with the HDR picture and files the results under labels. Both attach the gain-map parameters to
 * the gain map as a metadata entry, and both free the map through releasePictures. A return of 0
 * does not promise a picture, so callers have to look in the map.
 */
#include "ndk/TolvaNdkImpl.h"

#include <log/log.h>

#include <cstdlib>
#include <cstring>
#include <new>

#include "ndk/TolvaEncoderUtilsNdk.h"

using namespace android;

namespace {

#define DEC_LOG(prio, ...) __android_log_print(ANDROID_LOG_##prio, "TolvaDecoderNdkV2", __VA_ARGS__)
#define GEN_LOG(prio, ...) __android_log_print(ANDROID_LOG_##prio, "TolvaGainmapGeneratorNdkV2", __VA_ARGS__)

// Appends the parameters as a kind-3 entry; the record is freed when it cannot be attached.
void attachGainmapInfo(tolva_raw_image* picture, const TolvaGainmapInfo* info) {
    tolva_gainmap_info* record = TolvaEncoderUtilsNdkV2::convertGainmapInfoNdkTo(info);
    if (!record) return;
    // There must be a free slot: at a count equal to the maximum nothing is appended. A picture
    // without the record is still handed out.
    if (picture->meta_count < 0 || picture->meta_count >= TOLVA_RAW_IMAGE_MAX_META) {
        TolvaEncoderUtilsNdkV2::releaseGainmapInfo(record);
        return;
    }
    const int i = picture->meta_count++;
    picture->meta_type[i] = TOLVA_META_GAINMAP_INFO;
    // releasePictures recognises the record by this capacity, so both must use the same size.
    picture->meta[i] = tolva_mem_block{record, sizeof(tolva_gainmap_info), sizeof(tolva_gainmap_info)};
}

// Releases pictures handed out by this layer, with the parameter record attached to the gain map.
void releasePictures(TolvaRawImageMap& out, int gainmapKey) {
    for (auto& [key, picture] : out) {
        if (!picture) continue;
        // The key tells which picture carries a record; the entry has to be freed before its
        // picture, which holds the pointer to it.
        if (key == gainmapKey && picture->meta_count > 0 && picture->meta_type[0] == TOLVA_META_GAINMAP_INFO &&
            picture->meta[0].capacity == static_cast<int32_t>(sizeof(tolva_gainmap_info))) {
            TolvaEncoderUtilsNdkV2::releaseGainmapInfo(static_cast<tolva_gainmap_info*>(picture->meta[0].data));
        }
        TolvaEncoderUtilsNdkV2::releaseRawImage(picture);
    }
    // Emptied so that no freed pointer stays in the caller's map and a second release does
    // nothing.
    out.clear();
}

}  // namespace

int TolvaDecoderNdkV2Impl::init(tolva_mem_block* input) {
    if (!input) return -1;
    // Copies the record, not the image bytes, which the decoder gets through the caller's own
    // pointer. A memory failure returns -4 and leaves the earlier input and decoder in place.
    auto copy = std::shared_ptr<tolva_mem_block>(new (std::nothrow) tolva_mem_block(*input));
    if (!copy) {
        DEC_LOG(ERROR, "Can not allocate input data");
        return -4;
    }
    mInput = copy;
    const auto* data = static_cast<const unsigned char*>(mInput->data);
    mDecoder = TolvaDecoder::Create(data, mInput->size);
    if (!mDecoder) {
        DEC_LOG(ERROR, "Can not create decoder");
        return -1;
    }
    if (!mDecoder->init(data, mInput->size)) {
        DEC_LOG(ERROR, "Can not init decoder");
        return -1;
    }
    return 0;
}

bool TolvaDecoderNdkV2Impl::ready(const tolva_decoder_role& role) {
    if (!mDecoder) {
        DEC_LOG(ERROR, "Can not exist decoder instance");
        return false;
    }
    if (!mDecoder->setPreferredOutputColorFormat(static_cast<TolvaColorFormat>(role.color_format))) {
        DEC_LOG(ERROR, "Can not support color format(%d) for output", role.color_format);
        return false;
    }
    return true;
}

int TolvaDecoderNdkV2Impl::decode(tolva_decoder_role role, TolvaRawImageMap& out) {
    if (!ready(role)) return -1;
    for (int mode : {TOLVA_DECODE_MODE_PRIMARY, TOLVA_DECODE_MODE_THUMBNAIL, TOLVA_DECODE_MODE_GAINMAP}) {
        // Each mode stands alone: a failure is logged and the next one still runs, so 0 tells only
        // that the decoder accepted the format.
        if (decode(role, mode, out) != 0) DEC_LOG(WARN, "Can not decode mode(%d)", mode);
    }
    return 0;
}

int TolvaDecoderNdkV2Impl::decode(tolva_decoder_role role, int mode, TolvaRawImageMap& out) {
    if (!ready(role)) return -1;
    if (mode == TOLVA_DECODE_MODE_GAINMAP && !mDecoder->hasGainmap()) return 0;
    sp<TolvaFrame> frame = mDecoder->process(static_cast<TolvaDecodeMode>(mode));
    tolva_raw_image* picture = TolvaEncoderUtilsNdkV2::convertFrameNdkTo(frame);
    // A null frame ends here too, since it converts to null; past this line the frame can be used.
    if (!picture) return 0;
    if (mode == TOLVA_DECODE_MODE_GAINMAP) attachGainmapInfo(picture, frame->getGainmapInfo());
    // Replaces a pointer already under this mode without freeing it, so the map should be empty or
    // released beforehand.
    out[mode] = picture;
    return 0;
}

void TolvaDecoderNdkV2Impl::releaseOutput(TolvaRawImageMap& out) {
    releasePictures(out, TOLVA_DECODE_MODE_GAINMAP);
}

int TolvaDecoderNdkV2Impl::setMetadata(int, void*) {
    return -1;
}

int TolvaDecoderNdkV2Impl::getMetadata(int, void*) {
    return -1;
}

TolvaGainmapGeneratorNdkV2Impl::TolvaGainmapGeneratorNdkV2Impl() : mEngine(new TolvaHdrImage()) {}

int TolvaGainmapGeneratorNdkV2Impl::setRawImage(tolva_raw_image* image, tolva_img_label label) {
    if (!image) {
        GEN_LOG(ERROR, "raw image is nullptr");
        return -3;
    }
    if (image->meta_count < 0 || image->meta_count > TOLVA_RAW_IMAGE_MAX_META) {
        GEN_LOG(ERROR, "invalid meta count(%d)", image->meta_count);
        return -3;
    }
    // Copies the fields only; the pixels stay the caller's and must live until process has run.
    auto copy = std::make_shared<tolva_raw_image>(*image);
    // The first usable kind-0 entry is copied; every other entry of the copy is cleared so that nothing kept
    // points into the caller's memory.
    bool taken = false;
    for (int i = 0; i < copy->meta_count; ++i) {
        tolva_mem_block& entry = copy->meta[i];
        // The capacity must match exactly, and entryUsable keeps the size within it, so the memcpy
        // below stays inside the record.
        const bool usable = entry.capacity == static_cast<int32_t>(sizeof(tolva_meta_gainmap_image)) &&
                            ndk::entryUsable(entry);
        if (copy->meta_type[i] != TOLVA_META_GAINMAP_IMAGE) {
            GEN_LOG(WARN, "can not handle meta index(%d)", copy->meta_type[i]);
        } else if (usable && !taken) {
            auto meta = std::make_shared<tolva_meta_gainmap_image>();
            // Zeroed first, as an entry may be shorter than the record; the tail then reads as 0.
            memset(meta.get(), 0, sizeof(*meta));
            memcpy(meta.get(), entry.data, static_cast<size_t>(entry.size));
            entry.data = meta.get();
            mGainmapMetas[label] = meta;
            taken = true;
            continue;
        }
        entry.data = nullptr;
    }
    mImages[label] = copy;
    return 0;
}

int TolvaGainmapGeneratorNdkV2Impl::setCompressedImage(tolva_compressed_image*, tolva_img_label) {
    return -1;
}

namespace {

// The first int32 of the picture's first entry when it is a kind-0 record, else 0.
int gainmapValueOf(const tolva_raw_image* picture) {
    if (!picture || picture->meta_count < 1 || picture->meta_type[0] != TOLVA_META_GAINMAP_IMAGE) return 0;
    const tolva_mem_block& entry = picture->meta[0];
    if (entry.capacity != static_cast<int32_t>(sizeof(tolva_meta_gainmap_image)) || !ndk::entryUsable(entry) ||
        entry.size < static_cast<int32_t>(sizeof(int32_t))) {
        return 0;
    }
    int32_t value;
    // memcpy because the entry's bytes need not be aligned for an int32.
    memcpy(&value, entry.data, sizeof(value));
    return value;
}

}  // namespace

int TolvaGainmapGeneratorNdkV2Impl::process(int ratio, tolva_gainmap_generator_type_index type,
                                            TolvaRawImageMap& out) {
    if (type < 0 || type > 1) {
        GEN_LOG(ERROR, "Can not support type(%d)", type);
        return -1;
    }
    if (!mEngine) {
        GEN_LOG(ERROR, "Can not exist engine instance");
        return -1;
    }
    auto pick = [this](int label) -> tolva_raw_image* {
        auto it = mImages.find(label);
        return it == mImages.end() ? nullptr : it->second.get();
    };
    tolva_raw_image* cover = pick(TOLVA_IMG_LABEL_PRIMARY);
    // The fallback label counts only when no primary picture was set.
    if (!cover) cover = pick(TOLVA_IMG_LABEL_PRIMARY_FALLBACK);
    if (!cover) {
        GEN_LOG(ERROR, "cover should not be nullptr");
        return -1;
    }
    tolva_raw_image* hdr = pick(TOLVA_IMG_LABEL_HDR);
    sp<TolvaHdrImageFrame> result = mEngine->createGainmapWithResizeRatio(
            TolvaEncoderUtilsNdkV2::convertFrameTo(cover), TolvaEncoderUtilsNdkV2::convertFrameTo(hdr),
            gainmapValueOf(hdr), ratio);
    // No result is not reported as an error: the caller sees 0 and an unchanged map.
    if (!result) return 0;
    sp<TolvaFrame> sdr = result->getFrame(HDR_IMAGE_ROLE_SDR);
    // Only a 10-bit cover brings an SDR picture back, stored under the primary label even when the
    // cover came from the fallback one.
    if ((cover->color_format == TOLVA_COLOR_FORMAT_P010 || cover->color_format == TOLVA_COLOR_FORMAT_RGBA1010102) &&
        sdr) {
        if (tolva_raw_image* picture = TolvaEncoderUtilsNdkV2::convertFrameNdkTo(sdr)) {
            out[TOLVA_IMG_LABEL_PRIMARY] = picture;
        }
    }
    sp<TolvaFrame> gainmap = result->getFrame(HDR_IMAGE_ROLE_GAINMAP);
    if (tolva_raw_image* picture = TolvaEncoderUtilsNdkV2::convertFrameNdkTo(gainmap)) {
        attachGainmapInfo(picture, gainmap->getGainmapInfo());
        out[TOLVA_IMG_LABEL_GAINMAP] = picture;
    }
    return 0;
}

void TolvaGainmapGeneratorNdkV2Impl::releaseOutput(TolvaRawImageMap& out) {
    // The generator files the gain map under its label, the decoder under its mode; a wrong key
    // would leave the record unfreed.
    releasePictures(out, TOLVA_IMG_LABEL_GAINMAP);
}

int TolvaGainmapGeneratorNdkV2Impl::setMetadata(int index, void* data) {
    return mEngine ? mEngine->setMetadata(static_cast<TolvaMetadataIndex>(index), data) : -1;
}

int TolvaGainmapGeneratorNdkV2Impl::getMetadata(int index, void* data) {
    return mEngine ? mEngine->getMetadata(static_cast<TolvaMetadataIndex>(index), data) : -1;
}
