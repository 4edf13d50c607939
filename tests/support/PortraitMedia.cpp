/*
 * Gives tests a clip with one audio and three video tracks, and can add a metadata track to what
 * the platform's extractors report. portraitClip has ffmpeg make the clip on first use. A
 * PortraitMetadataTrack sets a wrapper hook while it lives; the hook puts an extractor inside
 * WithMetadataTrack, which passes requests for existing tracks on and answers the index behind
 * them with a MetadataSource. That source makes its samples up as they are read.
 */
#include "support/PortraitMedia.h"

#include <media/stagefright/MediaBuffer.h>
#include <media/stagefright/MediaErrors.h>
#include <media/stagefright/MetaData.h>
#include <platform/MediaTestHooks.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "support/TestSupport.h"

namespace testsupport {

namespace {

using android::IMediaExtractor;
using android::IMediaSource;
using android::MediaBufferBase;
using android::MetaData;
using android::sp;
using android::status_t;

constexpr const char* kMetadataMime = "application/meta";

// The metadata samples, read in order; a seek goes to the sample closest to its time.
class MetadataSource : public IMediaSource {
public:
    explicit MetadataSource(int32_t count) : mCount(count) {}
    status_t start(MetaData* /*params*/) override { return android::OK; }
    status_t stop() override { return android::OK; }
    sp<MetaData> getFormat() override {
        sp<MetaData> meta = new MetaData;
        meta->setCString(android::kKeyMIMEType, kMetadataMime);
        meta->setInt64(android::kKeyDuration, mCount * PortraitMetadataTrack::kSampleIntervalUs);
        return meta;
    }
    status_t read(MediaBufferBase** buffer, const ReadOptions* options) override {
        *buffer = nullptr;
        std::lock_guard<std::mutex> l(mLock);
        int64_t seekUs = 0;
        ReadOptions::SeekMode mode;
        // The mode is fetched but has no effect on which sample is chosen.
        if (options != nullptr && options->getSeekTo(&seekUs, &mode)) {
            const int64_t step = PortraitMetadataTrack::kSampleIntervalUs;
            // Rounds to the nearest sample, with times below zero taken as zero. If the interval
            // were 100, a seek to 149 would give sample 1 and one to 150 sample 2.
            mNext = static_cast<int32_t>((std::max<int64_t>(seekUs, 0) + step / 2) / step);
        }
        // mNext stays at the end, so further reads give the same result until a seek goes back.
        if (mNext >= mCount) return android::ERROR_END_OF_STREAM;
        auto* out = new android::MediaBuffer(PortraitMetadataTrack::kSampleBytes);
        memcpy(out->data(), "meta", 4);
        // Holds the low eight bits of the sample number, so sample 256 has the same value as
        // sample 0.
        static_cast<uint8_t*>(out->data())[4] = static_cast<uint8_t>(mNext);
        out->meta_data().setInt64(android::kKeyTime, mNext * PortraitMetadataTrack::kSampleIntervalUs);
        out->meta_data().setInt32(android::kKeyIsSyncFrame, 1);
        ++mNext;
        *buffer = out;
        return android::OK;
    }

private:
    const int32_t mCount;
    std::mutex mLock;
    int32_t mNext = 0;
};

// The extractor made, with the metadata track after its own.
class WithMetadataTrack : public IMediaExtractor {
public:
    WithMetadataTrack(const sp<IMediaExtractor>& inner, int32_t count) : mInner(inner), mCount(count) {}
    size_t countTracks() override { return mInner->countTracks() + 1; }
    sp<IMediaSource> getTrack(size_t index) override {
        // The extra track comes last, so the indices of the inner extractor's tracks do not
        // change. Each call makes a new source that starts at sample 0.
        return index == mInner->countTracks() ? new MetadataSource(mCount) : mInner->getTrack(index);
    }
    sp<MetaData> getTrackMetaData(size_t index, uint32_t flags) override {
        return index == mInner->countTracks() ? MetadataSource(mCount).getFormat()
                                              : mInner->getTrackMetaData(index, flags);
    }
    sp<MetaData> getMetaData() override { return mInner->getMetaData(); }
    const char* name() override { return mInner->name(); }

private:
    const sp<IMediaExtractor> mInner;
    const int32_t mCount;
};

}  // namespace

const std::string& portraitClip() {
    static std::string path;
    static std::once_flag once;
    std::call_once(once, [] {
        path = tempDir() + "/portrait.mp4";
        // The -map order fixes the track order: audio, then the videos of 160x120, 672x96 and
        // 160x96. At 30 frames a second -g 15 puts key frames at most half a second apart, and -bf
        // 0 makes decoding order equal display order.
        const std::string command =
            "ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i sine=frequency=440:sample_rate=48000 "
            "-f lavfi -i testsrc2=size=160x120:rate=30 -f lavfi -i testsrc2=size=672x96:rate=30 "
            "-f lavfi -i testsrc2=size=160x96:rate=30 -t 1 -map 0:a -map 1:v -map 2:v -map 3:v -c:v libx264 "
            "-preset veryfast -bf 0 -g 15 -pix_fmt yuv420p -c:a aac -ac 2 " +
            path;
        // A failed run is only reported, not repeated: later calls return the same path.
        if (std::system(command.c_str()) != 0) fprintf(stderr, "portrait clip failed: %s\n", command.c_str());
    });
    return path;
}

PortraitMetadataTrack::PortraitMetadataTrack(int32_t count) {
    // The count is captured by value, because the hook is used after the constructor has returned.
    platform::setExtractorWrapper([count](const sp<android::DataSource>&, const sp<IMediaExtractor>& made) {
        return sp<IMediaExtractor>(new WithMetadataTrack(made, count));
    });
}

PortraitMetadataTrack::~PortraitMetadataTrack() { platform::clearExtractorWrapper(); }

}  // namespace testsupport
