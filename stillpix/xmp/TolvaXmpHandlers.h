// XML handlers of the XMP gain-map reader. Each collects inside every rdf:Description of the packet,
// properties written as attributes or as elements alike (the first value of a property counts):
// position 0 before any description, 1 inside one, 2 once one has ended and none is open.
#pragma once

#include <string>

#include "xml/XmlReader.h"

namespace android {

enum XmpPosition : int { kXmpOutside = 0, kXmpInDescription = 1, kXmpDone = 2 };

// Where the parse stands relative to the rdf:Description elements.
class DescriptionScope {
public:
    // Call with every element start and end.
    void start(const std::string& name);
    void finish(const std::string& name);
    bool inside() const { return mDepth > 0; }
    int position() const { return mDepth > 0 ? kXmpInDescription : (mEnded ? kXmpDone : kXmpOutside); }

private:
    int mDepth = 0;
    bool mEnded = false;
};

// Text of an element with surrounding white space removed.
std::string trimmedXmlText(const std::string& text);

// The hdrgm namespace declaration of a primary picture.
class PrimaryXMPXmlHandler : public XmlHandler {
public:
    void StartElement(const XmlTokenContext& context) override;
    void FinishElement(const XmlTokenContext& context) override;
    void AttributeName(const XmlTokenContext& context) override;
    void AttributeValue(const XmlTokenContext& context) override;
    void ElementContent(const XmlTokenContext&) override {}

    bool found() const { return mFound; }
    // The hdr-gain-map namespace when some description declares it, else the first value declared.
    const std::string& namespaceValue() const { return mNamespace; }

private:
    DescriptionScope mScope;
    std::string mAttributeName;
    std::string mNamespace;
    bool mFound = false;
};

// The hdrgm parameters of a gain-map picture: attributes, elements with a value, or elements holding
// an rdf:Seq of per-channel items.
class GainmapXMPXmlHandler : public XmlHandler {
public:
    enum Channelled : int { kMax = 0, kMin, kGamma, kOffsetSdr, kOffsetHdr, kChannelledCount };
    enum Single : int { kVersion = 0, kHdrCapacityMin, kHdrCapacityMax, kBaseRenditionIsHdr, kSingleCount };
    static constexpr int kItems = 3;

    void StartElement(const XmlTokenContext& context) override;
    void FinishElement(const XmlTokenContext& context) override;
    void AttributeName(const XmlTokenContext& context) override;
    void AttributeValue(const XmlTokenContext& context) override;
    void ElementContent(const XmlTokenContext& context) override;

    int position() const { return mScope.position(); }
    bool singlePresent(Single which) const { return mSingle[which].present; }
    const std::string& single(Single which) const { return mSingle[which].text; }

    // A value for all channels from its single value or its three items; `fallback` when it has
    // neither. False when it is given but does not parse.
    bool getChannelled(Channelled which, float fallback, float out[kItems]) const;
    bool getGainMapMax(float out[kItems]) const;
    bool getOffsetSdrs(float out[kItems], bool* present) const;
    bool getOffsetHdrs(float out[kItems], bool* present) const;
    bool getHdrCapacityMin(float& out, bool* present) const;
    bool getHdrCapacityMax(float& out, bool* present) const;

    static bool strToFloat(const std::string& text, float& out);

private:
    struct Text {
        std::string text;
        bool present = false;
    };
    struct ChannelledValue {
        Text attribute;  // the single value, from an attribute or an element's text
        std::string items[kItems];
        bool complete = false;
        bool given = false;  // some form of it has been read; later ones are ignored
    };
    bool getOffsets(Channelled which, float out[kItems], bool* present) const;
    void finishProperty();

    DescriptionScope mScope;
    ChannelledValue mChannelled[kChannelledCount];
    Text mSingle[kSingleCount];
    std::string mAttributeName;
    // The property element being read, at mPropertyDepth of the element nesting.
    int mCurrentElement = -1;  // a Channelled value, or -1
    int mCurrentSingle = -1;   // a Single value, or -1
    int mDepth = 0;
    int mPropertyDepth = 0;
    std::string mPropertyText;
    bool mPropertyHasSeq = false;
    bool mInsideLi = false;
    int mItemCount = 0;
};

// Apple's HDRGainMap description.
class AmpfXMPXmlHandler : public XmlHandler {
public:
    void StartElement(const XmlTokenContext& context) override;
    void FinishElement(const XmlTokenContext& context) override;
    void AttributeName(const XmlTokenContext& context) override;
    void AttributeValue(const XmlTokenContext& context) override;
    void ElementContent(const XmlTokenContext& context) override;

    bool found() const { return mFound; }
    const std::string& namespaceValue() const { return mNamespace; }
    bool versionPresent() const { return mVersionPresent; }
    const std::string& version() const { return mVersion; }

private:
    DescriptionScope mScope;
    std::string mAttributeName;
    std::string mNamespace;
    bool mFound = false;
    std::string mVersion;
    bool mVersionPresent = false;
    bool mInsideVersion = false;
    std::string mVersionText;
};

}  // namespace android
