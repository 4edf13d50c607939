/*
 * Pins the keyword vocabulary tables to known contents. Parameterized rows check single names by
 * language and keyword id. The other tests follow a class index to its keyword id, names, category
 * and disabled flag, then sweep the tables to check totals. Class indices and keyword ids are
 * separate number spaces: many classes share one keyword, so an index from one must not be used in
 * the other.
 */
#include "kp/VideoCTF_ISF.h"
#include "kp/keyword/KeywordRanking.h"
#include "kp/keyword/KeywordVersion.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <set>
#include <string>

namespace keyword_vocabulary_test {

namespace {

namespace kv = kp::KEYWORD_VERSION;

struct NameCase {
    int language;
    int keyword_id;
    const char* name;
};
class KeywordName : public ::testing::TestWithParam<NameCase> {};

TEST_P(KeywordName, ComesFromTheLanguageTable) {
    const NameCase& c = GetParam();
    EXPECT_STREQ(kv::get_name(c.language, c.keyword_id), c.name);
}

// Language 0 gives English and 1 Korean. Ids 15 and 18 share one Korean name, so a Korean name
// does not identify a keyword. Id 514 is the last one, as the size is 515.
INSTANTIATE_TEST_SUITE_P(Rows, KeywordName,
                         ::testing::Values(NameCase{0, 0, "heartsign"}, NameCase{0, 7, "v"}, NameCase{0, 11, "jumping"},
                                           NameCase{0, 12, "toast (drink)"}, NameCase{0, 19, "smiling"},
                                           NameCase{0, 514, "vehicle"}, NameCase{1, 0, "하트"}, NameCase{1, 7, "브이"},
                                           NameCase{1, 15, "눈물"}, NameCase{1, 18, "눈물"}, NameCase{1, 234, "포유동물"},
                                           NameCase{1, 514, "운송수단"}));

TEST(KeywordVocabulary, MapsClassesToKeywords) {
    EXPECT_EQ(kv::get_keyword_id(0), 56);  // beekeeper -> activity, disabled
    EXPECT_EQ(kv::disabled(56), 1);
    EXPECT_EQ(kv::get_keyword_id(5), 28);  // celebration, enabled
    EXPECT_EQ(kv::disabled(28), 0);
    EXPECT_STREQ(kp::VideoCTF_ISF::get_keyword_name_en(5), "celebration");
    EXPECT_STREQ(kp::VideoCTF_ISF::get_keyword_name_ko(5), "축하");
    EXPECT_EQ(kp::VideoCTF_ISF::get_category_by_table(5), kp::keyword_order[5]);
}

TEST(KeywordVocabulary, VersionSizeAndCompatibility) {
    EXPECT_EQ(kv::get_version(), 0x10000);
    EXPECT_EQ(kv::size(), 515);
    EXPECT_EQ(kp::g_keyword_info_v1.class_count, 1492);
    EXPECT_EQ(kv::check_compatibility(0x10000), 0);
    // Even the largest int and -1 are accepted with 0, so this check does not compare the
    // version's parts.
    EXPECT_EQ(kv::check_compatibility(0x7FFFFFFF), 0);
    EXPECT_EQ(kv::check_compatibility(-1), 0);
}

TEST(KeywordVocabulary, TablesHoldTheirShape) {
    // Every keyword has a class, the English names are distinct, and fifty keywords are disabled.
    std::set<int> mapped;
    std::map<int, int> group;
    for (int c = 0; c < kp::keyword::kClassCount; ++c) {
        const int id = kv::get_keyword_id(c);
        // The ASSERT forms leave the test at the first bad id, before it is counted.
        ASSERT_GE(id, 0);
        ASSERT_LT(id, kv::size());
        mapped.insert(id);
        ++group[id];
    }
    // Ids were checked to lie in 0..514, so 515 distinct ones mean that no keyword is left without
    // a class.
    EXPECT_EQ(mapped.size(), 515u);
    EXPECT_EQ(group[459], 71);  // tool
    EXPECT_EQ(group[272], 68);  // food
    EXPECT_EQ(group[481], 62);  // object
    std::set<std::string> names;
    int disabled = 0;
    for (int k = 0; k < kv::size(); ++k) {
        // Building a std::string needs a non-null pointer, so every English name must exist.
        names.insert(kv::get_name(0, k));
        ASSERT_NE(kv::get_name(1, k), nullptr);
        disabled += kv::disabled(k);
    }
    EXPECT_EQ(names.size(), 515u);
    EXPECT_EQ(disabled, 50);

    std::map<int, int> categories;
    std::map<int, int> offsets;
    for (int c = 0; c < kp::keyword::kClassCount; ++c) {
        ++categories[kp::keyword_order[c]];
        ++offsets[kp::confidence_proxy_table[c]];
    }
    // Comparing the whole map also rejects an unexpected category. The counts add up to 1492, the
    // class count.
    EXPECT_EQ(categories, (std::map<int, int>{{1, 817}, {2, 375}, {3, 155}, {4, 51}, {5, 66}, {6, 28}}));
    EXPECT_EQ(offsets[-40], 1180);
    EXPECT_EQ(offsets[-100], 48);
    EXPECT_EQ(offsets[60], 1);
}

}  // namespace

}  // namespace keyword_vocabulary_test
