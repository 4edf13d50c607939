/*
 * Creates, hands out and destroys the one root object of the edit model. The constructor fills it
 * with new managers, a layer group and default records, so its getters have objects to return from
 * the start. getInstance() and release() share one lock around mInstance; the other methods take
 * no lock.
 */
#include "editmodel/ZuCoreContext.h"

#include <mutex>

#include "editmodel/AnalyzeInfo.h"
#include "editmodel/ExportInfo.h"
#include "editmodel/FrcSupportInfo.h"
#include "editmodel/LayerGroup.h"
#include "editmodel/Manager.h"
#include "editmodel/PreviewInfo.h"
#include "editmodel/ZuCoreLog.h"

namespace ZUCore {

ZuCoreContext* ZuCoreContext::mInstance = nullptr;

namespace {
// Guards the creation and the deletion of the root, which the controller thread and Java threads may reach at once.
std::mutex& instanceLock() {
    // Built on the first call, which C++ makes thread-safe, so the lock also works during another
    // file's static initialisation.
    static std::mutex lock;
    return lock;
}
}  // namespace

ZuCoreContext* ZuCoreContext::getInstance() {
    std::lock_guard<std::mutex> lock(instanceLock());
    if (mInstance == nullptr) {
        // The constructor runs with the lock held, so nothing it calls may reach getInstance():
        // std::mutex is not recursive.
        mInstance = new ZuCoreContext();
    }
    return mInstance;
}

void ZuCoreContext::release() {
    ZuCoreContext* instance = nullptr;
    {
        std::lock_guard<std::mutex> lock(instanceLock());
        instance = mInstance;
        mInstance = nullptr;
    }
    // Deleted after the lock is dropped, so a slow destructor does not block callers of
    // getInstance().
    delete instance;
}

ZuCoreContext::ZuCoreContext()
    : Element(ELEMENT_CONTEXT),
      mAnimationManager(std::make_shared<AnimationManager>()),
      mContentManager(std::make_shared<ContentManager>()),
      mFilterManager(std::make_shared<FilterManager>()),
      mItemManager(std::make_shared<ItemManager>()),
      mLayerManager(std::make_shared<LayerManager>()),
      mLayerGroup(std::make_shared<LayerGroup>()),
      mPreviewInfo(std::make_shared<PreviewInfo>()),
      mExportInfo(std::make_shared<ExportInfo>()),
      mAnalyzeInfo(std::make_shared<AnalyzeInfo>()),
      mFrcSupportInfo{std::make_shared<FrcSupportInfo>(VIEW_MODE_PREVIEW),
                      std::make_shared<FrcSupportInfo>(VIEW_MODE_EXPORT)} {
    mLayerGroup->setId(kLayerGroupId);
    mLayerGroup->setName(kLayerGroupName);
}

ZuCoreContext::~ZuCoreContext() = default;

void ZuCoreContext::setExportInfo(const std::shared_ptr<ExportInfo>& exportInfo) {
    if (!exportInfo) {
        ZUCORE_LOGE(kTagCore, "[%s] %s exportInfo is nullptr", "setExportInfo");
        return;
    }
    mExportInfo = exportInfo;
}

std::shared_ptr<FrcSupportInfo> ZuCoreContext::getFrcSupportInfo(ViewMode viewMode) const {
    const int index = static_cast<int>(viewMode);
    // The enum can hold any int, such as -1 for a null Java enum, so it is checked before it
    // indexes the array.
    if (index < 0 || index >= kViewModeCount) {
        ZUCORE_LOGE(kTagCore, "[%s] %s invalid view mode %d", "getFrcSupportInfo", index);
        return nullptr;
    }
    return mFrcSupportInfo[index];
}

}  // namespace ZUCore
