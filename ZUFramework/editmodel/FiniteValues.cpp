/*
 * Finds the first number of an element that is infinite or NaN and answers with a name for it, or
 * null. firstNonFiniteValue tests the panel size, then hands the element to the finder for items,
 * animations or filters according to its run-time type. The finders rely on the finite overloads,
 * which break each kind of value down to single floats. An absent optional object counts as
 * finite. The names are string literals, so the caller has nothing to free.
 */
#include "editmodel/FiniteValues.h"

#include <cmath>

#include "editmodel/Animation.h"
#include "editmodel/AudioSegment.h"
#include "editmodel/Filter.h"
#include "editmodel/Item.h"
#include "editmodel/TransitionAnimation.h"

namespace ZUCore {
namespace {

constexpr int kMatrixValues = 16;

bool finite(float value) { return std::isfinite(value); }
// An integer cannot be infinite or NaN; this overload lets int key frames go through the same
// template as the others.
bool finite(int) { return true; }
bool finite(const ZUMath::Vector3& v) { return finite(v.x) && finite(v.y) && finite(v.z); }
bool finite(const std::shared_ptr<ZUMath::Vector3>& v) { return !v || finite(*v); }

// The pointer leads to the first of 16 floats. With a null matrix the loop condition fails at once
// and the result is true.
bool finite(const std::shared_ptr<float>& matrix) {
    for (int i = 0; matrix && i < kMatrixValues; ++i) {
        if (!finite(matrix.get()[i])) return false;
    }
    return true;
}

bool finite(const ToneInfo& tones) {
    for (int i = 0; i < kToneTypeCount; ++i) {
        if (!finite(tones.getToneArray()[i])) return false;
    }
    return true;
}

bool finite(const std::shared_ptr<WaveInfo>& wave) {
    return !wave || (finite(wave->getSpeed()) && finite(wave->getDegree()));
}

bool finite(const FilterOption* option) {
    return option == nullptr || (finite(option->getContrast()) && finite(option->getSaturation()) &&
                                 finite(option->getTemperature()) && finite(option->getGrain()));
}

bool finite(const std::shared_ptr<FilterInfo>& info) {
    // The temporary shared_ptr from getFilterOption lives until the whole expression ends, so the
    // raw pointer stays valid during the call.
    return !info || (finite(info->getIntensity()) && finite(info->getFilterOption().get()));
}

// Gives null both for an animation of another kind and for one whose numbers are all finite, so
// animationValues can simply try the next kind.
template <typename Kind, typename T>
const char* keyFrameValues(const Animation& animation) {
    const auto* kind = dynamic_cast<const Kind*>(&animation);
    if (kind == nullptr) return nullptr;
    for (const auto& frame : *kind->getKeyFrameList()) {
        if (!frame) continue;
        // The value is tested before the curve: a frame with NaN in both is reported as "key-frame
        // value".
        if (!finite(frame->value)) return "key-frame value";
        if (!finite(frame->x1) || !finite(frame->y1) || !finite(frame->x2) || !finite(frame->y2)) {
            return "key-frame curve";
        }
    }
    return nullptr;
}

const char* animationValues(const Animation& animation) {
    using Finder = const char* (*)(const Animation&);
    // An animation kind without a row here passes as finite, so a new kind with float values needs
    // its own entry.
    static constexpr Finder kKinds[] = {
        keyFrameValues<TransformAnimation, std::shared_ptr<float>>,
        keyFrameValues<FilterAnimation, std::shared_ptr<FilterInfo>>,
        keyFrameValues<ToneAnimation, ToneInfo>,
        keyFrameValues<AlphaAnimation, int>,
        keyFrameValues<ClipAnimation, int>,
        keyFrameValues<WaveAnimation, std::shared_ptr<WaveInfo>>,
        keyFrameValues<ScaleAnimation, std::shared_ptr<ZUMath::Vector3>>,
        keyFrameValues<RotateAnimation, std::shared_ptr<ZUMath::Vector3>>,
        keyFrameValues<TranslateAnimation, std::shared_ptr<ZUMath::Vector3>>,
        keyFrameValues<TransitionAnimation, float>,
    };
    for (Finder find : kKinds) {
        if (const char* name = find(animation)) return name;
    }
    return nullptr;
}

const char* itemValues(const Item& item) {
    // The three tests are separate ifs because a video item has both a picture and an audio part.
    // The dynamic_cast crosses from Item to a sibling base, which static_cast could not do.
    if (const auto* picture = dynamic_cast<const ItemPicture*>(&item)) {
        if (!finite(picture->getFilterIntensity())) return "filter intensity";
        if (!finite(picture->getFilterOption().get())) return "filter option";
    }
    if (const auto* color = dynamic_cast<const ColorItem*>(&item)) {
        const Color4& c = color->getColor();
        if (!finite(c.r) || !finite(c.g) || !finite(c.b) || !finite(c.a)) return "colour";
    }
    if (const auto* audio = dynamic_cast<const ItemAudio*>(&item)) {
        if (const std::shared_ptr<AudioSegmentMap>& segments = audio->getAudioSegmentMap()) {
            for (const auto& entry : *segments) {
                // Empty segments and segments without a region list are skipped, not reported.
                if (!entry.second || !entry.second->getRegionList()) continue;
                for (const auto& region : *entry.second->getRegionList()) {
                    if (region && !finite(region->getVolume())) return "audio region volume";
                }
            }
        }
    }
    return nullptr;
}

const char* filterValues(const Filter& filter) {
    const float strengths[] = {filter.getGrainPower(),   filter.getGrainRadius(),
                               filter.getNoiseIntensity(), filter.getAiGrainPower(),
                               filter.getAiGrainRadius(), filter.getAiGrainDefaultIntensity()};
    for (float value : strengths) {
        if (!finite(value)) return "filter strength";
    }
    return nullptr;
}

}  // namespace

const char* firstNonFiniteValue(const Element& element) {
    // A finite panel size does not end the search: an item goes on to itemValues, while a layer
    // falls through to the final null.
    if (const auto* placed = dynamic_cast<const ITransformable*>(&element)) {
        if (!finite(placed->getWidth()) || !finite(placed->getHeight())) return "panel size";
    }
    if (const auto* item = dynamic_cast<const Item*>(&element)) return itemValues(*item);
    if (const auto* animation = dynamic_cast<const Animation*>(&element)) return animationValues(*animation);
    if (const auto* filter = dynamic_cast<const Filter*>(&element)) return filterValues(*filter);
    return nullptr;
}

}  // namespace ZUCore
