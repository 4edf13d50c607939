// The preview and export player: a task handler on its own "ZUPlayer" looper that turns the engine front's
// requests into tasks, keeps the player state and sends the notifications upwards. The media objects it
// drives (processors, renderers, muxer, encoder processor) are built and run by its set-up (PlayerSetup.h).
// Public operations run on the caller's thread (the engine's "RoVivazevazo" thread) and most wait for the
// player thread; the event handlers run on the publishers' threads and only forward or post.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>

#include "ROVivazevazo/Interface/IPlayer.h"
#include "ROVivazevazo/Player/EventBus.h"
#include "ROVivazevazo/Player/PlayerSetup.h"
#include "VUVurevoruvo/TaskHandler.h"

namespace VUVurevoruvo {
class Looper;
}

namespace ROVivazevazo {

class Player : public VUVurevoruvo::TaskHandler, public IMediaPlayer {
public:
    enum : uint32_t {
        kWhatInit = 'pInt',
        kWhatStart = 'pStr',
        kWhatPause = 'pPau',
        kWhatStop = 'pStp',
        kWhatFinalize = 'pFin',
        kWhatShow = 'pShw',
        kWhatResumeExport = 'pRex',
        kWhatDetach = 'pDtc',
        kWhatPrepareVideoEncoder = 'pPve',
        kWhatUpdateInputTrackInfo = 'pUit',
        kWhatRemoveAudioProcessor = 'pRap',
        kWhatVideoRendererEos = 'pVre',
        kWhatAudioRendererEos = 'pAre',
        kWhatEncoderEos = 'pEde',
        kWhatExportError = 'pExe',
        kWhatPortraitVideoUpdate = 'pPtv',
        kWhatChangePortraitFocus = 'pCpf',
        kWhatChangePortraitKeyFrame = 'pCpk',
        kWhatChangePortraitKeyFrameList = 'pCpl',
        kWhatDeletePortraitKeyFrame = 'pDpk',
    };
    enum State : int {
        kStateCreated = 0,
        kStateInitialized = 1,
        kStatePlaying = 2,
        kStateShown = 3,
        kStatePaused = 4,
        kStateStopped = 5,
        kStateFinalized = 6,
    };
    // Notification types and error details.
    enum : int {
        kTypePlaybackEnd = 1,
        kTypeExportWritten = 2,
        kTypeShowDone = 3,
        kTypeExportStarted = 4,
        kTypeExportPaused = 5,
        kTypeError = 100,
        kTypeItemError = 101,
        kTypeEndOfStream = 200,
        kTypePcmInfo = 201,
        kTypePortraitVideo = 202,
    };
    enum : int {
        kErrorStart = 0,
        kErrorPause = 1,
        kErrorStop = 3,
        kErrorExportPause = 4,
        kErrorResume = 5,
        kErrorPrepareEncoder = 6,
        kErrorVideoProcessors = 8,
    };
    enum MultimediaListenerType : int { kControllerListener = 0, kPortraitVideoListener = 1 };

    static constexpr int kAlreadyPlaying = -1001;
    static constexpr int kPrepareFailed = -1002;
    static constexpr const char* kLooperName = "ZUPlayer";
    static constexpr const char* kAudioScannerSolutionKey = "hushkit";

    Player(const std::shared_ptr<MultimediaContext>& context, const std::weak_ptr<VUVurevoruvo::TaskHandler>& listener);
    ~Player() override;

    int initialize() override;
    int start() override;
    int64_t pause() override;
    int stop() override;
    int finalize() override;
    void show(int64_t seekTimeMs, SeekMode seekMode) override;
    void supersedeShow() override;
    int64_t getCurrentMediaPosition() const override;
    int resume(int64_t pausedTimeMs) override;

    void attachGraphicsInterface(const std::weak_ptr<ZUGraphics::IGraphics>& graphics) override;
    int64_t prepareVideoEncoder() override;
    int detachElement(int elementType, int id) override;
    void updateInputTrackInfo(const std::shared_ptr<ZUCore::ExportInfo>& exportInfo) override;
    void changePortraitVideoFocus(int64_t seekTimeMs, int itemId,
                                  const std::shared_ptr<_detectionInfo>& detection) override;
    void changePortraitVideoFocus(int64_t seekTimeMs, int itemId, int focusX, int focusY) override;
    void changePortraitVideoKeyFrame(int itemId, const std::shared_ptr<_tag_KeyFrame>& keyFrame) override;
    void changePortraitVideoKeyFrameList(int itemId, const std::shared_ptr<_tag_metaKeyFrame>& keyFrameList) override;
    void deletePortraitVideoKeyFrame(int itemId, int keyFrameId) override;
    void updateAbsoluteTime();

    void onTaskReceived(const std::shared_ptr<VUVurevoruvo::Task>& task) override;

    // Player thread (tests read it after an awaited call).
    int state() const { return mState.load(); }

    void notifyToListener(int type, int detail, int extension, int64_t extension2);
    void notifyItemError(int type, int detail, int elementType, int elementId);
    void notifyToListener(const std::shared_ptr<VUVurevoruvo::Task>& task, MultimediaListenerType kind);

private:
    // Event-bus handlers, on the publishers' threads.
    void handleVideoProcessorEvent(const VideoProcessorEvent& event);
    void handleAudioProcessorEvent(const AudioProcessorEvent& event);
    void handleVideoRendererEvent(const VideoRendererEvent& event);
    void handleAudioRendererEvent(const AudioRendererEvent& event);
    void handleEncoderProcessorEvent(const EncoderProcessorEvent& event);

    // Portrait-video requests exist only in preview: elsewhere they are logged and dropped.
    bool isPortraitRequestDropped(const char* operation) const;
    void registerListeners();
    void unregisterListeners();
    // Posts a task to the player's own looper with the key set to the value; dropped while being destroyed.
    void postToSelf(uint32_t what, const char* key, const std::shared_ptr<VUVurevoruvo::Task>& value);
    // An end-of-stream event of a renderer or the encoder: any detail but 0 is fatal; posted on as `what`.
    void postEndOfStream(const char* handler, const std::shared_ptr<VUVurevoruvo::Task>& task, uint32_t what);
    void postToSelf(uint32_t what, const char* key, int value);
    int awaitTask(const std::shared_ptr<VUVurevoruvo::Task>& task, std::shared_ptr<VUVurevoruvo::Task>* reply);

    int onStart();
    void onPause(const std::shared_ptr<VUVurevoruvo::Task>& reply);
    void onShow();
    // Export view, started or paused: a show must leave the export as it is.
    bool isExportUnderWay() const;
    int onStop();
    void onDetachElement(int elementType, int id);
    void onRemoveAudioProcessor(int layerId);
    void finalizeSolution(const char* key);
    void onWaitingTask(const std::shared_ptr<VUVurevoruvo::Task>& task);

    PlayerSession mSession;
    std::unique_ptr<IPlayerSetup> mSetup;
    std::weak_ptr<VUVurevoruvo::TaskHandler> mListener;
    std::atomic<int> mState{kStateCreated};
    mutable std::mutex mGraphicsLock;  // guards mGraphics
    std::weak_ptr<ZUGraphics::IGraphics> mGraphics;
    std::shared_ptr<VUVurevoruvo::Looper> mLooper;  // caller thread
    size_t mVideoProcessorListener = EventBus::kNoListener;
    size_t mAudioProcessorListener = EventBus::kNoListener;
    size_t mVideoRendererListener = EventBus::kNoListener;
    size_t mAudioRendererListener = EventBus::kNoListener;
    size_t mEncoderProcessorListener = EventBus::kNoListener;
    std::mutex mListenerLock;  // guards the five handles (init task vs. destructor)
};

}  // namespace ROVivazevazo
