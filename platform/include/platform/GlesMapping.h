// The GL calls whose phone-platform behaviour the platform layer adds on Mesa: shader texts are rewritten for
// the YUV sampling extension this machine lacks, glFinish writes GL-drawn native buffers back to their memory,
// and native-buffer images are attached through the platform layer. Included by the GLES headers; the platform
// layer's own sources define CUTLINE_GRAPHICS_REAL to reach the real functions.
#pragma once

extern "C" {
void cutline_glShaderSource(unsigned int shader, int count, const char* const* strings, const int* lengths);
void cutline_glFinish(void);
void cutline_glEGLImageTargetTexture2DOES(unsigned int target, void* image);
}

#ifndef CUTLINE_GRAPHICS_REAL
#define glShaderSource cutline_glShaderSource
#define glFinish cutline_glFinish
#define glEGLImageTargetTexture2DOES cutline_glEGLImageTargetTexture2DOES
#endif
