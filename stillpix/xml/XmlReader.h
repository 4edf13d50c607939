// A small event-driven XML reader over expat: elements, attributes and content reach a handler as
// tokens. Qualified names arrive as written ("rdf:Description"); namespace declarations arrive as
// attributes ("xmlns:hdrgm"), values without their quotes.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace android {

// The text of one token: a qualified name, an attribute value or a run of element content.
class XmlTokenContext {
public:
    explicit XmlTokenContext(const std::string& value) : mValue(value) {}
    const std::string& GetValue() const { return mValue; }

private:
    const std::string& mValue;
};

// Receives the tokens of a document in order. Called on the thread that runs the reader.
class XmlHandler {
public:
    virtual ~XmlHandler() = default;
    virtual void StartElement(const XmlTokenContext& context) = 0;
    virtual void FinishElement(const XmlTokenContext& context) = 0;
    virtual void AttributeName(const XmlTokenContext& context) = 0;
    virtual void AttributeValue(const XmlTokenContext& context) = 0;
    virtual void ElementContent(const XmlTokenContext& context) = 0;
};

// Collects the reader's error messages.
class MessageHandler {
public:
    void ReportError(const std::string& message) { mErrors.push_back(message); }
    bool HasErrors() const { return !mErrors.empty(); }
    const std::vector<std::string>& GetErrors() const { return mErrors; }

private:
    std::vector<std::string> mErrors;
};

// The rule a parse starts with: the text is one element with everything inside it (an XMP packet's
// x:xmpmeta, optionally wrapped in processing instructions such as xpacket).
class XmlElementRule {
public:
    XmlElementRule() = default;
};

// One parse of one document, on one thread: StartParse, Parse (in one or more pieces), FinishParse.
class XmlReader {
public:
    XmlReader(XmlHandler* handler, MessageHandler* messages);
    ~XmlReader();
    XmlReader(const XmlReader&) = delete;
    XmlReader& operator=(const XmlReader&) = delete;

    bool StartParse(std::unique_ptr<XmlElementRule> rule);
    bool Parse(const char* data, size_t length);
    bool FinishParse();
    bool HasErrors() const { return mMessages->HasErrors(); }

private:
    struct Impl;
    std::unique_ptr<Impl> mImpl;
    MessageHandler* mMessages;
};

}  // namespace android
