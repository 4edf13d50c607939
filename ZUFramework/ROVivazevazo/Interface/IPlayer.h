// The interfaces through which the multimedia engine front drives its players, and through which the
// players report back. IPlayer is shared by the preview/export player and the analysis player; the two
// extensions add what only one of them offers. Every operation is called on the "RoVivazevazo" thread,
// except getCurrentMediaPosition, which runs on the caller's thread. The listener operations are called on
// the players' own threads.
#pragma once

#include <cstdint>
#include <memory>

#include "ROVivazevazo/Interface/RoVivazevazoTypes.h"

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

class AnalyzeInfo;
struct _detectionInfo;
struct _tag_KeyFrame;
struct _tag_metaKeyFrame;

class IPlayer {
public:
    virtual ~IPlayer() = default;

    // Starts the player's thread and waits for its initialisation: 0 or an error.
    virtual int initialize() = 0;
    // 0, -1001 when already playing, or an error.
    virtual int start() = 0;
    // The paused position in ms; -1 when the pause failed.
    virtual int64_t pause() = 0;
    virtual int stop() = 0;
    // Stops if needed and ends the player's thread.
    virtual int finalize() = 0;
    // Prepares and seeks without waiting; a show-done (or error) notification follows.
    virtual void show(int64_t seekTimeMs, SeekMode seekMode) = 0;
    // Any thread: the show under way, while it still waits for its frame, is answered at once without drawing.
    virtual void supersedeShow() {}
    virtual int64_t getCurrentMediaPosition() const = 0;
    virtual int resume(int64_t pausedTimeMs) = 0;
};

// The preview and export player's further operations.
class IMediaPlayer : public IPlayer {
public:
    virtual void attachGraphicsInterface(const std::weak_ptr<ZUGraphics::IGraphics>& graphics) = 0;
    // The encoder's input surface handle; 0 when it could not be made.
    virtual int64_t prepareVideoEncoder() = 0;
    // Waits; element type 3 is a layer that left the layer group.
    virtual int detachElement(int elementType, int id) = 0;
    // The rest post and return at once.
    virtual void updateInputTrackInfo(const std::shared_ptr<ZUCore::ExportInfo>& exportInfo) = 0;
    virtual void changePortraitVideoFocus(int64_t seekTimeMs, int itemId,
                                          const std::shared_ptr<_detectionInfo>& detection) = 0;
    virtual void changePortraitVideoFocus(int64_t seekTimeMs, int itemId, int focusX, int focusY) = 0;
    virtual void changePortraitVideoKeyFrame(int itemId, const std::shared_ptr<_tag_KeyFrame>& keyFrame) = 0;
    virtual void changePortraitVideoKeyFrameList(int itemId,
                                                 const std::shared_ptr<_tag_metaKeyFrame>& keyFrameList) = 0;
    virtual void deletePortraitVideoKeyFrame(int itemId, int keyFrameId) = 0;
};

// The analysis player's queue of requests.
class IAnalyzer : public IPlayer {
public:
    // Appends a request; a null one is ignored.
    virtual void addAnalyzeRequest(const std::shared_ptr<AnalyzeInfo>& request) = 0;
};

// What the players call on their listener (the engine front); each call runs on the player's thread and
// must not wait for the engine thread.
class IMultimediaListener {
public:
    virtual ~IMultimediaListener() = default;
    virtual void notifyControllerListener(const std::shared_ptr<VUVurevoruvo::Task>& task) = 0;
    virtual void notifyAnalyzerListener(const std::shared_ptr<VUVurevoruvo::Task>& task) = 0;
    virtual void notifyPortraitVideoListener(const std::shared_ptr<VUVurevoruvo::Task>& task) = 0;
};

}  // namespace ROVivazevazo
