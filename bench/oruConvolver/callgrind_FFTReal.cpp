// Driver of bench/oruConvolver/callgrind_fft.sh: forward-plus-inverse pairs of FFTReal and of
// the bare FFTW plans it runs on, for callgrind to count inside `measuredPairs` only. Both
// sides take their plans from one wisdom file measured beforehand outside valgrind, so they
// run the same FFTW kernels and the count difference is the layer's own work (repacking,
// staging, calls).
//   callgrind_FFTReal measure <wisdom file> <length>...        measures and writes the wisdom
//   callgrind_FFTReal float|double <length> ours|fftw <pairs> <wisdom file>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "FFTReal.h"
#include "oruFftwApi.h"

namespace {

template <typename Pair>
__attribute__((noinline)) void measuredPairs(Pair& pair, int pairs)
{
    for (int p = 0; p < pairs; ++p) pair();
}

template <typename T>
int run(int n, bool ours, int pairs, const char* wisdom)
{
    using F = FftwApi<T>;
    if (!F::importWisdom(wisdom)) {
        std::fprintf(stderr, "cannot read the wisdom file %s\n", wisdom);
        return 1;
    }
    T* x = F::allocReal(n);
    T* f = F::allocReal(n);
    T* back = F::allocReal(n);
    typename F::Complex* bins = F::allocComplex(n / 2 + 1);
    std::mt19937 rng(1);
    std::uniform_real_distribution<double> dist(-1.0, 1.0);
    for (int i = 0; i < n; ++i) x[i] = static_cast<T>(dist(rng));
    // The bare plans, measured ones from the wisdom only: the same kernels FFTReal runs.
    const unsigned fromWisdom = FFTW_MEASURE | FFTW_WISDOM_ONLY;
    typename F::Plan toBins = F::planForward(n, x, bins, fromWisdom);
    typename F::Plan toTime = F::planInverse(n, bins, back, fromWisdom);
    if (!toBins || !toTime) {
        std::fprintf(stderr, "the wisdom file holds no measured plans of length %d\n", n);
        return 1;
    }
    FFTReal<T> layer(n);
    // Both sides compute the same spectrum before anything is counted.
    F::execute(toBins);
    layer.forward(x, f);
    double largest = 0, worst = 0;
    for (int k = 0; k <= n / 2; ++k) {
        largest = std::max(largest, std::abs(double(bins[k][0])) + std::abs(double(bins[k][1])));
        worst = std::max(worst, std::abs(double(f[k]) - double(bins[k][0])));
        if (k > 0 && k < n / 2) worst = std::max(worst, std::abs(double(f[n / 2 + k]) + double(bins[k][1])));
    }
    if (worst > (sizeof(T) == sizeof(float) ? 1e-5 : 1e-13) * largest) {
        std::fprintf(stderr, "FFTReal and FFTW disagree at length %d\n", n);
        return 1;
    }
    if (ours) {
        auto pair = [&] { layer.forward(x, f); layer.inverse(f, back); };
        measuredPairs(pair, pairs);
    } else {
        auto pair = [&] { F::execute(toBins); F::execute(toTime); };
        measuredPairs(pair, pairs);
    }
    return std::isfinite(double(back[1])) ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc >= 4 && std::strcmp(argv[1], "measure") == 0) {
        for (int a = 3; a < argc; ++a) {
            const long n = std::atol(argv[a]);
            FFTReal<float>::measurePlans(n);
            FFTReal<double>::measurePlans(n);
        }
        return FftwApi<float>::exportWisdom(argv[2]) && FftwApi<double>::exportWisdom((std::string(argv[2]) + ".double").c_str()) ? 0 : 1;
    }
    if (argc != 6 || (std::strcmp(argv[1], "float") != 0 && std::strcmp(argv[1], "double") != 0)) {
        std::fprintf(stderr, "usage: %s measure <wisdom file> <length>...\n"
                             "       %s float|double <length> ours|fftw <pairs> <wisdom file>\n", argv[0], argv[0]);
        return 2;
    }
    const int n = std::atoi(argv[2]);
    const bool ours = std::strcmp(argv[3], "ours") == 0;
    const int pairs = std::atoi(argv[4]);
    const std::string wisdom = std::strcmp(argv[1], "float") == 0 ? std::string(argv[5]) : std::string(argv[5]) + ".double";
    return std::strcmp(argv[1], "float") == 0 ? run<float>(n, ours, pairs, wisdom.c_str()) : run<double>(n, ours, pairs, wisdom.c_str());
}
