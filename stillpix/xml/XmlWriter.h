// A small XML writer: elements with namespace declarations and attributes, written into a stream.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace android {

// prefix ":" local.
std::string Name(const std::string& prefix, const std::string& local);

// Writes one document; used by one thread at a time.
class XmlWriter {
public:
    explicit XmlWriter(std::ostream& out) : mOut(out) {}
    ~XmlWriter() { FinishWritingElementsToDepth(0); }
    XmlWriter(const XmlWriter&) = delete;
    XmlWriter& operator=(const XmlWriter&) = delete;

    // Opens a child of the current element; returns the depth of the new element (1 for the root).
    size_t StartWritingElement(const std::string& name);
    // Declarations and attributes belong to the element opened last, before any child is opened.
    void WriteXmlns(const std::string& prefix, const std::string& uri);
    void WriteAttributeNameAndValue(const std::string& name, const std::string& value);
    // Closes elements until `depth` remain open.
    void FinishWritingElementsToDepth(size_t depth);
    size_t GetElementDepth() const { return mOpen.size(); }

private:
    void closeStartTag();
    void indent(size_t depth);
    void writeEscaped(const std::string& text);

    std::ostream& mOut;
    std::vector<std::string> mOpen;
    bool mStartTagOpen = false;  // the last element's start tag still takes attributes
};

}  // namespace android
