// The root of the edit model: the five element managers, the layer group, the preview, export and analysis
// settings and the frame-rate-conversion tables. getInstance() and release() are safe against each other; no
// other use may overlap release(). Elements are changed on the controller thread.
#pragma once

#include <memory>

#include "editmodel/Element.h"

namespace ZUCore {

class AnalyzeInfo;
class AnimationManager;
class ContentManager;
class ExportInfo;
class FilterManager;
class FrcSupportInfo;
class ItemManager;
class LayerGroup;
class LayerManager;
struct PreviewInfo;

class ZuCoreContext : public Element {
public:
    static constexpr int kLayerGroupId = 0;
    static constexpr const char* kLayerGroupName = "LayerGroup";

    // Creates the context on the first call.
    static ZuCoreContext* getInstance();
    // Destroys the context if there is one; the next getInstance() starts an empty project.
    static void release();

    ~ZuCoreContext() override;

    std::shared_ptr<AnimationManager> getAnimationManager() const { return mAnimationManager; }
    std::shared_ptr<ContentManager> getContentManager() const { return mContentManager; }
    std::shared_ptr<FilterManager> getFilterManager() const { return mFilterManager; }
    std::shared_ptr<ItemManager> getItemManager() const { return mItemManager; }
    std::shared_ptr<LayerManager> getLayerManager() const { return mLayerManager; }
    std::shared_ptr<LayerGroup> getLayerGroup() const { return mLayerGroup; }
    std::shared_ptr<PreviewInfo> getPreviewInfo() const { return mPreviewInfo; }
    std::shared_ptr<ExportInfo> getExportInfo() const { return mExportInfo; }
    // Makes the given record the context's export settings (readers of the former record keep it); an empty
    // record is refused with a log.
    void setExportInfo(const std::shared_ptr<ExportInfo>& exportInfo);
    std::shared_ptr<AnalyzeInfo> getAnalyzeInfo() const { return mAnalyzeInfo; }
    // The table of view mode 0 or 1; null (with a log) for any other value.
    std::shared_ptr<FrcSupportInfo> getFrcSupportInfo(ViewMode viewMode) const;

private:
    static constexpr int kViewModeCount = 2;

    ZuCoreContext();

    static ZuCoreContext* mInstance;

    // Built in this order, destroyed in the reverse order.
    std::shared_ptr<AnimationManager> mAnimationManager;
    std::shared_ptr<ContentManager> mContentManager;
    std::shared_ptr<FilterManager> mFilterManager;
    std::shared_ptr<ItemManager> mItemManager;
    std::shared_ptr<LayerManager> mLayerManager;
    std::shared_ptr<LayerGroup> mLayerGroup;
    std::shared_ptr<PreviewInfo> mPreviewInfo;
    std::shared_ptr<ExportInfo> mExportInfo;
    std::shared_ptr<AnalyzeInfo> mAnalyzeInfo;
    std::shared_ptr<FrcSupportInfo> mFrcSupportInfo[kViewModeCount];
};

}  // namespace ZUCore
