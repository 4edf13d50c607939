/*
 * Writes indented XML straight to a stream, keeping a stack of open element names and a flag for
 * whether the newest start tag is still unfinished. That tag stays open to take attributes until a
 * child is started or the element is closed.
 */
#include "xml/XmlWriter.h"

namespace android {

std::string Name(const std::string& prefix, const std::string& local) { return prefix + ":" + local; }

size_t XmlWriter::StartWritingElement(const std::string& name) {
    closeStartTag();
    if (!mOpen.empty() || mOut.tellp() > 0) mOut << '\n';
    indent(mOpen.size());
    mOut << '<' << name;
    mOpen.push_back(name);
    mStartTagOpen = true;
    return mOpen.size();
}

void XmlWriter::WriteXmlns(const std::string& prefix, const std::string& uri) {
    WriteAttributeNameAndValue("xmlns:" + prefix, uri);
}

void XmlWriter::WriteAttributeNameAndValue(const std::string& name, const std::string& value) {
    // Once a child has been opened, late attributes are silently dropped.
    if (!mStartTagOpen) return;
    mOut << '\n';
    indent(mOpen.size() + 1);
    mOut << name << "=\"";
    writeEscaped(value);
    mOut << '"';
}

void XmlWriter::FinishWritingElementsToDepth(size_t depth) {
    while (mOpen.size() > depth) {
        // An element that never had a child ends as a self-closing tag. Opening a child clears the
        // flag, so parents get a full end tag.
        if (mStartTagOpen) {
            mOut << "/>";
            mStartTagOpen = false;
        } else {
            mOut << '\n';
            indent(mOpen.size() - 1);
            mOut << "</" << mOpen.back() << '>';
        }
        mOpen.pop_back();
    }
}

void XmlWriter::closeStartTag() {
    if (mStartTagOpen) {
        mOut << '>';
        mStartTagOpen = false;
    }
}

void XmlWriter::indent(size_t depth) {
    for (size_t i = 0; i < depth; ++i) mOut << "  ";
}

// Used for attribute values; names are written unescaped.
void XmlWriter::writeEscaped(const std::string& text) {
    for (char c : text) {
        switch (c) {
            case '&': mOut << "&amp;"; break;
            case '<': mOut << "&lt;"; break;
            case '>': mOut << "&gt;"; break;
            case '"': mOut << "&quot;"; break;
            case '\'': mOut << "&apos;"; break;
            default: mOut << c; break;
        }
    }
}

}  // namespace android
