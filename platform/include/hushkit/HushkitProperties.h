// Properties that make the source-separation stand-ins' factories return null, so callers' failure paths can run.
#pragma once

namespace platform {
constexpr const char* kHushkitUnavailableProperty = "cutline.hushkit.unavailable";
constexpr const char* kDrcMultisourceUnavailableProperty = "cutline.hushkit.drc_unavailable";
}  // namespace platform
