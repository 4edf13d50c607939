// Concrete classes behind the plain function interfaces. Each object is used by one thread at a time.
#pragma once

#include <map>
#include <memory>
#include <vector>

#include <utils/StrongPointer.h>

#include "TolvaDecoder.h"
#include "TolvaEncoder.h"
#include "TolvaEncoderHdrImage.h"
#include "TolvaEncoderOTFHdrImage.h"
#include "TolvaEncoderStereoImage.h"
#include "TolvaHdrImage.h"
#include "TolvaNdk.h"

// Holds no state: process opens a decoder for its own input and lets it go on return, so two calls
// share nothing.
class TolvaDecoderNdkImpl : public TolvaDecoderNdk {
public:
    int process(tolva_decoder_input* input, tolva_frame* out) override;
};

// Splits decoding in two: init opens a decoder that is kept, and process can then be called on it
// once per mode without handing the image bytes over again.
class TolvaDecoder2NdkImpl : public TolvaDecoder2Ndk {
public:
    TolvaDecoder2NdkImpl();
    int init(tolva_decoder_input* input) override;
    int process(tolva_decoder_input* input, tolva_frame* out) override;
    int getMetadata(int index, void* out) override;

private:
    android::sp<android::TolvaDecoder> mDecoder;
    // Parameters of the last gain map that process decoded; zeroed until there is one, and left
    // alone by a new init or by other modes.
    tolva_gainmap_info mGainmapInfo;
};

// Encodes in one go: init, then store with the cover and thumbnail together, then finish. Store
// and finish return -1 while no encoder is held.
class TolvaEncoderNdkImpl : public TolvaEncoderNdk {
public:
    int init(int type, tolva_user_data* userData, void* out, int size) override;
    int store(tolva_frame* picture, tolva_frame* thumbnail) override;
    int finish() override;

private:
    android::sp<android::TolvaEncoder> mEncoder;
};

// Takes the cover in parts: init already gets a cover record, and storeCover is then called with
// the parts. The thumbnail has its own call.
class TolvaEncoderOTFNdkImpl : public TolvaEncoderOTFNdk {
public:
    int init(int type, tolva_frame* cover, tolva_user_data* userData, void* out, int size) override;
    // `flag` is read and written: exactly 1 counts as true on the way in, and 0 or 1 is written
    // back only when the call succeeds.
    int storeCover(tolva_frame* part, int* flag) override;
    int storeThumbnail(tolva_frame* thumbnail) override;
    int finish() override;

private:
    android::sp<android::TolvaEncoder> mEncoder;
};

// Same order of calls as the ordinary encoder, with two kinds of store: one takes an HDR picture,
// the other a finished gain map with its parameters.
class TolvaEncoderHdrImageNdkImpl : public TolvaEncoderHdrImageNdk {
public:
    int init(int type, tolva_user_data* userData, void* out, int size) override;
    int store(tolva_frame* sdr, tolva_frame* hdr, int value, tolva_frame* thumbnail) override;
    int store(tolva_frame* sdr, tolva_frame* gainmap, tolva_gainmap_info info, tolva_frame* thumbnail) override;
    int finish() override;
    int setMetadata(int index, void* data) override;
    int getMetadata(int index, void* data) override;

private:
    android::sp<android::TolvaEncoderHdrImage> mEncoder;
};

// Partwise counterpart of the HDR encoder: cover parts, thumbnail and gain map arrive through
// separate calls, and the gain map either as an HDR picture to derive it from or ready-made.
class TolvaEncoderOTFHdrImageNdkImpl : public TolvaEncoderOTFHdrImageNdk {
public:
    int init(int type, tolva_frame* cover, tolva_user_data* userData, void* out, int size) override;
    int storeCover(tolva_frame* part, int* flag) override;
    int storeThumbnail(tolva_frame* thumbnail) override;
    int storeGainmap(tolva_frame* sdr, tolva_frame* hdr, int value) override;
    int storeGainmap(tolva_frame* gainmap, tolva_gainmap_info info) override;
    int finish() override;
    int setMetadata(int index, void* data) override;
    int getMetadata(int index, void* data) override;

private:
    android::sp<android::TolvaEncoderOTFHdrImage> mEncoder;
};

// Needs no init, because the constructor creates the engine; metadata set before process goes to
// the same engine that makes the gain map.
class TolvaGainmapGeneratorNdkImpl : public TolvaGainmapGeneratorNdk {
public:
    TolvaGainmapGeneratorNdkImpl();
    tolva_gainmap_output* process(tolva_frame* sdr, tolva_frame* hdr, int value, int ratio) override;
    int setMetadata(int index, void* data) override;
    int getMetadata(int index, void* data) override;

private:
    android::sp<android::TolvaHdrImage> mEngine;
};

namespace android {
namespace ndk {

// A library-owned copy of a caller's record.
template <typename T>
using Owned = std::shared_ptr<T>;

// Label → owned bytes; storing under a present label drops the earlier copy.
using BlockMap = std::map<int, std::vector<uint8_t>>;

}  // namespace ndk
}  // namespace android

class TolvaDecoderNdkV2Impl : public TolvaDecoderNdkV2 {
public:
    int init(tolva_mem_block* input) override;
    int decode(tolva_decoder_role role, TolvaRawImageMap& out) override;
    int decode(tolva_decoder_role role, int mode, TolvaRawImageMap& out) override;
    void releaseOutput(TolvaRawImageMap& out) override;
    int setMetadata(int index, void* data) override;
    int getMetadata(int index, void* data) override;

private:
    // More than a test: it also sets the role's colour format on the decoder, which is why both
    // decode calls go through it.
    bool ready(const tolva_decoder_role& role);

    android::sp<android::TolvaDecoder> mDecoder;
    // A copy of the record only; its data pointer still leads to the caller's bytes.
    android::ndk::Owned<tolva_mem_block> mInput;
};

// Pictures wait here under their labels until process picks them; setting a label again replaces
// the picture.
class TolvaGainmapGeneratorNdkV2Impl : public TolvaGainmapGeneratorNdkV2 {
public:
    TolvaGainmapGeneratorNdkV2Impl();
    int setRawImage(tolva_raw_image* image, tolva_img_label label) override;
    int setCompressedImage(tolva_compressed_image* image, tolva_img_label label) override;
    int process(int ratio, tolva_gainmap_generator_type_index type, TolvaRawImageMap& out) override;
    void releaseOutput(TolvaRawImageMap& out) override;
    int setMetadata(int index, void* data) override;
    int getMetadata(int index, void* data) override;

private:
    std::map<int, android::ndk::Owned<tolva_raw_image>> mImages;
    // Keeps alive the records that metadata entries in mImages point to, so an entry here must
    // stay as long as the picture of the same label uses it.
    std::map<int, android::ndk::Owned<tolva_meta_gainmap_image>> mGainmapMetas;
    android::sp<android::TolvaHdrImage> mEngine;
};

class TolvaEncoderNdkV2Impl : public TolvaEncoderNdkV2 {
public:
    int init(tolva_encoder_role role, tolva_mem_block* userData, tolva_mem_block* output) override;
    int setRawImage(tolva_raw_image* image, tolva_img_label label) override;
    int setCompressedImage(tolva_compressed_image* image, tolva_img_label label) override;
    int encode() override;
    int finish() override;
    int setMetadata(int index, void* data) override;
    int getMetadata(int index, void* data) override;

private:
    tolva_raw_image* image(int label) const;
    android::sp<android::TolvaFrame> frame(int label) const;
    int encodeSdr();
    int encodeHdr();
    int encodeStereo();
    int encodeStereoHdr();
    void reset();

    android::sp<android::TolvaEncoder> mSdrEncoder;
    android::sp<android::TolvaEncoderHdrImage> mHdrEncoder;
    android::sp<android::TolvaEncoderStereoImage> mStereoEncoder;
    android::sp<android::TolvaEncoderStereoHdrImage> mStereoHdrEncoder;
    std::map<int, android::ndk::Owned<tolva_raw_image>> mImages;
    std::map<int, android::ndk::Owned<tolva_compressed_image>> mCompressedImages;
    // A block's bytes stay where they are while other labels are added, but a pointer into them
    // must not be used once the same label is stored again.
    android::ndk::BlockMap mGainmapMetas;
    android::ndk::BlockMap mStereoPositions;
    android::ndk::BlockMap mMetaBlocks;
    android::ndk::BlockMap mGainmapInfos;
    android::ndk::BlockMap mExifCopies;
    android::ndk::BlockMap mIccCopies;
    android::ndk::Owned<tolva_mem_block> mUserData;
    android::ndk::Owned<tolva_mem_block> mOutput;
    android::ndk::Owned<tolva_encoder_role> mRole;
};

class TolvaEncoderOTFNdkV2Impl : public TolvaEncoderOTFNdkV2 {
public:
    int init(tolva_encoder_role role, tolva_mem_block* userData, tolva_mem_block* output) override;
    int initGrid(tolva_raw_image* cover, tolva_img_label label) override;
    int encodeGrid(tolva_raw_image* part, tolva_img_label label, bool& flag) override;
    int encodeRawImage(tolva_raw_image* image, tolva_img_label label) override;
    int encodeCompressedImage(tolva_compressed_image* image, tolva_img_label label) override;
    int makeAndEncodeGainmapImage(tolva_raw_image* sdr, tolva_raw_image* hdr, int unused) override;
    int finish() override;
    int setMetadata(int index, void* data) override;
    int getMetadata(int index, void* data) override;

private:
    // Gives -1 while no role is held, so the kind can be compared without testing mRole first.
    int kind() const { return mRole ? mRole->kind : -1; }

    android::ndk::Owned<tolva_mem_block> mUserData;
    android::ndk::Owned<tolva_mem_block> mOutput;
    android::ndk::Owned<tolva_encoder_role> mRole;
    android::sp<android::TolvaEncoder> mSdrEncoder;
    android::sp<android::TolvaEncoderOTFHdrImage> mHdrEncoder;
};
