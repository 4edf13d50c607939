#define LOG_TAG "TolvaXmp"

#include "TolvaXmp.h"

#include <log/log.h>

#include <memory>
#include <stdexcept>

#include "xmp/TolvaXmpHandlers.h"
#include "xmp/XmpNames.h"

namespace android {
namespace {

constexpr float kDefaultOffset = 1.0f / 64.0f;
constexpr float kDefaultGamma = 1.0f;
constexpr float kDefaultGainMapMin = 0.0f;
constexpr float kDefaultHdrCapacityMin = 0.0f;
const char kAppleVersion1[] = "65536";
const char kAppleVersion2[] = "131072";

int channelledOf(const std::string& name) {
    if (name == xmp::kHdrgmGainMapMax) return GainmapXMPXmlHandler::kMax;
    if (name == xmp::kHdrgmGainMapMin) return GainmapXMPXmlHandler::kMin;
    if (name == xmp::kHdrgmGamma) return GainmapXMPXmlHandler::kGamma;
    if (name == xmp::kHdrgmOffsetSdr) return GainmapXMPXmlHandler::kOffsetSdr;
    if (name == xmp::kHdrgmOffsetHdr) return GainmapXMPXmlHandler::kOffsetHdr;
    return -1;
}

int singleOf(const std::string& name) {
    if (name == xmp::kHdrgmVersion) return GainmapXMPXmlHandler::kVersion;
    if (name == xmp::kHdrgmHdrCapacityMin) return GainmapXMPXmlHandler::kHdrCapacityMin;
    if (name == xmp::kHdrgmHdrCapacityMax) return GainmapXMPXmlHandler::kHdrCapacityMax;
    if (name == xmp::kHdrgmBaseRenditionIsHdr) return GainmapXMPXmlHandler::kBaseRenditionIsHdr;
    return -1;
}

const char* const kArrayNames[GainmapXMPXmlHandler::kChannelledCount] = {
    "maxContentBoostAttrName", "minContentBoostAttrName", "gammaAttrName", "offsetSdrAttrName",
    "offsetHdrAttrName"};

// Runs one parse of the text through `handler`; false on any reader error.
bool runReader(const char* text, int length, XmlHandler* handler) {
    if (!text || length < 0) return false;
    MessageHandler messages;
    XmlReader reader(handler, &messages);
    if (!reader.StartParse(std::make_unique<XmlElementRule>())) return false;
    reader.Parse(text, static_cast<size_t>(length));
    reader.FinishParse();
    return !reader.HasErrors();
}

void fill(float out[], float v) {
    for (int c = 0; c < GainmapXMPXmlHandler::kItems; ++c) out[c] = v;
}

}  // namespace

// Primary ------------------------------------------------------------------------------------------

void PrimaryXMPXmlHandler::StartElement(const XmlTokenContext& context) {
    if (context.GetValue() == xmp::kRdfDescription && mState == kXmpOutside) mState = kXmpInDescription;
}

void PrimaryXMPXmlHandler::FinishElement(const XmlTokenContext&) {
    if (mState == kXmpInDescription) mState = kXmpDone;
}

void PrimaryXMPXmlHandler::AttributeName(const XmlTokenContext& context) { mAttributeName = context.GetValue(); }

void PrimaryXMPXmlHandler::AttributeValue(const XmlTokenContext& context) {
    if (mState == kXmpInDescription && mAttributeName == xmp::kXmlnsHdrgm) {
        mNamespace = context.GetValue();
        mFound = true;
    }
}

// Gain map -----------------------------------------------------------------------------------------

void GainmapXMPXmlHandler::StartElement(const XmlTokenContext& context) {
    const std::string& name = context.GetValue();
    if (name == xmp::kRdfDescription && mState == kXmpOutside) {
        mState = kXmpInDescription;
        return;
    }
    if (mState != kXmpInDescription) return;
    const int channelled = channelledOf(name);
    if (channelled >= 0) {
        mCurrentElement = channelled;
        mItemCount = 0;
    } else if (name == xmp::kRdfSeq) {
        // Items follow.
    } else if (name == xmp::kRdfLi) {
        mInsideLi = true;
    } else {
        mCurrentElement = -1;
    }
}

void GainmapXMPXmlHandler::FinishElement(const XmlTokenContext& context) {
    if (mState != kXmpInDescription) return;
    const std::string& name = context.GetValue();
    const int channelled = channelledOf(name);
    if (channelled >= 0) {
        if (channelled == mCurrentElement) {
            ChannelledValue& value = mChannelled[channelled];
            value.complete = mItemCount == kItems;
            if (!value.complete) ALOGE("%s : %s, arrNum(%d)", "FinishElement", kArrayNames[channelled], mItemCount);
            mCurrentElement = -1;
        }
    } else if (name == xmp::kRdfLi) {
        mInsideLi = false;
    } else if (name != xmp::kRdfSeq) {
        mState = kXmpDone;
    }
}

void GainmapXMPXmlHandler::AttributeName(const XmlTokenContext& context) { mAttributeName = context.GetValue(); }

void GainmapXMPXmlHandler::AttributeValue(const XmlTokenContext& context) {
    if (mState != kXmpInDescription) return;
    const int channelled = channelledOf(mAttributeName);
    if (channelled >= 0) {
        mChannelled[channelled].attribute.text = context.GetValue();
        mChannelled[channelled].attribute.present = true;
        return;
    }
    const int single = singleOf(mAttributeName);
    if (single >= 0) {
        mSingle[single].text = context.GetValue();
        mSingle[single].present = true;
    }
}

void GainmapXMPXmlHandler::ElementContent(const XmlTokenContext& context) {
    if (mState != kXmpInDescription || !mInsideLi || mCurrentElement < 0 || mItemCount >= kItems) return;
    mChannelled[mCurrentElement].items[mItemCount++] = context.GetValue();
}

bool GainmapXMPXmlHandler::strToFloat(const std::string& text, float& out) {
    try {
        out = std::stof(text);
        return true;
    } catch (const std::invalid_argument& e) {
        ALOGD("%s : exception str(%s) invalid argument exeption(%s)", "strToFloat", text.c_str(), e.what());
    } catch (const std::exception& e) {
        ALOGD("%s : exception str(%s) exeption(%s)", "strToFloat", text.c_str(), e.what());
    } catch (...) {
        ALOGD("%s : exception str(%s)", "strToFloat", text.c_str());
    }
    return false;
}

bool GainmapXMPXmlHandler::getChannelled(Channelled which, float fallback, float out[kItems]) const {
    const ChannelledValue& value = mChannelled[which];
    float v;
    if (value.attribute.present && strToFloat(value.attribute.text, v)) {
        fill(out, v);
        return true;
    }
    float items[kItems];
    bool all = true;
    for (int i = 0; i < kItems && all; ++i) all = strToFloat(value.items[i], items[i]);
    if (all) {
        for (int i = 0; i < kItems; ++i) out[i] = items[i];
        return true;
    }
    if (value.complete) return false;
    fill(out, fallback);
    return true;
}

bool GainmapXMPXmlHandler::getGainMapMax(float out[kItems]) const {
    const ChannelledValue& value = mChannelled[kMax];
    float v;
    if (value.attribute.present && strToFloat(value.attribute.text, v)) {
        fill(out, v);
        return true;
    }
    float items[kItems];
    if (!strToFloat(value.items[0], items[0]) || !strToFloat(value.items[1], items[1])) return false;
    if (!strToFloat(value.items[2], items[2]) || !value.complete) return false;
    for (int i = 0; i < kItems; ++i) out[i] = items[i];
    return true;
}

bool GainmapXMPXmlHandler::getOffsets(Channelled which, float out[kItems], bool* present) const {
    const ChannelledValue& value = mChannelled[which];
    if (present) *present = value.attribute.present || value.complete;
    return getChannelled(which, kDefaultOffset, out);
}

bool GainmapXMPXmlHandler::getOffsetSdrs(float out[kItems], bool* present) const {
    return getOffsets(kOffsetSdr, out, present);
}

bool GainmapXMPXmlHandler::getOffsetHdrs(float out[kItems], bool* present) const {
    return getOffsets(kOffsetHdr, out, present);
}

bool GainmapXMPXmlHandler::getHdrCapacityMin(float& out, bool* present) const {
    const Text& t = mSingle[kHdrCapacityMin];
    if (present) *present = t.present;
    if (!t.present) {
        out = kDefaultHdrCapacityMin;
        return true;
    }
    if (!strToFloat(t.text, out)) {
        ALOGD("%s : return false", "getHdrCapacityMin");
        return false;
    }
    return true;
}

bool GainmapXMPXmlHandler::getHdrCapacityMax(float& out, bool* present) const {
    const Text& t = mSingle[kHdrCapacityMax];
    if (present) *present = t.present;
    if (!t.present) return false;
    if (!strToFloat(t.text, out)) {
        ALOGD("%s : return false", "getHdrCapacityMax");
        return false;
    }
    return true;
}

// Apple --------------------------------------------------------------------------------------------

void AmpfXMPXmlHandler::StartElement(const XmlTokenContext& context) {
    const std::string& name = context.GetValue();
    if (name == xmp::kRdfDescription && mState == kXmpOutside) {
        mState = kXmpInDescription;
        return;
    }
    if (mState == kXmpInDescription && name == xmp::kAppleHdrGainMapVersion) mInsideVersion = true;
}

void AmpfXMPXmlHandler::FinishElement(const XmlTokenContext& context) {
    if (context.GetValue() == xmp::kAppleHdrGainMapVersion) mInsideVersion = false;
    if (mState == kXmpInDescription) mState = kXmpDone;
}

void AmpfXMPXmlHandler::AttributeName(const XmlTokenContext& context) { mAttributeName = context.GetValue(); }

void AmpfXMPXmlHandler::AttributeValue(const XmlTokenContext& context) {
    if (mState != kXmpInDescription) return;
    if (mAttributeName == xmp::kXmlnsAppleHdrGainMap) {
        mNamespace = context.GetValue();
        mFound = true;
    } else if (mAttributeName == xmp::kAppleHdrGainMapVersion) {
        mVersion = context.GetValue();
        mVersionPresent = true;
    }
}

void AmpfXMPXmlHandler::ElementContent(const XmlTokenContext& context) {
    if (mState == kXmpInDescription && mInsideVersion) {
        mVersion = context.GetValue();
        mVersionPresent = true;
    }
}

// Reader -------------------------------------------------------------------------------------------

TolvaXmp::~TolvaXmp() = default;

bool TolvaXmp::hasGainmapFromPrimaryXmpBuf(const char* text, int length) {
    PrimaryXMPXmlHandler handler;
    if (!runReader(text, length, &handler)) {
        ALOGE("can not handle xmp data to parse primary xmp");
        return false;
    }
    return handler.found() && handler.namespaceValue() == xmp::kHdrgmUri;
}

bool TolvaXmp::parseGainmapInfoFromXmpBuf(const char* text, int length, TolvaGainmapInfo& info) {
    GainmapXMPXmlHandler handler;
    if (!runReader(text, length, &handler)) {
        ALOGE("can not handle xmp data to parse gainmap info");
        return false;
    }
    if (handler.position() != kXmpDone) return false;

    info.version = handler.single(GainmapXMPXmlHandler::kVersion);
    if (!handler.singlePresent(GainmapXMPXmlHandler::kVersion)) return false;

    const std::string& base = handler.single(GainmapXMPXmlHandler::kBaseRenditionIsHdr);
    if (base == "True") {
        info.baseRenditionIsHdr = true;
        ALOGE("Base rendition of HDR is not supported!");
        return false;
    }
    if (base != "False" && handler.singlePresent(GainmapXMPXmlHandler::kBaseRenditionIsHdr)) return false;
    info.baseRenditionIsHdr = false;

    if (!handler.getChannelled(GainmapXMPXmlHandler::kMin, kDefaultGainMapMin, info.minContentBoost)) return false;
    if (!handler.getGainMapMax(info.maxContentBoost)) return false;
    if (!handler.getChannelled(GainmapXMPXmlHandler::kGamma, kDefaultGamma, info.gamma)) return false;
    if (!handler.getOffsetSdrs(info.offsetSdr, nullptr)) return false;
    if (!handler.getOffsetHdrs(info.offsetHdr, nullptr)) return false;
    if (!handler.getHdrCapacityMin(info.hdrCapacityMin, nullptr)) return false;
    return handler.getHdrCapacityMax(info.hdrCapacityMax, nullptr);
}

bool TolvaXmp::parseGainmapFromAmpfXmpBuf(const char* text, int length) {
    AmpfXMPXmlHandler handler;
    if (!runReader(text, length, &handler)) {
        ALOGE("can not handle xmp data to parse primary xmp");
        return false;
    }
    return handler.found() && handler.namespaceValue() == xmp::kAppleHdrGainMapUri && handler.versionPresent() &&
           (handler.version() == kAppleVersion1 || handler.version() == kAppleVersion2);
}

}  // namespace android
