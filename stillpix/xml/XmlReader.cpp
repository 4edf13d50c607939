/*
 * Feeds XML text through an expat parser and passes what it finds to a handler as a stream of
 * tokens. StartParse creates the parser and hooks up the callbacks, Parse pushes in text piece by
 * piece, and FinishParse tells expat that the input is complete. Text is buffered between tags, so
 * the handler gets a run of content in one call even when expat delivers it in fragments. A parse
 * error sets a shared failure flag that makes later Parse and FinishParse calls return false.
 */
#include "xml/XmlReader.h"

#include <expat.h>

#include <algorithm>
#include <climits>

namespace android {
namespace {

// XML_Parse takes its length as an int, so longer input is fed in several chunks.
constexpr size_t kMaxChunkBytes = INT_MAX;

}  // namespace

struct XmlReader::Impl {
    XML_Parser parser = nullptr;
    XmlHandler* handler = nullptr;
    MessageHandler* messages = nullptr;
    std::unique_ptr<XmlElementRule> rule;
    std::string content;  // element content collected since the last tag
    bool failed = false;

    ~Impl() {
        if (parser) XML_ParserFree(parser);
    }

    // Runs before each start or end tag is reported, which keeps content in document order.
    // Whitespace between tags counts as content too. The token refers to the local string, so a
    // handler must copy any text it wants to keep.
    void flushContent() {
        if (content.empty()) return;
        std::string text;
        text.swap(content);
        handler->ElementContent(XmlTokenContext(text));
    }

    // Has to run right after the failing XML_Parse, while the parser still holds that error and
    // its line.
    void reportExpatError() {
        failed = true;
        messages->ReportError(std::string("XML error at line ") +
                              std::to_string(XML_GetCurrentLineNumber(parser)) + ": " +
                              XML_ErrorString(XML_GetErrorCode(parser)));
    }

    static void onStart(void* user, const XML_Char* name, const XML_Char** attrs) {
        auto* self = static_cast<Impl*>(user);
        self->flushContent();
        const std::string element(name);
        self->handler->StartElement(XmlTokenContext(element));
        // expat passes names and values alternately and ends the array with a null.
        for (const XML_Char** a = attrs; a[0] && a[1]; a += 2) {
            const std::string attrName(a[0]);
            const std::string attrValue(a[1]);
            self->handler->AttributeName(XmlTokenContext(attrName));
            self->handler->AttributeValue(XmlTokenContext(attrValue));
        }
    }

    static void onEnd(void* user, const XML_Char* name) {
        auto* self = static_cast<Impl*>(user);
        self->flushContent();
        const std::string element(name);
        self->handler->FinishElement(XmlTokenContext(element));
    }

    static void onText(void* user, const XML_Char* text, int length) {
        static_cast<Impl*>(user)->content.append(text, static_cast<size_t>(length));
    }
};

// Neither pointer is owned; both objects must outlive the reader.
XmlReader::XmlReader(XmlHandler* handler, MessageHandler* messages) : mImpl(new Impl), mMessages(messages) {
    mImpl->handler = handler;
    mImpl->messages = messages;
}

// Defined here because destroying the unique_ptr needs the complete Impl type.
XmlReader::~XmlReader() = default;

bool XmlReader::StartParse(std::unique_ptr<XmlElementRule> rule) {
    if (!rule || !mImpl->handler) {
        mMessages->ReportError("no rule or handler to parse with");
        return false;
    }
    mImpl->rule = std::move(rule);
    if (mImpl->parser) XML_ParserFree(mImpl->parser);
    // Without expat's namespace mode, prefixes stay in the names and xmlns declarations arrive as
    // ordinary attributes. The null encoding leaves the choice to the document.
    mImpl->parser = XML_ParserCreate(nullptr);
    if (!mImpl->parser) {
        mMessages->ReportError("can not create the XML parser");
        return false;
    }
    XML_SetUserData(mImpl->parser, mImpl.get());
    XML_SetElementHandler(mImpl->parser, &Impl::onStart, &Impl::onEnd);
    XML_SetCharacterDataHandler(mImpl->parser, &Impl::onText);
    mImpl->failed = false;
    return true;
}

bool XmlReader::Parse(const char* data, size_t length) {
    // After a failure this returns quietly, since the error has already been reported.
    if (!mImpl->parser || mImpl->failed) {
        if (!mImpl->parser) mMessages->ReportError("parse was not started");
        return false;
    }
    if (!data && length > 0) {
        mMessages->ReportError("no data to parse");
        mImpl->failed = true;
        return false;
    }
    while (length > 0) {
        const size_t chunk = std::min(length, kMaxChunkBytes);
        // XML_FALSE says more may follow, so a tag cut at the end of a piece is completed by the
        // next one.
        if (XML_Parse(mImpl->parser, data, static_cast<int>(chunk), XML_FALSE) != XML_STATUS_OK) {
            mImpl->reportExpatError();
            return false;
        }
        data += chunk;
        length -= chunk;
    }
    return true;
}

bool XmlReader::FinishParse() {
    if (!mImpl->parser || mImpl->failed) {
        if (!mImpl->parser) mMessages->ReportError("parse was not started");
        return false;
    }
    // The empty final call is what exposes a truncated document, such as one with an element left
    // open.
    if (XML_Parse(mImpl->parser, nullptr, 0, XML_TRUE) != XML_STATUS_OK) {
        mImpl->reportExpatError();
        return false;
    }
    return true;
}

}  // namespace android
