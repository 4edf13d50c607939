// The service context of one multimedia engine: it owns the core converter, the element registries, the
// post-processing registry, the HDR converter library loader and the NAL unit parser, and
// holds the engine-wide settings. Made as a shared object by the engine front; the components it makes keep a
// weak reference to it. The settings are written once at start-up, before any engine thread reads them, except
// the frame-rate-conversion status, which decoder and encoder threads write (atomic).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

namespace ROVivazevazo {

class AnalyzeInfo;
class AnalyzeSolutionManager;
class AnimationManager;
class ContentManager;
class CoreConverter;
class ExportInfo;
class ItemManager;
class LayerManager;
class LibraryHandler;
class NalUnitParser;
class OpenedFiles;
class PlayerModel;
class PreviewInfo;
class ZebHandlerManager;

class MultimediaContext : public std::enable_shared_from_this<MultimediaContext> {
public:
    static constexpr int kDefaultNumOfGraphicBuffers = 3;
    static constexpr int64_t kExportFrcPostDelayUs = 25000;
    static constexpr int64_t kPostDelayUs = 5000;

    MultimediaContext();
    ~MultimediaContext();

    // Makes the owned components; called once, on a context held by a shared pointer.
    void initialize();

    std::shared_ptr<CoreConverter> getCoreConverter() const { return mCoreConverter; }
    std::shared_ptr<PlayerModel> getPlayerModel() const { return mPlayerModel; }
    std::shared_ptr<ContentManager> getContentManager() const { return mContentManager; }
    std::shared_ptr<ItemManager> getItemManager() const { return mItemManager; }
    std::shared_ptr<LayerManager> getLayerManager() const { return mLayerManager; }
    std::shared_ptr<AnimationManager> getAnimationManager() const { return mAnimationManager; }
    std::shared_ptr<ExportInfo> getExportInfo() const { return mExportInfo; }
    std::shared_ptr<LibraryHandler> getLibraryHandler() const { return mLibraryHandler; }
    std::shared_ptr<NalUnitParser> getNalUnitParser() const { return mNalUnitParser; }
    std::shared_ptr<AnalyzeInfo> getAnalyzeInfo() const { return mAnalyzeInfo; }
    std::shared_ptr<PreviewInfo> getPreviewInfo() const { return mPreviewInfo; }
    void setPreviewInfo(const std::shared_ptr<PreviewInfo>& previewInfo) { mPreviewInfo = previewInfo; }
    std::shared_ptr<AnalyzeSolutionManager> getSolutionManager() const { return mSolutionManager; }
    void setSolutionManager(const std::shared_ptr<AnalyzeSolutionManager>& manager) { mSolutionManager = manager; }
    std::shared_ptr<ZebHandlerManager> getZebHandlerManager() const { return mZebHandlerManager; }
    // The media files the engine's tracks read, opened once each.
    std::shared_ptr<OpenedFiles> getOpenedFiles() const { return mOpenedFiles; }

    // 0 the kit's own editor.
    void setFrameworkType(int type) { mFrameworkType = type; }
    int getFrameworkType() const { return mFrameworkType; }
    // 0 preview, 1 export.
    void setViewMode(int mode) { mViewMode = mode; }
    int getViewMode() const { return mViewMode; }
    void setNumOfGraphicBuffers(int count) { mNumOfGraphicBuffers = count; }
    int getNumOfGraphicBuffers() const { return mNumOfGraphicBuffers; }
    void setFrcStatus(bool running) { mFrcStatus.store(running); }
    // Delay of the dispatch and export render loops.
    int64_t getPostDelayTimeUs() const;
    // A pass-through export: export settings exist, the view is export and they allow it.
    bool isRewritable() const;

private:
    std::shared_ptr<CoreConverter> mCoreConverter;
    std::shared_ptr<PlayerModel> mPlayerModel;
    std::shared_ptr<ContentManager> mContentManager;
    std::shared_ptr<ItemManager> mItemManager;
    std::shared_ptr<LayerManager> mLayerManager;
    std::shared_ptr<AnimationManager> mAnimationManager;
    std::shared_ptr<ExportInfo> mExportInfo;
    std::shared_ptr<LibraryHandler> mLibraryHandler;
    std::shared_ptr<NalUnitParser> mNalUnitParser;
    std::shared_ptr<OpenedFiles> mOpenedFiles;
    std::shared_ptr<AnalyzeInfo> mAnalyzeInfo;
    std::shared_ptr<PreviewInfo> mPreviewInfo;
    std::shared_ptr<AnalyzeSolutionManager> mSolutionManager;
    std::shared_ptr<ZebHandlerManager> mZebHandlerManager;
    int mFrameworkType = 0;
    int mViewMode = 0;
    std::atomic<bool> mFrcStatus{false};
    int mNumOfGraphicBuffers = kDefaultNumOfGraphicBuffers;
};

}  // namespace ROVivazevazo
