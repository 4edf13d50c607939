// Wrapper of the multimedia engine: owns it, forwards the controller's requests, drops element edits while an
// export is paused, and carries the engine's events back. Called on the controller thread; the position
// queries also on Java threads, the notify operations on the engine's threads. The engine and controller
// references are guarded by one mutex (no call is made under it), so a reader on another thread always gets
// an engine that stays alive for its call.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace ROVivazevazo {
class AnalyzeSolutionManager;
class IRoVivazevazo;
class PreviewInfo;
}  // namespace ROVivazevazo
namespace VUVurevoruvo {
class Task;
class TaskHandler;
}  // namespace VUVurevoruvo
namespace ZUCore {
class AnalyzeInfo;
class Animation;
class Element;
class ExportInfo;
struct PreviewInfo;
struct _detectionInfo;
struct _tag_KeyFrame;
struct _tag_metaKeyFrame;
}  // namespace ZUCore
namespace ZUGraphics {
class IGraphics;
}

namespace ZUFramework {

class ZuFrameworkController;

class MultimediaController : public std::enable_shared_from_this<MultimediaController> {
public:
    using EngineFactory = std::function<std::shared_ptr<ROVivazevazo::IRoVivazevazo>()>;

    // Replaces the engine construction for every wrapper (tests); an empty factory restores the real one.
    static void setEngineFactory(const EngineFactory& factory);

    MultimediaController();
    ~MultimediaController();

    // Finalizes an engine still present, then makes and starts a new one on the wrapper's preview settings.
    void initialize(int frameworkType, int viewMode, int numGraphicBuffers);
    void finalize();
    void setFrameworkController(const std::weak_ptr<VUVurevoruvo::TaskHandler>& controller);
    void attachGraphicsInterface(const std::weak_ptr<ZUGraphics::IGraphics>& graphics);
    void setSolutionManager(const std::shared_ptr<ROVivazevazo::AnalyzeSolutionManager>& solutionManager);
    bool hasEngine() const;

    void play();
    void pause();
    void seekTo(int64_t seekTimeMs, int seekMode);
    void show(const std::shared_ptr<VUVurevoruvo::Task>& showTask);
    // The show under way stops waiting for its frame (a newer one is queued).
    void supersedeShow();

    // Element edits; dropped while there is no engine or an export is paused.
    void create(const std::shared_ptr<ZUCore::Element>& element);
    void update(const std::shared_ptr<ZUCore::Element>& element);
    void attach(int elementType, int parentId, const std::shared_ptr<std::vector<int>>& childList, int index);
    void detach(int elementType, int id);
    void remove(int elementType, int id);
    // Only transitions (animation type 4) reach the engine.
    void attachAnimation(const std::shared_ptr<ZUCore::Element>& element,
                         const std::shared_ptr<ZUCore::Animation>& animation);
    void detachAnimation(const std::shared_ptr<ZUCore::Element>& element,
                         const std::shared_ptr<ZUCore::Animation>& animation);
    void clearAnimations(const std::shared_ptr<ZUCore::Element>& element);

    // The encoder's input surface handle; 0 without an engine or on failure.
    int64_t prepareVideoEncoder();
    // Stores the colour type for the engines, present and future.
    void updatePreviewInfo(const std::shared_ptr<ZUCore::PreviewInfo>& previewInfo);
    void updateExportInfo(const std::shared_ptr<ZUCore::ExportInfo>& exportInfo, bool updateOriginalInfo);
    // The paused time in ms; -1 without an engine or on failure. Element edits are dropped from then on.
    int64_t pauseExport();
    // Resumes the export and lets element edits through again.
    void resumeExport(int64_t time);
    bool isVideoRewritable();
    bool isDirty();
    int64_t getCurrentMediaPosition();

    void updateAnalyzeInfo(const std::shared_ptr<ZUCore::AnalyzeInfo>& analyzeInfo);
    void startAnalyze();
    void stopAnalyze();
    int64_t pauseAnalyze();
    void resumeAnalyze(int64_t time);
    int64_t getCurrentAnalyzedPosition();

    void changePortraitVideoFocus(int itemId, std::shared_ptr<ZUCore::_detectionInfo>& detectionInfo);
    void changePortraitVideoFocus(int itemId, int focusX, int focusY);
    void changePortraitVideoKeyFrame(int itemId, std::shared_ptr<ZUCore::_tag_KeyFrame>& keyFrames);
    void changePortraitVideoKeyFrameList(int itemId, std::shared_ptr<ZUCore::_tag_metaKeyFrame>& keyFrameList);
    void deletePortraitVideoKeyFrame(int itemId, int keyFrameId);

    // Engine threads: events passed on while the controller lives.
    void notifyControllerListener(const std::shared_ptr<VUVurevoruvo::Task>& task);
    void notifyAnalyzerListener(const std::shared_ptr<VUVurevoruvo::Task>& task);
    void notifyPortraitVideoListener(const std::shared_ptr<VUVurevoruvo::Task>& task);

private:
    std::shared_ptr<ROVivazevazo::IRoVivazevazo> engine() const;
    // The engine when element edits may pass, else null.
    std::shared_ptr<ROVivazevazo::IRoVivazevazo> editableEngine() const;
    std::shared_ptr<ZuFrameworkController> frameworkController() const;

    mutable std::mutex mLock;  // guards mMultimedia and mFrameworkController
    std::shared_ptr<ROVivazevazo::IRoVivazevazo> mMultimedia;
    std::weak_ptr<ZuFrameworkController> mFrameworkController;
    bool mExportPaused = false;  // controller thread only
    const std::shared_ptr<ROVivazevazo::PreviewInfo> mPreviewInfo;

    MultimediaController(const MultimediaController&) = delete;
    MultimediaController& operator=(const MultimediaController&) = delete;
};

}  // namespace ZUFramework
