// The audio-effect library's variable-speed processor: interleaved 16-bit stereo in and out, pitch kept.
// Single-threaded per object.
#pragma once

class Brimtone_VSP_Interface {
public:
    virtual ~Brimtone_VSP_Interface() = default;
    virtual int init(int sampleRate, int flags) = 0;
    virtual int setSpeed(float speed) = 0;
    virtual int reserved() = 0;
    // Returns the output frames written, at most kMaxOutputFrames; the rest stays for later calls.
    virtual int process(void* out, const void* in, int inFrames) = 0;
    // End of input: writes what the processor still holds (at most maxOutFrames).
    virtual int drain(void* out, int maxOutFrames) = 0;

    static constexpr int kMaxOutputFrames = 144000;
};

class Brimtone_VSP_Factory {
public:
    // Null when the library is not available.
    static Brimtone_VSP_Interface* Create();
    static void Destroy(Brimtone_VSP_Interface* object);
};
