// The audio-effect library's sample-rate converter: interleaved PCM of one of the library's rates and bit widths in,
// 16-bit PCM out. Single-threaded per object.
#pragma once

class Brimtone_SRC384_Interface {
public:
    virtual ~Brimtone_SRC384_Interface() = default;
    // Rate codes 0..17 (8000 … 384000 Hz), bit-width codes 0 16-bit, 1 packed 24-bit, 2 32-bit, 3 float,
    // 4 8.24 in 32 bits. 0 on success.
    virtual int init(int outRateCode, int inRateCode, int channelCount, int outBitWidthCode, int inBitWidthCode) = 0;
    // Takes every input frame; writes and returns the output frames the filter has finished, at most this input's
    // worth (⌈inFrames × out ÷ in⌉). Output is aligned with the input (its delay trimmed), so it lags the input's
    // worth by about a block until the drain.
    virtual int convert(void* out, const void* in, int inFrames) = 0;
    // End of input: writes what the converter still holds (at most maxOutFrames), which brings the stream's total to
    // ⌊input frames × out ÷ in⌋, and starts a fresh stream.
    virtual int drain(void* out, int maxOutFrames) = 0;
};

class Brimtone_SRC384_Factory {
public:
    // Null when the library is not available.
    static Brimtone_SRC384_Interface* Create();
    static void Destroy(Brimtone_SRC384_Interface* object);
};
