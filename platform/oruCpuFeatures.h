#pragma once
#include <cstdlib>
#include <cstring>

// Processor features the vectorised kernels choose by. Hot loops run twice compiled: as
// written for every x86-64, and inside an AVX2 entry (ORU_KERNEL_AVX2) the compiler builds
// for the wider registers. The choice is made once per process from the processor's feature
// bits (an ordinary branch, not an ifunc resolver: those run before a sanitizer's runtime is
// up and bring down every program that links them).
//
// The amplifiers' sample loops have a second entry (ORU_KERNEL_FMA) built for AVX2 with fused
// multiply-adds; it inlines everything it calls (whatever is not inlined runs the generic
// code), and a file compiled with -ffp-contract=fast turns a * b + c into one rounding there,
// so its results differ from the generic entry's in the last bits. The generic entry
// (ORU_KERNEL_GENERIC) inlines everything it calls as well. oruUseFmaKernels() picks it;
// tests and comparisons force the generic entry with oruForceGenericKernels(true), or a whole
// run with the environment variable OSTRANA_GENERIC_KERNELS set (read once).
#include <atomic>

#if defined(__x86_64__) || defined(__i386__)
// OSTRANA_GENERIC_KERNELS set to anything but empty or 0 holds every kernel to the build for
// every x86-64, so tests can run the whole program on that path too.
inline bool oruGenericKernelsAsked()
{
    const char* generic = std::getenv("OSTRANA_GENERIC_KERNELS");
    return generic && *generic && std::strcmp(generic, "0") != 0;
}
// Both settled while the program (or plug-in) loads, so the audio thread only reads them.
inline const bool g_oruHasAvx2 = [] {
    __builtin_cpu_init();
    return !oruGenericKernelsAsked() && __builtin_cpu_supports("avx2");
}();
inline bool oruHasAvx2() { return g_oruHasAvx2; }
inline const bool g_oruHasAvx2Fma = [] {
    __builtin_cpu_init();
    return !oruGenericKernelsAsked() && __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
}();
inline bool oruHasAvx2Fma() { return g_oruHasAvx2Fma; }
#define ORU_KERNEL_AVX2 __attribute__((target("avx2")))
#define ORU_KERNEL_FMA __attribute__((target("avx2,fma"), flatten))
#define ORU_KERNEL_GENERIC __attribute__((flatten))
#else
inline bool oruHasAvx2() { return false; }
inline bool oruHasAvx2Fma() { return false; }
#define ORU_KERNEL_AVX2
#define ORU_KERNEL_FMA
#define ORU_KERNEL_GENERIC __attribute__((flatten))
#endif

inline std::atomic<bool> g_oruGenericKernelsForced{false};
// Tests: true makes every later block take the generic entry.
inline void oruForceGenericKernels(bool on) { g_oruGenericKernelsForced.store(on, std::memory_order_relaxed); }
inline bool oruUseFmaKernels()
{
    return oruHasAvx2Fma() && !g_oruGenericKernelsForced.load(std::memory_order_relaxed);
}

// Tests: the generic entry for the scope's lifetime (a comparison with parts wired by hand,
// which are built for every x86-64, is exact only there).
struct oruGenericKernelsScope {
    oruGenericKernelsScope() { oruForceGenericKernels(true); }
    ~oruGenericKernelsScope() { oruForceGenericKernels(false); }
    oruGenericKernelsScope(const oruGenericKernelsScope&) = delete;
    oruGenericKernelsScope& operator=(const oruGenericKernelsScope&) = delete;
};
