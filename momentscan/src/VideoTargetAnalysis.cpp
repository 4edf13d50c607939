#include "kp/VideoTargetAnalysis.h"

#include "kp/FrameModule.h"
#include "kp/action_dynamic/GestureRecognition.h"
#include "kp/action_dynamic/JumpRecognition.h"
#include "kp/action_static/ActionTypes.h"
#include "kp/hldet/HighlightFilter.h"
#include "kp/hldet/Skeleton2D.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <map>

namespace kp {
namespace {

constexpr int64_t kMinFrames = 3;
constexpr int64_t kMaxIntervalUs = 101000;
constexpr double kMicrosecondsPerSecond = 1000000.0;
constexpr float kTimelineFps = 30.0f;  // the jump recogniser's step is in frames of this rate
constexpr float kActionByteToScore = 0.005f;
constexpr int kMaxMotionSections = 5;
constexpr int kIdModulus = 65535;
constexpr int kWrapSpan = 32768;

// Action types that can become a section, with their keyword id and label, in replacement order.
struct ActionKeyword {
    uint8_t action;
    uint16_t keyword_id;
    const char* label;
};

constexpr ActionKeyword g_action_keywords[] = {
    {1, 0, "heartsign"}, {2, 7, "v"},          {3, 1, "hisign"},   {4, 2, "hornsign"},
    {5, 3, "oksign"},    {6, 6, "thumbsupsign"}, {18, 5, "stickout"}, {19, 13, "winkface"},
    {20, 19, "smiling"}, {21, 11, "jumping"},  {VideoTargetAnalysis::kMotionAction, VideoTargetAnalysis::kMotionKeywordId, "action"}};

const ActionKeyword* find_keyword(uint8_t action) {
    for (const ActionKeyword& k : g_action_keywords) {
        if (k.action == action) return &k;
    }
    return nullptr;
}

bool linked(const VideoTargetAnalysis::Event& a, const VideoTargetAnalysis::Event& b) {
    if (b.start_frame <= a.start_frame && a.end_frame <= b.end_frame) return true;
    if (a.start_frame <= b.start_frame && b.end_frame <= a.end_frame) return true;
    return a.start_frame < b.end_frame && b.start_frame < a.end_frame && b.start_frame <= a.peak_frame &&
           a.peak_frame <= b.end_frame && a.start_frame <= b.peak_frame && b.peak_frame <= a.end_frame;
}

// Index of the first largest score in [start, end), or start when the range is empty.
int64_t peak_of(const std::vector<float>& scores, int64_t start, int64_t end) {
    int64_t peak = start;
    for (int64_t t = start + 1; t < end; ++t) {
        if (scores[static_cast<size_t>(t)] > scores[static_cast<size_t>(peak)]) peak = t;
    }
    return peak;
}

}  // namespace

VideoTargetAnalysis::~VideoTargetAnalysis() = default;

void VideoTargetAnalysis::set_delegator_label(const std::function<const char*(int)>& l) { label = l; }

int VideoTargetAnalysis::TrackSlots::slot_of(uint16_t id) const {
    const int slot = (static_cast<int>(id) + kIdModulus - first) % kIdModulus;
    return slot < count ? slot : -1;
}

VideoTargetAnalysis::TrackSlots VideoTargetAnalysis::track_slots(const std::vector<PackedFrameData>& sequence) {
    int largest = 0;
    int smallest = 0;
    for (const PackedFrameData& frame : sequence) {
        for (const auto& pose : frame.poses) {
            if (pose.track_id == 0) continue;
            largest = std::max<int>(largest, pose.track_id);
            smallest = smallest == 0 ? pose.track_id : std::min<int>(smallest, pose.track_id);
        }
    }
    TrackSlots slots;
    if (largest == 0) return slots;
    // A span of half the id range or more means the ids wrapped from 65535 to 1.
    const bool wrapped = largest - smallest >= kWrapSpan;
    const int first = wrapped ? largest : smallest;
    const int last = wrapped ? smallest : largest;
    slots.first = static_cast<uint16_t>(first);
    slots.count = ((kIdModulus - first) + last) % kIdModulus + 1;
    return slots;
}

void VideoTargetAnalysis::filter_action_types(std::vector<Event>& events) {
    events.erase(std::remove_if(events.begin(), events.end(),
                                [](const Event& e) { return find_keyword(e.action) == nullptr; }),
                 events.end());
}

void VideoTargetAnalysis::replace_keyword_sections(std::vector<HighlightData>& highlights,
                                                   const std::vector<Event>& events) {
    for (const ActionKeyword& k : g_action_keywords) {
        const bool seen =
            std::any_of(events.begin(), events.end(), [&k](const Event& e) { return e.action == k.action; });
        if (!seen) continue;
        highlights.erase(std::remove_if(highlights.begin(), highlights.end(),
                                        [&k](const HighlightData& h) {
                                            return h.section_type != HighlightData::kHighlight &&
                                                   h.keywords.size() == 1 &&
                                                   h.keywords.front().keyword_id == k.keyword_id;
                                        }),
                         highlights.end());
    }
}

std::vector<VideoTargetAnalysis::Event> VideoTargetAnalysis::merge_events(const std::vector<Event>& events) {
    const size_t n = events.size();
    // Links run from the lower index to the higher only.
    std::vector<std::vector<size_t>> links(n);
    for (size_t i = 0; i < n; ++i) {
        for (size_t j = i + 1; j < n; ++j) {
            if (events[i].action == events[j].action && linked(events[i], events[j])) links[i].push_back(j);
        }
    }

    std::vector<Event> merged;
    std::vector<bool> visited(n, false);
    std::deque<size_t> queue;
    for (size_t start = 0; start < n; ++start) {
        if (visited[start]) continue;
        Event group{};
        group.action = events[start].action;
        group.start_frame = events[start].start_frame;
        group.end_frame = events[start].end_frame;
        int64_t peak_sum = 0;
        int64_t members = 0;
        queue.assign(1, start);
        while (!queue.empty()) {
            const size_t i = queue.front();
            queue.pop_front();
            if (visited[i]) continue;
            visited[i] = true;
            const Event& e = events[i];
            group.start_frame = std::min(group.start_frame, e.start_frame);
            group.end_frame = std::max(group.end_frame, e.end_frame);
            peak_sum += e.peak_frame;
            ++members;
            for (size_t j : links[i]) {
                if (!visited[j]) queue.push_back(j);
            }
        }
        // Rounded down, also for a negative sum.
        group.peak_frame = peak_sum / members - ((peak_sum % members) < 0 ? 1 : 0);
        merged.push_back(group);
    }
    return merged;
}

void VideoTargetAnalysis::append_sections(std::vector<HighlightData>& highlights, const std::vector<Event>& events) {
    for (const Event& e : events) {
        const ActionKeyword* k = find_keyword(e.action);
        if (k == nullptr) continue;
        HighlightData section;
        section.start_index = e.start_frame;
        section.end_index = e.end_frame;
        section.peak_index = e.peak_frame;
        section.section_type = HighlightData::kSearch;
        section.keywords.push_back(HighlightData::keyword_t{k->label, k->keyword_id, 0});
        highlights.push_back(std::move(section));
    }
}

void VideoTargetAnalysis::process(std::vector<HighlightData>& highlights, const SequencePartition& partition,
                                  long min_duration, long max_duration) {
    const std::vector<PackedFrameData>& sequence = *partition.sequence;
    const int64_t n = static_cast<int64_t>(sequence.size());
    const int64_t min_dt = partition.min_dt;
    if (n < kMinFrames || min_dt > kMaxIntervalUs) return;

    const bool motion = !partition.is_multi_sample_partition() && hldet::check_action_enabled(min_dt);
    const float fps = static_cast<float>(kMicrosecondsPerSecond / static_cast<double>(min_dt));
    const int step = std::max(static_cast<int>(std::round(kTimelineFps / fps)), 1);
    action_dynamic::JumpRecognition jump(step);
    action_dynamic::GestureRecognition gesture(false, min_dt);

    // Angle series only for the slots whose track occurs, in slot order.
    const TrackSlots slots = track_slots(sequence);
    std::map<int, std::vector<float>> angles;
    const size_t series_size = static_cast<size_t>(n) * hldet::kJointAngleCount;

    std::vector<Pose83f> poses;
    std::vector<action_static::action_static_t> statics;
    for (int64_t i = 0; i < n; ++i) {
        poses.clear();
        statics.clear();
        for (const PackedFrameData::packed_pose_t& packed : sequence[static_cast<size_t>(i)].poses) {
            if (packed.track_id == 0) continue;
            Pose83f pose;
            VideoPose::convert(pose, packed);
            action_static::action_static_t s{};
            for (int k = 0; k < action_static::ACTION_TYPES::kCount; ++k) {
                s.scores[k] = static_cast<float>(packed.actions[k]) * kActionByteToScore;
            }
            s.id = packed.track_id;
            if (motion) {
                const int slot = slots.slot_of(packed.track_id);
                if (slot >= 0) {
                    std::vector<float>& series = angles[slot];
                    if (series.empty()) series.assign(series_size, hldet::kMissingAngle);
                    hldet::get_angles_from_packed_pose_data(
                        pose, &series[static_cast<size_t>(i) * hldet::kJointAngleCount]);
                }
            }
            poses.push_back(pose);
            statics.push_back(s);
        }
        jump.record_pose(poses, static_cast<int>(i));
        gesture.record_gesture(poses, statics);
    }

    std::vector<Event> events;
    if (motion) {
        std::vector<float> scores(static_cast<size_t>(n));
        int ranges[kMaxMotionSections][2];
        for (auto& [slot, series] : angles) {
            const int c = hldet::calculate_highlights(min_dt, kMaxMotionSections, static_cast<int>(n),
                                                      reinterpret_cast<float(*)[12]>(series.data()), scores.data(),
                                                      ranges, min_duration, max_duration);
            for (int r = 0; r < c; ++r) {
                Event e{};
                e.start_frame = ranges[r][0];
                e.end_frame = ranges[r][1];
                e.peak_frame = peak_of(scores, e.start_frame, e.end_frame);
                e.action = kMotionAction;
                events.push_back(e);
            }
        }
    }
    std::vector<Event> found;
    jump.run_action_recognition();
    jump.get_jump_result(found);
    events.insert(events.end(), found.begin(), found.end());
    gesture.get_result(found);
    events.insert(events.end(), found.begin(), found.end());

    filter_action_types(events);
    replace_keyword_sections(highlights, events);
    append_sections(highlights, merge_events(events));
}

}  // namespace kp
