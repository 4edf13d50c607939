/*
 * Feeds synthetic pose sequences to VideoTargetAnalysis and checks which highlight sections come
 * out. The helpers build frames of people whose limbs either hang still or flap, plus ready-made
 * keyword sections, and the process tests send both through the fixture's run, which returns the
 * edited section list. The remaining tests call the static steps directly: slots for track ids,
 * merging of events, filtering by action type, then removal and appending of sections. Lists are
 * compared as text made by describe, which also serves as the failure message.
 */
#include "kp/VideoTargetAnalysis.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace video_target_analysis_test {

namespace {

using kp::HighlightData;
using kp::PackedFrameData;
using kp::VideoTargetAnalysis;
using Event = VideoTargetAnalysis::Event;

// Timestamps are in microseconds, so this is about 30 frames a second.
constexpr int64_t kDt30Fps = 33333;
constexpr int kConfident = 100;  // 1.0 in the packed pose

void set_point(PackedFrameData::packed_pose_t& p, int k, int x, int y) {
    p.keypoints[k].x = static_cast<int16_t>(x);
    p.keypoints[k].y = static_cast<int16_t>(y);
    p.keypoints[k].confidence = kConfident;
}

// A person covering 30 % of the frame with the four limb chains of the joint angles; flapping
// swings the middle joint of every chain from below its first joint to beside it on odd frames.
PackedFrameData::packed_pose_t person(uint16_t track_id, bool flapping, int64_t frame) {
    // Zeroing first leaves keypoints outside the chains at confidence 0 and the actions array
    // empty, so a gesture appears only where a test writes one.
    PackedFrameData::packed_pose_t p;
    std::memset(&p, 0, sizeof(p));
    p.area = 3000;
    p.category = 2;
    p.confidence = 90;
    p.track_id = track_id;
    // Keypoints 3 and 4 each head two chains, so the later write wins: 3 ends at x = 200 and 4 at
    // x = 600.
    const int chains[4][4] = {{3, 5, 6, 7}, {3, 8, 9, 10}, {4, 11, 12, 13}, {4, 14, 15, 16}};
    // For the last three points of a chain, even frames give a straight line, 180 degrees at the
    // middle point. Odd flapping frames move that point from (40, 40) to (80, 0) in the first
    // chain, which closes the angle to about 63 degrees, so the angle swings on each frame step.
    const bool side = flapping && (frame % 2 == 1);
    for (int c = 0; c < 4; ++c) {
        const int x0 = 200 * c;
        set_point(p, chains[c][0], x0, 0);
        set_point(p, chains[c][1], x0 + 40, 0);
        set_point(p, chains[c][2], side ? x0 + 80 : x0 + 40, side ? 0 : 40);
        set_point(p, chains[c][3], x0 + 40, 80);
    }
    return p;
}

// The range is half open: {7, 175, 325} flaps in frames 175 to 324, and {7, 0, 0} stands still
// throughout.
struct Mover {
    uint16_t id;
    int64_t from, to;  // frames of flapping; the person is present throughout
};

// Poses are pushed in the order of movers, so poses[k] belongs to movers[k] in every frame. The
// gesture test relies on this when it writes actions by pose index.
std::vector<PackedFrameData> sequence(int64_t frames, int64_t dt, const std::vector<Mover>& movers) {
    std::vector<PackedFrameData> s(static_cast<size_t>(frames));
    for (int64_t i = 0; i < frames; ++i) {
        s[static_cast<size_t>(i)].ts = i * dt;
        for (const Mover& m : movers) s[static_cast<size_t>(i)].poses.push_back(person(m.id, i >= m.from && i < m.to, i));
    }
    return s;
}

// Every keyword gets the same name, \"kw\", whatever its id. A section that the analysis removes
// was therefore matched by id, and one it adds can be told apart by its name.
HighlightData keyword_section(int32_t type, std::vector<int32_t> ids, int64_t start = 0, int64_t end = 10) {
    HighlightData h;
    h.section_type = type;
    h.start_index = start;
    h.end_index = end;
    for (int32_t id : ids) h.keywords.push_back(HighlightData::keyword_t{"kw", id, 1});
    return h;
}

// Builds one entry per section, such as \"0:0-10@P kw#11;\" where P is the peak index. Timestamps
// and keyword categories are left out, so comparing two descriptions does not cover them.
std::string describe(const std::vector<HighlightData>& hs) {
    std::string out;
    for (const HighlightData& h : hs) {
        out += std::to_string(h.section_type) + ":" + std::to_string(h.start_index) + "-" + std::to_string(h.end_index) +
               "@" + std::to_string(h.peak_index);
        // A null name is written as empty text, since building a std::string from a null pointer
        // is undefined.
        for (const auto& k : h.keywords) out += std::string(" ") + (k.name ? k.name : "") + "#" + std::to_string(k.keyword_id);
        out += ";";
    }
    return out;
}

std::vector<HighlightData> search_sections(const std::vector<HighlightData>& hs) {
    std::vector<HighlightData> out;
    for (const HighlightData& h : hs) {
        if (h.section_type == HighlightData::kSearch) out.push_back(h);
    }
    return out;
}

class TargetAnalysisProcess : public ::testing::Test {
protected:
    // Sections come in by value because process edits the list in place; the caller's copy stays
    // as the reference to compare with. The partition and the analysis are new on each call, so no
    // state passes from one run to the next.
    std::vector<HighlightData> run(const std::vector<PackedFrameData>& s, std::vector<HighlightData> hs) {
        kp::SequencePartition partition(s);
        VideoTargetAnalysis analysis;
        analysis.process(hs, partition, 0, 100000000);
        return hs;
    }
};

// Two frames are too few, and an interval of 101001 microseconds is too long. Both runs must keep
// even the 16384 section, which the analysed run below removes.
TEST_F(TargetAnalysisProcess, EntryChecksLeaveSectionsAlone) {
    const std::vector<HighlightData> before = {keyword_section(0, {16384}), keyword_section(0, {11})};
    EXPECT_EQ(describe(run(sequence(2, kDt30Fps, {{7, 0, 2}}), before)), describe(before));
    EXPECT_EQ(describe(run(sequence(300, 101001, {{7, 100, 150}}), before)), describe(before));
    // The same motion at 100 ms a frame is analysed: the motion keyword section is replaced.
    const std::vector<HighlightData> analysed = run(sequence(300, 100000, {{7, 100, 150}}), before);
    // Removing the 16384 section moves the 11 section up to index 0, and the new section is
    // appended behind it.
    ASSERT_EQ(analysed.size(), 2u) << describe(analysed);
    EXPECT_EQ(analysed[0].keywords[0].keyword_id, 11);
    EXPECT_STREQ(analysed[1].keywords[0].name, "action");
}

TEST_F(TargetAnalysisProcess, MotionBecomesAnActionSection) {
    const std::vector<HighlightData> before = {
        keyword_section(0, {16384}),         // repeats the motion keyword: removed
        keyword_section(1, {16384}),         // highlight sections stay
        keyword_section(0, {16384, 5}),      // two keywords stay
        keyword_section(0, {11}),            // no jump: stays
    };
    // The flapping lasts 150 frames, about 5 seconds, well inside the sequence on both sides.
    const std::vector<HighlightData> after = run(sequence(500, kDt30Fps, {{7, 175, 325}}), before);
    // Four sections went in, one was removed and one appended, so the size alone proves little.
    // The checks on indexes 0 to 2 show that the survivors kept their order.
    ASSERT_EQ(after.size(), 4u) << describe(after);
    EXPECT_EQ(after[0].section_type, 1);
    EXPECT_EQ(after[1].keywords.size(), 2u);
    EXPECT_EQ(after[2].keywords.front().keyword_id, 11);
    const HighlightData& s = after[3];
    EXPECT_EQ(s.section_type, HighlightData::kSearch);
    ASSERT_EQ(s.keywords.size(), 1u);
    EXPECT_STREQ(s.keywords[0].name, "action");
    EXPECT_EQ(s.keywords[0].keyword_id, 16384);
    EXPECT_EQ(s.keywords[0].category, 0);
    // The section may be wider than the motion but must cover it. The peak has to lie in the
    // half-open range from start to end.
    EXPECT_LE(s.start_index, 175);
    EXPECT_GE(s.end_index, 325);
    EXPECT_GE(s.peak_index, s.start_index);
    EXPECT_LT(s.peak_index, s.end_index);
    // Only frame indexes are filled in: both timestamps stay 0 although the motion begins about
    // 5.8 seconds into the sequence.
    EXPECT_EQ(s.start_ts, 0);
    EXPECT_EQ(s.end_ts, 0);
}

// The motion is the same as in the test above and only the track id differs. Id 0 marks an
// untracked person, so no event arises and the old keyword section is not replaced.
TEST_F(TargetAnalysisProcess, UntrackedPeopleContributeNothing) {
    const std::vector<HighlightData> before = {keyword_section(0, {16384})};
    EXPECT_EQ(describe(run(sequence(500, kDt30Fps, {{0, 175, 325}}), before)), describe(before));
}

// The flapping in frames 100 to 249 lies wholly in the evenly spaced part, yet no section may
// appear: one change of frame interval, here by a factor of 3, turns off motion analysis for the
// whole sequence.
TEST_F(TargetAnalysisProcess, MultiSamplePartitionHasNoMotionStage) {
    std::vector<PackedFrameData> s = sequence(500, kDt30Fps, {{7, 100, 250}});
    // From frame 300 on the interval is 100 ms: more than 1.75 times the smallest.
    for (size_t i = 300; i < s.size(); ++i) s[i].ts = s[299].ts + static_cast<int64_t>(i - 299) * 100000;
    EXPECT_TRUE(search_sections(run(s, {})).empty());
}

TEST_F(TargetAnalysisProcess, WrappedTrackIdsKeepSlotOrder) {
    // Track 65530 (first slot after the wrap) moves late, track 3 early: 65530's section comes first.
    const std::vector<HighlightData> after =
        search_sections(run(sequence(900, kDt30Fps, {{3, 150, 300}, {65530, 550, 700}}), {}));
    ASSERT_EQ(after.size(), 2u) << describe(after);
    // The limits 400 and 450 lie in the gap between the two motions, which end at 300 and begin at
    // 550. They prove the order by slot while leaving room for sections wider than the motion.
    EXPECT_GT(after[0].start_index, 400);
    EXPECT_LT(after[1].end_index, 450);
}

TEST_F(TargetAnalysisProcess, HeldLeftHandGestureBecomesASection) {
    // Person 7 holds a left-hand V sign in frames 20..79; person 8 a right-hand V sign, which never
    // becomes a section. Nobody moves.
    std::vector<PackedFrameData> s = sequence(120, kDt30Fps, {{7, 0, 0}, {8, 0, 0}});
    for (size_t i = 20; i < 80; ++i) {
        // The actions array is indexed by action type: 2 is the left-hand V sign and 10 the
        // right-hand one.
        s[i].poses[0].actions[2] = 200;
        s[i].poses[1].actions[10] = 200;
    }
    // The type 0 section covers frames 300 to 400, past the end of the 120 frames, so its removal
    // shows that overlap with the gesture is not required.
    const std::vector<HighlightData> before = {keyword_section(0, {7}, 300, 400), keyword_section(1, {7})};
    const std::vector<HighlightData> after = run(s, before);
    ASSERT_GE(after.size(), 2u) << describe(after);
    EXPECT_EQ(after[0].section_type, 1) << describe(after);  // the repeated "v" keyword section is gone
    const std::vector<HighlightData> found = search_sections(after);
    // Without this check the loop below would pass on an empty list. The number of sections is
    // left open; each one found must be a \"v\" within the sequence.
    ASSERT_FALSE(found.empty()) << describe(after);
    for (const HighlightData& h : found) {
        ASSERT_EQ(h.keywords.size(), 1u);
        EXPECT_STREQ(h.keywords[0].name, "v") << describe(after);
        EXPECT_EQ(h.keywords[0].keyword_id, 7);
        EXPECT_GE(h.start_index, 0);
        EXPECT_LE(h.end_index, 120);
    }
}

// Each pair in slots is a track id and its expected slot, with -1 for an id outside the range.
struct SlotCase {
    std::vector<uint16_t> ids;
    uint16_t first;
    int count;
    std::vector<std::pair<uint16_t, int>> slots;
};

class TargetAnalysisSlots : public ::testing::TestWithParam<SlotCase> {};

TEST_P(TargetAnalysisSlots, SlotsOverTheIdRange) {
    const SlotCase& c = GetParam();
    std::vector<PackedFrameData> s(1);
    for (uint16_t id : c.ids) s[0].poses.push_back(person(id, false, 0));
    const VideoTargetAnalysis::TrackSlots slots = VideoTargetAnalysis::track_slots(s);
    EXPECT_EQ(slots.first, c.first);
    EXPECT_EQ(slots.count, c.count);
    for (const auto& [id, slot] : c.slots) EXPECT_EQ(slots.slot_of(id), slot) << id;
}

// With no ids, or only id 0, the result is first 0 and count 1. Ids 5 to 9 need 9 - 5 + 1 = 5
// slots whatever their order in the frame. In the wrapped case 65530 to 65535 take slots 0 to 5
// and id 0 is skipped, so 1 gets slot 6 and 3 gets slot 8. In the last case 40000 to 65535 fill
// 25536 slots, which puts id 1 at slot 25536.
INSTANTIATE_TEST_SUITE_P(
    Cases, TargetAnalysisSlots,
    ::testing::Values(SlotCase{{}, 0, 1, {}}, SlotCase{{0, 0}, 0, 1, {}},
                      SlotCase{{5, 0, 9, 7}, 5, 5, {{5, 0}, {7, 2}, {9, 4}}},
                      // Span 65527: wrapped.
                      SlotCase{{65530, 3}, 65530, 9, {{65530, 0}, {65535, 5}, {1, 6}, {3, 8}}},
                      // Spread over half the range without wrapping: ids between fall outside.
                      SlotCase{{1, 40000}, 40000, 25537, {{40000, 0}, {1, 25536}, {20000, -1}}}));

// Value initialisation zeroes the members that are not set here.
Event event(uint8_t action, int64_t start, int64_t end, int64_t peak) {
    Event e{};
    e.action = action;
    e.start_frame = start;
    e.end_frame = end;
    e.peak_frame = peak;
    return e;
}

struct MergeCase {
    const char* name;
    std::vector<Event> in;
    std::vector<Event> out;
};

class TargetAnalysisMerge : public ::testing::TestWithParam<MergeCase> {};

TEST_P(TargetAnalysisMerge, GroupsLinkedEventsOfOneType) {
    const MergeCase& c = GetParam();
    const std::vector<Event> merged = VideoTargetAnalysis::merge_events(c.in);
    // The size must match before the loop, which indexes both lists. Results are compared by
    // position, so the order of the merged events counts too.
    ASSERT_EQ(merged.size(), c.out.size()) << c.name;
    for (size_t i = 0; i < merged.size(); ++i) {
        EXPECT_EQ(merged[i].action, c.out[i].action) << c.name << " " << i;
        EXPECT_EQ(merged[i].start_frame, c.out[i].start_frame) << c.name << " " << i;
        EXPECT_EQ(merged[i].end_frame, c.out[i].end_frame) << c.name << " " << i;
        EXPECT_EQ(merged[i].peak_frame, c.out[i].peak_frame) << c.name << " " << i;
    }
}

// A merged group takes the smallest start, the largest end and the mean of the peaks, rounded
// down: \"chain\" gives (8 + 9 + 14) / 3 = 10. Overlap alone does not link two events. In \"peak
// outside\" the ranges share frames 18 to 20, but the peaks 15 and 25 lie outside that stretch.
INSTANTIATE_TEST_SUITE_P(
    Cases, TargetAnalysisMerge,
    ::testing::Values(
        MergeCase{"peak outside", {event(2, 10, 20, 15), event(2, 18, 30, 25)},
                  {event(2, 10, 20, 15), event(2, 18, 30, 25)}},
        MergeCase{"peaks inside", {event(2, 10, 20, 19), event(2, 18, 30, 19)}, {event(2, 10, 30, 19)}},
        MergeCase{"nested", {event(21, 10, 40, 20), event(21, 15, 25, 22)}, {event(21, 10, 40, 21)}},
        MergeCase{"different types", {event(2, 10, 20, 15), event(3, 10, 20, 15)},
                  {event(2, 10, 20, 15), event(3, 10, 20, 15)}},
        MergeCase{"chain of three", {event(5, 0, 20, 10), event(5, 5, 15, 11), event(5, 2, 18, 13)},
                  {event(5, 0, 20, 11)}},
        // Both lie inside the third; the walk from the first takes it, so the second stays alone.
        MergeCase{"one-way links", {event(1, 0, 10, 5), event(1, 20, 30, 25), event(1, 0, 30, 15)},
                  {event(1, 0, 30, 10), event(1, 20, 30, 25)}},
        // A chain 0 -> 1 -> 2 where 0 and 2 are not linked is one group.
        MergeCase{"chain", {event(6, 0, 10, 8), event(6, 6, 16, 9), event(6, 9, 20, 14)},
                  {event(6, 0, 20, 10)}}));

TEST(TargetAnalysisSections, TypeFilterKeepsSectionActions) {
    std::vector<Event> events;
    // One event for each type from 0 to 22. Type 0 and types 7 to 17 must go, among them 10, the
    // right-hand V sign, and the rest keep their order.
    for (uint8_t t = 0; t < 23; ++t) events.push_back(event(t, t, t + 1, t));
    VideoTargetAnalysis::filter_action_types(events);
    std::vector<int> kept;
    for (const Event& e : events) kept.push_back(e.action);
    EXPECT_EQ(kept, (std::vector<int>{1, 2, 3, 4, 5, 6, 18, 19, 20, 21, 22}));
}

TEST(TargetAnalysisSections, RecognisedEventReplacesItsKeywordSections) {
    std::vector<HighlightData> hs = {keyword_section(0, {11}, 500, 600), keyword_section(2, {11}),
                                     keyword_section(1, {11}), keyword_section(0, {11, 7}),
                                     keyword_section(0, {7}), keyword_section(2, {13})};
    // A jump anywhere removes every single-keyword "jumping" section that is not a highlight.
    VideoTargetAnalysis::replace_keyword_sections(hs, {event(21, 10, 20, 15)});
    // This step only removes: the first two of six sections go and nothing is added, since
    // appending is a separate call.
    ASSERT_EQ(hs.size(), 4u) << describe(hs);
    EXPECT_EQ(hs[0].section_type, 1);
    EXPECT_EQ(hs[1].keywords.size(), 2u);
    EXPECT_EQ(hs[2].keywords[0].keyword_id, 7);
    EXPECT_EQ(hs[3].keywords[0].keyword_id, 13);
}

TEST(TargetAnalysisSections, AppendedSectionCarriesTheActionKeyword) {
    struct Expect {
        uint8_t action;
        const char* label;
        int32_t id;
    };
    // Keyword ids do not follow the action numbers, so each pair is spelled out. The rows cover
    // the same eleven types that the type filter keeps.
    const Expect table[] = {{1, "heartsign", 0}, {2, "v", 7},         {3, "hisign", 1},    {4, "hornsign", 2},
                            {5, "oksign", 3},    {6, "thumbsupsign", 6}, {18, "stickout", 5}, {19, "winkface", 13},
                            {20, "smiling", 19}, {21, "jumping", 11}, {22, "action", 16384}};
    for (const Expect& e : table) {
        std::vector<HighlightData> hs;
        VideoTargetAnalysis::append_sections(hs, {event(e.action, 3, 9, 4)});
        ASSERT_EQ(hs.size(), 1u);
        EXPECT_EQ(hs[0].section_type, 2);
        EXPECT_EQ(hs[0].start_index, 3);
        EXPECT_EQ(hs[0].end_index, 9);
        EXPECT_EQ(hs[0].peak_index, 4);
        ASSERT_EQ(hs[0].keywords.size(), 1u);
        EXPECT_STREQ(hs[0].keywords[0].name, e.label);
        EXPECT_EQ(hs[0].keywords[0].keyword_id, e.id);
        EXPECT_EQ(hs[0].keywords[0].category, 0);
    }
}

}  // namespace

}  // namespace video_target_analysis_test
