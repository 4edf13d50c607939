// Mesa's EGL with the platform layer's mapping of the calls the phone platform does differently.
#pragma once
#include_next <EGL/egl.h>
#include <EGL/eglext.h>
