/*
 * Locates time sections on score curves. For highlights, peaks are found with hysteresis, each is
 * grown outwards into a section, and overlapping sections are merged, strongest peak first. For
 * search, a section is simply a long enough run above a threshold. The keyword and search variants
 * treat each selected row separately and sort within categories, while the highlight variant works
 * on the single overall curve and sorts by score alone.
 */
#include "kp/keyword/KeywordRanking.h"

#include "kp/keyword/KeywordVersion.h"

#include <opencv2/core.hpp>

#include <algorithm>
#include <cmath>
#include <limits>

namespace kp {
namespace {

constexpr float kGrowthFloor = 0.02f;
constexpr float kStrongPeakShare = 0.5f;
constexpr float kMinMeanScore = 0.01f;
constexpr float kOverlapTolerance = 1e-6f;
constexpr float kSearchThreshold = 0.01f;
constexpr int kShortestSearchRun = 5;  // samples
constexpr float kSearchKeepScore = 0.05f;
constexpr float kHysteresisShare = 0.25f;
// Treats a flat step as falling very slightly, so a plateau yields a turning point at its left
// edge when the curve rises into it, and one at its right edge when the curve rises out of it.
constexpr double kFlatSlope = -2.2204e-16;

// Mean of row over [start, end): 0 / 0 when the range is empty, as the section rules expect.
float mean_of(const cv::Mat& row, int64_t start, int64_t end) {
    const float* v = row.ptr<float>(0);
    float sum = 0.0f;
    for (int64_t i = start; i < end; ++i) sum += v[i];
    return sum / static_cast<float>(end - start);
}

// Score as a sort key: a score of 0 / 0 sorts last, so the orderings stay strict.
float sort_key(float score) { return std::isnan(score) ? -std::numeric_limits<float>::infinity() : score; }

// Stable: within each run of consecutive sections whose keywords share a category, higher scores first.
void order_within_categories(std::vector<keyword_section_t>& sections) {
    // Works on adjacent runs only and leaves the categories in the order they arrive. The
    // selection is already sorted by category, so equal ones sit together.
    auto begin = sections.begin();
    while (begin != sections.end()) {
        const uint8_t category = keyword_order[begin->keyword];
        auto end = std::find_if(begin, sections.end(),
                                [category](const keyword_section_t& s) { return keyword_order[s.keyword] != category; });
        std::stable_sort(begin, end, [](const keyword_section_t& a, const keyword_section_t& b) {
            return sort_key(a.score) > sort_key(b.score);
        });
        begin = end;
    }
}

// Sections of one curve: peaks by value, grown, scored and merged.
std::vector<keyword_section_t> sections_of_row(const cv::Mat& row, const keyword_analysis_info& info, int32_t keyword,
                                               int32_t row_index) {
    std::vector<int> peaks;
    utils::find_peaks(peaks, row);
    const float* v = row.ptr<float>(0);
    // The highest peak comes first, so refine_multi_sections merges weaker sections into stronger
    // ones. Sorting must come before the loop, because candidates[i] has to match peaks[i].
    std::stable_sort(peaks.begin(), peaks.end(), [v](int a, int b) { return v[a] > v[b]; });
    std::vector<keyword_section_t> candidates;
    candidates.reserve(peaks.size());
    for (int peak : peaks) {
        const base_section_t grown = localize_section(row, kGrowthFloor, info, peak);
        candidates.push_back({grown.start, grown.end, mean_of(row, grown.start, grown.end), keyword, row_index});
    }
    const std::vector<float> values(v, v + row.cols);
    return refine_multi_sections(candidates, values, peaks, info);
}

}  // namespace

namespace utils {

// Accepts a peak only if the curve rises more than h, a quarter of the row's range, above the last
// low and then falls more than h. For 0, 0.8, 0.7, 0.9, 0 h is 0.225, so the dip to 0.7 is ignored
// and only sample 3 is reported. Rows under 3 samples add nothing.
int find_peaks(std::vector<int>& peaks, const cv::Mat& row) {
    const int n = row.cols;
    if (n < 3) return 0;
    double lo = 0.0;
    double hi = 0.0;
    cv::minMaxLoc(row, &lo, &hi);
    const float row_min = static_cast<float>(lo);
    const float h = static_cast<float>(hi - lo) * kHysteresisShare;

    // A zero on each side lets a peak at either end of the row rise or fall. Sample j sits at x[j
    // + 1], hence the -1 when p is stored.
    std::vector<float> x(static_cast<size_t>(n) + 2, 0.0f);
    const float* v = row.ptr<float>(0);
    std::copy(v, v + n, x.begin() + 1);

    std::vector<int> candidates;
    candidates.push_back(1);
    for (int k = 0; k < n; ++k) {
        double d1 = static_cast<double>(x[k + 1]) - x[k];
        double d2 = static_cast<double>(x[k + 2]) - x[k + 1];
        if (d1 == 0.0) d1 = kFlatSlope;
        if (d2 == 0.0) d2 = kFlatSlope;
        if (d1 * d2 < 0.0) candidates.push_back(k + 1);
    }
    candidates.push_back(n + 1);

    // m is the highest value since the last accepted peak, p its sample, and l the lowest value
    // seen before the climb.
    float m = row_min;
    float l = row_min;
    int p = 0;
    for (size_t i = 0; i + 1 < candidates.size(); ++i) {
        const float xc = x[static_cast<size_t>(candidates[i])];
        const float xn = x[static_cast<size_t>(candidates[i + 1])];
        if (xc > m && xc > l + h) {
            m = xc;
            p = candidates[i] - 1;
        }
        if (m > xn + h) {
            peaks.push_back(p);
            // Start over for the next peak, with the low point just reached as its base.
            m = row_min;
            l = xn;
        } else {
            l = std::min(l, xn);
        }
    }
    return 0;
}

}  // namespace utils

// Grows from the peak one sample at a time towards the higher neighbouring edge, moving left on
// ties. For 0, 0.5, 0.9, 0.6, 0.01 with peak 2, min_length 2, max_length 10 and floor 0.02, it
// steps to 1, 3 and 4, then stops at {1, 4}. The score is left at 0 for the caller to compute.
base_section_t localize_section(const cv::Mat& row, float floor, const keyword_analysis_info& info, long peak) {
    const int64_t n = row.cols;
    const float* v = row.ptr<float>(0);
    int64_t left = peak;
    int64_t right = peak;
    for (;;) {
        if (right - left >= info.max_length) break;
        // Low edges stop the growth only once the section is longer than min_length; until then it
        // extends through weak samples too.
        if (right - left > info.min_length && (v[left] < floor || v[right] < floor)) break;
        if (v[left] >= v[right]) {
            if (left > 0) {
                --left;
            } else if (right < n - 1) {
                ++right;
            }
        } else {
            if (right < n - 1) {
                ++right;
            } else if (left > 0) {
                --left;
            }
        }
        if (left == 0 && right == n - 1) break;
    }
    return {left, right, 0.0f};
}

// candidates and peaks must be aligned, strongest first. A candidate is compared with the kept
// sections in order and handled by the first one it overlaps.
std::vector<keyword_section_t> refine_multi_sections(const std::vector<keyword_section_t>& candidates,
                                                     const std::vector<float>& values, const std::vector<int>& peaks,
                                                     const keyword_analysis_info& info) {
    std::vector<keyword_section_t> kept;
    if (candidates.empty()) return kept;
    const float strong = *std::max_element(values.begin(), values.end()) * kStrongPeakShare;
    for (size_t i = 0; i < candidates.size(); ++i) {
        const keyword_section_t& c = candidates[i];
        // Drops peaks below half the row's maximum and sections with a low mean. An empty range
        // has a NaN score, which the comparison does not reject.
        if (values[static_cast<size_t>(peaks[i])] < strong || c.score < kMinMeanScore) continue;
        const float a = static_cast<float>(c.start);
        const float b = static_cast<float>(c.end);
        bool merged = false;
        for (keyword_section_t& k : kept) {
            const float ka = static_cast<float>(k.start);
            const float kb = static_cast<float>(k.end);
            const float overlap = std::max(std::min(b, kb) - std::max(a, ka), 0.0f);
            if (overlap < kOverlapTolerance) continue;
            const float ua = std::min(a, ka);
            const float ub = std::max(b, kb);
            // With max_length 100, a kept 10..60 and a candidate 50..90 span 80 and become 10..90.
            // A candidate 50..130 would span 120, so it is dropped and the kept section stays as
            // it is. The stronger section's score is not recomputed.
            if (ub - ua < static_cast<float>(info.max_length)) {
                k.start = static_cast<int64_t>(ua);
                k.end = static_cast<int64_t>(ub);
            }
            merged = true;
            break;
        }
        if (!merged) kept.push_back(c);
    }
    // Keep the strongest peak's section if all candidates were rejected, so a row with a peak
    // always yields one.
    if (kept.empty()) kept.push_back(candidates.front());
    return kept;
}

void localize_keyword_sections(std::vector<keyword_section_t>& out, const keyword_type_t& selection,
                               keyword_analysis_info& info) {
    for (int i = 0; i < info.selected_highlight.rows; ++i) {
        const std::vector<keyword_section_t> sections =
            sections_of_row(info.selected_highlight.row(i), info, selection.selected[static_cast<size_t>(i)], i);
        out.insert(out.end(), sections.begin(), sections.end());
    }
    order_within_categories(out);
}

void localize_highlight_sections(std::vector<base_section_t>& out, keyword_analysis_info& info) {
    // The overall curve belongs to no keyword or row, so both are -1. They must not be used as
    // indexes; only start, end and score are copied out.
    const std::vector<keyword_section_t> sections = sections_of_row(info.highlight_curve, info, -1, -1);
    for (const keyword_section_t& s : sections) out.push_back({s.start, s.end, s.score});
    std::stable_sort(out.begin(), out.end(), [](const base_section_t& a, const base_section_t& b) {
        return sort_key(a.score) > sort_key(b.score);
    });
}

// Returns runs of samples strictly above threshold as inclusive index pairs. Samples 3 to 7 form
// the pair (3, 7), just long enough at 5 samples.
std::vector<std::pair<int, int>> localize_search_section(const cv::Mat& row, float threshold) {
    std::vector<std::pair<int, int>> runs;
    const float* v = row.ptr<float>(0);
    int start = -1;
    // Goes one step past the last sample, so a run that reaches the end of the row is closed as
    // well.
    for (int i = 0; i <= row.cols; ++i) {
        const bool present = i < row.cols && v[i] > threshold;
        if (present && start < 0) start = i;
        if (!present && start >= 0) {
            if (i - start >= kShortestSearchRun) runs.emplace_back(start, i - 1);
            start = -1;
        }
    }
    return runs;
}

// Row i of selected must belong to selection.selected[i], as select_tfidf lays it out. A long run
// is still dropped when its mean is 0.05 or less.
void localize_search_sections(std::vector<keyword_section_t>& out, const keyword_type_t& selection,
                              const cv::Mat& selected) {
    for (int i = 0; i < selected.rows; ++i) {
        const cv::Mat row = selected.row(i);
        for (const auto& [s, e] : localize_search_section(row, kSearchThreshold)) {
            const float score = mean_of(row, s, e);
            if (score > kSearchKeepScore) out.push_back({s, e, score, selection.selected[static_cast<size_t>(i)], i});
        }
    }
    order_within_categories(out);
}

}  // namespace kp
