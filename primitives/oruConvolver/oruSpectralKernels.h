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

}  // namespace oruSpectralKernels
