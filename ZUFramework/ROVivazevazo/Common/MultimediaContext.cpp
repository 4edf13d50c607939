#include "ROVivazevazo/Common/MultimediaContext.h"

#include "ROVivazevazo/Analyze/AnalyzeSolutionManager.h"
#include "ROVivazevazo/Common/ContentManager.h"
#include "ROVivazevazo/Common/CoreConverter.h"
#include "ROVivazevazo/Common/PreviewInfo.h"

namespace ROVivazevazo {

namespace {
constexpr int kExportViewMode = 1;
}

MultimediaContext::MultimediaContext() = default;

MultimediaContext::~MultimediaContext() = default;

void MultimediaContext::initialize() {
    std::weak_ptr<MultimediaContext> self = weak_from_this();
    mCoreConverter = std::make_shared<CoreConverter>(self);
    mContentManager = std::make_shared<ContentManager>(self);
    mPreviewInfo = std::make_shared<PreviewInfo>();
}

int64_t MultimediaContext::getPostDelayTimeUs() const {
    return mViewMode == kExportViewMode && mFrcStatus.load() ? kExportFrcPostDelayUs : kPostDelayUs;
}

}  // namespace ROVivazevazo
