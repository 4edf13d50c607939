// XML handlers of the XMP gain-map reader. Each collects inside the first rdf:Description only:
// position 0 outside, 1 inside it, 2 once collection has ended.
#pragma once

#include <string>

#include "xml/XmlReader.h"

namespace android {

enum XmpPosition : int { kXmpOutside = 0, kXmpInDescription = 1, kXmpDone = 2 };

// The hdrgm namespace declaration of a primary picture.
class PrimaryXMPXmlHandler : public XmlHandler {
public:
    void StartElement(const XmlTokenContext& context) override;
    void FinishElement(const XmlTokenContext& context) override;
    void AttributeName(const XmlTokenContext& context) override;
    void AttributeValue(const XmlTokenContext& context) override;
    void ElementContent(const XmlTokenContext&) override {}

    bool found() const { return mFound; }
    const std::string& namespaceValue() const { return mNamespace; }

private:
    int mState = kXmpOutside;
    std::string mAttributeName;
    std::string mNamespace;
    bool mFound = false;
};

// The hdrgm parameters of a gain-map picture, as attributes or as rdf:Seq items.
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

    int position() const { return mState; }
    bool singlePresent(Single which) const { return mSingle[which].present; }
    const std::string& single(Single which) const { return mSingle[which].text; }

    // A value for all channels from its attribute or its three items; `fallback` when it has neither.
    // False when it is given but does not parse.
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
        Text attribute;
        std::string items[kItems];
        bool complete = false;
    };
    bool getOffsets(Channelled which, float out[kItems], bool* present) const;

    int mState = kXmpOutside;
    ChannelledValue mChannelled[kChannelledCount];
    Text mSingle[kSingleCount];
    std::string mAttributeName;
    int mCurrentElement = -1;  // a Channelled value collecting items, or -1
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
    int mState = kXmpOutside;
    std::string mAttributeName;
    std::string mNamespace;
    bool mFound = false;
    std::string mVersion;
    bool mVersionPresent = false;
    bool mInsideVersion = false;
};

}  // namespace android
