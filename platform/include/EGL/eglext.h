// Mesa's EGL extensions with the platform layer's mapping of the calls the phone platform does differently.
#pragma once
#include_next <EGL/egl.h>
#include_next <EGL/eglext.h>
#include <platform/EglMapping.h>
