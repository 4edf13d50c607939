// Properties that make the audio-effect stand-ins' factories return null, so callers' failure paths can run.
#pragma once

namespace platform {
constexpr const char* kSrcUnavailableProperty = "cutline.audioeffect.src_unavailable";
constexpr const char* kVspUnavailableProperty = "cutline.audioeffect.vsp_unavailable";
constexpr const char* kAudioResamplerUnavailableProperty = "cutline.media.audio_resampler_unavailable";
}  // namespace platform
