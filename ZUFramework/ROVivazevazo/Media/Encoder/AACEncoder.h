// The engine's AAC encoding calls, exported with C linkage: one process-wide encoder of the device's AAC library
// for the audio export renderer, which hands it blocks of 1024 stereo frames of 48 kHz 16-bit PCM.
#pragma once

extern "C" {

// 1 on success, 0 on failure. An encoder that exists is deleted first. The bitrate is clamped to 128,000 to
// 256,000 (0, negative and too large give 256,000).
int initAACEncoder(int channels, int sampleRate, int bitrate);
// 1 when the block was taken: *outSize is the frame's byte count, 0 when none came out (the encoder's delay).
// The encoder writes at most outCapacity bytes to out. 0 when refused (*outSize untouched).
int encodeAAC(const short* pcm, unsigned char* out, int channels, int samples, int* outSize, int outCapacity);
// Always 1.
int deinitAACEncoder();

}  // extern "C"
