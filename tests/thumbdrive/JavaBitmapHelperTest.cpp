// The Java VM and bitmap helpers in an embedded OpenJDK VM with the platform's Java stand-in classes.
#include "native2java/JavaBitmapHelper.h"

#include <android/graphics/bitmap.h>
#include <binder/MemoryBase.h>
#include <binder/MemoryHeapBase.h>
#include <dirent.h>
#include <gtest/gtest.h>
#include <platform/LogCapture.h>

#include "support/JavaVmStart.h"

#include <atomic>
#include <cstdio>
#include <fstream>
#include <numeric>
#include <sstream>
#include <thread>
#include <unistd.h>

#include "native2java/JavaVMHelper.h"
#include "support/TestSupport.h"

namespace java_bitmap_helper_test {

// Without the Java build there are no stand-in classes to load: the VM tests skip.
#ifndef CUTLINE_KIT_JAR
#define CUTLINE_KIT_JAR ""
#endif

namespace {

using android::JavaBitmapHelper;
using android::JavaVMHelper;
using android::VideoFrame;

// Upper bound for the waits in the thread test, which end as soon as their condition holds.
constexpr auto kWait = std::chrono::milliseconds(5000);

// The static initialiser runs once, so all tests of this suite share one VM. A null result fails
// the assertion in SetUp.
JavaVM* testVm() {
    static JavaVM* vm = [] {
        // One VM per process: another suite of this program may have started it (with the same class path).
        JavaVM* existing = nullptr;
        jsize count = 0;
        if (JNI_GetCreatedJavaVMs(&existing, 1, &count) == JNI_OK && count > 0) return existing;
        std::string classPath = std::string("-Djava.class.path=") + CUTLINE_KIT_JAR;
        // With -Xcheck:jni the VM reports misuse of JNI, including too many local references,
        // which the create-and-remove loop looks for in the output.
        return testsupport::startJavaVm({classPath, "-Xcheck:jni", "-Xmx128m"});
    }();
    return vm;
}

class JavaBitmapHelperTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The skip leaves SetUp with mEnv still null, which is why TearDown tests it before use.
        if (std::string(CUTLINE_KIT_JAR).empty()) GTEST_SKIP() << "built without the Java classes";
        JavaVM* vm = testVm();
        ASSERT_NE(vm, nullptr);
        // The helper looks up environments through the VM stored here, so this has to come before
        // getJNIEnv.
        JavaVMHelper::setJavaVM(vm);
        mEnv = JavaVMHelper::getJNIEnv();
        ASSERT_NE(mEnv, nullptr);
        // The test thread does not return to Java between tests, so nothing would free its local
        // references. The frame collects them, and TearDown drops them together.
        ASSERT_EQ(mEnv->PushLocalFrame(64), JNI_OK);
    }
    void TearDown() override {
        if (mEnv != nullptr) {
            // Every test has to end without a pending Java exception. The call also clears one
            // that it finds, so the next test starts without it.
            EXPECT_FALSE(JavaVMHelper::clearJavaExceptionIfThrown(mEnv));
            mEnv->PopLocalFrame(nullptr);
        }
    }

    // Width, height, stride and a copy of the pixels of a bitmap.
    struct Pixels {
        uint32_t width = 0;
        uint32_t height = 0;
        uint32_t stride = 0;
        int32_t format = 0;
        std::vector<uint8_t> bytes;
    };
    Pixels read(jobject bitmap) {
        Pixels p;
        // Takes a native reference that has to be released below. The pixels are copied before
        // that, so the result stays valid after the bitmap is removed. If there is no handle, all
        // fields stay 0.
        ABitmap* handle = ABitmap_acquireBitmapFromJava(mEnv, bitmap);
        if (handle == nullptr) return p;
        const AndroidBitmapInfo info = ABitmap_getInfo(handle);
        p.width = info.width;
        p.height = info.height;
        p.stride = info.stride;
        p.format = info.format;
        const auto* pixels = static_cast<const uint8_t*>(ABitmap_getPixels(handle));
        // Copies whole rows, padding included, so the size is stride times height. The cast keeps
        // the product from overflowing 32 bits.
        p.bytes.assign(pixels, pixels + static_cast<size_t>(info.stride) * info.height);
        ABitmap_releaseRef(handle);
        return p;
    }
    // Views the bytes as 32-bit pixels in the machine's byte order. Padding would appear as extra
    // pixels, so an index of y * width + x is right only when the stride is width * 4.
    std::vector<uint32_t> words(const Pixels& p) {
        std::vector<uint32_t> out(p.bytes.size() / 4);
        memcpy(out.data(), p.bytes.data(), out.size() * 4);
        return out;
    }

    JNIEnv* mEnv = nullptr;
};

// The 4 x 2 source: pixel (x, y) holds 10 * y + x.
std::vector<uint32_t> source4x2() { return {0, 1, 2, 3, 10, 11, 12, 13}; }

// width and height are those of the rotated bitmap, and expected lists its pixels row by row from
// the top.
struct RotateCase {
    int32_t rotation;
    uint32_t width;
    uint32_t height;
    std::vector<uint32_t> expected;
};

class JavaBitmapRotate : public JavaBitmapHelperTest, public ::testing::WithParamInterface<RotateCase> {};

// The row-by-row comparison also requires a bitmap without padding, since words would return any
// padding as further pixels.
TEST_P(JavaBitmapRotate, FollowsTheIndexTable) {
    const RotateCase& c = GetParam();
    const std::vector<uint32_t> src = source4x2();
    jobject bitmap = JavaBitmapHelper::rotate(src.data(), 4, 2, c.rotation);
    ASSERT_NE(bitmap, nullptr);
    const Pixels p = read(bitmap);
    EXPECT_EQ(p.width, c.width);
    EXPECT_EQ(p.height, c.height);
    EXPECT_EQ(words(p), c.expected);
    JavaBitmapHelper::removeBitmap(bitmap);
}

// At 90 degrees the first row is the source's first column from the bottom up, {10, 0}. At 270 it
// is the last column from the top down, {3, 13}. At 180 the whole sequence is reversed.
INSTANTIATE_TEST_SUITE_P(Angles, JavaBitmapRotate,
                         ::testing::Values(RotateCase{90, 2, 4, {10, 0, 11, 1, 12, 2, 13, 3}},
                                           RotateCase{180, 4, 2, {13, 12, 11, 10, 3, 2, 1, 0}},
                                           RotateCase{270, 2, 4, {3, 13, 2, 12, 1, 11, 0, 10}}));

// Works on plain buffers and needs no VM, so it runs without the fixture even when the Java
// classes are not built.
TEST(JavaBitmapRotateT, OtherAnglesWriteNothingAndZeroCopies) {
    const std::vector<uint16_t> src{0, 1, 2, 3, 10, 11, 12, 13};
    // The filler 0xbeef does not occur in the source, so an untouched target can be told from a
    // written one.
    std::vector<uint16_t> dst(8, 0xbeef);
    JavaBitmapHelper::rotate<uint16_t>(dst.data(), src.data(), 4, 2, 45);
    EXPECT_EQ(dst, std::vector<uint16_t>(8, 0xbeef));
    // An angle of 0 is a plain copy here, whereas the overload that makes a bitmap refuses it.
    JavaBitmapHelper::rotate<uint16_t>(dst.data(), src.data(), 4, 2, 0);
    EXPECT_EQ(dst, src);
    JavaBitmapHelper::rotate<uint16_t>(dst.data(), src.data(), 4, 2, 90);
    EXPECT_EQ(dst, (std::vector<uint16_t>{10, 0, 11, 1, 12, 2, 13, 3}));
}

TEST(JavaBitmapRotateT, LargeQuarterTurnsMatchTheIndexTable) {
    constexpr uint32_t kW = 67;
    constexpr uint32_t kH = 45;  // not multiples of the tile
    std::vector<uint32_t> src(kW * kH);
    // Every source pixel gets a different value, so a single misplaced pixel is noticed.
    std::iota(src.begin(), src.end(), 0u);
    std::vector<uint32_t> dst90(kW * kH);
    std::vector<uint32_t> dst270(kW * kH);
    JavaBitmapHelper::rotate<uint32_t>(dst90.data(), src.data(), kW, kH, 90);
    JavaBitmapHelper::rotate<uint32_t>(dst270.data(), src.data(), kW, kH, 270);
    for (uint32_t y = 0; y < kH; ++y) {
        for (uint32_t x = 0; x < kW; ++x) {
            // Pixel (x, y) goes to row x, column kH - 1 - y, and the target rows are kH wide.
            // Pixel (0, 0) thus ends at index 44.
            ASSERT_EQ(dst90[x * kH + (kH - 1 - y)], src[y * kW + x]);
            // Here the row is kW - 1 - x and the column is y, so pixel (0, 0) ends at index 66 *
            // 45 = 2970.
            ASSERT_EQ(dst270[(kW - 1 - x) * kH + y], src[y * kW + x]);
        }
    }
}

// The fixture supplies a working VM, so the null results come from the checks on the arguments and
// not from a missing environment. Each expected log text belongs to one refusal, so a single
// capture serves them all.
TEST_F(JavaBitmapHelperTest, RefusesBadRequests) {
    platform::ScopedLogCapture log;
    EXPECT_EQ(JavaBitmapHelper::createBitmap(100, 50, static_cast<JavaBitmapHelper::Format>(3)), nullptr);
    EXPECT_TRUE(log.contains("JavaBitmapHelper", "createBitmap wrong format 3"));
    EXPECT_EQ(JavaBitmapHelper::createBitmap(-2, 50, JavaBitmapHelper::FORMAT_RGBA_8888), nullptr);
    EXPECT_TRUE(log.contains("JavaBitmapHelper", "createBitmap wrong width -2, height 50"));
    const std::vector<uint32_t> src = source4x2();
    EXPECT_EQ(JavaBitmapHelper::rotate(src.data(), 4, 2, 0), nullptr);
    EXPECT_TRUE(log.contains("JavaBitmapHelper", "invalid rotate request"));
    EXPECT_EQ(JavaBitmapHelper::rotate(static_cast<const uint32_t*>(nullptr), 4, 2, 90), nullptr);
    EXPECT_TRUE(log.contains("JavaBitmapHelper", "rotate src is nullptr"));
    EXPECT_EQ(JavaBitmapHelper::getWeakGlobalObject(nullptr), nullptr);
    EXPECT_TRUE(log.contains("JavaBitmapHelper", "getWeakGlobalObject jBitmap is nullptr"));
    EXPECT_EQ(JavaBitmapHelper::getBitmapPixel(nullptr), nullptr);
    JavaBitmapHelper::removeBitmap(nullptr);
    EXPECT_TRUE(log.contains("JavaBitmapHelper", "removeBitmap jBitmap is nullptr"));
}

TEST_F(JavaBitmapHelperTest, CreatedBitmapIsPackedAndReachable) {
    jobject bitmap = JavaBitmapHelper::createBitmap(3, 5, JavaBitmapHelper::FORMAT_RGBA_8888);
    ASSERT_NE(bitmap, nullptr);
    const Pixels p = read(bitmap);
    EXPECT_EQ(p.width, 3u);
    EXPECT_EQ(p.height, 5u);
    // Three pixels of four bytes make 12, so the rows have no padding.
    EXPECT_EQ(p.stride, 12u);
    EXPECT_EQ(p.format, ANDROID_BITMAP_FORMAT_RGBA_8888);
    EXPECT_NE(JavaBitmapHelper::getBitmapPixel(bitmap), nullptr);
    // A weak global reference does not belong to the local frame, so TearDown would not free it;
    // it is deleted by hand below.
    jobject weak = JavaBitmapHelper::getWeakGlobalObject(bitmap);
    ASSERT_NE(weak, nullptr);
    EXPECT_TRUE(mEnv->IsSameObject(weak, bitmap));
    JavaBitmapHelper::deleteWeakGlobalObject(weak);
    JavaBitmapHelper::removeBitmap(bitmap);
}

// A VideoFrame record in shared memory with pixel (x, y) = 1000 * y + x.
struct FrameBlock {
    android::sp<android::MemoryHeapBase> heap;
    android::sp<android::IMemory> memory;
    VideoFrame* frame = nullptr;

    FrameBlock(uint32_t width, uint32_t height, uint32_t displayWidth, uint32_t displayHeight, int32_t rotation,
               uint32_t bytesPerPixel) {
        // The data size is width times height times the pixel size, without row padding. The
        // display size does not enter into it.
        const size_t bytes = static_cast<size_t>(width) * height * bytesPerPixel;
        heap = new android::MemoryHeapBase(VideoFrame::kHeaderBytes + bytes, 0, "FrameBlock");
        memory = new android::MemoryBase(heap, 0, VideoFrame::kHeaderBytes + bytes);
        // The record lies inside the shared block, so frame is valid only as long as the
        // FrameBlock that holds heap and memory.
        frame = static_cast<VideoFrame*>(memory->unsecurePointer());
        *frame = VideoFrame{};
        frame->mWidth = width;
        frame->mHeight = height;
        frame->mDisplayWidth = displayWidth;
        frame->mDisplayHeight = displayHeight;
        frame->mRotationAngle = rotation;
        frame->mSize = static_cast<uint32_t>(bytes);
        uint8_t* data = frame->getFlattenedData();
        for (uint32_t y = 0; y < height; ++y) {
            for (uint32_t x = 0; x < width; ++x) {
                const uint32_t value = 1000 * y + x;
                // Copies the low bytes of the value on a little-endian machine. With two bytes a
                // pixel the 64 x 32 case reaches 31 * 1000 + 63 = 31063, which still fits.
                memcpy(data + (static_cast<size_t>(y) * width + x) * bytesPerPixel, &value, bytesPerPixel);
            }
        }
    }
    // Taken from the size of the memory and not from the record's fields, so it stays true when a
    // test writes false numbers into the header.
    size_t capacity() const { return memory->size() - VideoFrame::kHeaderBytes; }
};

// A box of 0 x 0 asks for no scaling. outWidth and outHeight are the expected size after rotation
// and scaling.
struct FrameCase {
    const char* name;
    uint32_t width, height, displayWidth, displayHeight;
    int32_t rotation;
    int32_t boxWidth, boxHeight;
    int32_t format;
    uint32_t outWidth, outHeight;
};

class VideoFrameBitmap : public JavaBitmapHelperTest, public ::testing::WithParamInterface<FrameCase> {};

TEST_P(VideoFrameBitmap, FitsTheDisplaySizeIntoTheBox) {
    const FrameCase& c = GetParam();
    // Format 4 stores two bytes a pixel, and the other format in the table stores four. The source
    // block and the expected stride both follow from this.
    const uint32_t bpp = c.format == 4 ? 2 : 4;
    FrameBlock block(c.width, c.height, c.displayWidth, c.displayHeight, c.rotation, bpp);
    jobject bitmap = JavaBitmapHelper::getBitmapFromVideoFrame(block.frame, block.frame->getFlattenedData(),
                                                               block.capacity(), c.boxWidth, c.boxHeight, c.format);
    ASSERT_NE(bitmap, nullptr);
    const Pixels p = read(bitmap);
    EXPECT_EQ(p.width, c.outWidth);
    EXPECT_EQ(p.height, c.outHeight);
    EXPECT_EQ(p.stride, c.outWidth * bpp);
    // Only the unscaled 90 degree case gets in here. With a height of 1080 the first pixel is
    // 1079000, the last of the first row is 0, and row 5 starts with 1079005.
    if (c.rotation == 90 && p.width == c.height) {
        // Unscaled: destination row x is source column x read from the bottom up.
        const std::vector<uint32_t> px = words(p);
        EXPECT_EQ(px[0], 1000 * (c.height - 1));
        EXPECT_EQ(px[c.height - 1], 0u);
        EXPECT_EQ(px[static_cast<size_t>(c.height) * 5], 1000 * (c.height - 1) + 5);
    }
    JavaBitmapHelper::removeBitmap(bitmap);
}

// The display height of 1080 counts, not the 1088 buffer rows: 1920 x 1080 shrinks by 6 to 320 x
// 180. Turned by 270 degrees, 64 x 32 becomes 32 x 64 and shrinks by 4 to 8 x 16 in the 16 x 16
// box. The 180 degree case keeps its sides and halves to 32 x 16.
INSTANTIATE_TEST_SUITE_P(
        Frames, VideoFrameBitmap,
        ::testing::Values(FrameCase{"PaddedIntoBox", 1920, 1088, 1920, 1080, 0, 320, 240, 1, 320, 180},
                          FrameCase{"PaddedNoBox", 1920, 1088, 1920, 1080, 0, 0, 0, 1, 1920, 1080},
                          FrameCase{"Rotated90NoBox", 1920, 1080, 1920, 1080, 90, 0, 0, 1, 1080, 1920},
                          FrameCase{"Rotated270IntoBox", 64, 32, 64, 32, 270, 16, 16, 1, 8, 16},
                          FrameCase{"Rgb565", 64, 32, 64, 32, 180, 32, 32, 4, 32, 16}),
        [](const ::testing::TestParamInfo<FrameCase>& info) { return std::string(info.param.name); });

// Breaks one header field at a time and restores it before the next, so every refusal has a single
// cause.
TEST_F(JavaBitmapHelperTest, PeerHeaderBeyondTheBlockIsRefused) {
    FrameBlock block(16, 16, 16, 16, 0, 4);
    platform::ScopedLogCapture log;
    const uint32_t honest = block.frame->mSize;
    // 4096 x 16 pixels of four bytes need 262144 bytes, while the block holds 1024.
    block.frame->mWidth = 4096;  // claims more pixels than the data holds
    EXPECT_EQ(JavaBitmapHelper::getBitmapFromVideoFrame(block.frame, block.frame->getFlattenedData(), block.capacity(),
                                                        0, 0, 1),
              nullptr);
    block.frame->mWidth = 16;
    block.frame->mSize = 0xfffffff0u;  // claims more data than the block holds
    EXPECT_EQ(JavaBitmapHelper::getBitmapFromVideoFrame(block.frame, block.frame->getFlattenedData(), block.capacity(),
                                                        0, 0, 1),
              nullptr);
    block.frame->mSize = honest;
    // The empty display size is tried together with a box, so the request also asks for scaling.
    block.frame->mDisplayHeight = 0;
    EXPECT_EQ(JavaBitmapHelper::getBitmapFromVideoFrame(block.frame, block.frame->getFlattenedData(), block.capacity(),
                                                        8, 8, 1),
              nullptr);
    // Checked once after all three requests, so it shows that at least one of them was refused for
    // this reason.
    EXPECT_TRUE(log.containsSubstring("JavaBitmapHelper", "does not fit"));
}

TEST_F(JavaBitmapHelperTest, RecordOfAnotherPixelSizeThanTheBitmapIsRefused) {
    FrameBlock block(16, 16, 16, 16, 0, 4);
    // The record states four bytes a pixel while bitmap format 4 has two. The sizes agree with the
    // block, so only this mismatch can cause the refusal.
    block.frame->mBytesPerPixel = 4;
    platform::ScopedLogCapture log;
    EXPECT_EQ(JavaBitmapHelper::getBitmapFromVideoFrame(block.frame, block.frame->getFlattenedData(), block.capacity(),
                                                        0, 0, 4),
              nullptr);
    EXPECT_TRUE(log.containsSubstring("JavaBitmapHelper", "4 bytes a pixel for bitmap format 4"));
}

TEST_F(JavaBitmapHelperTest, ManyCreateAndRemoveCallsKeepTheLocalReferencesBounded) {
    // Checked JNI reports local references beyond the frame's capacity on stdout; watch it during the loop.
    constexpr int kCalls = 10000;
    // The small frame makes a leak visible early: one reference left behind in each of the 10000
    // rounds would soon exceed a capacity of 16.
    ASSERT_EQ(mEnv->PushLocalFrame(16), JNI_OK);
    const std::string path = testsupport::tempDir() + "/jni-stdout.txt";
    // Text already buffered goes to the real stdout first; otherwise it would end up in the
    // capture file.
    fflush(stdout);
    const int saved = dup(STDOUT_FILENO);
    FILE* capture = fopen(path.c_str(), "w");
    ASSERT_NE(capture, nullptr);
    // Redirects the descriptor itself, so output that the VM writes without using this program's
    // stdio is caught too.
    dup2(fileno(capture), STDOUT_FILENO);
    int made = 0;
    for (int i = 0; i < kCalls; ++i) {
        jobject bitmap = JavaBitmapHelper::createBitmap(2, 2, JavaBitmapHelper::FORMAT_RGBA_8888);
        made += bitmap != nullptr ? 1 : 0;
        JavaBitmapHelper::removeBitmap(bitmap);
    }
    // Buffered text has to be flushed while the descriptor still points to the capture file. The
    // real stdout is put back before the checks, so their messages are visible.
    fflush(stdout);
    dup2(saved, STDOUT_FILENO);
    close(saved);
    fclose(capture);
    mEnv->PopLocalFrame(nullptr);
    EXPECT_EQ(made, kCalls);
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str().find("JNI local refs"), std::string::npos) << text.str().substr(0, 500);
}

// True once no thread of this process carries the name.
bool threadGone(const std::string& name) {
    // Linux lists one directory for each thread here, with the thread's name in comm. The kernel
    // cuts names to 15 characters, so a longer name would not be found. If the list can't be
    // opened the answer is false, and the caller keeps waiting instead of passing.
    DIR* dir = opendir("/proc/self/task");
    if (dir == nullptr) return false;
    bool found = false;
    while (dirent* entry = readdir(dir)) {
        if (entry->d_name[0] == '.') continue;
        // A thread that ends between the listing and this open gives an empty name, which matches
        // none of the names asked for.
        std::ifstream comm(std::string("/proc/self/task/") + entry->d_name + "/comm");
        std::string value;
        std::getline(comm, value);
        if (value == name) found = true;
    }
    closedir(dir);
    return !found;
}

std::atomic<int> gEntryRuns{0};
std::atomic<bool> gEntryHadEnv{false};

int countingEntry(void*) {
    // The flag is stored before the counter goes up, so a test that has seen the counter change
    // can rely on the flag.
    gEntryHadEnv = JavaVMHelper::getJNIEnv() != nullptr;
    ++gEntryRuns;
    return 0;
}

TEST_F(JavaBitmapHelperTest, ThreadsThroughTheHookAreAttachedAndNeedAVm) {
    gEntryRuns = 0;
    // The thread is made through the general platform call, so an environment inside the entry
    // shows that the installed hook attached it to the VM.
    ASSERT_NE(androidCreateThreadEtc(countingEntry, nullptr, "tdWithVm", 0, 0, nullptr), 0);
    ASSERT_TRUE(testsupport::waitUntil([] { return gEntryRuns.load() == 1; }, kWait));
    EXPECT_TRUE(gEntryHadEnv.load());

    JavaVM* vm = JavaVMHelper::getJavaVM();
    // With no VM stored, the thread is still created, but it has to end without calling the entry:
    // the counter stays at 1 from the first thread.
    JavaVMHelper::sJavaVM.store(nullptr);
    ASSERT_NE(android::javaCreateThreadEtc(countingEntry, nullptr, "tdNoVm", 0, 0, nullptr), 0);
    // The VM is put back only after this wait. Restoring it earlier could let the new thread find
    // it and run the entry.
    const bool ended = testsupport::waitUntil([] { return threadGone("tdNoVm"); }, kWait);
    JavaVMHelper::sJavaVM.store(vm);
    EXPECT_TRUE(ended);
    EXPECT_EQ(gEntryRuns.load(), 1);
}

TEST_F(JavaBitmapHelperTest, HelpersOnAnUnattachedThreadReturnEmpty) {
    std::atomic<bool> empty{false};
    // The new thread has not been attached to the VM, so the helpers find no environment there.
    // join makes the result final before it is checked.
    std::thread([&] {
        empty = JavaBitmapHelper::createBitmap(2, 2, JavaBitmapHelper::FORMAT_RGBA_8888) == nullptr &&
                !JavaVMHelper::clearJavaExceptionIfThrown(nullptr);
    }).join();
    EXPECT_TRUE(empty.load());
}

TEST_F(JavaBitmapHelperTest, ScaledBitmapIsBilinear) {
    // A 2 x 1 black-white bitmap scaled to 4 x 1: the inner pixels mix their neighbours.
    jobject bitmap = JavaBitmapHelper::createBitmap(2, 1, JavaBitmapHelper::FORMAT_RGBA_8888);
    auto* px = static_cast<uint32_t*>(JavaBitmapHelper::getBitmapPixel(bitmap));
    // On a little-endian machine the top byte of the word is byte 3 of the pixel, so both pixels
    // are opaque and differ only in colour.
    px[0] = 0xff000000u;
    px[1] = 0xffffffffu;
    jclass cls = mEnv->FindClass("android/graphics/Bitmap");
    // The two ints are the new width and height; the boolean is the filter flag, and the JNI_TRUE
    // passed below asks for the bilinear result.
    jmethodID scaled = mEnv->GetStaticMethodID(cls, "createScaledBitmap",
                                               "(Landroid/graphics/Bitmap;IIZ)Landroid/graphics/Bitmap;");
    jobject out = mEnv->CallStaticObjectMethod(cls, scaled, bitmap, 4, 1, JNI_TRUE);
    ASSERT_FALSE(mEnv->ExceptionCheck());
    ASSERT_NE(out, nullptr);
    const Pixels p = read(out);
    ASSERT_EQ(p.bytes.size(), 16u);
    // Pixel centres are mapped back: target 1 lies at 1.5 * 2 / 4 - 0.5 = 0.25 between the two
    // source pixels, and 0.25 * 255 rounds to 64. Target 2 lies at 0.75, which gives 191. The
    // outer targets fall beyond the source centres and keep the edge values.
    EXPECT_EQ(p.bytes[0], 0);
    EXPECT_EQ(p.bytes[4], 64);   // 0.25 of the way
    EXPECT_EQ(p.bytes[8], 191);  // 0.75 of the way
    EXPECT_EQ(p.bytes[12], 255);
    EXPECT_EQ(p.bytes[3], 255);  // alpha kept
}

}  // namespace

}  // namespace java_bitmap_helper_test
