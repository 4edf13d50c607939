// Mesa's OpenGL ES header with the platform layer's mapping of the calls the phone platform does differently.
#pragma once
#include_next <GLES3/gl3.h>
#include <platform/GlesMapping.h>
