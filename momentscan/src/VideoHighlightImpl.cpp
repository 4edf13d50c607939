/*
 * Runs a video through detection, pose and keyword modules frame by frame, then picks highlight
 * sections from the collected records. Frames enter between begin_sequence() and end_sequence()
 * through a ring, and their commits build up the sequence member. extract_highlights() then queues
 * the search on one worker and the logging of its result on another, chained by futures. Accessors
 * that hand out or replace the sequence or the highlights first wait for pending work, since the
 * search sorts the sequence in place. Calls made in the wrong state are logged, not refused.
 */
#include "VideoHighlightImpl.h"

#include "kp/SequencePartition.h"
#include "kp/detection/Detector.h"
#include "kp/keyword/Classifier.h"
#include "kp/keyword/KeywordVersion.h"
#include "kp/pose/PoseEstimator.h"
#include "kp/log/Logger.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>

namespace kp {
namespace {

constexpr const char* kTag = "video-highlight";
constexpr const char* kVersion = "1.11.1";
constexpr long kDefaultMinDurationUs = 1000000;
constexpr int64_t kMinPartitionIntervalUs = 2000;
constexpr unsigned kBrowsingSelector = 1;
constexpr double kMsPerNs = 1e-6;
constexpr double kMsPerUs = 0.001;
constexpr size_t kSectionLogBytes = 256;

int64_t steady_now_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// A future that was never assigned has no shared state, and waiting on it is undefined, so nothing
// queued yet counts as done.
void wait_if_valid(const std::shared_future<void>& f) {
    if (f.valid()) f.wait();
}

// Index of the record whose time stamp is closest to target; the earliest wins a tie.
size_t closest_record(const std::vector<PackedFrameData>& records, __int128 target) {
    size_t best = 0;
    // A negative value marks that no record has been measured yet.
    __int128 best_distance = -1;
    for (size_t i = 0; i < records.size(); ++i) {
        __int128 d = static_cast<__int128>(records[i].ts) - target;
        if (d < 0) d = -d;
        if (best_distance < 0 || d < best_distance) {
            best_distance = d;
            best = i;
        }
    }
    return best;
}

}  // namespace

const char* HighlightData::type_name(int32_t type) {
    switch (type) {
        case kKeyword: return "keyword";
        case kHighlight: return "highlight";
        case kSearch: return "search";
        default: return "unknown";
    }
}

VideoHighlight::VideoHighlight(unsigned flags) : debug_flags(flags) { log::apply_debug_flags(flags); }

VideoHighlight::~VideoHighlight() = default;

void VideoHighlight::start_video(const VideoConfig& config) { begin_sequence(config); }

void VideoHighlight::end_video() { end_sequence(); }

// The caller owns the returned object.
VideoHighlight* VideoHighlight::create(unsigned flags) { return new VideoHighlightImpl(flags); }

detection::Detector* _create_detector(const delegations::ModelOperations& operations) {
    return detection::Detector::create(operations);
}

pose::PoseEstimator* _create_pose(const delegations::ModelOperations& operations) {
    return pose::PoseEstimator::create(operations);
}

keyword::Classifier* _create_keyword(const delegations::ModelOperations& operations) {
    return keyword::Classifier::create(operations);
}

// The three frame modules share both debug workers. The modules array lists them for the code that
// treats them alike, such as submission, commit and the statistics reset.
VideoHighlightImpl::VideoHighlightImpl(unsigned flags)
    : VideoHighlight(flags),
      debug_worker("worker.debug", utils::kWorkerPollMs),
      debug_vis_worker("worker.debug_vis", utils::kWorkerPollMs),
      frame_worker("worker.frame", utils::kWorkerPollMs),
      highlight_worker("worker.highlight", utils::kWorkerPollMs),
      detection(debug_worker, debug_vis_worker),
      pose(debug_worker, debug_vis_worker),
      keyword(debug_worker, debug_vis_worker),
      modules{&detection, &pose, &keyword} {
    log::log_info(kTag, "version: %s", kVersion);
    pose.set_delegator_label(detection::DETECTION_CATEGORIES::get_name);
    target_analysis.set_delegator_label([](int) { return "action"; });
    keyword.set_delegator_label(VideoCTF_ISF::get_keyword_name_en);
    ranking.set_delegator_label(VideoCTF_ISF::get_keyword_name_en);
    ranking.set_delegator_category(VideoCTF_ISF::get_category_by_table);
}

VideoHighlightImpl::~VideoHighlightImpl() {
    // Queued tasks capture this and use its members, so they must finish before any member is
    // destroyed. stop() runs what is still queued and then joins. debug_worker goes last because
    // an extraction can be waiting for logging that runs there.
    wait_highlights();
    // Commits wait for the modules, whose drawings go to "worker.debug_vis": stop in that order.
    highlight_worker.stop();
    frame_worker.stop();
    debug_vis_worker.stop();
    debug_worker.stop();
}

void VideoHighlightImpl::set_detector(detection::Detector* d) { detection.set_detector(d); }

void VideoHighlightImpl::set_pose_estimator(pose::PoseEstimator* e) { pose.set_pose_estimator(e); }

void VideoHighlightImpl::set_keyword_classifier(keyword::Classifier* c) { keyword.set_keyword_classifier(c); }

// The size comes from the width and height set by begin_sequence(), which therefore has to run
// first; the argument is ignored.
uint8_t* VideoHighlightImpl::get_next_frame_buffer(long /*bytes*/) { return ring.get_next_frame_buffer(width, height); }

VideoHighlight::ResultHandle VideoHighlightImpl::add_result_callback(const ResultCallback& callback) {
    return register_result_callback(callback);
}

VideoHighlight::ResultHandle VideoHighlightImpl::register_result_callback(const ResultCallback& callback) {
    return result_callbacks.add(callback);
}

void VideoHighlightImpl::unregister_result_callback(ResultHandle handle) { result_callbacks.remove(handle); }

VideoHighlight::VisualizeHandle VideoHighlightImpl::add_visualize_callback(const VisualizeCallback& callback) {
    return register_visualize_callback(callback);
}

VideoHighlight::VisualizeHandle VideoHighlightImpl::register_visualize_callback(const VisualizeCallback& callback) {
    return visualize_callbacks.add(callback);
}

void VideoHighlightImpl::unregister_visualize_callback(VisualizeHandle handle) { visualize_callbacks.remove(handle); }

VideoHighlight::HighlightHandle VideoHighlightImpl::register_highlight_callback(const HighlightCallback& callback) {
    return highlight_callbacks.add(callback);
}

void VideoHighlightImpl::unregister_highlight_callback(HighlightHandle handle) {
    // Extractions already requested still reach this callback, and none of them is running once it
    // is removed.
    wait_highlights();
    highlight_callbacks.remove(handle);
}

VideoHighlight::ScoreHandle VideoHighlightImpl::register_score_callback(const ScoreCallback& callback) {
    return ranking.register_score_callback(callback);
}

void VideoHighlightImpl::unregister_score_callback(ScoreHandle handle) {
    // Scoring happens inside the extraction task, so that task has to end before its callback is
    // removed.
    wait_highlights();
    ranking.unregister_score_callback(handle);
}

void VideoHighlightImpl::begin_sequence(const VideoConfig& config) {
    uint8_t expected = 0;
    // The exchange moves the state from 0 to 1 in one step, so of two competing calls just one
    // finds it idle.
    if (!in_processing.compare_exchange_strong(expected, 1)) {
        log::log_error(kTag, "Nested begin_sequence is not supported.");
    }
    width = config.width;
    height = config.height;
    for (FrameModule* m : modules) m->statistics = utils::Statistics();
    begin_ns = steady_now_ns();
    ts_interval_stats = utils::Statistics();
    // A zero count marks the next frame as the first, which gets a dt of 0 and adds no interval
    // sample.
    frame_count = 0;
}

// Time stamps are in microseconds. The interval to the previous frame feeds the statistics before
// the frame goes to the ring.
void VideoHighlightImpl::add_frame(long ts) {
    if (in_processing.load() != 1) log::log_error(kTag, "add_frame should be called in processing sequence.");
    if (ts < 0) log::log_error(kTag, "Negative timestamp has fed. ts=%ld", ts);
    long dt = 0;
    if (frame_count >= 1) {
        // Subtracting as unsigned wraps for extreme time stamps, where signed subtraction would be
        // undefined.
        dt = static_cast<long>(static_cast<uint64_t>(ts) - static_cast<uint64_t>(previous_ts));
        ts_interval_stats.update(static_cast<double>(dt));
        // The new interval is already part of the mean. After three intervals of 33000 us, one of
        // 100000 us lifts the mean to 49750, and 100000 is not below 99500, so it warns. On the
        // first interval the mean equals the interval itself, so just a zero or negative one
        // warns.
        if (!(static_cast<double>(dt) < 2.0 * ts_interval_stats.mean)) {
            log::log_warn(kTag, "Uniform sampled frames are assumed. ts_interval !≈ avg. ts_interval, %ld!≈%ld", dt,
                          static_cast<long>(ts_interval_stats.mean));
        }
    }
    ring.submit(ts, debug_flags, dt, frame_count == 0, modules, kModuleCount, debug_vis_worker, frame_worker,
                [this](FrameData& slot) { commit_frame(slot); });
    previous_ts = ts;
    ++frame_count;
}

void VideoHighlightImpl::commit_frame(FrameData& slot) {
    // Both callback lists are taken once per commit, and the lambdas below walk those lists rather
    // than the live registries.
    const auto results = result_callbacks.snapshot();
    const auto visualizers = visualize_callbacks.snapshot();
    FrameRing::commit_frame(
        slot, debug_flags, modules, kModuleCount, sequence,
        [&results](const PackedFrameData& record) {
            for (const ResultCallback& callback : *results) callback(record);
        },
        [&visualizers](const uint8_t* data, long bytes) {
            for (const VisualizeCallback& callback : *visualizers) callback(data, bytes);
        });
}

// Waits for the last commit, then holds that slot's semaphore until the state is back to 0.
// commit_highlight() takes the same semaphore, so an extraction cannot pass that point while the
// sequence is still being closed.
void VideoHighlightImpl::end_sequence() {
    FrameData* last = ring.last_submitted();
    // Null when no frame has been submitted, in which case there is nothing to wait for or
    // release.
    if (last != nullptr) {
        wait_if_valid(last->commit_done);
        last->ownership_lock.acquire();
    }
    // A buffer fetched without a following add_frame() would otherwise stay locked.
    if (ring.release_unsubmitted()) {
        log::log_verbose(kTag, "Last buffer (locked by get_next_frame_buffer function) is unlocked.");
    }
    // Wall time since begin_sequence(), so the average per frame includes the time the caller
    // spends between frames.
    const double elapsed_ms = static_cast<double>(steady_now_ns() - begin_ns) * kMsPerNs;
    log::log_info(kTag, "Statistics:\n  Frame processing avg=%.3f ms\n  Timestamp interval avg=%.3f ms",
                  elapsed_ms / static_cast<double>(frame_count), ts_interval_stats.mean * kMsPerUs);
    log::log_debug(kTag,
                   "Statistics:\n  Detection avg=%.3f ms\n  Pose Estimation avg=%.3f ms\n  Keyword classification "
                   "avg=%.3f ms",
                   detection.statistics.mean, pose.statistics.mean, keyword.statistics.mean);
    uint8_t expected = 1;
    if (!in_processing.compare_exchange_strong(expected, 0)) {
        log::log_error(kTag, "end_sequence should be called when begin_sequence has called.");
    }
    if (last != nullptr) last->ownership_lock.release();
}

void VideoHighlightImpl::extract_highlights(long max_duration) {
    // The maximum is raised to the default minimum: a request for 400000 us searches with both
    // limits at 1000000 us.
    extract_highlights(kDefaultMinDurationUs, std::max(max_duration, kDefaultMinDurationUs));
}

// Returns once the work is queued. A minimum above the maximum is lowered to it, so (5000000,
// 3000000) searches with 3000000 for both.
void VideoHighlightImpl::extract_highlights(long min_duration, long max_duration) {
    if (in_processing.load() != 0) log::log_error(kTag, "extract_highlights should not be called in processing sequence.");
    FrameData* last = ring.last_submitted();
    // The previous extraction's logging reads the sections this one rebuilds, so it goes first.
    const std::shared_future<void> previous_logging = pending_logging;
    // One thread serves this queue, so extractions run in the order they were requested.
    pending_extraction = highlight_worker
                             .add_task([this, last, previous_logging, lo = std::min(min_duration, max_duration),
                                        max_duration]() { commit_highlight(last, previous_logging, lo, max_duration); })
                             .share();
    // The logging task gets its own copy of the future, because a later call overwrites
    // pending_extraction. Each logging waits for its own extraction and each extraction for the
    // logging before it, so the chain points backwards in time and cannot form a cycle.
    const std::shared_future<void> extraction = pending_extraction;
    pending_logging =
        debug_worker.add_task([this, extraction]() { debug_highlight(highlights, extraction); }).share();
}

void VideoHighlightImpl::commit_highlight(FrameData* last_slot, std::shared_future<void> previous_logging,
                                          long min_duration, long max_duration) {
    if (last_slot != nullptr) {
        // Taking and at once returning the semaphore serves as a barrier: the search starts after
        // the current holder of the last slot has let go.
        last_slot->ownership_lock.acquire();
        last_slot->ownership_lock.release();
    }
    wait_if_valid(previous_logging);
    find_highlight(min_duration, max_duration);
    const auto callbacks = highlight_callbacks.snapshot();
    // Callbacks run on the highlight worker and receive the live member, whose contents last until
    // the next extraction or clear().
    for (const HighlightCallback& callback : *callbacks) callback(highlights);
}

// Sorts the sequence, builds sections by ranking and target analysis, and falls back to one
// centred section when the material is too short, too dense or yields no highlight. Finally it
// derives the time stamps of every section from its indices.
void VideoHighlightImpl::find_highlight(long min_duration, long max_duration) {
    utils::Statistics elapsed;
    {
        utils::TimerContext timer(&elapsed);
        highlights.clear();
        if (sequence.empty()) {
            log::log_warn(kTag, "Sequence data are empty");
        } else {
            {
                static utils::TimingStatistic sort_time(kTag, "Sort PackedFrameData takes %.3fms");
                utils::TimerContext sort_timer(&sort_time.statistics);
                // Section indices refer to this sorted order. Being stable, the sort keeps frames
                // with equal time stamps in commit order.
                std::stable_sort(sequence.begin(), sequence.end(),
                                 [](const PackedFrameData& a, const PackedFrameData& b) { return a.ts < b.ts; });
            }
            // The difference of two 64-bit time stamps may not fit in 64 bits.
            const __int128 span = static_cast<__int128>(sequence.back().ts) - sequence.front().ts;
            if (span <= min_duration) {
                create_empty_section(highlights, sequence, min_duration, max_duration);
            } else {
                // The partition keeps a pointer to the sequence, which must not change while the
                // partition is in use.
                SequencePartition partition(sequence);
                // The partition raises run intervals to at least 2000 us and skips neighbours that
                // are no further apart. The floor value therefore means that no usable interval
                // was found, as with three seconds of frames 1 ms apart.
                if (partition.min_dt <= kMinPartitionIntervalUs) {
                    create_empty_section(highlights, sequence, min_duration, max_duration);
                } else {
                    {
                        static utils::TimingStatistic ranking_time(kTag, "cTF-ISF module takes %.3fms");
                        utils::TimerContext ranking_timer(&ranking_time.statistics);
                        ranking.process(highlights, partition, min_duration, max_duration);
                    }
                    // Keep the first occurrence of each keyword id within a section.
                    std::vector<uint8_t> seen(static_cast<size_t>(KEYWORD_VERSION::size()));
                    for (HighlightData& h : highlights) {
                        // Cleared for each section, so the same keyword may appear in several
                        // sections.
                        std::fill(seen.begin(), seen.end(), 0);
                        // The predicate holds seen by reference, so copies made by the algorithm
                        // share the marks. Ids outside the table have no mark and are kept: 4, 7,
                        // 4, -1, -1 becomes 4, 7, -1, -1.
                        auto unique_end = std::remove_if(h.keywords.begin(), h.keywords.end(),
                                                         [&seen](const HighlightData::keyword_t& k) {
                                                             if (k.keyword_id < 0 ||
                                                                 static_cast<size_t>(k.keyword_id) >= seen.size()) {
                                                                 return false;
                                                             }
                                                             if (seen[static_cast<size_t>(k.keyword_id)]) return true;
                                                             seen[static_cast<size_t>(k.keyword_id)] = 1;
                                                             return false;
                                                         });
                        h.keywords.erase(unique_end, h.keywords.end());
                    }
                    {
                        static utils::TimingStatistic target_time(kTag, "TargetAnalysis module takes %.3fms");
                        utils::TimerContext target_timer(&target_time.statistics);
                        target_analysis.process(highlights, partition, min_duration, max_duration);
                    }
                    const bool has_highlight =
                        std::any_of(highlights.begin(), highlights.end(),
                                    [](const HighlightData& h) { return h.section_type == HighlightData::kHighlight; });
                    // The fallback is appended, so keyword and search sections found above stay in
                    // the list.
                    if (!has_highlight) create_empty_section(highlights, sequence, min_duration, max_duration);
                }
            }
            const int64_t last = static_cast<int64_t>(sequence.size()) - 1;
            for (HighlightData& h : highlights) {
                // Clamping protects the lookups below. With 100 records an end index of 100 is
                // logged and reads the time stamp of record 99, while the index field keeps its
                // value.
                const int64_t start = std::clamp<int64_t>(h.start_index, 0, last);
                const int64_t end = std::clamp<int64_t>(h.end_index, 0, last);
                if (start != h.start_index || end != h.end_index) {
                    log::log_error(kTag, "Highlight range [%ld %ld] should be in [0, %lu)", static_cast<long>(h.start_index),
                                   static_cast<long>(h.end_index), static_cast<unsigned long>(sequence.size()));
                }
                // The peak belongs in the half-open range from start to end. The max keeps the
                // upper bound from dropping below start when both are equal, since std::clamp
                // requires ordered bounds.
                const int64_t peak = std::clamp<int64_t>(h.peak_index, start, std::max(start, end - 1));
                if (peak != h.peak_index) {
                    log::log_error(kTag, "peak %ld should be in [%ld, %ld)", static_cast<long>(h.peak_index),
                                   static_cast<long>(start), static_cast<long>(end));
                }
                h.start_ts = sequence[static_cast<size_t>(start)].ts;
                h.end_ts = sequence[static_cast<size_t>(end)].ts;
                h.peak_ts = sequence[static_cast<size_t>(peak)].ts;
            }
        }
    }
    // The timer adds its sample when the block above closes, so the mean of this single sample is
    // the full run time.
    log::log_debug(kTag, "Find highlight takes %.3fms", elapsed.mean);
}

// Appends one highlight section around the middle of the recording, about min_duration long. With
// records every 0.5 s from 0 to 4 s and a minimum of 1 s, the targets 1.5, 2 and 2.5 s give start
// 3, peak 4 and end 5. The records must be sorted by time stamp.
void VideoHighlightImpl::create_empty_section(std::vector<HighlightData>& sections,
                                              const std::vector<PackedFrameData>& records, long min_duration,
                                              long max_duration) {
    static constexpr const char* kSparse = "Packed frame data is too sparse or a single frame data has fed.";
    if (records.size() < 2) {
        log::log_warn(kTag, "%s", kSparse);
        return;
    }
    const __int128 mid = (static_cast<__int128>(records.front().ts) + records.back().ts) >> 1;
    const __int128 half = static_cast<__int128>(min_duration) >> 1;
    const size_t peak = closest_record(records, mid);
    size_t start = closest_record(records, mid - half);
    size_t end = closest_record(records, mid + half);
    // Both targets can hit one record when the middle is sparse. With records at 0, 1 and 10 s and
    // a minimum of 1 s, both choose record 1, so the end moves on to record 2.
    if (start == end) {
        log::log_warn(kTag, "%s", kSparse);
        if (end + 1 < records.size()) {
            ++end;
        } else {
            // Here the shared record is the last one, and with at least two records there is one
            // before it.
            --start;
        }
    }
    // A section without any length in time is not added.
    if (records[end].ts == records[start].ts) return;
    // Too long a section is reported but still added, so that the caller gets a result.
    if (static_cast<__int128>(records[end].ts) - records[start].ts > max_duration) {
        log::log_error(kTag, "Empty section exceeds max duration. Packed frame data might be too sparse.");
    }
    HighlightData h;
    h.start_index = static_cast<int64_t>(start);
    h.end_index = static_cast<int64_t>(end);
    h.peak_index = static_cast<int64_t>(peak);
    h.section_type = HighlightData::kHighlight;
    h.start_ts = records[start].ts;
    h.end_ts = records[end].ts;
    h.peak_ts = records[peak].ts;
    sections.push_back(std::move(h));
}

void VideoHighlightImpl::log_sections(const std::vector<HighlightData>& sections) {
    for (size_t i = 0; i < sections.size(); ++i) {
        const HighlightData& h = sections[i];
        log::log_info(kTag, [&h, i]() {
            char head[kSectionLogBytes];
            // snprintf cuts its output at the buffer size, so the fixed-form part goes through the
            // buffer and the keyword names, whose length is open, are appended to the string.
            snprintf(head, sizeof(head),
                     "\n %s segment [%2u]\n  duration [%6ld, %6ld]\n  ts [%ld, %ld]\n  peak [%6ld]\n  peak ts [%6ld]",
                     HighlightData::type_name(h.section_type), static_cast<unsigned>(i), static_cast<long>(h.start_index),
                     static_cast<long>(h.end_index), static_cast<long>(h.start_ts), static_cast<long>(h.end_ts),
                     static_cast<long>(h.peak_index), static_cast<long>(h.peak_ts));
            std::string text = head;
            text += "\n  Keywords (highlight): ";
            for (size_t k = 0; k < h.keywords.size(); ++k) {
                if (k == 0) {
                    text += h.keywords[k].name;
                    text += ' ';
                } else {
                    text += ' ';
                    text += h.keywords[k].name;
                    text += ' ';
                }
            }
            return text;
        });
    }
}

// Runs on the debug worker. sections refers to the live member, so the extraction that fills it
// has to finish before it is read.
void VideoHighlightImpl::debug_highlight(const std::vector<HighlightData>& sections,
                                         std::shared_future<void> extraction) const {
    wait_if_valid(extraction);
    log_sections(sections);
}

// Must not be reached from a highlight or score callback, for example through get_highlights():
// those run inside the extraction task, which would then wait for itself.
void VideoHighlightImpl::wait_highlights() const {
    wait_if_valid(pending_extraction);
    wait_if_valid(pending_logging);
}

void VideoHighlightImpl::wait_commits() const {
    // Commits run in submission order, so the last one done means every submitted frame is in the sequence.
    const FrameData* last = ring.last_submitted();
    // Null before the first submission, when there is no commit to wait for.
    if (last != nullptr) wait_if_valid(last->commit_done);
}

// Selector 1 returns a filtered copy holding just the sections with keywords, and other values
// return the full list. Both are references to members: the copy is rebuilt by the next call with
// selector 1, the full list by the next extraction.
const std::vector<HighlightData>& VideoHighlightImpl::get_highlights(unsigned selector) {
    wait_highlights();
    if (selector != kBrowsingSelector) return highlights;
    browsing_results.clear();
    browsing_results.reserve(highlights.size());
    for (const HighlightData& h : highlights) {
        if (!h.keywords.empty()) browsing_results.push_back(h);
    }
    log::log_info(kTag, "[BROWSING] Found moments: %d", static_cast<int>(browsing_results.size()));
    log_sections(browsing_results);
    return browsing_results;
}

// Replaces the collected frames with stored ones. records must not be the reference returned by
// get_sequence_data(), because the sequence is emptied before the copy.
void VideoHighlightImpl::set_sequence_data(const std::vector<PackedFrameData>& records) {
    if (in_processing.load() != 0) log::log_error(kTag, "set_sequence_data should not be called in processing sequence.");
    // Commits append to the sequence; a pending extraction sorts and reads it.
    wait_commits();
    wait_highlights();
    sequence.clear();
    sequence.reserve(records.size());
    for (const PackedFrameData& r : records) {
        // read_block() makes the same check, but records passed in here may have been built
        // another way.
        if (!r.has_valid_entries()) {
            log::log_error(kTag, "Stored frame data at ts=%ld names a keyword class outside the table; it is dropped.",
                           static_cast<long>(r.ts));
            continue;
        }
        sequence.push_back(r);
    }
}

// The reference shows the live sequence, which later commits extend and later extractions re-sort.
// Waiting for both kinds of work means the caller does not read it in the middle of such a change.
const std::vector<PackedFrameData>& VideoHighlightImpl::get_sequence_data() const {
    if (in_processing.load() != 0) log::log_error(kTag, "get_sequence_data should not be called in processing sequence.");
    wait_commits();
    wait_highlights();
    return sequence;
}

// Drops the frames and sections while registered callbacks and the modules stay in place. Both
// waits come first because commits and extractions use these two vectors on other threads.
void VideoHighlightImpl::clear() {
    if (in_processing.load() != 0) log::log_error(kTag, "Clear should not be called in processing sequence.");
    wait_commits();
    wait_highlights();
    sequence.clear();
    highlights.clear();
}

}  // namespace kp
