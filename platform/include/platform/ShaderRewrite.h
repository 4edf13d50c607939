// The step the platform layer applies to every shader text just before it reaches Mesa, in place of the phone
// driver's YUV sampling: GL_EXT_YUV_target is dropped, its Y2Y sampler becomes the external sampler (whose
// images here return the raw Y, Cb, Cr codes), yuv_2_rgb and its three standards are defined, and a plain
// external sample gets the BT.601 limited-range conversion a phone driver applies. Texts without these are
// returned unchanged.
#pragma once

#include <string>

namespace platform {

std::string rewriteShaderForPlatform(const std::string& text);

}  // namespace platform
