/*
 * Classifies the keywords of each frame on a worker and formats them for the log. add_frame queues
 * process and leaves its shared future in the frame; process fills the record's keyword list,
 * which debug later copies, ranks and prints.
 */
#include "kp/FrameModule.h"

#include "FrameModuleCommon.h"

#include "kp/keyword/Classifier.h"
#include "kp/log/Logger.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

namespace kp {
namespace {

constexpr size_t kMaxLoggedKeywords = 10;
constexpr size_t kHeadBytes = 64;

}  // namespace

VideoKeyword::VideoKeyword(utils::Worker& debug, utils::Worker& debug_vis)
    : FrameModule("worker.keyword_classification", debug, debug_vis) {}

// Queued tasks hold this pointer, so the worker stops here, while the members of this class still
// exist.
VideoKeyword::~VideoKeyword() { stop_worker(); }

void VideoKeyword::add_frame(FrameData& frame, unsigned /*flags*/, long interval) {
    // The task gets the frame by reference, so the frame must stay alive until keyword_done is
    // ready.
    frame.keyword_done = worker.add_task(&VideoKeyword::process, this, std::ref(frame), interval).share();
}

void VideoKeyword::process(FrameData& frame, long /*interval*/) {
    utils::TimerContext timer(&statistics);
    const long shape[3] = {frame.image.rows, frame.image.cols, frame.image.channels()};
    classifier->classify(frame.record.keywords, frame.image.data, shape, kKeywordThreshold);
}

void VideoKeyword::debug(const FrameData& frame) const {
    log::log_debug(kTag, [this, &frame]() {
        auto name_of = [this](const keyword::keyword_conf_t& k) -> const char* {
            return label ? label(k.class_index) : nullptr;
        };
        std::vector<keyword::keyword_conf_t> ranked = frame.record.keywords;
        // Keywords without a name rank as 0, behind named ones of positive confidence, which lets
        // the loop below stop at the first missing name.
        std::sort(ranked.begin(), ranked.end(), [&](const auto& a, const auto& b) {
            const int ca = name_of(a) ? a.confidence : 0;
            const int cb = name_of(b) ? b.confidence : 0;
            return ca > cb;
        });
        char head[kHeadBytes];
        snprintf(head, sizeof(head), "Frame=%ld keywords: ", static_cast<long>(frame.record.ts));
        std::string text = head;
        std::vector<std::string> written;
        // The limit counts ranked entries, not printed names: an empty or repeated name still uses
        // up one of the ten places.
        for (size_t i = 0; i < ranked.size() && i < kMaxLoggedKeywords; ++i) {
            const char* name = name_of(ranked[i]);
            if (name == nullptr) break;
            if (name[0] == '\0' || std::find(written.begin(), written.end(), name) != written.end()) continue;
            if (!written.empty()) text += ' ';
            text += name;
            written.emplace_back(name);
        }
        return text;
    });
}

}  // namespace kp
