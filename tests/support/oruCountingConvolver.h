#pragma once
// A reverb convolver for module tests: forwards to a real one (createReverbConvolver, as the modules) and counts
// creations, destructions, impulse loads and resets; `make` and `fail` stand in for the
// module's convolver factory (a convolver, or none as when memory runs out).
#include <memory>

#include <wx/string.h>

#include "II_fftconv.h"

// A convolver that forwards to a real one and counts the impulse loads; the factories below
// hand it (or nothing) to the module in place of createReverbConvolver.
template <typename T, int n>
class oruCountingConvolver : public II_fftconv<T, n> {
public:
    static inline int loads = 0;
    static inline int created = 0;
    static inline int destroyed = 0;

    explicit oruCountingConvolver(int log2Size) : inner(createReverbConvolver<T, n>(log2Size))
    {
        this->log2Size = inner->log2Size;
        ++created;
    }
    ~oruCountingConvolver() override { ++destroyed; }
    void processBlock(T** channels, int sampleCount, int channelCount) override
    {
        inner->processBlock(channels, sampleCount, channelCount);
    }
    T processSample(T x, int channel, int channelCount) override
    {
        inner->active = this->active;
        return inner->processSample(x, channel, channelCount);
    }
    void loadImpulse(float rate, const orucImpulseSettings& settings, const wxString& base) override
    {
        ++loads;
        lastBase = base;
        inner->loadImpulse(rate, settings, base);
    }
    void setMix(float mix) override
    {
        lastMix = mix;
        inner->setMix(mix);
    }
    void reset() override
    {
        ++resets;
        inner->reset();
    }
    void installImpulse(const T* const* channels, int channelCount, int length, float rate) override
    {
        inner->installImpulse(channels, channelCount, length, rate);
    }

    static II_fftconv<T, n>* make(int log2Size) { return new oruCountingConvolver(log2Size); }
    static II_fftconv<T, n>* fail(int) { return nullptr; }

    std::unique_ptr<II_fftconv<T, n>> inner;
    wxString lastBase;
    float lastMix = -1.0f;
    int resets = 0;
};
