/*
 * Checks the containers that stagefright messages are built from: AMessage entries, ABuffer ranges
 * and AString operations. The messages here have no target handler, so they act as plain keyed
 * stores and posting them must fail at once. Entries are set, read back through typed finders,
 * replaced, cleared and duplicated, with attention to which reference-counted values are shared.
 * The buffer and string tests cover range limits, memory ownership and prefix matching.
 */
#include <media/stagefright/foundation/ABuffer.h>
#include <media/stagefright/foundation/AMessage.h>
#include <media/stagefright/foundation/AString.h>

#include <gtest/gtest.h>

namespace a_message_test {

using namespace android;

namespace {

// A bare RefBase object whose strong count reveals whether a message still holds it.
struct Counted : public RefBase {
    int value = 7;
};

TEST(AMessageEntries, EveryKindRoundTripsAndTypesDoNotMix) {
    sp<AMessage> msg = new AMessage('abcd', nullptr);
    EXPECT_EQ(msg->what(), 0x61626364u);  // four-character codes are big-endian
    sp<Counted> obj = new Counted;
    sp<ABuffer> buf = new ABuffer(16);
    sp<AMessage> inner = new AMessage(5, nullptr);
    int marker = 0;
    msg->setInt32("i32", -5);
    msg->setInt64("i64", INT64_MIN);
    msg->setSize("size", SIZE_MAX);
    msg->setFloat("float", 1.5f);
    msg->setDouble("double", -2.25);
    msg->setPointer("ptr", &marker);
    // The explicit length cuts the text to its first five characters, so \"hello\" comes back.
    msg->setString("str", "hello world", 5);
    msg->setObject("obj", obj);
    msg->setBuffer("buf", buf);
    msg->setMessage("msg", inner);
    msg->setRect("crop", 1, 2, 1919, 1079);

    // The scalar outputs start unset, so each read is guarded by an ASSERT that the finder
    // succeeded.
    int32_t i32;
    int64_t i64;
    size_t size;
    float f;
    double d;
    void* p;
    AString s;
    sp<RefBase> o;
    sp<ABuffer> b;
    sp<AMessage> m;
    int32_t l, t, r, bt;
    ASSERT_TRUE(msg->findInt32("i32", &i32));
    EXPECT_EQ(i32, -5);
    ASSERT_TRUE(msg->findInt64("i64", &i64));
    EXPECT_EQ(i64, INT64_MIN);
    ASSERT_TRUE(msg->findSize("size", &size));
    EXPECT_EQ(size, SIZE_MAX);
    ASSERT_TRUE(msg->findFloat("float", &f));
    EXPECT_EQ(f, 1.5f);
    ASSERT_TRUE(msg->findDouble("double", &d));
    EXPECT_EQ(d, -2.25);
    ASSERT_TRUE(msg->findPointer("ptr", &p));
    EXPECT_EQ(p, &marker);
    ASSERT_TRUE(msg->findString("str", &s));
    EXPECT_STREQ(s.c_str(), "hello");
    ASSERT_TRUE(msg->findObject("obj", &o));
    EXPECT_EQ(o.get(), obj.get());
    ASSERT_TRUE(msg->findBuffer("buf", &b));
    EXPECT_EQ(b.get(), buf.get());
    ASSERT_TRUE(msg->findMessage("msg", &m));
    EXPECT_EQ(m.get(), inner.get());
    ASSERT_TRUE(msg->findRect("crop", &l, &t, &r, &bt));
    EXPECT_EQ(l + t + r + bt, 1 + 2 + 1919 + 1079);

    // A finder of the wrong kind fails and leaves the output untouched.
    int64_t untouched = 42;
    EXPECT_FALSE(msg->findInt64("i32", &untouched));
    EXPECT_EQ(untouched, 42);
    // A buffer is reference counted too, yet it is stored as a kind of its own and is not returned
    // as an object.
    EXPECT_FALSE(msg->findObject("buf", &o));
    EXPECT_FALSE(msg->findInt32("missing", &i32));
    EXPECT_TRUE(msg->contains("crop"));
    EXPECT_FALSE(msg->contains("missing"));
    // findAsInt64 converts from an int32 entry, where findInt64 above demands the exact kind.
    EXPECT_TRUE(msg->findAsInt64("i32", &i64));
    EXPECT_EQ(i64, -5);

    // A setter replaces an entry of the same name whatever its kind.
    msg->setInt64("i32", 9);
    EXPECT_FALSE(msg->findInt32("i32", &i32));
    EXPECT_TRUE(msg->findInt64("i32", &i64));
    // Eleven setters made eleven entries, the rectangle counting as one. Replacing \"i32\" with
    // another kind must not add a twelfth.
    EXPECT_EQ(msg->countEntries(), 11u);

    // The object is held by obj, by o and by the message. Both o and the entry must let go before
    // the count can be 1.
    o.clear();
    msg->clear();
    EXPECT_EQ(msg->countEntries(), 0u);
    EXPECT_FALSE(msg->contains("str"));
    EXPECT_EQ(obj->getStrongCount(), 1);  // clearing drops the references
}

TEST(AMessageEntries, DupCopiesNestedMessagesAndSharesBuffers) {
    sp<AMessage> inner = new AMessage;
    inner->setInt32("depth", 1);
    sp<ABuffer> buf = new ABuffer(4);
    sp<AMessage> msg = new AMessage('mrel', nullptr);
    msg->setMessage("inner", inner);
    msg->setBuffer("buf", buf);
    msg->setString("name", "x");

    sp<AMessage> copy = msg->dup();
    EXPECT_EQ(copy->what(), msg->what());
    sp<AMessage> copiedInner;
    ASSERT_TRUE(copy->findMessage("inner", &copiedInner));
    // Nested messages are copied deeply, so the copy has its own inner message with the same
    // content.
    EXPECT_NE(copiedInner.get(), inner.get());
    int32_t depth = 0;
    EXPECT_TRUE(copiedInner->findInt32("depth", &depth));
    EXPECT_EQ(depth, 1);
    sp<ABuffer> copiedBuf;
    ASSERT_TRUE(copy->findBuffer("buf", &copiedBuf));
    // Both messages hold the same buffer object, so bytes written through one are seen through the
    // other.
    EXPECT_EQ(copiedBuf.get(), buf.get());

    // Changing the copy leaves the original alone.
    copy->setString("name", "y");
    // This tests the opposite direction: the original's inner message changes to 2 while the
    // copied one must still read 1.
    inner->setInt32("depth", 2);
    AString name;
    ASSERT_TRUE(msg->findString("name", &name));
    EXPECT_STREQ(name.c_str(), "x");
    EXPECT_TRUE(copiedInner->findInt32("depth", &depth));
    EXPECT_EQ(depth, 1);
}

TEST(AMessageEntries, DebugStringNamesTheCodeAndEntries) {
    sp<AMessage> four = new AMessage('pStr', nullptr);
    four->setInt32("index", 3);
    AString text = four->debugString();
    // find returns the position or -1, so anything but -1 means that the text occurs.
    EXPECT_NE(text.find("'pStr'"), -1) << text.c_str();
    EXPECT_NE(text.find("int32_t index = 3"), -1) << text.c_str();
    sp<AMessage> small = new AMessage(5, nullptr);
    // The bytes of 5 are not printable characters, so the code is shown as eight hex digits
    // instead of a quoted name.
    EXPECT_NE(small->debugString().find("0x00000005"), -1);
}

TEST(AMessageEntries, PostWithoutTargetDoesNothing) {
    sp<AMessage> msg = new AMessage;
    msg->setInt64("timeUs", 1);
    EXPECT_NE(msg->post(), OK);
    EXPECT_NE(msg->post(1000), OK);
    sp<AMessage> response;
    // With no looper to answer, the call must return an error instead of blocking, and the
    // response stays null.
    EXPECT_NE(msg->postAndAwaitResponse(&response), OK);
    EXPECT_EQ(response, nullptr);
}

TEST(AMessageEntries, SenderAwaitsResponseIsFalseWithoutAWaitingSender) {
    sp<AMessage> msg = new AMessage(1, nullptr);
    sp<AReplyToken> token;
    EXPECT_FALSE(msg->senderAwaitsResponse(&token));
    EXPECT_EQ(token, nullptr);
    sp<AMessage> reply = new AMessage;
    EXPECT_EQ(reply->postReply(nullptr), BAD_VALUE);
}

TEST(ABufferRange, WrapsOwnedAndForeignMemory) {
    sp<ABuffer> owned = new ABuffer(8);
    EXPECT_EQ(owned->capacity(), 8u);
    EXPECT_EQ(owned->size(), 8u);
    for (size_t i = 0; i < 8; ++i) EXPECT_EQ(owned->data()[i], 0) << "new buffers are zero-filled";
    // Offset 2 and size 3 select bytes 2 to 4. The memory stays put: base is unchanged and data
    // moves with the offset.
    owned->setRange(2, 3);
    EXPECT_EQ(owned->offset(), 2u);
    EXPECT_EQ(owned->size(), 3u);
    EXPECT_EQ(owned->data(), owned->base() + 2);
    // An empty range at the very end is allowed, since 0 <= 8 - 8.
    owned->setRange(8, 0);
    EXPECT_EQ(owned->size(), 0u);

    uint8_t bytes[4] = {1, 2, 3, 4};
    // This constructor uses the caller's array without copying, so the array must outlive the
    // buffer; CreateAsCopy allocates its own memory.
    sp<ABuffer> wrapped = new ABuffer(bytes, sizeof(bytes));
    EXPECT_EQ(wrapped->data(), bytes);
    sp<ABuffer> copy = ABuffer::CreateAsCopy(bytes, sizeof(bytes));
    EXPECT_NE(copy->data(), bytes);
    EXPECT_EQ(copy->data()[3], 4);

    // Repeated calls to meta give access to the same message, so a value set through one handle is
    // found through the next.
    sp<AMessage> meta = owned->meta();
    meta->setInt64("timeUs", 5);
    int64_t t = 0;
    EXPECT_TRUE(owned->meta()->findInt64("timeUs", &t));
    EXPECT_EQ(t, 5);
}

TEST(ABufferRangeDeathTest, RangeBeyondCapacityAborts) {
    sp<ABuffer> b = new ABuffer(4);
    // Only 4 - 2 = 2 bytes remain after the offset, so a size of 3 fails the check. The
    // parentheses and the dot are escaped because the text is a regular expression.
    EXPECT_DEATH(b->setRange(2, 3), "CHECK\\(size <= mCapacity - offset\\) failed\\.");
}

struct StringCase {
    const char* s;
    const char* prefix;
    bool startsIgnoringCase;
};

class AStringPrefix : public ::testing::TestWithParam<StringCase> {};

TEST_P(AStringPrefix, ComparesWithoutCase) {
    AString s(GetParam().s);
    EXPECT_EQ(s.startsWithIgnoreCase(GetParam().prefix), GetParam().startsIgnoringCase);
}

// \"OMX\" is shorter than its prefix \"OMX.\" and must not match, while an empty prefix matches
// even an empty string.
INSTANTIATE_TEST_SUITE_P(Cases, AStringPrefix,
                         ::testing::Values(StringCase{"video/dolby-vision", "VIDEO/DOLBY", true},
                                           StringCase{"c2.android.avc.decoder", "c2.", true},
                                           StringCase{"OMX", "OMX.", false}, StringCase{"", "", true}));

TEST(AStringOps, AppendFindAndPrintf) {
    AString s("  abc ");
    s.trim();
    EXPECT_STREQ(s.c_str(), "abc");
    // The integer is appended as decimal digits, so \"abc\" becomes \"abc12\" and \"12\" is then
    // found at index 3.
    s.append(12);
    s.append("-x");
    EXPECT_STREQ(s.c_str(), "abc12-x");
    EXPECT_EQ(s.find("12"), 3);
    EXPECT_EQ(s.find("zz"), -1);
    EXPECT_TRUE(s.endsWith("-x"));
    EXPECT_STREQ(AStringPrintf("%d:%s", 4, "y").c_str(), "4:y");
    AString upper("MiXeD");
    upper.tolower();
    EXPECT_STREQ(upper.c_str(), "mixed");
}

}  // namespace

}  // namespace a_message_test
