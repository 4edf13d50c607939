/*
 * Runs the source that strings intro, bodies and outro into one stream, with fake fragments in
 * place of files. Each fake sample carries its fragment's id and a time counted from the
 * fragment's start, so what comes out shows both which fragment played and whether its time was
 * moved to item time. A test builds the item and source together, calls start, then reads until
 * the source ends; a flush request between samples marks the change to the next fragment.
 */
#include "ROVivazevazo/Media/Track/BgmMediaSource.h"

#include <gtest/gtest.h>

#include <media/stagefright/MediaBuffer.h>
#include <media/stagefright/MediaErrors.h>

#include "ROVivazevazo/Storage/Content.h"
#include "ROVivazevazo/Storage/Item/InputAudioItem.h"
#include "platform/LogCapture.h"

namespace ROVivazevazo {
namespace bgm_media_source_test {
namespace {

using android::MediaBufferBase;
using android::sp;
using ReadOptions = android::MediaTrack::ReadOptions;

// Samples a whole second apart keep the times easy to add up, and the durations used here are
// whole seconds.
constexpr int64_t kStepUs = 1000000;

// A fragment file: one sample per second from 0 to its length, each sample's byte naming the fragment.
class FakeFragment : public android::IMediaSource {
public:
    FakeFragment(uint8_t id, int64_t lengthUs) : mId(id), mLengthUs(lengthUs) {}
    android::status_t start(android::MetaData*) override { return android::OK; }
    android::status_t stop() override { return android::OK; }
    sp<android::MetaData> getFormat() override { return new android::MetaData; }
    android::status_t read(MediaBufferBase** buffer, const ReadOptions* options) override {
        int64_t seekUs = 0;
        ReadOptions::SeekMode mode;
        // A seek goes back to the sample at or before the time, whatever the mode: 5.5 s gives the
        // sample at 5 s.
        if (options && options->getSeekTo(&seekUs, &mode)) mNextUs = seekUs / kStepUs * kStepUs;
        // At the end no buffer is handed out and the position stays at the end, so later reads
        // fail as well until a seek.
        if (mNextUs >= mLengthUs) return android::ERROR_END_OF_STREAM;
        // The caller owns the sample and has to release it.
        auto* b = new android::MediaBuffer(1);
        static_cast<uint8_t*>(b->data())[0] = mId;
        b->meta_data().setInt64(android::kKeyTime, mNextUs);
        mNextUs += kStepUs;
        *buffer = b;
        return android::OK;
    }

private:
    uint8_t mId;
    int64_t mLengthUs;
    // start does not rewind this. A body that plays again in a later cycle begins anew because the
    // source seeks it; otherwise it would report its end at once.
    int64_t mNextUs = 0;
};

struct Bgm {
    std::shared_ptr<InputFragmentAudioItem> item;
    std::shared_ptr<BgmMediaSource> source;
};

// Intro 5 s, bodies 10/12/8 s, outro 5 s; `count` body plays.
Bgm makeBgm(int32_t count, bool outro, int64_t durationMs, std::vector<int64_t> bodies = {10000, 12000, 8000}) {
    Bgm b;
    b.item = std::make_shared<InputFragmentAudioItem>(std::weak_ptr<MultimediaContext>());
    auto content = std::make_shared<FragmentAudio>();
    content->setIntroDuration(5000);
    content->setOutroDuration(5000);
    // The durations can be varied, but three body tracks are always made below, so a shorter list
    // gives an item that does not fit its tracks.
    content->setBodyDurations(std::make_shared<std::vector<int64_t>>(bodies));
    b.item->setContent(content);
    b.item->setBodyFragmentCount(count);
    b.item->setEnableOutro(outro);
    b.item->setDuration(durationMs);
    // The position is the track index: 0 is the intro, 1 to 3 the bodies, 4 the outro, and the ids
    // in the samples follow it.
    std::vector<sp<android::IMediaSource>> tracks = {new FakeFragment(0, 5000000)};
    for (size_t k = 0; k < 3; ++k) tracks.push_back(new FakeFragment(static_cast<uint8_t>(k + 1), (k == 0 ? 10 : k == 1 ? 12 : 8) * kStepUs));
    tracks.push_back(new FakeFragment(4, 5000000));
    b.source = std::static_pointer_cast<BgmMediaSource>(Source::Create(Source::kFragmentBgm, tracks, b.item));
    return b;
}

struct Played {
    std::vector<int> order;        // fragment ids as they start
    std::vector<int64_t> starts;   // item time of each fragment's first sample
    int flushes = 0;
};

// Reads without a seek, so it goes on from wherever the source stands. A fragment is recorded at
// its first sample after a flush request, and any other error ends the run.
Played play(BgmMediaSource& source) {
    Played p;
    ReadOptions options;
    bool fragmentStarts = true;
    // The limit ends the loop if a source keeps answering without ever reporting its end.
    for (int guard = 0; guard < 1000; ++guard) {
        MediaBufferBase* sample = nullptr;
        const android::status_t err = source.read(&sample, &options);
        if (err == Source::kInfoFlushNeeded) {
            ++p.flushes;
            fragmentStarts = true;
            continue;
        }
        if (err != android::OK) break;
        if (fragmentStarts) {
            int64_t t = 0;
            sample->meta_data().findInt64(android::kKeyTime, &t);
            p.order.push_back(static_cast<uint8_t*>(sample->data())[0]);
            p.starts.push_back(t);
            fragmentStarts = false;
        }
        sample->release();
    }
    return p;
}

TEST(BgmMediaSource, PlaysIntroBodyCyclesAndOutro) {
    Bgm b = makeBgm(7, true, 80000);
    ASSERT_EQ(android::OK, b.source->start());
    // The intro's 5 s, two full cycles of 30 s and a seventh body of 10 s add up to 75 s; the
    // outro then fills the item to 80 s.
    EXPECT_EQ(75000000, b.source->getBodyEndTimeUs());
    Played p = play(*b.source);
    EXPECT_EQ((std::vector<int>{0, 1, 2, 3, 1, 2, 3, 1, 4}), p.order);
    ASSERT_EQ(9u, p.starts.size());
    EXPECT_EQ((std::vector<int64_t>{0, 5000000, 15000000, 27000000, 35000000, 45000000, 57000000, 65000000, 75000000}),
              p.starts);
}

// Two bodies are less than one cycle, so the third is left out: 5 + 10 + 12 puts the outro at 27
// s. An item of 40 s has room for it.
TEST(BgmMediaSource, PartialCycleOnlyAndItemDurationCut) {
    Bgm b = makeBgm(2, true, 24000);
    ASSERT_EQ(android::OK, b.source->start());
    platform::ScopedLogCapture logs;
    Played p = play(*b.source);
    EXPECT_EQ((std::vector<int>{0, 1, 2}), p.order);  // the outro at 27 s lies past the item's 24 s
    EXPECT_TRUE(logs.containsSubstring("BgmMediaSource", "Video EOS met before BGM track's absolute EOS"));
    Bgm full = makeBgm(2, true, 40000);
    ASSERT_EQ(android::OK, full.source->start());
    EXPECT_EQ((std::vector<int>{0, 1, 2, 4}), play(*full.source).order);
}

TEST(BgmMediaSource, SeekIntoTheSecondCycle) {
    Bgm b = makeBgm(7, true, 80000);
    ASSERT_EQ(android::OK, b.source->start());
    ReadOptions seek;
    // The second cycle starts at 35 s and its second body at 45 s, so 50 s lies 5 s into that
    // body: offset 45000000 and track index 2.
    seek.setSeekTo(50000000, ReadOptions::SEEK_CLOSEST_SYNC);
    MediaBufferBase* sample = nullptr;
    ASSERT_EQ(android::OK, b.source->read(&sample, &seek));
    int64_t t = 0;
    sample->meta_data().findInt64(android::kKeyTime, &t);
    EXPECT_EQ(2, static_cast<uint8_t*>(sample->data())[0]);  // body b1
    sample->release();
    EXPECT_EQ(50000000, t);
    EXPECT_EQ(45000000, b.source->getOffsetTimeUs());
    EXPECT_EQ(2, b.source->getCurrentIndex());
    EXPECT_EQ(0, b.source->getCurrentBodyCycle());
    EXPECT_EQ(3, b.source->getGuaranteeBodyCycleIndex());
    // From there: b1, b2, b0, outro.
    Played rest = play(*b.source);
    // The sample at 50 s is already consumed, so the rest starts in the middle of the same body,
    // which is why 2 comes first again.
    EXPECT_EQ((std::vector<int>{2, 3, 1, 4}), rest.order);
}

TEST(BgmMediaSource, BadItemsAreRefused) {
    EXPECT_EQ(android::BAD_VALUE, makeBgm(7, true, 0).source->start());
    // Two durations for three body tracks are refused at start, just like an item without length.
    EXPECT_EQ(android::BAD_VALUE, makeBgm(7, true, 80000, {10000, 12000}).source->start());
    Bgm none = makeBgm(7, true, 0);
    MediaBufferBase* sample = nullptr;
    ReadOptions options;
    // The result is ignored because the read is what counts: after a refused start it must fail
    // too.
    none.source->start();
    EXPECT_NE(android::OK, none.source->read(&sample, &options));
}

}  // namespace
}  // namespace bgm_media_source_test
}  // namespace ROVivazevazo
