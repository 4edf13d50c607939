// The HEIF parser on files written by libheif: the primary picture's coded data, handed to libde265, decodes to the
// picture libheif reports, close to the encoded source.
#include <gtest/gtest.h>
#include <libde265/de265.h>
#include <libheif/heif.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "heif/quilld.h"

namespace quilld_libheif_test {

namespace {

using Bytes = std::vector<uint8_t>;
// Largest difference allowed between a decoded luma sample and the source gradient. HEVC encoding
// here is lossy, so an exact match can't be expected.
constexpr int kMaxLossyDiff = 12;

// Planes are stored packed, without stride padding, so luma sample (x, y) is y[y * width + x]. A
// failed decode leaves the sizes at 0 and the planes empty.
struct Planes {
    int width = 0, height = 0;
    Bytes y, u, v;
};

// Write callback for libheif. It appends instead of assigning, so output that arrives in several
// pieces is kept in order. The user pointer has to be the Bytes given to heif_context_write.
heif_error appendBytes(heif_context*, const void* data, size_t size, void* user) {
    auto* out = static_cast<Bytes*>(user);
    out->insert(out->end(), static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size);
    return {heif_error_Ok, heif_suberror_Unspecified, ""};
}

// Takes w samples from each row and skips the rest of the stride, so pictures from two decoders
// with different padding can be compared.
Bytes copyPlane(const uint8_t* p, int stride, int w, int h) {
    Bytes out;
    for (int r = 0; r < h; ++r) out.insert(out.end(), p + r * stride, p + r * stride + w);
    return out;
}

// A gradient picture of w x h encoded by libheif with x265 (8-bit 4:2:0).
Bytes encodeWithLibheif(int w, int h) {
    heif_context* ctx = heif_context_alloc();
    heif_encoder* enc = nullptr;
    heif_context_get_encoder_for_format(ctx, heif_compression_HEVC, &enc);
    heif_image* img = nullptr;
    heif_image_create(w, h, heif_colorspace_YCbCr, heif_chroma_420, &img);
    const heif_channel channels[] = {heif_channel_Y, heif_channel_Cb, heif_channel_Cr};
    for (int c = 0; c < 3; ++c) {
        // Chroma sizes round up so that an odd luma size still has its last column and row
        // covered; 96x64 gives 48x32.
        const int pw = c == 0 ? w : (w + 1) / 2, ph = c == 0 ? h : (h + 1) / 2;
        heif_image_add_plane(img, channels[c], pw, ph, 8);
        int stride = 0;
        uint8_t* p = heif_image_get_plane(img, channels[c], &stride);
        // The luma ramp goes past 8 bits and wraps: at (95, 63) it is 380 + 126 = 506, stored as
        // 250. The test has to apply the same modulo when it compares.
        for (int y = 0; y < ph; ++y)
            for (int x = 0; x < pw; ++x) p[y * stride + x] = uint8_t(c == 0 ? (x * 4 + y * 2) : 128 + c * 10 + x - y);
    }
    heif_image_handle* handle = nullptr;
    // EXPECT rather than ASSERT, because gtest's fatal assertions can't be used in a function that
    // returns a value.
    EXPECT_EQ(heif_context_encode_image(ctx, img, enc, nullptr, &handle).code, heif_error_Ok);
    Bytes out;
    heif_writer writer{1, appendBytes};
    heif_context_write(ctx, &writer, &out);
    heif_image_handle_release(handle);
    heif_image_release(img);
    heif_encoder_release(enc);
    heif_context_free(ctx);
    return out;
}

Planes decodeWithLibheif(const Bytes& file) {
    Planes out;
    heif_context* ctx = heif_context_alloc();
    // libheif reads straight from the caller's buffer, so file has to stay alive and unchanged
    // until the context is freed below.
    heif_context_read_from_memory_without_copy(ctx, file.data(), file.size(), nullptr);
    heif_image_handle* handle = nullptr;
    heif_context_get_primary_image_handle(ctx, &handle);
    heif_decoding_options* opts = heif_decoding_options_alloc();
    // Rotation, mirroring and cropping are left out, so the result is the coded picture, which is
    // what libde265 produces from the bare stream.
    opts->ignore_transformations = 1;
    heif_image* img = nullptr;
    if (heif_decode_image(handle, &img, heif_colorspace_YCbCr, heif_chroma_420, opts).code == heif_error_Ok) {
        out.width = heif_image_get_width(img, heif_channel_Y);
        out.height = heif_image_get_height(img, heif_channel_Y);
        const heif_channel channels[] = {heif_channel_Y, heif_channel_Cb, heif_channel_Cr};
        Bytes* planes[] = {&out.y, &out.u, &out.v};
        for (int c = 0; c < 3; ++c) {
            int stride = 0;
            const uint8_t* p = heif_image_get_plane_readonly(img, channels[c], &stride);
            *planes[c] = copyPlane(p, stride, heif_image_get_width(img, channels[c]),
                                   heif_image_get_height(img, channels[c]));
        }
        heif_image_release(img);
    }
    heif_decoding_options_free(opts);
    heif_image_handle_release(handle);
    heif_context_free(ctx);
    return out;
}

Planes decodeWithDe265(const Bytes& annexB) {
    Planes out;
    de265_decoder_context* dec = de265_new_decoder();
    de265_push_data(dec, annexB.data(), int(annexB.size()), 0, nullptr);
    // Marks the end of the input, so the decoder puts out the picture it holds instead of waiting
    // for more data.
    de265_flush_data(dec);
    int more = 1;
    // Ends with the first picture, when the decoder has no more work, or on an error.
    while (more && out.y.empty()) {
        const de265_error e = de265_decode(dec, &more);
        // The picture is fetched before the error is looked at, so one that is ready in the same
        // step is still taken. Its planes belong to the decoder and are copied before the decoder
        // is freed.
        if (const de265_image* img = de265_get_next_picture(dec)) {
            out.width = de265_get_image_width(img, 0);
            out.height = de265_get_image_height(img, 0);
            Bytes* planes[] = {&out.y, &out.u, &out.v};
            for (int c = 0; c < 3; ++c) {
                int stride = 0;
                const uint8_t* p = de265_get_image_plane(img, c, &stride);
                *planes[c] = copyPlane(p, stride, de265_get_image_width(img, c), de265_get_image_height(img, c));
            }
        }
        if (e != DE265_OK) break;
    }
    de265_free_decoder(dec);
    return out;
}

TEST(QuilldLibheif, PrimaryDataDecodesLikeLibheif) {
    const Bytes file = encodeWithLibheif(96, 64);
    ASSERT_FALSE(file.empty());
    QEMN_MFAL_MEM mem = {file.data(), int64_t(file.size())};
    QEMN_MFAL io;
    qemn_mfal_mem_fill(&io, &mem);
    int err = 1;
    int64_t brand = 0;
    QUILLD_CTX* ctx = quilld_create(&io, nullptr, &brand, &err);
    ASSERT_NE(ctx, nullptr);
    // Takes ownership right after the null check, so a later ASSERT that returns early still
    // deletes the context. Being declared after file, mem and io, it is destroyed before them.
    std::unique_ptr<QUILLD_CTX, void (*)(QUILLD_CTX*)> owner(ctx, quilld_delete);
    EXPECT_EQ(brand, 1);
    int32_t id = 0;
    ASSERT_EQ(quilld_get_image_id(ctx, QUILLD_IMAGE_PRIMARY, -1, &id), 0);
    QUILLD_IMAGE_INFO info{};
    ASSERT_EQ(quilld_get_info_image(ctx, uint32_t(id), &info), 0);
    EXPECT_EQ(info.codec, uint32_t(QUILLD_CODEC_HEVC));
    EXPECT_EQ(info.width, 96u);
    EXPECT_EQ(info.height, 64u);
    ASSERT_GT(info.config_len, 0u);

    uint32_t size = 0;
    // A null buffer asks for the size alone; the second call below fills a buffer of that size.
    ASSERT_EQ(quilld_get_image_frm(ctx, uint32_t(id), nullptr, 0, &size), 0);
    // The parameter sets go in front of the picture data, since the decoder needs them before it
    // can read a slice.
    Bytes stream(info.config, info.config + info.config_len);
    stream.resize(info.config_len + size);
    ASSERT_EQ(quilld_get_image_frm(ctx, uint32_t(id), stream.data() + info.config_len, size, &size), 0);

    const Planes ours = decodeWithDe265(stream);
    const Planes theirs = decodeWithLibheif(file);
    // Checked against the known width first; otherwise two failed decodes would agree with each
    // other at 0x0.
    ASSERT_EQ(theirs.width, 96);
    EXPECT_EQ(ours.width, theirs.width);
    EXPECT_EQ(ours.height, theirs.height);
    // The coded picture itself, against the source gradient (lossy, so within a tolerance).
    ASSERT_EQ(ours.y.size(), size_t(96 * 64));
    int maxDiff = 0;
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 96; ++x)
            maxDiff = std::max(maxDiff, std::abs(int(ours.y[size_t(y * 96 + x)]) - (x * 4 + y * 2) % 256));
    EXPECT_LE(maxDiff, kMaxLossyDiff);
}

}  // namespace

}  // namespace quilld_libheif_test
