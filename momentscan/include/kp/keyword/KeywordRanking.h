// Keyword ranking of an analysed sequence (cTF-ISF): a confidence-based term frequency weighted by
// an inverse section frequency, in highlight mode (rare, high-priority keywords; overall highlight
// sections and keyword sections) and search mode (widespread keywords; search sections). A pure
// computation on the caller's thread; calls with different result records may run in parallel.
#pragma once

#include "kp/PackedFrameData.h"

#include <opencv2/core/mat.hpp>

#include <cstdint>
#include <vector>

namespace kp {

// Result record of one ranking call; owned by the caller, fixed capacity.
struct InfoCTFISF {
    static constexpr int kMaxSections = 100;
    static constexpr int kMaxKeywords = 100;
    static constexpr int kCurvePoints = 512;

    // Section types.
    static constexpr int32_t kKeywordSection = 0;
    static constexpr int32_t kHighlightSection = 1;
    static constexpr int32_t kSearchSection = 2;

    struct section {
        int64_t start;  // first grid sample
        int64_t end;    // closing grid sample (exclusive)
        int32_t type;
        float score;  // mean score over [start, end)
        int16_t keywords[kMaxKeywords];
        int32_t num_keywords;
        int64_t peak;
        float curve[kCurvePoints];  // the whole score curve behind the section, resampled
    };

    section sections[kMaxSections];
    cv::Mat selected_scores;  // n x T score rows of the selected classes
    cv::Mat score_curve;      // 1 x T overall highlight curve
    int32_t selected_keywords[keyword::kClassCount];
    int32_t num_sections = 0;

    const uint8_t* get_category_table() const;
    int num_highlight_keywords(const section& s) const { return s.num_keywords; }
};

// Working record of one call.
struct keyword_analysis_info {
    static constexpr int kIntervalCount = 3;

    keyword_analysis_info(int rows, int cols, long dt, long min_duration, long max_duration);
    // Converts the reference intervals (frames at 33,333 us) to odd sample counts of at least 3.
    void adjust_intervals();

    int32_t intervals[kIntervalCount];
    int64_t dt;
    int64_t min_length;  // samples
    int64_t max_length;
    cv::Mat search_score;     // T x K, frequency weighted
    cv::Mat highlight_score;  // T x K, rarity weighted
    cv::Mat selected_highlight;  // n x T
    cv::Mat selected_search;     // n x T
    cv::Mat highlight_curve;     // 1 x T
};

// Keyword selection state of one call.
struct keyword_type_t {
    explicit keyword_type_t(int cols);

    // scores = the column-wise reduction (cv::REDUCE_SUM, AVG, MAX, MIN) of matrix over its rows.
    void calculate_scores(int reduction, const cv::Mat& matrix);
    // Keeps the best count columns strictly above threshold, ordered by category then score.
    int select(float threshold, int count, const short* classes);

    std::vector<float> scores;  // by column
    std::vector<int> selected;  // class indices in final order
    int32_t index_of[keyword::kClassCount];
};

struct keyword_section_t {
    int64_t start;
    int64_t end;  // exclusive for the mean score and the peak search
    float score;
    int32_t keyword = -1;  // class index
    int32_t row = -1;      // row in the selected score matrix
};

struct base_section_t {
    int64_t start;
    int64_t end;
    float score;
};

void get_highlight_ranking(InfoCTFISF& result, cv::Mat& confidences, short* classes, long dt,
                           unsigned int score_output, long min_duration, long max_duration, int mode);
void process_highlight(InfoCTFISF& result, cv::Mat& confidences, short* classes, long dt, unsigned int score_output,
                       long min_duration, long max_duration, int search_flag);
void process_search(InfoCTFISF& result, cv::Mat& confidences, short* classes, long dt, int mode);

void get_sequence_tfidf(keyword_analysis_info& info, cv::Mat& confidences, short* classes, signed char search);
void accumulate_interval_scores(cv::Mat& score, const cv::Mat& counts, int interval, bool frequency_weighted);
float compute_interval_tf(cv::Mat& tf, float* section_frequency, const cv::Mat& counts, int interval);
void count_in_range(cv::Mat& out, const cv::Mat& counts, int begin, int end);

int select_highlight(keyword_type_t& selection, keyword_analysis_info& info, const short* classes);
int select_search(keyword_type_t& selection, keyword_analysis_info& info, const short* classes);
void select_tfidf(cv::Mat& out, const cv::Mat& scores, const keyword_type_t& selection);
void calculate_highlight_scores(keyword_analysis_info& info, const keyword_type_t& selection);
void add_keyword_sections(InfoCTFISF& result, const std::vector<keyword_section_t>& sections, const cv::Mat& selected,
                          int mode);

// Section search.
namespace utils {
int find_peaks(std::vector<int>& peaks, const cv::Mat& row);
}
base_section_t localize_section(const cv::Mat& row, float floor, const keyword_analysis_info& info, long peak);
std::vector<keyword_section_t> refine_multi_sections(const std::vector<keyword_section_t>& candidates,
                                                     const std::vector<float>& values, const std::vector<int>& peaks,
                                                     const keyword_analysis_info& info);
void localize_keyword_sections(std::vector<keyword_section_t>& out, const keyword_type_t& selection,
                               keyword_analysis_info& info);
void localize_highlight_sections(std::vector<base_section_t>& out, keyword_analysis_info& info);
std::vector<std::pair<int, int>> localize_search_section(const cv::Mat& row, float threshold);
void localize_search_sections(std::vector<keyword_section_t>& out, const keyword_type_t& selection,
                              const cv::Mat& selected);

}  // namespace kp
