/*
 * Answers keyword queries by indexing the single table g_keyword_info_v1; indices are used as
 * given, so callers must pass class indices and keyword ids that lie inside its arrays.
 */
#include "kp/keyword/KeywordVersion.h"

namespace kp {
namespace KEYWORD_VERSION {
namespace {

constexpr int kVersion = 0x10000;

}  // namespace

int get_version() { return kVersion; }

int size() { return g_keyword_info_v1.keyword_count; }

int check_compatibility(int /*version*/) { return 0; }

const char* get_name(int language, int keyword_id) {
    const keyword_name_t& names = *g_keyword_info_v1.names;
    // Languages other than Korean get the English names.
    return (language == kLanguageKorean ? names.ko : names.en)[keyword_id];
}

int get_keyword_id(int class_index) { return g_keyword_info_v1.class_keyword[class_index]; }

int disabled(int keyword_id) { return g_keyword_info_v1.disabled[keyword_id]; }

}  // namespace KEYWORD_VERSION
}  // namespace kp
