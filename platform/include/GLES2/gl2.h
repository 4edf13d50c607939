// Mesa's OpenGL ES header with the platform layer's mapping of the calls the phone platform does differently.
#pragma once
#include_next <GLES2/gl2.h>
#include <platform/GlesMapping.h>
