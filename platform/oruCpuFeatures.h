#pragma once
#include <cstdlib>
#include <cstring>

// Processor features the vectorised kernels choose by. Hot loops run twice compiled: as
// written for every x86-64, and inside an AVX2 entry (ORU_KERNEL_AVX2) the compiler builds
// for the wider registers. The choice is made once per process from the processor's feature
// bits (an ordinary branch, not an ifunc resolver: those run before a sanitizer's runtime is
// up and bring down every program that links them).
#if defined(__x86_64__) || defined(__i386__)
// OSTRANA_GENERIC_KERNELS set to anything but empty or 0 holds every kernel to the build for
// every x86-64, so tests can run the whole program on that path too.
inline bool oruHasAvx2()
{
    static const bool avx2 = [] {
        const char* generic = std::getenv("OSTRANA_GENERIC_KERNELS");
        if (generic && *generic && std::strcmp(generic, "0") != 0) return false;
        return bool(__builtin_cpu_supports("avx2"));
    }();
    return avx2;
}
#define ORU_KERNEL_AVX2 __attribute__((target("avx2")))
#else
inline bool oruHasAvx2() { return false; }
#define ORU_KERNEL_AVX2
#endif
