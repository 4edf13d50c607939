/*
 * Copies the fields shared by edit-model objects, names element types and logs updates whose
 * source is null or of the wrong kind; derived updates such as DoodleItem's run sourceAs first and
 * reach Element::update only with a source of their own kind.
 */
#include "editmodel/Element.h"

#include "editmodel/ZuCoreLog.h"

namespace ZUCore {

namespace {
// The position is the numeric ElementType value, so entries must stay in enum order.
const char* const kElementTypeNames[] = {"CONTENT", "ITEM",    "LAYER",      "LAYERGROUP", "ANIMATION",
                                         "MANAGER", "FILTER",  "CONTEXT",    "CONTROLLER", "ANALYZER"};
constexpr int kElementTypeCount = sizeof(kElementTypeNames) / sizeof(kElementTypeNames[0]);
}  // namespace

Element::Element(ElementType elementType) : mId(0), mElementType(elementType) {}

Element::~Element() = default;

void Element::update(const std::shared_ptr<Element>& other) {
    if (!other) {
        logKindMismatch("Element", nullptr);
        return;
    }
    mElementType = other->mElementType;
    mId = other->mId;
    if (other.get() != this) {
        mName = other->mName;
    }
}

std::string Element::getElementTypeString(ElementType elementType) {
    // Checked as an int before indexing, since an enum cast from an integer can lie outside the
    // table; 10 gives "UNDEFINED".
    const int value = static_cast<int>(elementType);
    if (value < 0 || value >= kElementTypeCount) {
        return "UNDEFINED";
    }
    return kElementTypeNames[value];
}

void Element::logKindMismatch(const char* kind, const Element* other) {
    if (other == nullptr) {
        ZUCORE_LOGE(kTagCore, "[%s] %s::update source element is nullptr", kind);
    } else {
        ZUCORE_LOGE(kTagCore, "[%s] %s::update source element (id %d, type %d) is of another kind, ignored", kind,
                    other->getId(), static_cast<int>(other->getElementType()));
    }
}

}  // namespace ZUCore
