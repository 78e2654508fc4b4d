#pragma once
// The built-in reverb's convolver in the double-precision engine: double samples in and out,
// the convolution itself in a single-precision orucFFTConvolver of the same size.
//
// Why: the double engine runs its modules at four times the stream rate, so the reverb's
// impulse is four times as long in samples as in the float engine, and every transform and
// spectrum product takes twice the work in double. The wet signal it gives back is an
// impulse of -55 dB RMS and leaves the engine, like everything else, as single-precision
// samples: computed in single precision it differs from the double result by the float
// rounding of the wet signal alone (about 1e-7 of its level), far below the dry signal's
// last bit, at about half the cost. Everything the interface promises (latency, fade-in,
// half-rate mode, mix, reset, loading and its failures) is the inner convolver's.
//
// Threads: as II_fftconv. The conversions run in fixed stack buffers: processing allocates
// only where the inner convolver would (processBlock grows its conversion buffers once for
// the longest block).
#include <memory>

#include "II_fftconv.h"
#include "orucSampleBuffer.h"

template <typename T, int p, int L, int N>
class orucFFTConvolver;  // orucFFTConvolver.h, which pulls wx's strings; modules include this header

template <int L, int N>
class orucSingleFFTConvolver final : public II_fftconv<double, 1> {
public:
    using Inner = orucFFTConvolver<float, 0, L, N>;

    // An empty convolver of this size (as Inner's constructor; throws std::bad_alloc when
    // memory runs out).
    orucSingleFFTConvolver();
    ~orucSingleFFTConvolver() override;

    void processBlock(double** channels, int sampleCount, int channelCount) override;
    double processSample(double x, int channel, int channelCount) override;
    void processSamples(double* x, int count, int channel, int channelCount) override;
    void processSamplesPair(double* const x[2], int count) override;
    void loadImpulse(float engineRate, const orucImpulseSettings& settings, const wxString& baseDirectory) override;
    void setMix(float mix) override;
    void reset() override;
    // The impulse rounded to single precision, then Inner's installImpulse.
    void installImpulse(const double* const* channels, int channelCount, int length, float targetRate) override;

    Inner& single() { return *inner; }

private:
    std::unique_ptr<Inner> inner;  // always switched on: this object's `active` decides
    orucSampleBuffer<float> blockSamples[2];  // processBlock's channels in single precision
};

extern template class orucSingleFFTConvolver<7, 128>;
extern template class orucSingleFFTConvolver<8, 256>;
extern template class orucSingleFFTConvolver<9, 512>;
extern template class orucSingleFFTConvolver<10, 1024>;
extern template class orucSingleFFTConvolver<11, 2048>;
extern template class orucSingleFFTConvolver<12, 4096>;
extern template class orucSingleFFTConvolver<13, 8192>;
extern template class orucSingleFFTConvolver<14, 16384>;
