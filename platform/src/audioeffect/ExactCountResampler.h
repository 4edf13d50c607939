// A libsoxr stream that hands out exactly the frames its input is worth: after n input frames in total it has given
// ⌊n × out ÷ in⌋ output frames. libsoxr emits in blocks, so the stream starts with kLeadFrames(ratio) frames of
// silence (a fixed delay that shifts the audio, never the count) and keeps what it produced beyond the count for
// the next call. Single-threaded, like its owners.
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

    // Takes every input frame; returns the output frames it is now owed (bounded by maxOutFrames, the rest is kept
    // for later calls) and writes them to out.
    size_t process(const void* in, size_t inFrames, int16_t* out, size_t maxOutFrames);
    // Input frames still needed before outFrames more output frames are owed.
    size_t inputFramesFor(size_t outFrames) const;
    // Hands out owed frames not given yet (at most maxOutFrames) without taking input.
    size_t take(int16_t* out, size_t maxOutFrames);
    // End of input: the rest of the audio (the lead's worth of frames) comes out, then the stream starts afresh.
    size_t drain(int16_t* out, size_t maxOutFrames);
    void restart();
    // The lead of silence, in output frames, for this stream's ratio.
    size_t leadFrames() const { return mLeadFrames; }

private:
    void produce(const void* in, size_t inFrames);
    void append(const int16_t* samples, size_t frames);
    size_t giveHeld(int16_t* out, size_t frames);

    soxr_t mSoxr = nullptr;
    double mInRate = 0;
    double mOutRate = 0;
    uint32_t mChannels = 0;
    size_t mInputFrameBytes = 0;
    size_t mLeadFrames = 0;
    uint64_t mTotalIn = 0;
    uint64_t mTotalOut = 0;
    bool mStarted = false;
    std::vector<int16_t> mHeld;  // produced, not yet handed out, from mHeldStart
    size_t mHeldStart = 0;
    std::vector<int16_t> mScratch;
};

}  // namespace platform
