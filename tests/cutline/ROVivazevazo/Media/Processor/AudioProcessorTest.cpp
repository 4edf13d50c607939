// The audio processor with real audio tracks over WAV tones, its pipe chain and pool, drained on the test thread.
#include "ROVivazevazo/Media/Processor/AudioProcessor.h"

#include <gtest/gtest.h>
#include <platform/LogCapture.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "ROVivazevazo/Common/MultimediaContext.h"
#include "ROVivazevazo/Media/Dispatch/AudioBufferPool.h"
#include "ROVivazevazo/Storage/AudioSegment.h"
#include "ROVivazevazo/Storage/Content.h"
#include "ROVivazevazo/Storage/InputMediaLayer.h"
#include "ROVivazevazo/Storage/Item/InputAudioItem.h"
#include "VUVurevoruvo/TaskBuffer.h"
#include "support/TestSupport.h"

namespace ROVivazevazo {
namespace audio_processor_test {
namespace {

using VUVurevoruvo::TaskBuffer;

// The 16-bit samples of a WAV file's data chunk.
std::vector<int16_t> wavSamples(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Skips the 12-byte RIFF header; the chunks follow it.
    size_t pos = 12;
    while (pos + 8 <= bytes.size()) {
        // memcpy reads the size without needing alignment and takes the file's little-endian bytes
        // as they are, so the host must be little-endian too.
        uint32_t size = 0;
        std::memcpy(&size, &bytes[pos + 4], 4);
        if (std::memcmp(&bytes[pos], "data", 4) == 0) {
            // The size is capped at the bytes really present, so a header that promises more than
            // the file holds does not cause a read past the end. An odd last byte is dropped.
            std::vector<int16_t> samples(std::min<size_t>(size, bytes.size() - pos - 8) / 2);
            std::memcpy(samples.data(), &bytes[pos + 8], samples.size() * 2);
            return samples;
        }
        // RIFF chunks are padded to an even length: a chunk of 5 bytes advances by 8 + 5 + 1 = 14.
        pos += 8 + size + (size & 1);
    }
    // Reached when the file could not be opened or has no data chunk.
    return {};
}

// Makes a one-second cut from the start of a clip. The clip may be longer; only content time 0 to
// 1000 ms is used, which at 48 kHz stereo is 96,000 samples or 192,000 bytes.
std::shared_ptr<InputAudioItem> toneItem(const std::shared_ptr<MultimediaContext>& context, int id,
                                         const std::string& clip, int64_t absoluteMs, bool last) {
    auto item = std::make_shared<InputAudioItem>(context);
    auto content = std::make_shared<Audio>();
    content->setFilePath(testsupport::testMedia(clip));
    content->setSampleRate(48000);
    content->setChannelCount(2);
    content->setPcmSize(2);
    item->setContent(content);
    item->setID(id);
    item->setStartContentTimeMs(0);
    item->setEndContentTimeMs(1000);
    item->setDuration(1000);
    item->updateAbsoluteTime(absoluteMs);
    item->setLastItem(last);
    return item;
}

// A layer of two touching one-second tones with the processor that plays it into a pool. Call
// play() once, then take buffers; unless they are released the pool fills up and the processor
// stalls.
struct ToneLayer {
    std::shared_ptr<MultimediaContext> context = std::make_shared<MultimediaContext>();
    std::shared_ptr<InputAudioLayer> layer = std::make_shared<InputAudioLayer>();
    std::shared_ptr<AudioBufferPool> pool = std::make_shared<AudioBufferPool>();
    std::shared_ptr<MediaProcessor> processor;

    // lastIsLast false: the layer's last item is not marked as its last, so the layer never ends.
    explicit ToneLayer(bool lastIsLast = true) {
        context->initialize();
        layer->setID(3);
        // The second tone starts at 1000 ms, exactly where the first one ends, so no silence
        // belongs between them.
        std::vector<std::shared_ptr<InputMediaItem>> items{toneItem(context, 1, "pcm_stereo.wav", 0, false),
                                                           toneItem(context, 2, "tone1k_10s.wav", 1000, lastIsLast)};
        for (auto& item : items) item->setParent(layer);
        layer->addMediaItem({items.begin(), items.end()}, -1);
        processor = MediaProcessor::Create(MediaProcessor::kProcessorAudio, context, layer, 0, {}, nullptr, pool);
    }
    // The processor is stopped before it is released, while the pool, layer and context it works
    // with are still alive.
    ~ToneLayer() {
        processor->stop();
        processor.reset();
    }
    // The order matters: initialize, prepare, seek, start. A failed ASSERT leaves only this
    // function, so the calling test carries on and fails at its later checks.
    void play(int64_t fromMs = 0) {
        ASSERT_EQ(processor->initialize(), 0);
        processor->prepare();
        ASSERT_EQ(processor->seekTo(fromMs, static_cast<SeekMode>(3)), 0);
        processor->start();
    }
    // Takes every buffer up to the pool's end of stream (bounded); the sizes of the buffers read.
    std::vector<uint32_t> drain(std::vector<int16_t>* pcm) {
        std::vector<uint32_t> sizes;
        bool ended = false;
        testsupport::waitUntil([&] {
            AudioBufferPool::Buffer buffer;
            int err;
            // A non-zero result ends only this round: either nothing is ready yet and waitUntil
            // calls again, or the stream has ended.
            while ((err = pool->acquireBuffer(&buffer)) == 0) {
                sizes.push_back(buffer->size());
                // The valid bytes begin at offset(), which need not be the start of the block.
                const auto* begin = reinterpret_cast<const int16_t*>(buffer->data() + buffer->offset());
                pcm->insert(pcm->end(), begin, begin + buffer->size() / 2);
                // Released only after the copy, since the pool may hand the block out again. The
                // release also gives the waiting processor room to produce.
                pool->releaseBuffer(buffer);
            }
            ended = err == AudioBufferPool::kEndOfStream;
            return ended;
        });
        EXPECT_TRUE(ended) << "the layer ends with the end-of-stream buffer";
        return sizes;
    }
};

TEST(AudioProcessor, TwoTonesBackToBackInFullBuffers) {
    platform::ScopedLogCapture logs;
    ToneLayer rig;
    rig.play();
    std::vector<int16_t> pcm;
    const auto sizes = rig.drain(&pcm);

    auto expected = wavSamples(testsupport::testMedia("pcm_stereo.wav"));
    // Cuts the clip to the second that the item plays: 48,000 frames of two channels.
    expected.resize(48000 * 2);
    auto second = wavSamples(testsupport::testMedia("tone1k_10s.wav"));
    expected.insert(expected.end(), second.begin(), second.begin() + 48000 * 2);
    ASSERT_EQ(pcm.size(), expected.size());
    // A plain comparison keeps a failure message from listing 192,000 samples.
    EXPECT_TRUE(pcm == expected) << "sample-exact, no gap at the item boundary";
    // 384,000 bytes: 93 full buffers and the layer's last 3,072 bytes.
    ASSERT_EQ(sizes.size(), 94u);
    // The last buffer is left out because it alone may be short. 93 * 4096 = 380,928, which leaves
    // 3,072 of the 384,000 bytes.
    for (size_t i = 0; i + 1 < sizes.size(); ++i) EXPECT_EQ(sizes[i], 4096u) << i;
    EXPECT_EQ(sizes.back(), 384000u % 4096u);
    // The first tone ends 3,584 bytes into buffer 46, which the second one completes.
    EXPECT_TRUE(logs.containsSubstring("AudioProcessor", "Combine 4096 Buffer"));
    EXPECT_TRUE(logs.containsSubstring("AudioProcessor", "Post EOS"));
}

TEST(AudioProcessor, StaleProduceTasksAreDroppedAfterPauseAndSeek) {
    platform::ScopedLogCapture logs;
    ToneLayer rig;
    rig.play();
    // The pool fills (five buffers) and the processor waits for room in 10 ms steps.
    ASSERT_TRUE(testsupport::waitUntil([&] { return logs.containsSubstring("AudioProcessor", "outputBuffer time"); }));
    // Produce tasks posted by the first start may still be queued here. Each carries its
    // generation, so after the pause and seek it can be told from current work.
    rig.processor->pause();
    ASSERT_EQ(rig.processor->seekTo(500, static_cast<SeekMode>(3)), 0);
    EXPECT_TRUE(testsupport::waitUntil(
        [&] { return logs.containsSubstring("AudioProcessor", "generation is mismatched"); }));
    // Checked only after the log shows that an old task was handled. It also shows that the
    // buffers filled from position 0 are no longer offered; otherwise they would play ahead of the
    // new position.
    EXPECT_FALSE(rig.pool->hasAcquirableBuffer()) << "nothing is produced before the next start";
    rig.processor->start();
    std::vector<int16_t> pcm;
    rig.drain(&pcm);
    // From 0.5 s: the first tone's second half, then the second tone.
    auto first = wavSamples(testsupport::testMedia("pcm_stereo.wav"));
    auto second = wavSamples(testsupport::testMedia("tone1k_10s.wav"));
    // 0.5 s is 24,000 frames or 48,000 samples. With the second tone's 96,000, the drained sound
    // is 144,000 samples.
    std::vector<int16_t> expected(first.begin() + 24000 * 2, first.begin() + 48000 * 2);
    expected.insert(expected.end(), second.begin(), second.begin() + 48000 * 2);
    ASSERT_EQ(pcm.size(), expected.size());
    EXPECT_TRUE(pcm == expected);
}

// Once the last item's sound is out and nothing else can come (a layer that does not end), the processor looks
// again every retry delay instead of turning at once.
TEST(AudioProcessor, ALayerThatDoesNotEndWaitsBetweenTurns) {
    platform::ScopedLogCapture logs;
    ToneLayer rig(false);
    rig.play();
    // Both tones in full buffers; the partial last one waits for more sound.
    size_t bytes = 0;
    const bool drained = testsupport::waitUntil(
        [&] {
            AudioBufferPool::Buffer buffer;
            // Takes all that is ready in each round, since a full pool would hold the processor
            // back.
            while (rig.pool->acquireBuffer(&buffer) == 0) {
                bytes += buffer->size();
                rig.pool->releaseBuffer(buffer);
            }
            return bytes >= 93u * 4096u;
        },
        std::chrono::seconds(60));
    ASSERT_TRUE(drained) << bytes;
    // The wait above ends at this many bytes or more; the exact match proves that the last 3,072
    // bytes were not sent as a short buffer.
    EXPECT_EQ(bytes, 93u * 4096u);
    // Lets the processor finish what the final releases set off, so the count below starts from
    // its idle state.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    // Counts the processor's turns by the line it logs when looking for an output buffer.
    auto turns = [&] {
        size_t n = 0;
        for (const auto& line : logs.lines())
            if (line.tag == "AudioProcessor" && line.message.find("outputBuffer time") != std::string::npos) ++n;
        return n;
    };
    const size_t settled = turns();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // A 10 ms delay gives about 30 turns in 300 ms. The limit of 100 leaves slack for timing,
    // while a loop without a delay would pass it by far.
    EXPECT_LT(turns() - settled, 100u) << "turns in 300 ms at a 10 ms retry";
}

// Exposes the continuity rule of two consecutive items.
class ContinuityProbe : public AudioProcessor {
public:
    using AudioProcessor::AudioProcessor;
    // Makes the inherited check callable from the test without starting the processor.
    bool continuable(const std::shared_ptr<TaskBuffer>& input) { return isBufferContinuable(input); }
};

// One pair of neighbouring cuts. The first row below can be joined; each later row changes a
// single field from it, so a wrong result points at one condition.
struct ContinuityCase {
    const char* name;
    bool mapOnFirst;
    bool mapOnSecond;
    bool secondIsImage;
    int64_t secondStartMs;
    int secondContentId;
    bool continuable;
};

class AudioProcessorContinuity : public ::testing::TestWithParam<ContinuityCase> {};

// Makes a 500 ms cut whose content range begins at startMs. The content is a new object on each
// call, so two cuts share a content only by its ID.
std::shared_ptr<InputMediaItem> cut(const std::shared_ptr<MultimediaContext>& context, int id, bool image,
                                    int contentId, int64_t startMs, bool map) {
    auto item = std::make_shared<InputAudioItem>(context);
    std::shared_ptr<Content> content = image ? std::shared_ptr<Content>(std::make_shared<Image>())
                                             : std::shared_ptr<Content>(std::make_shared<Audio>());
    content->setID(contentId);
    item->setContent(content);
    item->setID(id);
    item->setStartContentTimeMs(startMs);
    item->setEndContentTimeMs(startMs + 500);
    item->setDuration(500);
    // The map is set in either case; without a segment it is empty, not null.
    auto segments = std::make_shared<AudioSegmentMap>();
    if (map) (*segments)["Voice"] = std::make_shared<AudioSegment>();
    item->setAudioSegmentMap(segments);
    return item;
}

TEST_P(AudioProcessorContinuity, EndOfStreamBetweenCutsOfOneContent) {
    const ContinuityCase& c = GetParam();
    auto context = std::make_shared<MultimediaContext>();
    auto layer = std::make_shared<InputAudioLayer>();
    // The first cut covers 0 to 500 ms of content 9. A second one starting at 500 continues it,
    // while 600 would skip 100 ms of sound.
    std::vector<std::shared_ptr<InputMediaItem>> items{
        cut(context, 1, false, 9, 0, c.mapOnFirst),
        cut(context, 2, c.secondIsImage, c.secondContentId, c.secondStartMs, c.mapOnSecond)};
    layer->addMediaItem({items.begin(), items.end()}, -1);
    // The processor stands at item 0, so the second cut is the next one. The pool pointer is empty
    // and nothing is started; the answer comes from the layer's items and the buffer.
    auto probe = std::make_shared<ContinuityProbe>(context, layer, 0, std::weak_ptr<AudioBufferPool>());
    auto input = std::make_shared<TaskBuffer>(64u);
    input->setEOS(true, 0);
    EXPECT_EQ(probe->continuable(input), c.continuable);
    // The same buffer without the flag must be refused in every row, also in the one that can be
    // joined.
    input->setEOS(false, 0);
    EXPECT_FALSE(probe->continuable(input)) << "only an item's end is joined";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AudioProcessorContinuity,
    ::testing::Values(ContinuityCase{"SplitWithMaps", true, true, false, 500, 9, true},
                      ContinuityCase{"FirstWithoutMap", false, true, false, 500, 9, false},
                      ContinuityCase{"SecondWithoutMap", true, false, false, 500, 9, false},
                      ContinuityCase{"SecondIsImage", true, true, true, 500, 9, false},
                      ContinuityCase{"OtherContent", true, true, false, 500, 8, false},
                      ContinuityCase{"NotContiguous", true, true, false, 600, 9, false}),
    [](const ::testing::TestParamInfo<ContinuityCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace audio_processor_test
}  // namespace ROVivazevazo
