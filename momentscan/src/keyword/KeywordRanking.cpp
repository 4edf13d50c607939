/*
 * Ranks keywords over a sequence of per-sample confidences and reports the time sections where
 * they stand out. Confidences are cut to present or absent, summed over time and turned into
 * windowed frequencies at three interval lengths, weighted towards rare classes for highlights and
 * towards common ones for search. The best classes are selected, their score rows extracted,
 * sections located on those rows, and the result filled up to a fixed number of sections.
 * keyword_analysis_info carries the matrices between these steps and keyword_type_t the selection,
 * so the steps must run in the order process_highlight and process_search use.
 */
#include "kp/keyword/KeywordRanking.h"

#include "kp/keyword/KeywordVersion.h"
#include "kp/log/Logger.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <numeric>

namespace kp {
namespace {

constexpr const char* kTag = "video-highlight-ranking";
constexpr const char* kVersion = "1.10.0";
constexpr int kModeHighlight = 0;
constexpr int kModeSearch = 1;
// Window lengths in samples at the reference period of 33333 us, about 1, 2 and 3 seconds.
constexpr int32_t kReferenceIntervals[keyword_analysis_info::kIntervalCount] = {31, 61, 91};
constexpr float kReferenceFrameUs = 33333.0f;
constexpr int kMinInterval = 3;
constexpr int kPresenceLevel = 100;  // of the 0..200 confidence scale
constexpr float kRarityExponent = -3.0f;
constexpr float kIntervalMean = 0.33333334f;
constexpr int kHighlightSelectCount = 20;
constexpr float kHighlightSelectThreshold = 0.05f;
constexpr int kSearchSelectCount = 200;
constexpr float kSearchSelectThreshold = 0.0f;

// Row 1 x T resampled to the section curve's fixed length.
void resample_curve(float* out, const cv::Mat& row) {
    // dst is a header over the caller's array. It already has the target size and type, so resize
    // writes into out instead of allocating; row must therefore be CV_32F.
    cv::Mat dst(1, InfoCTFISF::kCurvePoints, CV_32F, out);
    if (row.empty()) {
        dst.setTo(0);
        return;
    }
    // Area averaging lets all samples count when the row shrinks; linear interpolation fills in
    // between them when it grows.
    const int interpolation = row.cols >= InfoCTFISF::kCurvePoints ? cv::INTER_AREA : cv::INTER_LINEAR;
    cv::resize(row, dst, dst.size(), 0, 0, interpolation);
}

// First position of the highest value of row within [start, end); start when the range is empty.
int64_t peak_of(const cv::Mat& row, int64_t start, int64_t end) {
    // The strict comparison below keeps the earliest of equal maxima. start must lie inside the
    // row unless the range is empty.
    int64_t peak = start;
    const float* v = row.ptr<float>(0);
    const int64_t stop = std::min<int64_t>(end, row.cols);
    for (int64_t i = start + 1; i < stop; ++i) {
        if (v[i] > v[peak]) peak = i;
    }
    return peak;
}

uint8_t category_of(int class_index) { return keyword_order[class_index]; }

}  // namespace

const uint8_t* InfoCTFISF::get_category_table() const { return keyword_order; }

// Durations become sample counts by integer division, so they must use the same unit as dt:
// 2500000 over a dt of 100000 gives 25. A dt of 0 yields lengths of 0 rather than a division by
// zero.
keyword_analysis_info::keyword_analysis_info(int rows, int cols, long dt_us, long min_duration, long max_duration)
    : intervals{kReferenceIntervals[0], kReferenceIntervals[1], kReferenceIntervals[2]},
      dt(dt_us),
      min_length(dt_us == 0 ? 0 : min_duration / dt_us),
      max_length(dt_us == 0 ? 0 : max_duration / dt_us),
      search_score(cv::Mat::zeros(rows, cols, CV_32F)),
      highlight_score(cv::Mat::zeros(rows, cols, CV_32F)),
      highlight_curve(cv::Mat::zeros(1, rows, CV_32F)) {
    adjust_intervals();
}

// Rescales the windows so they span the same time at another sample period. With dt = 100000, 30 *
// 33333 / 100000 rounds to 10 and becomes 11; the three windows end up as 11, 21 and 31. Lengths
// are kept odd so that a window has a centre sample with equal halves.
void keyword_analysis_info::adjust_intervals() {
    // A sample period that is not positive keeps the reference intervals.
    if (dt <= 0) return;
    for (int i = 0; i < kIntervalCount; ++i) {
        const float frames = static_cast<float>(kReferenceIntervals[i] - 1) * kReferenceFrameUs / static_cast<float>(dt);
        long n = std::lround(frames);
        if (n % 2 == 0) n += 1;
        if (n <= kMinInterval) n = kMinInterval;
        intervals[i] = static_cast<int32_t>(std::min<long>(n, INT32_MAX));
    }
}

// index_of maps a class index to its matrix column, with -1 for classes that have none.
keyword_type_t::keyword_type_t(int cols) : scores(static_cast<size_t>(cols), 0.0f) {
    std::fill(std::begin(index_of), std::end(index_of), -1);
}

// Collapses the time axis, leaving one score per column. The caller picks the reduction; an empty
// matrix gives zeros and keeps the existing size.
void keyword_type_t::calculate_scores(int reduction, const cv::Mat& matrix) {
    if (matrix.rows == 0 || matrix.cols == 0) {
        std::fill(scores.begin(), scores.end(), 0.0f);
        return;
    }
    cv::Mat reduced;
    cv::reduce(matrix, reduced, 0, reduction, CV_32F);
    scores.assign(reduced.ptr<float>(0), reduced.ptr<float>(0) + reduced.cols);
}

// Needs calculate_scores first. Keeps at most count classes scoring strictly above threshold and
// stores class indexes, not columns, in selected. classes must hold one entry per score.
int keyword_type_t::select(float threshold, int count, const short* classes) {
    const int k = static_cast<int>(scores.size());
    for (int j = 0; j < k; ++j) {
        // Zeroing the score excludes category 0, because both callers pass a threshold of at least
        // 0 and the test is strict.
        if (category_of(classes[j]) == 0) scores[static_cast<size_t>(j)] = 0.0f;
        index_of[classes[j]] = j;
    }
    selected.assign(classes, classes + k);
    auto score_of = [this](int class_index) { return scores[static_cast<size_t>(index_of[class_index])]; };
    count = std::clamp(count, 0, k);
    std::partial_sort(selected.begin(), selected.begin() + count, selected.end(),
                      [&](int a, int b) { return score_of(a) > score_of(b); });
    int kept = 0;
    while (kept < count && score_of(selected[static_cast<size_t>(kept)]) > threshold) ++kept;
    selected.resize(static_cast<size_t>(kept));
    // The final order is category first, score second. Classes with categories 2, 5, 5 and scores
    // 0.9, 0.3, 0.6 come out as 0.6, 0.3, 0.9. Section ordering later relies on equal categories
    // being adjacent.
    std::stable_sort(selected.begin(), selected.end(), [&](int a, int b) {
        if (category_of(a) != category_of(b)) return category_of(a) > category_of(b);
        return score_of(a) > score_of(b);
    });
    return kept;
}

// counts holds running totals down the rows, so the number of hits in [begin, end) is row end-1
// minus row begin-1. The range must not be empty. The copy keeps the subtraction from altering
// counts.
void count_in_range(cv::Mat& out, const cv::Mat& counts, int begin, int end) {
    counts.row(end - 1).copyTo(out);
    if (begin > 0) out -= counts.row(begin - 1);
}

// Makes two passes: disjoint blocks give section_frequency, the number of blocks in which each
// class occurs, and a sliding window gives tf, the share of nearby samples with the class. Returns
// the total block weight, by which callers normalise section_frequency.
float compute_interval_tf(cv::Mat& tf, float* section_frequency, const cv::Mat& counts, int interval) {
    const int t_count = counts.rows;
    const int k_count = counts.cols;
    tf.create(t_count, k_count, CV_32F);
    std::fill(section_frequency, section_frequency + k_count, 0.0f);
    float n = 0.0f;
    cv::Mat window;
    for (int s = 0; s < t_count; s += interval) {
        const int len = std::min(interval, t_count - s);
        // A short last block counts in proportion to its length. With 70 rows and interval 31 the
        // blocks are 31, 31 and 8 rows, so n = 1 + 1 + 8/31 = 2.26.
        const float weight = static_cast<float>(len) / static_cast<float>(interval);
        count_in_range(window, counts, s, s + len);
        const int32_t* c = window.ptr<int32_t>(0);
        for (int k = 0; k < k_count; ++k) {
            if (c[k] > 0) section_frequency[k] += weight;
        }
        n += weight;
    }
    const int half = interval / 2;
    // The window is centred on t and cut off at both ends of the sequence. Dividing by the real
    // length keeps edge values comparable: at t = 0 with interval 31 it covers 16 rows and divides
    // by 16.
    for (int t = 0; t < t_count; ++t) {
        const int begin = std::max(t - half, 0);
        const int end = std::min(t + half + 1, t_count);
        count_in_range(window, counts, begin, end);
        const int32_t* c = window.ptr<int32_t>(0);
        float* out = tf.ptr<float>(t);
        const float length = static_cast<float>(end - begin);
        for (int k = 0; k < k_count; ++k) out[k] = static_cast<float>(c[k]) / length;
    }
    return n;
}

// Adds into score, so repeated calls sum over the intervals; score must start at zero and match
// counts in size.
void accumulate_interval_scores(cv::Mat& score, const cv::Mat& counts, int interval, bool frequency_weighted) {
    // Without rows the block weight n would be 0 and its inverse infinite.
    if (counts.rows == 0 || counts.cols == 0) return;
    cv::Mat tf;
    std::vector<float> sf(static_cast<size_t>(counts.cols));
    const float n = compute_interval_tf(tf, sf.data(), counts, interval);
    const float inv_n = 1.0f / n;
    std::vector<float> factor(sf.size());
    for (size_t k = 0; k < sf.size(); ++k) {
        // sf / n is the share of blocks containing the class. Search uses it directly, favouring
        // lasting classes. Highlights use exp(-3 * share): a class in half the blocks keeps 0.223,
        // and one present throughout keeps 0.0498, just under the highlight threshold of 0.05, so
        // it is never selected.
        factor[k] = frequency_weighted ? sf[k] * inv_n : std::exp(sf[k] * kRarityExponent * inv_n);
    }
    for (int t = 0; t < tf.rows; ++t) {
        const float* in = tf.ptr<float>(t);
        float* out = score.ptr<float>(t);
        for (int k = 0; k < tf.cols; ++k) out[k] += in[k] * factor[static_cast<size_t>(k)];
    }
}

// Confidences must be 32-bit integers, samples by classes, with classes[k] naming column k. The
// work is done on a clone, so the input stays unchanged. A nonzero search flag leaves
// highlight_score at zero.
void get_sequence_tfidf(keyword_analysis_info& info, cv::Mat& confidences, short* classes, signed char search) {
    cv::Mat counts = confidences.clone();
    for (int k = 0; k < counts.cols; ++k) {
        // The per-class offset shifts the effective presence level: with an offset of 20, a raw
        // confidence above 80 already counts as present.
        const int16_t offset = confidence_proxy_table[classes[k]];
        if (offset == 0) continue;
        cv::Mat column = counts.col(k);
        column += cv::Scalar(offset);
    }
    for (int t = 0; t < counts.rows; ++t) {
        int32_t* row = counts.ptr<int32_t>(t);
        for (int k = 0; k < counts.cols; ++k) row[k] = row[k] > kPresenceLevel ? 1 : 0;
    }
    // Turns presence flags into running totals, as count_in_range expects: 1, 0, 1, 1 becomes 1,
    // 1, 2, 3. Rows must go top down, since each one adds the finished row above it.
    for (int t = 1; t < counts.rows; ++t) {
        cv::Mat row = counts.row(t);
        row += counts.row(t - 1);
    }

    for (int interval : info.intervals) {
        accumulate_interval_scores(info.search_score, counts, interval, true);
        if (search == 0) accumulate_interval_scores(info.highlight_score, counts, interval, false);
    }
    info.search_score *= static_cast<double>(kIntervalMean);
    if (search == 0) info.highlight_score *= static_cast<double>(kIntervalMean);
}

// Uses the maximum over time, so one short strong moment is enough to select a class.
int select_highlight(keyword_type_t& selection, keyword_analysis_info& info, const short* classes) {
    selection.calculate_scores(cv::REDUCE_MAX, info.highlight_score);
    const int k = static_cast<int>(selection.scores.size());
    return selection.select(kHighlightSelectThreshold, std::min(k, kHighlightSelectCount), classes);
}

// Uses the mean over time, so lasting presence counts more than a single peak.
int select_search(keyword_type_t& selection, keyword_analysis_info& info, const short* classes) {
    selection.calculate_scores(cv::REDUCE_AVG, info.search_score);
    const int k = static_cast<int>(selection.scores.size());
    return selection.select(kSearchSelectThreshold, std::min(k, kSearchSelectCount), classes);
}

// Transposes while picking: row i of out is the time curve of selection.selected[i]. Section code
// uses that row number to get back to the keyword, so selected must not be reordered afterwards.
void select_tfidf(cv::Mat& out, const cv::Mat& scores, const keyword_type_t& selection) {
    const int n = static_cast<int>(selection.selected.size());
    out.create(n, scores.rows, CV_32F);
    for (int i = 0; i < n; ++i) {
        const int column = selection.index_of[selection.selected[static_cast<size_t>(i)]];
        float* row = out.ptr<float>(i);
        for (int t = 0; t < scores.rows; ++t) {
            const float v = scores.at<float>(t, column);
            row[t] = v > 0.0f ? v : 0.0f;
        }
    }
}

// Builds one overall curve as a category-weighted sum of the selected rows, divided by their
// number. Two rows with categories 3 and 1 get weights 1.5 and 0.5. selected_highlight must be
// filled first. The cap cuts from the end, where the lowest categories sit.
void calculate_highlight_scores(keyword_analysis_info& info, const keyword_type_t& selection) {
    info.highlight_curve.setTo(0);
    const int m = std::min(static_cast<int>(selection.selected.size()), InfoCTFISF::kMaxKeywords);
    for (int i = 0; i < m; ++i) {
        uint8_t c = category_of(selection.selected[static_cast<size_t>(i)]);
        if (c == 0) c = 1;
        info.highlight_curve += info.selected_highlight.row(i) * static_cast<double>(static_cast<float>(c) / m);
    }
}

// Appends after the sections already in result, so the caller sets num_sections beforehand. Input
// order matters, because later sections are dropped once the array is full; disabled keywords use
// no slot.
void add_keyword_sections(InfoCTFISF& result, const std::vector<keyword_section_t>& sections, const cv::Mat& selected,
                          int mode) {
    for (const keyword_section_t& s : sections) {
        if (result.num_sections >= InfoCTFISF::kMaxSections) break;
        if (KEYWORD_VERSION::disabled(KEYWORD_VERSION::get_keyword_id(s.keyword)) != 0) continue;
        InfoCTFISF::section& out = result.sections[result.num_sections++];
        if (mode == kModeHighlight) out.type = InfoCTFISF::kKeywordSection;
        if (mode == kModeSearch) out.type = InfoCTFISF::kSearchSection;
        out.start = s.start;
        out.end = s.end;
        out.score = s.score;
        out.keywords[0] = static_cast<int16_t>(s.keyword);
        out.num_keywords = 1;
        const cv::Mat row = selected.row(s.row);
        out.peak = peak_of(row, s.start, s.end);
        // The curve shows the keyword's whole row, not only the part between start and end.
        resample_curve(out.curve, row);
    }
}

void process_highlight(InfoCTFISF& result, cv::Mat& confidences, short* classes, long dt, unsigned int score_output,
                       long min_duration, long max_duration, int search_flag) {
    const int t_count = confidences.rows;
    const int k_count = confidences.cols;
    keyword_analysis_info info(t_count, k_count, dt, min_duration, max_duration);
    keyword_type_t selection(k_count);
    get_sequence_tfidf(info, confidences, classes, static_cast<signed char>(search_flag));
    const int n = select_highlight(selection, info, classes);
    if (n == 0) {
        // score_output 1 asks for the overall curve, and 2 also for the selected rows and their
        // keywords.
        if (score_output == 1 || score_output == 2) result.score_curve = info.highlight_curve;
        if (score_output == 2) result.selected_scores = info.selected_highlight;
        return;
    }

    // The order is fixed: both keyword sections and the overall curve read selected_highlight, and
    // the overall sections read the curve that calculate_highlight_scores fills.
    select_tfidf(info.selected_highlight, info.highlight_score, selection);
    std::vector<keyword_section_t> keyword_sections;
    localize_keyword_sections(keyword_sections, selection, info);
    calculate_highlight_scores(info, selection);
    std::vector<base_section_t> overall;
    localize_highlight_sections(overall, info);

    if (score_output == 1 || score_output == 2) result.score_curve = info.highlight_curve;
    if (score_output == 2) {
        result.selected_scores = info.selected_highlight;
        std::copy(selection.selected.begin(), selection.selected.end(), result.selected_keywords);
    }

    // Overall highlights take slots first, and keyword sections get what is left.
    result.num_sections = 0;
    const int keyword_count = std::min(n, InfoCTFISF::kMaxKeywords);
    for (const base_section_t& s : overall) {
        if (result.num_sections >= InfoCTFISF::kMaxSections) break;
        InfoCTFISF::section& out = result.sections[result.num_sections++];
        out.type = InfoCTFISF::kHighlightSection;
        out.start = s.start;
        out.end = s.end;
        out.score = s.score;
        // Each overall section lists the same leading keywords, because the selection covers the
        // whole sequence and not single sections.
        for (int i = 0; i < keyword_count; ++i) {
            out.keywords[i] = static_cast<int16_t>(selection.selected[static_cast<size_t>(i)]);
        }
        out.num_keywords = keyword_count;
        out.peak = peak_of(info.highlight_curve, s.start, s.end);
        resample_curve(out.curve, info.highlight_curve);
    }
    add_keyword_sections(result, keyword_sections, info.selected_highlight, kModeHighlight);
}

// Durations are passed as 0, since the search sections follow from runs above a threshold and
// never use the length limits. An empty selection simply yields no sections.
void process_search(InfoCTFISF& result, cv::Mat& confidences, short* classes, long dt, int mode) {
    const int t_count = confidences.rows;
    const int k_count = confidences.cols;
    keyword_analysis_info info(t_count, k_count, dt, 0, 0);
    keyword_type_t selection(k_count);
    get_sequence_tfidf(info, confidences, classes, static_cast<signed char>(mode));
    select_search(selection, info, classes);

    select_tfidf(info.selected_search, info.search_score, selection);
    std::vector<keyword_section_t> sections;
    localize_search_sections(sections, selection, info.selected_search);

    result.selected_scores = info.selected_search;
    // selected_keywords needs room for up to kSearchSelectCount entries.
    std::copy(selection.selected.begin(), selection.selected.end(), result.selected_keywords);
    result.num_sections = 0;
    add_keyword_sections(result, sections, info.selected_search, mode);
}

// A mode other than highlight or search leaves result untouched.
void get_highlight_ranking(InfoCTFISF& result, cv::Mat& confidences, short* classes, long dt,
                           unsigned int score_output, long min_duration, long max_duration, int mode) {
    static std::once_flag version_logged;
    std::call_once(version_logged, [] { log::log_info(kTag, "version: %s", kVersion); });
    if (mode == kModeHighlight) {
        process_highlight(result, confidences, classes, dt, score_output, min_duration, max_duration, 0);
    } else if (mode == kModeSearch) {
        process_search(result, confidences, classes, dt, kModeSearch);
    }
}

}  // namespace kp
