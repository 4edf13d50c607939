/*
 * Checks the XMP reader and writers against each other and against hand-built packets. Small
 * builders assemble the text, and three wrappers pass it to a fresh reader from a heap block of
 * exactly its size, so that a memory checker notices any overread. The round-trip tests read back
 * what the writers produce, while the parameterised tables cover attribute, element and array
 * forms, missing or broken values and the place of the namespace declaration. The last tests feed
 * truncated, random and deeply nested input, where a refusal without an overread is the expected
 * outcome.
 */
#include <gtest/gtest.h>

#include <platform/LogCapture.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>

#include "TolvaXmp.h"
#include "TolvaXmpUtils.h"

namespace android {
namespace tolva_xmp_test {
namespace {

constexpr const char* kTag = "TolvaXmp";
// The reader compares the whole URI: the OtherUri case below differs only in its version part and
// is refused.
const std::string kHdrgmUri = "http://ns.adobe.com/hdr-gain-map/1.0/";
const std::string kAppleUri = "http://ns.apple.com/HDRGainMap/1.0/";

// Parses from an exactly sized heap copy, so a read past the text is caught.
struct HeapText {
    // No terminating zero is copied, so a reader that looks for one runs off the block. Empty text
    // still gets one byte, which keeps the array from having length zero. size is declared before
    // data and is therefore initialised first.
    explicit HeapText(const std::string& s) : size(s.size()), data(new char[s.size() ? s.size() : 1]) {
        memcpy(data.get(), s.data(), s.size());
    }
    size_t size;
    std::unique_ptr<char[]> data;
};

// info is filled in place, and values stored before a failure stay visible to the caller.
// BaseRenditionTrueIsRefusedButRecorded relies on that.
bool parseInfo(const std::string& xmp, TolvaGainmapInfo& info) {
    HeapText text(xmp);
    sp<TolvaXmp> reader = new TolvaXmp();
    return reader->parseGainmapInfoFromXmpBuf(text.data.get(), static_cast<int>(text.size), info);
}

// Needs only the namespace declaration in the right place, not a readable set of values, so a
// packet can pass here and still fail in parseInfo.
bool hasGainmap(const std::string& xmp) {
    HeapText text(xmp);
    sp<TolvaXmp> reader = new TolvaXmp();
    return reader->hasGainmapFromPrimaryXmpBuf(text.data.get(), static_cast<int>(text.size));
}

bool isAmpf(const std::string& xmp) {
    HeapText text(xmp);
    sp<TolvaXmp> reader = new TolvaXmp();
    return reader->parseGainmapFromAmpfXmpBuf(text.data.get(), static_cast<int>(text.size));
}

// The four parts land in different places: descriptionAttrs inside the opening tag, children
// between the description's tags, and after as a sibling behind it, still within rdf:RDF. ns is
// the URI bound to the hdrgm prefix, and it is declared even when the other arguments are empty.
std::string packet(const std::string& descriptionAttrs, const std::string& children = "",
                   const std::string& after = "", const std::string& ns = kHdrgmUri) {
    return "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
           "<rdf:Description rdf:about=\"\" xmlns:hdrgm=\"" + ns + "\" " + descriptionAttrs + ">" + children +
           "</rdf:Description>" + after + "</rdf:RDF></x:xmpmeta>";
}

// The line breaks and indentation between items are deliberate input: the reader meets white space
// outside rdf:li and must not count it as a value.
std::string seq(const std::string& name, std::initializer_list<const char*> items) {
    std::string s = "<hdrgm:" + name + "><rdf:Seq>\n";
    for (const char* item : items) s += "  <rdf:li>" + std::string(item) + "</rdf:li>\n";
    return s + "</rdf:Seq></hdrgm:" + name + ">";
}

// Version and HDRCapacityMax are both mandatory, as the NoVersion and NoCapacityMax cases show.
// GainMapMax is mandatory too but left out here, so that each case can supply it in its own form.
const std::string kRequired = "hdrgm:Version=\"1.0\" hdrgm:HDRCapacityMax=\"2.5\" ";

TEST(TolvaXmpRoundTrip, GainmapPacketReadsBackItsValues) {
    TolvaGainmapInfo written;
    written.setQorDefault("image/jpeg");
    // The three channels get equal values, which the writer stores as one attribute per property.
    // The reader must spread that single value over the channels again.
    for (int c = 0; c < kGainmapChannels; ++c) {
        written.maxContentBoost[c] = 3.5f;
        written.minContentBoost[c] = 0.25f;
        written.gamma[c] = 1.5f;
        // 1/64 and 1/32 are exact both in binary and in six decimals, so the text form loses
        // nothing and the strict float comparison below holds.
        written.offsetSdr[c] = 0.015625f;
        written.offsetHdr[c] = 0.03125f;
    }
    written.hdrCapacityMin = 1.0f;
    written.hdrCapacityMax = 4.926108f;
    const std::string xmp = TolvaLumeqXmpUtils::generateForGainmapImage(written);
    // Pins the number format: six digits after the point.
    EXPECT_NE(xmp.find("hdrgm:HDRCapacityMax=\"4.926108\""), std::string::npos) << xmp;
    EXPECT_EQ(xmp.find("<?xpacket"), std::string::npos);

    TolvaGainmapInfo read;
    ASSERT_TRUE(parseInfo(xmp, read)) << xmp;
    EXPECT_EQ(read.version, "1.0");
    for (int c = 0; c < kGainmapChannels; ++c) {
        EXPECT_FLOAT_EQ(read.maxContentBoost[c], 3.5f);
        EXPECT_FLOAT_EQ(read.minContentBoost[c], 0.25f);
        EXPECT_FLOAT_EQ(read.gamma[c], 1.5f);
        EXPECT_FLOAT_EQ(read.offsetSdr[c], 0.015625f);
        EXPECT_FLOAT_EQ(read.offsetHdr[c], 0.03125f);
    }
    EXPECT_FLOAT_EQ(read.hdrCapacityMin, 1.0f);
    // The text carries only six decimals, so this value gets an explicit tolerance instead of the
    // comparison used for the exact fractions.
    EXPECT_NEAR(read.hdrCapacityMax, 4.926108f, 1e-6f);
    EXPECT_FALSE(read.baseRenditionIsHdr);
}

TEST(TolvaXmpRoundTrip, DefaultPacketsHoldTheDefaultTexts) {
    TolvaGainmapInfo info;
    info.setQorDefault("image/jpeg");
    const std::string gainmap = TolvaLumeqXmpUtils::generateForGainmapImage(info);
    for (const char* expected :
         {"x:xmptk=\"Adobe XMP Core 5.5.0\"", "hdrgm:Version=\"1.0\"", "hdrgm:GainMapMin=\"0.000000\"",
          "hdrgm:GainMapMax=\"2.300000\"", "hdrgm:Gamma=\"1.000000\"", "hdrgm:OffsetSDR=\"0.000000\"",
          "hdrgm:OffsetHDR=\"0.000000\"", "hdrgm:HDRCapacityMin=\"0.000000\"", "hdrgm:HDRCapacityMax=\"2.300000\"",
          "hdrgm:BaseRenditionIsHDR=\"False\""}) {
        EXPECT_NE(gainmap.find(expected), std::string::npos) << expected;
    }
    // Equal channels must not be written as arrays. A single attribute stands for the three of
    // them.
    EXPECT_EQ(gainmap.find("rdf:Seq"), std::string::npos);

    const std::string primary = TolvaLumeqXmpUtils::generateForPrimaryImage(0, info);
    EXPECT_NE(primary.find("x:xmptk=\"Adobe XMP Core 5.1.2\""), std::string::npos);
    EXPECT_NE(primary.find("Item:Semantic=\"Primary\""), std::string::npos);
    EXPECT_NE(primary.find("Item:Semantic=\"GainMap\""), std::string::npos);
    EXPECT_NE(primary.find("Item:Length=\"0\""), std::string::npos);
    size_t mimes = 0;
    // Counts the occurrences by searching again one character past the last hit. Two are expected,
    // one for the primary item and one for the gain map item.
    for (size_t at = primary.find("Item:Mime=\"image/jpeg\""); at != std::string::npos;
         at = primary.find("Item:Mime=\"image/jpeg\"", at + 1)) {
        ++mimes;
    }
    EXPECT_EQ(mimes, 2u);
    EXPECT_TRUE(hasGainmap(primary)) << primary;
    TolvaGainmapInfo read;
    // The same packet that just announced a gain map is refused here, because the values
    // themselves are stored in the gain map image's own packet.
    EXPECT_FALSE(parseInfo(primary, read));  // no HDRCapacityMax in the directory
}

TEST(TolvaXmpRoundTrip, StereoPacketsNameTheBorder) {
    const std::string left = TolvaStereoImageXmpUtils::generateForPrimaryImage(7, TOLVA_STEREO_IMAGE_LEFT);
    EXPECT_NE(left.find("steim:Border=\"Left\""), std::string::npos);
    EXPECT_NE(left.find("steim:Version=\"1.0\""), std::string::npos);
    // The packet for the primary image equals the one for the sub image, so the 7 passed above
    // leaves no trace in the text.
    EXPECT_EQ(left, TolvaStereoImageXmpUtils::generateForSubImage(TOLVA_STEREO_IMAGE_LEFT));
    // Both 0 and 2 are written as Right. The cast passes the positions by number, so the test does
    // not depend on their enumerator names.
    for (int position : {0, 2}) {
        const std::string right =
            TolvaStereoImageXmpUtils::generateForSubImage(static_cast<TolvaStereoImagePosition>(position));
        EXPECT_NE(right.find("steim:Border=\"Right\""), std::string::npos);
    }
    EXPECT_FALSE(hasGainmap(left));
}

TEST(TolvaXmpRoundTrip, WrittenValuesAreEscaped) {
    TolvaGainmapInfo info;
    // A raw quote would end the attribute early, and a raw less-than sign or ampersand would make
    // the XML ill-formed. The parse at the end shows that the escaped packet is still readable.
    info.setQorDefault("a\"b<c&d");
    const std::string primary = TolvaLumeqXmpUtils::generateForPrimaryImage(12, info);
    EXPECT_NE(primary.find("Item:Mime=\"a&quot;b&lt;c&amp;d\""), std::string::npos) << primary;
    EXPECT_TRUE(hasGainmap(primary));
}

// The expected maximum is given per channel, the other arrays by one value. offsetSdr0 also serves
// as the expected HDR offset, and the capacity maximum is fixed at 2.5 in the test body, so a new
// successful case must use equal offsets and that maximum.
struct ReadCase {
    const char* name;
    std::string xmp;
    bool ok;
    float max[3];
    float min0, gamma0, offsetSdr0, capMin;
};

class TolvaXmpRead : public ::testing::TestWithParam<ReadCase> {};

TEST_P(TolvaXmpRead, ReadsEveryDescription) {
    const ReadCase& c = GetParam();
    // Starts without setQorDefault, so properties missing from the packet show the reader's own
    // fallbacks: minimum 0, gamma 1 and offsets 0.015625. The writer's default packet differs, as
    // it states offsets of 0.
    TolvaGainmapInfo info;
    ASSERT_EQ(parseInfo(c.xmp, info), c.ok) << c.xmp;
    // For refused cases the expected numbers are only placeholders and are not compared.
    if (!c.ok) return;
    for (int i = 0; i < 3; ++i) EXPECT_FLOAT_EQ(info.maxContentBoost[i], c.max[i]) << i;
    EXPECT_FLOAT_EQ(info.minContentBoost[0], c.min0);
    EXPECT_FLOAT_EQ(info.gamma[0], c.gamma0);
    EXPECT_FLOAT_EQ(info.offsetSdr[0], c.offsetSdr0);
    EXPECT_FLOAT_EQ(info.offsetHdr[2], c.offsetSdr0);
    EXPECT_FLOAT_EQ(info.hdrCapacityMin, c.capMin);
    EXPECT_FLOAT_EQ(info.hdrCapacityMax, 2.5f);
}

// Arrays fill the channels in order: four items keep the first three, while two are too few and
// leave the mandatory maximum unset. The same shortfall in GainMapMin is tolerated and leaves its
// default of 0, but an item that is not a number refuses the packet even for an optional property
// such as Gamma. The first value of a property wins, so 2 followed by an array of 7, 8, 9 reads as
// 2. The lambda turns each name into a test name suffix, so names must be unique and free of
// spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(
    Edges, TolvaXmpRead,
    ::testing::Values(
        ReadCase{"MaxAttribute", packet(kRequired + "hdrgm:GainMapMax=\"2.5\""), true, {2.5f, 2.5f, 2.5f}, 0.0f,
                 1.0f, 0.015625f, 0.0f},
        ReadCase{"MaxSeqOfTwo", packet(kRequired, seq("GainMapMax", {"1", "2"})), false, {}, 0, 0, 0, 0},
        ReadCase{"MaxSeqOfFour", packet(kRequired, seq("GainMapMax", {"1", "2", "3", "4"})), true,
                 {1.0f, 2.0f, 3.0f}, 0.0f, 1.0f, 0.015625f, 0.0f},
        ReadCase{"MaxMissing", packet(kRequired), false, {}, 0, 0, 0, 0},
        ReadCase{"AllAsSeqs",
                 packet(kRequired + "hdrgm:HDRCapacityMin=\"0.5\"",
                        seq("GainMapMax", {"2", "2", "2"}) + seq("GainMapMin", {"0.1", "0.2", "0.3"}) +
                            seq("Gamma", {"2", "2", "2"}) + seq("OffsetSDR", {"0.5", "0.5", "0.5"}) +
                            seq("OffsetHDR", {"0.5", "0.5", "0.5"})),
                 true, {2.0f, 2.0f, 2.0f}, 0.1f, 2.0f, 0.5f, 0.5f},
        ReadCase{"GammaSeqUnparsable",
                 packet(kRequired + "hdrgm:GainMapMax=\"2\"", seq("Gamma", {"1", "x", "1"})), false, {}, 0, 0, 0, 0},
        ReadCase{"MinSeqIncomplete",
                 packet(kRequired + "hdrgm:GainMapMax=\"2\"", seq("GainMapMin", {"0.5"})), true, {2.0f, 2.0f, 2.0f},
                 0.0f, 1.0f, 0.015625f, 0.0f},
        ReadCase{"NoVersion", packet("hdrgm:GainMapMax=\"2\" hdrgm:HDRCapacityMax=\"2.5\""), false, {}, 0, 0, 0, 0},
        ReadCase{"NoCapacityMax", packet("hdrgm:Version=\"1.0\" hdrgm:GainMapMax=\"2\""), false, {}, 0, 0, 0, 0},
        ReadCase{"CapacityMinUnparsable", packet(kRequired + "hdrgm:GainMapMax=\"2\" hdrgm:HDRCapacityMin=\"low\""),
                 false, {}, 0, 0, 0, 0},
        ReadCase{"BaseRenditionOther", packet(kRequired + "hdrgm:GainMapMax=\"2\" hdrgm:BaseRenditionIsHDR=\"yes\""),
                 false, {}, 0, 0, 0, 0},
        ReadCase{"BaseRenditionFalse",
                 packet(kRequired + "hdrgm:GainMapMax=\"2\" hdrgm:BaseRenditionIsHDR=\"False\""), true,
                 {2.0f, 2.0f, 2.0f}, 0.0f, 1.0f, 0.015625f, 0.0f},
        // A later description adds what the first lacks; a property given twice keeps its first value.
        ReadCase{"LaterDescriptionsAddProperties",
                 packet(kRequired + "hdrgm:GainMapMax=\"2\"", "",
                        "<rdf:Description hdrgm:GainMapMax=\"9\" hdrgm:Gamma=\"3\"/>"),
                 true, {2.0f, 2.0f, 2.0f}, 0.0f, 3.0f, 0.015625f, 0.0f},
        ReadCase{"ElementsWithValues",
                 packet("", "<hdrgm:Version>1.0</hdrgm:Version><hdrgm:HDRCapacityMax> 2.5 </hdrgm:HDRCapacityMax>"
                            "<hdrgm:GainMapMax>2</hdrgm:GainMapMax><hdrgm:Gamma>\n 1.5\n</hdrgm:Gamma>"
                            "<hdrgm:HDRCapacityMin>0.5</hdrgm:HDRCapacityMin>"),
                 true, {2.0f, 2.0f, 2.0f}, 0.0f, 1.5f, 0.015625f, 0.5f},
        ReadCase{"ElementGivenTwice",
                 packet(kRequired, "<hdrgm:GainMapMax>2</hdrgm:GainMapMax>" + seq("GainMapMax", {"7", "8", "9"})),
                 true, {2.0f, 2.0f, 2.0f}, 0.0f, 1.0f, 0.015625f, 0.0f},
        ReadCase{"ElementUnparsable", packet(kRequired, "<hdrgm:GainMapMax>high</hdrgm:GainMapMax>"), false, {}, 0, 0,
                 0, 0},
        ReadCase{"NotXml", "GainMapMax=2.5", false, {}, 0, 0, 0, 0},
        ReadCase{"Empty", "", false, {}, 0, 0, 0, 0}),
    [](const ::testing::TestParamInfo<ReadCase>& info) { return info.param.name; });

TEST(TolvaXmp, BaseRenditionTrueIsRefusedButRecorded) {
    platform::ScopedLogCapture log;
    TolvaGainmapInfo info;
    EXPECT_FALSE(parseInfo(packet(kRequired + "hdrgm:GainMapMax=\"2\" hdrgm:BaseRenditionIsHDR=\"True\""), info));
    EXPECT_TRUE(log.contains(kTag, "Base rendition of HDR is not supported!"));
    // The flag is stored before the packet is refused, so a caller can tell this refusal from a
    // malformed packet.
    EXPECT_TRUE(info.baseRenditionIsHdr);
}

TEST(TolvaXmp, IncompleteArrayIsLogged) {
    platform::ScopedLogCapture log;
    TolvaGainmapInfo info;
    // The number is the count of items seen when the element closed, here two of the three
    // required.
    EXPECT_FALSE(parseInfo(packet(kRequired, seq("GainMapMax", {"1", "2"})), info));
    EXPECT_TRUE(log.contains(kTag, "FinishElement : maxContentBoostAttrName, arrNum(2)"));
}

TEST(TolvaXmp, ReaderErrorsAreLogged) {
    platform::ScopedLogCapture log;
    TolvaGainmapInfo info;
    // The elements are never closed, so the reader fails at the end of the text and not on a
    // missing property. Each entry point logs its own message, which tells the two apart.
    EXPECT_FALSE(parseInfo("<x:xmpmeta><rdf:RDF>", info));
    EXPECT_TRUE(log.contains(kTag, "can not handle xmp data to parse gainmap info"));
    EXPECT_FALSE(hasGainmap("<<>>"));
    EXPECT_TRUE(log.contains(kTag, "can not handle xmp data to parse primary xmp"));
    // These calls bypass the wrappers, because HeapText cannot produce a null pointer or a
    // negative length. Both must be refused before the text is read.
    sp<TolvaXmp> reader = new TolvaXmp();
    EXPECT_FALSE(reader->hasGainmapFromPrimaryXmpBuf(nullptr, 10));
    EXPECT_FALSE(reader->parseGainmapInfoFromXmpBuf("<a/>", -1, info));
}

struct PrimaryCase {
    const char* name;
    std::string xmp;
    bool found;
};

class TolvaXmpPrimary : public ::testing::TestWithParam<PrimaryCase> {};

// Only the declaration decides the result. The OnDescription packet has no hdrgm property at all
// and still counts.
TEST_P(TolvaXmpPrimary, FindsTheNamespace) { EXPECT_EQ(hasGainmap(GetParam().xmp), GetParam().found); }

// The declaration counts on a description or on its first child, and in a later description as
// well as in the first. On rdf:RDF alone it does not count, although XML scoping would make the
// prefix valid further in. A description that binds the same prefix to another URI must not end
// the search, and an xpacket wrapper with trailing spaces must not disturb it.
INSTANTIATE_TEST_SUITE_P(
    Edges, TolvaXmpPrimary,
    ::testing::Values(
        PrimaryCase{"OnDescription", packet(""), true},
        PrimaryCase{"OtherUri", packet("", "", "", "http://ns.adobe.com/hdr-gain-map/2.0/"), false},
        PrimaryCase{"OnFirstChild",
                    "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"r\"><rdf:Description>"
                    "<c:D xmlns:c=\"c\" xmlns:hdrgm=\"" + kHdrgmUri + "\"/></rdf:Description></rdf:RDF></x:xmpmeta>",
                    true},
        PrimaryCase{"OnSecondDescription",
                    "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"r\"><rdf:Description/>"
                    "<rdf:Description xmlns:hdrgm=\"" + kHdrgmUri + "\"/></rdf:RDF></x:xmpmeta>",
                    true},
        PrimaryCase{"OtherUriFirstThenTheRightOne",
                    "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"r\"><rdf:Description xmlns:hdrgm=\"o\"/>"
                    "<rdf:Description xmlns:hdrgm=\"" + kHdrgmUri + "\"/></rdf:RDF></x:xmpmeta>",
                    true},
        PrimaryCase{"OutsideAnyDescription",
                    "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"r\" xmlns:hdrgm=\"" + kHdrgmUri +
                        "\"><rdf:Description/></rdf:RDF></x:xmpmeta>",
                    false},
        PrimaryCase{"Wrapped", "<?xpacket begin=\"\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>" + packet("") +
                                   "<?xpacket end=\"w\"?>   ",
                    true}),
    [](const ::testing::TestParamInfo<PrimaryCase>& info) { return info.param.name; });

// Same idea as packet, but for the HDRGainMap prefix: the version can be given as an attribute
// through attrs or as an element through children.
std::string ampf(const std::string& ns, const std::string& attrs, const std::string& children = "") {
    return "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"r\"><rdf:Description xmlns:HDRGainMap=\"" +
           ns + "\" " + attrs + ">" + children + "</rdf:Description></rdf:RDF></x:xmpmeta>";
}

// The gain-map packet as a common metadata tool rewrites it: one description per namespace, every
// property an element, arrays as rdf:Seq, inside an xpacket wrapper.
const char kToolRewrittenGainmap[] = R"(<?xpacket begin='' id='W5M0MpCehiHzreSzNTczkc9d'?>
<x:xmpmeta xmlns:x='adobe:ns:meta/' x:xmptk='Image::ExifTool 12.76'>
<rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>

 <rdf:Description rdf:about=''
  xmlns:xmp='http://ns.adobe.com/xap/1.0/'>
  <xmp:CreatorTool>Editor 2.0</xmp:CreatorTool>
 </rdf:Description>

 <rdf:Description rdf:about=''
  xmlns:hdrgm='http://ns.adobe.com/hdr-gain-map/1.0/'>
  <hdrgm:BaseRenditionIsHDR>False</hdrgm:BaseRenditionIsHDR>
  <hdrgm:GainMapMax>
   <rdf:Seq>
    <rdf:li>2.2835</rdf:li>
    <rdf:li>2.5</rdf:li>
    <rdf:li>2.75</rdf:li>
   </rdf:Seq>
  </hdrgm:GainMapMax>
  <hdrgm:GainMapMin>-0.5</hdrgm:GainMapMin>
  <hdrgm:Gamma>1.25</hdrgm:Gamma>
  <hdrgm:HDRCapacityMax>2.75</hdrgm:HDRCapacityMax>
  <hdrgm:HDRCapacityMin>0.25</hdrgm:HDRCapacityMin>
  <hdrgm:OffsetHDR>0.03125</hdrgm:OffsetHDR>
  <hdrgm:OffsetSDR>-0.015625</hdrgm:OffsetSDR>
  <hdrgm:Version>1.0</hdrgm:Version>
 </rdf:Description>
</rdf:RDF>
</x:xmpmeta>
<?xpacket end='w'?>)";

// The same values in the attribute form our writer uses.
std::string attributeFormGainmap() {
    TolvaGainmapInfo info;
    info.setQorDefault("image/jpeg");
    for (int c = 0; c < kGainmapChannels; ++c) {
        // One maximum for the three channels keeps the writer in attribute form. The element
        // packet above has 2.2835, 2.5 and 2.75, so the two agree only in the first channel.
        info.maxContentBoost[c] = 2.2835f;
        info.minContentBoost[c] = -0.5f;
        info.gamma[c] = 1.25f;
        info.offsetHdr[c] = 0.03125f;
        info.offsetSdr[c] = -0.015625f;
    }
    info.hdrCapacityMin = 0.25f;
    info.hdrCapacityMax = 2.75f;
    return TolvaLumeqXmpUtils::generateForGainmapImage(info);
}

TEST(TolvaXmpForms, ElementAndAttributeFormsReadAlike) {
    TolvaGainmapInfo elements, attributes;
    ASSERT_TRUE(parseInfo(kToolRewrittenGainmap, elements));
    ASSERT_TRUE(parseInfo(attributeFormGainmap(), attributes));
    EXPECT_EQ(elements.version, "1.0");
    EXPECT_FALSE(elements.baseRenditionIsHdr);
    // Taken from the rdf:Seq of the rewritten packet. The attribute form is compared with its
    // first entry in each channel.
    const float max[3] = {2.2835f, 2.5f, 2.75f};
    for (int c = 0; c < kGainmapChannels; ++c) {
        EXPECT_FLOAT_EQ(elements.maxContentBoost[c], max[c]);
        EXPECT_FLOAT_EQ(attributes.maxContentBoost[c], max[0]);
        // These properties are single values in both packets, so each channel must receive the
        // same number. The negative minimum and SDR offset also show that the sign survives in
        // either form.
        for (const TolvaGainmapInfo* info : {&elements, &attributes}) {
            EXPECT_FLOAT_EQ(info->minContentBoost[c], -0.5f);
            EXPECT_FLOAT_EQ(info->gamma[c], 1.25f);
            EXPECT_FLOAT_EQ(info->offsetHdr[c], 0.03125f);
            EXPECT_FLOAT_EQ(info->offsetSdr[c], -0.015625f);
        }
    }
    for (const TolvaGainmapInfo* info : {&elements, &attributes}) {
        EXPECT_FLOAT_EQ(info->hdrCapacityMin, 0.25f);
        EXPECT_FLOAT_EQ(info->hdrCapacityMax, 2.75f);
    }
}

TEST(TolvaXmpForms, RewrittenPrimaryStillAnnouncesItsGainMap) {
    // Our primary packet, then the same as a tool rewrites it: the container directory in a
    // description of its own, the hdrgm version as an element of another.
    TolvaGainmapInfo info;
    info.setQorDefault("image/jpeg");
    // Checks our own packet first, so a failure further down points to the rewritten form and not
    // to the writer.
    EXPECT_TRUE(hasGainmap(TolvaLumeqXmpUtils::generateForPrimaryImage(1234, info)));
    // The first description holds only the container directory, with nested rdf:Seq and rdf:li
    // elements that the reader must pass through. The hdrgm namespace appears on the second
    // description alone, so stopping after the first would miss the gain map.
    const std::string rewritten =
        "<?xpacket begin='' id='W5M0MpCehiHzreSzNTczkc9d'?><x:xmpmeta xmlns:x='adobe:ns:meta/'>"
        "<rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>"
        "<rdf:Description rdf:about='' xmlns:Container='http://ns.google.com/photos/1.0/container/'"
        " xmlns:Item='http://ns.google.com/photos/1.0/container/item/'><Container:Directory><rdf:Seq>"
        "<rdf:li rdf:parseType='Resource'><Container:Item rdf:parseType='Resource'>"
        "<Item:Mime>image/jpeg</Item:Mime><Item:Semantic>Primary</Item:Semantic></Container:Item></rdf:li>"
        "</rdf:Seq></Container:Directory></rdf:Description>"
        "<rdf:Description rdf:about='' xmlns:hdrgm='" + kHdrgmUri + "'><hdrgm:Version>1.0</hdrgm:Version>"
        "</rdf:Description></rdf:RDF></x:xmpmeta><?xpacket end='w'?>";
    EXPECT_TRUE(hasGainmap(rewritten));
}

TEST(TolvaXmpAmpf, AcceptsTheTwoKnownVersions) {
    // The version is accepted both as an attribute and as element text.
    EXPECT_TRUE(isAmpf(ampf(kAppleUri, "HDRGainMap:HDRGainMapVersion=\"65536\"")));
    EXPECT_TRUE(isAmpf(ampf(kAppleUri, "", "<HDRGainMap:HDRGainMapVersion>131072</HDRGainMap:HDRGainMapVersion>")));
    EXPECT_FALSE(isAmpf(ampf(kAppleUri, "HDRGainMap:HDRGainMapVersion=\"1.0\"")));
    // Here the namespace alone is not enough, unlike in the hdrgm check: without a version value
    // the packet is refused.
    EXPECT_FALSE(isAmpf(ampf(kAppleUri, "")));
    // An accepted version under a foreign URI does not count, so the prefix name by itself carries
    // no weight.
    EXPECT_FALSE(isAmpf(ampf("http://ns.apple.com/other/", "HDRGainMap:HDRGainMapVersion=\"65536\"")));
    // In a later description, and as an element with white space around its value.
    EXPECT_TRUE(isAmpf("<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"r\"><rdf:Description/>"
                       "<rdf:Description xmlns:HDRGainMap=\"" + kAppleUri + "\">\n <HDRGainMap:HDRGainMapVersion>\n"
                       "  65536\n </HDRGainMap:HDRGainMapVersion></rdf:Description></rdf:RDF></x:xmpmeta>"));
}

// Every prefix of a valid packet, and random bytes, are read without a read past the text.
TEST(TolvaXmpMalformed, TruncatedPacketsNeverOverread) {
    TolvaGainmapInfo info;
    info.setQorDefault("image/jpeg");
    const std::string full = TolvaLumeqXmpUtils::generateForGainmapImage(info);
    // Stops one short of the full length, because the complete packet is valid. Even the longest
    // prefix lacks the final character of the closing tag and must be refused.
    for (size_t n = 0; n < full.size(); ++n) {
        const std::string prefix = full.substr(0, n);
        TolvaGainmapInfo read;
        EXPECT_FALSE(parseInfo(prefix, read)) << n;
        // The results are ignored on purpose: a prefix may already contain the namespace
        // declaration. These two calls only have to stay within the text.
        hasGainmap(prefix);
        isAmpf(prefix);
    }
}

TEST(TolvaXmpMalformed, RandomAndHostileBytesNeverOverread) {
    // The fixed seed makes the generator yield the same sequence in each run, so a failing round
    // can be reproduced.
    std::mt19937 rng(1234);
    for (int round = 0; round < 200; ++round) {
        // Lengths run from 0 to 299, so the empty text can occur as well.
        std::string bytes(static_cast<size_t>(rng() % 300), '\0');
        for (char& c : bytes) c = static_cast<char>(rng());
        // Odd rounds put the noise inside an open attribute value, which takes the reader past the
        // element and attribute names before it meets the random bytes. Purely random text would
        // mostly fail at the first character.
        if (round % 2) bytes = "<x:xmpmeta><rdf:Description hdrgm:Version=\"" + bytes;
        TolvaGainmapInfo read;
        EXPECT_FALSE(parseInfo(bytes, read));
    }
    TolvaGainmapInfo read;
    // The explicit length of 8 keeps the zero byte and what follows it. Built from the plain
    // literal, the string would end after the first three characters.
    EXPECT_FALSE(parseInfo(std::string("<a>\0</a>", 8), read));
    // Thousands of opening brackets without a name must end in a refusal, not in runaway
    // recursion.
    const std::string deep = std::string(5000, '<') + std::string(5000, '>');
    EXPECT_FALSE(parseInfo(deep, read));
    std::string nested;
    for (int i = 0; i < 2000; ++i) nested += "<rdf:li>";
    // The mandatory properties are present and complete here, so the refusal comes from the 2000
    // elements left open when the description closes.
    EXPECT_FALSE(parseInfo(packet(kRequired, seq("GainMapMax", {"1", "2", "3"}) + nested), read));
}

}  // namespace
}  // namespace tolva_xmp_test
}  // namespace android
