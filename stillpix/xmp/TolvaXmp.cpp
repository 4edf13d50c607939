// Reads gain-map metadata out of XMP text. Each parsing method builds a handler on its stack, runs
// one parse through runReader and then judges what the handler collected. During the parse,
// element starts and ends move a DescriptionScope, AttributeName keeps a name until AttributeValue
// uses it, and two of the handlers also gather element text. Values stay strings until the parse
// is over; the getters of the gain-map handler then turn them into floats and apply the defaults.
#define LOG_TAG "TolvaXmp"

#include "TolvaXmp.h"

#include <log/log.h>

#include <memory>
#include <stdexcept>

#include "xmp/TolvaXmpHandlers.h"
#include "xmp/XmpNames.h"

namespace android {
namespace {

// 1/64 is 0.015625. These defaults stand in for properties the packet leaves out; the gain map
// maximum and the capacity maximum have none, so parseGainmapInfoFromXmpBuf fails without them.
constexpr float kDefaultOffset = 1.0f / 64.0f;
constexpr float kDefaultGamma = 1.0f;
constexpr float kDefaultGainMapMin = 0.0f;
constexpr float kDefaultHdrCapacityMin = 0.0f;
// Compared as text, not as numbers: "065536" would not match.
const char kAppleVersion1[] = "65536";
const char kAppleVersion2[] = "131072";

// Gives the index into mChannelled, or -1 for other names. Elements and attributes both go through
// it, so the two spellings of a property land in one slot. The prefix is part of the match.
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

// Indexed by Channelled, so the order must follow that enum: maximum, minimum, gamma, then the two
// offsets. Used for the log line in finishProperty.
const char* const kArrayNames[GainmapXMPXmlHandler::kChannelledCount] = {
    "maxContentBoostAttrName", "minContentBoostAttrName", "gammaAttrName", "offsetSdrAttrName",
    "offsetHdrAttrName"};

// Runs one parse of the text through `handler`; false on any reader error.
bool runReader(const char* text, int length, XmlHandler* handler) {
    // A negative length would turn into a huge size_t in the Parse call below.
    if (!text || length < 0) return false;
    // Declared before the reader, which holds a pointer to it, so that it is destroyed after the
    // reader.
    MessageHandler messages;
    XmlReader reader(handler, &messages);
    if (!reader.StartParse(std::make_unique<XmlElementRule>())) return false;
    reader.Parse(text, static_cast<size_t>(length));
    reader.FinishParse();
    // Errors are judged once, after FinishParse, so an error recorded at any stage of the parse
    // fails the whole run.
    return !reader.HasErrors();
}

void fill(float out[], float v) {
    for (int c = 0; c < GainmapXMPXmlHandler::kItems; ++c) out[c] = v;
}

}  // namespace

// Scope -------------------------------------------------------------------------------------------

void DescriptionScope::start(const std::string& name) {
    // Counts nesting, so the end of an inner description does not close the outer one.
    if (name == xmp::kRdfDescription) ++mDepth;
}

void DescriptionScope::finish(const std::string& name) {
    if (name != xmp::kRdfDescription || mDepth == 0) return;
    // mEnded is never cleared. Two descriptions in a row give the positions 0, 1, 2, 1, 2.
    if (--mDepth == 0) mEnded = true;
}

std::string trimmedXmlText(const std::string& text) {
    const char* kSpace = " \t\r\n";
    // For a space, a newline, "1.5" and a space, first is 2 and the last kept index is 4, so 4 - 2
    // + 1 = 3 characters remain. Text of white space alone gives an empty string.
    const size_t first = text.find_first_not_of(kSpace);
    if (first == std::string::npos) return std::string();
    return text.substr(first, text.find_last_not_of(kSpace) - first + 1);
}

// Primary ------------------------------------------------------------------------------------------

void PrimaryXMPXmlHandler::StartElement(const XmlTokenContext& context) { mScope.start(context.GetValue()); }

void PrimaryXMPXmlHandler::FinishElement(const XmlTokenContext& context) { mScope.finish(context.GetValue()); }

void PrimaryXMPXmlHandler::AttributeName(const XmlTokenContext& context) { mAttributeName = context.GetValue(); }

void PrimaryXMPXmlHandler::AttributeValue(const XmlTokenContext& context) {
    // The declaration sits on the description's own tag, so StartElement must have been called for
    // that tag before its attributes arrive.
    if (!mScope.inside() || mAttributeName != xmp::kXmlnsHdrgm) return;
    // Once the expected URI is stored it stays. Until then a later declaration replaces an earlier
    // one, so a foreign value does not hide the right one further on.
    if (mNamespace != xmp::kHdrgmUri) mNamespace = context.GetValue();
    mFound = true;
}

// Gain map -----------------------------------------------------------------------------------------

void GainmapXMPXmlHandler::StartElement(const XmlTokenContext& context) {
    const std::string& name = context.GetValue();
    // Raised before the early returns below, because FinishElement lowers it for every element and
    // the two must balance.
    ++mDepth;
    mScope.start(name);
    if (!mScope.inside()) return;
    // While a property is open, elements below it are structure, not new properties: just rdf:Seq
    // and rdf:li matter here.
    if (mCurrentElement >= 0 || mCurrentSingle >= 0) {
        if (name == xmp::kRdfSeq) {
            mPropertyHasSeq = true;
        } else if (name == xmp::kRdfLi) {
            mInsideLi = true;
        }
        return;
    }
    const int channelled = channelledOf(name);
    const int single = singleOf(name);
    // A property that already has a value is not opened again, which keeps the first one.
    if (channelled >= 0 && !mChannelled[channelled].given) {
        mCurrentElement = channelled;
    } else if (single >= 0 && !mSingle[single].present) {
        mCurrentSingle = single;
    } else {
        return;
    }
    // Remembers the level at which the property closes. With xmpmeta at 1, RDF at 2, Description
    // at 3 and GainMapMax at 4, its Seq is at 5 and the li elements at 6.
    mPropertyDepth = mDepth;
    mPropertyText.clear();
    mPropertyHasSeq = false;
    mInsideLi = false;
    mItemCount = 0;
}

void GainmapXMPXmlHandler::finishProperty() {
    if (mCurrentElement >= 0) {
        ChannelledValue& value = mChannelled[mCurrentElement];
        // Set even when the Seq turns out incomplete, so a later spelling of the same property
        // cannot replace it.
        value.given = true;
        if (mPropertyHasSeq) {
            // A Seq with two items leaves complete false. The maximum is then refused, while the
            // other channelled values take their fallback because the third item is empty.
            value.complete = mItemCount == kItems;
            if (!value.complete) {
                ALOGE("%s : %s, arrNum(%d)", "FinishElement", kArrayNames[mCurrentElement], mItemCount);
            }
        } else {
            // Element text shares the slot of the attribute form, so the getters need not know
            // which spelling was used.
            value.attribute.text = trimmedXmlText(mPropertyText);
            value.attribute.present = true;
        }
    } else if (mCurrentSingle >= 0) {
        mSingle[mCurrentSingle].text = trimmedXmlText(mPropertyText);
        mSingle[mCurrentSingle].present = true;
    }
    mCurrentElement = -1;
    mCurrentSingle = -1;
}

void GainmapXMPXmlHandler::FinishElement(const XmlTokenContext& context) {
    const std::string& name = context.GetValue();
    // Comparing depths is enough to spot the property's own end tag. It must happen before mDepth
    // is lowered at the end.
    if ((mCurrentElement >= 0 || mCurrentSingle >= 0) && mDepth == mPropertyDepth) {
        finishProperty();
    } else if (name == xmp::kRdfLi) {
        mInsideLi = false;
    }
    mScope.finish(name);
    --mDepth;
}

void GainmapXMPXmlHandler::AttributeName(const XmlTokenContext& context) { mAttributeName = context.GetValue(); }

void GainmapXMPXmlHandler::AttributeValue(const XmlTokenContext& context) {
    if (!mScope.inside()) return;
    const int channelled = channelledOf(mAttributeName);
    if (channelled >= 0 && !mChannelled[channelled].given) {
        // Attribute text is stored untrimmed, unlike element text.
        mChannelled[channelled].attribute.text = context.GetValue();
        mChannelled[channelled].attribute.present = true;
        mChannelled[channelled].given = true;
        return;
    }
    const int single = singleOf(mAttributeName);
    if (single >= 0 && !mSingle[single].present) {
        mSingle[single].text = context.GetValue();
        mSingle[single].present = true;
    }
}

void GainmapXMPXmlHandler::ElementContent(const XmlTokenContext& context) {
    if (mCurrentElement < 0 && mCurrentSingle < 0) return;
    // Text directly under the property is its single value and may come in pieces. In the Seq form
    // this is just the white space around the Seq, which finishProperty leaves unused.
    if (mDepth == mPropertyDepth) {
        mPropertyText += context.GetValue();
    } else if (mCurrentElement >= 0 && mInsideLi && mItemCount < kItems) {
        // Each call made inside an li fills the next item. Calls after the third are dropped, so a
        // Seq of four items still counts as complete.
        mChannelled[mCurrentElement].items[mItemCount++] = context.GetValue();
    }
}

bool GainmapXMPXmlHandler::strToFloat(const std::string& text, float& out) {
    try {
        // stof throws on empty or non-numeric text and on values out of range, leaving out
        // untouched. It skips leading white space and stops at the first character that does not
        // fit, so "1.5 " gives 1.5.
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

// Tries the single value, then the three items, then the fallback. It returns false just when the
// Seq was complete but an item did not parse.
bool GainmapXMPXmlHandler::getChannelled(Channelled which, float fallback, float out[kItems]) const {
    const ChannelledValue& value = mChannelled[which];
    float v;
    if (value.attribute.present && strToFloat(value.attribute.text, v)) {
        fill(out, v);
        return true;
    }
    // Parsed into a local array first, so a bad second or third item leaves the caller's array
    // unchanged.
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

// Like getChannelled but without a fallback: a missing maximum has empty items, the first
// strToFloat fails and the result is false.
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
    // Lets the caller tell a value from the packet from the default of 1/64; pass null when that
    // does not matter.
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
    // Absent means 0 and success; present but unreadable means failure.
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
    // No default here, so absence is a failure, unlike the minimum above.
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
    mScope.start(name);
    // An attribute on the description is read before its child elements, so it wins over a version
    // element.
    if (mScope.inside() && !mVersionPresent && name == xmp::kAppleHdrGainMapVersion) {
        mInsideVersion = true;
        mVersionText.clear();
    }
}

void AmpfXMPXmlHandler::FinishElement(const XmlTokenContext& context) {
    const std::string& name = context.GetValue();
    if (mInsideVersion && name == xmp::kAppleHdrGainMapVersion) {
        mInsideVersion = false;
        mVersion = trimmedXmlText(mVersionText);
        mVersionPresent = true;
    }
    mScope.finish(name);
}

void AmpfXMPXmlHandler::AttributeName(const XmlTokenContext& context) { mAttributeName = context.GetValue(); }

void AmpfXMPXmlHandler::AttributeValue(const XmlTokenContext& context) {
    if (!mScope.inside()) return;
    if (mAttributeName == xmp::kXmlnsAppleHdrGainMap) {
        // Same rule as in the primary handler: the expected URI, once seen, is kept.
        if (mNamespace != xmp::kAppleHdrGainMapUri) mNamespace = context.GetValue();
        mFound = true;
    } else if (mAttributeName == xmp::kAppleHdrGainMapVersion && !mVersionPresent) {
        mVersion = context.GetValue();
        mVersionPresent = true;
    }
}

void AmpfXMPXmlHandler::ElementContent(const XmlTokenContext& context) {
    if (mInsideVersion) mVersionText += context.GetValue();
}

// Reader -------------------------------------------------------------------------------------------

TolvaXmp::~TolvaXmp() = default;

bool TolvaXmp::hasGainmapFromPrimaryXmpBuf(const char* text, int length) {
    PrimaryXMPXmlHandler handler;
    if (!runReader(text, length, &handler)) {
        ALOGE("can not handle xmp data to parse primary xmp");
        return false;
    }
    // The parse must succeed and the prefix must be bound to the exact URI; the hdrgm version is
    // not looked at here.
    return handler.found() && handler.namespaceValue() == xmp::kHdrgmUri;
}

// Fills info field by field and stops at the first failure, so after a false result info may be
// partly written.
bool TolvaXmp::parseGainmapInfoFromXmpBuf(const char* text, int length, TolvaGainmapInfo& info) {
    GainmapXMPXmlHandler handler;
    if (!runReader(text, length, &handler)) {
        ALOGE("can not handle xmp data to parse gainmap info");
        return false;
    }
    // At least one description must have been opened and closed.
    if (handler.position() != kXmpDone) return false;

    info.version = handler.single(GainmapXMPXmlHandler::kVersion);
    if (!handler.singlePresent(GainmapXMPXmlHandler::kVersion)) return false;

    const std::string& base = handler.single(GainmapXMPXmlHandler::kBaseRenditionIsHdr);
    // The match is case-sensitive. "True" is refused with the flag left set in info, "true" is
    // refused below as unknown text, and a missing property counts as "False".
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
    // Needs both the namespace and a version, the latter from an attribute or an element.
    return handler.found() && handler.namespaceValue() == xmp::kAppleHdrGainMapUri && handler.versionPresent() &&
           (handler.version() == kAppleVersion1 || handler.version() == kAppleVersion2);
}

}  // namespace android
