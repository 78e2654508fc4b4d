#pragma once
// The built-in convolution reverb of the amplifier modules (amp_tavrelCorvane and the modules
// that share its preset block): one owned II_fftconv of size code 9 (512-point transform,
// partitions of 256 samples), its impulse named by the block's orucImpulseSettings record and
// read from the "reverbs" folder of the installation, and the "Reverb amount" law. The
// convolver comes from createReverbConvolver: in the double engine it convolves in single
// precision (the wet signal to float rounding, at about half the cost of double at the
// engine's fourfold rate).
//
// The amount glides: the convolver hands back its wet signal whole (mix 10), and the reverb
// multiplies it by the wet gain as applied (orucChannelSmoother, the engine's one glide), so a
// step of the amount makes no click. At rest the applied gain is exactly the convolver's former
// wet factor for the amount, (10 x wet) x 0.1 in single precision, so a standing amount sounds as
// it did. Switching the reverb off glides the gain to 0 first; the convolver is switched off (and
// reset) at the end of the block that finishes the glide, or at once before the module has
// sounded since its preparation.
//
// No convolver (never prepared, or creation ran out of memory) is an inactive reverb: every
// call below is safe on it and processSample answers 0, so the amplifier runs dry.
//
// Threads: prepare and release run on the control side under the engine's chain lock and
// allocate (creation, impulse file); setAmount runs under the chain lock and does not allocate;
// processSample, processSamples, processSamplesPair and endBlock run on the audio thread (endBlock may reset the
// convolver, which allocates nothing).
class wxString;  // only declared: what a module includes pulls no wx header (the build checks it)

#include "II_fftconv.h"
#include "orucImpulseSettings.h"
#include "orucSmoother.h"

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
    // `factory`, normally createReverbConvolver); then loads the impulse of `settings` for
    // `rateHz` from baseDirectory(). The impulse is loaded at every call. When no convolver can
    // be made the reverb stays inactive.
    void prepare(float rateHz, const orucImpulseSettings& settings, Factory factory = &createReverbConvolver<T, n>);
    // Applies a stored mix (0..10): the wet gain glides to wetForMix(mix) while mix > kActiveMix
    // (switching the convolver on), else to 0 (switching it off when the glide is over). Without
    // a convolver only the gain is remembered; it takes effect at the next prepare.
    void setAmount(float mix);
    // After a block of `count` samples that ran `channels` channels: the glide moves on for the
    // channels the block did not run, and a finished glide to 0 switches the convolver off.
    void endBlock(int channels, int count);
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
        return m_convolver ? m_convolver->processSample(x, c, channelCount) * m_wetNow.next(c) : T(0);
    }

    // processSample over `count` samples of channel c in place.
    void processSamples(T* x, int count, int c, int channelCount)
    {
        if (!m_convolver) {
            for (int i = 0; i < count; ++i) x[i] = T(0);
            return;
        }
        m_convolver->processSamples(x, count, c, channelCount);
        applyWet(x, count, c);
    }

    // processSamples over `count` samples of both channels of a stereo stream in place (x[0]
    // channel 0, x[1] channel 1), the same values as on channel 0 and then on channel 1: the
    // convolver takes both in one call.
    void processSamplesPair(T* const x[2], int count)
    {
        if (!m_convolver) {
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < count; ++i) x[c][i] = T(0);
            return;
        }
        m_convolver->processSamplesPair(x, count);
        applyWet(x[0], count, 0);
        applyWet(x[1], count, 1);
    }

    Convolver* convolver() const { return m_convolver; }
    bool isActive() const { return m_convolver && m_convolver->active; }
    float wet() const { return m_wet; }  // the last wet gain setAmount computed
    // The wet gain as applied to channel c's next sample, and where its glide goes.
    T appliedWet(int c) const { return m_wetNow.value(c); }
    T appliedWetTarget() const { return m_wetNow.target(); }

private:
    // The wet gain as applied over `count` convolved samples of channel c.
    void applyWet(T* x, int count, int c)
    {
        if (m_wetNow.isGliding(c)) {
            for (int i = 0; i < count; ++i) x[i] *= m_wetNow.next(c);
            return;
        }
        // A settled gain: the value next would give every sample, in vector lanes.
        const T wet = m_wetNow.value(c);
        for (int i = 0; i < count; ++i) x[i] *= wet;
    }

    Convolver* m_convolver = nullptr;  // owned; null until the first prepare, or when creation failed
    float m_wet = 0.0f;
    bool m_on = false;                // the amount switches the reverb on
    orucChannelSmoother<T> m_wetNow;  // the wet gain as applied, per sample
};

extern template class orucAmpReverb<float, 0>;
extern template class orucAmpReverb<double, 1>;
