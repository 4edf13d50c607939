/*
 * Checks Task, a container of named, typed items that also carries a what code and a target
 * handler, together with AData, the variant used to read and write items by position. Most tests
 * fill a Task through its typed setters and read it back through the finders, which report success
 * as a bool and deliver the value through an output pointer. Others work by index, where removal
 * reorders items, or compare the exact text of debugString. The copy tests change the original or
 * inspect shared objects after dup to show what is copied and what is shared. Limits are checked
 * with death tests that match the text of the failed CHECK.
 */
#include "VUVurevoruvo/Task.h"

#include <gtest/gtest.h>
#include <utils/RefBase.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "MessageTestUtil.h"
#include "VUVurevoruvo/AData.h"
#include "VUVurevoruvo/Looper.h"
#include "VUVurevoruvo/TaskBuffer.h"

namespace task_test {

using VUVurevoruvo::AData;
using VUVurevoruvo::Looper;
using VUVurevoruvo::Task;
using VUVurevoruvo::TaskBuffer;

namespace {

// RefBase has a protected constructor, so a subclass is needed to create a plain reference-counted
// object. It adds nothing, which leaves the strong count as the one thing to observe.
class Counted : public android::RefBase {};

// ---- every value kind

TEST(Task, EveryKindRoundTripsAndOtherFindersReportAbsence) {
    auto task = std::make_shared<Task>();
    auto nested = std::make_shared<Task>(7, nullptr);
    auto buffer = std::make_shared<TaskBuffer>(16);
    auto shared = std::make_shared<int>(5);
    android::sp<android::RefBase> object = new Counted();
    int calls = 0;
    int pointee = 0;

    task->setBool("bool", true);
    task->setInt("int", -7);
    // INT64_MIN, and SIZE_MAX below, are the extremes of their types, so a detour through a
    // narrower type or through double would change them and fail the comparison.
    task->setLong("long", INT64_MIN);
    task->setSize("size", SIZE_MAX);
    task->setFloat("float", 1.5f);
    task->setDouble("double", -2.25);
    task->setPointer("pointer", &pointee);
    task->setString("string", "text");
    task->setObject("object", object);
    task->setTask("task", nested);
    task->setRect("rect", 1, 2, 3, 4);
    task->setBuffer("buffer", buffer);
    task->setSharedPtr("shared", shared);
    task->setFunctionPtr("function", [&](const std::shared_ptr<Task>&) { calls++; });
    EXPECT_EQ(task->countEntries(), 14u);

    bool b = false;
    int32_t i = 0;
    int64_t l = 0;
    size_t z = 0;
    float f = 0;
    double d = 0;
    void* p = nullptr;
    std::string s;
    android::sp<android::RefBase> o;
    std::shared_ptr<Task> t;
    int32_t r[4] = {0, 0, 0, 0};
    std::shared_ptr<TaskBuffer> buf;
    std::shared_ptr<void> sh;
    Task::Callback cb;
    // The && looks at the output only after the finder has succeeded, so a failed lookup is
    // reported as such and not as a wrong value.
    EXPECT_TRUE(task->findBool("bool", &b) && b);
    EXPECT_TRUE(task->findInt("int", &i) && i == -7);
    EXPECT_TRUE(task->findLong("long", &l) && l == INT64_MIN);
    EXPECT_TRUE(task->findSize("size", &z) && z == SIZE_MAX);
    EXPECT_TRUE(task->findFloat("float", &f) && f == 1.5f);
    EXPECT_TRUE(task->findDouble("double", &d) && d == -2.25);
    EXPECT_TRUE(task->findPointer("pointer", &p) && p == &pointee);
    EXPECT_TRUE(task->findString("string", &s) && s == "text");
    // Object, task, buffer and shared pointer are compared by address: the finder has to return
    // the very instance that was stored, not an equal one.
    EXPECT_TRUE(task->findObject("object", &o) && o == object);
    EXPECT_TRUE(task->findTask("task", &t) && t == nested);
    EXPECT_TRUE(task->findRect("rect", &r[0], &r[1], &r[2], &r[3]));
    EXPECT_EQ(std::vector<int32_t>(r, r + 4), (std::vector<int32_t>{1, 2, 3, 4}));
    EXPECT_TRUE(task->findBuffer("buffer", &buf) && buf == buffer);
    EXPECT_TRUE(task->findSharedPtr("shared", &sh) && sh == shared);
    ASSERT_TRUE(task->findFunctionPtr("function", &cb));
    cb(task);
    EXPECT_EQ(calls, 1);

    // Absent names and other kinds leave the outputs untouched.
    int32_t untouched = 99;
    // The item "long" exists, but findInt demands the exact kind and does not narrow. Converting
    // lookups are left to findAsLong and findAsFloat.
    EXPECT_FALSE(task->findInt("long", &untouched));
    EXPECT_FALSE(task->findInt("missing", &untouched));
    EXPECT_EQ(untouched, 99);
    int64_t untouchedLong = 99;
    EXPECT_FALSE(task->findLong("int", &untouchedLong));
    EXPECT_EQ(untouchedLong, 99);
    std::shared_ptr<void> untouchedShared = shared;
    // Buffers and nested tasks are also handed over as shared_ptr, yet findSharedPtr must not
    // return them as untyped pointers. The output starts out as a valid pointer, so an accidental
    // reset would show too.
    EXPECT_FALSE(task->findSharedPtr("buffer", &untouchedShared));
    EXPECT_FALSE(task->findSharedPtr("task", &untouchedShared));
    EXPECT_EQ(untouchedShared, shared);
    // findItem with a type returns null when the name exists under another kind, so a caller can't
    // read the item as the wrong type.
    EXPECT_NE(task->findItem("rect", Task::kTypeRect), nullptr);
    EXPECT_EQ(task->findItem("rect", Task::kTypeInt), nullptr);
    EXPECT_TRUE(task->contains("function"));
    // "func" is a prefix of "function"; names must match over their whole length.
    EXPECT_FALSE(task->contains("func"));
}

// Names are unique across kinds: setting "x" as a string overwrites the int at index 0 instead of
// adding a third entry, and the old int can no longer be found.
TEST(Task, ReplacingANameKeepsItsPositionWhateverTheKind) {
    auto task = std::make_shared<Task>();
    task->setInt("x", 1);
    task->setInt("y", 2);
    task->setString("x", "now a string");
    ASSERT_EQ(task->countEntries(), 2u);
    Task::Type type;
    EXPECT_STREQ(task->getEntryNameAt(0, &type), "x");
    EXPECT_EQ(type, Task::kTypeString);
    int32_t i = 0;
    EXPECT_FALSE(task->findInt("x", &i));
    std::string s;
    EXPECT_TRUE(task->findString("x", &s));
    EXPECT_EQ(s, "now a string");
}

TEST(Task, SetStringHonoursTheLength) {
    auto task = std::make_shared<Task>();
    // A length of -1 reads up to the first NUL and gives "abc". The explicit 7 covers 3 letters,
    // the NUL and 3 more letters, so the embedded NUL is kept.
    task->setString("whole", "abc\0def", -1);
    task->setString("part", "abc\0def", 7);
    std::string whole, part;
    ASSERT_TRUE(task->findString("whole", &whole));
    ASSERT_TRUE(task->findString("part", &part));
    EXPECT_EQ(whole, "abc");
    // The expected value needs its length as well: comparing with the bare literal would stop at
    // the NUL and expect just "abc".
    EXPECT_EQ(part, std::string("abc\0def", 7));
}

// One item name with the outcome of both converting finders. longValue and floatValue count only
// when the matching flag is true; otherwise the output must keep its starting value.
struct WidenCase {
    const char* name;
    bool asLong;
    int64_t longValue;
    bool asFloat;
    float floatValue;
};

// googletest finds this by argument-dependent lookup, so it has to stay in the namespace of
// WidenCase. Without it a failing case would be printed as raw bytes.
void PrintTo(const WidenCase& c, std::ostream* os) { *os << c.name; }

class TaskWidening : public ::testing::TestWithParam<WidenCase> {};

TEST_P(TaskWidening, FindAsLongAndFindAsFloatConvert) {
    auto task = std::make_shared<Task>();
    task->setInt("int", -3);
    task->setLong("long", 1LL << 40);
    task->setSize("size", 12);
    task->setFloat("float", 2.5f);
    task->setDouble("double", 0.25);
    task->setBool("bool", true);
    task->setString("string", "7");
    // No expected result equals -1, so an output still at -1 shows that a refused conversion wrote
    // nothing.
    int64_t l = -1;
    float f = -1;
    EXPECT_EQ(task->findAsLong(GetParam().name, &l), GetParam().asLong);
    EXPECT_EQ(l, GetParam().asLong ? GetParam().longValue : -1);
    EXPECT_EQ(task->findAsFloat(GetParam().name, &f), GetParam().asFloat);
    EXPECT_EQ(f, GetParam().asFloat ? GetParam().floatValue : -1.0f);
}

// findAsLong accepts int and long but refuses size, while findAsFloat takes every numeric kind,
// size included. Neither converts a bool or parses the string "7". The values are exact in binary,
// for instance 1LL << 40 = 1099511627776 is a power of two, so EXPECT_EQ on floats is sound here.
INSTANTIATE_TEST_SUITE_P(Cases, TaskWidening,
                         ::testing::Values(WidenCase{"int", true, -3, true, -3.0f},
                                           WidenCase{"long", true, 1LL << 40, true, 1099511627776.0f},
                                           WidenCase{"size", false, 0, true, 12.0f},
                                           WidenCase{"float", false, 0, true, 2.5f},
                                           WidenCase{"double", false, 0, true, 0.25f},
                                           WidenCase{"bool", false, 0, false, 0},
                                           WidenCase{"string", false, 0, false, 0}));

TEST(Task, ObjectItemsHoldStrongReferences) {
    android::sp<android::RefBase> object = new Counted();
    auto task = std::make_shared<Task>();
    task->setObject("o", object);
    // One reference belongs to the local variable and one to the item. The copy made by dup adds a
    // third, and replacing the item or destroying the copy gives back one each, ending at 1.
    EXPECT_EQ(object->getStrongCount(), 2);
    std::shared_ptr<Task> copy = task->dup();
    EXPECT_EQ(object->getStrongCount(), 3);
    task->setInt("o", 1);  // replacing releases
    EXPECT_EQ(object->getStrongCount(), 2);
    copy.reset();
    EXPECT_EQ(object->getStrongCount(), 1);
}

TEST(TaskDeathTest, The257thDistinctNameAborts) {
    auto task = std::make_shared<Task>();
    for (int i = 0; i < 256; i++) task->setInt(std::to_string(i).c_str(), i);
    // The limit applies to distinct names, not to calls: these 256 sets change kind and value of
    // existing entries and must pass although the task is already full.
    for (int i = 0; i < 256; i++) task->setLong(std::to_string(i).c_str(), i);  // new values for known names
    EXPECT_EQ(task->countEntries(), 256u);
    // The statement runs in a child process, so the abort doesn't end the test run. The
    // parentheses are escaped because the expected text is a regular expression.
    EXPECT_DEATH(task->setInt("256", 0), "Task.cpp:[0-9]+ CHECK\\(mItems.size\\(\\) < kMaxNumItems\\) failed\\.");
}

// ---- dup

TEST(Task, DupCopiesValuesSharesBuffersAndCopiesNestedTasks) {
    auto looper = std::make_shared<Looper>();
    auto handler = std::make_shared<testsupport::RecordingHandler>();
    looper->registerHandler(handler);
    auto nested = std::make_shared<Task>(9, nullptr);
    nested->setInt("inner", 3);
    auto buffer = std::make_shared<TaskBuffer>(8);
    auto shared = std::make_shared<int>(1);
    int calls = 0;
    auto task = std::make_shared<Task>(0x70537472, handler);
    task->setString("s", "abc");
    task->setTask("t", nested);
    task->setBuffer("b", buffer);
    task->setSharedPtr("p", shared);
    task->setRect("r", 4, 3, 2, 1);
    task->setFunctionPtr("f", [&](const std::shared_ptr<Task>&) { calls++; });

    std::shared_ptr<Task> copy = task->dup();
    EXPECT_EQ(copy->what(), 0x70537472u);
    EXPECT_EQ(copy->target(), handler->id());
    // Equal text covers what code, target, names, order and printed values in one comparison. It
    // can't show whether the 8-byte buffer is shared, since small buffers are printed without
    // their address, hence the pointer checks below.
    EXPECT_EQ(copy->debugString(), task->debugString());
    std::shared_ptr<Task> nestedCopy;
    ASSERT_TRUE(copy->findTask("t", &nestedCopy));
    // A different address with the same inner value shows that the nested task was duplicated in
    // depth, so changes to one tree don't reach the other.
    EXPECT_NE(nestedCopy, nested);
    int32_t inner = 0;
    EXPECT_TRUE(nestedCopy->findInt("inner", &inner) && inner == 3);
    std::shared_ptr<TaskBuffer> b;
    std::shared_ptr<void> p;
    EXPECT_TRUE(copy->findBuffer("b", &b) && b == buffer);
    EXPECT_TRUE(copy->findSharedPtr("p", &p) && p == shared);
    // The original is changed only after dup, so "abc" in the copy proves that the string was
    // copied by value.
    task->setString("s", "changed");
    std::string s;
    EXPECT_TRUE(copy->findString("s", &s) && s == "abc");
    Task::Callback cb;
    ASSERT_TRUE(copy->findFunctionPtr("f", &cb));
    cb(copy);
    EXPECT_EQ(calls, 1);
    looper->unregisterHandler(handler->id());
}

TEST(Task, DupOfATaskWhoseHandlerIsGoneHasNoTarget) {
    auto looper = std::make_shared<Looper>();
    auto handler = std::make_shared<testsupport::RecordingHandler>();
    looper->registerHandler(handler);
    auto task = std::make_shared<Task>(1, handler);
    looper->unregisterHandler(handler->id());
    // This drops the test's own reference after the looper has let go of the handler. The task
    // must not keep it alive: the copy then reports target 0, and posting it fails with -2 instead
    // of reaching a dead handler.
    handler.reset();
    std::shared_ptr<Task> copy = task->dup();
    EXPECT_EQ(copy->target(), 0);
    EXPECT_EQ(copy->post(0), -2);
}

// ---- debug text

TEST(Task, DebugStringOfWhatCodesAndTheEmptyTask) {
    EXPECT_EQ(std::make_shared<Task>()->debugString(), "Task(what = 0x00000000) = {\n}");
    // The code is read from its highest byte: 0x70, 0x53, 0x74, 0x72 are 'p', 'S', 't', 'r'. The
    // quoted form requires four printable bytes; 0x7f414141 below stays hexadecimal because 0x7f
    // is a control character, though the other three are 'A'.
    EXPECT_EQ(std::make_shared<Task>(0x70537472, nullptr)->debugString(), "Task(what = 'pStr') = {\n}");
    EXPECT_EQ(std::make_shared<Task>(5, nullptr)->debugString(), "Task(what = 0x00000005) = {\n}");
    EXPECT_EQ(std::make_shared<Task>(0x7f414141, nullptr)->debugString(), "Task(what = 0x7f414141) = {\n}");
}

TEST(Task, DebugStringListsEveryItem) {
    auto looper = std::make_shared<Looper>();
    auto handler = std::make_shared<testsupport::RecordingHandler>();
    looper->registerHandler(handler);
    auto task = std::make_shared<Task>(0x636f6e66, handler);  // 'conf'
    task->setBool("on", false);
    task->setInt("err", -22);
    task->setLong("timeUs", 1234567890123LL);
    task->setSize("count", 3);
    task->setFloat("speed", 1.5f);
    task->setDouble("ratio", 0.125);
    task->setString("path", "/a/b");
    task->setRect("crop", 0, 1, 2, 3);
    auto inner = std::make_shared<Task>(2, nullptr);
    inner->setInt("x", 1);
    task->setTask("sub", inner);
    // 64 is the last size printed as a block in braces; the next test uses 65, which switches to
    // the address form.
    task->setBuffer("small", std::make_shared<TaskBuffer>(100, 64u));
    task->setFunctionPtr("cb", nullptr);
    // Items appear in the order they were set. The nested task's closing brace is indented by 3 +
    // 14 = 17 spaces for the name "sub", and its item by two more, so a longer name shifts the
    // whole inner block.
    const std::string expected = "Task(what = 'conf', target = " + std::to_string(handler->id()) +
                                 ") = {\n"
                                 "  bool on = false\n"
                                 "  int err = -22\n"
                                 "  long timeUs = 1234567890123\n"
                                 "  size_t count = 3\n"
                                 "  float speed = 1.500000\n"
                                 "  double ratio = 0.125000\n"
                                 "  string path = \"/a/b\"\n"
                                 "  Rect crop(0, 1, 2, 3)\n"
                                 "  Task sub = Task(what = 0x00000002) = {\n"
                                 "                   int x = 1\n"
                                 "                 }\n"
                                 "  Buffer small = {\n"
                                 "  }\n"
                                 "  FunctionPtr cb = empty\n"
                                 "}";
    EXPECT_EQ(task->debugString(), expected);
    looper->unregisterHandler(handler->id());
}

TEST(Task, DebugStringOfPointerKindsAndLargeBuffers) {
    auto task = std::make_shared<Task>();
    auto big = std::make_shared<TaskBuffer>(100, 65u);
    auto shared = std::make_shared<int>(0);
    task->setBuffer("big", big);
    task->setSharedPtr("sp", shared);
    task->setPointer("raw", nullptr);
    const std::string text = task->debugString();
    // The expected address goes through the same %p formatting, because the text of a pointer,
    // null above all, differs between C libraries.
    EXPECT_NE(text.find("  Buffer *big = " + VUVurevoruvo::StringPrintf("%p", (void*)big.get()) + "\n"),
              std::string::npos);
    EXPECT_NE(text.find("  SharedPtr *sp = " + VUVurevoruvo::StringPrintf("%p", (void*)shared.get()) + "\n"),
              std::string::npos);
    EXPECT_NE(text.find("  void *raw = " + VUVurevoruvo::StringPrintf("%p", (void*)nullptr) + "\n"),
              std::string::npos);
}

TEST(TaskDeathTest, DebugStringIndentBeyond80Aborts) {
    // A nested task is indented by the name length plus 14: 66 + 14 = 80 is the deepest allowed.
    auto fits = std::make_shared<Task>();
    fits->setTask(std::string(66, 'n').c_str(), std::make_shared<Task>());
    EXPECT_NE(fits->debugString().find(std::string(80, ' ') + "}"), std::string::npos);
    auto tooDeep = std::make_shared<Task>();
    // One more letter gives 67 + 14 = 81. Since 80 passes indent < sizeof(kWhitespace) and 81 does
    // not, the array holds 80 blanks and its terminating NUL.
    tooDeep->setTask(std::string(67, 'n').c_str(), std::make_shared<Task>());
    EXPECT_DEATH(tooDeep->debugString(),
                 "Task.cpp:[0-9]+ CHECK\\(\\(size_t\\) indent < sizeof\\(kWhitespace\\)\\) failed\\.");
}

// ---- entry-level interface

TEST(TaskEntries, GetEntryAtReturnsTheMatchingKind) {
    auto task = std::make_shared<Task>();
    android::sp<android::RefBase> object = new Counted();
    auto shared = std::make_shared<int>(2);
    task->setBool("b", true);
    task->setInt("i", 5);
    task->setLong("l", 6);
    task->setSize("z", 7);
    task->setFloat("f", 0.5f);
    task->setDouble("d", 0.75);
    task->setRect("r", 1, 2, 3, 4);
    task->setString("s", "str");
    task->setPointer("p", task.get());
    task->setSharedPtr("sp", shared);
    task->setObject("o", object);
    task->setTask("t", std::make_shared<Task>());
    task->setBuffer("buf", std::make_shared<TaskBuffer>(4));
    task->setFunctionPtr("fn", [](const std::shared_ptr<Task>&) {});

    // The order must follow the setters above. A size comes back as kUnsignedLong, while task,
    // buffer and function items have no AData form and read as kEmpty, although their entries
    // exist.
    const AData::Kind expected[] = {AData::kBool,      AData::kInt,    AData::kLong,   AData::kUnsignedLong,
                                    AData::kFloat,     AData::kDouble, AData::kRect,   AData::kString,
                                    AData::kPointer,   AData::kSharedPtr, AData::kObject, AData::kEmpty,
                                    AData::kEmpty,     AData::kEmpty};
    for (size_t i = 0; i < task->countEntries(); i++) {
        EXPECT_EQ(task->getEntryAt(i).kind(), expected[i]) << "entry " << i;
    }
    // An index equal to the count is tolerated and yields an unused value instead of aborting.
    EXPECT_FALSE(task->getEntryAt(task->countEntries()).used());
    AData value = task->findItem("s");
    std::string s;
    EXPECT_TRUE(value.find(&s) && s == "str");
    android::sp<android::RefBase> o;
    EXPECT_TRUE(task->findItem("o").find(&o) && o == object);
    uint64_t z = 0;
    EXPECT_TRUE(task->findItem("z").find(&z) && z == 7u);
    // Starts as a kind other than the expected one, so the check below proves that a failed lookup
    // still writes kTypeInt to the output besides returning null.
    Task::Type type = Task::kTypeBool;
    EXPECT_EQ(task->getEntryNameAt(99, &type), nullptr);
    EXPECT_EQ(type, Task::kTypeInt);
}

TEST(TaskEntries, SetEntryAtStoresAcceptedKindsAndRejectsTaskAndBufferPointers) {
    auto task = std::make_shared<Task>();
    task->setInt("a", 1);
    AData value;
    // The same empty value is refused for two reasons: index 1 lies past the single entry and
    // gives -75, while index 0 is valid and the missing value gives -22.
    EXPECT_EQ(task->setEntryAt(1, value), -75);
    EXPECT_EQ(task->setEntryAt(0, value), -22);

    value.set(std::string("owned"));
    EXPECT_EQ(task->setEntryAt(0, value), 0);
    value.set(int64_t(3));  // the task keeps its own copy of the string
    std::string s;
    EXPECT_TRUE(task->findString("a", &s) && s == "owned");

    value.set(std::make_shared<Task>());
    // Refusing a task pointer is not free of effects: the old string "owned" is gone and the entry
    // becomes an int holding the marker 0xDEADDEAD. The cast below is needed because that number
    // doesn't fit a positive int32_t.
    EXPECT_EQ(task->setEntryAt(0, value), INT32_MIN + 1);
    int32_t marker = 0;
    EXPECT_TRUE(task->findInt("a", &marker));
    EXPECT_EQ(static_cast<uint32_t>(marker), 0xDEADDEADu);
    value.set(std::make_shared<TaskBuffer>(4));
    EXPECT_EQ(task->setEntryAt(0, value), INT32_MIN + 1);

    value.set(Task::Rect{5, 6, 7, 8});
    task->setItem("rect", value);
    int32_t l, t, r, b;
    EXPECT_TRUE(task->findRect("rect", &l, &t, &r, &b) && l == 5 && b == 8);
    // setItem has no result to check here; an empty value simply creates no entry.
    task->setItem("ignored", AData());
    EXPECT_FALSE(task->contains("ignored"));
}

TEST(TaskEntries, RenameRemoveAndFind) {
    auto task = std::make_shared<Task>();
    task->setInt("a", 1);
    task->setInt("b", 2);
    task->setInt("c", 3);
    EXPECT_EQ(task->setEntryNameAt(3, "x"), -75);
    EXPECT_EQ(task->setEntryNameAt(0, nullptr), -22);
    // Renaming an entry to its own name succeeds. Only a name held by a different entry is
    // refused, with -17, which keeps names unique.
    EXPECT_EQ(task->setEntryNameAt(0, "a"), 0);
    EXPECT_EQ(task->setEntryNameAt(0, "b"), -17);
    EXPECT_EQ(task->findEntryByName("c"), 2u);
    // Not found is reported as the entry count, here 3, so a caller must compare the result with
    // countEntries before using it as an index.
    EXPECT_EQ(task->findEntryByName("zz"), 3u);
    EXPECT_EQ(task->findEntryByName(nullptr), 3u);

    EXPECT_EQ(task->removeEntryAt(0), 0);  // the last item moves into the freed place
    Task::Type type;
    ASSERT_EQ(task->countEntries(), 2u);
    EXPECT_STREQ(task->getEntryNameAt(0, &type), "c");
    EXPECT_STREQ(task->getEntryNameAt(1, &type), "b");
    // Index 2 was valid before the removal. Indexes held across removeEntryAt may be out of range
    // or point to another item, as "c" moved from 2 to 0.
    EXPECT_EQ(task->removeEntryAt(2), -75);
    EXPECT_EQ(task->removeEntryByName(nullptr), -22);
    EXPECT_EQ(task->removeEntryByName("a"), -75);
    EXPECT_EQ(task->setEntryNameAt(1, "renamed"), 0);
    EXPECT_EQ(task->removeEntryByName("renamed"), 0);
    EXPECT_EQ(task->countEntries(), 1u);
}

// Names of every length around the in-place limit keep their text through growth, renaming between short and
// long, removal (the last item moves into the freed place) and copying.
TEST(TaskEntries, NamesOfAnyLengthSurviveMovesRenamesAndCopies) {
    std::vector<std::string> names;
    for (size_t len : {1u, 15u, 16u, 30u, 31u, 32u, 33u, 100u}) {
        // Two letters per length give 16 names, with pairs of equal length that can be told apart
        // only by their text. Each item's value is its original index, which identifies it after
        // moves and renames.
        for (char c : {'p', 'q'}) names.push_back(std::string(len, c));
    }
    auto task = std::make_shared<Task>();
    for (size_t i = 0; i < names.size(); ++i) task->setInt(names[i].c_str(), static_cast<int32_t>(i));
    ASSERT_EQ(task->countEntries(), names.size());
    for (size_t i = 0; i < names.size(); ++i) {
        Task::Type type;
        EXPECT_EQ(names[i], task->getEntryNameAt(i, &type)) << i;
        EXPECT_EQ(task->findEntryByName(names[i].c_str()), i);
    }
    // Swap the short and the long name of two items by way of a third name.
    const std::string longName(100, 'p'), shortName(1, 'p');
    const size_t longAt = task->findEntryByName(longName.c_str()), shortAt = task->findEntryByName(shortName.c_str());
    // The detour is required because a name still held by another entry is refused. Only names
    // change places: the long name, first at index 14, then finds value 0, and the short one finds
    // 14.
    ASSERT_EQ(task->setEntryNameAt(longAt, "tmp"), 0);
    ASSERT_EQ(task->setEntryNameAt(shortAt, longName.c_str()), 0);
    ASSERT_EQ(task->setEntryNameAt(longAt, shortName.c_str()), 0);
    int32_t v = -1;
    EXPECT_TRUE(task->findInt(longName.c_str(), &v));
    EXPECT_EQ(v, static_cast<int32_t>(shortAt));
    EXPECT_TRUE(task->findInt(shortName.c_str(), &v));
    EXPECT_EQ(v, static_cast<int32_t>(longAt));

    // The 31-letter 'q' name is at index 9 and the last item at 15, so the long name's storage has
    // to move into slot 9 with its value 15 intact.
    ASSERT_EQ(task->removeEntryByName(std::string(31, 'q').c_str()), 0);  // the 100-char 'q' name moves down
    std::shared_ptr<Task> copy = task->dup();
    // dup runs after the removal, so the copy is made from the reordered items and must pass the
    // same checks as the original.
    for (const auto& t : {task, copy}) {
        ASSERT_EQ(t->countEntries(), names.size() - 1);
        EXPECT_FALSE(t->contains(std::string(31, 'q').c_str()));
        for (size_t i = 0; i < names.size(); ++i) {
            if (names[i] == std::string(31, 'q')) continue;
            EXPECT_TRUE(t->contains(names[i].c_str())) << names[i].size();
        }
        EXPECT_TRUE(t->findInt(std::string(100, 'q').c_str(), &v));
        EXPECT_EQ(v, static_cast<int32_t>(names.size() - 1));
    }
}

TEST(StringPrintf, FormatsIntoANewString) {
    EXPECT_EQ(VUVurevoruvo::StringPrintf("%s-%d", "a", 7), "a-7");
    // 5000 characters check that the result grows with the output and isn't cut at a fixed buffer
    // size.
    EXPECT_EQ(VUVurevoruvo::StringPrintf("%s", std::string(5000, 'x').c_str()).size(), 5000u);
}

}  // namespace

}  // namespace task_test
