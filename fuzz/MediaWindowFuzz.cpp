// Descriptor windows over an arbitrary file: DataSourceFactory's window (offset, length) read at offsets in and
// around it and opened by the extractor, and the frame library's source prepared over the same window (its
// extractor service or local window, its ZMF stream over the window), read, seeked and asked for the previous
// sync frame (FrameSourceRun.h).
// Layout: byte 0 picks the bytes before the file in the descriptor (bits 0-2, in 37-byte steps), the window's
// offset (bits 3-5) and whether the frame source reads through the extractor service (bit 6) or runs at all
// (bit 7 clear); byte 1 picks the window's length (bits 0-2); the rest is the file.
#include <media/IMediaExtractor.h>
#include <media/stagefright/DataSourceFactory.h>
#include <media/stagefright/MediaBufferBase.h>
#include <media/stagefright/MediaExtractorFactory.h>
#include <platform/PropertyStore.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

#include "FrameSourceRun.h"
#include "FuzzFile.h"
#include "source/GenericFrameSource.h"

using android::sp;

namespace {

constexpr size_t kHeaderBytes = 2;
constexpr int64_t kPrefixStepBytes = 37;
constexpr int64_t kPastEndBytes = 1000;
constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
constexpr size_t kProbeBytes = 4096;
constexpr size_t kMaxTracks = 4;
constexpr int kReadsPerTrack = 4;

void probeWindow(const sp<android::DataSource>& source) {
    source->initCheck();
    off64_t length = 0;
    source->getSize(&length);
    source->flags();
    std::vector<uint8_t> buffer(kProbeBytes);
    for (const int64_t at : {int64_t{0}, int64_t{1}, length - 1, length, length + 1, int64_t{-1}, kMax, kMin,
                             kMax - 1}) {
        for (const size_t bytes : {size_t{1}, size_t{17}, kProbeBytes}) source->readAt(at, buffer.data(), bytes);
    }
}

void extract(const sp<android::DataSource>& source) {
    sp<android::IMediaExtractor> extractor = android::MediaExtractorFactory::Create(source, nullptr);
    if (extractor == nullptr) return;
    const size_t tracks = std::min(extractor->countTracks(), kMaxTracks);
    for (size_t i = 0; i < tracks; ++i) {
        sp<android::IMediaSource> track = extractor->getTrack(i);
        if (track == nullptr || track->start(nullptr) != android::OK) continue;
        for (int n = 0; n < kReadsPerTrack; ++n) {
            android::MediaBufferBase* buffer = nullptr;
            const android::status_t err = track->read(&buffer, nullptr);
            if (buffer != nullptr) buffer->release();
            if (err != android::OK) break;
        }
        track->stop();
    }
}

void frameSource(int fd, int64_t offset, int64_t length, bool remote) {
    std::unique_ptr<platform::ScopedProperty> local;
    if (!remote) local = std::make_unique<platform::ScopedProperty>("media.stagefright.extractremote", "false");
    sp<android::GenericFrameSource> source = fuzzframes::newSource();
    source->setDataSource(fd, offset, length);
    fuzzframes::run(source, [](int64_t durationUs) {
        return std::vector<int64_t>{durationUs / 2, durationUs + kPastEndBytes};
    });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < kHeaderBytes) return 0;
    const uint8_t* file = data + kHeaderBytes;
    const int64_t fileSize = static_cast<int64_t>(size - kHeaderBytes);
    const int64_t prefix = (data[0] & 7) * kPrefixStepBytes;
    const int64_t total = prefix + fileSize + prefix;
    const int64_t offsets[] = {prefix, prefix + 1, prefix > 0 ? prefix - 1 : 0, total, total + kPastEndBytes, -1,
                               kMax, 0};
    const int64_t offset = offsets[(data[0] >> 3) & 7];
    const int64_t lengths[] = {fileSize, fileSize > 0 ? fileSize - 1 : 0, fileSize + kPastEndBytes, 0, kMax, -1,
                               offset > 0 ? kMax - offset + 1 : kMax, 1};
    const int64_t length = lengths[data[1] & 7];

    const fuzzfile::Fd window{memfd_create("fuzz-window", 0)};
    if (window.fd < 0) return 0;
    const std::vector<uint8_t> fill(static_cast<size_t>(prefix), 0xA5);
    if (!fuzzfile::writeAll(window.fd, fill.data(), fill.size()) ||
        !fuzzfile::writeAll(window.fd, file, static_cast<size_t>(fileSize)) ||
        !fuzzfile::writeAll(window.fd, fill.data(), fill.size())) {
        return 0;
    }
    sp<android::DataSource> source = android::DataSourceFactory::getInstance()->CreateFromFd(window.fd, offset, length);
    if (source != nullptr) {
        probeWindow(source);
        extract(source);
        source.clear();
    }
    if ((data[0] & 0x80) == 0) frameSource(window.fd, offset, length, (data[0] & 0x40) != 0);
    return 0;
}
