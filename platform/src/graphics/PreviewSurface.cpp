// Stands in for the app's preview window (see PreviewSurface.h): a real buffer queue and Surface, with a
// consumer thread that records frames and writes PNGs through libpng.
#include <platform/PreviewSurface.h>

#include <algorithm>
#include <cstdio>
#include <gui/BufferQueue.h>
#include <platform/PropertyStore.h>
#include <platform/SurfaceRegistry.h>
#include <png.h>
#include <utils/Timers.h>

// Consumes the frames a producer queues on a window and records them. The listener counts a queued
// frame in mPending and wakes the consumer thread, which acquires the buffer, converts it if
// pixels are wanted, optionally writes a PNG, runs the hook, stores the record and releases the
// buffer. mLock guards the counters, settings and records, and mChanged wakes both the consumer
// thread and callers of waitForFrames(). With a record limit, mFrames is a ring whose oldest entry
// is at mOldest.
#define LOG_TAG "PreviewSurface"
#include <log/log.h>

namespace platform {

using android::BufferItem;
using android::GraphicBuffer;
using android::sp;

class PreviewSurface::Listener : public android::ConsumerListener {
public:
    explicit Listener(PreviewSurface* owner) : mOwner(owner) {}
    void onFrameAvailable(const BufferItem&) override {
        std::lock_guard<std::mutex> l(mOwner->mLock);
        ++mOwner->mPending;
        // Wakes all, because callers of waitForFrames() sleep on the same condition and a single
        // wake-up could go to one of them instead of the consumer thread.
        mOwner->mChanged.notify_all();
    }
    void onBuffersReleased() override {}
    void onSidebandStreamChanged() override {}

private:
    PreviewSurface* mOwner;  // outlives the listener's registration (disconnected in the destructor)
};

namespace {

constexpr uint32_t k10BitMask = 0x3FF;

// One row of a frame as RGBA 8-bit.
void toRgba8(const GraphicBuffer& b, int y, uint8_t* out) {
    // Rows are stride pixels apart, which can be more than the width.
    const uint8_t* row = b.cpuData() + static_cast<size_t>(y) * b.getStride() * 4;
    if (b.getPixelFormat() != HAL_PIXEL_FORMAT_RGBA_1010102) {
        std::copy(row, row + b.getWidth() * 4, out);
        return;
    }
    const auto* px = reinterpret_cast<const uint32_t*>(row);
    for (uint32_t x = 0; x < b.getWidth(); ++x, out += 4) {
        const uint32_t v = px[x];
        // Dropping the two low bits maps 10-bit codes to 8-bit ones: 1023 becomes 255 and 512
        // becomes 128.
        out[0] = static_cast<uint8_t>((v & k10BitMask) >> 2);
        out[1] = static_cast<uint8_t>(((v >> 10) & k10BitMask) >> 2);
        out[2] = static_cast<uint8_t>(((v >> 20) & k10BitMask) >> 2);
        // Two-bit alpha 0 to 3 spreads to 0, 85, 170 and 255.
        out[3] = static_cast<uint8_t>((v >> 30) * 85);
    }
}

}  // namespace

PreviewSurface::PreviewSurface(int width, int height) {
    sp<android::IGraphicBufferProducer> producer;
    android::BufferQueue::createBufferQueue(&producer, &mConsumer);
    mConsumer->setDefaultBufferSize(static_cast<uint32_t>(width), static_cast<uint32_t>(height));
    mConsumer->setDefaultBufferFormat(HAL_PIXEL_FORMAT_RGBA_8888);
    mConsumer->setConsumerName(android::String8("PreviewSurface"));
    mListener = new Listener(this);
    mConsumer->consumerConnect(mListener, false);
    mSurface = new android::Surface(producer);
    // Started after the consumer is connected, as the loop uses it.
    mThread = std::thread([this] { consumeLoop(); });
    // Registered last, so a lookup finds a window that is already set up.
    SurfaceRegistry::add(handle(), this, window());
}

PreviewSurface::~PreviewSurface() {
    // Taken out of the registry first, so it can no longer be looked up while it is torn down.
    SurfaceRegistry::remove(handle());
    {
        std::lock_guard<std::mutex> l(mLock);
        mStopping = true;
        mChanged.notify_all();
    }
    // Joined without holding mLock, which the thread needs to see mStopping. Frames still pending
    // are not consumed, and disconnecting afterwards means the loop no longer uses the consumer.
    mThread.join();
    mConsumer->consumerDisconnect();
}

void PreviewSurface::setKeepPixels(bool keep) {
    std::lock_guard<std::mutex> l(mLock);
    mKeepPixels = keep;
}

// The hook runs on the consumer thread without mLock, so it may call methods that take it. The
// frame it gets is not yet counted or recorded.
void PreviewSurface::setFrameHook(std::function<void(const Frame&)> hook) {
    std::lock_guard<std::mutex> l(mLock);
    mHook = std::move(hook);
}

// 0 means no limit. Either branch puts the records in order of arrival from index 0, so that later
// ones can be appended after the newest.
void PreviewSurface::setRecordLimit(size_t frames) {
    std::lock_guard<std::mutex> l(mLock);
    if (frames != 0 && mFrames.size() > frames) {
        std::vector<Frame> kept;
        kept.reserve(frames);
        for (size_t i = mFrames.size() - frames; i < mFrames.size(); ++i) {
            // Keeps the newest: with a ring of f3, f4, f2, mOldest 2 and a limit of 2, i runs over
            // 1 and 2 and picks f3, then f4.
            kept.push_back(std::move(mFrames[(mOldest + i) % mFrames.size()]));
        }
        mFrames = std::move(kept);
    } else if (mOldest != 0) {
        std::rotate(mFrames.begin(), mFrames.begin() + static_cast<std::ptrdiff_t>(mOldest), mFrames.end());
    }
    mOldest = 0;
    mRecordLimit = frames;
    if (frames != 0) mFrames.reserve(frames);
}

// Returns copies, pixels included, oldest first.
std::vector<PreviewSurface::Frame> PreviewSurface::frames() const {
    std::lock_guard<std::mutex> l(mLock);
    std::vector<Frame> out;
    out.reserve(mFrames.size());
    for (size_t i = 0; i < mFrames.size(); ++i) out.push_back(mFrames[(mOldest + i) % mFrames.size()]);
    return out;
}

// Counts arrivals, including frames whose records have since been overwritten or dropped.
size_t PreviewSurface::frameCount() const {
    std::lock_guard<std::mutex> l(mLock);
    return mArrived;
}

// The index is the arrival number, not a position in mFrames, so it keeps its meaning as old
// records go.
bool PreviewSurface::frameAt(size_t index, Frame* frame) const {
    std::lock_guard<std::mutex> l(mLock);
    // With 10 arrived and 3 kept, the first kept is 7, and index 8 is the second oldest record.
    const size_t firstKept = mArrived - mFrames.size();
    // Also rejects every index when nothing is recorded, before the modulo by the size.
    if (index >= mArrived || index < firstKept) return false;
    *frame = mFrames[(mOldest + index - firstKept) % mFrames.size()];
    return true;
}

// The count is of arrivals since the window was made, so it returns at once if they are already
// in.
bool PreviewSurface::waitForFrames(size_t count, int64_t timeoutMs) const {
    std::unique_lock<std::mutex> l(mLock);
    return mChanged.wait_for(l, std::chrono::milliseconds(timeoutMs), [&] { return mArrived >= count; });
}

// The flag keeps the loop from taking further pending frames; the disconnection then makes the
// queue abandoned for its producer.
void PreviewSurface::abandon() {
    {
        std::lock_guard<std::mutex> l(mLock);
        mAbandoned = true;
    }
    mConsumer->consumerDisconnect();
}

bool PreviewSurface::writePng(const Frame& frame, const char* path) {
    // Refuses a frame recorded without pixels, whose vector is empty.
    if (frame.pixels.size() != static_cast<size_t>(frame.width) * frame.height * 4) return false;
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(frame.width);
    image.height = static_cast<png_uint_32>(frame.height);
    image.format = PNG_FORMAT_RGBA;
    if (!png_image_write_to_file(&image, path, 0, frame.pixels.data(), 0, nullptr)) {
        ALOGE("cannot write %s: %s", path, image.message);
        return false;
    }
    return true;
}

void PreviewSurface::consumeLoop() {
    for (;;) {
        {
            std::unique_lock<std::mutex> l(mLock);
            mChanged.wait(l, [&] { return mStopping || (mPending > 0 && !mAbandoned); });
            if (mStopping) return;
            // One pending count is used up per attempt, even if acquiring then fails. The lock
            // ends here so the listener can count new frames during the slow work.
            --mPending;
        }
        BufferItem item;
        if (mConsumer->acquireBuffer(&item, 0) != android::OK) continue;
        if (item.mSlot < 0 || item.mSlot >= 64) continue;
        // The queue passes the buffer itself only when the slot's buffer is new to the consumer,
        // so it is remembered for later frames.
        if (item.mGraphicBuffer != nullptr) mSlots[item.mSlot] = item.mGraphicBuffer;
        if (mSlots[item.mSlot] != nullptr) consume(item, mSlots[item.mSlot]);
        // Released only after consume() has read the pixels, since the producer may then draw into
        // the buffer again.
        mConsumer->releaseBuffer(item.mSlot, item.mFrameNumber, EGL_NO_DISPLAY, EGL_NO_SYNC_KHR,
                                 android::Fence::NO_FENCE);
    }
}

void PreviewSurface::consume(const BufferItem& item, const sp<GraphicBuffer>& b) {
    Frame frame;
    frame.timestampNs = item.mTimestamp;
    frame.arrivalNs = systemTime(SYSTEM_TIME_MONOTONIC);
    frame.dataSpace = item.mDataSpace;
    frame.format = b->getPixelFormat();
    frame.width = static_cast<int>(b->getWidth());
    frame.height = static_cast<int>(b->getHeight());
    std::function<void(const Frame&)> hook;
    bool keep;
    size_t index;
    {
        std::lock_guard<std::mutex> l(mLock);
        hook = mHook;
        keep = mKeepPixels;
        // Stays right without the lock, as only this thread advances mArrived.
        index = mArrived;
    }
    const bool packed = frame.format == HAL_PIXEL_FORMAT_RGBA_8888 || frame.format == HAL_PIXEL_FORMAT_RGBA_1010102;
    // Made once, as the key is longer than a short string, and never destroyed: frames arrive during exit too.
    static const std::string* kPngFolderKey = new std::string(kPngFolderProperty);
    // Read for each frame, so the folder can change while the window lives.
    const std::optional<std::string> folder = getProperty(*kPngFolderKey);
    if (packed && (keep || (folder && !folder->empty()))) {
        // Stored without stride padding, the layout writePng() expects.
        frame.pixels.resize(static_cast<size_t>(frame.width) * frame.height * 4);
        for (int y = 0; y < frame.height; ++y) toRgba8(*b, y, frame.pixels.data() + static_cast<size_t>(y) * frame.width * 4);
    }
    if (folder && !folder->empty() && !frame.pixels.empty()) {
        char path[4096];
        snprintf(path, sizeof(path), "%s/frame_%06zu.png", folder->c_str(), index);
        writePng(frame, path);
    }
    // Pixels converted just for the PNG are dropped before the hook and the record see the frame.
    if (!keep) frame.pixels.clear();
    if (hook) hook(frame);
    std::lock_guard<std::mutex> l(mLock);
    if (mRecordLimit != 0 && mFrames.size() >= mRecordLimit) {
        mFrames[mOldest] = std::move(frame);  // the oldest record makes room
        mOldest = (mOldest + 1) % mFrames.size();
    } else {
        mFrames.push_back(std::move(frame));
    }
    // Advanced under the same lock as the record, so a waiter that sees the count finds the frame
    // there.
    ++mArrived;
    mChanged.notify_all();
}

}  // namespace platform
