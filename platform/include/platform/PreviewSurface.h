// Stands in for the app's preview window: a Surface whose consumer thread takes each queued frame, records its
// time, dataspace, format and size (and, when asked, its pixels), saves it as a PNG when the property
// "cutline.preview.png_dir" names a folder, and gives the buffer back. Registered in SurfaceRegistry under
// handle() while it lives, so Java can hand it to the engine. Any thread may read the records.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <gui/BufferItem.h>
#include <gui/IGraphicBufferConsumer.h>
#include <gui/Surface.h>
#include <mutex>
#include <thread>
#include <vector>

namespace platform {

class PreviewSurface : public android::RefBase {
public:
    struct Frame {
        int64_t timestampNs = 0;
        int64_t arrivalNs = 0;  // monotonic clock when the consumer took the frame
        android_dataspace dataSpace = 0;
        int format = 0;
        int width = 0;
        int height = 0;
        std::vector<uint8_t> pixels;  // width × 4 bytes a row, top row first; empty unless kept
    };
    static constexpr const char* kPngFolderProperty = "cutline.preview.png_dir";

    PreviewSurface(int width, int height);

    ANativeWindow* window() const { return mSurface.get(); }
    int64_t handle() const { return reinterpret_cast<int64_t>(this); }

    // Keeps each frame's pixels in its record (off by default).
    void setKeepPixels(bool keep);
    // Keeps only the records of the last `frames` frames (0, the default: every frame), in storage made here, so a
    // long run records without growing; frameCount and waitForFrames still count every frame that arrived.
    void setRecordLimit(size_t frames);
    // Runs on the consumer thread for each frame before its buffer goes back; a slow hook throttles the producer.
    void setFrameHook(std::function<void(const Frame&)> hook);

    // The kept records, oldest first.
    std::vector<Frame> frames() const;
    // Frames that arrived so far, kept or not.
    size_t frameCount() const;
    // A copy of the record of the index-th frame to arrive; false when there is no such frame yet or it is no
    // longer kept.
    bool frameAt(size_t index, Frame* frame) const;
    // True once at least `count` frames have arrived, false after the timeout.
    bool waitForFrames(size_t count, int64_t timeoutMs) const;
    // Stops taking frames: the producer's next dequeue or queue fails.
    void abandon();
    // Writes a frame with kept pixels as an RGBA PNG; false when it has none or the file cannot be written.
    static bool writePng(const Frame& frame, const char* path);

protected:
    ~PreviewSurface() override;

private:
    class Listener;
    void consumeLoop();
    void consume(const android::BufferItem& item, const android::sp<android::GraphicBuffer>& buffer);

    android::sp<android::IGraphicBufferConsumer> mConsumer;
    android::sp<android::Surface> mSurface;
    android::sp<Listener> mListener;
    mutable std::mutex mLock;
    mutable std::condition_variable mChanged;
    size_t mPending = 0;
    bool mStopping = false;
    bool mAbandoned = false;
    bool mKeepPixels = false;
    std::function<void(const Frame&)> mHook;
    std::vector<Frame> mFrames;  // a ring of mRecordLimit records once that many arrived with a limit set
    size_t mRecordLimit = 0;
    size_t mOldest = 0;          // index in mFrames of the oldest record
    size_t mArrived = 0;
    android::sp<android::GraphicBuffer> mSlots[64];
    std::thread mThread;
};

}  // namespace platform
