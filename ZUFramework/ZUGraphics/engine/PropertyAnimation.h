// The key-frame animations that write one property of their target model each frame: opacity, local matrix,
// position, scale, rotation, tone intensities, colour filter, and the clip and wave effects drawn through the target's off-screen twin with
// the context's shared "ClipMaterial" / "WaveMaterial". Each blends the segment's two values linearly by the
// progress (not clamped). "ZuGraphics" thread only.
#pragma once

#include "KeyFrameAnimation.h"
#include "ZUGraphics/contents/ToneInfo.h"
#include "ZUGraphics/materials/ClipMaterial.h"
#include "math/Matrix.h"

namespace ZUGraphics {

// The ten tone intensities, written one by one; the tone is on while any is not 0. The task carries the values.
class ToneAnimation : public KeyFrameAnimation<ToneInfo> {
public:
    explicit ToneAnimation(const std::weak_ptr<Context>& context);
    using KeyFrameAnimation<ToneInfo>::setInterpolatedValue;
    void setInterpolatedValue(long localTime, float progress, const ToneInfo& from, const ToneInfo& to,
                              const std::shared_ptr<VUVurevoruvo::Task>& task) override;
};

// Filters are not blended: the segment's opening filter holds over it while intensity and options move. The
// task carries the new record.
class FilterAnimation : public KeyFrameAnimation<std::shared_ptr<FilterInfo>> {
public:
    explicit FilterAnimation(const std::weak_ptr<Context>& context);
    using KeyFrameAnimation<std::shared_ptr<FilterInfo>>::setInterpolatedValue;
    void setInterpolatedValue(long localTime, float progress, const std::shared_ptr<FilterInfo>& from,
                              const std::shared_ptr<FilterInfo>& to,
                              const std::shared_ptr<VUVurevoruvo::Task>& task) override;
};

// The task carries the opacity as a float "value".
class AlphaAnimation : public KeyFrameAnimation<float> {
public:
    explicit AlphaAnimation(const std::weak_ptr<Context>& context);
    using KeyFrameAnimation<float>::setInterpolatedValue;
    void setInterpolatedValue(long localTime, float progress, const float& from, const float& to,
                              const std::shared_ptr<VUVurevoruvo::Task>& task) override;
};

// Reveal fraction 0..1; half of it, flushed to 0 below 0.01, goes to the clip material.
class ClipAnimation : public KeyFrameAnimation<float> {
public:
    explicit ClipAnimation(const std::weak_ptr<Context>& context);
    using KeyFrameAnimation<float>::setInterpolatedValue;
    void setInterpolatedValue(long localTime, float progress, const float& from, const float& to,
                              const std::shared_ptr<VUVurevoruvo::Task>& task) override;
    void setClipType(ClipType type) { mClipType = type; }
    ClipType getClipType() const { return mClipType; }

private:
    ClipType mClipType = CLIP_TYPE_HORIZONTAL;
};

enum WaveType : int32_t {
    WAVE_TYPE_DEFAULT = 0,
};

class WaveAnimation : public KeyFrameAnimation<std::shared_ptr<WaveInfo>> {
public:
    explicit WaveAnimation(const std::weak_ptr<Context>& context);
    using KeyFrameAnimation<std::shared_ptr<WaveInfo>>::setInterpolatedValue;
    void setInterpolatedValue(long localTime, float progress, const std::shared_ptr<WaveInfo>& from,
                              const std::shared_ptr<WaveInfo>& to,
                              const std::shared_ptr<VUVurevoruvo::Task>& task) override;
    // Stored only: the wave material has one form.
    void setWaveType(WaveType type) { mWaveType = type; }
    WaveType getWaveType() const { return mWaveType; }

private:
    WaveType mWaveType = WAVE_TYPE_DEFAULT;
};

// The matrix tasks carry a shared copy of the target's local matrix after the change.
class TransformAnimation : public KeyFrameAnimation<ZUMath::Matrix> {
public:
    explicit TransformAnimation(const std::weak_ptr<Context>& context);
    using KeyFrameAnimation<ZUMath::Matrix>::setInterpolatedValue;
    void setInterpolatedValue(long localTime, float progress, const ZUMath::Matrix& from, const ZUMath::Matrix& to,
                              const std::shared_ptr<VUVurevoruvo::Task>& task) override;
};

// Position in the parent's frame.
class TranslateAnimation : public KeyFrameAnimation<ZUMath::Vector3> {
public:
    explicit TranslateAnimation(const std::weak_ptr<Context>& context);
    using KeyFrameAnimation<ZUMath::Vector3>::setInterpolatedValue;
    void setInterpolatedValue(long localTime, float progress, const ZUMath::Vector3& from, const ZUMath::Vector3& to,
                              const std::shared_ptr<VUVurevoruvo::Task>& task) override;
};

class ScaleAnimation : public KeyFrameAnimation<ZUMath::Vector3> {
public:
    explicit ScaleAnimation(const std::weak_ptr<Context>& context);
    using KeyFrameAnimation<ZUMath::Vector3>::setInterpolatedValue;
    void setInterpolatedValue(long localTime, float progress, const ZUMath::Vector3& from, const ZUMath::Vector3& to,
                              const std::shared_ptr<VUVurevoruvo::Task>& task) override;
};

// Euler angles in degrees about x, y and z.
class RotateAnimation : public KeyFrameAnimation<ZUMath::Vector3> {
public:
    explicit RotateAnimation(const std::weak_ptr<Context>& context);
    using KeyFrameAnimation<ZUMath::Vector3>::setInterpolatedValue;
    void setInterpolatedValue(long localTime, float progress, const ZUMath::Vector3& from, const ZUMath::Vector3& to,
                              const std::shared_ptr<VUVurevoruvo::Task>& task) override;
};

}  // namespace ZUGraphics
