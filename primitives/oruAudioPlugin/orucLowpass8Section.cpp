#include "orucLowpass8Section.h"

#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// Every helper that takes or returns a vector by value is forced inline: one left out of line
// by the compiler (a sanitizer build does that) would be built without AVX and called from the
// AVX function with the other convention for passing vectors, and read garbage.
#pragma GCC diagnostic ignored "-Wpsabi"

typedef double Lanes2 __attribute__((vector_size(16)));  // one channel: section 0, section 1
typedef double Lanes4 __attribute__((vector_size(32)));  // two channels: both sections 0, both sections 1

// Histories of one section per lane, kept as a ring: at phase P the oldest values are
// x[P] and y[P], the newest x[P + 7] and y[P + 7] (indices modulo 8). A step overwrites the
// oldest with the new values, so eight steps in a row move no history at all. With
// V = double it is one section; with a vector type, one section per lane.
template <typename V>
struct SectionState {
    V x[8];  // inputs
    V y[8];  // outputs

    // The same arithmetic, in the same order, as orucLowpass8Section::process; the ring
    // goes from phase P to phase P + 1.
    template <int P>
    [[gnu::always_inline]] inline V step(V input)
    {
        const V history[9] = {x[P & 7],       x[(P + 1) & 7], x[(P + 2) & 7], x[(P + 3) & 7], x[(P + 4) & 7],
                              x[(P + 5) & 7], x[(P + 6) & 7], x[(P + 7) & 7], input / kInputScale};
        x[P & 7] = history[8];
        return feedbackStep<P>(feedForwardOf(history));
    }

    // step's feed-forward sum over a history in time order: the eight inputs before the
    // step's, oldest first, then the step's own (scaled) input.
    [[gnu::always_inline]] static inline V feedForwardOf(const V* h)
    {
        return ((h[0] + h[8]) + 8.0 * (h[1] + h[7])) + ((28.0 * (h[2] + h[6]) + 56.0 * (h[3] + h[5])) + 70.0 * h[4]);
    }

    // The rest of step P once its feed-forward sum is known: the recursion alone, which
    // writes only the output history.
    template <int P>
    [[gnu::always_inline]] inline V feedbackStep(V feedForward)
    {
        const V olderFeedback = ((-0.0155076153 * y[P & 7] + 0.1863424777 * y[(P + 1) & 7]) +
                                 (-1.0016965796 * y[(P + 2) & 7] + 3.1560252607 * y[(P + 3) & 7])) +
                                ((-6.4001540603 * y[(P + 4) & 7] + 8.5998150648 * y[(P + 5) & 7]) - 7.5362341101 * y[(P + 6) & 7]);
        const V y8 = (feedForward + olderFeedback) + 3.9837842732 * y[(P + 7) & 7];
        y[P & 7] = y8;
        return y8;
    }

    // One step that leaves the ring at phase 0: the histories move down by one.
    [[gnu::always_inline]] inline V shiftStep(V input)
    {
        const V y8 = step<0>(input);
        const V x8 = x[0];
        for (int k = 0; k < 7; ++k) {
            x[k] = x[k + 1];
            y[k] = y[k + 1];
        }
        x[7] = x8;
        y[7] = y8;
        return y8;
    }
};

// One lane of a history; a plain double is its own single lane. Written and read by value:
// not every compiler lets a reference bind to one element of a vector type.
template <typename V>
[[gnu::always_inline]] inline double getLane(const V& v, int lane)
{
    if constexpr (std::is_same_v<V, double>)
        return v;
    else
        return v[lane];
}

template <typename V>
[[gnu::always_inline]] inline void setLane(V& v, int lane, double value)
{
    if constexpr (std::is_same_v<V, double>)
        v = value;
    else
        v[lane] = value;
}

// Lane `lane` of every history (ring at phase 0) to or from the section `f` (x[0] and
// y[0] of the section are never read).
template <typename V>
[[gnu::always_inline]] inline void loadLane(SectionState<V>& s, const orucLowpass8Section& f, int lane)
{
    for (int k = 0; k < 8; ++k) {
        setLane(s.x[k], lane, f.x[k + 1]);
        setLane(s.y[k], lane, f.y[k + 1]);
    }
}

template <typename V>
[[gnu::always_inline]] inline void storeLane(SectionState<V>& s, orucLowpass8Section& f, int lane)
{
    for (int k = 0; k < 8; ++k) {
        f.x[k + 1] = getLane(s.x[k], lane);
        f.y[k + 1] = getLane(s.y[k], lane);
    }
}

// The cascade of `C` channels (1 or 2) in lanes (sections 0 of channels 0 … C − 1, then
// sections 1). Step t feeds sample t to the first sections and the first sections' output
// of sample t − lag, which they left in the buffer (as S), to the second ones, whose output
// is sample t − lag's. The first `lag` steps run only the first sections, the last `lag`
// only the second ones.
// Why a lag of several samples: the lanes share each vector operation, so with a lag of one
// every step's first sections waited for the second sections' input, the first sections'
// output of the step before, through the input scaling and the feed-forward sum, a chain
// several times longer than the recursion itself. With kLag steps between the two ends of
// that chain, only the recursion is left on the critical path.
constexpr int kLag = 8;

#if defined(__SSE2__)
// The stereo double cascade's lanes from and to the buffers, register to register (the
// compiler takes single lanes of a vector variable through a stack slot). Lanes 0 and 1 are
// sample t of channels 0 and 1, lanes 2 and 3 sample t - lag.
[[gnu::always_inline]] inline Lanes4 loadStereo(double* const* channels, int t, int lag)
{
    const Lanes2 now = Lanes2(_mm_loadh_pd(_mm_load_sd(channels[0] + t), channels[1] + t));
    const Lanes2 lagging = Lanes2(_mm_loadh_pd(_mm_load_sd(channels[0] + t - lag), channels[1] + t - lag));
    return __builtin_shufflevector(now, lagging, 0, 1, 2, 3);
}

[[gnu::always_inline]] inline void storeStereo(double* const* channels, int t, int lag, Lanes4 v)
{
    const __m128d now = __m128d(__builtin_shufflevector(v, v, 0, 1));
    const __m128d lagging = __m128d(__builtin_shufflevector(v, v, 2, 3));
    _mm_storel_pd(channels[0] + t, now);
    _mm_storeh_pd(channels[1] + t, now);
    _mm_storel_pd(channels[0] + t - lag, lagging);
    _mm_storeh_pd(channels[1] + t - lag, lagging);
}
#endif

template <typename V, int C, typename S>
struct Cascade {
    static constexpr bool kStereoDouble = C == 2 && std::is_same_v<S, double> && std::is_same_v<V, Lanes4>;
    SectionState<V> state;
    S* const* channels;
    int lag;
    V out;  // the last step's outputs

    [[gnu::always_inline]] inline V inputAt(int t) const
    {
#if defined(__SSE2__)
        if constexpr (kStereoDouble) return loadStereo(channels, t, lag);
#endif
        V input;
        for (int c = 0; c < C; ++c) {
            input[c] = double(channels[c][t]);
            input[C + c] = double(channels[c][t - lag]);
        }
        return input;
    }
    [[gnu::always_inline]] inline void outputAt(int t)
    {
#if defined(__SSE2__)
        if constexpr (kStereoDouble) {
            storeStereo(channels, t, lag, out);
            return;
        }
#endif
        for (int c = 0; c < C; ++c) {
            channels[c][t] = S(out[c]);
            channels[c][t - lag] = S(out[C + c]);
        }
    }
    template <int P>
    [[gnu::always_inline]] inline void feedbackAt(int t, V feedForward)
    {
        out = state.template feedbackStep<P>(feedForward);
        outputAt(t);
    }
    // Eight steps on samples t … t + 7 (the ring at phase 0 before and after, a lag of kLag),
    // the same operations on the same values as step<0> … step<7> in turn: every input of
    // the eight is in the buffer before the first of them writes (the second sections' are
    // the first sections' outputs of the eight steps before), so their scaling and their
    // feed-forward sums go first, work no recursion waits on, and the recursions that follow
    // keep little more than their output histories in registers.
    [[gnu::always_inline]] inline void eightSteps(int t)
    {
        V history[16];
        V feedForward[8];
#pragma GCC unroll 8
        for (int k = 0; k < 8; ++k) history[k] = state.x[k];
#pragma GCC unroll 8
        for (int k = 0; k < 8; ++k) history[8 + k] = inputAt(t + k) / kInputScale;
#pragma GCC unroll 8
        for (int k = 0; k < 8; ++k) feedForward[k] = SectionState<V>::feedForwardOf(history + k);
#pragma GCC unroll 8
        for (int k = 0; k < 8; ++k) state.x[k] = history[8 + k];
        feedbackAt<0>(t, feedForward[0]);
        feedbackAt<1>(t + 1, feedForward[1]);
        feedbackAt<2>(t + 2, feedForward[2]);
        feedbackAt<3>(t + 3, feedForward[3]);
        feedbackAt<4>(t + 4, feedForward[4]);
        feedbackAt<5>(t + 5, feedForward[5]);
        feedbackAt<6>(t + 6, feedForward[6]);
        feedbackAt<7>(t + 7, feedForward[7]);
    }
    // Steps with only the first (section 0) or only the second sections' lanes kept.
    [[gnu::always_inline]] inline void partialStep(V input, int keptSection)
    {
        const SectionState<V> before = state;
        out = state.shiftStep(input);
        for (int k = 0; k < 8; ++k)
            for (int c = 0; c < C; ++c) {
                const int lane = (1 - keptSection) * C + c;
                state.x[k][lane] = before.x[k][lane];
                state.y[k][lane] = before.y[k][lane];
            }
    }

    // The same as partialStep on the ring at phase P: a step writes only the ring's slot P,
    // so the lanes kept get their slot back and the ring's phase stays common to all lanes
    // once kLag (the ring's length) such steps have run.
    template <int P>
    [[gnu::always_inline]] inline void partialRingStep(V input, int keptSection)
    {
        const V oldX = state.x[P & 7], oldY = state.y[P & 7];
        out = state.template step<P>(input);
        for (int c = 0; c < C; ++c) {
            const int lane = (1 - keptSection) * C + c;
            state.x[P & 7][lane] = oldX[lane];
            state.y[P & 7][lane] = oldY[lane];
        }
    }
    // Sample t of the first sections alone (the start of a block) or of the second ones
    // alone (its end).
    template <int P>
    [[gnu::always_inline]] inline void edgeStepAt(int t, int keptSection)
    {
        V input = {};
        const int lanes = keptSection * C;
        for (int c = 0; c < C; ++c) input[lanes + c] = double(channels[c][t]);
        partialRingStep<P>(input, keptSection);
        for (int c = 0; c < C; ++c) channels[c][t] = S(out[lanes + c]);
    }
    [[gnu::always_inline]] inline void edgeSteps(int t, int keptSection)
    {
        edgeStepAt<0>(t, keptSection);
        edgeStepAt<1>(t + 1, keptSection);
        edgeStepAt<2>(t + 2, keptSection);
        edgeStepAt<3>(t + 3, keptSection);
        edgeStepAt<4>(t + 4, keptSection);
        edgeStepAt<5>(t + 5, keptSection);
        edgeStepAt<6>(t + 6, keptSection);
        edgeStepAt<7>(t + 7, keptSection);
    }

    [[gnu::always_inline]] inline void run(orucLowpass8Section (*sections)[2], int count)
    {
        for (int c = 0; c < C; ++c) {
            loadLane(state, sections[c][0], c);
            loadLane(state, sections[c][1], C + c);
        }
        static_assert(kLag == 8, "the edge steps fill the ring once");
        // The first sections alone on samples 0 … lag − 1, their outputs left in the buffer.
        if (lag == kLag)
            edgeSteps(0, 0);
        else
            for (int t = 0; t < lag; ++t) {
                V input = {};
                for (int c = 0; c < C; ++c) input[c] = double(channels[c][t]);
                partialStep(input, 0);
                for (int c = 0; c < C; ++c) channels[c][t] = S(out[c]);
            }
        int t = lag;
        for (; t + 8 <= count; t += 8) eightSteps(t);
        for (; t < count; ++t) {
            out = state.shiftStep(inputAt(t));
            outputAt(t);
        }
        // The second sections alone on the last lag samples (the ring stands at phase 0).
        if (lag == kLag)
            edgeSteps(count - lag, 1);
        else
            for (t = count - lag; t < count; ++t) {
                V input = {};
                for (int c = 0; c < C; ++c) input[C + c] = double(channels[c][t]);
                partialStep(input, 1);
                for (int c = 0; c < C; ++c) channels[c][t] = S(out[C + c]);
            }
        for (int c = 0; c < C; ++c) {
            storeLane(state, sections[c][0], c);
            storeLane(state, sections[c][1], C + c);
        }
    }
};

template <typename V, int C, typename S>
[[gnu::always_inline]] inline void runCascade(orucLowpass8Section (*sections)[2], S* const* channels, int count)
{
    Cascade<V, C, S> cascade{{}, channels, count < kLag ? count : kLag, {}};
    cascade.run(sections, count);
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
    int i = 0;
    for (; i + 8 <= count; i += 8) {
        samples[i] = S(state.step<0>(double(samples[i])));
        samples[i + 1] = S(state.step<1>(double(samples[i + 1])));
        samples[i + 2] = S(state.step<2>(double(samples[i + 2])));
        samples[i + 3] = S(state.step<3>(double(samples[i + 3])));
        samples[i + 4] = S(state.step<4>(double(samples[i + 4])));
        samples[i + 5] = S(state.step<5>(double(samples[i + 5])));
        samples[i + 6] = S(state.step<6>(double(samples[i + 6])));
        samples[i + 7] = S(state.step<7>(double(samples[i + 7])));
    }
    for (; i < count; ++i) samples[i] = S(state.shiftStep(double(samples[i])));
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
