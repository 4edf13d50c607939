// Properties of the source-separation stand-ins: factories that return null, so callers' failure paths can run, and
// the separation engine's latency.
#pragma once

namespace platform {
constexpr const char* kHushkitUnavailableProperty = "cutline.hushkit.unavailable";
constexpr const char* kDrcMultisourceUnavailableProperty = "cutline.hushkit.drc_unavailable";
// The separation stand-in's latency in interleaved samples.
constexpr const char* kHushkitLatencyProperty = "cutline.hushkit.latency";
}  // namespace platform
