// Turns a list of target times into decoded pictures: worker threads take turns at the shared
// frame source, then have the media extractor service decode what they took, side by side.
// Configuration collects size, rotation, codec and colour into members that the workers only read,
// so it must succeed before a start. mLock covers the source position, the next target index and
// the counters. A target that was taken is later counted as finished, decoded or lost, and when
// the count reaches the number of targets, the completion goes out once.
#define LOG_TAG "SyncFrameOutputGenerator"
#include "generator/SyncFrameOutputGenerator.h"

#include <binder/IServiceManager.h>
#include <binder/MemoryBase.h>
#include <binder/MemoryHeapBase.h>
#include <log/log.h>
#include <media/IMediaExtractorService.h>
#include <media/stagefright/MediaErrors.h>
#include <media/stagefright/foundation/ABuffer.h>
#include <media/stagefright/foundation/AString.h>
#include <media/stagefright/foundation/MediaDefs.h>
#include <utils/String8.h>

#include <chrono>
#include <climits>
#include <cstring>
#include <mutex>
#include <strings.h>
#include <sys/sysinfo.h>
#include <unistd.h>

#include "codecdata/CodecDataUtil.h"

namespace android {

namespace {

constexpr size_t kRequestHeaderBytes = 56;
constexpr int32_t kRequestPixelFormatRgba = 500;
constexpr int32_t kRequestPixelFormatRgb565 = 200;
constexpr int32_t kBitmapFormatRgb565 = 4;
constexpr int32_t kColorFormat32bitABGR8888 = 0x7F00A000;
constexpr int32_t kCodecHevc = 120;
constexpr int32_t kCodecAv1 = 122;
// Height 1088 is 1080 rounded up to a multiple of 16, so a 1080p stream that stores padded rows
// does not count as larger than 1080p.
constexpr int64_t kPixels1080p = 1920 * 1088;
constexpr int64_t kPixels4k = 4096 * 2160;
constexpr uint64_t kEnoughMemoryBytes = 8ULL << 30;
// How long a worker keeps asking the source while it has nothing yet.
constexpr auto kNothingYetPatience = std::chrono::seconds(2);
constexpr useconds_t kNothingYetRetryUs = 5000;
// Frames before this time lie before the start of the track's edit list.
constexpr int64_t kFirstShownTimeUs = 0;
// The output queue stayed full for its whole wait.
constexpr status_t kQueueFull = -110;

const struct {
    const char* mime;
    int32_t code;
} kCodecCodes[] = {
        {MEDIA_MIMETYPE_VIDEO_AVC, 104},  {MEDIA_MIMETYPE_VIDEO_HEVC, 120}, {MEDIA_MIMETYPE_VIDEO_MPEG4, 102},
        {MEDIA_MIMETYPE_VIDEO_H263, 103}, {MEDIA_MIMETYPE_VIDEO_MPEG2, 101}, {MEDIA_MIMETYPE_VIDEO_VP8, 119},
        {MEDIA_MIMETYPE_VIDEO_VP9, 121},  {MEDIA_MIMETYPE_VIDEO_WMV1, 105}, {MEDIA_MIMETYPE_VIDEO_WMV2, 106},
        {MEDIA_MIMETYPE_VIDEO_WMV3, 107}, {MEDIA_MIMETYPE_VIDEO_WVC1, 118}, {MEDIA_MIMETYPE_VIDEO_MP43, 117},
        {MEDIA_MIMETYPE_VIDEO_AV1, 122},
};

std::atomic<int> gTestProcessors{-1};
std::atomic<int> gTestEnoughMemory{-1};

int processorCount() {
    int forced = gTestProcessors.load();
    if (forced >= 0) return forced;
    long n = sysconf(_SC_NPROCESSORS_ONLN);
    return n > 0 ? static_cast<int>(n) : 1;
}

// The forced answer is read before the cached one, so a test can change it between calls. The
// device is asked once; if sysinfo fails, the answer stays false and the worker count is chosen as
// for little memory.
bool hasEnoughMemSize() {
    int forced = gTestEnoughMemory.load();
    if (forced >= 0) return forced != 0;
    static std::once_flag once;
    static bool enough = false;
    std::call_once(once, [] {
        struct sysinfo info;
        if (sysinfo(&info) == 0) enough = uint64_t(info.totalram) * info.mem_unit > kEnoughMemoryBytes;
    });
    return enough;
}

void putInt32(uint8_t* block, size_t offset, int32_t value) { memcpy(block + offset, &value, 4); }

}  // namespace

SyncFrameOutputGenerator::SyncFrameOutputGenerator(const sp<AMessage>& notify, const sp<FrameSource>& source,
                                                   const sp<MetaData>& meta, const sp<OutputBufferQueue>& queue)
    : VideoOutputGeneratorBase(notify, source, queue), mMetaData(meta) {}

// A std::thread that is still joinable when destroyed ends the process, so workers left from a run
// without onStop are joined here. Clearing mStarted first lets them leave their loops.
SyncFrameOutputGenerator::~SyncFrameOutputGenerator() {
    mStarted = false;
    for (std::thread& t : mThreads) {
        if (t.joinable()) t.join();
    }
}

void SyncFrameOutputGenerator::setDeviceForTest(int processors, int enoughMemory) {
    gTestProcessors = processors;
    gTestEnoughMemory = enoughMemory;
}

int32_t SyncFrameOutputGenerator::codecTypeOf(const char* mime) {
    if (mime == nullptr) return 0;
    for (const auto& entry : kCodecCodes) {
        if (strcasecmp(mime, entry.mime) == 0) return entry.code;
    }
    return 0;
}

// Must come before onConfigure for the size to take part in the announced output format. A width
// or height of 0 leaves the size to onConfigure. Formats other than 1 and 4 are only logged and
// then requested like 1.
void SyncFrameOutputGenerator::setTargetImageInfo(const AsyncVideoFrameDecoder::ImageInfo& info) {
    mDstWidth = info.width;
    mDstHeight = info.height;
    mKeepAspectRatio = info.keepAspectRatio;
    if (info.bitmapFormat != 1 && info.bitmapFormat != 4) ALOGE("Unsupported bitmapFormat(%d)", info.bitmapFormat);
    // The service's record carries the pixels in the bitmap's own format.
    mRequestPixelFormat = info.bitmapFormat == kBitmapFormatRgb565 ? kRequestPixelFormatRgb565 : kRequestPixelFormatRgba;
}

void SyncFrameOutputGenerator::onConfigure(const sp<AMessage>& format) {
    ALOGI("onConfigure");
    if (mMetaData == nullptr) {
        ALOGE("mMetaData is nullptr");
        handleError(INT32_MIN);
        return;
    }
    int32_t width = 0, height = 0;
    mMetaData->findInt32(kKeyWidth, &width);
    mMetaData->findInt32(kKeyHeight, &height);
    if (width < 1 || height < 1) {
        ALOGE("invalid width(%d), height(%d)", width, height);
        handleError(INT32_MIN);
        return;
    }
    mWidth = width;
    mHeight = height;

    int32_t displayWidth = 0, displayHeight = 0, sarWidth = 0, sarHeight = 0;
    // A usable sample aspect ratio wins over the stored display size. With 1440x1080 and 4:3, the
    // display width becomes 1440 * 4 / 3 = 1920 and the height stays 1080.
    if (mMetaData->findInt32(kKeySARWidth, &sarWidth) && mMetaData->findInt32(kKeySARHeight, &sarHeight) &&
        sarWidth >= 1 && sarHeight >= 1) {
        int64_t tmpWidth = int64_t{width} * sarWidth / sarHeight;
        if (tmpWidth < 1 || tmpWidth > 0x7FFFFFFE) {
            ALOGI("invalid sarWidth(%d), sarHeight(%d), tmpWidth(%lld)", sarWidth, sarHeight,
                  static_cast<long long>(tmpWidth));
            displayWidth = width;
        } else {
            displayWidth = static_cast<int32_t>(tmpWidth);
        }
        displayHeight = height;
    } else if (mMetaData->findInt32(kKeyDisplayWidth, &displayWidth)) {
        mMetaData->findInt32(kKeyDisplayHeight, &displayHeight);
    }
    // Without a requested size, the picture gets the display shape but does not grow past the
    // coded size. 1440x1080 shown as 1920x1080 gives t = 1920, wider than 1440, so the height
    // shrinks to 1080 * 1440 / 1920 = 810. 720x480 shown as 640x480 gives t = 640, so only the
    // width changes.
    if (mDstWidth == 0 || mDstHeight == 0) {
        mDstWidth = width;
        mDstHeight = height;
        if (displayWidth >= 1 && displayHeight >= 1) {
            int64_t t = int64_t{displayWidth} * height / displayHeight;
            if (t <= width) {
                mDstWidth = static_cast<int32_t>(t);
            } else {
                mDstHeight = static_cast<int32_t>(int64_t{displayHeight} * width / displayWidth);
            }
        }
    }
    format->findInt32("rotation-degrees", &mRotation);
    ALOGI("mWidth(%d), mHeight(%d), displayWidth(%d), displayHeight(%d), mDstWidth(%d), mDstHeight(%d), "
          "mRotation(%d)",
          mWidth, mHeight, displayWidth, displayHeight, mDstWidth, mDstHeight, mRotation);

    AString mime;
    if (!format->findString("mime", &mime)) {
        ALOGE("failed to get mimetype");
        return;
    }
    mCodecType = codecTypeOf(mime.c_str());
    int32_t value = 0;
    mIsHEVC10bit = mCodecType == kCodecHevc && format->findInt32("bits-per-sample", &value) && value == 10;
    mIs10bitAV1 = mCodecType == kCodecAv1 && format->findInt32("profile", &value) &&
                  (value == 2 || value == 4096 || value == 8192);
    sp<MetaData> fileMeta = mFrameSource != nullptr ? mFrameSource->getFileFormatMeta() : nullptr;
    mIsQorRecording = fileMeta != nullptr && fileMeta->findInt32('pdex', &value) && value == 0;
    ALOGI("mIsHEVC10bit(%d), mIs10bitAV1(%d), mIsQorRecording(%d)", mIsHEVC10bit, mIs10bitAV1, mIsQorRecording);

    mCodecConfigData.clear();
    uint8_t* config = nullptr;
    size_t configSize = 0;
    // The array belongs to this method, which copies it into the member and frees it at once. A
    // format without codec-specific data gives a null array of size 0, which leaves the member
    // empty and is no failure.
    if (getVideoConfigData(format, &config, &configSize) != OK) {
        ALOGE("failed to getVideoConfigData");
        return;
    }
    mCodecConfigData.assign(config, config + configSize);
    delete[] config;

    int32_t standard = 0, transfer = 0, range = 0;
    if (format->findInt32("color-standard", &standard) && format->findInt32("color-transfer", &transfer) &&
        format->findInt32("color-range", &range)) {
        ColorUtils::convertPlatformColorAspectsToCodecAspects(range, standard, transfer, mColorAspects);
    }
    // Set after the last early return, so a first configuration that fails leaves it false and
    // onStart refuses to run.
    mConfigured = true;

    // The handler fits the rotated picture into this box, so it is rotated with the picture.
    bool quarterTurn = mRotation == 90 || mRotation == 270;
    sp<AMessage> outputFormat = new AMessage;
    outputFormat->setInt32("color-format", kColorFormat32bitABGR8888);
    // Only the announced size is swapped. The request to the service keeps the unrotated size next
    // to the rotation, so a 1440x810 picture turned by 90 degrees is announced as 810x1440 but
    // requested as 1440x810.
    outputFormat->setInt32("width", quarterTurn ? mDstHeight : mDstWidth);
    outputFormat->setInt32("height", quarterTurn ? mDstWidth : mDstHeight);
    outputFormat->setInt32("rotation-degrees", mRotation);
    notifyFormatChanged(outputFormat);
}

// The processor count sets the start value: 2 below four processors, half their number from 4 to
// 9, otherwise 4. Large pictures, then scarce memory, can lower it to no less than 2, and the
// number of targets caps it last. For 8 processors and 3840x2160 HEVC it goes from 4 to 3 for the
// size, and with little memory to 2, or stays at 3 if qorRecording is set.
size_t SyncFrameOutputGenerator::numberOfWorkers(const WorkerInputs& in) {
    size_t n;
    if (in.processors < 4) {
        n = 2;
    } else if (in.processors < 10) {
        n = static_cast<size_t>(in.processors / 2);
    } else {
        n = 4;
    }
    int64_t pixels = in.width * in.height;
    if (pixels > kPixels1080p && n == 4) n = 3;
    if (!in.enoughMemory) {
        bool check = n >= 3;
        if (in.codecType == kCodecHevc && n == 4) {
            n = 3;
            check = true;
        }
        if (check && ((pixels > kPixels4k && in.tenBit) ||
                      (in.codecType == kCodecHevc && pixels > kPixels1080p && !in.qorRecording))) {
            n = 2;
        }
    }
    return std::min(n, in.targets);
}

void SyncFrameOutputGenerator::updateNumberOfThreads() {
    mNumThreads = numberOfWorkers({processorCount(), hasEnoughMemSize(), mWidth, mHeight, mCodecType,
                                   mIsHEVC10bit || mIs10bitAV1, mIsQorRecording,
                                   mTargetFrameInfos != nullptr ? mTargetFrameInfos->size() : 0});
    ALOGI("number of threads(%zu)", mNumThreads);
}

void SyncFrameOutputGenerator::onStart() {
    ALOGI("onStart");
    if (!mConfigured) {
        ALOGE("not configured. can't start");
        return;
    }
    // The source is started and the counters are reset before the first thread exists, because a
    // worker seeks at once. mStarted must be true by then too, or the workers would return
    // immediately.
    mFrameSource->start();
    mStarted = true;
    {
        std::lock_guard<std::mutex> lock(mLock);
        mTargetCount = mTargetFrameInfos != nullptr ? mTargetFrameInfos->size() : 0;
        mFinished = 0;
        mLost = 0;
        mCompletionSent = false;
    }
    updateNumberOfThreads();
    for (size_t i = 0; i < mNumThreads; ++i) mThreads.emplace_back([this] { extractInternal(); });
}

void SyncFrameOutputGenerator::onStop() {
    ALOGI("onStop++");
    if (!mStarted) return;
    // The order matters: clearing mStarted ends the waits in takeAccessUnit and sendDecodedFrame,
    // joining lets each worker finish the target in hand, and only then may the index go back to 0
    // and the source stop, as workers use both.
    mStarted = false;
    for (std::thread& t : mThreads) t.join();
    mThreads.clear();
    {
        std::lock_guard<std::mutex> lock(mLock);
        mNextFrameIndex = 0;
    }
    mFrameSource->stop();
    ALOGI("onStop--");
}

void SyncFrameOutputGenerator::onFlush() { ALOGI("onFlush"); }

void SyncFrameOutputGenerator::onResume() {
    ALOGI("onResume");
    mStarted = true;
}

// Expects mLock to be held. An early end lowers mTargetCount to the targets already taken, so the
// worker that met the end need not be the one that reports. With 10 targets, 6 taken and 4
// finished, the count drops to 6 and the report waits for the other two; if one of them is lost,
// it says 5.
void SyncFrameOutputGenerator::reportCompletionLocked() {
    if (mCompletionSent || mFinished < mTargetCount) return;
    mCompletionSent = true;
    // The count goes out before the handler may see the end of the queue, so the frame decoder has it when
    // the handler's end of stream arrives. Every frame of the run is queued by now: the handler may end once
    // it has taken them.
    notifyDecodingCompleted(mTargetCount - mLost);
    mOutputBufferQueue->setDecodingCompleted();
}

// Takes mLock itself, so it must not be called where the lock is held; extractInternal counts by
// hand there. A lost target counts as finished too, otherwise the completion would wait for it
// forever.
void SyncFrameOutputGenerator::finishTarget(bool decoded) {
    std::lock_guard<std::mutex> lock(mLock);
    ++mFinished;
    if (!decoded) ++mLost;
    reportCompletionLocked();
}

// Asks at least once and repeats only for -EWOULDBLOCK. When time runs out or the run stops, that
// code is returned, and the caller treats it like the end of the stream. Other workers wait for
// mLock meanwhile.
status_t SyncFrameOutputGenerator::takeAccessUnit(sp<ABuffer>* accessUnit) {
    status_t err;
    auto giveUp = std::chrono::steady_clock::now() + kNothingYetPatience;
    while ((err = mFrameSource->dequeueAccessUnit(accessUnit)) == -EWOULDBLOCK && mStarted &&
           std::chrono::steady_clock::now() < giveUp) {
        usleep(kNothingYetRetryUs);
    }
    return err;
}

void SyncFrameOutputGenerator::extractInternal() {
    for (;;) {
        if (!mConfigured || !mStarted) {
            ALOGI("returning from extractInternal. mConfigured(%d), mStarted(%d)", mConfigured.load(),
                  mStarted.load());
            return;
        }
        if (mTargetFrameInfos == nullptr) {
            ALOGE("mTargetFrameInfos is nullptr");
            return;
        }
        int64_t targetUs;
        int64_t frameTimeUs = 0;
        sp<ABuffer> accessUnit;
        {
            // Choosing the target, seeking and reading form one locked step, because another
            // worker's seek in between would yield the wrong frame. Decoding happens after the
            // lock is released, which is where the workers gain time.
            std::unique_lock<std::mutex> lock(mLock);
            if (mNextFrameIndex == mTargetFrameInfos->size()) {
                ALOGI("all frames are decoded");
                return;
            }
            targetUs = (*mTargetFrameInfos)[mNextFrameIndex];
            status_t err =
                    mFrameSource->seekTo(targetUs, static_cast<MediaTrack::ReadOptions::SeekMode>(mSeekOption));
            if (err != OK) {
                ALOGI("failed to seekTo(%lld). err(%d)", static_cast<long long>(targetUs), err);
                // The target cannot be answered; it is lost, not awaited.
                ++mNextFrameIndex;
                ++mFinished;
                ++mLost;
                reportCompletionLocked();
                continue;
            }
            err = takeAccessUnit(&accessUnit);
            // A sync frame before the edit list's start is never shown: the first shown sync frame answers.
            int64_t syncTimeUs = 0;
            if (err == OK && accessUnit != nullptr && accessUnit->meta()->findInt64("timeUs", &syncTimeUs) &&
                syncTimeUs < kFirstShownTimeUs) {
                ALOGI("sync frame(%lld) is before the first shown frame", static_cast<long long>(syncTimeUs));
                // The first unit is replaced only if both the second seek and the read succeed;
                // otherwise it is used after all. With a sync frame at -40000 us and the next at
                // 960000 us, the latter is decoded, and its own time is reported beside the
                // unchanged target time.
                sp<ABuffer> shown;
                if (mFrameSource->seekTo(kFirstShownTimeUs, MediaTrack::ReadOptions::SEEK_NEXT_SYNC) == OK &&
                    takeAccessUnit(&shown) == OK && shown != nullptr) {
                    accessUnit = shown;
                }
            }
            if (err != OK) {
                if (err == ERROR_END_OF_STREAM) {
                    ALOGI("EOS returned");
                } else if (err != -EWOULDBLOCK) {
                    ALOGE("dequeueAccessUnit returns %d", err);
                }
                // The run ends with the targets taken so far.
                mTargetCount = mNextFrameIndex;
                reportCompletionLocked();
                return;
            }
            if (accessUnit == nullptr) {
                ALOGI("buffer from dequeueAccessUnit is null");
                mTargetCount = mNextFrameIndex;
                reportCompletionLocked();
                return;
            }
            if (!accessUnit->meta()->findInt64("timeUs", &frameTimeUs) || accessUnit->size() == 0) {
                ALOGE("failed to get mediaBuffer from holder");
                mTargetCount = mNextFrameIndex;
                reportCompletionLocked();
                return;
            }
            // From here the target counts as taken, so each way out below must call finishTarget
            // exactly once, or the completion would not be reached.
            ++mNextFrameIndex;
        }

        size_t auSize = accessUnit->size();
        size_t configSize = mCodecConfigData.size() <= UINT32_MAX ? mCodecConfigData.size() : 0;
        // An access unit of 30000 bytes with 40 bytes of configuration needs 56 + 30000 + 40 =
        // 30096 bytes: the unit begins at 56, the configuration at 30056.
        size_t blockSize = kRequestHeaderBytes + auSize + configSize;
        sp<MemoryHeapBase> heap = new MemoryHeapBase(blockSize, 0, "SyncFrameDecoder");
        if (heap->getBase() == nullptr) {
            ALOGE("failed to create MemoryDealer");
            finishTarget(false);
            return;
        }
        sp<MemoryBase> request = new MemoryBase(heap, 0, blockSize);
        auto* block = static_cast<uint8_t*>(request->unsecurePointer());
        if (block == nullptr) {
            ALOGE("not enough memory for QorVideoFrame size=%zu", blockSize);
            finishTarget(false);
            return;
        }
        memset(block, 0, kRequestHeaderBytes);
        putInt32(block, 0, mRequestPixelFormat);
        putInt32(block, 4, mDstWidth);
        putInt32(block, 8, mDstHeight);
        putInt32(block, 12, mWidth);
        putInt32(block, 16, mHeight);
        putInt32(block, 20, mCodecType);
        putInt32(block, 24, mRotation);
        block[28] = mIsQorRecording ? 1 : 0;
        block[30] = mKeepAspectRatio ? 1 : 0;
        block[31] = mIsHEVC10bit ? 1 : 0;
        putInt32(block, 32, static_cast<int32_t>(auSize));
        putInt32(block, 36, static_cast<int32_t>(configSize));
        static_assert(sizeof(ColorAspects) == 16, "colour aspects fill 16 bytes");
        memcpy(block + 40, &mColorAspects, sizeof(ColorAspects));
        memcpy(block + kRequestHeaderBytes, accessUnit->data(), auSize);
        if (configSize > 0) memcpy(block + kRequestHeaderBytes + auSize, mCodecConfigData.data(), configSize);
        accessUnit.clear();

        sp<IMemory> result;
        // checkService does not wait for the service to appear. If it is absent, result stays null
        // and the target is lost, but the worker goes on to the next one.
        sp<IMediaExtractorService> service = IMediaExtractorService::asInterface(
                defaultServiceManager()->checkService(String8("media.extractor")));
        if (service == nullptr) {
            ALOGE("Unable to locate media service");
        } else {
            result = service->decodeFrame(request);
        }
        if (result == nullptr) {
            ALOGW("failed to decode video frame.  timeUs(%lld)", static_cast<long long>(frameTimeUs));
            finishTarget(false);
            continue;
        }
        ALOGI("success to get video frame. timeUs = %lld", static_cast<long long>(frameTimeUs));
        // The argument is evaluated first, so the frame is in the queue before it is counted and
        // the completion cannot overtake it.
        finishTarget(sendDecodedFrame(result, targetUs, frameTimeUs));
    }
}

// Only a full queue is retried, and only while the run is on; any other error gives the frame up
// at once, and finishTarget then counts it as lost.
bool SyncFrameOutputGenerator::sendDecodedFrame(const sp<IMemory>& memory, int64_t requestedTimeUs,
                                                int64_t frameTimeUs) {
    sp<AMessage> msg = new AMessage;
    msg->setInt64("requested-time-us", requestedTimeUs);
    msg->setInt64("frame-time-us", frameTimeUs);
    // A slow handler may keep the queue full past one wait: the frame waits for room while the run goes on.
    status_t err = mOutputBufferQueue->queueBuffer(msg, memory);
    while (err == kQueueFull && mStarted) err = mOutputBufferQueue->queueBuffer(msg, memory);
    return err == OK;
}

}  // namespace android
