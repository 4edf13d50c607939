// Namespaces and qualified names of the XMP the library reads and writes, built once at load.
#pragma once

#include <string>

namespace android {
namespace xmp {

// The writer binds prefixes to these; the reader compares the hdr-gain-map and HDRGainMap ones
// with what a packet declares.
extern const std::string kXmpMetaUri;
extern const std::string kRdfUri;
extern const std::string kContainerUri;
extern const std::string kItemUri;
extern const std::string kHdrgmUri;
extern const std::string kAppleHdrGainMapUri;
extern const std::string kStereoImageUri;

extern const std::string kXmpMeta;       // x:xmpmeta
extern const std::string kXmpToolkit;    // x:xmptk
extern const std::string kRdfRdf;
extern const std::string kRdfDescription;
extern const std::string kRdfAbout;
extern const std::string kRdfSeq;
extern const std::string kRdfLi;
extern const std::string kRdfParseType;
// Directory and Item are written as elements; the three Item names after them are attributes of an
// Item.
extern const std::string kContainerDirectory;
extern const std::string kContainerItem;
extern const std::string kItemLength;
extern const std::string kItemMime;
extern const std::string kItemSemantic;

// Used on the reading side to notice the declaration. The writer passes the bare prefix to
// WriteXmlns instead.
extern const std::string kXmlnsHdrgm;
// Written as attributes of the description, but accepted as attributes or elements when read.
extern const std::string kHdrgmVersion;
extern const std::string kHdrgmGainMapMin;
extern const std::string kHdrgmGainMapMax;
extern const std::string kHdrgmGamma;
extern const std::string kHdrgmOffsetSdr;
extern const std::string kHdrgmOffsetHdr;
extern const std::string kHdrgmHdrCapacityMin;
extern const std::string kHdrgmHdrCapacityMax;
extern const std::string kHdrgmBaseRenditionIsHdr;

extern const std::string kXmlnsAppleHdrGainMap;
extern const std::string kAppleHdrGainMapVersion;

extern const std::string kStereoVersion;
extern const std::string kStereoBorder;

}  // namespace xmp
}  // namespace android
