/*
 * Writes the XMP packets that go with gain-map and stereo pictures. Every packet begins with
 * openDescription, which leaves three nested elements open; the caller then adds namespaces and
 * attributes to the description, adds child elements where needed, and closes everything by
 * finishing to depth 0. The names come from XmpNames, which the reader in TolvaXmp.cpp also uses,
 * so both sides agree on spelling.
 */
#include "TolvaXmpUtils.h"

#include <sstream>

#include "xml/XmlWriter.h"
#include "xmp/XmpNames.h"

namespace android {
namespace {

const char kToolkitPrimary[] = "Adobe XMP Core 5.1.2";
const char kToolkitGainmap[] = "Adobe XMP Core 5.5.0";
const char kParseTypeResource[] = "Resource";
const char kSemanticPrimary[] = "Primary";
const char kSemanticGainmap[] = "GainMap";
const char kStereoVersionValue[] = "1.0";

// x:xmpmeta, rdf:RDF and an rdf:Description with an empty rdf:about, left open.
void openDescription(XmlWriter& writer, const char* toolkit) {
    // Namespaces and attributes belong to the element started last, so callers must add theirs to
    // the description before starting a child element.
    writer.StartWritingElement(xmp::kXmpMeta);
    writer.WriteXmlns("x", xmp::kXmpMetaUri);
    writer.WriteAttributeNameAndValue(xmp::kXmpToolkit, toolkit);
    writer.StartWritingElement(xmp::kRdfRdf);
    writer.WriteXmlns("rdf", xmp::kRdfUri);
    writer.StartWritingElement(xmp::kRdfDescription);
    writer.WriteAttributeNameAndValue(xmp::kRdfAbout, "");
}

std::string stereoPacket(const TolvaStereoImagePosition& position) {
    std::ostringstream out;
    {
        // The inner block destroys the writer before the stream is read, so the string is taken
        // when the writer is completely done.
        XmlWriter writer(out);
        openDescription(writer, kToolkitPrimary);
        writer.WriteXmlns("steim", xmp::kStereoImageUri);
        writer.WriteAttributeNameAndValue(xmp::kStereoVersion, kStereoVersionValue);
        // Any position other than TOLVA_STEREO_IMAGE_LEFT is written as "Right".
        writer.WriteAttributeNameAndValue(xmp::kStereoBorder,
                                          position == TOLVA_STEREO_IMAGE_LEFT ? "Left" : "Right");
        writer.FinishWritingElementsToDepth(0);
    }
    return out.str();
}

}  // namespace

std::string TolvaLumeqXmpUtils::generateForPrimaryImage(int gainmapLength, const TolvaGainmapInfo& info) {
    std::ostringstream out;
    {
        XmlWriter writer(out);
        openDescription(writer, kToolkitPrimary);
        writer.WriteXmlns("Container", xmp::kContainerUri);
        writer.WriteXmlns("Item", xmp::kItemUri);
        // This declaration on the description is what TolvaXmp::hasGainmapFromPrimaryXmpBuf looks
        // for.
        writer.WriteXmlns("hdrgm", xmp::kHdrgmUri);
        writer.WriteAttributeNameAndValue(xmp::kHdrgmVersion, info.version);
        writer.StartWritingElement(xmp::kContainerDirectory);
        // Kept so that the first li can be closed without closing the Seq.
        const size_t seqDepth = writer.StartWritingElement(xmp::kRdfSeq);

        writer.StartWritingElement(xmp::kRdfLi);
        writer.WriteAttributeNameAndValue(xmp::kRdfParseType, kParseTypeResource);
        writer.StartWritingElement(xmp::kContainerItem);
        writer.WriteAttributeNameAndValue(xmp::kItemSemantic, kSemanticPrimary);
        writer.WriteAttributeNameAndValue(xmp::kItemMime, info.mimeType);
        // Closes the Item and its li but leaves the Seq open, which makes the next li a sibling
        // instead of a child.
        writer.FinishWritingElementsToDepth(seqDepth);

        writer.StartWritingElement(xmp::kRdfLi);
        writer.WriteAttributeNameAndValue(xmp::kRdfParseType, kParseTypeResource);
        writer.StartWritingElement(xmp::kContainerItem);
        writer.WriteAttributeNameAndValue(xmp::kItemSemantic, kSemanticGainmap);
        writer.WriteAttributeNameAndValue(xmp::kItemMime, info.mimeType);
        // The gain-map item carries a length and the primary item does not; both share one MIME
        // type.
        writer.WriteAttributeNameAndValue(xmp::kItemLength, std::to_string(gainmapLength));
        writer.FinishWritingElementsToDepth(0);
    }
    return out.str();
}

std::string TolvaLumeqXmpUtils::generateForGainmapImage(const TolvaGainmapInfo& info) {
    std::ostringstream out;
    {
        XmlWriter writer(out);
        openDescription(writer, kToolkitGainmap);
        writer.WriteXmlns("hdrgm", xmp::kHdrgmUri);
        writer.WriteAttributeNameAndValue(xmp::kHdrgmVersion, info.version);
        // Writes channel 0 alone, in the single-value form, which the reader spreads over all
        // three channels. to_string gives six decimals: the offset 1/64 survives as 0.015625, but
        // 0.0000001 becomes 0.000000.
        writer.WriteAttributeNameAndValue(xmp::kHdrgmGainMapMin, std::to_string(info.minContentBoost[0]));
        writer.WriteAttributeNameAndValue(xmp::kHdrgmGainMapMax, std::to_string(info.maxContentBoost[0]));
        writer.WriteAttributeNameAndValue(xmp::kHdrgmGamma, std::to_string(info.gamma[0]));
        writer.WriteAttributeNameAndValue(xmp::kHdrgmOffsetSdr, std::to_string(info.offsetSdr[0]));
        writer.WriteAttributeNameAndValue(xmp::kHdrgmOffsetHdr, std::to_string(info.offsetHdr[0]));
        writer.WriteAttributeNameAndValue(xmp::kHdrgmHdrCapacityMin, std::to_string(info.hdrCapacityMin));
        writer.WriteAttributeNameAndValue(xmp::kHdrgmHdrCapacityMax, std::to_string(info.hdrCapacityMax));
        // These are the two spellings parseGainmapInfoFromXmpBuf compares with; it refuses a
        // packet that says "True".
        writer.WriteAttributeNameAndValue(xmp::kHdrgmBaseRenditionIsHdr, info.baseRenditionIsHdr ? "True" : "False");
        writer.FinishWritingElementsToDepth(0);
    }
    return out.str();
}

// The length is ignored: both pictures of a pair get the same kind of packet, differing just by
// the position passed in.
std::string TolvaStereoImageXmpUtils::generateForPrimaryImage(int /*length*/, const TolvaStereoImagePosition& position) {
    return stereoPacket(position);
}

std::string TolvaStereoImageXmpUtils::generateForSubImage(const TolvaStereoImagePosition& position) {
    return stereoPacket(position);
}

}  // namespace android
