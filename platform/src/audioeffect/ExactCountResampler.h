// A libsoxr stream counted against its input: after n input frames in total it has given at most ⌊n × out ÷ in⌋
// output frames, and a drain brings the total to exactly that. libsoxr's output is aligned with its input (output
// frame k is input time k × in ÷ out) but lags it by a block: a call hands out what libsoxr has finished and the
// drain the rest. What was produced beyond the count waits for the next call. Single-threaded, like its owners.
#pragma once

#include <soxr.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace platform {

class ExactCountResampler {
public:
    ExactCountResampler() = default;
    ~ExactCountResampler();
    ExactCountResampler(const ExactCountResampler&) = delete;
    ExactCountResampler& operator=(const ExactCountResampler&) = delete;

    // Interleaved 16-bit output; the input type is one of libsoxr's interleaved types. False when libsoxr refuses.
    bool open(double inRate, double outRate, uint32_t channels, soxr_datatype_t inputType);
    bool isOpen() const { return mSoxr != nullptr; }
    uint32_t channels() const { return mChannels; }

    // Takes every input frame; writes the output frames now owed that libsoxr has finished (at most this input's
    // worth) to out, at most maxOutFrames, the rest kept for later calls; returns their count.
    size_t process(const void* in, size_t inFrames, int16_t* out, size_t maxOutFrames);
    // Input frames still needed before outFrames more output frames are owed.
    size_t inputFramesFor(size_t outFrames) const;
    // Hands out owed frames not given yet (at most maxOutFrames) without taking input.
    size_t take(int16_t* out, size_t maxOutFrames);
    // End of input: the rest of the audio comes out (at most maxOutFrames), then the stream starts afresh; the total
    // is then exactly the input's worth.
    size_t drain(int16_t* out, size_t maxOutFrames);
    void restart();

private:
    void produce(const void* in, size_t inFrames);
    void append(const int16_t* samples, size_t frames);
    size_t giveHeld(int16_t* out, size_t frames);
    size_t heldFrames() const { return (mHeld.size() - mHeldStart) / mChannels; }
    uint64_t owedTotal() const;

    soxr_t mSoxr = nullptr;
    double mInRate = 0;
    double mOutRate = 0;
    uint32_t mChannels = 0;
    size_t mInputFrameBytes = 0;
    uint64_t mTotalIn = 0;
    uint64_t mTotalOut = 0;
    bool mStarted = false;
    std::vector<int16_t> mHeld;  // produced, not yet handed out, from mHeldStart
    size_t mHeldStart = 0;
    std::vector<int16_t> mScratch;
};

}  // namespace platform
