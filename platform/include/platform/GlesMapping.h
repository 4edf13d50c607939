// The GL calls whose phone-platform behaviour the platform layer adds on Mesa: shader texts are rewritten for
// the YUV sampling extension this machine lacks, glFinish writes GL-drawn native buffers back to their memory,
// native-buffer images are attached through the platform layer, and the calls that name frame buffer 0 (or its
// buffers) reach the frame buffer of the current window surface. Included by the GLES headers; the platform
// layer's own sources define CUTLINE_GRAPHICS_REAL to reach the real functions.
#pragma once

extern "C" {
void cutline_glShaderSource(unsigned int shader, int count, const char* const* strings, const int* lengths);
void cutline_glFinish(void);
void cutline_glEGLImageTargetTexture2DOES(unsigned int target, void* image);
void cutline_glBindFramebuffer(unsigned int target, unsigned int framebuffer);
void cutline_glGetIntegerv(unsigned int pname, int* data);
void cutline_glGetFramebufferAttachmentParameteriv(unsigned int target, unsigned int attachment, unsigned int pname,
                                                    int* params);
void cutline_glReadBuffer(unsigned int src);
void cutline_glDrawBuffers(int n, const unsigned int* bufs);
void cutline_glInvalidateFramebuffer(unsigned int target, int numAttachments, const unsigned int* attachments);
void cutline_glInvalidateSubFramebuffer(unsigned int target, int numAttachments, const unsigned int* attachments,
                                        int x, int y, int width, int height);
}

#ifndef CUTLINE_GRAPHICS_REAL
#define glShaderSource cutline_glShaderSource
#define glFinish cutline_glFinish
#define glEGLImageTargetTexture2DOES cutline_glEGLImageTargetTexture2DOES
#define glBindFramebuffer cutline_glBindFramebuffer
#define glGetIntegerv cutline_glGetIntegerv
#define glGetFramebufferAttachmentParameteriv cutline_glGetFramebufferAttachmentParameteriv
#define glReadBuffer cutline_glReadBuffer
#define glDrawBuffers cutline_glDrawBuffers
#define glInvalidateFramebuffer cutline_glInvalidateFramebuffer
#define glInvalidateSubFramebuffer cutline_glInvalidateSubFramebuffer
#endif
