/*
 * Builds the engine's services and answers two questions that depend on the view mode. initialize
 * hands a weak reference to the components that need the context, so it does not end up owning
 * itself through them. The delay and pass-through answers are worked out on each call from the
 * current settings.
 */
#include "ROVivazevazo/Common/MultimediaContext.h"

#include "ROVivazevazo/Analyze/AnalyzeSolutionManager.h"
#include "ROVivazevazo/Common/ContentManager.h"
#include "ROVivazevazo/Common/CoreConverter.h"
#include "ROVivazevazo/Common/ElementManagers.h"
#include "ROVivazevazo/Common/LibraryHandler.h"
#include "ROVivazevazo/Common/NalUnitParser.h"
#include "ROVivazevazo/Common/PreviewInfo.h"
#include "ROVivazevazo/Common/ZebHandlerManager.h"
#include "ROVivazevazo/Media/Track/OpenedFiles.h"
#include "ROVivazevazo/Storage/AnalyzeInfo.h"
#include "ROVivazevazo/Storage/ExportInfo.h"
#include "ROVivazevazo/Storage/PlayerModel.h"

namespace ROVivazevazo {

namespace {
constexpr int kExportViewMode = 1;
}

MultimediaContext::MultimediaContext() = default;

MultimediaContext::~MultimediaContext() = default;

void MultimediaContext::initialize() {
    // Empty unless a shared pointer already owns the context, so this cannot run from the
    // constructor.
    std::weak_ptr<MultimediaContext> self = weak_from_this();
    mCoreConverter = std::make_shared<CoreConverter>(self);
    mPlayerModel = std::make_shared<PlayerModel>(self);
    mContentManager = std::make_shared<ContentManager>(self);
    mItemManager = std::make_shared<ItemManager>(self);
    mLayerManager = std::make_shared<LayerManager>(self);
    mAnimationManager = std::make_shared<AnimationManager>(self);
    mExportInfo = std::make_shared<ExportInfo>(self);
    mLibraryHandler = std::make_shared<LibraryHandler>(self);
    mNalUnitParser = std::make_shared<NalUnitParser>(self);
    mOpenedFiles = std::make_shared<OpenedFiles>();
    mAnalyzeInfo = std::make_shared<AnalyzeInfo>();
    // A default record: setPreviewInfo has to come after initialize, or the shared record would be
    // replaced here.
    mPreviewInfo = std::make_shared<PreviewInfo>();
    mZebHandlerManager = std::make_shared<ZebHandlerManager>(self);
}

// Preview gives 5000 us whatever the conversion status; export gives 25000 us, but only while
// conversion runs.
int64_t MultimediaContext::getPostDelayTimeUs() const {
    return mViewMode == kExportViewMode && mFrcStatus.load() ? kExportFrcPostDelayUs : kPostDelayUs;
}

bool MultimediaContext::isRewritable() const {
    // The pointer is null until initialize has run, hence the test first.
    return mExportInfo && mViewMode == kExportViewMode && mExportInfo->isRewritable();
}

}  // namespace ROVivazevazo
