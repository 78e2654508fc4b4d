/*
 * Runs a single-precision convolver behind the double-precision interface: samples and impulses
 * are narrowed to float, handed to `inner`, and its results are written back over the caller's
 * doubles. Loading, mix and reset pass straight through, so the state of the convolution lives in
 * `inner`. The wrapper starts inactive, and its per-sample calls give silence until `active` is
 * set. createReverbConvolver picks this wrapper or the plain float convolver by sample type.
 */
#include "orucSingleFFTConvolver.h"

#include <algorithm>
#include <new>
#include <vector>

#include "oruLog.h"
#include "orucFFTConvolver.h"

namespace {
// Samples converted a pass in processSamples: the amplifiers hand in stretches of 64.
constexpr int kStretch = 256;
}  // namespace

template <int L, int N>
orucSingleFFTConvolver<L, N>::orucSingleFFTConvolver() : inner(std::make_unique<Inner>())
{
    this->log2Size = L;
    this->active = false;
    inner->active = true;
}

// Defined here because the header only declares orucFFTConvolver, and unique_ptr needs the
// complete type to delete it.
template <int L, int N>
orucSingleFFTConvolver<L, N>::~orucSingleFFTConvolver() = default;

template <int L, int N>
void orucSingleFFTConvolver<L, N>::setMix(float mix)
{
    inner->setMix(mix);
}

template <int L, int N>
void orucSingleFFTConvolver<L, N>::reset()
{
    inner->reset();
}

template <int L, int N>
void orucSingleFFTConvolver<L, N>::processBlock(double** channels, int sampleCount, int channelCount)
{
    // There are two conversion buffers, so more than two channels are refused; a block of zero
    // samples still reaches Inner.
    if (!channels || sampleCount < 0 || channelCount <= 0 || channelCount > 2) return;
    float* single[2] = {nullptr, nullptr};
    for (int c = 0; c < channelCount; ++c) {
        // A null channel stays null in `single`, and the copy back skips it too.
        if (!channels[c]) continue;
        // Grows only for a block longer than the buffer holds, so repeated blocks of one size
        // don't allocate.
        if (blockSamples[c].capacity() < sampleCount) blockSamples[c].grow(sampleCount);
        single[c] = blockSamples[c].samples();
        std::copy(channels[c], channels[c] + sampleCount, single[c]);
    }
    inner->processBlock(single, sampleCount, channelCount);
    for (int c = 0; c < channelCount; ++c)
        if (single[c]) std::copy(single[c], single[c] + sampleCount, channels[c]);
}

template <int L, int N>
double orucSingleFFTConvolver<L, N>::processSample(double x, int channel, int channelCount)
{
    // Silence, not the dry input; Inner isn't called, so its state stands still meanwhile.
    if (!this->active) return 0.0;
    return double(inner->processSample(float(x), channel, channelCount));
}

template <int L, int N>
void orucSingleFFTConvolver<L, N>::processSamples(double* x, int count, int channel, int channelCount)
{
    if (!this->active) {
        // A negative count would put the end of the range before its start, hence the max.
        std::fill(x, x + std::max(count, 0), 0.0);
        return;
    }
    float single[kStretch];
    // The stack buffer bounds each pass: a count of 600 runs as 256, 256 and 88 samples.
    for (int start = 0; start < count; start += kStretch) {
        const int m = std::min(kStretch, count - start);
        double* d = x + start;
        for (int i = 0; i < m; ++i) single[i] = float(d[i]);
        inner->processSamples(single, m, channel, channelCount);
        for (int i = 0; i < m; ++i) d[i] = double(single[i]);
    }
}

template <int L, int N>
void orucSingleFFTConvolver<L, N>::processSamplesPair(double* const x[2], int count)
{
    if (!this->active) {
        for (int c = 0; c < 2; ++c) std::fill(x[c], x[c] + std::max(count, 0), 0.0);
        return;
    }
    float single[2][kStretch];
    float* const both[2] = {single[0], single[1]};
    for (int start = 0; start < count; start += kStretch) {
        const int m = std::min(kStretch, count - start);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < m; ++i) single[c][i] = float(x[c][start + i]);
        // Both channels of a stretch are converted before this call, since Inner takes them
        // together.
        inner->processSamplesPair(both, m);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < m; ++i) x[c][start + i] = double(single[c][i]);
    }
}

template <int L, int N>
void orucSingleFFTConvolver<L, N>::loadImpulse(float engineRate, const orucImpulseSettings& settings,
                                               const wxString& baseDirectory)
{
    inner->loadImpulse(engineRate, settings, baseDirectory);
}

template <int L, int N>
void orucSingleFFTConvolver<L, N>::installImpulse(const double* const* channels, int channelCount, int length,
                                                  float targetRate)
{
    // Only the samples Inner reads are converted: a mono or stereo impulse of some length.
    // Anything else goes on as it came, to be refused (and logged) or silenced there.
    const bool samples = channels && length > 0 && (channelCount == 1 || channelCount == 2);
    if (!samples) {
        const float* none[2] = {nullptr, nullptr};  // Inner reads no channel here
        // Null and non-null `channels` stay distinguishable to Inner, and no double is passed off
        // as a float.
        inner->installImpulse(channels ? none : nullptr, channelCount, length, targetRate);
        return;
    }
    try {
        std::vector<float> single[2];
        const float* pointers[2] = {nullptr, nullptr};
        for (int c = 0; c < channelCount; ++c) {
            // One missing channel turns the whole impulse into a null one, instead of installing
            // half of a stereo pair.
            if (!channels[c]) {
                inner->installImpulse(nullptr, channelCount, length, targetRate);
                return;
            }
            single[c].assign(channels[c], channels[c] + length);
            pointers[c] = single[c].data();
        }
        // Reached only once each channel is converted, so running out of memory during the
        // conversion leaves Inner untouched. The float copies live only until this function
        // returns.
        inner->installImpulse(pointers, channelCount, length, targetRate);
    } catch (const std::bad_alloc&) {
        ORU_LOG(ORU_LOG_ERROR, "Out of memory installing an impulse of %d samples; the previous impulse stays", length);
    }
}

// The member definitions are in this source file, so another size needs a line here and its extern
// twin in the header, with N = 2^L.
template class orucSingleFFTConvolver<7, 128>;
template class orucSingleFFTConvolver<8, 256>;
template class orucSingleFFTConvolver<9, 512>;
template class orucSingleFFTConvolver<10, 1024>;
template class orucSingleFFTConvolver<11, 2048>;
template class orucSingleFFTConvolver<12, 4096>;
template class orucSingleFFTConvolver<13, 8192>;
template class orucSingleFFTConvolver<14, 16384>;

template <typename T, int p>
II_fftconv<T, p>* createReverbConvolver(int log2Size)
{
    if constexpr (sizeof(T) == sizeof(float)) {
        return createFFTConvolver<T, p>(log2Size);
    } else {
        try {
            // Turns the run-time size into template arguments: 10 makes an
            // orucSingleFFTConvolver<10, 1024>. The caller owns the object; running out of memory
            // gives null.
            return oruForConvolverSize(log2Size, [](auto L) -> II_fftconv<T, p>* {
                return new orucSingleFFTConvolver<L(), (1 << L())>;
            });
        } catch (const std::bad_alloc&) {
            ORU_LOG(ORU_LOG_ERROR, "Out of memory creating a reverb convolver of size 2^%d", log2Size);
            return nullptr;
        }
    }
}

template II_fftconv<float, 0>* createReverbConvolver<float, 0>(int);
template II_fftconv<double, 1>* createReverbConvolver<double, 1>(int);
