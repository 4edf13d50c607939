// The GL calls whose phone-platform behaviour the platform layer adds on Mesa: shader texts are rewritten for
// the YUV sampling extension this machine lacks, glFinish writes GL-drawn native buffers back to their memory,
// native-buffer images are attached through the platform layer, the calls that name frame buffer 0 (or its
// buffers) reach the frame buffer of the current window surface, and a whole-frame blit onto a window is left to
// its read-back (the draw, clear, read and texture calls do it first where they need it). Included by the GLES headers; the platform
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
void cutline_glBlitFramebuffer(int srcX0, int srcY0, int srcX1, int srcY1, int dstX0, int dstY0, int dstX1, int dstY1,
                               unsigned int mask, unsigned int filter);
void cutline_glDrawArrays(unsigned int mode, int first, int count);
void cutline_glDrawElements(unsigned int mode, int count, unsigned int type, const void* indices);
void cutline_glClear(unsigned int mask);
void cutline_glReadPixels(int x, int y, int width, int height, unsigned int format, unsigned int type, void* pixels);
void cutline_glTexImage2D(unsigned int target, int level, int internalFormat, int width, int height, int border,
                          unsigned int format, unsigned int type, const void* pixels);
void cutline_glTexSubImage2D(unsigned int target, int level, int xoffset, int yoffset, int width, int height,
                             unsigned int format, unsigned int type, const void* pixels);
void cutline_glDeleteTextures(int n, const unsigned int* textures);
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
#define glBlitFramebuffer cutline_glBlitFramebuffer
#define glDrawArrays cutline_glDrawArrays
#define glDrawElements cutline_glDrawElements
#define glClear cutline_glClear
#define glReadPixels cutline_glReadPixels
#define glTexImage2D cutline_glTexImage2D
#define glTexSubImage2D cutline_glTexSubImage2D
#define glDeleteTextures cutline_glDeleteTextures
#endif
