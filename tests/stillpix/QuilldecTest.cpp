// The HEIF engine's opening and picture calls on files of x265-coded pictures: the file info record, the file and
// window access, auxiliary kinds, and what heif-info reports of the same files.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>

#include "StillFixtures.h"
#include "heif/quilldec.h"
#include "support/HeifFixtures.h"

namespace quilldec_test {

namespace {

using heiftest::Bytes;
using heiftest::HeifShape;

// Three columns of 32 make 96 and two rows make 64, so the 90x60 picture cuts into its last column
// and row of tiles. Tests change single fields of this shape before building the file.
HeifShape small() {
    HeifShape s;
    s.tileWidth = s.tileHeight = 32;
    s.rows = 2;
    s.columns = 3;
    s.width = 90;
    s.height = 60;
    s.thumbWidth = 16;
    s.thumbHeight = 16;
    s.gainWidth = s.gainHeight = 16;
    s.exifBytes = 40;
    s.coverXmp = heiftest::primaryGainmapXmp();
    return s;
}

// mem holds a raw pointer into file, and io is filled from the address of mem, so file must not be
// resized and the object must stay where it was built while ctx is open.
struct Opened {
    Bytes file;
    QEMN_MFAL_MEM mem{};
    QEMN_MFAL io{};
    QUILLDEC_FILE_INFO info{};
    QUILLDEC_CTX* ctx = nullptr;
    // Starts at 1 so that a 0 seen by a test must have been written by the open call.
    int err = 1;
    explicit Opened(Bytes bytes) : file(std::move(bytes)) {
        mem = {file.data(), int64_t(file.size())};
        qemn_mfal_mem_fill(&io, &mem);
        ctx = quilldec_open_mfal(&io, &info, &err);
    }
    // The destructor body runs before the members are destroyed, so the context is closed while
    // the bytes and the access record still exist.
    ~Opened() { quilldec_close(ctx); }
};

class QuilldecRotation : public ::testing::TestWithParam<std::pair<int, uint32_t>> {};

// The HEIF irot property counts quarter turns anticlockwise while the info record reports
// clockwise degrees, so one turn becomes 360 - 90 = 270 and three become 90.
TEST_P(QuilldecRotation, IsClockwiseDegrees) {
    HeifShape s = small();
    s.irot = GetParam().first;
    Opened o(heiftest::makeHeif(s));
    ASSERT_NE(o.ctx, nullptr);
    EXPECT_EQ(o.err, 0);
    EXPECT_EQ(o.info.primary.rotation, GetParam().second);
}

INSTANTIATE_TEST_SUITE_P(Cases, QuilldecRotation,
                         ::testing::Values(std::make_pair(0, 0u), std::make_pair(1, 270u), std::make_pair(2, 180u),
                                           std::make_pair(3, 90u)));

TEST(Quilldec, FileInfoOfAGridWithThumbnailAndGainmap) {
    Opened o(heiftest::makeHeif(small()));
    ASSERT_NE(o.ctx, nullptr);
    const QUILLDEC_FILE_INFO& i = o.info;
    EXPECT_EQ(i.primary.width, 90u);
    EXPECT_EQ(i.primary.height, 60u);
    EXPECT_EQ(i.primary.is_grid, 1u);
    EXPECT_EQ(i.primary.rows, 2u);
    EXPECT_EQ(i.primary.columns, 3u);
    EXPECT_EQ(i.primary.tile_w, 32u);
    // The first count is the grid's tiles, 2 rows x 3 columns = 6.
    EXPECT_EQ(o.ctx->mark_cnt[0], 6u);
    EXPECT_EQ(o.ctx->mark_cnt[1], 1u);
    EXPECT_GT(i.primary.xmp_size, 0u);
    EXPECT_EQ(i.thumbnail.width, 16u);
    EXPECT_EQ(i.aux.kind, uint32_t(QUILLDEC_AUX_GAINMAP));
    EXPECT_EQ(i.exif_size, 40u);
    android::PLOV_IMGB imgb{};
    ASSERT_EQ(allocImgb(&imgb, 16, 16, android::PLOV_CS_YUV420), 0);
    EXPECT_EQ(getAuxiliaryImage(o.ctx, &imgb, QUILLDEC_AUX_ALPHA), -1);  // the aux picture is a gain map
    EXPECT_EQ(getAuxiliaryImage(o.ctx, &imgb, QUILLDEC_AUX_GAINMAP), 0);
    EXPECT_EQ(getThumbnail(o.ctx, &imgb), 0);
    EXPECT_EQ(getCoverImage(o.ctx, nullptr), -1);
    releaseImgb(&imgb);
    // A zeroed context that no open call returned must be refused, even with a buffer that worked
    // above.
    QUILLDEC_CTX foreign{};
    EXPECT_EQ(getCoverImage(&foreign, &imgb), -1);
}

TEST(Quilldec, PlainPictureWithoutThumbnailOrAux) {
    HeifShape s = small();
    s.grid = false;
    s.width = 64;
    s.height = 48;
    // The thumbnail and gain map sizes from small() stay at 16, so only these two switches leave
    // the pictures out.
    s.thumbnail = 0;
    s.gainmap = false;
    Opened o(heiftest::makeHeif(s));
    ASSERT_NE(o.ctx, nullptr);
    EXPECT_EQ(o.info.primary.is_grid, 0u);
    EXPECT_EQ(o.info.thumbnail.width, 0u);
    EXPECT_EQ(o.info.aux.kind, 0u);
    android::PLOV_IMGB imgb{};
    // A real buffer is passed so that -2 can only mean the picture is absent. A wrong kind or a
    // null buffer gives -1 in the grid test.
    ASSERT_EQ(allocImgb(&imgb, 16, 16, android::PLOV_CS_YUV420), 0);
    EXPECT_EQ(getThumbnail(o.ctx, &imgb), -2);
    EXPECT_EQ(getAuxiliaryImage(o.ctx, &imgb, QUILLDEC_AUX_GAINMAP), -2);
    releaseImgb(&imgb);
}

TEST(Quilldec, HelpersOfTheEngine) {
    // For 200x150 the parts are 9000 and 45000, together 54000. The second part is the size of the
    // picture as 8-bit 4:2:0.
    EXPECT_EQ(getInputBufferSize(200, 150), 200 * 150 * 3 / 10 + 200 * 150 * 3 / 2);
    QUILLD_IMAGE_INFO info{};
    // With the depth flag alone, 2 must match while 3 and 4 must not.
    info.flags = QUILLD_FLAG_DEPTH;
    EXPECT_EQ(findAuxImage(2, &info), 1);
    EXPECT_EQ(findAuxImage(3, &info), 0);
    EXPECT_EQ(findAuxImage(4, &info), 0);
    android::PLOV_IMGB imgb{};
    EXPECT_EQ(allocImgb(&imgb, 8, 8, android::PLOV_CS_NV12), -1);
    EXPECT_EQ(quilldec_open(nullptr, nullptr, nullptr), nullptr);
    // Starts at 0 so that the -6 must come from the failed open.
    int err = 0;
    QUILLDEC_FILE_INFO fi{};
    EXPECT_EQ(quilldec_open(std::string(600, 'a').c_str(), &fi, &err), nullptr);
    EXPECT_EQ(err, -6);
}

TEST(QemnMfalFile, WindowSizeIsItsLength) {
    const Bytes data(10000, 0x11);
    const std::string path = stilltest::writeTemp("window.bin", data);
    const int fd = open(path.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    // With offset 100 the size must still be 5000, neither 4900 (the length less the offset) nor
    // 9900 (the rest of the file).
    for (int64_t offset : {int64_t(100), int64_t(0)}) {
        QEMN_MFAL_FILE d{};
        d.fd = fd;
        d.offset = offset;
        d.length = 5000;
        QEMN_MFAL io;
        qemn_mfal_file_fill(&io, &d);
        void* h = io.open(&io, 0);
        ASSERT_NE(h, nullptr);
        int64_t size = 0;
        ASSERT_EQ(io.getsize(h, &size), 0);
        EXPECT_EQ(size, 5000) << offset;
        // Reads stop at the window's end.
        int64_t pos = 4990;
        // From position 4990 only 10 of the 64 bytes asked for lie inside the window, although the
        // file itself goes on.
        ASSERT_EQ(io.setpos(h, &pos), 0);
        uint8_t buf[64];
        EXPECT_EQ(io.read(h, buf, sizeof(buf)), 10);
        // The second pass opens the same descriptor again, so closing a handle must leave fd
        // usable. The test closes it after the loop.
        io.close(h);
    }
    close(fd);
    QEMN_MFAL io;
    qemn_mfal_file_fill(&io, nullptr);
    EXPECT_EQ(io.open(&io, 0), nullptr);
}

// heif-info (libheif's tool) finds the same thumbnail and metadata as the engine.
TEST(Quilldec, HeifInfoAgreesOnThumbnailAndMetadata) {
    // The same bytes go to disk for the tool and to memory for the engine, so both describe one
    // file.
    const Bytes file = heiftest::makeHeif(small());
    const std::string path = stilltest::writeTemp("info.heic", file);
    // Error output is merged in so that a failed run shows its reason in the assertion message.
    const std::string text = stilltest::commandOutput("heif-info " + path + " 2>&1");
    Opened o(file);
    ASSERT_NE(o.ctx, nullptr);
    // heif-info shows the picture after its rotation and counts the Exif header-offset word.
    EXPECT_NE(text.find("image: " + std::to_string(o.info.primary.height) + "x" + std::to_string(o.info.primary.width)),
              std::string::npos)
            << text;
    EXPECT_NE(text.find("thumbnail: " + std::to_string(o.info.thumbnail.width) + "x" +
                        std::to_string(o.info.thumbnail.height)),
              std::string::npos)
            << text;
    // The shape asks for 40 Exif bytes, so with the 4-byte offset word the tool must print 44.
    EXPECT_NE(text.find("Exif: " + std::to_string(o.info.exif_size + 4) + " bytes"), std::string::npos) << text;
    EXPECT_NE(text.find("XMP: " + std::to_string(o.info.primary.xmp_size) + " bytes"), std::string::npos) << text;
}

}  // namespace

}  // namespace quilldec_test
