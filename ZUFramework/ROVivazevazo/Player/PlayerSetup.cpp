#define LOG_TAG "Player"
#include "ROVivazevazo/Player/PlayerSetup.h"

#include <mutex>

#include "ROVivazevazo/Common/MultimediaLog.h"
#include "VUVurevoruvo/Task.h"

namespace ROVivazevazo {

namespace {

constexpr int kNoMuxer = -32;
constexpr int kNoEncoder = -19;

// The set-up of a build without media objects: every show and start prepares nothing, and an export has no
// muxer and no encoder to make.
class EmptyPlayerSetup : public IPlayerSetup {
public:
    explicit EmptyPlayerSetup(PlayerSession* session) : mSession(session) {}
    int onPrepare(bool* changed) override {
        *changed = false;
        return 0;
    }
    void executeVideoProcessors(ExecuteProcessor) override {}
    void executeAudioProcessors(ExecuteProcessor) override {}
    int executeMuxer() override {
        MM_LOGE("[%s] %s no muxer in this build");
        return kNoMuxer;
    }
    bool isPossibleVideoSkipSeek() override { return false; }
    bool hasAudioRenderer() const override { return false; }
    bool hasVideoRenderer() const override { return false; }
    void startAudioRenderer() override {}
    void pauseAudioRenderer() override {}
    void seekAudioRenderer() override {}
    void startVideoRenderer() override {}
    int64_t pauseVideoRenderer() override { return mSession->currentTimeMs; }
    void seekVideoRenderer(int64_t) override {}
    void stopVideoSide() override {}
    void stopAudioSide() override {}
    void stopExport() override {}
    bool removeVideoProcessor(int) override { return false; }
    bool removeAudioProcessor(int) override { return false; }
    int64_t getLastMediaSampleTimeMs() const override { return 0; }
    void onPauseExport(const std::shared_ptr<VUVurevoruvo::Task>& reply) override {
        reply->setInt("err", 0);
        reply->setLong("pausedTime", mSession->currentTimeMs);
    }
    int onResumeExport(int64_t pausedTimeMs) override {
        mSession->currentTimeMs = pausedTimeMs;
        return 0;
    }
    int onPrepareVideoEncoder(int64_t* surfaceHandle) override {
        MM_LOGE("[%s] %s no video encoder in this build");
        *surfaceHandle = 0;
        return kNoEncoder;
    }
    void onVideoRendererEos(const std::shared_ptr<VUVurevoruvo::Task>&) override {}
    void onAudioRendererEos(const std::shared_ptr<VUVurevoruvo::Task>&) override {}
    void onEncoderEos() override {}
    void onUpdateExportInputTrackInfo(const std::shared_ptr<ZUCore::ExportInfo>&, int) override {}
    void onPortraitVideoRequest(const std::shared_ptr<VUVurevoruvo::Task>&) override {}

private:
    PlayerSession* mSession;
};

std::mutex& factoryLock() {
    static std::mutex lock;
    return lock;
}
PlayerSetupFactory& setupFactory() {
    static PlayerSetupFactory factory;
    return factory;
}

}  // namespace

void setPlayerSetupFactory(const PlayerSetupFactory& factory) {
    std::lock_guard<std::mutex> l(factoryLock());
    setupFactory() = factory;
}

std::unique_ptr<IPlayerSetup> makePlayerSetup(PlayerSession* session) {
    PlayerSetupFactory factory;
    {
        std::lock_guard<std::mutex> l(factoryLock());
        factory = setupFactory();
    }
    std::unique_ptr<IPlayerSetup> setup = factory ? factory(session) : nullptr;
    if (!setup)
        setup = std::make_unique<EmptyPlayerSetup>(session);
    return setup;
}

}  // namespace ROVivazevazo
