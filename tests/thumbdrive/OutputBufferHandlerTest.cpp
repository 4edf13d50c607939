// The output buffer handler in an embedded Java VM: bitmaps from graphic buffers and from VideoFrame records,
// checked pixel by pixel against a CPU reference, and its end, timeout and refusal reports.
#include "output/OutputBufferHandler.h"

#include <android/bitmap.h>
#include <binder/MemoryBase.h>
#include <binder/MemoryHeapBase.h>
#include <gtest/gtest.h>
#include <media/VideoFrame.h>
#include <platform/LogCapture.h>
#include <ui/GraphicBuffer.h>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "native2java/JavaBitmapHelper.h"
#include "native2java/JavaVMHelper.h"
#include "output/OutputWaits.h"
#include "support/JavaVmStart.h"

namespace output_buffer_handler_test {

#ifndef CUTLINE_KIT_JAR
#define CUTLINE_KIT_JAR ""
#endif

namespace {

using namespace android;

// Upper bound only: waitFor() returns as soon as enough reports are in, so a passing test does not
// spend these ten seconds.
constexpr auto kWait = std::chrono::seconds(10);

// The static is filled on the first call and kept, because a process can hold just one Java VM. A
// VM that something else in the test binary already created is therefore reused, and the options
// below apply only when this function starts it.
JavaVM* vm() {
    static JavaVM* instance = [] {
        JavaVM* existing = nullptr;
        jsize count = 0;
        // JNI_OK alone is not enough, since the call also succeeds when no VM exists; count tells
        // the two apart.
        if (JNI_GetCreatedJavaVMs(&existing, 1, &count) == JNI_OK && count > 0) return existing;
        return testsupport::startJavaVm({std::string("-Djava.class.path=") + CUTLINE_KIT_JAR, "-Xcheck:jni", "-Xmx128m"});
    }();
    return instance;
}

// One handler message, unpacked. A key missing from the message leaves its default, so times start
// at -1 because 0 is a real time in these tests. The bitmap is a JNI global reference that
// TearDown() releases.
struct Report {
    int32_t what = 0;
    int32_t err = 0;
    int64_t requestedUs = -1;
    int64_t frameUs = -1;
    void* bitmap = nullptr;
};

// Collects reports on the looper thread while the test thread waits in waitFor(); lock guards
// items between the two.
struct Reports : public AHandler {
    std::mutex lock;
    std::condition_variable cond;
    std::vector<Report> items;
    void onMessageReceived(const sp<AMessage>& msg) override {
        Report r;
        msg->findInt32("what", &r.what);
        msg->findInt32("err", &r.err);
        msg->findInt64("requested-time-us", &r.requestedUs);
        msg->findInt64("frame-time-us", &r.frameUs);
        msg->findPointer("bitmap", &r.bitmap);
        std::lock_guard<std::mutex> l(lock);
        items.push_back(r);
        cond.notify_all();
    }
    // Waits for at least n reports in total, not n new ones. The predicate is checked before
    // sleeping, so reports that arrived earlier count, and false means kWait ran out.
    bool waitFor(size_t n) {
        std::unique_lock<std::mutex> l(lock);
        return cond.wait_for(l, kWait, [&] { return items.size() >= n; });
    }
};

// Pixels by row without padding: (x, y) is words[y * width + x]. Both sizes stay 0 if there was no
// bitmap to read.
struct Pixels {
    uint32_t width = 0, height = 0;
    std::vector<uint32_t> words;
};

class OutputBufferHandlerTest : public ::testing::Test {
protected:
    // A skip or a failed assertion returns from here early, leaving mHandler null for TearDown()
    // to notice. The VM is handed to JavaVMHelper before an environment is requested from it, and
    // mReports is registered with a looper before the handler gets a message aimed at it.
    void SetUp() override {
        if (std::string(CUTLINE_KIT_JAR).empty()) GTEST_SKIP() << "built without the Java classes";
        ASSERT_NE(nullptr, vm());
        JavaVMHelper::setJavaVM(vm());
        mEnv = JavaVMHelper::getJNIEnv();
        ASSERT_NE(nullptr, mEnv);
        mLooper = new ALooper;
        mLooper->start();
        mReports = new Reports;
        mLooper->registerHandler(mReports);
        mQueue = new OutputBufferQueue;
        // The tests do not see this 8: the reports they check carry 'viFr', 'Erro' or ' EOS' as
        // their what.
        mHandler = new OutputBufferHandler(new AMessage(8, mReports), mQueue);
        mHandler->init();
    }
    void TearDown() override {
        // GoogleTest runs TearDown() even after SetUp() skipped or failed, and then there is
        // nothing to stop.
        if (mHandler == nullptr) return;
        // Completing the queue ends a dequeue that is still waiting. The looper is stopped before
        // the loop below, so no report can be added while items is walked without its lock.
        mQueue->setDecodingCompleted();
        mHandler->stop();
        mHandler.clear();
        mLooper->stop();
        for (const Report& r : mReports->items) {
            if (r.bitmap != nullptr) JavaBitmapHelper::deleteGlobalObject(static_cast<jobject>(r.bitmap));
        }
    }

    // Hands over the target and the format before start(). A null inputFormat leaves the format
    // unset, which the format timeout test relies on; the VideoFrame record tests pass 0 x 0 as
    // the target size.
    void run(int32_t width, int32_t height, int32_t bitmapFormat, const sp<AMessage>& inputFormat) {
        AsyncVideoFrameDecoder::ImageInfo info;
        info.width = width;
        info.height = height;
        info.bitmapFormat = bitmapFormat;
        mHandler->setTargetImageInfo(info);
        if (inputFormat != nullptr) mHandler->setInputFormat(inputFormat);
        mHandler->start();
    }

    // Copies a delivered bitmap out through a temporary local reference. A null ref gives empty
    // Pixels, so a caller's size assertion fails before words is touched. If locking fails the
    // size is still filled in but words stays empty.
    Pixels read(void* ref) {
        Pixels p;
        jobject bitmap = mEnv->NewLocalRef(static_cast<jobject>(ref));
        if (bitmap == nullptr) return p;
        AndroidBitmapInfo info{};
        AndroidBitmap_getInfo(mEnv, bitmap, &info);
        p.width = info.width;
        p.height = info.height;
        void* data = nullptr;
        if (AndroidBitmap_lockPixels(mEnv, bitmap, &data) == 0) {
            const auto* words = static_cast<const uint32_t*>(data);
            // Takes width * height words in one run, which holds only for 4-byte pixels in rows
            // without padding. The RGB 565 test has 2-byte pixels and therefore locks its bitmap
            // itself.
            p.words.assign(words, words + static_cast<size_t>(info.width) * info.height);
            AndroidBitmap_unlockPixels(mEnv, bitmap);
        }
        mEnv->DeleteLocalRef(bitmap);
        return p;
    }

    static sp<AMessage> format(int32_t width, int32_t height) {
        sp<AMessage> f = new AMessage;
        f->setInt32("width", width);
        f->setInt32("height", height);
        f->setInt32("color-format", 0x7F00A000);
        return f;
    }

    // An RGBA graphic buffer with pixel (x, y) = 1000 * y + x.
    static sp<GraphicBuffer> rgbaBuffer(uint32_t width, uint32_t height) {
        sp<GraphicBuffer> buffer = new GraphicBuffer(width, height, PIXEL_FORMAT_RGBA_8888, 3);
        void* data = nullptr;
        buffer->lock(3, &data);
        auto* words = static_cast<uint32_t*>(data);
        for (uint32_t y = 0; y < height; ++y) {
            // The stride counts pixels and may exceed the width. With a width of 100 and a stride
            // of 128, pixel (0, 1) is word 128 here but word 100 in the bitmap, so a copy that
            // ignores the stride gives wrong values. Widths below 1000 keep every pixel value
            // distinct.
            for (uint32_t x = 0; x < width; ++x) words[y * buffer->getStride() + x] = 1000 * y + x;
        }
        buffer->unlock();
        return buffer;
    }

    // The two times differ by one so that a report with them swapped, or with one used for both,
    // can be told apart.
    static sp<AMessage> entry(int64_t timeUs) {
        sp<AMessage> msg = new AMessage;
        msg->setInt64("requested-time-us", timeUs);
        msg->setInt64("frame-time-us", timeUs + 1);
        return msg;
    }

    // Belongs to the thread that ran SetUp(); a JNIEnv must not be used from the looper thread or
    // a producer thread.
    JNIEnv* mEnv = nullptr;
    sp<ALooper> mLooper;
    sp<Reports> mReports;
    sp<OutputBufferQueue> mQueue;
    sp<OutputBufferHandler> mHandler;
};

TEST_F(OutputBufferHandlerTest, RgbaBufferOfTheExactSizeIsCopiedWithItsStride) {
    run(100, 30, 1, format(100, 30));
    sp<AMessage> msg = entry(5000);
    msg->setObject("graphic-buffer", rgbaBuffer(100, 30));
    mQueue->queueBuffer(msg, nullptr);
    ASSERT_TRUE(mReports->waitFor(1));
    const Report r = mReports->items[0];
    EXPECT_EQ(static_cast<int32_t>('viFr'), r.what);
    EXPECT_EQ(5000, r.requestedUs);
    EXPECT_EQ(5001, r.frameUs);
    const Pixels p = read(r.bitmap);
    ASSERT_EQ(100u, p.width);
    ASSERT_EQ(30u, p.height);
    int wrong = 0;
    for (uint32_t y = 0; y < 30; ++y) {
        for (uint32_t x = 0; x < 100; ++x) wrong += p.words[y * 100 + x] != 1000 * y + x;
    }
    EXPECT_EQ(0, wrong);
}

// After delivery the report's raw pointer is all the test holds, and the collector does not see
// it. The bitmap must therefore be kept by a global reference; a local one would not be valid
// outside the looper thread's call.
TEST_F(OutputBufferHandlerTest, DeliveredBitmapOutlivesACollection) {
    run(16, 8, 1, format(16, 8));
    sp<AMessage> msg = entry(0);
    msg->setObject("graphic-buffer", rgbaBuffer(16, 8));
    mQueue->queueBuffer(msg, nullptr);
    ASSERT_TRUE(mReports->waitFor(1));
    jclass system = mEnv->FindClass("java/lang/System");
    ASSERT_NE(nullptr, system);
    mEnv->CallStaticVoidMethod(system, mEnv->GetStaticMethodID(system, "gc", "()V"));
    mEnv->DeleteLocalRef(system);
    const Pixels p = read(mReports->items[0].bitmap);
    ASSERT_EQ(16u, p.width);
    ASSERT_EQ(8u, p.height);
    EXPECT_EQ(1000u * 7 + 15, p.words.back());
}

// The target is 640 x 360 but the buffer is already 360 x 640. The flag makes the bitmap take the
// buffer's shape with the pixels not turned again, so the last word is still source pixel (359,
// 639), 639359.
TEST_F(OutputBufferHandlerTest, RotatedByCaptureSwapsTheBitmap) {
    run(640, 360, 1, format(640, 360));
    sp<AMessage> msg = entry(0);
    msg->setObject("graphic-buffer", rgbaBuffer(360, 640));
    msg->setInt32("rotated-by-framecapture", 1);
    mQueue->queueBuffer(msg, nullptr);
    ASSERT_TRUE(mReports->waitFor(1));
    const Pixels p = read(mReports->items[0].bitmap);
    EXPECT_EQ(360u, p.width);
    EXPECT_EQ(640u, p.height);
    ASSERT_FALSE(p.words.empty());
    EXPECT_EQ(1000u * 639 + 359, p.words.back());
}

// The 64 x 36 source becomes 36 x 64. Its bottom-left pixel, 35000, lands at the top left, and its
// top-left pixel, 0, at the top right.
TEST_F(OutputBufferHandlerTest, RotationDegreesTurnTheBitmapClockwise) {
    run(64, 36, 1, format(64, 36));
    sp<AMessage> msg = entry(0);
    msg->setObject("graphic-buffer", rgbaBuffer(64, 36));
    msg->setInt32("rotation-degrees", 90);
    mQueue->queueBuffer(msg, nullptr);
    ASSERT_TRUE(mReports->waitFor(1));
    const Pixels p = read(mReports->items[0].bitmap);
    ASSERT_EQ(36u, p.width);
    ASSERT_EQ(64u, p.height);
    int wrong = 0;
    // Clockwise: destination (x, y) is source (y, 35 - x).
    for (uint32_t y = 0; y < 64; ++y) {
        for (uint32_t x = 0; x < 36; ++x) wrong += p.words[y * 36 + x] != 1000 * (35 - x) + y;
    }
    EXPECT_EQ(0, wrong);
}

TEST_F(OutputBufferHandlerTest, Rgb565BitmapFromAGraphicBufferHasTheReferencePacking) {
    run(64, 36, 4, format(64, 36));
    sp<AMessage> msg = entry(0);
    msg->setObject("graphic-buffer", rgbaBuffer(64, 36));
    msg->setInt32("rotation-degrees", 90);
    mQueue->queueBuffer(msg, nullptr);
    ASSERT_TRUE(mReports->waitFor(1));
    jobject bitmap = mEnv->NewLocalRef(static_cast<jobject>(mReports->items[0].bitmap));
    ASSERT_NE(nullptr, bitmap);
    AndroidBitmapInfo info{};
    ASSERT_EQ(0, AndroidBitmap_getInfo(mEnv, bitmap, &info));
    EXPECT_EQ(ANDROID_BITMAP_FORMAT_RGB_565, info.format);
    ASSERT_EQ(36u, info.width);
    ASSERT_EQ(64u, info.height);
    // The comparison below indexes by y * 36 + x, which is right only if rows are exactly 72
    // bytes.
    ASSERT_EQ(36u * 2, info.stride);
    void* data = nullptr;
    ASSERT_EQ(0, AndroidBitmap_lockPixels(mEnv, bitmap, &data));
    const auto* px = static_cast<const uint16_t*>(data);
    int wrong = 0;
    // Source pixel 1000 * y + x is R, G, B, A in memory; clockwise, destination (x, y) is source (y, 35 - x).
    for (uint32_t y = 0; y < 64; ++y) {
        for (uint32_t x = 0; x < 36; ++x) {
            const uint32_t v = 1000 * (35 - x) + y;
            const uint32_t r = v & 0xff, g = (v >> 8) & 0xff, b = (v >> 16) & 0xff;
            // Low bits are cut off, not rounded. Destination (0, 0) has v = 35000, so r = 184, g =
            // 136 and b = 0, which pack to (23 << 11) | (34 << 5) = 48192.
            wrong += px[y * 36 + x] != (((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3));
        }
    }
    AndroidBitmap_unlockPixels(mEnv, bitmap);
    mEnv->DeleteLocalRef(bitmap);
    EXPECT_EQ(0, wrong);
}

// NV12 with luma (x + y) % 220 + 16 and neutral chroma: every output pixel is the BT.601 limited-range grey.
TEST_F(OutputBufferHandlerTest, Nv12BufferGoesThroughTheConverter) {
    constexpr uint32_t kW = 320, kH = 240;
    sp<AMessage> input = format(kW, kH);
    // Replaces the colour format that format() stored, since this buffer holds YCbCr and not RGBA.
    input->setInt32("color-format", 21);
    run(kW, kH, 1, input);
    sp<GraphicBuffer> buffer = new GraphicBuffer(kW, kH, HAL_PIXEL_FORMAT_YCBCR_420_888, 3);
    android_ycbcr ycbcr;
    // The pixel format leaves the plane layout open, so the writes below go by the strides and
    // chroma step returned here. Luma runs from 16 to 235.
    ASSERT_EQ(OK, buffer->lockYCbCr(3, &ycbcr));
    for (uint32_t y = 0; y < kH; ++y) {
        for (uint32_t x = 0; x < kW; ++x) static_cast<uint8_t*>(ycbcr.y)[y * ycbcr.ystride + x] = (x + y) % 220 + 16;
    }
    for (uint32_t y = 0; y < kH / 2; ++y) {
        // Chroma has half the resolution both ways, one sample for each 2 x 2 block of pixels.
        for (uint32_t x = 0; x < kW / 2; ++x) {
            static_cast<uint8_t*>(ycbcr.cb)[y * ycbcr.cstride + x * ycbcr.chroma_step] = 128;
            static_cast<uint8_t*>(ycbcr.cr)[y * ycbcr.cstride + x * ycbcr.chroma_step] = 128;
        }
    }
    buffer->unlock();
    sp<AMessage> msg = entry(0);
    msg->setObject("graphic-buffer", buffer);
    mQueue->queueBuffer(msg, nullptr);
    ASSERT_TRUE(mReports->waitFor(1));
    const Pixels p = read(mReports->items[0].bitmap);
    ASSERT_EQ(kW, p.width);
    ASSERT_EQ(kH, p.height);
    int wrong = 0;
    for (uint32_t y = 0; y < kH; ++y) {
        for (uint32_t x = 0; x < kW; ++x) {
            // For x + y = 100 the luma is 116 and the grey 1.164 * 100 = 116.4. Each colour
            // channel may be off by up to 2 for the converter's rounding, while alpha must be
            // exactly 255.
            const double grey = std::min(255.0, std::max(0.0, 1.164 * (static_cast<int>((x + y) % 220 + 16) - 16)));
            const uint32_t px = p.words[y * kW + x];
            for (int c = 0; c < 3; ++c) wrong += std::abs(static_cast<int>((px >> (8 * c)) & 0xff) - grey) > 2.0;
            wrong += (px >> 24) != 0xff;
        }
    }
    EXPECT_EQ(0, wrong);
}

// A VideoFrame record: 64-byte header and RGBA pixels (x, y) = 1000 * y + x.
sp<IMemory> frameRecord(uint32_t width, uint32_t height, uint32_t declaredBytes) {
    // The block is sized from the real dimensions, while declaredBytes goes only into the header's
    // mSize. That lets a test declare a size that disagrees with the memory behind it.
    const size_t bytes = static_cast<size_t>(width) * height * 4;
    sp<MemoryHeapBase> heap = new MemoryHeapBase(VideoFrame::kHeaderBytes + bytes, 0, "SyncFrameDecoder");
    sp<IMemory> mem = new MemoryBase(heap, 0, VideoFrame::kHeaderBytes + bytes);
    auto* frame = static_cast<VideoFrame*>(mem->unsecurePointer());
    *frame = VideoFrame{};
    frame->mWidth = frame->mDisplayWidth = width;
    frame->mHeight = frame->mDisplayHeight = height;
    frame->mBytesPerPixel = 4;
    frame->mRowBytes = width * 4;
    frame->mSize = declaredBytes;
    auto* words = reinterpret_cast<uint32_t*>(frame->getFlattenedData());
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) words[y * width + x] = 1000 * y + x;
    }
    return mem;
}

// The target size is 0 x 0, so the expected 48 x 32 cannot come from it. The last pixel is 31 *
// 1000 + 47 = 31047.
TEST_F(OutputBufferHandlerTest, MemoryRecordBecomesABitmap) {
    run(0, 0, 1, format(48, 32));
    mQueue->queueBuffer(entry(7), frameRecord(48, 32, 48 * 32 * 4));
    ASSERT_TRUE(mReports->waitFor(1));
    const Pixels p = read(mReports->items[0].bitmap);
    ASSERT_EQ(48u, p.width);
    ASSERT_EQ(32u, p.height);
    EXPECT_EQ(1000u * 31 + 47, p.words.back());
}

// The declared size to put in the header and the log text that must explain the refusal. The name
// becomes part of the test's name, so it has to be unique and free of spaces.
struct RefusedCase {
    const char* name;
    uint32_t declaredBytes;
    const char* log;
};

class OutputBufferHandlerRefusal : public OutputBufferHandlerTest,
                                   public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(OutputBufferHandlerRefusal, ReportsTheCatchAllError) {
    platform::ScopedLogCapture logs;
    run(0, 0, 1, format(16, 16));
    mQueue->queueBuffer(entry(0), frameRecord(16, 16, GetParam().declaredBytes));
    ASSERT_TRUE(mReports->waitFor(1));
    EXPECT_EQ(static_cast<int32_t>('Erro'), mReports->items[0].what);
    EXPECT_EQ(INT32_MIN, mReports->items[0].err);
    EXPECT_TRUE(logs.contains("OutputBufferHandler", GetParam().log));
}

// A 16 x 16 record has 1024 pixel bytes in a block of 64 + 1024 = 1088. Declaring 0 leaves nothing
// beyond the header, and declaring 1025 makes 1089, one byte past the block. The differing log
// texts show which check refused each record, as both report the same error code.
INSTANTIATE_TEST_SUITE_P(
    Records, OutputBufferHandlerRefusal,
    ::testing::Values(RefusedCase{"NoPixelBytes", 0, "getFlattenedSize(64) vs sizeof(VideoFrame)(64)"},
                      RefusedCase{"HeaderLargerThanItsBlock", 16 * 16 * 4 + 1, "getVideoFrame no bitmap for the frame"}),
    [](const ::testing::TestParamInfo<RefusedCase>& info) { return std::string(info.param.name); });

TEST_F(OutputBufferHandlerTest, CompletedQueueReportsTheEnd) {
    run(16, 16, 1, format(16, 16));
    mQueue->setDecodingCompleted();
    ASSERT_TRUE(mReports->waitFor(1));
    EXPECT_EQ(static_cast<int32_t>(' EOS'), mReports->items[0].what);
}

TEST_F(OutputBufferHandlerTest, NoFormatInTimeFailsTheFrame) {
    OutputWaits waits = OutputWaits::current();
    OutputWaits shorter = waits;
    shorter.inputFormatUs = 20000;
    // The waits are shared by the whole process, so the 20 ms value is set before the handler
    // starts and the old ones are put back once the report is in.
    OutputWaits::set(shorter);
    platform::ScopedLogCapture logs;
    run(16, 16, 1, nullptr);
    mQueue->queueBuffer(entry(0), frameRecord(16, 16, 16 * 16 * 4));
    ASSERT_TRUE(mReports->waitFor(1));
    OutputWaits::set(waits);
    EXPECT_EQ(INT32_MIN, mReports->items[0].err);
    EXPECT_TRUE(logs.contains("OutputBufferHandler", "Timed out waiting for setInputFormat()"));
}

// Nothing is queued, so the wait for a frame runs out after 20 ms. The report carries -110, the
// same code dequeueBuffer() returns for an empty queue, and not the INT32_MIN of a failed frame.
TEST_F(OutputBufferHandlerTest, NoFrameInTimeReportsTimeout) {
    OutputWaits waits = OutputWaits::current();
    OutputWaits shorter = waits;
    shorter.dequeueUs = 20000;
    OutputWaits::set(shorter);
    run(16, 16, 1, format(16, 16));
    ASSERT_TRUE(mReports->waitFor(1));
    OutputWaits::set(waits);
    EXPECT_EQ(static_cast<int32_t>('Erro'), mReports->items[0].what);
    EXPECT_EQ(-110, mReports->items[0].err);
}

// Calls the mapping directly, without run(): an unsupported bitmap format gives 0 and a log line,
// while format 4 is accepted.
TEST_F(OutputBufferHandlerTest, UnsupportedBitmapFormatIsLogged) {
    platform::ScopedLogCapture logs;
    EXPECT_EQ(0, mHandler->getDstColorFormat(3));
    EXPECT_TRUE(logs.contains("OutputBufferHandler", "Unsupported bitmapFormat(3)"));
    EXPECT_EQ(6, mHandler->getDstColorFormat(4));
}

// Many frames on the one attached looper thread: each frame's local references are freed with it.
TEST_F(OutputBufferHandlerTest, ThousandFramesKeepLocalReferencesBounded) {
    constexpr int kFrames = 1000;
    run(8, 8, 1, format(8, 8));
    std::thread producer([&] {
        for (int i = 0; i < kFrames; ++i) {
            // The queue holds eight entries, so a fast producer gets a timeout when it is full.
            // Each retry builds a fresh entry and record, and a frame is counted as sent only on
            // OK.
            while (mQueue->queueBuffer(entry(i), frameRecord(8, 8, 8 * 8 * 4)) != OK) {
            }
        }
        // Completed only after the last frame was accepted. Queued entries are still handed out
        // before the end, so 1000 bitmaps and then one ' EOS' make the 1001 reports awaited below.
        mQueue->setDecodingCompleted();
    });
    producer.join();
    ASSERT_TRUE(mReports->waitFor(kFrames + 1));
    int frames = 0;
    for (const Report& r : mReports->items) frames += r.what == 'viFr' && r.bitmap != nullptr;
    EXPECT_EQ(kFrames, frames);
    EXPECT_EQ(static_cast<int32_t>(' EOS'), mReports->items.back().what);
}

}  // namespace

}  // namespace output_buffer_handler_test
