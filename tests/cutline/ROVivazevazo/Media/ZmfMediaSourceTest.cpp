/*
 * Checks which compressed samples ZmfMediaSource lets through for slow-motion clips, by feeding it
 * samples with known times and temporal ids and comparing what comes out. A fake platform track
 * supplies the samples, and a helper builds the item with its regions and rates before it
 * constructs the source, since the drop plan is there to query as soon as the source exists. A
 * second helper reads to the end and collects the times that survive. Later tests use real files:
 * one runs the kept samples through a MediaCodec, another extracts an embedded metadata block.
 */
#include "ROVivazevazo/Media/Track/ZmfMediaSource.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>

#include <media/stagefright/MediaBuffer.h>
#include <media/stagefright/MediaCodec.h>
#include <media/MediaCodecBuffer.h>
#include <media/stagefright/MediaErrors.h>
#include <media/stagefright/Utils.h>
#include <media/stagefright/foundation/ALooper.h>

#include "ROVivazevazo/Media/Track/MediaExtractorWrapper.h"
#include "ROVivazevazo/Media/Track/SpeedTimeGenerator.h"
#include "ROVivazevazo/Media/Track/ZmfInfoParser.h"
#include "ROVivazevazo/Storage/Content.h"
#include "ROVivazevazo/Storage/Item/InputVideoItem.h"
#include "ROVivazevazo/Storage/MediaTrackInfo.h"
#include "ROVivazevazo/Storage/ZMFData.h"
#include "platform/LogCapture.h"
#include "support/TestSupport.h"

namespace ROVivazevazo {
namespace zmf_media_source_test {
namespace {

using android::MediaBufferBase;
using android::sp;
using ReadOptions = android::MediaTrack::ReadOptions;

// Time is in microseconds, while regions and item times are in milliseconds. The temporal id is
// zero-based, 0 being the base layer; the HEVC header stores it plus one.
struct Sample {
    int64_t timeUs;
    int tid;
    bool sync;
};

// A platform track of synthetic samples: a 4-byte length prefix and the NAL unit header that carries the
// temporal id, in buffers of exactly the sample's size. A seek goes to the last sync sample at or before it.
class FakeTrack : public android::IMediaSource {
public:
    // A truncateTo of 0 leaves the samples whole; another value cuts each one to at most that many
    // bytes.
    FakeTrack(std::vector<Sample> samples, int32_t codec, size_t truncateTo = 0)
        : mSamples(std::move(samples)), mCodec(codec), mTruncateTo(truncateTo) {}
    android::status_t start(android::MetaData*) override { return android::OK; }
    android::status_t stop() override { return android::OK; }
    sp<android::MetaData> getFormat() override { return new android::MetaData; }
    android::status_t read(MediaBufferBase** buffer, const ReadOptions* options) override {
        int64_t seekUs = 0;
        ReadOptions::SeekMode mode;
        // The seek is read from the options but not cleared there, so a caller that reuses the
        // same options seeks again on its next read.
        if (options && options->getSeekTo(&seekUs, &mode)) {
            ++seeks;
            // Falls back to the first sample when no sync sample lies at or before the target.
            mNext = 0;
            for (size_t i = 0; i < mSamples.size(); ++i) {
                // The scan runs over the whole list and the last match wins, so the samples must
                // be in ascending time order for this to be the nearest one.
                if (mSamples[i].sync && mSamples[i].timeUs <= seekUs) mNext = i;
            }
        }
        // Reached on the first read when the clip was made without samples, which the tests that
        // look at the plan alone rely on.
        if (mNext >= mSamples.size()) return android::ERROR_END_OF_STREAM;
        const Sample& s = mSamples[mNext++];
        std::vector<uint8_t> bytes = {0, 0, 0, 4};
        if (mCodec == CODEC_TYPE_HEVC) {
            // The NAL unit type sits in bits 1 to 6 of the first byte: 19 (an IDR picture) gives
            // 0x26, 1 (a trailing picture) gives 0x02. The second byte holds temporal_id_plus1, so
            // layer 3 is written as 4.
            bytes.insert(bytes.end(), {static_cast<uint8_t>((s.sync ? 19 : 1) << 1), static_cast<uint8_t>(s.tid + 1)});
        } else {
            // An SVC prefix NAL unit: svc_extension_flag set, temporal_id in the top bits of its third byte.
            bytes.insert(bytes.end(), {0x6e, 0x80, 0x00, static_cast<uint8_t>(s.tid << 5)});
        }
        // The min keeps resize from padding a short sample with zeros. A whole sample has 6 bytes
        // for HEVC and 8 for H.264, so a limit of 5 or 7 cuts off just the byte that holds the
        // temporal id.
        if (mTruncateTo > 0) bytes.resize(std::min(mTruncateTo, bytes.size()));
        auto* b = new android::MediaBuffer(bytes.size());
        memcpy(b->data(), bytes.data(), bytes.size());
        b->meta_data().setInt64(android::kKeyTime, s.timeUs);
        // The key is left out for other samples rather than set to 0.
        if (s.sync) b->meta_data().setInt32(android::kKeyIsSyncFrame, 1);
        *buffer = b;
        // The buffer now belongs to the caller, who must release() it.
        return android::OK;
    }
    int seeks = 0;

private:
    std::vector<Sample> mSamples;
    int32_t mCodec;
    size_t mTruncateTo;
    size_t mNext = 0;
};

// Samples at `fps` from `fromMs` to `toMs`, temporal ids in the dyadic pattern of `layers` layers, a sync sample
// every `syncEvery` samples.
std::vector<Sample> svcSamples(int fps, int64_t fromMs, int64_t toMs, int layers, int syncEvery = 1 << 30) {
    std::vector<Sample> out;
    // Length of one repeat of the pattern: four layers give 8 samples, one layer gives 1, so that
    // every sample is then in layer 0.
    const int gop = 1 << (layers - 1);
    for (int i = 0;; ++i) {
        // Computed from the index instead of adding a rounded step, so the error does not build
        // up: at 240 fps sample 1 is at 4166 us and sample 3 at exactly 12500 us.
        const int64_t t = fromMs * 1000 + static_cast<int64_t>(i) * 1000000 / fps;
        // The end is exclusive: 240 fps from 0 to 500 ms gives 120 samples, the last one at 495833
        // us.
        if (t >= toMs * 1000) break;
        int tid = 0;
        const int pos = i % gop;
        // Position 0 must stay out of the halving loop below, which would never end because 0
        // stays even.
        if (pos != 0) {
            tid = layers - 1;
            // Each factor of two in the position lowers the layer by one. With four layers,
            // position 4 goes 3, 2, 1 and ends in layer 1, position 6 ends in layer 2 and odd
            // positions stay in layer 3, so a group reads 0 3 2 3 1 3 2 3.
            for (int p = pos; p % 2 == 0; p /= 2) --tid;
        }
        out.push_back({t, tid, i % syncEvery == 0});
    }
    return out;
}

struct Clip {
    std::shared_ptr<InputVideoItem> item;
    std::shared_ptr<ZmfMediaSource> source;
    sp<FakeTrack> track;
};

// Regions and endMs are in milliseconds, the samples' times in microseconds. The item must be
// complete before the source is constructed from it, because tests read the drop regions and the
// refusal log before any sample is read.
Clip makeClip(std::vector<Sample> samples, int mode, int capture, int playback, int layers,
              std::vector<Region> regions, int64_t endMs, int32_t codec = CODEC_TYPE_HEVC, size_t truncateTo = 0) {
    Clip c;
    c.item = std::make_shared<InputVideoItem>(std::weak_ptr<MultimediaContext>());
    // The order here is layers, capture, playback, mode, not that of makeClip's own parameters.
    // They are all plain ints, so a swap would compile unnoticed.
    c.item->setZMFData(std::make_shared<ZMFData>(layers, capture, playback, mode));
    c.item->setStartContentTimeMs(0);
    c.item->setEndContentTimeMs(endMs);
    c.item->setDuration(endMs);
    auto info = std::make_shared<VideoTrackInfo>();
    info->mIsVideo = true;
    info->mCodecType = codec;
    c.item->addTrackInfo(info);
    auto list = std::make_shared<RegionList>();
    // Copies each region, including a target frame rate the test has set on it, so the item's list
    // is independent of the caller's objects.
    for (const Region& r : regions) list->push_back(std::make_shared<Region>(r));
    c.item->setRegionList(list);
    c.track = new FakeTrack(std::move(samples), codec, truncateTo);
    c.source = std::make_shared<ZmfMediaSource>(std::vector<sp<android::IMediaSource>>{c.track}, c.item);
    return c;
}

// Content times of every sample the source returns, from the start.
std::vector<int64_t> keptTimes(ZmfMediaSource& source, std::vector<int>* tids = nullptr,
                               const std::vector<Sample>* all = nullptr) {
    std::vector<int64_t> out;
    ReadOptions options;
    for (;;) {
        MediaBufferBase* b = nullptr;
        // Any status but OK ends the loop, so a read error looks like the end of the stream;
        // callers notice it through the missing times.
        if (source.read(&b, &options) != android::OK) break;
        int64_t t = 0;
        b->meta_data().findInt64(android::kKeyTime, &t);
        out.push_back(t);
        if (tids && all) {
            // Samples are matched by time, so the times in the list must be unique; a duplicate
            // would add two ids for one returned sample.
            for (const Sample& s : *all) {
                if (s.timeUs == t) tids->push_back(s.tid);
            }
        }
        b->release();
    }
    return out;
}

// The dropped ids are listed from the top layer down, and the comparison with the plan depends on
// that order.
struct LayerPlanCase {
    float speed;
    std::vector<uint32_t> dropped;
};
class ZmfLayerPlan : public ::testing::TestWithParam<LayerPlanCase> {};

// 240/240 fps, four temporal layers, target 30: the upper layers that go at each speed; reading drops exactly
// their samples.
TEST_P(ZmfLayerPlan, UpperLayersDroppedForTheSpeed) {
    const auto samples = svcSamples(240, 0, 500, 4);
    // The region spans the whole clip, so no gap region is added and the plan has exactly one
    // entry.
    Clip c = makeClip(samples, 12, 240, 240, 4, {Region(0, 500, GetParam().speed)}, 500);
    ASSERT_EQ(1u, c.source->getDropRegions().size());
    EXPECT_EQ(GetParam().dropped, c.source->getDropLayerIds(c.source->getDropRegions()[0]));
    std::vector<int> tids;
    keptTimes(*c.source, &tids, &samples);
    size_t expected = 0;
    for (const Sample& s : samples) {
        const bool dropped = std::find(GetParam().dropped.begin(), GetParam().dropped.end(),
                                       static_cast<uint32_t>(s.tid)) != GetParam().dropped.end();
        expected += dropped ? 0 : 1;
    }
    // The count and the loop below work together: the loop shows that no dropped layer comes
    // through, the count that nothing else went missing. At speed 0.5, layers 0 and 1 remain, 2 of
    // every 8 samples, so 30 of 120.
    EXPECT_EQ(expected, tids.size());
    for (int tid : tids) {
        EXPECT_EQ(GetParam().dropped.end(),
                  std::find(GetParam().dropped.begin(), GetParam().dropped.end(), static_cast<uint32_t>(tid)));
    }
}

// The rate to thin out is 240 times the speed. At 0.5 that is 120 fps, so one sample in four stays
// and layers 3 and 2 go; at 0.125 it is already 30 fps and nothing goes.
INSTANTIATE_TEST_SUITE_P(Speeds, ZmfLayerPlan,
                         ::testing::Values(LayerPlanCase{1.0f, {3, 2, 1}}, LayerPlanCase{0.5f, {3, 2}},
                                           LayerPlanCase{0.25f, {3}}, LayerPlanCase{0.125f, {}}));

// The same plan on H.264 with SVC prefix NAL units.
TEST(ZmfMediaSource, H264PrefixNalUnitsCarryTheLayer) {
    const auto samples = svcSamples(240, 0, 200, 4);
    Clip c = makeClip(samples, 12, 240, 240, 4, {Region(0, 200, 0.25f)}, 200, CODEC_TYPE_AVC);
    // Speed 0.25 plays 240 fps at 60, twice the target, so layer 3, which holds half of the
    // samples, is the one to go.
    std::vector<int> tids;
    keptTimes(*c.source, &tids, &samples);
    EXPECT_FALSE(tids.empty());
    EXPECT_EQ(tids.end(), std::find(tids.begin(), tids.end(), 3));
    EXPECT_NE(tids.end(), std::find(tids.begin(), tids.end(), 2));
}

// In the pattern, true means the sample at that position of the group is dropped.
struct PatternCase {
    int playback;
    float speed;
    std::deque<bool> pattern;
};
class ZmfDropPattern : public ::testing::TestWithParam<PatternCase> {};

// Recordings without temporal layers: 120 fps capture, target 30, gop 4; n drops of every group.
TEST_P(ZmfDropPattern, PatternPerGroup) {
    std::vector<Sample> samples;
    // 8333 us is the spacing of 120 fps. Sample 39 lies at about 325 ms, well inside the region,
    // so no region switch disturbs the pattern.
    for (int i = 0; i < 40; ++i) samples.push_back({i * 8333L, 0, i == 0});
    Clip c = makeClip(samples, 15, 120, GetParam().playback, 1, {Region(0, 1000, GetParam().speed)}, 1000);
    ASSERT_EQ(1u, c.source->getDropRegions().size());
    EXPECT_EQ(GetParam().pattern, c.source->getDropQueue(c.source->getDropRegions()[0]));
    // The pattern cycles over consecutive decisions; the sync sample opens the region.
    const std::vector<int64_t> kept = keptTimes(*c.source);
    std::vector<int64_t> expected;
    for (size_t i = 0; i < samples.size(); ++i) {
        // Holds because the first sample takes position 0 and the pattern runs on without a
        // restart, so a sample's index modulo 4 is its position.
        if (!GetParam().pattern[i % 4]) expected.push_back(samples[i].timeUs);
    }
    EXPECT_EQ(expected, kept);
}

// Dropping 2 of 4 takes 60 fps to 30, and 3 of 4 takes 120 to 30. In the last case 30 fps at speed
// 1.3 plays at 39, and losing 1 of 4 leaves about 29.
INSTANTIATE_TEST_SUITE_P(Drops, ZmfDropPattern,
                         ::testing::Values(PatternCase{60, 1.0f, {false, true, false, true}},     // n = 2
                                           PatternCase{120, 1.0f, {false, true, true, true}},     // n = 3
                                           PatternCase{30, 1.3f, {false, true, false, false}}));  // n = 1

// Mode 1 with a 33 ms interval: a base-layer sample 20 ms before the end of a region that is not the last keeps
// every sample up to the next base-layer sample.
TEST(ZmfMediaSource, KeepsUntilTheBaseLayerNearARegionEnd) {
    std::vector<Sample> samples = {{0, 0, true},      {500000, 0, false}, {504000, 3, false}, {980000, 0, false},
                                   {984000, 3, false}, {988000, 2, false}, {992000, 1, false}, {1016000, 0, false},
                                   {1020000, 3, false}};
    Clip c = makeClip(samples, 12, 240, 240, 4, {Region(0, 1000, 1.0f), Region(1000, 2000, 1.0f)}, 2000);
    platform::ScopedLogCapture logs;
    const std::vector<int64_t> kept = keptTimes(*c.source);
    // The layer 3 sample at 504 ms goes under the normal plan. The base sample at 980 ms is 20 ms
    // from the end, so 984, 988 and 992 ms stay although their layers are in the plan. The base
    // sample at 1016 ms opens the second region, and 1020 ms is dropped again.
    const std::vector<int64_t> expected = {0, 500000, 980000, 984000, 988000, 992000, 1016000};
    EXPECT_EQ(expected, kept);
    EXPECT_TRUE(logs.contains("ZmfMediaSource",
                              "[ZU M/M] shouldStreamDrop do not drop frames as distance(20) to switch is nearby"));
}

struct SwitchCase {
    int mode;
    bool enhancementKept;
};
class ZmfRegionSwitch : public ::testing::TestWithParam<SwitchCase> {};

// An enhancement-layer sample past the region's end keeps the old region's plan; the next base-layer sample
// switches. Super slow motion switches at once.
TEST_P(ZmfRegionSwitch, OnlyAtBaseLayerSamples) {
    // The sample at 900 ms is 100 ms from the region's end, too far for the keep-until-base rule,
    // so the fate of the one at 1002 ms depends on the switch alone.
    std::vector<Sample> samples = {{0, 0, true}, {900000, 0, false}, {1002000, 3, false}, {1010000, 0, false},
                                   {1014000, 3, false}};
    Clip c = makeClip(samples, GetParam().mode, 240, 240, 4, {Region(0, 1000, 1.0f), Region(1000, 2000, 0.125f)}, 2000);
    const std::vector<int64_t> kept = keptTimes(*c.source);
    std::vector<int64_t> expected = {0, 900000};
    if (GetParam().enhancementKept) expected.push_back(1002000);
    // Both stay in either mode: the base sample at 1010 ms has switched to the second region,
    // whose speed of 0.125 brings 240 fps down to 30 and leaves nothing to drop.
    expected.insert(expected.end(), {1010000, 1014000});
    EXPECT_EQ(expected, kept);
}

// In mode 12 the sample at 1002 ms is still judged by the first region, which drops layer 3. In
// mode 7 the second region applies at once and keeps it.
INSTANTIATE_TEST_SUITE_P(Modes, ZmfRegionSwitch, ::testing::Values(SwitchCase{12, false}, SwitchCase{7, true}));

// Time that no region covers gets a drop region of its own at normal speed: before the first
// region, between two, and from the last one to the end of the clip. The track is empty because
// only the plan is examined.
TEST(ZmfMediaSource, GapRegionsBetweenAndAfterTheRegions) {
    Clip c = makeClip({}, 1, 240, 240, 4, {Region(1000, 2000, 0.5f), Region(3000, 4000, 0.5f)}, 6000);
    const auto& regions = c.source->getDropRegions();
    ASSERT_EQ(5u, regions.size());
    const int64_t spans[5][2] = {{0, 1000}, {1000, 2000}, {2000, 3000}, {3000, 4000}, {4000, 6000}};
    for (size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(spans[i][0], regions[i]->getStartTime()) << i;
        EXPECT_EQ(spans[i][1], regions[i]->getEndTime()) << i;
    }
    EXPECT_EQ(1.0f, regions[0]->getSpeed());
    // A gap of 240 fps at 30: seven of eight samples go, the three upper layers.
    EXPECT_EQ((std::vector<uint32_t>{3, 2, 1}), c.source->getDropLayerIds(regions[2]));
    // The 30 ms hole between 2000 and 2030 ms gets no region, and its neighbours are not stretched
    // over it: the third entry still starts at 2030. The last region ends with the clip, so
    // nothing follows it.
    Clip narrow = makeClip({}, 1, 240, 240, 4, {Region(1000, 2000, 0.5f), Region(2030, 3000, 0.5f)}, 3000);
    ASSERT_EQ(3u, narrow.source->getDropRegions().size());
    EXPECT_EQ(2030, narrow.source->getDropRegions()[2]->getStartTime());
}

// A half-speed region of a 120 fps capture plays at 15; the item's own records and rates stay as they were.
TEST(ZmfMediaSource, HalfSpeedOf120FpsTargetsFifteenWithoutTouchingTheItem) {
    // The playback rate of 100 differs from the capture rate of 120 so that a rate written back
    // into the item would show in the checks below.
    Clip c = makeClip({}, 12, 120, 100, 4, {Region(0, 1000, 0.5f)}, 1000);
    ASSERT_EQ(1u, c.source->getDropRegions().size());
    EXPECT_EQ(15, c.source->getDropRegions()[0]->getTargetFrameRate());
    EXPECT_EQ(30, c.item->getRegionList()->at(0)->getTargetFrameRate());
    EXPECT_TRUE(c.item->getRegionList()->at(0)->isFirstEntry());
    EXPECT_EQ(100, c.item->getZmfData()->getFrameRate());
    // A rebuild (seek) gives the same plan.
    ReadOptions seek;
    // With an empty track the read reports the end of the stream and leaves no buffer to release,
    // but the seek has been handled by then. A target still at 15 shows that the halving is not
    // applied a second time.
    seek.setSeekTo(0);
    MediaBufferBase* b = nullptr;
    ASSERT_EQ(android::ERROR_END_OF_STREAM, c.source->read(&b, &seek));
    EXPECT_EQ(15, c.source->getDropRegions()[0]->getTargetFrameRate());
    EXPECT_EQ(100, c.item->getZmfData()->getFrameRate());
}

// After a seek the plan starts again: the sample at the seek point is decided afresh (kept, opening its region)
// and the seek request stays in the options for the decoder to clear.
TEST(ZmfMediaSource, SeekRebuildsThePlanAndDecidesAgain) {
    std::vector<Sample> samples;
    for (int i = 0; i < 16; ++i) samples.push_back({i * 8333L, 0, i % 4 == 0});
    // At these rates the pattern keeps one sample and drops three.
    Clip c = makeClip(samples, 15, 120, 120, 1, {Region(0, 1000, 1.0f)}, 1000);
    ReadOptions none;
    MediaBufferBase* b = nullptr;
    ASSERT_EQ(android::OK, c.source->read(&b, &none));  // sample 0 kept, the pattern moves on to "drop"
    b->release();
    ReadOptions seek;
    // 33332 us is exactly sample 4, a sync sample. Had the old pattern run on, samples 4, 5 and 6
    // would be dropped and sample 7 returned.
    seek.setSeekTo(4 * 8333L);
    platform::ScopedLogCapture logs;
    ASSERT_EQ(android::OK, c.source->read(&b, &seek));
    int64_t t = 0;
    b->meta_data().findInt64(android::kKeyTime, &t);
    b->release();
    EXPECT_EQ(4 * 8333L, t);
    int64_t seekUs = 0;
    ReadOptions::SeekMode mode;
    // The caller therefore has to clear the seek itself after a successful read, as the decoding
    // loop further down does.
    EXPECT_TRUE(seek.getSeekTo(&seekUs, &mode));
    EXPECT_TRUE(logs.contains("ZmfMediaSource", "[ZU M/M] read SEEK operation seekTimeUs:33332"));
}

struct ShortCase {
    int32_t codec;
    size_t bytes;
};
class ZmfShortSamples : public ::testing::TestWithParam<ShortCase> {};

// Samples too short for the header bits are read within their bytes and count as the base layer.
TEST_P(ZmfShortSamples, AreBaseLayer) {
    const auto samples = svcSamples(240, 0, 100, 4);
    Clip c = makeClip(samples, 12, 240, 240, 4, {Region(0, 100, 1.0f)}, 100, GetParam().codec, GetParam().bytes);
    // The plan for this region drops layers 3, 2 and 1, so all 24 samples can come through only if
    // each of them counts as layer 0.
    EXPECT_EQ(samples.size(), keptTimes(*c.source).size());
}

// For HEVC, 5 bytes lack the second header byte and 1 byte is not even a whole length prefix. For
// H.264, 7 bytes lack the temporal id and 4 hold the prefix alone.
INSTANTIATE_TEST_SUITE_P(Bytes, ZmfShortSamples,
                         ::testing::Values(ShortCase{CODEC_TYPE_HEVC, 5}, ShortCase{CODEC_TYPE_HEVC, 1},
                                           ShortCase{CODEC_TYPE_AVC, 7}, ShortCase{CODEC_TYPE_AVC, 4}));

TEST(ZmfMediaSource, LayerIdOfHeaders) {
    // The low three bits of the last byte are temporal_id_plus1, here 3, so the layer is 2.
    const uint8_t h265[] = {0, 0, 0, 2, 0x02, 0x03};
    EXPECT_EQ(2, ZmfMediaSource::getSvcLayerID(h265, sizeof h265, CODEC_TYPE_HEVC));
    // Taking one from 0 would give -1; the result must be 0 instead.
    const uint8_t h265Zero[] = {0, 0, 0, 2, 0x02, 0x00};  // temporal_id_plus1 0
    EXPECT_EQ(0, ZmfMediaSource::getSvcLayerID(h265Zero, sizeof h265Zero, CODEC_TYPE_HEVC));
    // 0x06 is NAL unit type 6, not the prefix type 14, so the set bits after it must not be read
    // as a layer.
    const uint8_t sei[] = {0, 0, 0, 2, 0x06, 0xff, 0xff, 0xff};
    EXPECT_EQ(0, ZmfMediaSource::getSvcLayerID(sei, sizeof sei, CODEC_TYPE_AVC));
    // The type is 14 but the extension flag is clear, so the 7 in the top bits of the last byte is
    // ignored.
    const uint8_t prefixWithoutSvc[] = {0, 0, 0, 4, 0x0e, 0x00, 0x00, 0xe0};
    EXPECT_EQ(0, ZmfMediaSource::getSvcLayerID(prefixWithoutSvc, sizeof prefixWithoutSvc, CODEC_TYPE_AVC));
    // With the flag set, the last byte counts: 0xa0 >> 5 is 5.
    const uint8_t prefix[] = {0, 0, 0, 4, 0x0e, 0x80, 0x00, 0xa0};
    EXPECT_EQ(5, ZmfMediaSource::getSvcLayerID(prefix, sizeof prefix, CODEC_TYPE_AVC));
    platform::ScopedLogCapture logs;
    EXPECT_EQ(0, ZmfMediaSource::getSvcLayerID(prefix, sizeof prefix, CODEC_TYPE_VP9));
    EXPECT_TRUE(logs.contains("ZmfMediaSource",
                              "[ZU M/M] getSvcLayerID unsupported codec type for SlowMotion Content. codec type = 32"));
}

// The name becomes the suffix of the test's name, so it must be unique and made of letters, digits
// or underscores, as gtest demands.
struct BadCase {
    const char* name;
    int capture;
    int playback;
    float speed;
    int target;
};
class ZmfBadProject : public ::testing::TestWithParam<BadCase> {};

// Values the source cannot serve are refused with a log; the clip plays without drops.
TEST_P(ZmfBadProject, PlaysWithoutDrops) {
    const BadCase& b = GetParam();
    Region r(0, 500, b.speed);
    // Set before makeClip, which copies the region together with this target.
    r.setTargetFrameRate(b.target);
    const auto samples = svcSamples(240, 0, 500, 4);
    // Must be in place before makeClip, because the refusal is logged while the source is
    // constructed.
    platform::ScopedLogCapture logs;
    Clip c = makeClip(samples, 12, b.capture, b.playback, 4, {r}, 500);
    EXPECT_TRUE(logs.containsSubstring("ZmfMediaSource", "no frame is dropped"));
    EXPECT_TRUE(c.source->getDropRegions().empty());
    EXPECT_EQ(samples.size(), keptTimes(*c.source).size());
}

INSTANTIATE_TEST_SUITE_P(Values, ZmfBadProject,
                         ::testing::Values(BadCase{"targetZero", 240, 240, 1.0f, 0},
                                           BadCase{"captureBelow30", 24, 24, 1.0f, 30},
                                           BadCase{"speedZero", 240, 240, 0.0f, 30},
                                           BadCase{"speedNegative", 240, 240, -0.5f, 30}),
                         [](const ::testing::TestParamInfo<BadCase>& p) { return std::string(p.param.name); });

// Mode 0 turns the plan off: the same rates and speed in mode 12 would drop three of the four
// layers.
TEST(ZmfMediaSource, WithoutExtensionDataPlaysEverySample) {
    const auto samples = svcSamples(240, 0, 100, 4);
    Clip c = makeClip(samples, 0, 240, 240, 4, {Region(0, 100, 1.0f)}, 100);
    EXPECT_EQ(samples.size(), keptTimes(*c.source).size());
}

// A clip from x265 with two temporal layers: where the plan drops layer 1, exactly the layer-1 samples go, and the
// kept ones decode.
TEST(ZmfMediaSource, RealClipDropsLayerOneAndTheRestDecodes) {
    const std::string path = testsupport::testMedia("hevc_svc2_zmf.mp4");
    // The layer of every sample, straight from the file.
    MediaExtractorWrapper raw;
    // A separate extractor, so that reading the file to its end here does not move the position of
    // the track the source reads later.
    ASSERT_TRUE(raw.create(path, "video/", 0, 0, -1));
    ASSERT_EQ(android::OK, raw.getTrack()->start());
    std::vector<std::pair<int64_t, int>> all;
    for (;;) {
        MediaBufferBase* b = nullptr;
        if (raw.getTrack()->read(&b) != android::OK) break;
        int64_t t = 0;
        b->meta_data().findInt64(android::kKeyTime, &t);
        // The sample starts at the buffer's range offset, not necessarily at the start of its
        // memory.
        all.emplace_back(t, ZmfMediaSource::getSvcLayerID(static_cast<const uint8_t*>(b->data()) + b->range_offset(),
                                                          b->range_length(), CODEC_TYPE_HEVC));
        b->release();
    }
    raw.getTrack()->stop();
    size_t layerOne = 0;
    for (const auto& s : all) layerOne += s.second == 1;
    // Without a layer 1 sample in the file, the comparison at the end would pass even if nothing
    // were ever dropped.
    ASSERT_GT(layerOne, 0u);

    auto item = std::make_shared<InputVideoItem>(std::weak_ptr<MultimediaContext>());
    auto content = std::make_shared<Video>();
    content->setFilePath(path);
    item->setContent(content);
    item->setStartContentTimeMs(0);
    item->setEndContentTimeMs(1000);
    item->setDuration(1000);
    auto info = std::make_shared<VideoTrackInfo>();
    info->mIsVideo = true;
    info->mCodecType = CODEC_TYPE_HEVC;
    item->addTrackInfo(info);
    // Two layers at 60 fps with a target of 30: every second sample has to go, which is layer 1.
    item->setZMFData(std::make_shared<ZMFData>(2, 60, 60, 12));
    auto regions = std::make_shared<RegionList>();
    regions->push_back(std::make_shared<Region>(0, 1000, 1.0f));
    item->setRegionList(regions);
    MediaExtractorWrapper extractor;
    ASSERT_TRUE(extractor.create(path, "video/", 0, 0, -1));
    auto source = Source::Create(Source::kZmf, {extractor.getTrack()}, item);
    ASSERT_NE(nullptr, source);
    source->setSpeedTimeGenerator(std::make_shared<SpeedTimeGenerator>(item));
    ASSERT_EQ(android::OK, source->start());

    // MediaCodec does its work through messages on this looper, so it has to run even though the
    // buffers are dequeued synchronously below.
    sp<android::ALooper> looper = new android::ALooper;
    looper->start();
    sp<android::AMessage> format;
    ASSERT_EQ(android::OK, android::convertMetaDataToMessage(source->getFormat(), &format));
    sp<android::MediaCodec> codec = android::MediaCodec::CreateByType(looper, android::AString("video/hevc"), false);
    ASSERT_NE(nullptr, codec);
    ASSERT_EQ(android::OK, codec->configure(format, nullptr, nullptr, 0));
    ASSERT_EQ(android::OK, codec->start());

    ReadOptions options;
    options.setSeekTo(0, ReadOptions::SEEK_PREVIOUS_SYNC);
    std::vector<int64_t> kept;
    bool inputDone = false;
    size_t decoded = 0;
    // A stalled codec then fails the check for the end of stream instead of hanging the test.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    bool eos = false;
    while (!eos && std::chrono::steady_clock::now() < deadline) {
        size_t index;
        // The flag is tested first, so no input buffer is taken once the end has been queued. The
        // wait of 10000 us also paces the loop, since the output is polled without waiting.
        if (!inputDone && codec->dequeueInputBuffer(&index, 10000) == android::OK) {
            sp<android::MediaCodecBuffer> in;
            ASSERT_EQ(android::OK, codec->getInputBuffer(index, &in));
            MediaBufferBase* b = nullptr;
            if (source->read(&b, &options) != android::OK) {
                codec->queueInputBuffer(index, 0, 0, 0, android::MediaCodec::BUFFER_FLAG_EOS);
                inputDone = true;
            } else {
                // Left set, the seek would be carried out at every read and return the first
                // sample over and over.
                options.clearSeekTo();
                int64_t t = 0;
                b->meta_data().findInt64(android::kKeyTime, &t);
                kept.push_back(t);
                ASSERT_GE(in->capacity(), b->range_length());
                memcpy(in->data(), static_cast<const uint8_t*>(b->data()) + b->range_offset(), b->range_length());
                ASSERT_EQ(android::OK, codec->queueInputBuffer(index, 0, b->range_length(), t, 0));
                b->release();
            }
        }
        size_t offset, size;
        int64_t t;
        uint32_t flags;
        // Other results, such as no output yet or a changed format, simply lead to another round.
        if (codec->dequeueOutputBuffer(&index, &offset, &size, &t, &flags, 0) == android::OK) {
            if (flags & android::MediaCodec::BUFFER_FLAG_EOS) {
                eos = true;
            } else {
                ++decoded;
            }
            // Goes back without rendering; a codec whose output buffers are all held would stop
            // decoding.
            codec->releaseOutputBuffer(index);
        }
    }
    // The release is itself a message to the looper, so the looper is stopped after it.
    codec->release();
    looper->stop();
    source->stop();

    std::vector<int64_t> expected;
    for (const auto& s : all) {
        if (s.second != 1) expected.push_back(s.first);
    }
    // Samples arrive in decoding order, where times may jump back, so both lists are sorted and
    // compared by content.
    std::sort(kept.begin(), kept.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(expected, kept);
    EXPECT_TRUE(eos);
    // One decoded frame for every sample fed in shows that no kept sample depended on a dropped
    // one.
    EXPECT_EQ(kept.size(), decoded);
}

// The block comes back through the pointer argument and its length as the return value. The string
// is built from that length, so no terminating zero is assumed. A file without the block gives 0
// and leaves the pointer null.
TEST(ZmfInfoParser, PortraitMetadataBlockOfTheClip) {
    char* data = nullptr;
    const int32_t n = ZmfInfoParser::extractNativeZMFData(testsupport::testMedia("hevc_svc2_zmf.mp4").c_str(), data);
    ASSERT_EQ(24, n);
    EXPECT_EQ("portrait-meta-0123456789", std::string(data, static_cast<size_t>(n)));
    char* none = nullptr;
    EXPECT_EQ(0, ZmfInfoParser::extractNativeZMFData(testsupport::testMedia("hevc_main.mp4").c_str(), none));
    EXPECT_EQ(nullptr, none);
}

}  // namespace
}  // namespace zmf_media_source_test
}  // namespace ROVivazevazo
