#pragma once
// The spectral core of the FFT convolution engines: products and sums of packed real spectra
// (FFTReal layout) of 2B values, shared by the uniformly partitioned orucFFTConvolver and the
// cabinet's zero-latency partitioned FIR. Audio thread; nothing allocates.

#include "oruCpuFeatures.h"

namespace oruSpectralKernels {

// The three kernels below run twice compiled, as written and inside an AVX2 entry, chosen
// once per process (oruCpuFeatures.h).
inline bool hasAvx2() { return oruHasAvx2(); }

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

// sum += h0 × x0, then sum += h1 × x1: the same values as the two calls of
// multiplyAccumulateKernel in that order, with the sum read and written once.
template <typename T, int B>
__attribute__((always_inline)) inline void multiplyAccumulatePairKernel(T* __restrict sum, const T* __restrict h0,
                                                                         const T* __restrict x0, const T* __restrict h1,
                                                                         const T* __restrict x1)
{
    const T dc = (sum[0] + h0[0] * x0[0]) + h1[0] * x1[0];
    const T nyquist = (sum[B] + h0[B] * x0[B]) + h1[B] * x1[B];
    for (int j = 0; j < B; ++j) {
        const T re0 = h0[j] * x0[j] - h0[B + j] * x0[B + j];
        const T im0 = h0[j] * x0[B + j] + h0[B + j] * x0[j];
        const T re1 = h1[j] * x1[j] - h1[B + j] * x1[B + j];
        const T im1 = h1[j] * x1[B + j] + h1[B + j] * x1[j];
        sum[j] = (sum[j] + re0) + re1;
        sum[B + j] = (sum[B + j] + im0) + im1;
    }
    sum[0] = dc;
    sum[B] = nyquist;
}

// The kernels above for two channels in one pass: channel c's sum (`sum0`, `sum1`) takes the
// same values, in the same order, as the one-channel kernel gives it. `Shared`: both channels
// use channel 0's partitions (`h…1` are not read), so each partition value is loaded once for
// both. sum_c = h_c × x_c:
template <typename T, int B, bool Shared>
__attribute__((always_inline)) inline void multiplyBothKernel(T* __restrict sum0, T* __restrict sum1,
                                                              const T* __restrict h0, const T* __restrict x0,
                                                              const T* __restrict h1, const T* __restrict x1)
{
    for (int j = 0; j < B; ++j) {
        const T hr0 = h0[j], hi0 = h0[B + j];
        const T hr1 = Shared ? hr0 : h1[j], hi1 = Shared ? hi0 : h1[B + j];
        sum0[j] = hr0 * x0[j] - hi0 * x0[B + j];
        sum0[B + j] = hr0 * x0[B + j] + hi0 * x0[j];
        sum1[j] = hr1 * x1[j] - hi1 * x1[B + j];
        sum1[B + j] = hr1 * x1[B + j] + hi1 * x1[j];
    }
    sum0[0] = h0[0] * x0[0];
    sum0[B] = h0[B] * x0[B];
    sum1[0] = (Shared ? h0 : h1)[0] * x1[0];
    sum1[B] = (Shared ? h0 : h1)[B] * x1[B];
}

// sum_c += hA_c × xA_c, then sum_c += hB_c × xB_c (multiplyAccumulatePairKernel per channel).
template <typename T, int B, bool Shared>
__attribute__((always_inline)) inline void multiplyAccumulatePairBothKernel(
    T* __restrict sum0, T* __restrict sum1, const T* __restrict hA0, const T* __restrict xA0,
    const T* __restrict hB0, const T* __restrict xB0, const T* __restrict hA1, const T* __restrict xA1,
    const T* __restrict hB1, const T* __restrict xB1)
{
    const T* const a1 = Shared ? hA0 : hA1;
    const T* const b1 = Shared ? hB0 : hB1;
    const T dc0 = (sum0[0] + hA0[0] * xA0[0]) + hB0[0] * xB0[0];
    const T nyquist0 = (sum0[B] + hA0[B] * xA0[B]) + hB0[B] * xB0[B];
    const T dc1 = (sum1[0] + a1[0] * xA1[0]) + b1[0] * xB1[0];
    const T nyquist1 = (sum1[B] + a1[B] * xA1[B]) + b1[B] * xB1[B];
    for (int j = 0; j < B; ++j) {
        const T ar0 = hA0[j], ai0 = hA0[B + j], br0 = hB0[j], bi0 = hB0[B + j];
        const T ar1 = Shared ? ar0 : hA1[j], ai1 = Shared ? ai0 : hA1[B + j];
        const T br1 = Shared ? br0 : hB1[j], bi1 = Shared ? bi0 : hB1[B + j];
        const T reA0 = ar0 * xA0[j] - ai0 * xA0[B + j], imA0 = ar0 * xA0[B + j] + ai0 * xA0[j];
        const T reB0 = br0 * xB0[j] - bi0 * xB0[B + j], imB0 = br0 * xB0[B + j] + bi0 * xB0[j];
        const T reA1 = ar1 * xA1[j] - ai1 * xA1[B + j], imA1 = ar1 * xA1[B + j] + ai1 * xA1[j];
        const T reB1 = br1 * xB1[j] - bi1 * xB1[B + j], imB1 = br1 * xB1[B + j] + bi1 * xB1[j];
        sum0[j] = (sum0[j] + reA0) + reB0;
        sum0[B + j] = (sum0[B + j] + imA0) + imB0;
        sum1[j] = (sum1[j] + reA1) + reB1;
        sum1[B + j] = (sum1[B + j] + imA1) + imB1;
    }
    sum0[0] = dc0;
    sum0[B] = nyquist0;
    sum1[0] = dc1;
    sum1[B] = nyquist1;
}

// sum_c += h_c × x_c (multiplyAccumulateKernel per channel).
template <typename T, int B, bool Shared>
__attribute__((always_inline)) inline void multiplyAccumulateBothKernel(T* __restrict sum0, T* __restrict sum1,
                                                                        const T* __restrict h0,
                                                                        const T* __restrict x0,
                                                                        const T* __restrict h1,
                                                                        const T* __restrict x1)
{
    const T* const g1 = Shared ? h0 : h1;
    const T dc0 = sum0[0] + h0[0] * x0[0], nyquist0 = sum0[B] + h0[B] * x0[B];
    const T dc1 = sum1[0] + g1[0] * x1[0], nyquist1 = sum1[B] + g1[B] * x1[B];
    for (int j = 0; j < B; ++j) {
        const T hr0 = h0[j], hi0 = h0[B + j];
        const T hr1 = Shared ? hr0 : h1[j], hi1 = Shared ? hi0 : h1[B + j];
        sum0[j] += hr0 * x0[j] - hi0 * x0[B + j];
        sum0[B + j] += hr0 * x0[B + j] + hi0 * x0[j];
        sum1[j] += hr1 * x1[j] - hi1 * x1[B + j];
        sum1[B + j] += hr1 * x1[B + j] + hi1 * x1[j];
    }
    sum0[0] = dc0;
    sum0[B] = nyquist0;
    sum1[0] = dc1;
    sum1[B] = nyquist1;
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
ORU_KERNEL_AVX2 void multiplyAccumulatePairAvx2(T* __restrict sum, const T* __restrict h0, const T* __restrict x0,
                                                const T* __restrict h1, const T* __restrict x1)
{
    multiplyAccumulatePairKernel<T, B>(sum, h0, x0, h1, x1);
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

template <typename T, int B, bool Shared>
ORU_KERNEL_AVX2 void multiplyBothAvx2(T* __restrict sum0, T* __restrict sum1, const T* __restrict h0,
                                      const T* __restrict x0, const T* __restrict h1, const T* __restrict x1)
{
    multiplyBothKernel<T, B, Shared>(sum0, sum1, h0, x0, h1, x1);
}
template <typename T, int B, bool Shared>
ORU_KERNEL_AVX2 void multiplyAccumulatePairBothAvx2(T* __restrict sum0, T* __restrict sum1, const T* __restrict hA0,
                                                    const T* __restrict xA0, const T* __restrict hB0,
                                                    const T* __restrict xB0, const T* __restrict hA1,
                                                    const T* __restrict xA1, const T* __restrict hB1,
                                                    const T* __restrict xB1)
{
    multiplyAccumulatePairBothKernel<T, B, Shared>(sum0, sum1, hA0, xA0, hB0, xB0, hA1, xA1, hB1, xB1);
}
template <typename T, int B, bool Shared>
ORU_KERNEL_AVX2 void multiplyAccumulateBothAvx2(T* __restrict sum0, T* __restrict sum1, const T* __restrict h0,
                                                const T* __restrict x0, const T* __restrict h1,
                                                const T* __restrict x1)
{
    multiplyAccumulateBothKernel<T, B, Shared>(sum0, sum1, h0, x0, h1, x1);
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
void multiplyAccumulatePair(T* sum, const T* h0, const T* x0, const T* h1, const T* x1)
{
    dispatchKernel<multiplyAccumulatePairKernel<T, B>, multiplyAccumulatePairAvx2<T, B>>(sum, h0, x0, h1, x1);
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

template <typename T, int B, bool Shared>
void multiplyBoth(T* sum0, T* sum1, const T* h0, const T* x0, const T* h1, const T* x1)
{
    dispatchKernel<multiplyBothKernel<T, B, Shared>, multiplyBothAvx2<T, B, Shared>>(sum0, sum1, h0, x0, h1, x1);
}

template <typename T, int B, bool Shared>
void multiplyAccumulatePairBoth(T* sum0, T* sum1, const T* hA0, const T* xA0, const T* hB0, const T* xB0,
                                const T* hA1, const T* xA1, const T* hB1, const T* xB1)
{
    dispatchKernel<multiplyAccumulatePairBothKernel<T, B, Shared>, multiplyAccumulatePairBothAvx2<T, B, Shared>>(
        sum0, sum1, hA0, xA0, hB0, xB0, hA1, xA1, hB1, xB1);
}

template <typename T, int B, bool Shared>
void multiplyAccumulateBoth(T* sum0, T* sum1, const T* h0, const T* x0, const T* h1, const T* x1)
{
    dispatchKernel<multiplyAccumulateBothKernel<T, B, Shared>, multiplyAccumulateBothAvx2<T, B, Shared>>(
        sum0, sum1, h0, x0, h1, x1);
}

}  // namespace oruSpectralKernels
