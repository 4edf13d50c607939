// What the player's tasks ask of the part that builds and drives its media objects: processors, renderers,
// muxer and encoder processor (set-up, export orchestration, portrait-video and export-track requests). The
// player owns one set-up for its life and calls it only on its "ZUPlayer" thread, except
// getLastMediaSampleTimeMs, which runs on the caller's thread of getCurrentMediaPosition. The set-up reads and
// writes the player's shared state through the PlayerSession it is given.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>

#include "ROVivazevazo/Media/Dispatch/BufferPoolMap.h"

namespace VUVurevoruvo {
class Task;
}
namespace ZUCore {
class ExportInfo;
}
namespace ZUGraphics {
class IGraphics;
}

namespace ROVivazevazo {

class AudioBufferPool;
class MediaClock;
class MultimediaContext;
class PlayerModel;
class VideoBufferPool;

using VideoPoolMap = BufferPoolMap<int, std::shared_ptr<VideoBufferPool>>;
using AudioPoolMap = BufferPoolMap<int, std::shared_ptr<AudioBufferPool>>;

// The player's state that the set-up shares. Player thread only, except the pool maps (their own mutex),
// the clock (its own locks) and the graphics reference (read through graphics()).
struct PlayerSession {
    std::weak_ptr<MultimediaContext> context;
    std::shared_ptr<PlayerModel> timeline;
    std::shared_ptr<VideoPoolMap> videoPools;
    std::shared_ptr<AudioPoolMap> audioPools;
    std::shared_ptr<MediaClock> clock;
    int viewMode = 0;
    int64_t currentTimeMs = 0;
    int currentSeekMode = 3;
    bool audioExportEos = false;
    bool videoExportEos = false;
    bool audioEnd = false;
    bool videoEnd = false;
    // The graphics interface given to processors, renderers and the encoder processor.
    std::function<std::shared_ptr<ZUGraphics::IGraphics>()> graphics;
    // Sends (type, detail, extension, extension2) to the player's listener.
    std::function<void(int, int, int, int64_t)> notify;
    // The player's state; and its stop task's work, run on the player thread.
    std::function<int()> state;
    std::function<void()> stop;
};

class IPlayerSetup {
public:
    enum ExecuteProcessor : int { kExecuteStart = 0, kExecutePause = 1, kExecuteSeek = 2 };

    virtual ~IPlayerSetup() = default;

    // Builds or refreshes processors, pools and renderers for the timeline; *changed tells whether the layers
    // changed. 0 or an error.
    virtual int onPrepare(bool* changed) = 0;
    virtual void executeVideoProcessors(ExecuteProcessor what) = 0;
    virtual void executeAudioProcessors(ExecuteProcessor what) = 0;
    // Export: makes the muxer and its tracks and sets the two export end flags. 0 or an error.
    virtual int executeMuxer() = 0;
    // The frame on screen already covers the session's current time.
    virtual bool isPossibleVideoSkipSeek() = 0;

    virtual bool hasAudioRenderer() const = 0;
    virtual bool hasVideoRenderer() const = 0;
    virtual void startAudioRenderer() = 0;
    virtual void pauseAudioRenderer() = 0;
    virtual void seekAudioRenderer() = 0;
    // Preview: a plain start; export: the start the export needs, with the encoder processor's preparation.
    virtual void startVideoRenderer() = 0;
    // The renderer's paused position in ms.
    virtual int64_t pauseVideoRenderer() = 0;
    virtual void seekVideoRenderer(int64_t timeMs) = 0;
    // Any thread: a seekVideoRenderer under way stops waiting for its frame.
    virtual void supersedeVideoSeek() {}

    // Every video processor stopped and dropped; the video renderer paused and dropped.
    virtual void stopVideoSide() = 0;
    // Every audio processor stopped (ascending layer id) and dropped; the audio renderer reset and dropped.
    virtual void stopAudioSide() = 0;
    // Export: the muxer stopped, the encoder processor stopped and released, both dropped.
    virtual void stopExport() = 0;
    // Stops and drops the layer's video or audio processor; false when there was none.
    virtual bool removeVideoProcessor(int layerId) = 0;
    virtual bool removeAudioProcessor(int layerId) = 0;

    // Export: the muxer's last written media sample time in ms, 0 without a muxer. Any thread.
    virtual int64_t getLastMediaSampleTimeMs() const = 0;
    // Export pause: fills "err" and "pausedTime" of the reply.
    virtual void onPauseExport(const std::shared_ptr<VUVurevoruvo::Task>& reply) = 0;
    virtual int onResumeExport(int64_t pausedTimeMs) = 0;
    // 0 with the encoder's input surface handle, or an error.
    virtual int onPrepareVideoEncoder(int64_t* surfaceHandle) = 0;
    virtual void onVideoRendererEos(const std::shared_ptr<VUVurevoruvo::Task>& data) = 0;
    virtual void onAudioRendererEos(const std::shared_ptr<VUVurevoruvo::Task>& data) = 0;
    virtual void onEncoderEos() = 0;
    // Export: a side failed for good; the export ends without the file-written notice.
    virtual void onExportError() = 0;
    // frameworkType 0 describes one input clip, any other several.
    virtual void onUpdateExportInputTrackInfo(const std::shared_ptr<ZUCore::ExportInfo>& exportInfo,
                                              int frameworkType) = 0;
    // 'pCpf', 'pCpk', 'pCpl', 'pDpk' with their keys.
    virtual void onPortraitVideoRequest(const std::shared_ptr<VUVurevoruvo::Task>& task) = 0;
};

using PlayerSetupFactory = std::function<std::unique_ptr<IPlayerSetup>(PlayerSession* session)>;

// Replaces the set-up every new player makes; an empty factory restores the default, the player's media
// set-up (PlayerMediaSetup). Any thread.
void setPlayerSetupFactory(const PlayerSetupFactory& factory);
std::unique_ptr<IPlayerSetup> makePlayerSetup(PlayerSession* session);

}  // namespace ROVivazevazo
