// Test rig of the decoder tests: an item over a test clip, its extractor, source, track looper, decoder and a track
// that records the decoder's notifications and pulls its chunks.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <media/stagefright/Utils.h>
#include <media/stagefright/foundation/ALooper.h>

#include "ROVivazevazo/Media/Track/MediaDecoder.h"
#include "ROVivazevazo/Media/Track/MediaExtractorWrapper.h"
#include "ROVivazevazo/Media/Track/MediaTrack.h"
#include "ROVivazevazo/Media/Track/Source.h"
#include "ROVivazevazo/Storage/Content.h"
#include "ROVivazevazo/Storage/Item/InputAudioItem.h"
#include "support/TestSupport.h"

namespace ROVivazevazo::testing {

// Runs one audio item through the real decoding chain so that a test can look at the blocks that
// come out. AudioRig builds the chain from the item up: extractor tracks feed a Source, the source
// feeds a MediaDecoder on its own looper, and the decoder reports to a RecordingTrack. One of the
// open calls has to succeed before drain(), which polls the decoder directly and uses the track's
// error count to stop waiting. close() takes the chain down in reverse, and the destructor calls
// it too.
class RecordingTrack : public MediaTrack {
public:
    RecordingTrack() : MediaTrack(std::weak_ptr<MultimediaContext>(), nullptr) {}
    std::shared_ptr<OutputChunk> getFrameOutput() override { return decoder ? decoder->getOutputBuffer() : nullptr; }
    void notifyFormatChanged(const android::sp<android::AMessage>& format) override {
        formats.fetch_add(1);
        MediaTrack::notifyFormatChanged(format);
    }
    // Unlike a format change, an error is not passed on to the base class; it is only counted and
    // its code kept.
    void notifyError(int err) override {
        errors.fetch_add(1);
        lastError.store(err);
    }
    android::sp<MediaDecoder> decoder;
    std::atomic<int> formats{0};
    std::atomic<int> errors{0};
    std::atomic<int> lastError{0};
};

// One decoded block as the consumer saw it.
struct Block {
    int64_t timeUs = 0;
    int64_t absoluteTimeUs = 0;
    uint32_t flags = 0;
    std::vector<int16_t> samples;  // interleaved stereo
};

class AudioRig {
public:
    ~AudioRig() { close(); }

    // An item that plays [startMs, startMs + durationMs) of the clip, placed at absoluteMs on the timeline.
    bool open(const std::string& clip, int64_t startMs, int64_t durationMs, int64_t absoluteMs = 0,
              MediaDecoder::FactoryType type = MediaDecoder::kAudioDecoder) {
        // An item that is already set, by the caller or by an earlier open, is used as it is, and
        // then clip, startMs, durationMs and absoluteMs are all ignored. For a new item, startMs
        // 500 and durationMs 1000 give a content end of 1500.
        if (!item) {
            item = std::make_shared<InputAudioItem>(std::weak_ptr<MultimediaContext>());
            auto content = std::make_shared<Audio>();
            content->setFilePath(testsupport::testMedia(clip));
            item->setContent(content);
            item->setID(7);
            item->setStartContentTimeMs(startMs);
            item->setEndContentTimeMs(startMs + durationMs);
            item->setDuration(durationMs);
            item->updateAbsoluteTime(absoluteMs);
        }
        if (!extractor.create(item->getFilePath(), "audio/", 0, 0, -1)) return false;
        source = Source::Create(Source::kSingleAudio, {extractor.getTrack()}, item);
        if (!source || source->start() != android::OK) return false;
        return openDecoder(type);
    }

    // Fragment background music over the bgm_*.m4a clips: intro 0.5 s, bodies 1.0/1.2/0.8 s, outro 0.5 s.
    bool openBgm(int32_t bodyPlays, int64_t durationMs) {
        auto bgm = std::make_shared<InputFragmentAudioItem>(std::weak_ptr<MultimediaContext>());
        auto content = std::make_shared<FragmentAudio>();
        content->setIntroDuration(500);
        content->setOutroDuration(500);
        content->setBodyDurations(std::make_shared<std::vector<int64_t>>(std::vector<int64_t>{1000, 1200, 800}));
        bgm->setContent(content);
        bgm->setBodyFragmentCount(bodyPlays);
        bgm->setEnableOutro(true);
        bgm->setDuration(durationMs);
        bgm->setEndContentTimeMs(durationMs);
        item = bgm;
        std::vector<android::sp<android::IMediaSource>> tracks;
        // The order matters: body0, body1 and body2 have to line up with the 1000, 1200 and 800 ms
        // entries set above.
        for (const char* part : {"intro", "body0", "body1", "body2", "outro"}) {
            fragments.push_back(std::make_unique<MediaExtractorWrapper>());
            if (!fragments.back()->create(testsupport::testMedia(std::string("bgm_") + part + ".m4a"), "audio/", 0, 0, -1)) {
                return false;
            }
            tracks.push_back(fragments.back()->getTrack());
        }
        source = Source::Create(Source::kFragmentBgm, tracks, item);
        if (!source || source->start() != android::OK) return false;
        return openDecoder(MediaDecoder::kBgmAudioDecoder);
    }

    // Needs a source that is set and started. On failure it returns at once and leaves what it has
    // built, possibly a running looper, for close().
    bool openDecoder(MediaDecoder::FactoryType type) {
        android::sp<android::AMessage> format;
        android::sp<android::MetaData> meta = source->getFormat();
        if (meta == nullptr || android::convertMetaDataToMessage(meta, &format) != android::OK) return false;
        const char* mime = nullptr;
        meta->findCString(android::kKeyMIMEType, &mime);
        mime_ = mime ? mime : "";
        looper = new android::ALooper;
        looper->setName("ZU_AudioTrack_Looper");
        // The first false gives the looper its own thread, so this call returns instead of running
        // the loop here.
        looper->start(false, false, 0);
        decoder = MediaDecoder::Create(type, std::weak_ptr<MultimediaContext>(), source, nullptr, item);
        track = std::make_shared<RecordingTrack>();
        track->decoder = decoder;
        if (!decoder) return false;
        // Attached before init and configure, so that whatever the decoder reports from then on
        // has a receiver.
        decoder->setMediaTrack(track);
        if (decoder->init(looper, mime_.c_str()) != android::OK) return false;
        return decoder->configure(format) == android::OK;
    }

    // The decoder stops while its looper still runs, and the extractors go last because the source
    // reads their tracks. A second call skips the cleared members but releases the extractors
    // again.
    void close() {
        if (decoder) decoder->stop();
        // The track holds its own strong reference, which would keep the decoder alive after the
        // rig drops its own. The track itself stays, so its counts can still be read.
        if (track) track->decoder.clear();
        decoder.clear();
        if (looper) looper->stop();
        looper.clear();
        if (source) source->stop();
        source.reset();
        extractor.release();
        for (auto& f : fragments) f->release();
    }

    // Pulls chunks until the end-of-stream chunk (or the bound), releasing each as the audio processor does.
    std::vector<Block> drain(size_t maxBlocks = 100000) {
        std::vector<Block> blocks;
        bool eos = false;
        while (!eos && blocks.size() < maxBlocks) {
            std::shared_ptr<OutputChunk> chunk;
            // The 20 s limit applies to each chunk, not to the whole drain. The decoder is asked
            // before the error count, so chunks that are ready are still taken after an error; the
            // first empty poll then ends the drain.
            if (!testsupport::waitUntil([&] { return (chunk = decoder->getOutputBuffer()) != nullptr || track->errors > 0; },
                                        std::chrono::milliseconds(20000)) ||
                !chunk) {
                break;
            }
            blocks.push_back(take(chunk));
            // The end-of-stream block is part of the result, so a last block without this flag
            // means the drain ended early.
            eos = (blocks.back().flags & OutputChunk::kFlagEos) != 0;
        }
        return blocks;
    }

    // The chunk must be an AudioOutputChunk, as the cast is unchecked. With release false, posting
    // mMeta is left to the caller.
    static Block take(const std::shared_ptr<OutputChunk>& chunk, bool release = true) {
        auto audio = std::static_pointer_cast<AudioOutputChunk>(chunk);
        Block b;
        b.flags = audio->flags;
        audio->mMeta->findInt64("timeUs", &b.timeUs);
        audio->mMeta->findInt64("absoluteTimeUs", &b.absoluteTimeUs);
        // Counts single values, not stereo pairs: 4096 bytes give 2048 samples, or 1024 per
        // channel.
        const size_t n = audio->mBuffer->size() / sizeof(int16_t);
        b.samples.resize(n);
        if (n > 0) memcpy(b.samples.data(), audio->mBuffer->data(), n * sizeof(int16_t));
        // Comes after the copy, because posting gives the buffer back.
        if (release) audio->mMeta->post();
        return b;
    }

    std::shared_ptr<InputAudioItem> item;
    MediaExtractorWrapper extractor;
    // Held by pointer, so a wrapper stays at its address when the vector grows.
    std::vector<std::unique_ptr<MediaExtractorWrapper>> fragments;
    std::shared_ptr<Source> source;
    android::sp<android::ALooper> looper;
    android::sp<MediaDecoder> decoder;
    std::shared_ptr<RecordingTrack> track;
    std::string mime_;
};

}  // namespace ROVivazevazo::testing
