// The player's real set-up: one video processor per video layer and one audio processor per layer with sound,
// each with its pool, the video renderer of the view mode, and in export the end-of-stream bookkeeping that
// decides when the file is written. Everything runs on the "ZUPlayer" thread inside the player's tasks, except
// getLastMediaSampleTimeMs. Locks, always in this order: the timeline mutex, a layer's mutex, a pool map's
// mutex; no processor command is called while a layer's mutex is held.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "ROVivazevazo/Media/Encoder/MediaMuxerWrapper.h"
#include "ROVivazevazo/Player/PlayerSetup.h"
#include "ROVivazevazo/Storage/ExportInfo.h"

namespace ROVivazevazo {

class AudioRenderer;
class InputMediaLayer;
class MediaProcessor;
class VideoEncoderProcessor;
class VideoRenderer;

class PlayerMediaSetup : public IPlayerSetup {
public:
    // Export input descriptions of this many pixels or more go through the encoder's input surface.
    static constexpr int64_t kEncoderInputPixels = 0xE10000;
    static constexpr const char* kSolutionModelPath = "system/etc";

    explicit PlayerMediaSetup(PlayerSession* session);
    ~PlayerMediaSetup() override;

    int onPrepare(bool* changed) override;
    void executeVideoProcessors(ExecuteProcessor what) override;
    void executeAudioProcessors(ExecuteProcessor what) override;
    int executeMuxer() override;
    bool isPossibleVideoSkipSeek() override;

    bool hasAudioRenderer() const override { return mAudioRenderer != nullptr; }
    bool hasVideoRenderer() const override { return mVideoRenderer != nullptr; }
    void startAudioRenderer() override;
    void pauseAudioRenderer() override;
    void seekAudioRenderer() override;
    void startVideoRenderer() override;
    int64_t pauseVideoRenderer() override;
    void seekVideoRenderer(int64_t timeMs) override;
    void supersedeVideoSeek() override;

    void stopVideoSide() override;
    void stopAudioSide() override;
    void stopExport() override;
    bool removeVideoProcessor(int layerId) override;
    bool removeAudioProcessor(int layerId) override;

    int64_t getLastMediaSampleTimeMs() const override;
    void onPauseExport(const std::shared_ptr<VUVurevoruvo::Task>& reply) override;
    int onResumeExport(int64_t pausedTimeMs) override;
    int onPrepareVideoEncoder(int64_t* surfaceHandle) override;
    void onVideoRendererEos(const std::shared_ptr<VUVurevoruvo::Task>& data) override;
    void onAudioRendererEos(const std::shared_ptr<VUVurevoruvo::Task>& data) override;
    void onEncoderEos() override;
    void onExportError() override;
    void onUpdateExportInputTrackInfo(const std::shared_ptr<ZUCore::ExportInfo>& exportInfo,
                                      int frameworkType) override;
    void onPortraitVideoRequest(const std::shared_ptr<VUVurevoruvo::Task>& task) override;

    // Steps of the set-up that the export operations reuse.
    bool updateMediaProcessor(int64_t seekTimeMs);
    bool updateOnlyVideoProcessor(int64_t seekTimeMs);
    void prepareVideoProcessors();
    void prepareAudioProcessors();
    int prepareVideoRenderer();
    int prepareAudioRenderer();
    void prepareMuxer();
    void clearVideoProcessorMap();
    // A new encoder processor replaces the previous one: its initialize result.
    int prepareVideoEncodeProcessor();
    void modifyInputItemsForRewrite();
    void initSolution(const std::string& key);
    // The video processor whose active item has the id, searching every video layer; null when none.
    std::shared_ptr<MediaProcessor> findActiveMediaProcessor(int itemId);
    static int convertCodecType(int codecType);

    const std::map<int, std::shared_ptr<MediaProcessor>>& videoProcessors() const { return mVideoProcessors; }
    const std::map<int, std::shared_ptr<MediaProcessor>>& audioProcessors() const { return mAudioProcessors; }

private:
    using ProcessorMap = std::map<int, std::shared_ptr<MediaProcessor>>;

    bool updateProcessors(int64_t seekTimeMs, bool withAudio);
    bool updateVideoProcessor(const std::shared_ptr<InputMediaLayer>& layer, int64_t seekTimeMs);
    bool updateAudioProcessor(const std::shared_ptr<InputMediaLayer>& layer, int64_t seekTimeMs);
    // Both kinds follow one rule; video and audio differ only in the details the flag selects.
    bool updateProcessor(const std::shared_ptr<InputMediaLayer>& layer, int64_t seekTimeMs, bool video);
    // The layers of the timeline by ascending id; call with the timeline mutex held.
    std::map<int, std::shared_ptr<InputMediaLayer>> layersById();
    void seekProcessors(ProcessorMap& processors, int errorDetail);
    void eraseVideoPool(int layerId);
    void eraseAudioPool(int layerId);
    // Ends the preview run when both sides reached their end.
    void onPreviewEnd();
    // The muxer stopped and the written file reported, once.
    int stopMuxer();
    // Renderers paused, encoder and muxer stopped; the export takes no further step.
    void closeExport();
    bool isExport() const;
    std::shared_ptr<ExportInfo> exportInfo() const;
    int playerState() const;

    PlayerSession* mSession;
    ProcessorMap mVideoProcessors;
    ProcessorMap mAudioProcessors;
    // Stops and releases the encoder processor and drops it; pause keeps what it wrote.
    void releaseEncoderProcessor(bool isPause);
    // The muxer: exchanged on the player thread, read by the position query on any thread (atomic access).
    std::shared_ptr<MediaMuxerWrapper> muxer() const;
    int64_t lastVideoSampleTimeMs() const;
    void setMuxer(const std::shared_ptr<MediaMuxerWrapper>& muxer);
    // The export video format of the OUTPUT description; null without one.
    AMediaFormat* makeVideoFormat(const ExportInfo& info);

    std::shared_ptr<VideoRenderer> mVideoRenderer;
    // The renderer a seekVideoRenderer waits on, for supersedeVideoSeek on another thread.
    std::mutex mSeekingLock;
    std::weak_ptr<VideoRenderer> mSeekingRenderer;
    std::shared_ptr<AudioRenderer> mAudioRenderer;
    std::shared_ptr<MediaMuxerWrapper> mMuxer;
    std::shared_ptr<MediaMuxerWrapper::writerInfo> mWriterInfo;
    std::shared_ptr<VideoEncoderProcessor> mVideoEncoderProcessor;
    std::weak_ptr<ExportInfo::VideoTrackInfoMap> mExportVideoTracks;
    bool mMuxerStarted = false;
    bool mMuxerStopped = false;
    int mMuxerStopStatus = 0;  // what the muxer's stop answered
    int mVideoOrientation = 0;
};

}  // namespace ROVivazevazo
