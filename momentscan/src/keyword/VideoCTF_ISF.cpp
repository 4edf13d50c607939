/*
 * Turns per-record sparse keyword confidences into highlight and search sections. process() lays
 * the entries out as a dense matrix of grid steps by active classes, ranks that matrix once per
 * mode, and maps the sections found back to record indices. The label and category delegates
 * supply each keyword's text and category, while the score callbacks receive the curve of the
 * highlight pass. score_mutex guards the callback list.
 */
#include "kp/VideoCTF_ISF.h"

#include "kp/keyword/KeywordRanking.h"
#include "kp/keyword/KeywordVersion.h"
#include "kp/log/Logger.h"
#include "kp/utils/Statistics.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <memory>
#include <numeric>

namespace kp {
namespace {

constexpr const char* kTag = "video-highlight";
constexpr int kModeHighlight = 0;
constexpr int kModeSearch = 1;
// Largest dense matrix made (grid steps x active classes): the ranking keeps several matrices of this size.
constexpr int64_t kMaxDenseCells = int64_t{1} << 24;

}  // namespace

// Compacts the classes that occur into columns 0 to k-1, in ascending class order, and returns k.
// If only classes 5 and 9 occur, keyword_list starts with 5, 9, index_map[5] is 0, index_map[9] is
// 1 and the result is 2. keyword_list needs room for kClassCount entries; index_map is written
// only for classes that occur.
int sparse_keyword_map(short* keyword_list, short* index_map, const std::vector<PackedFrameData>& sequence,
                       long class_count) {
    static utils::TimingStatistic map_time(kTag, "Sparse-Dense map keywords takes %.3fms");
    utils::TimerContext timer(&map_time.statistics);
    // Clamping keeps the loops below inside counts, whatever class_count is passed.
    const long classes = std::clamp<long>(class_count, 0, keyword::kClassCount);
    int counts[keyword::kClassCount] = {};
    for (const PackedFrameData& record : sequence) {
        for (const keyword::keyword_conf_t& entry : record.keywords) {
            if (entry.class_index >= 0 && entry.class_index < classes) ++counts[entry.class_index];
        }
    }
    // Slots from k on keep their own index as value, so only the first k entries name a column's
    // class.
    std::iota(keyword_list, keyword_list + keyword::kClassCount, 0);
    int k = 0;
    for (long c = 0; c < classes; ++c) {
        if (counts[c] != 0) keyword_list[k++] = static_cast<short>(c);
    }
    for (int j = 0; j < k; ++j) index_map[keyword_list[j]] = static_cast<short>(j);
    return k;
}

// Fills dense with one row per grid step and one column per active class, and returns the column
// count. It returns 0 and leaves dense untouched when no class occurs or the grid is too large.
int sparse2dense(cv::Mat& dense, short* keyword_list, SequencePartition& partition) {
    static utils::TimingStatistic convert_time(kTag, "Convert sparse to dense confidence takes %.3fms");
    utils::TimerContext timer(&convert_time.statistics);
    const std::vector<PackedFrameData>& sequence = *partition.sequence;
    const int64_t total = partition.scale_partitions();
    short index_map[keyword::kClassCount] = {};
    const int k = sparse_keyword_map(keyword_list, index_map, sequence, keyword::kClassCount);
    // The size check below divides by k, so k must not be 0 there. Dividing the limit, rather than
    // multiplying total by k, also rules out overflow: with 100 classes the largest grid is
    // 16777216 / 100 = 167772 steps.
    if (k == 0) return 0;
    // The grid is bounded by the records (each run stretches a bounded amount), but many records and classes
    // together still make a matrix too large to rank: such a sequence gives no keyword section.
    if (total <= 0 || total > kMaxDenseCells / k) {
        log::log_error(kTag, "Keyword grid of %lld steps x %d classes is too large to rank",
                       static_cast<long long>(total), k);
        return 0;
    }

    dense = cv::Mat::zeros(static_cast<int>(total), k, CV_32S);
    for (const SequencePartition::FramePartition& run : partition.partitions) {
        const int64_t len = run.end - run.begin;
        const int64_t slen = run.scaled_end - run.scaled_begin;
        // A run that is not stretched needs no interpolation and is written straight into its
        // rows.
        if (len == slen) {
            for (int64_t i = run.begin; i < run.end; ++i) {
                int32_t* row = dense.ptr<int32_t>(static_cast<int>(run.scaled_begin + (i - run.begin)));
                for (const keyword::keyword_conf_t& e : sequence[static_cast<size_t>(i)].keywords) {
                    if (e.class_index >= 0 && e.class_index < keyword::kClassCount) {
                        // If a record lists a class twice, the later entry wins.
                        row[index_map[e.class_index]] = e.confidence;
                    }
                }
            }
            continue;
        }
        // cv::resize rejects an empty source, so an empty run leaves its rows, if any, at zero.
        if (len <= 0 || slen <= 0) continue;
        // The resize works on 8-bit cells, so interpolated confidences are rounded to whole
        // numbers before they are widened to 32 bits.
        cv::Mat sparse = cv::Mat::zeros(static_cast<int>(len), k, CV_8U);
        for (int64_t i = run.begin; i < run.end; ++i) {
            uint8_t* row = sparse.ptr<uint8_t>(static_cast<int>(i - run.begin));
            for (const keyword::keyword_conf_t& e : sequence[static_cast<size_t>(i)].keywords) {
                if (e.class_index >= 0 && e.class_index < keyword::kClassCount) {
                    row[index_map[e.class_index]] = e.confidence;
                }
            }
        }
        // Each column is resized on its own, from len rows to slen rows.
        cv::Mat resized;
        // cv::Size takes the width first, hence k before slen.
        cv::resize(sparse, resized, cv::Size(k, static_cast<int>(slen)), 0, 0, cv::INTER_LINEAR);
        cv::Mat target = dense.rowRange(static_cast<int>(run.scaled_begin), static_cast<int>(run.scaled_end));
        // target is a view of dense that already has the right size and type, so convertTo writes
        // into dense instead of allocating a new matrix.
        resized.convertTo(target, CV_32S);
    }
    return k;
}

VideoCTF_ISF::VideoCTF_ISF() = default;

VideoCTF_ISF::~VideoCTF_ISF() = default;

void VideoCTF_ISF::set_delegator_label(const LabelDelegate& delegate) { label = delegate; }

void VideoCTF_ISF::set_delegator_category(const CategoryDelegate& delegate) { category = delegate; }

VideoCTF_ISF::ScoreHandle VideoCTF_ISF::register_score_callback(const ScoreCallback& callback) {
    std::lock_guard<std::mutex> lock(score_mutex);
    return score_callbacks.insert(score_callbacks.end(), callback);
}

// The handle must come from register_score_callback() on this object and can be used once, because
// it is an iterator that erase() invalidates.
void VideoCTF_ISF::unregister_score_callback(ScoreHandle handle) {
    std::lock_guard<std::mutex> lock(score_mutex);
    score_callbacks.erase(handle);
}

// Names are stored by keyword id, so the class index is translated first.
const char* VideoCTF_ISF::get_keyword_name_en(int class_index) {
    return KEYWORD_VERSION::get_name(KEYWORD_VERSION::kLanguageEnglish, KEYWORD_VERSION::get_keyword_id(class_index));
}

const char* VideoCTF_ISF::get_keyword_name_ko(int class_index) {
    return KEYWORD_VERSION::get_name(KEYWORD_VERSION::kLanguageKorean, KEYWORD_VERSION::get_keyword_id(class_index));
}

uint8_t VideoCTF_ISF::get_category_by_table(int class_index) { return keyword_order[class_index]; }

// A class without a name, or any class while no label delegate is set, is dropped, so a section
// can list fewer keywords than the ranking found. Without a category delegate the category is 0.
void VideoCTF_ISF::add_keyword(std::vector<HighlightData::keyword_t>& out, int class_index) const {
    const char* name = label ? label(class_index) : nullptr;
    if (name == nullptr) return;
    const uint8_t c = category ? category(class_index) : 0;
    out.push_back({name, KEYWORD_VERSION::get_keyword_id(class_index), c});
}

// Appends to highlights and leaves earlier entries alone, which lets process() collect both passes
// in one vector.
void VideoCTF_ISF::add_results(std::vector<HighlightData>& highlights, const SequencePartition& partition,
                               const InfoCTFISF& info) const {
    const int64_t last = static_cast<int64_t>(partition.sequence->size()) - 1;
    const int count = std::clamp(info.num_sections, 0, InfoCTFISF::kMaxSections);
    highlights.reserve(highlights.size() + static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        const InfoCTFISF::section& s = info.sections[i];
        HighlightData h;
        // A negative count would turn into a huge size_t in reserve(), hence the lower bound of 0.
        h.keywords.reserve(static_cast<size_t>(std::max(info.num_highlight_keywords(s), 0)));
        const int keywords = std::clamp(s.num_keywords, 0, InfoCTFISF::kMaxKeywords);
        for (int j = 0; j < keywords; ++j) add_keyword(h.keywords, s.keywords[j]);
        // Unscaled positions are capped at the last record: with 100 records, an index of 100
        // becomes 99.
        h.start_index = std::min(partition.unscale_index(s.start), last);
        h.end_index = std::min(partition.unscale_index(s.end), last);
        h.peak_index = std::min(partition.unscale_index(s.peak), last);
        h.section_type = s.type;
        highlights.push_back(std::move(h));
    }
}

// Brings a curve with one value per grid step back to one value per record, run by run. With fewer
// than two runs it returns the curve itself, sharing its data.
cv::Mat VideoCTF_ISF::scores_per_record(const cv::Mat& curve, const SequencePartition& partition) {
    if (partition.partitions.size() < 2) return curve;
    const int records = static_cast<int>(partition.sequence->size());
    cv::Mat out = cv::Mat::zeros(curve.rows, records, CV_32F);
    for (const SequencePartition::FramePartition& run : partition.partitions) {
        const int len = static_cast<int>(run.end - run.begin);
        const int slen = static_cast<int>(run.scaled_end - run.scaled_begin);
        // The records of a skipped run keep the score 0. The last test stops colRange from
        // reaching past the end of the curve.
        if (len <= 0 || slen <= 0 || run.scaled_end > curve.cols) continue;
        const cv::Mat source = curve.colRange(static_cast<int>(run.scaled_begin), static_cast<int>(run.scaled_end));
        cv::Mat target = out.colRange(static_cast<int>(run.begin), static_cast<int>(run.end));
        if (len == slen) {
            source.copyTo(target);
        } else {
            // Area interpolation averages the steps that belong to a record: 10 records spread
            // over 40 steps each get the mean of 4 steps. target already has the requested size,
            // so a CV_32F result lands in out.
            cv::resize(source, target, target.size(), 0, 0, cv::INTER_AREA);
        }
    }
    return out;
}

// Ranks one dense matrix twice and appends the highlight sections first, then the search sections.
// When sparse2dense() returns 0, nothing is appended and no callback runs.
void VideoCTF_ISF::process(std::vector<HighlightData>& highlights, SequencePartition& partition, long min_duration,
                           long max_duration) {
    short keyword_list[keyword::kClassCount] = {};
    cv::Mat dense;
    if (sparse2dense(dense, keyword_list, partition) == 0) return;

    // Delivered from a copy, so registration on another thread never races the delivery.
    std::vector<ScoreCallback> callbacks;
    {
        std::lock_guard<std::mutex> lock(score_mutex);
        callbacks.assign(score_callbacks.begin(), score_callbacks.end());
    }
    const bool want_scores = !callbacks.empty();
    {
        // The block frees the first pass's result before the second pass allocates its own.
        auto info = std::make_unique<InfoCTFISF>();
        {
            static utils::TimingStatistic highlight_time(kTag, "cTF-ISF (highlight) calculation takes %.3fms");
            utils::TimerContext timer(&highlight_time.statistics);
            get_highlight_ranking(*info, dense, keyword_list, static_cast<long>(partition.min_dt), want_scores ? 1 : 0,
                                  min_duration, max_duration, kModeHighlight);
        }
        add_results(highlights, partition, *info);
        if (want_scores && !info->score_curve.empty()) {
            cv::Mat scores = scores_per_record(info->score_curve, partition);
            // Callbacks get a bare pointer and a length, so the values must lie in one block.
            if (!scores.isContinuous()) scores = scores.clone();
            // The lock is not held here, so a callback may register or unregister without a
            // deadlock; one that is unregistered after the copy was taken can still be called this
            // time. The pointer is valid only during the call, so a receiver that keeps the scores
            // must copy them.
            for (const ScoreCallback& callback : callbacks) callback(scores.ptr<float>(0), scores.cols);
        }
    }
    auto info = std::make_unique<InfoCTFISF>();
    {
        static utils::TimingStatistic search_time(kTag, "cTF-ISF (search) calculation takes %.3fms");
        utils::TimerContext timer(&search_time.statistics);
        // This pass asks for no score curve; callbacks are served by the highlight pass alone.
        get_highlight_ranking(*info, dense, keyword_list, static_cast<long>(partition.min_dt), 0, min_duration,
                              max_duration, kModeSearch);
    }
    add_results(highlights, partition, *info);
}

}  // namespace kp
