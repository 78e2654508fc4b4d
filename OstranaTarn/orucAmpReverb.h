#pragma once
// The built-in convolution reverb of the amplifier modules (amp_tavrelCorvane and the modules
// that share its preset block): one owned II_fftconv of size code 9 (512-point transform,
// partitions of 256 samples), its impulse named by the block's orucImpulseSettings record and
// read from the "reverbs" folder of the installation, and the "Reverb amount" law.
//
// No convolver (never prepared, or creation ran out of memory) is an inactive reverb: every
// call below is safe on it and processSample answers 0, so the amplifier runs dry.
//
// Threads: prepare and release run on the control side under the engine's chain lock and
// allocate (creation, impulse file); setAmount runs under the chain lock and does not allocate;
// processSample runs on the audio thread.
class wxString;  // only declared: what a module includes pulls no wx header (the build checks it)

#include "II_fftconv.h"
#include "orucImpulseSettings.h"

template <typename T, int n>
class orucAmpReverb {
public:
    using Convolver = II_fftconv<T, n>;
    using Factory = Convolver* (*)(int log2Size);

    // Size code of the reverb convolver every amplifier module uses.
    static constexpr int getReverbConvolverSize() { return 9; }
    // Folder the impulse names of the records are relative to: installation + "/reverbs/".
    static wxString baseDirectory();
    // Wet gain of a stored mix (0..10, read cleaned): 0.3^(2 (1 - mix / 10)), mix clamped to 0..10.
    static float wetForMix(float mix);
    // A stored mix above this (amount 0.2 of 100) switches the convolver on.
    static constexpr float kActiveMix = 0.02f;

    orucAmpReverb() = default;
    ~orucAmpReverb() { release(); }
    orucAmpReverb(const orucAmpReverb&) = delete;
    orucAmpReverb& operator=(const orucAmpReverb&) = delete;

    // Keeps the convolver when its size code is the reverb's, else replaces it (through
    // `factory`, normally createFFTConvolver); then loads the impulse of `settings` for
    // `rateHz` from baseDirectory(). The impulse is loaded at every call. When no convolver can
    // be made the reverb stays inactive.
    void prepare(float rateHz, const orucImpulseSettings& settings, Factory factory = &createFFTConvolver<T, n>);
    // Applies a stored mix (0..10): sets the convolver's mix to 10 x wetForMix(mix) and its
    // active flag to mix > kActiveMix (switching off also resets it). Without a convolver only
    // the wet gain is remembered; the mix takes effect at the next prepare.
    void setAmount(float mix);
    // The "Reverb amount" parameter (0..100) of an impulse record: a set stores amount / 10 in
    // the record's mix as given and applies the mix read cleaned; a read gives mix x 10.
    void setAmountParameter(orucImpulseSettings& record, float amount)
    {
        record.mix = amount / 10.0f;
        setAmount(record.mix.get());
    }
    static float amountParameter(const orucImpulseSettings& record) { return record.mix.get() * 10.0f; }
    // Destroys the convolver (first, before the rest of the owner goes).
    void release();

    // One input sample of channel c in, the wet signal out (0 while inactive or absent).
    T processSample(T x, int c, int channelCount)
    {
        return m_convolver ? m_convolver->processSample(x, c, channelCount) : T(0);
    }

    // processSample over `count` samples of channel c in place.
    void processSamples(T* x, int count, int c, int channelCount)
    {
        if (m_convolver)
            m_convolver->processSamples(x, count, c, channelCount);
        else
            for (int i = 0; i < count; ++i) x[i] = T(0);
    }

    Convolver* convolver() const { return m_convolver; }
    bool isActive() const { return m_convolver && m_convolver->active; }
    float wet() const { return m_wet; }  // the last wet gain setAmount computed

private:
    Convolver* m_convolver = nullptr;  // owned; null until the first prepare, or when creation failed
    float m_wet = 0.0f;
};

extern template class orucAmpReverb<float, 0>;
extern template class orucAmpReverb<double, 1>;
