// Turns the edit model's analysis request into the context's analysis record. The target element
// is resolved first: a video or audio content is wrapped in a clip made for this request, while an
// item is taken from the registry, so either must have been converted beforehand. The record is
// written only at the end, hence a refused request leaves its previous values as they were.
#define LOG_TAG "MediaCoreConverter"
#include "ROVivazevazo/Common/ContentManager.h"
#include "ROVivazevazo/Common/CoreConverter.h"
#include "ROVivazevazo/Common/ElementManagers.h"
#include "ROVivazevazo/Common/MultimediaContext.h"
#include "ROVivazevazo/Common/MultimediaLog.h"
#include "ROVivazevazo/Storage/AnalyzeInfo.h"
#include "ROVivazevazo/Storage/Content.h"
#include "ROVivazevazo/Storage/Item/InputAudioItem.h"
#include "ROVivazevazo/Storage/Item/InputVideoItem.h"
#include "editmodel/AnalyzeInfo.h"
#include "editmodel/Element.h"

namespace ROVivazevazo {

bool CoreConverter::convert(const std::shared_ptr<ZUCore::AnalyzeInfo>& request) {
    if (!request) return false;
    auto context = mContext.lock();
    auto record = context ? context->getAnalyzeInfo() : nullptr;
    if (!record) return false;
    const auto element = request->getElement();
    if (!element) {
        MM_LOGE_AS("convert", "[%s] %s analyze target is nullptr");
        return false;
    }
    std::shared_ptr<InputMediaItem> item;
    switch (element->getElementType()) {
        case ZUCore::ELEMENT_CONTENT: {
            auto content = context->getContentManager()->get(element->getId());
            if (!content) {
                MM_LOGE_AS("convert", "[%s] %s Content is nullptr");
                return false;
            }
            const int type = content->getContentType();
            if (type == CONTENT_TYPE_VIDEO || type == CONTENT_TYPE_PORTRAIT_VIDEO) {
                // The new clip is not added to the item registry here; the record receives it
                // below.
                auto video = std::make_shared<InputVideoItem>(context);
                auto typed = std::dynamic_pointer_cast<Video>(content);
                // A content that cannot be seen as Video counts as not slow motion.
                video->setIsSlowMotion(typed && typed->isSlowMotion());
                item = video;
            } else if (type == CONTENT_TYPE_AUDIO) {
                item = std::make_shared<InputAudioItem>(context);
            } else {
                MM_LOGE_AS("convert", "[%s] %s wrong content type [%d] for analyze Info. Will be crashed.", type);
                return false;
            }
            item->setContent(content);
            // The clip spans the whole content: 12000 ms give a duration and an end of 12000. Its
            // id is the content's, not a clip's.
            item->setDuration(content->getDurationMs());
            item->setEndContentTimeMs(content->getDurationMs());
            item->setID(content->getID());
            break;
        }
        case ZUCore::ELEMENT_ITEM:
            // The clip is the registered one, not a copy, so it carries the values its last
            // conversion gave it.
            item = context->getItemManager()->get(requestKey(ZUCore::ELEMENT_ITEM, element->getId()));
            if (!item) {
                MM_LOGE_AS("convert", "[%s] %s Item is nullptr");
                return false;
            }
            break;
        default:
            break;
    }
    record->setItem(item);
    record->setType(request->getType());
    record->setAnalyzedDataPath(request->getAnalyzedDataPath());
    record->setExtension(request->getExtension());
    return true;
}

}  // namespace ROVivazevazo
