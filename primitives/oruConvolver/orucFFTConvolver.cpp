#include "orucFFTConvolver.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "oruLog.h"

namespace {

// Room the FIFOs and blocks get up front: enough for the per-sample entry and for host
// blocks up to this length, so a steady stream never allocates.
constexpr int kPresizedBlock = 1024;

template <typename T>
void zeroBuffer(orucSampleBuffer<T>& buffer)
{
    if (buffer.samples()) std::fill(buffer.samples(), buffer.samples() + buffer.capacity(), T(0));
}

// The three kernels below run twice compiled: as written for every x86-64, and inside an
// AVX2 entry the compiler vectorises with the wider registers. The choice is made once per
// process from the processor's feature bits (an ordinary branch, not an ifunc resolver: those
// run before a sanitizer's runtime is up and bring down every program that links them).
#if defined(__x86_64__) || defined(__i386__)
bool hasAvx2()
{
    static const bool avx2 = __builtin_cpu_supports("avx2");
    return avx2;
}
#define ORU_KERNEL_AVX2 __attribute__((target("avx2")))
#else
bool hasAvx2() { return false; }
#define ORU_KERNEL_AVX2
#endif

// sum += h × x for two packed spectra of 2B values. DC and Nyquist are real and share the
// slots of bin 0: they are multiplied on their own, while the complex multiply-accumulate runs
// over whole vectors including slot 0 and is then corrected there. (Separate non-aliasing
// arguments let the compiler vectorise the loop.)
template <typename T, int B>
__attribute__((always_inline)) inline void multiplyAccumulateKernel(T* __restrict sum, const T* __restrict h,
                                                                     const T* __restrict x)
{
    const T dc = sum[0] + h[0] * x[0];
    const T nyquist = sum[B] + h[B] * x[B];
    for (int j = 0; j < B; ++j) {
        const T re = h[j] * x[j] - h[B + j] * x[B + j];
        const T im = h[j] * x[B + j] + h[B + j] * x[j];
        sum[j] += re;
        sum[B + j] += im;
    }
    sum[0] = dc;
    sum[B] = nyquist;
}

// sum = h × x, the first term of the sum (the same values as accumulating onto zeros).
template <typename T, int B>
__attribute__((always_inline)) inline void multiplyKernel(T* __restrict sum, const T* __restrict h, const T* __restrict x)
{
    for (int j = 0; j < B; ++j) {
        const T re = h[j] * x[j] - h[B + j] * x[B + j];
        const T im = h[j] * x[B + j] + h[B + j] * x[j];
        sum[j] = re;
        sum[B + j] = im;
    }
    sum[0] = h[0] * x[0];
    sum[B] = h[B] * x[B];
}

// target[j] += add[j] for j < count.
template <typename T, int count>
__attribute__((always_inline)) inline void addIntoKernel(T* __restrict target, const T* __restrict add)
{
    for (int j = 0; j < count; ++j) target[j] += add[j];
}

template <typename T, int B>
ORU_KERNEL_AVX2 void multiplyAccumulateAvx2(T* __restrict sum, const T* __restrict h, const T* __restrict x)
{
    multiplyAccumulateKernel<T, B>(sum, h, x);
}
template <typename T, int B>
ORU_KERNEL_AVX2 void multiplyAvx2(T* __restrict sum, const T* __restrict h, const T* __restrict x)
{
    multiplyKernel<T, B>(sum, h, x);
}
template <typename T, int count>
ORU_KERNEL_AVX2 void addIntoAvx2(T* __restrict target, const T* __restrict add)
{
    addIntoKernel<T, count>(target, add);
}

// Runs `Avx2` where the processor has AVX2, else `Plain`: the same kernel either way.
template <auto Plain, auto Avx2, typename... Args>
void dispatchKernel(Args... args)
{
    if (hasAvx2()) return Avx2(args...);
    Plain(args...);
}

template <typename T, int B>
void multiplyAccumulate(T* sum, const T* h, const T* x)
{
    dispatchKernel<multiplyAccumulateKernel<T, B>, multiplyAccumulateAvx2<T, B>>(sum, h, x);
}

template <typename T, int B>
void multiply(T* sum, const T* h, const T* x)
{
    dispatchKernel<multiplyKernel<T, B>, multiplyAvx2<T, B>>(sum, h, x);
}

template <typename T, int count>
void addInto(T* target, const T* add)
{
    dispatchKernel<addIntoKernel<T, count>, addIntoAvx2<T, count>>(target, add);
}

} // namespace

template <typename T, int p, int L, int N>
orucFFTConvolver<T, p, L, N>::orucFFTConvolver()
{
    std::memset(&impulseSettings, 0, sizeof(impulseSettings));
    fft = std::make_unique<FFTReal<T>>(N);
    this->log2Size = L;
    this->active = false;
}

template <typename T, int p, int L, int N>
T* orucFFTConvolver<T, p, L, N>::historyEntry(int c, int age) const
{
    int slice = historyFront[c] + age;
    if (slice >= partitionCount) slice -= partitionCount;
    return inputSpectrumStore[c].samples() + static_cast<long>(slice) * N;
}

template <typename T, int p, int L, int N>
void orucFFTConvolver<T, p, L, N>::primeChannels()
{
    for (int c = 0; c < 2; ++c) {
        inputFifo[c].fillWithZeros(0);
        outputFifo[c].fillWithZeros(3 * kB);
    }
}

template <typename T, int p, int L, int N>
void orucFFTConvolver<T, p, L, N>::reserveWorkBuffers()
{
    workSpectrum.grow(N);
    for (int c = 0; c < 2; ++c) {
        blockResult[c].grow(N);
        inputFifo[c].reserve(kB + kPresizedBlock + oruFifo<T>::kGrowthSlack);
        outputFifo[c].reserve(4 * kB + kPresizedBlock + oruFifo<T>::kGrowthSlack);
    }
}

template <typename T, int p, int L, int N>
void orucFFTConvolver<T, p, L, N>::addInputSpectrum(const T* block, int channel)
{
    T* frame = workSpectrum.samples();
    std::memcpy(frame, block, sizeof(T) * kB);
    std::fill(frame + kB, frame + N, T(0));
    // The slice of the oldest spectrum becomes the newest: the history turns by one entry.
    int front = historyFront[channel] - 1;
    if (front < 0) front += partitionCount;
    historyFront[channel] = front;
    fft->forward(frame, historyEntry(channel, 0));
}

template <typename T, int p, int L, int N>
void orucFFTConvolver<T, p, L, N>::convolvePartitions(T* out, int channel)
{
    T* sum = workSpectrum.samples();
    const T* partition = partitionStore[channel].samples();
    multiply<T, kB>(sum, partition, historyEntry(channel, 0));
    for (int k = 1; k < partitionCount; ++k) {
        partition += N;
        multiplyAccumulate<T, kB>(sum, partition, historyEntry(channel, k));
    }
    fft->inverse(sum, out);
}

template <typename T, int p, int L, int N>
void orucFFTConvolver<T, p, L, N>::processChannel(T* samples, int count, int channel, int numChannels)
{
    if (!samples || count < 0 || channel < 0 || channel > 1 || numChannels < 1 || numChannels > 2) return;
    if (partitionCount == 0) {
        // No impulse yet: the wet signal is silence and nothing else changes.
        std::fill(samples, samples + count, T(0));
        return;
    }

    if (numChannels != channelCount) {
        for (int c = 0; c < 2; ++c) {
            zeroBuffer(inputSpectrumStore[c]);
            fadeGain[c] = T(0);
        }
        if (channelCount < 1 || (channelCount == 1 && numChannels == 2)) primeChannels();
        channelCount = numChannels;
    }

    const bool halfRate = halfRateOn();
    const int h = halfRate ? quickDoubleHalf.decimate(samples, count, channel) : count;

    blockResult[channel].grow(N);
    oruFifo<T>& in = inputFifo[channel];
    oruFifo<T>& out = outputFifo[channel];
    T* result = blockResult[channel].samples();

    in.write(samples, h);
    int consumed = 0;
    while (in.count() - consumed >= kB) {
        addInputSpectrum(in.samples() + consumed, channel);
        consumed += kB;
        convolvePartitions(result, channel);
        // The first half of the result completes the pending tail, the second half is the
        // new tail.
        const int m = out.count();
        out.write(nullptr, kB);
        addInto<T, N>(out.samples() + (m - kB), result);
    }
    in.read(nullptr, consumed);
    out.read(samples, h);

    if (halfRate) quickDoubleHalf.interpolate(samples, h, count, channel);
}

template <typename T, int p, int L, int N>
void orucFFTConvolver<T, p, L, N>::processBlock(T** channels, int sampleCount, int numChannels)
{
    if (!channels || sampleCount < 0 || numChannels <= 0 || numChannels > 2) return;
    for (int c = 0; c < numChannels; ++c) {
        T* s = channels[c];
        if (!s) continue;
        if (dryInput[c].capacity() < sampleCount) dryInput[c].grow(sampleCount);
        T* copy = dryInput[c].samples();
        if (sampleCount > 0) std::memcpy(copy, s, sizeof(T) * static_cast<std::size_t>(sampleCount));
        processChannel(s, sampleCount, c, numChannels);
        for (int i = 0; i < sampleCount; ++i)
            s[i] = static_cast<T>(wet * static_cast<float>(s[i]) + dry * static_cast<float>(copy[i]));
    }
}

template <typename T, int p, int L, int N>
T orucFFTConvolver<T, p, L, N>::processSample(T x, int channel, int numChannels)
{
    if (!this->active) return T(0);
    if (channel < 0 || channel > 1 || numChannels < 1 || numChannels > 2) return T(0);
    // Without an installed impulse there are no sample blocks to work in.
    if (partitionCount == 0 || sampleIn[channel].capacity() < kB || sampleOut[channel].capacity() < kB) return T(0);

    T factor;
    if (fadeGain[channel] >= T(1)) {
        fadeGain[channel] = T(1);
        factor = T(1);
    } else {
        fadeGain[channel] = static_cast<T>(static_cast<double>(fadeGain[channel]) + 0.001);
        factor = fadeGain[channel];
    }

    const int pos = samplePos[channel];
    sampleIn[channel][pos] = x * factor;
    const T y = sampleOut[channel][pos];
    samplePos[channel] = pos + 1;
    if (samplePos[channel] >= kB) {
        processChannel(sampleIn[channel].samples(), kB, channel, numChannels);
        std::memcpy(sampleOut[channel].samples(), sampleIn[channel].samples(), sizeof(T) * kB);
        samplePos[channel] = 0;
    }
    return static_cast<T>(wet) * y;
}

template <typename T, int p, int L, int N>
void orucFFTConvolver<T, p, L, N>::setMix(float mix)
{
    wet = mix * 0.1f;
    dry = 1.0f - wet;
}

template <typename T, int p, int L, int N>
void orucFFTConvolver<T, p, L, N>::reset()
{
    for (int c = 0; c < 2; ++c) {
        zeroBuffer(sampleIn[c]);
        zeroBuffer(sampleOut[c]);
        zeroBuffer(inputSpectrumStore[c]);
        inputFifo[c].zeroStorage();
        outputFifo[c].zeroStorage();
        fadeGain[c] = T(0);
    }
}

template <typename T, int p, int L, int N>
void orucFFTConvolver<T, p, L, N>::loadImpulse(float engineRate, const orucImpulseSettings& settings,
                                                const wxString& baseDirectory)
{
    std::memcpy(&impulseSettings, &settings, sizeof(impulseSettings));

    // A damaged record may lack the terminating zero: never read past the name field.
    const std::size_t nameLength = strnlen(impulseSettings.name, sizeof(impulseSettings.name));
    const wxString name(impulseSettings.name, nameLength);
    const wxString path = impulseSettings.inBaseDir.isOn() ? baseDirectory + name : name;
    const float targetRate = impulseSettings.halfRate.isOn() ? engineRate * 0.5f : engineRate;

    setMix(impulseSettings.mix.get());

    try {
        if (channelCount != 2) {
            if (channelCount < 2) primeChannels();
            channelCount = 2;
            fadeGain[0] = fadeGain[1] = T(0);
        }
        partitionMask.allocate(N);
        std::fill(partitionMask.samples(), partitionMask.samples() + kB, T(1));
        reserveWorkBuffers();
    } catch (const std::bad_alloc&) {
        ORU_LOG(ORU_LOG_ERROR, "Out of memory while setting up the convolver for %s", static_cast<const char*>(path.utf8_str()));
        return;
    }

    // Reading, trimming, resampling and normalising the file belong to the impulse loader,
    // which hands the result to installImpulse; until it is built the file is not read.
    ORU_LOG(ORU_LOG_IMPLEMENT, "Impulse file reading is not available yet: %s at %g Hz",
            static_cast<const char*>(path.utf8_str()), static_cast<double>(targetRate));
}

template <typename T, int p, int L, int N>
void orucFFTConvolver<T, p, L, N>::installImpulse(const T* const* channels, int numChannels, int length, float targetRate)
{
    if (!(targetRate > 0.0f) || !std::isfinite(targetRate) || length < 0 || (length > 0 && !channels)) {
        ORU_LOG(ORU_LOG_ERROR, "Impulse of %d samples at %g Hz refused: bad length or rate", length,
                static_cast<double>(targetRate));
        return;
    }
    const long maxLength = 0x7fffffffL / N * kB - N;
    if (length > maxLength) {
        ORU_LOG(ORU_LOG_ERROR, "Impulse of %d samples refused: too long for the convolver", length);
        return;
    }

    const int parts = length / kB + 1;
    const double scale = (22050.0 / static_cast<double>(targetRate)) * (1.0 / N);
    const T scaleT = static_cast<T>(scale);

    // Everything new is built aside first, so running out of memory keeps the old impulse.
    orucSampleBuffer<T> newPartitions[2];
    orucSampleBuffer<T> newHistory[2];
    orucSampleBuffer<T> newIn[2];
    orucSampleBuffer<T> newOut[2];
    try {
        if (partitionMask.capacity() < N) {
            partitionMask.allocate(N);
            std::fill(partitionMask.samples(), partitionMask.samples() + kB, T(1));
        }
        reserveWorkBuffers();
        for (int c = 0; c < 2; ++c) {
            newPartitions[c].allocate(parts * N);
            newHistory[c].allocate(parts * N);
            newIn[c].allocate(kB);
            newOut[c].allocate(kB);
        }
    } catch (const std::bad_alloc&) {
        ORU_LOG(ORU_LOG_ERROR, "Out of memory preparing an impulse of %d samples; the previous impulse stays", length);
        return;
    }

    const T* mask = partitionMask.samples();
    T* frame = workSpectrum.samples();
    for (int c = 0; c < 2; ++c) {
        // A mono impulse feeds both channels; any other channel count gives silence.
        const T* h = nullptr;
        if (numChannels == 1) h = channels[0];
        else if (numChannels == 2) h = channels[c];
        for (int k = 0; k < parts; ++k) {
            const long start = static_cast<long>(k) * kB;
            for (int j = 0; j < N; ++j) {
                const long i = start + j;
                const T x = (h && i < length) ? h[i] : T(0);
                frame[j] = x * mask[j] * scaleT;
            }
            fft->forward(frame, newPartitions[c].samples() + start * 2);
        }
    }

    for (int c = 0; c < 2; ++c) {
        partitionStore[c] = std::move(newPartitions[c]);
        inputSpectrumStore[c] = std::move(newHistory[c]);
        sampleIn[c] = std::move(newIn[c]);
        sampleOut[c] = std::move(newOut[c]);
        samplePos[c] = 0;
        historyFront[c] = 0;
    }
    partitionCount = parts;
}

template <typename T, int p>
II_fftconv<T, p>* createFFTConvolver(int log2Size)
{
    try {
        switch (log2Size) {
        case 14: return new orucFFTConvolver<T, p, 14, 16384>;
        case 13: return new orucFFTConvolver<T, p, 13, 8192>;
        case 12: return new orucFFTConvolver<T, p, 12, 4096>;
        case 11: return new orucFFTConvolver<T, p, 11, 2048>;
        case 10: return new orucFFTConvolver<T, p, 10, 1024>;
        case 9: return new orucFFTConvolver<T, p, 9, 512>;
        case 8: return new orucFFTConvolver<T, p, 8, 256>;
        default: return new orucFFTConvolver<T, p, 7, 128>;
        }
    } catch (const std::bad_alloc&) {
        ORU_LOG(ORU_LOG_ERROR, "Out of memory creating an FFT convolver of size 2^%d", log2Size);
        return nullptr;
    }
}

#define ORU_CONVOLVER_SIZES(T, p)                   \
    template class orucFFTConvolver<T, p, 7, 128>;   \
    template class orucFFTConvolver<T, p, 8, 256>;   \
    template class orucFFTConvolver<T, p, 9, 512>;   \
    template class orucFFTConvolver<T, p, 10, 1024>; \
    template class orucFFTConvolver<T, p, 11, 2048>; \
    template class orucFFTConvolver<T, p, 12, 4096>; \
    template class orucFFTConvolver<T, p, 13, 8192>; \
    template class orucFFTConvolver<T, p, 14, 16384>;

ORU_CONVOLVER_SIZES(float, 0)
ORU_CONVOLVER_SIZES(double, 1)

template II_fftconv<float, 0>* createFFTConvolver<float, 0>(int);
template II_fftconv<double, 1>* createFFTConvolver<double, 1>(int);
