// The keyword vocabulary: names of the curated keywords in English and Korean, the keyword of each
// classifier class, the disabled keywords, and per class its ranking category and confidence
// offset. Read-only tables; any thread.
#pragma once

#include "kp/PackedFrameData.h"

#include <cstdint>

namespace kp {

constexpr int kKeywordCount = 515;

struct keyword_name_t {
    const char* const* en;  // kKeywordCount names by keyword id
    const char* const* ko;
};

struct keyword_info_t {
    const keyword_name_t* names;
    const int32_t* class_keyword;  // keyword id by class index
    const int32_t* disabled;       // 0 or 1 by keyword id
    int32_t class_count;
    int32_t keyword_count;
};

extern const char* const g_keyword_name_v1_en[kKeywordCount];
extern const char* const g_keyword_name_v1_ko[kKeywordCount];
extern const keyword_name_t g_keyword_name_v1;
extern const int32_t g_class_keyword_v1[keyword::kClassCount];
extern const int32_t g_keyword_disabled_v1[kKeywordCount];
extern const keyword_info_t g_keyword_info_v1;

// Ranking category of each class, 1..6; a higher value ranks first.
extern const uint8_t keyword_order[keyword::kClassCount];
// Signed offset added to a class's 0..200 confidence before its presence test.
extern const int16_t confidence_proxy_table[keyword::kClassCount];

namespace KEYWORD_VERSION {

constexpr int kLanguageEnglish = 0;
constexpr int kLanguageKorean = 1;

int get_version();
int size();
// Every version is accepted: returns 0.
int check_compatibility(int version);
// Callers pass a keyword id from get_keyword_id; any language but Korean gives English.
const char* get_name(int language, int keyword_id);
int get_keyword_id(int class_index);
int disabled(int keyword_id);

}  // namespace KEYWORD_VERSION
}  // namespace kp
