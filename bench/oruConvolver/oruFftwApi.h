/*
 * Maps each precision's FFTW functions to common names at compile time, so code templated on its
 * sample type reaches the matching library calls through FftwApi<T>.
 */
#pragma once
// The FFTW calls of one precision, for the benchmarks that hold FFTReal against bare FFTW
// plans (oruConvolverBench, callgrind_FFTReal).
#include <fftw3.h>

// Left undefined, so a sample type other than float or double fails to compile.
template <typename T>
struct FftwApi;
template <>
struct FftwApi<float> {
    using Complex = fftwf_complex;
    using Plan = fftwf_plan;
    static constexpr auto allocReal = fftwf_alloc_real;
    static constexpr auto allocComplex = fftwf_alloc_complex;
    // Planning with FFTW_MEASURE can overwrite both arrays, so fill the input afterwards; n reals
    // give n / 2 + 1 bins.
    static constexpr auto planForward = fftwf_plan_dft_r2c_1d;
    // Unnormalised: forward then inverse yields n times the signal, and by default the inverse
    // destroys its input spectrum.
    static constexpr auto planInverse = fftwf_plan_dft_c2r_1d;
    static constexpr auto execute = fftwf_execute;
    static constexpr auto destroy = fftwf_destroy_plan;
    static constexpr auto release = fftwf_free;
    static constexpr auto forgetWisdom = fftwf_forget_wisdom;
    static constexpr auto importWisdom = fftwf_import_wisdom_from_filename;
    static constexpr auto exportWisdom = fftwf_export_wisdom_to_filename;
};
template <>
struct FftwApi<double> {
    using Complex = fftw_complex;
    using Plan = fftw_plan;
    static constexpr auto allocReal = fftw_alloc_real;
    static constexpr auto allocComplex = fftw_alloc_complex;
    static constexpr auto planForward = fftw_plan_dft_r2c_1d;
    static constexpr auto planInverse = fftw_plan_dft_c2r_1d;
    static constexpr auto execute = fftw_execute;
    static constexpr auto destroy = fftw_destroy_plan;
    static constexpr auto release = fftw_free;
    static constexpr auto forgetWisdom = fftw_forget_wisdom;
    // Wisdom is kept per precision, so float and double need separate files; returns 0 on failure.
    static constexpr auto importWisdom = fftw_import_wisdom_from_filename;
    static constexpr auto exportWisdom = fftw_export_wisdom_to_filename;
};
