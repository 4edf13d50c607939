// The frame library on an arbitrary file. Through its public wrapper: the file opened by descriptor (init(fd,
// offset, length)) or by URL (the path of the descriptor), then one run to its completion or error event with the
// output generator the input picks (sync frames or the codec), a seek option, an output size and format and target
// times; the frames come back as Java bitmaps from a VM in the process. Or the frame source alone over a data source
// or a URL, seeked to the target times (FrameSourceRun.h). A wrapper's answer that does not come within kWaitSeconds
// is a hang and aborts the run.
// Input: a choice byte (bits 0-1 the form: wrapper by descriptor, wrapper by URL, frame source over a data source,
// frame source by URL; bit 2 the sync-frame generator; bits 3-4 the seek option; bit 5 RGB 565; bit 6 the aspect
// ratio kept; bit 7 an output size of the decoded picture's), a byte of target count (its low 3 bits), that many
// int32 target times in ms (little-endian), then the file.
#include <jni.h>

#include <binder/Parcel.h>
#include <datasource/DataSourceFactory.h>
#include <platform/PropertyStore.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "AsyncVideoFrameDecoderWrapper.h"
#include "FrameSourceRun.h"
#include "FuzzFile.h"
#include "FuzzJavaVm.h"
#include "native2java/JavaBitmapHelper.h"
#include "native2java/JavaVMHelper.h"
#include "source/GenericFrameSource.h"

using namespace android;

namespace {

constexpr auto kWaitSeconds = std::chrono::seconds(60);
constexpr int kMaxTargets = 7;
constexpr int kEventError = 100, kEventInfo = 200, kInfoInitCompleted = 201, kInfoDecodingCompleted = 202;
constexpr int kBitmapFormatRgb565 = 4, kBitmapFormatRgba = 1;
constexpr int kOutputWidth = 96, kOutputHeight = 54;
constexpr int64_t kUsPerMs = 1000;

[[noreturn]] void hang(const char* what) {
    fprintf(stderr, "no %s within %lld s\n", what, static_cast<long long>(kWaitSeconds.count()));
    abort();
}

// Records the wrapper's events; drops the bitmaps at once.
class Listener : public AsyncVideoFrameDecoderWrapperListener {
public:
    void notify(int msg, int ext1, int, const Parcel*) override {
        std::lock_guard<std::mutex> lock(mLock);
        if (msg == kEventError) mError = true;
        if (msg == kEventInfo && ext1 == kInfoInitCompleted) mInitialized = true;
        if (msg == kEventInfo && ext1 == kInfoDecodingCompleted) mCompleted = true;
        mChanged.notify_all();
    }
    void sendBitmap(jobject bitmap, int, int) override { JavaBitmapHelper::deleteGlobalObject(bitmap); }

    // True on the event, false on an error event.
    bool waitFor(bool Listener::*event, const char* what) {
        std::unique_lock<std::mutex> lock(mLock);
        if (!mChanged.wait_for(lock, kWaitSeconds, [&] { return this->*event || mError; })) hang(what);
        return !mError;
    }

    bool mInitialized = false;
    bool mCompleted = false;

private:
    std::mutex mLock;
    std::condition_variable mChanged;
    bool mError = false;
};

void runWrapper(uint8_t choice, int fd, size_t fileSize, const std::vector<int32_t>& targets) {
    const bool byUrl = (choice & 1) != 0;
    platform::ScopedProperty generator("qormm.avfd.vog.prefer_pivco", (choice & 4) != 0 ? "true" : "false");
    sp<AsyncVideoFrameDecoderWrapper> wrapper = new AsyncVideoFrameDecoderWrapper;
    sp<Listener> listener = new Listener;
    wrapper->setListener(listener);
    const std::string url = "/proc/self/fd/" + std::to_string(fd);
    const status_t err = byUrl ? wrapper->init(nullptr, url.c_str(), nullptr)
                               : wrapper->init(fd, 0, static_cast<int64_t>(fileSize));
    if (err == OK && listener->waitFor(&Listener::mInitialized, "init answer")) {
        Parcel parcel;
        parcel.writeInt32(static_cast<int32_t>(targets.size()));
        for (const int32_t t : targets) parcel.writeInt32(t);
        parcel.setDataPosition(0);
        wrapper->setSeekOption((choice >> 3) & 3);
        wrapper->setOutputColorFormat((choice & 0x20) != 0 ? kBitmapFormatRgb565 : kBitmapFormatRgba);
        if ((choice & 0x80) == 0) wrapper->setOutputImageSize(kOutputWidth, kOutputHeight, (choice & 0x40) != 0);
        if (wrapper->setTargetFrameTime(parcel) == OK && wrapper->start(0, 0) == OK) {
            listener->waitFor(&Listener::mCompleted, "run's end");
        }
    }
    wrapper->reset();
}

// The frame source alone over a data source or a URL, seeked to the target times.
void runFrameSource(uint8_t choice, int fd, size_t fileSize, const std::vector<int32_t>& targets) {
    sp<GenericFrameSource> source = fuzzframes::newSource();
    status_t err;
    if ((choice & 1) != 0) {
        const std::string url = "/proc/self/fd/" + std::to_string(fd);
        err = source->setDataSource(nullptr, url.c_str(), nullptr);
    } else {
        sp<DataSource> data = DataSourceFactory::getInstance()->CreateFromFd(fd, 0, static_cast<int64_t>(fileSize));
        err = data != nullptr ? source->setDataSource(data) : UNKNOWN_ERROR;
    }
    if (err == OK) {
        fuzzframes::run(source, [&targets](int64_t) {
            std::vector<int64_t> timesUs;
            for (const int32_t t : targets) timesUs.push_back(int64_t{t} * kUsPerMs);
            return timesUs;
        });
    }
    source->disconnect();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    constexpr size_t kHeaderBytes = 2;
    if (size < kHeaderBytes) return 0;
    static JavaVM* const vm = [] {
        JavaVM* made = fuzzjava::javaVm();
        if (made != nullptr) JavaVMHelper::setJavaVM(made);
        return made;
    }();
    if (vm == nullptr) return 0;
    const uint8_t choice = data[0];
    const int count = data[1] & kMaxTargets;
    size_t at = kHeaderBytes;
    std::vector<int32_t> targets;
    for (int i = 0; i < count && at + sizeof(int32_t) <= size; ++i, at += sizeof(int32_t)) {
        int32_t t = 0;
        std::memcpy(&t, data + at, sizeof(t));
        targets.push_back(t);
    }
    const fuzzfile::Fd file{fuzzfile::memoryFile("fuzz-frames", data + at, size - at)};
    if (file.fd < 0) return 0;
    const size_t fileSize = size - at;
    if ((choice & 2) == 0) {
        runWrapper(choice, file.fd, fileSize, targets);
    } else {
        runFrameSource(choice, file.fd, fileSize, targets);
    }
    return 0;
}
