// Mesa's OpenGL ES header with the platform layer's mapping of the calls the phone platform does differently.
#pragma once
#include <GLES3/gl32.h>  // the extension header needs the core types first
#include_next <GLES2/gl2ext.h>
#include <platform/GlesMapping.h>
