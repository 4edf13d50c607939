// Converts interleaved audio to 16-bit with libsoxr and keeps running totals of frames taken in
// and given out, from which the frames owed are worked out. Input passes through produce, which
// collects libsoxr's output in mScratch and appends it to mHeld; process, take and drain then hand
// frames out of mHeld through giveHeld, which advances the output total. Until open succeeds those
// three return 0. A drain that has had input ends in restart, so the next stream can begin at the
// same rates without another open.
#define LOG_TAG "ExactCountResampler"
#include "ExactCountResampler.h"

#include <log/log.h>

#include <algorithm>
#include <cstring>

namespace platform {

namespace {
constexpr unsigned kLog2DftSize = 10;
constexpr size_t kScratchFrames = 8192;

// Gives 0 for a type it does not list, which open takes as a refusal.
size_t bytesOf(soxr_datatype_t type) {
    switch (type) {
        case SOXR_INT16_I: return 2;
        case SOXR_INT32_I:
        case SOXR_FLOAT32_I: return 4;
        case SOXR_FLOAT64_I: return 8;
        default: return 0;
    }
}
}  // namespace

ExactCountResampler::~ExactCountResampler() {
    if (mSoxr != nullptr) soxr_delete(mSoxr);
}

// The old stream goes before the arguments are checked, so a failed open leaves the object closed
// rather than on its former rates.
bool ExactCountResampler::open(double inRate, double outRate, uint32_t channels, soxr_datatype_t inputType) {
    if (mSoxr != nullptr) soxr_delete(mSoxr);
    mSoxr = nullptr;
    const size_t sampleBytes = bytesOf(inputType);
    // A rate below 1 would become 0 when owedTotal and inputFramesFor cut it to an integer and
    // divide by it.
    if (inRate < 1 || outRate < 1 || channels < 1 || sampleBytes == 0) return false;
    soxr_io_spec_t io = soxr_io_spec(inputType, SOXR_INT16_I);
    io.flags |= SOXR_NO_DITHER;  // deterministic output
    const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
    soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
    runtime.log2_min_dft_size = kLog2DftSize;
    runtime.log2_large_dft_size = kLog2DftSize;
    soxr_error_t error = nullptr;
    mSoxr = soxr_create(inRate, outRate, channels, &error, &io, &quality, &runtime);
    if (mSoxr == nullptr || error != nullptr) {
        ALOGE("soxr_create %.0f -> %.0f failed: %s", inRate, outRate, error != nullptr ? error : "");
        if (mSoxr != nullptr) soxr_delete(mSoxr);
        mSoxr = nullptr;
        return false;
    }
    mInRate = inRate;
    mOutRate = outRate;
    mChannels = channels;
    mInputFrameBytes = sampleBytes * channels;
    mScratch.assign(kScratchFrames * channels, 0);
    mHeld.clear();
    mHeld.reserve(kScratchFrames * channels);
    restart();
    return true;
}

void ExactCountResampler::restart() {
    if (mSoxr != nullptr) soxr_clear(mSoxr);
    mTotalIn = 0;
    mTotalOut = 0;
    mStarted = false;
    mHeld.clear();
    mHeldStart = 0;
}

void ExactCountResampler::append(const int16_t* samples, size_t frames) {
    // mHeldStart counts samples, not frames. The front is erased only once at least half has been
    // given out, so the samples moved never outnumber those dropped: 3000 of 6000 triggers it,
    // 2000 of 6000 does not.
    if (mHeldStart > 0 && mHeldStart * 2 >= mHeld.size()) {
        mHeld.erase(mHeld.begin(), mHeld.begin() + static_cast<std::ptrdiff_t>(mHeldStart));
        mHeldStart = 0;
    }
    mHeld.insert(mHeld.end(), samples, samples + frames * mChannels);
}

void ExactCountResampler::produce(const void* in, size_t inFrames) {
    const uint8_t* next = static_cast<const uint8_t*>(in);
    size_t left = inFrames;
    // in == nullptr flushes the filter: repeat until it gives nothing more.
    for (;;) {
        size_t taken = 0, made = 0;
        soxr_process(mSoxr, next, left, &taken, mScratch.data(), kScratchFrames, &made);
        append(mScratch.data(), made);
        if (next != nullptr) {
            next += taken * mInputFrameBytes;
            left -= taken;
            // A full scratch buffer may mean more output is waiting, so the loop goes round again
            // even with no input left.
            if (left == 0 && made < kScratchFrames) return;
        } else if (made == 0) {
            return;
        }
    }
}

// Worked out from the whole total, so rounding does not build up over calls: 1000 frames from
// 44100 to 48000 owe 1088.
uint64_t ExactCountResampler::owedTotal() const {
    return mTotalIn * static_cast<uint64_t>(mOutRate) / static_cast<uint64_t>(mInRate);
}

// Only drain can ask for more than is held, since take limits itself to heldFrames. The silence
// counts as output too.
size_t ExactCountResampler::giveHeld(int16_t* out, size_t frames) {
    const size_t fromHeld = std::min(heldFrames(), frames);
    memcpy(out, mHeld.data() + mHeldStart, fromHeld * mChannels * sizeof(int16_t));
    mHeldStart += fromHeld * mChannels;
    if (fromHeld < frames) {
        // A flush short of the count: silence keeps it.
        ALOGW("output short by %zu frames", frames - fromHeld);
        memset(out + fromHeld * mChannels, 0, (frames - fromHeld) * mChannels * sizeof(int16_t));
    }
    mTotalOut += frames;
    return frames;
}

size_t ExactCountResampler::process(const void* in, size_t inFrames, int16_t* out, size_t maxOutFrames) {
    if (mSoxr == nullptr) return 0;
    // Read before mTotalIn grows, so the difference is this call's worth: from 44100 to 48000, two
    // calls of 100 frames are worth 108 and then 109.
    const uint64_t owedBefore = owedTotal();
    if (inFrames > 0) {
        mStarted = true;
        produce(in, inFrames);
        mTotalIn += inFrames;
    }
    // A call gives at most its own input's worth, so a buffer sized by that worth holds it.
    maxOutFrames = std::min<uint64_t>(maxOutFrames, owedTotal() - owedBefore);
    return take(out, maxOutFrames);
}

size_t ExactCountResampler::take(int16_t* out, size_t maxOutFrames) {
    if (mSoxr == nullptr) return 0;
    // Only what libsoxr has finished.
    const uint64_t owed = std::min<uint64_t>(owedTotal() - mTotalOut, heldFrames());
    return giveHeld(out, std::min<uint64_t>(owed, maxOutFrames));
}

// Rounds up where owedTotal rounds down: 480 frames from a fresh 44100 to 48000 stream need 441.
// Owed frames may still lag inside libsoxr.
size_t ExactCountResampler::inputFramesFor(size_t outFrames) const {
    if (mSoxr == nullptr) return 0;
    const uint64_t in = static_cast<uint64_t>(mInRate), outRate = static_cast<uint64_t>(mOutRate);
    const uint64_t needed = ((mTotalOut + outFrames) * in + outRate - 1) / outRate;
    return needed > mTotalIn ? static_cast<size_t>(needed - mTotalIn) : 0;
}

// Owed frames beyond maxOutFrames are lost in restart, so out has to hold all that is owed.
size_t ExactCountResampler::drain(int16_t* out, size_t maxOutFrames) {
    if (mSoxr == nullptr || !mStarted) return 0;
    produce(nullptr, 0);
    const uint64_t owed = owedTotal() - mTotalOut;
    const size_t n = giveHeld(out, std::min<uint64_t>(owed, maxOutFrames));
    restart();
    return n;
}

}  // namespace platform
