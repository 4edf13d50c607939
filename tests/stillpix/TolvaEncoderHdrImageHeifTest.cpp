// The HEIF writers with a gain map, read back by our decoder and by libheif: the parallel (8-bit) and serial
// (10-bit) paths, the ISO block, the on-the-fly writer against the whole-picture writer, a failing cover store and
// an output buffer one byte short.
#include <gtest/gtest.h>

#include <libheif/heif.h>
#include <platform/LogCapture.h>

#include <dirent.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <string>
#include <vector>

#include "StillFixtures.h"
#include "TolvaDecoder.h"
#include "TolvaEncoderHdrImageHeif.h"
#include "TolvaXmpUtils.h"

namespace android {
namespace tolva_encoder_hdr_image_heif_test {
namespace {

using stilltest::Bytes;

constexpr char kTag[] = "TolvaEncoderHdrImageHeif";
constexpr char kUrn[] = "urn:com:korvane:photo:2024:aux:hdrgainmap";
// Bytes placed after the capacity a writer is told of. They are filled with 0xA5, so a write up to
// 64 bytes past the end shows as a changed value.
constexpr int kCanary = 64;
constexpr int kW = 320, kH = 240;

// The HDR rendition for 8-bit callers: the same picture, brighter.
sp<TolvaFrame> brighter(const sp<TolvaFrame>& sdr) {
    // The base is generated anew from the size alone. The pixels of sdr are neither read nor
    // changed.
    sp<TolvaFrame> f = stilltest::smoothYuvFrame(sdr->getWidth(), sdr->getHeight());
    auto* p = static_cast<uint8_t*>(f->getPixels());
    // Only the first width * height bytes, the luma plane, are raised; chroma stays as generated.
    // The clamp matters because uint8_t would wrap: 230 + 60 = 290 is stored as 255, not as 34.
    for (int i = 0; i < f->getWidth() * f->getHeight(); ++i) p[i] = uint8_t(std::min(255, p[i] + 60));
    return f;
}

sp<TolvaFrame> rgba1010102(int w, int h) {
    sp<TolvaFrame> f = new TolvaFrame();
    EXPECT_TRUE(f->allocate(TOLVA_COLOR_FORMAT_RGBA1010102, w, h));
    auto* px = static_cast<uint32_t*>(f->getPixels());
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // The mask keeps each value within ten bits. At the 64x48 used here nothing wraps: red
            // ends at 200 + 63 * 12 = 956 and green at 300 + 47 * 10 = 770. From x = 69 on, red
            // would start again near zero (1028 becomes 4).
            const uint32_t r = uint32_t(200 + x * 12) & 1023, g = uint32_t(300 + y * 10) & 1023, b = 400;
            // Red takes the lowest ten bits, green starts at bit 10, blue at bit 20, and both
            // alpha bits are set. The index y * w + x relies on rows without padding.
            px[y * w + x] = r | (g << 10) | (b << 20) | (3u << 30);
        }
    f->setColorTransfer(TOLVA_COLOR_TRANSFER_HLG);
    f->setColorGamut(TOLVA_COLOR_GAMUT_BT2100);
    return f;
}

struct Written {
    // Stays -1 when no writer is created or init fails, so a caller sees those cases like a failed
    // process.
    int result = -1;
    // The finished picture only. It stays empty unless process returned 0 and finish gave a
    // positive length.
    Bytes file;
    // The whole output area with its canary, kept after failures too so that canaryIntact can
    // check it.
    Bytes buffer;
};

// Takes one writer through create, init, process and finish. The writer is told `capacity`, not
// the real size of the buffer, which is kCanary bytes longer.
Written write(const sp<TolvaFrame>& sdr, const sp<TolvaFrame>& hdr, const sp<TolvaFrame>& thumb, int capacity) {
    Written w;
    w.buffer.assign(size_t(capacity) + kCanary, 0xA5);
    sp<TolvaEncoderHdrImage> writer = TolvaEncoderHdrImage::Create(TOLVA_ENCODER_TYPE_HEIF);
    if (writer == nullptr || writer->init(nullptr, w.buffer.data(), capacity) != 0) return w;
    w.result = writer->process(sdr, hdr, 0, thumb);
    // finish is called after a failed process as well, but its length counts only when process
    // returned 0.
    const int n = writer->finish();
    if (w.result == 0 && n > 0) w.file.assign(w.buffer.begin(), w.buffer.begin() + n);
    return w;
}

// Expects a buffer laid out by write() or writeOnTheFly(), where everything from index `capacity`
// on is canary.
bool canaryIntact(const Bytes& b, int capacity) {
    for (size_t i = size_t(capacity); i < b.size(); ++i)
        if (b[i] != 0xA5) return false;
    return true;
}

// libheif: the primary's thumbnail count, the URN of its one auxiliary picture and that picture's ISO block
// (when `iso` is given).
void expectLibheifSees(const Bytes& file, const Bytes* iso = nullptr) {
    heif_context* ctx = heif_context_alloc();
    // The context reads the caller's bytes in place, so `file` must outlive it. A failed ASSERT
    // leaves only this helper; the calling test carries on.
    ASSERT_EQ(heif_context_read_from_memory_without_copy(ctx, file.data(), file.size(), nullptr).code, heif_error_Ok);
    heif_image_handle* primary = nullptr;
    ASSERT_EQ(heif_context_get_primary_image_handle(ctx, &primary).code, heif_error_Ok);
    EXPECT_EQ(heif_image_handle_get_number_of_thumbnails(primary), 1);
    // With alpha and depth pictures filtered out, the one auxiliary picture left to count is the
    // gain map. The same options must go to the list call below, so that both look at the same
    // set.
    const int options = LIBHEIF_AUX_IMAGE_FILTER_OMIT_ALPHA | LIBHEIF_AUX_IMAGE_FILTER_OMIT_DEPTH;
    ASSERT_EQ(heif_image_handle_get_number_of_auxiliary_images(primary, options), 1);
    heif_item_id id = 0;
    heif_image_handle_get_list_of_auxiliary_image_IDs(primary, options, &id, 1);
    heif_image_handle* aux = nullptr;
    ASSERT_EQ(heif_image_handle_get_auxiliary_image_handle(primary, id, &aux).code, heif_error_Ok);
    const char* type = nullptr;
    ASSERT_EQ(heif_image_handle_get_auxiliary_type(aux, &type).code, heif_error_Ok);
    EXPECT_STREQ(type, kUrn);
    // libheif allocated the string, so it is given back here, after the comparison that still
    // needs it.
    heif_image_handle_free_auxiliary_types(aux, &type);
    if (iso != nullptr) {
        heif_item_id block = 0;
        // The item type is a four-character code, hence the trailing space. The array has room for
        // one id, so a result of 1 means at least one such block exists.
        ASSERT_EQ(heif_image_handle_get_list_of_metadata_block_IDs(aux, "uri ", &block, 1), 1);
        // The size is asked first because the call that copies the metadata takes no buffer
        // length.
        Bytes data(heif_image_handle_get_metadata_size(aux, block));
        ASSERT_EQ(heif_image_handle_get_metadata(aux, block, data.data()).code, heif_error_Ok);
        EXPECT_EQ(data, *iso);
    }
    heif_image_handle_release(aux);
    heif_image_handle_release(primary);
    heif_context_free(ctx);
}

// Cover, thumbnail and gain map found by our decoder; the gain-map parameters it reads.
void expectOurDecoderSees(const Bytes& file, int thumbWidth, TolvaInfo* gainInfo) {
    sp<TolvaDecoder> d = TolvaDecoder::Create(file.data(), int(file.size()));
    ASSERT_NE(d, nullptr);
    ASSERT_TRUE(d->init(file.data(), int(file.size())));
    TolvaInfo info;
    ASSERT_TRUE(d->getInfo(&info));
    EXPECT_EQ(info.thumbnail.width, thumbWidth);
    EXPECT_GT(info.gainmap.width, 0);
    ASSERT_TRUE(d->hasGainmap());
    ASSERT_TRUE(d->getGainmapInfo(gainInfo));
    EXPECT_TRUE(gainInfo->hasGainmap);
    // The output format is chosen before process. Of the decoded gain map only its presence is
    // checked, not its pixels.
    ASSERT_TRUE(d->setPreferredOutputColorFormat(TOLVA_COLOR_FORMAT_YUV420));
    EXPECT_NE(d->process(TOLVA_DECODE_MODE_GAINMAP), nullptr);
}

// The command runs through the shell with its output dropped. A tool that is not installed gives a
// nonzero status too, so it counts as a failure.
bool toolSucceeds(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

TEST(TolvaEncoderHdrImageHeif, EightBitCoverTakesTheParallelPathAndReadsBack) {
    sp<TolvaFrame> sdr = stilltest::smoothYuvFrame(kW, kH);
    const Bytes exif = stilltest::exifWithThumbnail(stilltest::makeJpeg({}));
    sdr->setExif(exif.data(), int(exif.size()));
    // The luma is copied before the encode, so the later comparison does not depend on what
    // process does to the caller's frame.
    const Bytes original(static_cast<uint8_t*>(sdr->getPixels()),
                         static_cast<uint8_t*>(sdr->getPixels()) + size_t(kW) * kH);
    Written w;
    w.buffer.assign(1 << 20, 0);
    // The writer is driven by hand instead of through write(), whose writer is gone on return: the
    // gain map has to be fetched from it below.
    sp<TolvaEncoderHdrImage> writer = TolvaEncoderHdrImage::Create(TOLVA_ENCODER_TYPE_HEIF);
    ASSERT_EQ(writer->init(nullptr, w.buffer.data(), int(w.buffer.size())), 0);
    ASSERT_EQ(writer->process(sdr, brighter(sdr), 0, stilltest::smoothYuvFrame(160, 120, 5)), 0);
    // The ISO block the writer made for its gain map, as it must reach the file.
    ASSERT_NE(writer->getFrame(), nullptr);
    sp<TolvaFrame> map = writer->getFrame()->getFrame(HDR_IMAGE_ROLE_GAINMAP);
    ASSERT_NE(map, nullptr);
    TolvaGainmapISOInfo iso{};
    // The expected block is rebuilt from the parameters on the writer's own gain map, then
    // compared byte for byte with what libheif finds in the file.
    ASSERT_EQ(TolvaGainmapISOInfo::gainmapMetadataGlimraToISO(map->getGainmapInfo(), &iso), 0);
    Bytes isoBytes;
    TolvaGainmapISOInfo::encodeTolvaGainmapMetadata(&iso, isoBytes, true);
    w.file.assign(w.buffer.begin(), w.buffer.begin() + writer->finish());
    ASSERT_FALSE(w.file.empty());

    TolvaGainmapInfo defaults;
    defaults.setQorDefault("image/heic");
    // The test gives the frame EXIF but no XMP. The size expected after process is that of the
    // generated packet plus 1024 bytes.
    EXPECT_EQ(sdr->getXmpSize(), int(TolvaLumeqXmpUtils::generateForPrimaryImage(0, defaults).size()) + 1024);

    TolvaInfo gain;
    expectOurDecoderSees(w.file, 160, &gain);
    EXPECT_GT(gain.gainmapInfo.maxContentBoost[0], 1.0f);
    expectLibheifSees(w.file, &isoBytes);
    sp<TolvaFrame> cover = stilltest::decodePrimary(w.file);
    ASSERT_NE(cover, nullptr);
    const Bytes y = stilltest::lumaOf(cover);
    ASSERT_EQ(y.size(), original.size());
    // With a peak of 255, 38 dB is a mean squared error of about 10.3, or roughly 3.2 levels per
    // pixel. The sizes are asserted equal first because psnr reads y.size() bytes from both.
    EXPECT_GE(stilltest::psnr(y.data(), original.data(), y.size()), 38.0);

    // The command-line tools read the file too.
    const std::string path = stilltest::writeTemp("parallel.heic", w.file);
    const std::string info = stilltest::commandOutput("heif-info " + path);
    EXPECT_NE(info.find("primary"), std::string::npos) << info;
    EXPECT_NE(info.find("thumbnail"), std::string::npos) << info;
    ASSERT_TRUE(toolSucceeds("heif-convert " + path + " " + path + ".png"));
    EXPECT_NE(stilltest::commandOutput("file " + path + ".png").find("320 x 240"), std::string::npos);
    EXPECT_NE(stilltest::commandOutput("exiv2 -pe " + path + " 2>/dev/null").find("Exif.Thumbnail"), std::string::npos);
}

TEST(TolvaEncoderHdrImageHeif, TenBitCoverTakesTheSerialPath) {
    // No HDR rendition is passed, yet the checks below demand a gain map, so the writer has to
    // derive it from the ten-bit picture alone.
    const Written w = write(rgba1010102(64, 48), nullptr, stilltest::smoothYuvFrame(32, 24), 1 << 20);
    ASSERT_EQ(w.result, 0);
    TolvaInfo gain;
    expectOurDecoderSees(w.file, 32, &gain);
    expectLibheifSees(w.file);
}

TEST(TolvaEncoderHdrImageHeif, SuppliedGainmapKeepsItsParameters) {
    sp<TolvaFrame> sdr = stilltest::smoothYuvFrame(kW, kH);
    sp<TolvaFrame> map = stilltest::smoothYuvFrame(kW / 4, kH / 4, 9);
    TolvaGainmapInfo info;
    info.setQorDefault("image/heic");
    info.maxContentBoost[0] = info.maxContentBoost[1] = info.maxContentBoost[2] = 4.0f;
    info.hdrCapacityMax = 4.0f;
    Bytes out(1 << 20);
    sp<TolvaEncoderHdrImage> writer = TolvaEncoderHdrImage::Create(TOLVA_ENCODER_TYPE_HEIF);
    ASSERT_EQ(writer->init(nullptr, out.data(), int(out.size())), 0);
    // This overload takes a finished gain map with its parameters in place of an HDR rendition, so
    // the values set above must come back from the file.
    ASSERT_EQ(writer->process(sdr, map, info, stilltest::smoothYuvFrame(160, 120)), 0);
    out.resize(size_t(writer->finish()));
    TolvaInfo read;
    expectOurDecoderSees(out, 160, &read);
    EXPECT_FLOAT_EQ(read.gainmapInfo.maxContentBoost[0], 4.0f);
    EXPECT_FLOAT_EQ(read.gainmapInfo.hdrCapacityMax, 4.0f);
}

TEST(TolvaEncoderHdrImageHeif, FailedCoverStoreEndsTheEncodeAfterTheWorker) {
    sp<TolvaFrame> sdr = stilltest::smoothYuvFrame(kW, kH);
    // Same memory, smaller stated size: 320 * 240 = 76800 bytes, while YUV420 at this size needs
    // 115200.
    sdr->setPixels(sdr->getPixels(), kW * kH);  // too small for its geometry
    platform::ScopedLogCapture log;
    const Written w = write(sdr, brighter(stilltest::smoothYuvFrame(kW, kH)), nullptr, 1 << 20);
    EXPECT_EQ(w.result, -1);
    EXPECT_TRUE(log.contains(kTag, "can not encode cover image normally."));
}

TEST(TolvaEncoderHdrImageHeif, OutputOneByteShortFailsWithoutOverrun) {
    sp<TolvaFrame> sdr = stilltest::smoothYuvFrame(64, 48);
    // The first write, with ample room, measures the exact length. The second uses the same input,
    // so the test relies on both encodes having equal length.
    const Written full = write(sdr, brighter(sdr), nullptr, 1 << 20);
    ASSERT_EQ(full.result, 0);
    const int n = int(full.file.size());
    const Written shortOne = write(sdr, brighter(sdr), nullptr, n - 1);
    EXPECT_EQ(shortOne.result, -1);
    EXPECT_TRUE(canaryIntact(shortOne.buffer, n - 1));
    // The serial path is not measured first; 200 bytes is simply far too little.
    const Written serialShort = write(rgba1010102(64, 48), nullptr, nullptr, 200);
    EXPECT_EQ(serialShort.result, -1);
    EXPECT_TRUE(canaryIntact(serialShort.buffer, 200));
}

// The on-the-fly writer with the cover as one part and a supplied gain map into `capacity` bytes plus a canary.
int writeOnTheFly(Bytes& buffer, int capacity) {
    sp<TolvaFrame> sdr = stilltest::smoothYuvFrame(64, 48);
    TolvaGainmapInfo info;
    info.setQorDefault("image/heic");
    // Every call refills the whole buffer, so one Bytes object can serve several capacities. Check
    // its canary before the next call.
    buffer.assign(size_t(capacity) + kCanary, 0xA5);
    sp<TolvaEncoderOTFHdrImage> capture = TolvaEncoderOTFHdrImage::Create(TOLVA_ENCODER_TYPE_HEIF);
    bool last = false;
    // The steps run in this order and stop at the first failure, which is reported as -1 like a
    // failing finish.
    if (capture->init(sdr, nullptr, buffer.data(), capacity) != 0 || capture->processCover(sdr, last) != 0 ||
        capture->processGainmap(stilltest::smoothYuvFrame(16, 12), info) != 0)
        return -1;
    return capture->finish();
}

TEST(TolvaEncoderHdrImageHeif, OnTheFlyOutputOneByteShortFailsWithoutOverrun) {
    Bytes buffer;
    const int n = writeOnTheFly(buffer, 1 << 18);
    ASSERT_GT(n, 0);
    EXPECT_EQ(writeOnTheFly(buffer, n - 1), -1);
    EXPECT_TRUE(canaryIntact(buffer, n - 1));
    // Exactly n bytes must be enough, which pins the limit: n - 1 fails and n succeeds.
    EXPECT_EQ(writeOnTheFly(buffer, n), n);
}

TEST(TolvaEncoderHdrImageHeif, OnTheFlyWriterDecodesLikeTheWholePicture) {
    // 240 / 8 gives 30 rows a part. The number must be even, because each part also carries kRows
    // / 2 = 15 whole chroma rows.
    constexpr int kParts = 8, kRows = kH / kParts;
    sp<TolvaFrame> sdr = stilltest::smoothYuvFrame(kW, kH);
    sp<TolvaFrame> map = stilltest::smoothYuvFrame(kW / 4, kH / 4, 9);
    sp<TolvaFrame> thumb = stilltest::smoothYuvFrame(160, 120, 2);
    TolvaGainmapInfo info;
    info.setQorDefault("image/heic");

    Bytes whole(1 << 20);
    sp<TolvaEncoderHdrImage> writer = TolvaEncoderHdrImage::Create(TOLVA_ENCODER_TYPE_HEIF);
    ASSERT_EQ(writer->init(nullptr, whole.data(), int(whole.size())), 0);
    ASSERT_EQ(writer->process(sdr, map, info, thumb), 0);
    whole.resize(size_t(writer->finish()));

    Bytes otf(1 << 20);
    sp<TolvaEncoderOTFHdrImage> capture = TolvaEncoderOTFHdrImage::Create(TOLVA_ENCODER_TYPE_HEIF);
    ASSERT_EQ(capture->init(sdr, nullptr, otf.data(), int(otf.size())), 0);
    const uint8_t* src = static_cast<const uint8_t*>(sdr->getPixels());
    bool last = false;
    for (int k = 0; k < kParts; ++k) {
        sp<TolvaFrame> part = new TolvaFrame();
        ASSERT_TRUE(part->allocate(TOLVA_COLOR_FORMAT_YUV420, kW, kRows));
        auto* p = static_cast<uint8_t*>(part->getPixels());
        // Part k starts at luma row k * 30, so part 1 is read from byte 30 * 320 = 9600.
        memcpy(p, src + size_t(k) * kRows * kW, size_t(kRows) * kW);
        // The two chroma planes follow the luma, each 160 bytes wide. In the source they start at
        // 76800 and 96000, in a part at 9600 and 12000. Part 1 of the first plane is therefore
        // read from 76800 + 15 * 160 = 79200.
        for (int c = 0; c < 2; ++c)
            memcpy(p + size_t(kW) * kRows + size_t(c) * (kW / 2) * (kRows / 2),
                   src + size_t(kW) * kH + size_t(c) * (kW / 2) * (kH / 2) + size_t(k) * (kRows / 2) * (kW / 2),
                   size_t(kRows / 2) * (kW / 2));
        // A part is a new frame, so the quality of the source has to be carried over to it.
        part->setQuality(sdr->getQuality());
        ASSERT_EQ(capture->processCover(part, last), 0) << k;
    }
    // After the eighth part the rows add up to the full height given to init, and the writer must
    // have reported the end of the cover.
    EXPECT_TRUE(last);
    ASSERT_EQ(capture->processThumbnail(thumb), 0);
    ASSERT_EQ(capture->processGainmap(map, info), 0);
    const int m = capture->finish();
    ASSERT_GT(m, 0);
    otf.resize(size_t(m));
    TolvaInfo read;
    expectOurDecoderSees(otf, 160, &read);
    // The decoded luma must match exactly; the files themselves are not compared.
    EXPECT_EQ(stilltest::lumaOf(stilltest::decodePrimary(whole)), stilltest::lumaOf(stilltest::decodePrimary(otf)));
    EXPECT_EQ(capture->finish(), -1);  // no instance after the end
}

}  // namespace
}  // namespace tolva_encoder_hdr_image_heif_test
}  // namespace android

namespace android {
namespace tolva_encoder_hdr_image_heif_test {
namespace {

// On Linux each entry of this directory is one thread of the process; names starting with a dot
// are the directory links. Returns 0 if it cannot be opened.
int threadCount() {
    int n = 0;
    if (DIR* d = opendir("/proc/self/task")) {
        while (dirent* e = readdir(d))
            if (e->d_name[0] != '.') ++n;
        closedir(d);
    }
    return n;
}

// Writers on several threads at once, every fifth with a cover that cannot be stored: each result is its own
// and every worker thread is gone afterwards.
TEST(TolvaEncoderHdrImageHeifThreads, ParallelWritesJoinTheirWorkers) {
    constexpr int kWrites = 50, kCallers = 5;
    // One write first, so threads a sanitizer or the codec start once for the process are in the count.
    write(stilltest::smoothYuvFrame(64, 48), nullptr, nullptr, 1 << 18);
    const int before = threadCount();
    // The start value 1 is neither expected result, so a slot that no caller filled fails the
    // check.
    std::vector<int> results(kWrites, 1);
    std::vector<std::thread> callers;
    for (int c = 0; c < kCallers; ++c)
        callers.emplace_back([c, &results] {
            // Caller c takes k = c, c + 5, c + 10 and so on. No two threads touch the same slot,
            // so no lock is needed. Caller 0 gets 0, 5, ... 45, the ten covers that cannot be
            // stored.
            for (int k = c; k < kWrites; k += kCallers) {
                sp<TolvaFrame> sdr = stilltest::smoothYuvFrame(64, 48, k);
                sp<TolvaFrame> hdr = brighter(sdr);
                // States 3072 bytes where a 64x48 YUV420 picture needs 4608. The HDR frame was
                // made beforehand and keeps its full size.
                if (k % 5 == 0) sdr->setPixels(sdr->getPixels(), 64 * 48);
                results[size_t(k)] = write(sdr, hdr, nullptr, 1 << 18).result;
            }
        });
    // All callers must have ended before the results are read, and before the count below, where
    // they would show up as extra threads.
    for (std::thread& t : callers) t.join();
    for (int k = 0; k < kWrites; ++k) EXPECT_EQ(results[size_t(k)], k % 5 == 0 ? -1 : 0) << k;
    EXPECT_EQ(threadCount(), before);
}

}  // namespace
}  // namespace tolva_encoder_hdr_image_heif_test
}  // namespace android
