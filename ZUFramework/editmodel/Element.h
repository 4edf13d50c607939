// Base of every edit-model object: an id, a name and an element type. Elements are changed on the controller
// thread; engines read the objects they were handed by shared pointer.
#pragma once

#include <memory>
#include <string>

#include "editmodel/ZuCoreTypes.h"

namespace ZUCore {

class Element {
public:
    explicit Element(ElementType elementType);
    virtual ~Element();

    // Copies element type, id and name of other; each kind copies its own fields on top.
    virtual void update(const std::shared_ptr<Element>& other);

    int getId() const { return mId; }
    void setId(int id) { mId = id; }
    const std::string& getName() const { return mName; }
    void setName(const std::string& name) { mName = name; }
    ElementType getElementType() const { return mElementType; }
    void setElementType(ElementType elementType) { mElementType = elementType; }

    // "CONTENT" ... "ANALYZER" for 0 to 9, "UNDEFINED" otherwise.
    static std::string getElementTypeString(ElementType elementType);

protected:
    Element(const Element&) = default;
    Element& operator=(const Element&) = default;

    // True when other is an object of the kind K (or derived from it). Logs and returns false otherwise, so that
    // an update from an object of another kind leaves the stored element unchanged.
    template <typename K>
    static const K* sourceAs(const std::shared_ptr<Element>& other, const char* kind);
    static void logKindMismatch(const char* kind, const Element* other);

private:
    int mId;
    std::string mName;
    ElementType mElementType;
};

template <typename K>
const K* Element::sourceAs(const std::shared_ptr<Element>& other, const char* kind) {
    const K* source = dynamic_cast<const K*>(other.get());
    if (source == nullptr) {
        logKindMismatch(kind, other.get());
    }
    return source;
}

}  // namespace ZUCore
