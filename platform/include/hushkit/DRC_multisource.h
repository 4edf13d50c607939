// The source-separation library's multi-source dynamic range control: several 16-bit stereo sources, each with its
// own gain, mixed into one 16-bit stereo stream; the control may hold samples back. Single-threaded per object.
#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <string>

class DRC_multisource {
public:
    virtual ~DRC_multisource() = default;
    // One linear gain per source, in the order of the sources of the next processSources.
    virtual void setSourceVolumes(const std::list<float>& gains) = 0;
    // Reads samplesPerSource 16-bit samples from every source and writes the mix to out; returns the samples
    // written, which lags the input by what the control holds back.
    virtual int processSources(const std::list<int16_t*>& sources, int16_t* out, int samplesPerSource) = 0;
    // Writes the samples still held at out; returns their number.
    virtual int drainRemaining(int16_t* out) = 0;
    // Forgets the samples held.
    virtual void resetState() = 0;
    virtual std::string getVersion() = 0;
};

class DRC_multisource_Factory {
public:
    // Null when the library is not available; the object is destroyed through the factory when the last owner
    // lets it go.
    static std::shared_ptr<DRC_multisource> Create(int sampleRate, int channelCount);
};
