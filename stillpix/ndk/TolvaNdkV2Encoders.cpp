/*
 * Drives the Tolva image encoders through two front ends, both steered by role.kind: 0 SDR, 1 HDR,
 * 2 SDR stereo, 3 HDR stereo. TolvaEncoderNdkV2Impl is the buffered one: init builds the encoder,
 * setRawImage keeps a copy of each picture under its label, encode looks the pictures up by label
 * and hands them over as frames, and finish returns the encoder's result and drops the stored
 * state. TolvaEncoderOTFNdkV2Impl keeps no pictures: init saves the records, initGrid builds an
 * encoder from the cover frame for kinds 0 and 1, and later calls convert the caller's picture and
 * pass it on at once.
 */
#include "ndk/TolvaNdkImpl.h"

#include <log/log.h>

#include <cstring>
#include <new>

#include "ndk/TolvaEncoderUtilsNdk.h"

using namespace android;

namespace {

#define ENC_LOG(prio, ...) __android_log_print(ANDROID_LOG_##prio, "TolvaEncoderNdkV2", __VA_ARGS__)
#define OTF_LOG(prio, ...) __android_log_print(ANDROID_LOG_##prio, "TolvaEncoderOTFNdkV2", __VA_ARGS__)

// Capacity that a gainmap value or stereo position entry has to declare; both carry their value in
// the first four bytes, which firstInt reads.
constexpr int32_t kShortRecord = 20;
constexpr int32_t kGainmapInfoRecord = sizeof(tolva_gainmap_info);
constexpr int32_t kStereoBlock = sizeof(TolvaStereoImageMetadataInfo);

// The entry i of the picture when it has this kind and capacity and is usable, else null.
const tolva_mem_block* entryOf(const tolva_raw_image* picture, int i, int32_t kind, int32_t capacity) {
    // Capacity serves as a second type check after the kind: an entry declared with 24 bytes where
    // 20 are expected is treated as absent.
    if (!picture || i >= picture->meta_count || picture->meta_type[i] != kind) return nullptr;
    const tolva_mem_block& entry = picture->meta[i];
    if (entry.capacity != capacity || !ndk::entryUsable(entry)) return nullptr;
    return &entry;
}

// An absent entry, or one whose size is under 4, counts as 0, so callers cannot tell a missing
// value from a stored 0.
int firstInt(const tolva_mem_block* entry) {
    if (!entry || entry->size < static_cast<int32_t>(sizeof(int32_t))) return 0;
    int32_t value;
    // memcpy works at whatever alignment the bytes have, where reading through an int32_t pointer
    // would not.
    memcpy(&value, entry->data, sizeof(value));
    return value;
}

int gainmapValueOf(const tolva_raw_image* picture) {
    return firstInt(entryOf(picture, 0, TOLVA_META_GAINMAP_IMAGE, kShortRecord));
}

// Builds the metadata in layers: zeros, then the default distances, then the caller's bytes. The
// order matters, since a record with a smaller size replaces only the front: with size 16, bytes 8
// to 15 come from the caller and 16 to 23 keep -1.0.
TolvaStereoImageMetadataInfo stereoMetadataOf(const tolva_raw_image* picture) {
    TolvaStereoImageMetadataInfo info;
    memset(&info, 0, sizeof(info));
    // Four float -1.0 at bytes 8 to 23: the unknown focus distances.
    const float minusOne = -1.0f;
    for (int offset = 8; offset < 24; offset += 4) memcpy(reinterpret_cast<uint8_t*>(&info) + offset, &minusOne, 4);
    // Index 1, because index 0 of a stereo picture is where the position is looked up.
    if (const tolva_mem_block* entry = entryOf(picture, 1, TOLVA_META_STEREO_IMAGE_METADATA, kStereoBlock)) {
        memcpy(&info, entry->data, static_cast<size_t>(entry->size));
    }
    return info;
}

// Shared copies of the caller's records; false after the log line when one cannot be made.
template <typename Log>
int copyRecords(tolva_encoder_role role, tolva_mem_block* userData, tolva_mem_block* output,
                ndk::Owned<tolva_mem_block>& userCopy, ndk::Owned<tolva_mem_block>& outputCopy,
                ndk::Owned<tolva_encoder_role>& roleCopy, Log log) {
    // Everything is built in locals and handed over at the end, so a failed allocation leaves the
    // three members as they were. Only the records are duplicated: their data pointers still lead
    // to the caller's memory, which has to stay valid as long as they are used.
    ndk::Owned<tolva_mem_block> user;
    if (userData) {
        user.reset(new (std::nothrow) tolva_mem_block(*userData));
        if (!user) return log("Can not allocate user data"), -4;
    }
    ndk::Owned<tolva_mem_block> out(new (std::nothrow) tolva_mem_block(*output));
    if (!out) return log("Can not allocate output data"), -4;
    ndk::Owned<tolva_encoder_role> kept(new (std::nothrow) tolva_encoder_role(role));
    if (!kept) return log("Can not allocate role data"), -4;
    // Without user data this stores an empty pointer, which also drops a record kept by an earlier
    // call.
    userCopy = user;
    outputCopy = out;
    roleCopy = kept;
    return 0;
}

}  // namespace

// Builds one of the four encoders, then saves the records. mRole is set last, so on a fresh object
// encode and finish return -1 until every earlier step has worked. Returns 0 on success, -3
// without an output record, -4 when a record copy cannot be allocated, and -1 for an unknown kind
// or an encoder that cannot be created or initialized.
int TolvaEncoderNdkV2Impl::init(tolva_encoder_role role, tolva_mem_block* userData, tolva_mem_block* output) {
    if (!output) {
        ENC_LOG(ERROR, "invalid output buffer");
        return -3;
    }
    const auto type = static_cast<TolvaEncoderType>(role.type);
    sp<TolvaUserData> user = TolvaEncoderUtilsNdkV2::convertUserDataTo(userData);
    switch (role.kind) {
        case 0:
            mSdrEncoder = TolvaEncoder::Create(type);
            if (!mSdrEncoder) return -1;
            // The SDR encoder reports success as true, whereas the other three return 0 for it.
            if (!mSdrEncoder->init(user, output->data, output->capacity)) {
                ENC_LOG(ERROR, "Can not initialize sdr encoder");
                return -1;
            }
            break;
        case 1:
            mHdrEncoder = TolvaEncoderHdrImage::Create(type);
            if (!mHdrEncoder) return -1;
            if (mHdrEncoder->init(user, output->data, output->capacity) != 0) {
                ENC_LOG(ERROR, "Can not initialize hdr encoder");
                return -1;
            }
            break;
        case 2:
            mStereoEncoder = TolvaEncoderStereoImage::Create(type);
            if (!mStereoEncoder) return -1;
            if (mStereoEncoder->init(user, output->data, output->capacity) != 0) {
                ENC_LOG(ERROR, "Can not initialize sdr stereo encoder");
                return -1;
            }
            break;
        case 3:
            mStereoHdrEncoder = TolvaEncoderStereoHdrImage::Create(type);
            if (!mStereoHdrEncoder) return -1;
            if (mStereoHdrEncoder->init(user, output->data, output->capacity) != 0) {
                ENC_LOG(ERROR, "Can not initialize hdr stereo encoder");
                return -1;
            }
            break;
        default:
            return -1;
    }
    return copyRecords(role, userData, output, mUserData, mOutput, mRole,
                       [](const char* line) { ENC_LOG(ERROR, "%s", line); });
}

// Stores a picture for encode, replacing an earlier one with the same label. The metadata, EXIF
// and ICC bytes get buffers of their own in the maps; no other memory the picture refers to is
// duplicated here.
int TolvaEncoderNdkV2Impl::setRawImage(tolva_raw_image* picture, tolva_img_label label) {
    if (!picture) {
        ENC_LOG(ERROR, "raw image is nullptr");
        return -3;
    }
    // The loop below indexes meta and meta_type up to this count, so it has to be in range before
    // anything is copied.
    if (picture->meta_count < 0 || picture->meta_count > TOLVA_RAW_IMAGE_MAX_META) {
        ENC_LOG(ERROR, "invalid meta count(%d)", picture->meta_count);
        return -3;
    }
    auto copy = std::make_shared<tolva_raw_image>(*picture);
    // One copy per kind and label: a second entry of a kind already taken is skipped, and every skipped entry
    // of the copy is cleared so that nothing kept points into the caller's memory.
    bool taken[4] = {};
    // The buffer is recordSize long and zero-filled: a 20-byte record with size 4 gives 4 bytes of
    // data and 16 zeros, so a reader of the whole record stays inside it. A larger size is cut to
    // recordSize.
    auto take = [&](ndk::BlockMap& map, tolva_mem_block& entry, int kind, size_t recordSize) {
        if (taken[kind]) return false;
        std::vector<uint8_t> bytes(recordSize, 0);
        memcpy(bytes.data(), entry.data, std::min(recordSize, static_cast<size_t>(entry.size)));
        map[label] = std::move(bytes);
        // This pointer holds until the label is stored again or reset clears the map.
        entry.data = map[label].data();
        return taken[kind] = true;
    };
    for (int i = 0; i < copy->meta_count; ++i) {
        tolva_mem_block& entry = copy->meta[i];
        const int32_t kind = copy->meta_type[i];
        const bool usable = ndk::entryUsable(entry);
        bool kept = false;
        switch (kind) {
            case TOLVA_META_GAINMAP_IMAGE:
                // take stands last in the condition because it reads entry.data and marks the kind
                // as taken; a rejected first entry therefore leaves room for a later good one.
                kept = entry.capacity == kShortRecord && usable && take(mGainmapMetas, entry, kind, kShortRecord);
                break;
            case TOLVA_META_STEREO_IMAGE_POSITION:
                kept = entry.capacity == kShortRecord && usable && take(mStereoPositions, entry, kind, kShortRecord);
                break;
            case TOLVA_META_STEREO_IMAGE_METADATA:
                // The copy is as long as size says, not a fixed record; entryOf compares the
                // capacity with kStereoBlock later, when the metadata is read.
                kept = entry.capacity != 0 && entry.size != 0 && usable && take(mMetaBlocks, entry, kind, entry.size);
                break;
            case TOLVA_META_GAINMAP_INFO:
                // An info entry with another capacity ends in the default branch and is logged,
                // while rejected entries of the three kinds above are dropped without a log line.
                if (entry.capacity == kGainmapInfoRecord) {
                    kept = usable && take(mGainmapInfos, entry, kind, kGainmapInfoRecord);
                    break;
                }
                [[fallthrough]];
            default:
                ENC_LOG(WARN, "can not handle meta index(%d)", kind);
                break;
        }
        // meta_count and the order of entries stay as they are, because entryOf looks for each
        // kind at a fixed index and closing a gap would shift the later ones.
        if (!kept) entry.data = nullptr;
    }
    // EXIF and ICC blocks have no fixed record length, so exactly size bytes are kept; a null or
    // empty block ends up with a null pointer.
    auto takeBlock = [&](ndk::BlockMap& map, tolva_mem_block& block) {
        if (!block.data || block.size <= 0) {
            block.data = nullptr;
            return;
        }
        const auto* bytes = static_cast<const uint8_t*>(block.data);
        map[label] = std::vector<uint8_t>(bytes, bytes + block.size);
        block.data = map[label].data();
    };
    takeBlock(mExifCopies, copy->exif);
    takeBlock(mIccCopies, copy->icc);
    // Stored only once the pointers in the copy lead to the maps, so a lookup by label finds a
    // finished picture.
    mImages[label] = copy;
    return 0;
}

int TolvaEncoderNdkV2Impl::setCompressedImage(tolva_compressed_image* picture, tolva_img_label label) {
    if (!picture) {
        ENC_LOG(ERROR, "compressed image is nullptr");
        return -3;
    }
    // A second call with the same label replaces the stored record.
    mCompressedImages[label] = std::make_shared<tolva_compressed_image>(*picture);
    return 0;
}

// The result is owned by mImages and stays valid until the label is stored again or reset runs.
// find is used since operator[] would add an empty entry for a missing label.
tolva_raw_image* TolvaEncoderNdkV2Impl::image(int label) const {
    auto it = mImages.find(label);
    return it == mImages.end() ? nullptr : it->second.get();
}

// For a label with no picture the converter is handed null; this is how a missing thumbnail
// travels through the encode methods.
sp<TolvaFrame> TolvaEncoderNdkV2Impl::frame(int label) const {
    return TolvaEncoderUtilsNdkV2::convertFrameTo(image(label));
}

// Routes by the kind saved in init, so the pictures that kind needs have to be set before this
// call.
int TolvaEncoderNdkV2Impl::encode() {
    if (!mRole) return -1;
    switch (mRole->kind) {
        case 0: return encodeSdr();
        case 1: return encodeHdr();
        case 2: return encodeStereo();
        case 3: return encodeStereoHdr();
        default: return -1;
    }
}

int TolvaEncoderNdkV2Impl::encodeSdr() {
    if (!mSdrEncoder) return -1;
    if (!mSdrEncoder->process(frame(TOLVA_IMG_LABEL_PRIMARY), frame(TOLVA_IMG_LABEL_THUMBNAIL))) {
        ENC_LOG(ERROR, "Can not encode image");
        return -1;
    }
    return 0;
}

// Chooses between two ways to supply the gainmap. With no HDR picture, and a gainmap picture whose
// entry 0 is an info record, the ready gainmap goes in with its parameters. Otherwise the HDR
// picture and its value go in, so when both pictures are set the HDR one wins and the gainmap
// picture is ignored.
int TolvaEncoderNdkV2Impl::encodeHdr() {
    if (!mHdrEncoder) return -1;
    const int sdrLabel = image(TOLVA_IMG_LABEL_PRIMARY) ? TOLVA_IMG_LABEL_PRIMARY : TOLVA_IMG_LABEL_PRIMARY_FALLBACK;
    sp<TolvaFrame> sdr = frame(sdrLabel);
    sp<TolvaFrame> thumbnail = frame(TOLVA_IMG_LABEL_THUMBNAIL);
    tolva_raw_image* hdr = image(TOLVA_IMG_LABEL_HDR);
    tolva_raw_image* gainmap = image(TOLVA_IMG_LABEL_GAINMAP);
    const tolva_mem_block* params = entryOf(gainmap, 0, TOLVA_META_GAINMAP_INFO, kGainmapInfoRecord);
    if (!hdr && params) {
        // The cast reads a whole tolva_gainmap_info, which setRawImage guarantees by zero-filling
        // the buffer to that length even when the caller's size was smaller.
        TolvaGainmapInfo info =
                TolvaEncoderUtilsNdkV2::convertGainmapInfoTo(static_cast<tolva_gainmap_info*>(params->data));
        if (mHdrEncoder->process(sdr, frame(TOLVA_IMG_LABEL_GAINMAP), info, thumbnail) != 0) {
            ENC_LOG(ERROR, "Can not encode hdr image with generated gainmap");
            return -1;
        }
        return 0;
    }
    // The value is 0 when the HDR picture is absent or has no matching entry at index 0.
    if (mHdrEncoder->process(sdr, frame(TOLVA_IMG_LABEL_HDR), gainmapValueOf(hdr), thumbnail) != 0) {
        ENC_LOG(ERROR, "Can not encode hdr image with sub image");
        return -1;
    }
    return 0;
}

// Pairs the primary picture with a sub picture. Both need a position as entry 0; the stereo
// metadata is optional, comes from entry 1 of the primary and falls back to the defaults.
int TolvaEncoderNdkV2Impl::encodeStereo() {
    if (!mStereoEncoder) return -1;
    // STEREO_MAIN stands in as the sub picture only when STEREO_SUB is not set; with both set it
    // plays no part here.
    const int subLabel = image(TOLVA_IMG_LABEL_STEREO_SUB) ? TOLVA_IMG_LABEL_STEREO_SUB : TOLVA_IMG_LABEL_STEREO_MAIN;
    tolva_raw_image* primary = image(TOLVA_IMG_LABEL_PRIMARY);
    const tolva_mem_block* p1 = entryOf(primary, 0, TOLVA_META_STEREO_IMAGE_POSITION, kShortRecord);
    const tolva_mem_block* p2 = entryOf(image(subLabel), 0, TOLVA_META_STEREO_IMAGE_POSITION, kShortRecord);
    if (!p1 || !p2) {
        ENC_LOG(ERROR, "Can not find metadata of position(%p:%p)", p1 ? p1->data : nullptr, p2 ? p2->data : nullptr);
        return -1;
    }
    TolvaStereoFrames frames;
    frames.primary = frame(TOLVA_IMG_LABEL_PRIMARY);
    frames.primaryPosition = static_cast<TolvaStereoImagePosition>(firstInt(p1));
    frames.sub = frame(subLabel);
    frames.subPosition = static_cast<TolvaStereoImagePosition>(firstInt(p2));
    frames.thumbnail = frame(TOLVA_IMG_LABEL_THUMBNAIL);
    frames.metadata = stereoMetadataOf(primary);
    if (mStereoEncoder->process(frames) != 0) {
        ENC_LOG(ERROR, "Can not encode sdr stereo image");
        return -1;
    }
    return 0;
}

// Here the pair is STEREO_MAIN and STEREO_SUB, which both need a position, while the primary label
// supplies the SDR frame. The metadata comes from the main picture, not from the primary as in
// encodeStereo.
int TolvaEncoderNdkV2Impl::encodeStereoHdr() {
    if (!mStereoHdrEncoder) return -1;
    tolva_raw_image* main = image(TOLVA_IMG_LABEL_STEREO_MAIN);
    const tolva_mem_block* pA = entryOf(main, 0, TOLVA_META_STEREO_IMAGE_POSITION, kShortRecord);
    const tolva_mem_block* pB =
            entryOf(image(TOLVA_IMG_LABEL_STEREO_SUB), 0, TOLVA_META_STEREO_IMAGE_POSITION, kShortRecord);
    if (!pA || !pB) {
        ENC_LOG(ERROR, "Can not find metadata of position(%p:%p)", pA ? pA->data : nullptr, pB ? pB->data : nullptr);
        return -1;
    }
    TolvaStereoHdrFrames frames;
    frames.sdr = frame(TOLVA_IMG_LABEL_PRIMARY);
    tolva_raw_image* second = image(TOLVA_IMG_LABEL_HDR);
    // The test is for the entry and not for its value, so a stored 0 still lets the HDR picture
    // through. Without the entry the encoder gets a null frame and 0, even if an HDR picture was
    // set.
    const bool hasValue = entryOf(second, 0, TOLVA_META_GAINMAP_IMAGE, kShortRecord) != nullptr;
    frames.second = hasValue ? frame(TOLVA_IMG_LABEL_HDR) : nullptr;
    frames.value = hasValue ? gainmapValueOf(second) : 0;
    frames.main = frame(TOLVA_IMG_LABEL_STEREO_MAIN);
    frames.mainPosition = static_cast<TolvaStereoImagePosition>(firstInt(pA));
    frames.sub = frame(TOLVA_IMG_LABEL_STEREO_SUB);
    frames.subPosition = static_cast<TolvaStereoImagePosition>(firstInt(pB));
    frames.thumbnail = frame(TOLVA_IMG_LABEL_THUMBNAIL);
    frames.metadata = stereoMetadataOf(main);
    if (mStereoHdrEncoder->process(frames) != 0) {
        ENC_LOG(ERROR, "Can not encode hdr stereo image");
        return -1;
    }
    return 0;
}

// reset runs after success and failure alike, so init has to be called again before another
// encode. The result is fetched first because reset releases the encoder.
int TolvaEncoderNdkV2Impl::finish() {
    int written = -1;
    if (mRole) {
        switch (mRole->kind) {
            case 0: written = mSdrEncoder ? mSdrEncoder->finish() : -1; break;
            case 1: written = mHdrEncoder ? mHdrEncoder->finish() : -1; break;
            case 2: written = mStereoEncoder ? mStereoEncoder->finish() : -1; break;
            case 3: written = mStereoHdrEncoder ? mStereoHdrEncoder->finish() : -1; break;
            default: break;
        }
    }
    reset();
    return written;
}

void TolvaEncoderNdkV2Impl::reset() {
    mSdrEncoder.clear();
    mHdrEncoder.clear();
    mStereoEncoder.clear();
    mStereoHdrEncoder.clear();
    // The stored pictures hold pointers into the byte maps below, so both have to be cleared
    // together.
    mImages.clear();
    mCompressedImages.clear();
    for (auto* map : {&mGainmapMetas, &mStereoPositions, &mMetaBlocks, &mGainmapInfos, &mExifCopies, &mIccCopies}) {
        map->clear();
    }
    mUserData.reset();
    mOutput.reset();
    mRole.reset();
}

// Works for the HDR kind only, and only between init and finish, since finish releases the
// encoder.
int TolvaEncoderNdkV2Impl::setMetadata(int index, void* data) {
    if (!mRole || mRole->kind != 1 || !mHdrEncoder) return -1;
    return mHdrEncoder->setMetadata(static_cast<TolvaMetadataIndex>(index), data);
}

int TolvaEncoderNdkV2Impl::getMetadata(int index, void* data) {
    if (!mRole || mRole->kind != 1 || !mHdrEncoder) return -1;
    return mHdrEncoder->getMetadata(static_cast<TolvaMetadataIndex>(index), data);
}

// Only saves the records: the encoder's own initialization takes the cover frame, which arrives
// with initGrid.
int TolvaEncoderOTFNdkV2Impl::init(tolva_encoder_role role, tolva_mem_block* userData, tolva_mem_block* output) {
    if (!output) {
        OTF_LOG(ERROR, "invalid output buffer");
        return -3;
    }
    return copyRecords(role, userData, output, mUserData, mOutput, mRole,
                       [](const char* line) { OTF_LOG(ERROR, "%s", line); });
}

// Has to follow init, whose records supply the type, user data and output buffer. Kinds other than
// 0 and 1 have no branch and end in the same error return as a failed initialization.
int TolvaEncoderOTFNdkV2Impl::initGrid(tolva_raw_image* cover, tolva_img_label) {
    bool ok = false;
    if (mRole && mOutput) {
        const auto type = static_cast<TolvaEncoderType>(mRole->type);
        sp<TolvaUserData> user = TolvaEncoderUtilsNdkV2::convertUserDataTo(mUserData.get());
        if (kind() == 0) {
            mSdrEncoder = TolvaEncoder::Create(type);
            ok = mSdrEncoder && mSdrEncoder->initOTF(TolvaEncoderUtilsNdkV2::convertFrameTo(cover), user,
                                                     mOutput->data, mOutput->capacity);
        } else if (kind() == 1) {
            mHdrEncoder = TolvaEncoderOTFHdrImage::Create(type);
            ok = mHdrEncoder && mHdrEncoder->init(TolvaEncoderUtilsNdkV2::convertFrameTo(cover), user, mOutput->data,
                                                  mOutput->capacity) == 0;
        }
    }
    if (!ok) {
        OTF_LOG(ERROR, "can not initialize encoder (%d)", kind());
        return -1;
    }
    return 0;
}

// flag goes by reference straight to the encoder and is not touched here. A wrong kind, a missing
// encoder and a rejected part share the log line and the -1 at the end.
int TolvaEncoderOTFNdkV2Impl::encodeGrid(tolva_raw_image* part, tolva_img_label, bool& flag) {
    if (kind() == 0 && mSdrEncoder && mSdrEncoder->processCoverOTF(TolvaEncoderUtilsNdkV2::convertFrameTo(part), flag)) {
        return 0;
    }
    if (kind() == 1 && mHdrEncoder &&
        mHdrEncoder->processCover(TolvaEncoderUtilsNdkV2::convertFrameTo(part), flag) == 0) {
        return 0;
    }
    OTF_LOG(ERROR, "can not encoder for cover grid (%d)", kind());
    return -1;
}

int TolvaEncoderOTFNdkV2Impl::encodeRawImage(tolva_raw_image* picture, tolva_img_label label) {
    if (label == TOLVA_IMG_LABEL_THUMBNAIL) {
        if (!picture) return -1;
        sp<TolvaFrame> thumbnail = TolvaEncoderUtilsNdkV2::convertFrameTo(picture);
        if (kind() == 1 && mHdrEncoder) return mHdrEncoder->processThumbnail(thumbnail) == 0 ? 0 : -1;
        if (kind() == 0 && mSdrEncoder) return mSdrEncoder->processThumbnailOTF(thumbnail) ? 0 : -1;
        return -1;
    }
    if (label == TOLVA_IMG_LABEL_GAINMAP) {
        // The picture comes straight from the caller without passing setRawImage, so the count is
        // tested before entryOf relies on it. A null picture skips this test and gets -1 below, as
        // entryOf finds no params.
        if (picture && (picture->meta_count < 0 || picture->meta_count > TOLVA_RAW_IMAGE_MAX_META)) return -3;
        const tolva_mem_block* params = entryOf(picture, 0, TOLVA_META_GAINMAP_INFO, kGainmapInfoRecord);
        if (!params || !mHdrEncoder) return -1;
        TolvaGainmapInfo info =
                TolvaEncoderUtilsNdkV2::convertGainmapInfoTo(static_cast<tolva_gainmap_info*>(params->data));
        return mHdrEncoder->processGainmap(TolvaEncoderUtilsNdkV2::convertFrameTo(picture), info) == 0 ? 0 : -1;
    }
    OTF_LOG(ERROR, "can not support label(%d)", label);
    return -1;
}

int TolvaEncoderOTFNdkV2Impl::encodeCompressedImage(tolva_compressed_image*, tolva_img_label) {
    return -1;
}

// Uses the processGainmap overload that takes both frames and a value instead of ready parameters.
// Only the count of hdr is checked, because no metadata entry of sdr is read here.
int TolvaEncoderOTFNdkV2Impl::makeAndEncodeGainmapImage(tolva_raw_image* sdr, tolva_raw_image* hdr, int) {
    if (kind() != 1 || !mHdrEncoder) return -1;
    if (hdr && (hdr->meta_count < 0 || hdr->meta_count > TOLVA_RAW_IMAGE_MAX_META)) return -3;
    return mHdrEncoder->processGainmap(TolvaEncoderUtilsNdkV2::convertFrameTo(sdr),
                                       TolvaEncoderUtilsNdkV2::convertFrameTo(hdr), gainmapValueOf(hdr)) == 0
                   ? 0
                   : -1;
}

// Unlike finish of the buffered class, this leaves the encoder and the saved records in place.
int TolvaEncoderOTFNdkV2Impl::finish() {
    if (kind() == 1) return mHdrEncoder ? mHdrEncoder->finish() : -1;
    if (kind() == 0) return mSdrEncoder ? mSdrEncoder->finishOTF() : -1;
    return -1;
}

// Needs initGrid first, as init alone leaves mHdrEncoder empty.
int TolvaEncoderOTFNdkV2Impl::setMetadata(int index, void* data) {
    if (kind() != 1 || !mHdrEncoder) return -1;
    return mHdrEncoder->setMetadata(static_cast<TolvaMetadataIndex>(index), data);
}

int TolvaEncoderOTFNdkV2Impl::getMetadata(int index, void* data) {
    if (kind() != 1 || !mHdrEncoder) return -1;
    return mHdrEncoder->getMetadata(static_cast<TolvaMetadataIndex>(index), data);
}
