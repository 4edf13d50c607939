// The operations of the multimedia engine's front object that the framework's multimedia controller calls.
// initialize, attachGraphicsInterface, the position queries and isDirty run on the caller's thread; the
// others post a task to the engine's "RoVivazevazo" thread, and finalize, prepareVideoEncoder, pauseExport,
// resumeExport, isVideoRewritable, stopAnalyze and pauseAnalyze wait for its reply. Called on the controller
// thread, except the position queries, which the Java threads call too. The engine is made through
// createRoVivazevazo and owned by shared pointer.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "ROVivazevazo/Interface/RoVivazevazoTypes.h"

namespace VUVurevoruvo {
class Task;
}
namespace ZUCore {
class AnalyzeInfo;
class Element;
class ExportInfo;
struct _detectionInfo;
struct _tag_KeyFrame;
struct _tag_metaKeyFrame;
}  // namespace ZUCore
namespace ZUGraphics {
class IGraphics;
}
namespace ZUFramework {
class MultimediaController;
}

namespace ROVivazevazo {

class AnalyzeSolutionManager;
class PreviewInfo;

class IRoVivazevazo {
public:
    virtual ~IRoVivazevazo() = default;

    virtual void setController(const std::weak_ptr<ZUFramework::MultimediaController>& controller) = 0;
    // Returns when the engine's context, player, analysis player and thread are up. previewInfo is shared, not
    // copied.
    virtual void initialize(FrameworkType frameworkType, PlayMode viewMode, int numGraphicBuffers,
                            const std::shared_ptr<PreviewInfo>& previewInfo) = 0;
    virtual void finalize() = 0;
    virtual void attachGraphicsInterface(const std::weak_ptr<ZUGraphics::IGraphics>& graphics) = 0;

    virtual void start() = 0;
    virtual void pause() = 0;
    virtual void seekTo(int64_t seekTimeMs, SeekMode seekMode) = 0;
    // The task carries "skipOptimization" (bool); a show-done event (type 3) follows.
    virtual void show(const std::shared_ptr<VUVurevoruvo::Task>& showTask) = 0;
    // Any thread: a newer show waits behind the one under way, so that one, while it still waits for its frame,
    // is answered at once without drawing.
    virtual void supersedeShow() {}

    virtual void create(const std::shared_ptr<ZUCore::Element>& element) = 0;
    virtual void update(const std::shared_ptr<ZUCore::Element>& element) = 0;
    virtual void attach(int elementType, int parentId, const std::shared_ptr<std::vector<int>>& childList,
                        int index) = 0;
    virtual void detach(int elementType, int id) = 0;
    virtual void remove(int elementType, int id) = 0;
    virtual void attachAnimation(const std::shared_ptr<ZUCore::Element>& element, int animationId) = 0;
    virtual void detachAnimation(const std::shared_ptr<ZUCore::Element>& element, int animationId) = 0;
    virtual void clearAnimations(const std::shared_ptr<ZUCore::Element>& element) = 0;

    // The encoder's input surface as a native surface handle; 0 on failure.
    virtual int64_t prepareVideoEncoder() = 0;
    virtual void updateExportInfo(const std::shared_ptr<ZUCore::ExportInfo>& exportInfo,
                                  bool updateOriginalInfo) = 0;
    // The paused time in ms; -1 on failure.
    virtual int64_t pauseExport() = 0;
    virtual void resumeExport(int64_t timeMs) = 0;
    // False on failure.
    virtual bool isVideoRewritable() = 0;
    virtual bool isDirty() = 0;
    virtual int64_t getCurrentMediaPosition() = 0;
    virtual int64_t getCurrentAnalyzedPosition() = 0;

    virtual void updateAnalyzeInfo(const std::shared_ptr<ZUCore::AnalyzeInfo>& analyzeInfo) = 0;
    virtual void startAnalyze() = 0;
    virtual void stopAnalyze() = 0;
    // The paused analysis time in ms; -1 on failure.
    virtual int64_t pauseAnalyze() = 0;
    virtual void resumeAnalyze(int64_t timeMs) = 0;
    virtual void setSolutionManager(const std::shared_ptr<AnalyzeSolutionManager>& solutionManager) = 0;

    virtual void changePortraitVideoFocus(int itemId, std::shared_ptr<ZUCore::_detectionInfo>& detectionInfo) = 0;
    virtual void changePortraitVideoFocus(int itemId, int focusX, int focusY) = 0;
    virtual void changePortraitVideoKeyFrame(int itemId, std::shared_ptr<ZUCore::_tag_KeyFrame>& keyFrame) = 0;
    virtual void changePortraitVideoKeyFrameList(int itemId,
                                                 std::shared_ptr<ZUCore::_tag_metaKeyFrame>& keyFrameList) = 0;
    virtual void deletePortraitVideoKeyFrame(int itemId, int keyFrameId) = 0;
};

// Makes the multimedia engine front object in its created state; null when none can be made.
std::shared_ptr<IRoVivazevazo> createRoVivazevazo();

}  // namespace ROVivazevazo
