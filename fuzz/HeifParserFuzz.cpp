// The HEIF box parser and its queries on arbitrary bytes: parse, then describe every item and read its data.
#include <climits>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "heif/quilld.h"

// Opens one context over the input held in memory, asks it for image ids by kind, then walks its
// item table. What one query reports sizes the buffers of the next, and the context is deleted
// last.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > INT_MAX) return 0;
    QEMN_MFAL_MEM mem = {data, int64_t(size)};
    QEMN_MFAL io;
    qemn_mfal_mem_fill(&io, &mem);
    int err = 0;
    QUILLD_CTX* ctx = quilld_create(&io, nullptr, nullptr, &err);
    if (ctx == nullptr) return 0;
    int32_t id = 0;
    for (int kind = QUILLD_IMAGE_PRIMARY; kind <= QUILLD_IMAGE_AUX; ++kind) quilld_get_image_id(ctx, kind, -1, &id);
    constexpr uint32_t kMaxFuzzFrameBytes = 1u << 24;
    for (uint32_t i = 0; i < ctx->item_cnt; ++i) {
        const uint32_t item = ctx->meta.items[i].item_id;
        // Zeroed so that tile_cnt reads 0 if the query fails without filling it, which skips the
        // tile list.
        QUILLD_IMAGE_INFO info{};
        quilld_get_info_image(ctx, item, &info);
        QUILLD_GRID_INFO grid{};
        quilld_get_info_item(ctx, item, QUILLD_INFO_GRID, &grid);
        QUILLD_DATA meta{};
        quilld_get_info_item(ctx, item, QUILLD_INFO_EXIF, &meta);
        quilld_get_info_item(ctx, item, QUILLD_INFO_XMP, &meta);
        if (info.tile_cnt > 0) {
            std::vector<uint32_t> tiles(info.tile_cnt);
            quilld_get_list_referenceto(ctx, item, tiles.data(), info.tile_cnt);
        }
        uint32_t frame = 0;
        // The null buffer of capacity 0 only asks for the size; the second call fetches the bytes.
        // The cap of 1 << 24 (16,777,216 bytes) bounds the allocation, as the size derives from
        // the input.
        if (quilld_get_image_frm(ctx, item, nullptr, 0, &frame) == 0 && frame > 0 && frame <= kMaxFuzzFrameBytes) {
            std::vector<uint8_t> buf(frame);
            quilld_get_image_frm(ctx, item, buf.data(), int64_t(buf.size()), &frame);
        }
    }
    quilld_delete(ctx);
    return 0;
}
