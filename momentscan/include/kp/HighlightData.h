// One highlight section of a sequence, shared by the ranking, the target analysis and the engine's
// caller. Plain data: copied whole, no thread affinity.
#pragma once

#include <cstdint>
#include <vector>

namespace kp {

struct HighlightData {
    struct keyword_t {
        const char* name;  // owned by the keyword tables, valid for the life of the process
        int32_t keyword_id;
        uint8_t category;
    };

    // Section types.
    static constexpr int32_t kKeyword = 0;
    static constexpr int32_t kHighlight = 1;
    static constexpr int32_t kSearch = 2;

    int64_t start_index = 0;  // first record of the section in the sequence
    int64_t end_index = 0;    // the section covers [start_index, end_index)
    int32_t section_type = 0;
    int64_t peak_index = 0;
    int64_t start_ts = 0;  // microseconds
    int64_t end_ts = 0;
    int64_t peak_ts = 0;
    std::vector<keyword_t> keywords;  // in rank order

    // "keyword", "highlight", "search"; "unknown" for any other type.
    static const char* type_name(int32_t type);
};

}  // namespace kp
