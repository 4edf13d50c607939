// The XML reader on arbitrary bytes, fed in two pieces (the first byte chooses where the text is cut), with a
// handler that looks at every token.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "xml/XmlReader.h"

namespace {

class TouchingHandler : public android::XmlHandler {
public:
    void StartElement(const android::XmlTokenContext& c) override { touch(c); }
    void FinishElement(const android::XmlTokenContext& c) override { touch(c); }
    void AttributeName(const android::XmlTokenContext& c) override { touch(c); }
    void AttributeValue(const android::XmlTokenContext& c) override { touch(c); }
    void ElementContent(const android::XmlTokenContext& c) override { touch(c); }
    size_t bytes = 0;

private:
    void touch(const android::XmlTokenContext& c) {
        for (char ch : c.GetValue()) bytes += static_cast<unsigned char>(ch) != 0;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const size_t cut = size > 1 ? data[0] % size : 0;
    const char* text = reinterpret_cast<const char*>(data + 1);
    const size_t length = size - 1;
    const size_t first = cut < length ? cut : length;
    TouchingHandler handler;
    android::MessageHandler messages;
    android::XmlReader reader(&handler, &messages);
    if (!reader.StartParse(std::make_unique<android::XmlElementRule>())) return 0;
    if (reader.Parse(text, first) && reader.Parse(text + first, length - first)) reader.FinishParse();
    return 0;
}
