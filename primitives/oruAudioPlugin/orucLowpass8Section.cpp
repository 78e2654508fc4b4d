#include "orucLowpass8Section.h"

#include <type_traits>

namespace {

constexpr double kInputScale = 9266.871417;  // the section's gain normaliser: unity at DC

}  // namespace

double orucLowpass8Section::process(double input)
{
    for (int k = 0; k < 8; ++k) {
        x[k] = x[k + 1];
        y[k] = y[k + 1];
    }
    x[8] = input / kInputScale;
    // Summed as a tree, with the newest output added last: only that one product lies on
    // the recursion's critical path, so successive samples overlap in the processor.
    const double feedForward =
        ((x[0] + x[8]) + 8.0 * (x[1] + x[7])) + ((28.0 * (x[2] + x[6]) + 56.0 * (x[3] + x[5])) + 70.0 * x[4]);
    const double olderFeedback = ((-0.0155076153 * y[0] + 0.1863424777 * y[1]) + (-1.0016965796 * y[2] + 3.1560252607 * y[3])) +
                                 ((-6.4001540603 * y[4] + 8.5998150648 * y[5]) - 7.5362341101 * y[6]);
    y[8] = (feedForward + olderFeedback) + 3.9837842732 * y[7];
    return y[8];
}

namespace {

// The four-lane helpers are only ever inlined into the AVX function below, so the ABI of
// passing such vectors by value between differently built functions never arises.
#pragma GCC diagnostic ignored "-Wpsabi"

typedef double Lanes2 __attribute__((vector_size(16)));  // one channel: section 0, section 1
typedef double Lanes4 __attribute__((vector_size(32)));  // two channels, each as Lanes2

// Histories of one section per lane as locals, so that a block keeps them in registers.
// With V = double it is one section; with a vector type, one section per lane.
template <typename V>
struct SectionState {
    V x0, x1, x2, x3, x4, x5, x6, x7;  // inputs, x7 newest
    V y0, y1, y2, y3, y4, y5, y6, y7;  // outputs, y7 newest

    // The same arithmetic, in the same order, as orucLowpass8Section::process.
    [[gnu::always_inline]] inline V step(V input)
    {
        const V x8 = input / kInputScale;
        const V feedForward = ((x0 + x8) + 8.0 * (x1 + x7)) + ((28.0 * (x2 + x6) + 56.0 * (x3 + x5)) + 70.0 * x4);
        const V olderFeedback = ((-0.0155076153 * y0 + 0.1863424777 * y1) + (-1.0016965796 * y2 + 3.1560252607 * y3)) +
                                ((-6.4001540603 * y4 + 8.5998150648 * y5) - 7.5362341101 * y6);
        const V y8 = (feedForward + olderFeedback) + 3.9837842732 * y7;
        x0 = x1, x1 = x2, x2 = x3, x3 = x4, x4 = x5, x5 = x6, x6 = x7, x7 = x8;
        y0 = y1, y1 = y2, y2 = y3, y3 = y4, y4 = y5, y5 = y6, y6 = y7, y7 = y8;
        return y8;
    }

    V* values() { return &x0; }  // the 16 histories in declaration order
};

// One lane of a history; a plain double is its own single lane.
template <typename V>
inline double& laneOf(V& v, int lane)
{
    if constexpr (std::is_same_v<V, double>)
        return v;
    else
        return v[lane];
}

// Lane `lane` of every history to or from the section `f` (x[0] and y[0] are never read).
template <typename V>
void loadLane(SectionState<V>& s, const orucLowpass8Section& f, int lane)
{
    V* v = s.values();
    for (int k = 0; k < 8; ++k) {
        laneOf(v[k], lane) = f.x[k + 1];
        laneOf(v[8 + k], lane) = f.y[k + 1];
    }
}

template <typename V>
void storeLane(SectionState<V>& s, orucLowpass8Section& f, int lane)
{
    V* v = s.values();
    for (int k = 0; k < 8; ++k) {
        f.x[k + 1] = laneOf(v[k], lane);
        f.y[k + 1] = laneOf(v[8 + k], lane);
    }
}

// Puts back the lanes of one parity (0: the first sections, 1: the second ones) as they
// were in `before`: the pipeline's first and last step advance only one section of each pair.
template <typename V>
void restoreLanes(SectionState<V>& s, const SectionState<V>& before, int parity)
{
    constexpr int lanes = int(sizeof(V) / sizeof(double));
    V* v = s.values();
    const V* old = &before.x0;
    for (int k = 0; k < 16; ++k)
        for (int lane = parity; lane < lanes; lane += 2) v[k][lane] = old[k][lane];
}

// Samples pass through S between the sections, as the serial cascade stores them.
template <typename S>
inline double throughSample(double v)
{
    return double(S(v));
}

// The cascade of `C` channels (1 or 2), lanes (channel 0 section 0, channel 0 section 1,
// channel 1 section 0, …). Step t feeds sample t to the first sections and the first
// sections' output of sample t − 1 to the second ones, whose output is sample t − 1's.
template <typename V, int C, typename S>
[[gnu::always_inline]] inline void runCascade(orucLowpass8Section (*sections)[2], S* const* channels, int count)
{
    SectionState<V> state;
    for (int c = 0; c < C; ++c) {
        loadLane(state, sections[c][0], 2 * c);
        loadLane(state, sections[c][1], 2 * c + 1);
    }
    V input = {};
    for (int c = 0; c < C; ++c) input[2 * c] = double(channels[c][0]);
    SectionState<V> before = state;
    V out = state.step(input);
    restoreLanes(state, before, 1);
    for (int t = 1; t < count; ++t) {
        for (int c = 0; c < C; ++c) {
            input[2 * c] = double(channels[c][t]);
            input[2 * c + 1] = throughSample<S>(out[2 * c]);
        }
        out = state.step(input);
        for (int c = 0; c < C; ++c) channels[c][t - 1] = S(out[2 * c + 1]);
    }
    for (int c = 0; c < C; ++c) {
        input[2 * c] = 0.0;
        input[2 * c + 1] = throughSample<S>(out[2 * c]);
    }
    before = state;
    out = state.step(input);
    restoreLanes(state, before, 0);
    for (int c = 0; c < C; ++c) channels[c][count - 1] = S(out[2 * c + 1]);
    for (int c = 0; c < C; ++c) {
        storeLane(state, sections[c][0], 2 * c);
        storeLane(state, sections[c][1], 2 * c + 1);
    }
}

#if defined(__x86_64__) || defined(__i386__)
// Both channels in one four-lane vector, built for processors with AVX; the dispatch
// below picks it at run time. No FMA: fused products would round differently.
template <typename S>
__attribute__((target("avx"))) void cascadeStereoAvx(orucLowpass8Section (&sections)[2][2], S* const channels[2], int count)
{
    runCascade<Lanes4, 2, S>(sections, channels, count);
}

bool processorHasAvx()
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx");
}

const bool kHasAvx = processorHasAvx();
#endif

}  // namespace

template <typename S>
void orucLowpass8Section::processBlock(S* samples, int count)
{
    if (count <= 0) return;
    SectionState<double> state;
    loadLane(state, *this, 0);
    for (int i = 0; i < count; ++i) samples[i] = S(state.step(double(samples[i])));
    storeLane(state, *this, 0);
}

template <typename S>
void orucLowpass8Cascade(orucLowpass8Section (&sections)[2][2], S* const channels[2], int channelCount, int count)
{
    if (count <= 0 || channelCount <= 0) return;
#if defined(__x86_64__) || defined(__i386__)
    if (channelCount >= 2 && kHasAvx) {
        cascadeStereoAvx<S>(sections, channels, count);
        return;
    }
#endif
    for (int c = 0; c < channelCount && c < 2; ++c) runCascade<Lanes2, 1, S>(&sections[c], &channels[c], count);
}

template void orucLowpass8Section::processBlock<float>(float* samples, int count);
template void orucLowpass8Section::processBlock<double>(double* samples, int count);
template void orucLowpass8Cascade<float>(orucLowpass8Section (&)[2][2], float* const[2], int, int);
template void orucLowpass8Cascade<double>(orucLowpass8Section (&)[2][2], double* const[2], int, int);
