/*
 * Defines the namespace URIs and qualified names shared by the XMP reader and writer. The names
 * are joined from a prefix and a local part by Name, giving for example x:xmpmeta, when the
 * program loads. Code that runs in another file's static initialisers must not count on them being
 * built yet.
 */
#include "xmp/XmpNames.h"

#include "xml/XmlWriter.h"

namespace android {
namespace xmp {
namespace {
// These prefixes must stay equal to the literals given to WriteXmlns in TolvaXmpUtils.cpp, or the
// written names would use undeclared prefixes.
const char kX[] = "x";
const char kRdf[] = "rdf";
const char kContainer[] = "Container";
const char kItem[] = "Item";
const char kHdrgm[] = "hdrgm";
const char kApple[] = "HDRGainMap";
const char kSteim[] = "steim";
const char kXmlns[] = "xmlns";
}  // namespace

// Including the header first matters: its extern declarations give these const objects external
// linkage, which they would otherwise lack.
const std::string kXmpMetaUri = "adobe:ns:meta/";
const std::string kRdfUri = "http://www.w3.org/1999/02/22-rdf-syntax-ns#";
const std::string kContainerUri = "http://ns.google.com/photos/1.0/container/";
const std::string kItemUri = "http://ns.google.com/photos/1.0/container/item/";
// Compared character by character on reading, including the final slash.
const std::string kHdrgmUri = "http://ns.adobe.com/hdr-gain-map/1.0/";
const std::string kAppleHdrGainMapUri = "http://ns.apple.com/HDRGainMap/1.0/";
// Our own namespace for stereo pairs.
const std::string kStereoImageUri = "http://ns.korvane.com/photos/1.0/stereoimage/";

const std::string kXmpMeta = Name(kX, "xmpmeta");
const std::string kXmpToolkit = Name(kX, "xmptk");
const std::string kRdfRdf = Name(kRdf, "RDF");
const std::string kRdfDescription = Name(kRdf, "Description");
const std::string kRdfAbout = Name(kRdf, "about");
const std::string kRdfSeq = Name(kRdf, "Seq");
const std::string kRdfLi = Name(kRdf, "li");
const std::string kRdfParseType = Name(kRdf, "parseType");
const std::string kContainerDirectory = Name(kContainer, "Directory");
// Container:Item is an element, while the Item prefix below belongs to the attributes on it.
const std::string kContainerItem = Name(kContainer, "Item");
const std::string kItemLength = Name(kItem, "Length");
const std::string kItemMime = Name(kItem, "Mime");
const std::string kItemSemantic = Name(kItem, "Semantic");

// The attribute name that declares the prefix. The reader matches on it, so a packet must use this
// very prefix.
const std::string kXmlnsHdrgm = Name(kXmlns, kHdrgm);
const std::string kHdrgmVersion = Name(kHdrgm, "Version");
const std::string kHdrgmGainMapMin = Name(kHdrgm, "GainMapMin");
const std::string kHdrgmGainMapMax = Name(kHdrgm, "GainMapMax");
const std::string kHdrgmGamma = Name(kHdrgm, "Gamma");
const std::string kHdrgmOffsetSdr = Name(kHdrgm, "OffsetSDR");
const std::string kHdrgmOffsetHdr = Name(kHdrgm, "OffsetHDR");
const std::string kHdrgmHdrCapacityMin = Name(kHdrgm, "HDRCapacityMin");
const std::string kHdrgmHdrCapacityMax = Name(kHdrgm, "HDRCapacityMax");
const std::string kHdrgmBaseRenditionIsHdr = Name(kHdrgm, "BaseRenditionIsHDR");

const std::string kXmlnsAppleHdrGainMap = Name(kXmlns, kApple);
const std::string kAppleHdrGainMapVersion = Name(kApple, "HDRGainMapVersion");

const std::string kStereoVersion = Name(kSteim, "Version");
const std::string kStereoBorder = Name(kSteim, "Border");

}  // namespace xmp
}  // namespace android
