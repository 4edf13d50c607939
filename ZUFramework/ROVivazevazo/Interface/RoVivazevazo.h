// The multimedia engine front: one per framework initialisation, made by the multimedia controller. Its
// public operations post tasks 0 to 28 to the engine's own "RoVivazevazo" thread, which changes the
// multimedia timeline (through the context's converter, player model and element managers) and drives the
// player and the analysis player; some operations wait for the reply. initialize, finalize, the position and
// dirty queries run on the caller's thread; the notify operations on the players' threads. The players, the
// controller and the graphics interface are guarded by one mutex, never held while calling out.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>

#include "ROVivazevazo/Interface/IPlayer.h"
#include "ROVivazevazo/Interface/IRoVivazevazo.h"
#include "VUVurevoruvo/TaskHandler.h"

namespace VUVurevoruvo {
class Looper;
}

namespace ROVivazevazo {

class MultimediaContext;
class TransitionAnimation;

class RoVivazevazo : public VUVurevoruvo::TaskHandler, public IRoVivazevazo, public IMultimediaListener {
public:
    enum TaskCode : uint32_t {
        kWhatStart = 0,
        kWhatPause = 1,
        kWhatSeekTo = 2,
        kWhatShow = 3,
        kWhatFinalize = 4,
        kWhatCreate = 5,
        kWhatUpdate = 6,
        kWhatAttach = 7,
        kWhatDetach = 8,
        kWhatRemove = 9,
        kWhatPrepareVideoEncoder = 10,
        kWhatAttachAnimation = 11,
        kWhatDetachAnimation = 12,
        kWhatClearAnimations = 13,
        kWhatUpdateExportInfo = 14,
        kWhatSetSolutionManager = 15,
        kWhatPauseExport = 16,
        kWhatResumeExport = 17,
        kWhatIsVideoRewritable = 18,
        kWhatUpdateAnalyzeInfo = 19,
        kWhatStartAnalyze = 20,
        kWhatStopAnalyze = 21,
        kWhatPauseAnalyze = 22,
        kWhatResumeAnalyze = 23,
        kWhatCodecReclaimed = 24,
        kWhatChangePortraitVideoFocus = 25,
        kWhatChangePortraitVideoKeyFrame = 26,
        kWhatChangePortraitVideoKeyFrameList = 27,
        kWhatDeletePortraitVideoKeyFrame = 28,
        kNumTaskCodes = 29,
    };

    static constexpr const char* kLooperName = "RoVivazevazo";

    RoVivazevazo();
    ~RoVivazevazo() override;

    void setController(const std::weak_ptr<ZUFramework::MultimediaController>& controller) override;
    void initialize(FrameworkType frameworkType, PlayMode viewMode, int numGraphicBuffers,
                    const std::shared_ptr<PreviewInfo>& previewInfo) override;
    void finalize() override;
    void attachGraphicsInterface(const std::weak_ptr<ZUGraphics::IGraphics>& graphics) override;

    void start() override;
    void pause() override;
    void seekTo(int64_t seekTimeMs, SeekMode seekMode) override;
    void show(const std::shared_ptr<VUVurevoruvo::Task>& showTask) override;
    void supersedeShow() override;

    void create(const std::shared_ptr<ZUCore::Element>& element) override;
    void update(const std::shared_ptr<ZUCore::Element>& element) override;
    void attach(int elementType, int parentId, const std::shared_ptr<std::vector<int>>& childList, int index) override;
    void detach(int elementType, int id) override;
    void remove(int elementType, int id) override;
    void attachAnimation(const std::shared_ptr<ZUCore::Element>& element, int animationId) override;
    void detachAnimation(const std::shared_ptr<ZUCore::Element>& element, int animationId) override;
    void clearAnimations(const std::shared_ptr<ZUCore::Element>& element) override;

    int64_t prepareVideoEncoder() override;
    void updateExportInfo(const std::shared_ptr<ZUCore::ExportInfo>& exportInfo, bool updateOriginalInfo) override;
    int64_t pauseExport() override;
    void resumeExport(int64_t timeMs) override;
    bool isVideoRewritable() override;
    bool isDirty() override;
    bool needUpdate();
    int64_t getCurrentMediaPosition() override;
    int64_t getCurrentAnalyzedPosition() override;

    void updateAnalyzeInfo(const std::shared_ptr<ZUCore::AnalyzeInfo>& analyzeInfo) override;
    void startAnalyze() override;
    void stopAnalyze() override;
    int64_t pauseAnalyze() override;
    void resumeAnalyze(int64_t timeMs) override;
    void setSolutionManager(const std::shared_ptr<AnalyzeSolutionManager>& solutionManager) override;

    void changePortraitVideoFocus(int itemId, std::shared_ptr<ZUCore::_detectionInfo>& detectionInfo) override;
    void changePortraitVideoFocus(int itemId, int focusX, int focusY) override;
    void changePortraitVideoKeyFrame(int itemId, std::shared_ptr<ZUCore::_tag_KeyFrame>& keyFrame) override;
    void changePortraitVideoKeyFrameList(int itemId, std::shared_ptr<ZUCore::_tag_metaKeyFrame>& keyFrameList) override;
    void deletePortraitVideoKeyFrame(int itemId, int keyFrameId) override;

    void notifyControllerListener(const std::shared_ptr<VUVurevoruvo::Task>& task) override;
    void notifyAnalyzerListener(const std::shared_ptr<VUVurevoruvo::Task>& task) override;
    void notifyPortraitVideoListener(const std::shared_ptr<VUVurevoruvo::Task>& task) override;

    // Engine thread.
    void onTaskReceived(const std::shared_ptr<VUVurevoruvo::Task>& task) override;

    std::shared_ptr<MultimediaContext> getContext() const { return mContext; }

protected:
    enum class Upward { kController, kAnalyzer, kPortraitVideo };
    // Hands a notification to the multimedia controller when it still exists, on the calling thread.
    virtual void forward(Upward kind, const std::shared_ptr<VUVurevoruvo::Task>& task);

private:
    std::shared_ptr<VUVurevoruvo::Task> newTask(uint32_t what);
    std::shared_ptr<IMediaPlayer> player() const;
    std::shared_ptr<IAnalyzer> analyzer() const;
    std::shared_ptr<ZUFramework::MultimediaController> controller() const;

    void onShow(const std::shared_ptr<VUVurevoruvo::Task>& task);
    void onCreateElement(const std::shared_ptr<VUVurevoruvo::Task>& task);
    void onAttachElement(const std::shared_ptr<VUVurevoruvo::Task>& task);
    void onDetachElement(const std::shared_ptr<VUVurevoruvo::Task>& task);
    void onRemoveElement(const std::shared_ptr<VUVurevoruvo::Task>& task);
    // Reads "element" and "animation"; the transition the id names, or null (logged) when it names none.
    std::shared_ptr<TransitionAnimation> taskTransition(const std::shared_ptr<VUVurevoruvo::Task>& task,
                                                        std::shared_ptr<ZUCore::Element>* element,
                                                        int32_t* animationId);
    void onAttachAnimation(const std::shared_ptr<VUVurevoruvo::Task>& task);
    void onDetachAnimation(const std::shared_ptr<VUVurevoruvo::Task>& task);
    void onClearAnimation(const std::shared_ptr<VUVurevoruvo::Task>& task);
    void onUpdateExportInfo(const std::shared_ptr<VUVurevoruvo::Task>& task);
    void onSetSolutionManager(const std::shared_ptr<VUVurevoruvo::Task>& task);
    void onUpdateAnalyzeInfo(const std::shared_ptr<VUVurevoruvo::Task>& task);
    void onStartAnalyze(const std::shared_ptr<VUVurevoruvo::Task>& task);
    void onResumeAnalyze(const std::shared_ptr<VUVurevoruvo::Task>& task);
    void onHandleCodecReclaimed(const std::shared_ptr<VUVurevoruvo::Task>& task);
    void onChangePortraitVideoFocus(const std::shared_ptr<VUVurevoruvo::Task>& task);
    void onChangePortraitVideoKeyFrame(const std::shared_ptr<VUVurevoruvo::Task>& task);
    void onChangePortraitVideoKeyFrameList(const std::shared_ptr<VUVurevoruvo::Task>& task);
    void onDeletePortraitVideoKeyFrame(const std::shared_ptr<VUVurevoruvo::Task>& task);
    // The awaited codes: reply token, work, reply.
    void onWaitingTask(const std::shared_ptr<VUVurevoruvo::Task>& task);

    PlayMode mViewMode = PLAY_MODE_PREVIEW;
    std::shared_ptr<VUVurevoruvo::Looper> mLooper;  // caller thread (initialize, finalize)
    std::shared_ptr<MultimediaContext> mContext;    // set once in initialize
    mutable std::mutex mLock;                       // guards the four references below
    std::shared_ptr<IMediaPlayer> mPlayer;
    std::shared_ptr<IAnalyzer> mAnalyzer;
    std::weak_ptr<ZUFramework::MultimediaController> mController;
    std::weak_ptr<ZUGraphics::IGraphics> mGraphics;
    int64_t mSeekTimeMs = 0;                // engine thread
    SeekMode mSeekMode = kDefaultSeekMode;  // engine thread
};

}  // namespace ROVivazevazo
