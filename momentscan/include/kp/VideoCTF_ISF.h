// Keyword ranking module of the highlight engine: turns the keyword entries of a sequence into a
// dense confidence matrix on the partition's common grid, ranks it in highlight and search mode and
// converts the ranked sections into HighlightData. process runs on "worker.highlight", one call at
// a time, and so do the score callbacks; registration takes the module's mutex.
#pragma once

#include "kp/HighlightData.h"
#include "kp/PackedFrameData.h"
#include "kp/SequencePartition.h"

#include <opencv2/core/mat.hpp>

#include <cstdint>
#include <functional>
#include <list>
#include <mutex>
#include <vector>

namespace kp {

struct InfoCTFISF;

class VideoCTF_ISF {
public:
    using LabelDelegate = std::function<const char*(int class_index)>;
    using CategoryDelegate = std::function<uint8_t(int class_index)>;
    using ScoreCallback = std::function<void(const float* scores, int count)>;
    using ScoreHandle = std::list<ScoreCallback>::iterator;

    VideoCTF_ISF();
    virtual ~VideoCTF_ISF();
    VideoCTF_ISF(const VideoCTF_ISF&) = delete;
    VideoCTF_ISF& operator=(const VideoCTF_ISF&) = delete;

    // Appends the ranked sections (highlight mode, then search mode); durations in microseconds.
    virtual void process(std::vector<HighlightData>& highlights, SequencePartition& partition, long min_duration,
                         long max_duration);
    virtual void set_delegator_label(const LabelDelegate& delegate);
    virtual void set_delegator_category(const CategoryDelegate& delegate);

    ScoreHandle register_score_callback(const ScoreCallback& callback);
    void unregister_score_callback(ScoreHandle handle);

    void add_keyword(std::vector<HighlightData::keyword_t>& out, int class_index) const;
    void add_results(std::vector<HighlightData>& highlights, const SequencePartition& partition,
                     const InfoCTFISF& info) const;

    static const char* get_keyword_name_en(int class_index);
    static const char* get_keyword_name_ko(int class_index);
    static uint8_t get_category_by_table(int class_index);

private:
    // The ranking's score curve (one column per grid step) brought to one column per record.
    static cv::Mat scores_per_record(const cv::Mat& curve, const SequencePartition& partition);

    LabelDelegate label;
    CategoryDelegate category;
    std::list<ScoreCallback> score_callbacks;
    std::mutex score_mutex;
};

// Moves the classes named by the sequence's keyword entries (ascending) to the front of
// keyword_list and maps each to its column in index_map; entries naming no class below class_count
// are passed over. Returns the number of active classes.
int sparse_keyword_map(short* keyword_list, short* index_map, const std::vector<PackedFrameData>& sequence,
                       long class_count);
// dense = grid length x active classes, CV_32S confidences on the partition's common grid; left
// alone when no keyword occurs. Returns the number of active classes.
int sparse2dense(cv::Mat& dense, short* keyword_list, SequencePartition& partition);

}  // namespace kp
