// Remixes separated sources of items that carry an audio segment map: collects 2-second blocks, hands them to the
// "hushkit" scanner, takes the seven separated sources back and mixes them with the gains of the item's segments.
// Never waits for the separation: answers -11 and is called again. Without a loaded scanner, and for items
// without segments outside wait mode, PCM passes through unchanged. Runs on the audio processor's looper.
#pragma once

#include "ROVivazevazo/Media/Processor/AudioPipe/AudioPipe.h"

class DRC_multisource;

namespace ROVivazevazo {

class AudioScanner;
class PcmMap;
class PcmMapManager;

class EraserAudioPipe : public AudioPipe {
public:
    static constexpr uint32_t kEraserBufferSize = 384000;
    static constexpr uint32_t kMixChunk = 4096;
    static constexpr int64_t kMinHeldUs = 1000000;

    EraserAudioPipe(const std::weak_ptr<MultimediaContext>& context, const std::shared_ptr<AudioPipe>& next);
    ~EraserAudioPipe() override;

    int init(const std::shared_ptr<VUVurevoruvo::Task>& meta) override;
    int work(const std::shared_ptr<VUVurevoruvo::TaskBuffer>& input,
             const std::shared_ptr<VUVurevoruvo::TaskBuffer>& output) override;
    int flush() override;
    int setParameter(KeyParameter key, const std::shared_ptr<VUVurevoruvo::Task>& value) override;
    bool getInternalBufferAvailable() override;

    bool waitMode() const { return mEnableWaitMode; }

private:
    // Looks the audio scanner up again; its absence is logged only when asked (once, at init), as the pipe looks
    // on every block.
    bool attachSolution(bool logAbsence);
    bool checkByPass(const std::shared_ptr<VUVurevoruvo::TaskBuffer>& in);
    static bool checkInputSeparable(const std::shared_ptr<VUVurevoruvo::TaskBuffer>& in);
    bool stackInput(const std::shared_ptr<VUVurevoruvo::TaskBuffer>& in);
    void importEmbeddingVector(const std::shared_ptr<VUVurevoruvo::TaskBuffer>& buffer);
    void separate();
    void handleNonSeparableInput(const std::shared_ptr<VUVurevoruvo::TaskBuffer>& in);
    void fetchOutputFromSolution();
    int processNonSeparableBuffer();
    void processSeparableBuffer();
    int checkSolutionWaitMode();
    void splitAndMixBuffer();
    bool solutionHolds();

    uint32_t mEraserBufferSize = kEraserBufferSize;
    std::shared_ptr<VUVurevoruvo::TaskBuffer> mEraserAudioBuffer;
    std::shared_ptr<VUVurevoruvo::TaskBuffer> mNonSeparableBuffer;
    std::shared_ptr<PcmMap> mEraserPcmMap;
    std::shared_ptr<VUVurevoruvo::TaskBuffer> mBuffer;
    std::shared_ptr<AudioScanner> mSolution;
    std::shared_ptr<PcmMapManager> mPcmMapManager;
    bool mEnableWaitMode = false;
    std::shared_ptr<DRC_multisource> mDrcSolution;
};

}  // namespace ROVivazevazo
