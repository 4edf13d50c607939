/*
 * Decides whether newly converted values differ from the stored ones and, if so, raises the
 * content's dirty flag. The check must run before the setters store those values, since afterwards
 * both sides would be equal.
 */
#include "ROVivazevazo/Storage/Content.h"

#include <cstring>

namespace ROVivazevazo {

namespace {

bool sameCString(const std::string& a, const std::string& b) { return std::strcmp(a.c_str(), b.c_str()) == 0; }

// A missing list counts as empty.
template <typename T>
bool sameList(const std::shared_ptr<std::vector<T>>& a, const std::shared_ptr<std::vector<T>>& b,
              bool (*same)(const T&, const T&)) {
    const size_t na = a ? a->size() : 0;
    const size_t nb = b ? b->size() : 0;
    if (na != nb) return false;
    for (size_t i = 0; i < na; i++) {
        // Reached only with equal, non-zero sizes, so neither list is null here. Order counts: {1,
        // 2} and {2, 1} differ.
        if (!same((*a)[i], (*b)[i])) return false;
    }
    return true;
}

bool sameDuration(const int64_t& a, const int64_t& b) { return a == b; }

}  // namespace

void Content::updateDirty(const ContentDirtyParam& param) {
    if (param.filePath != mFilePath) setDirty(true);
}

void Video::updateDirty(const ContentDirtyParam& param) {
    Content::updateDirty(param);
    // A flag already raised, by the path or earlier, cannot change further, so the remaining
    // fields need no comparison.
    if (isDirty()) return;
    const auto& p = static_cast<const VideoDirtyParam&>(param);
    if (p.isSlowMotion != mIsSlowMotion || p.frameRate != mFrameRate || p.recordingMode != mRecordingMode ||
        p.slowVideoInfo != mSlowVideoInfo || p.fileOffset != getFileOffset() || p.fileLength != getFileLength() ||
        p.colorType != getContentColorType()) {
        setDirty(true);
    }
}

void FragmentAudio::updateDirty(const ContentDirtyParam& param) {
    // The cast is unchecked, so callers must pass a FragmentAudioDirtyParam; with a plain
    // ContentDirtyParam the reads below would be undefined behaviour.
    const auto& p = static_cast<const FragmentAudioDirtyParam&>(param);
    const bool same = sameCString(p.introPath, mIntroPath) && sameCString(p.outroPath, mOutroPath) &&
                      p.outroDuration == mOutroDuration && p.introDuration == mIntroDuration &&
                      sameList<std::string>(p.bodyPaths, mBodyPaths, sameCString) &&
                      sameList<int64_t>(p.bodyDurations, mBodyDurations, sameDuration);
    if (!same) setDirty(true);
}

}  // namespace ROVivazevazo
