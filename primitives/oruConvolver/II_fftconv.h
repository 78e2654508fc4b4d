#pragma once
// The convolver interface the amplifier-type modules hold for their built-in reverb: a
// partitioned FFT convolver (uniform partitions of the size's B, a long impulse's far part in
// larger blocks) of one or two channels with one (mono or stereo) impulse response, created by size with createFFTConvolver and deleted through this
// interface.
//
// Threads: every call on one object is serialised by its owner. Creation, loadImpulse,
// installImpulse and deletion run in the owner's preparation (they allocate); processBlock,
// processSample, setMix, reset and setActive run on the audio thread or under the chain lock
// and do not allocate once the first blocks of the largest size have been seen.
class wxString;  // only declared: what a module includes pulls no wx header (the build checks it)

#include "orucImpulseSettings.h"

template <typename T, int p>
class II_fftconv {
public:
    virtual ~II_fftconv() = default;

    // Convolves `channelCount` (1 or 2) blocks of `sampleCount` samples in place and mixes
    // them as wet·convolved + dry·input. Ignores `active`.
    virtual void processBlock(T** channels, int sampleCount, int channelCount) = 0;

    // One sample of `channel` (0 or 1) in, one wet output sample out, delayed by 3B at full
    // rate; 0 while inactive or while no impulse is installed. Fades the input in after a
    // reset, a load or a change of channel count.
    virtual T processSample(T x, int channel, int channelCount) = 0;

    // processSample over `count` samples of `channel` in place: x[i] becomes the wet output
    // for input x[i], the same values as one processSample call per sample.
    virtual void processSamples(T* x, int count, int channel, int channelCount)
    {
        for (int i = 0; i < count; ++i) x[i] = processSample(x[i], channel, channelCount);
    }

    // processSamples over `count` samples of both channels of a stereo stream in place (x[0]
    // channel 0, x[1] channel 1, channel count 2): the same values as processSamples on
    // channel 0 and then on channel 1.
    virtual void processSamplesPair(T* const x[2], int count)
    {
        processSamples(x[0], count, 0, 2);
        processSamples(x[1], count, 1, 2);
    }

    // Copies `settings`, sets the mix, sets up two channels and loads the impulse file named
    // by the settings for `engineRate` Hz (half of it in half-rate mode). A file that cannot
    // be used is logged and reported in a box posted to the GUI thread (never waited for);
    // the previous impulse stays.
    virtual void loadImpulse(float engineRate, const orucImpulseSettings& settings, const wxString& baseDirectory) = 0;

    // wet = mix / 10, dry = 1 − wet, single precision; not clamped.
    virtual void setMix(float mix) = 0;

    // Silences the signal state (input history, FIFO contents, sample blocks, fade gains, the
    // half-rate stage's filters); keeps FIFO counts, so the latency stays the same. Allocates
    // nothing.
    virtual void reset() = 0;

    // Hands in a prepared impulse: `channelCount` (1 or 2) channel pointers of `length`
    // samples each at `targetRate` Hz, already trimmed, resampled and normalised. Builds the
    // transformed partitions (scaled by 22050 / targetRate) and a silent input history.
    // On failure (bad arguments, out of memory) logs an error and keeps the previous impulse.
    virtual void installImpulse(const T* const* channels, int channelCount, int length, float targetRate) = 0;

    // Stores the switch; switching off also resets the signal state.
    void setActive(bool on)
    {
        active = on;
        if (!on) reset();
    }

    int log2Size = 7;     // size exponent L of the object (N = 2^L); owners compare it
    bool active = false;  // processSample returns 0 while false
};

// Creates a convolver with N = 2^log2Size for log2Size 8 … 14, N = 128 for any other value.
// Returns null (and logs an error) when memory runs out; owners test the pointer.
// Instantiated for <float, 0> and <double, 1>.
template <typename T, int p>
II_fftconv<T, p>* createFFTConvolver(int log2Size);

// The convolver the amplifiers' built-in reverb runs, for log2Size as createFFTConvolver takes
// it: for float samples createFFTConvolver's; for double samples one that converts to and from
// single precision around a single-precision convolver of that size (orucSingleFFTConvolver.h:
// the wet signal to float rounding at about half the cost). Null (logged) when memory runs out.
template <typename T, int p>
II_fftconv<T, p>* createReverbConvolver(int log2Size);
