/*
 * Filters sample blocks in place through two parallel chains of all-pass sections in z^-2, giving
 * half the sum of branch A and of branch B delayed by one sample. A design call has to come first:
 * it picks or takes coefficients, rebuilds both chains and clears the delayed sample. The block
 * calls then choose a kernel by section count, channel count and processor, and that kernel runs
 * two consecutive samples per step. Filter state lives in the sections and the delayed branch-B
 * output, per channel, and is written back after each block so the next one continues the stream.
 */
#include "orucHalfbandFilter.h"

#include <cstdint>
#include <type_traits>

#include "oruCpuFeatures.h"

namespace {

// Both branches hold the same number of sections. Unused array entries are zero and are not read,
// because design passes `sections` as the count of each branch.
struct HalfbandDesign {
    int sections;
    double a[6];
    double b[6];
};

// Index: sections - 1. Coefficients first section first.
const HalfbandDesign kFamily0[6] = {
    {1, {0.23647102099689224}, {0.7145421497126001}},
    {2, {0.07986642623635751, 0.5453536510711322}, {0.28382934487410993, 0.8344118914807379}},
    {3, {0.06029739095712437, 0.4125907203610563, 0.7727156537429234},
        {0.21597144456092948, 0.6043586264658363, 0.9238861386532906}},
    {4, {0.03583278843106211, 0.2720401433964576, 0.5720571972357003, 0.827124761997324},
        {0.1340901419430669, 0.4243248712718685, 0.7062921421386394, 0.9415030941737551}},
    {5, {0.02366831419883467, 0.18989476227180174, 0.43157318062118555, 0.6632020224193995, 0.860015542499582},
        {0.09056555904993387, 0.3078575723749043, 0.5516782402507934, 0.7652146863779808, 0.9524772837866754}},
    // Branch B's fourth coefficient is 0.6329609551399348: the value 0.06329609551399348
    // (a lost digit) breaks the rising series and leaves about -4.5 dB of stop band.
    {6, {0.01677466677723562, 0.13902148819717805, 0.3325011117394731, 0.53766105314488, 0.7214184024215805, 0.8821858402078155},
        {0.06501319274445962, 0.23094129990840923, 0.4364942348420355, 0.6329609551399348, 0.8037808679411123, 0.9599687404800694}},
};

// Sorted by size, the coefficients of a row alternate between branches A and B, as in the other
// table. From two sections up they lie closer to 1 than there, which puts the poles nearer the
// unit circle at a quarter of the sample rate: a narrower transition that rings longer.
const HalfbandDesign kFamily1[6] = {
    {1, {0.23647102099689224}, {0.7145421497126001}},
    {2, {0.12073211751675449, 0.6632020224193995}, {0.3903621872345006, 0.890786832653497}},
    {3, {0.1271414136264853, 0.6528245886369117, 0.9176942834328115},
        {0.40056789819445626, 0.8204163891923343, 0.9763114515836773}},
    {4, {0.07711507983241622, 0.4820706250610472, 0.7968204713315797, 0.9412514277740471},
        {0.2659685265210946, 0.6651041532634957, 0.8841015085506159, 0.9820054141886075}},
    {5, {0.051457617441190984, 0.35978656070567017, 0.6725475931034693, 0.8590884928249939, 0.9540209867860787},
        {0.18621906251989334, 0.529951372847964, 0.7810257527489514, 0.9141815687605308, 0.985475023014907}},
    {6, {0.036681502163648017, 0.2746317593794541, 0.5610989697879195, 0.769741833862266, 0.8922608180038789, 0.962094548378084},
        {0.13654762463195771, 0.42313861743656667, 0.6775400499741616, 0.839889624849638, 0.9315419599631839, 0.9878163707328971}},
};


// orucHalfbandFilter::processBlockLanes over `pairs` whole pairs of samples of C channels
// (samples[i] of channel channels[i], C = 1 or 2), K sections in each branch; `delayedOut[c]`
// is the filter's previous branch-B output of channel c.
template <typename T, int K, int C>
__attribute__((always_inline)) inline void lanePairs(orucAllpassChain<T>& branchA, orucAllpassChain<T>& branchB,
                                                     T* delayedOut, T* const* samples, int pairs, const int* channels)
{
    // Lanes, four per channel: branch A's even and odd sample, branch B's even and odd sample
    // of one pair. A section in z^-2 steps the even sample with the even sample of the previous
    // pair and the odd one with the odd one, so the lanes never mix; each lane computes exactly
    // the scalar step (no contraction into fused multiply-adds, the same flush). A second
    // channel fills the next four lanes: the same steps, side by side.
    typedef T Lanes __attribute__((vector_size(4 * C * sizeof(T))));
    using Word = std::conditional_t<sizeof(T) == 4, int32_t, int64_t>;
    // The integers have the width of T, so a lane comparison yields a mask that covers exactly one
    // sample.
    typedef Word Bits __attribute__((vector_size(4 * C * sizeof(T))));
    const T tiny = sizeof(T) == sizeof(float) ? T(std::numeric_limits<float>::min()) : T(0x1p-1021);
    const Lanes tinyLanes = Lanes{} + tiny;
    // All bits but the sign, so the AND below yields the absolute value.
    const Bits magnitude = Bits{} + Word(sizeof(T) == 4 ? 0x7FFFFFFFll : 0x7FFFFFFFFFFFFFFFll);
    Lanes k[K], lastIn[K], lastOut[K];  // per section pair: coefficients, the previous pair's inputs and outputs
    for (int j = 0; j < K; ++j) {
        const orucAllpassSection<T>& a = branchA.section(j);
        const orucAllpassSection<T>& b = branchB.section(j);
        for (int i = 0; i < C; ++i) {
            const int c = channels[i], l = 4 * i;
            k[j][l] = a.a, k[j][l + 1] = a.a, k[j][l + 2] = b.a, k[j][l + 3] = b.a;
            // The state is stored newest first. The coming even sample needs the value two samples
            // back, which is x1, and the odd one needs x0.
            lastIn[j][l] = a.x1[c], lastIn[j][l + 1] = a.x0[c], lastIn[j][l + 2] = b.x1[c], lastIn[j][l + 3] = b.x0[c];
            lastOut[j][l] = a.y1[c], lastOut[j][l + 1] = a.y0[c], lastOut[j][l + 2] = b.y1[c], lastOut[j][l + 3] = b.y0[c];
        }
    }
    // Starting from the loaded state makes this right even when only one pair runs: the entry
    // three back is then the old x0.
    Lanes olderIn[K], olderOut[K];  // the entries three samples back, for the state kept at the end
    for (int j = 0; j < K; ++j) {
        olderIn[j] = lastIn[j];
        olderOut[j] = lastOut[j];
    }
    T delayedB[C];
    for (int i = 0; i < C; ++i) delayedB[i] = delayedOut[channels[i]];
    for (int m = 0; m < pairs; ++m) {
        Lanes v;
        if constexpr (C == 1) {
            const T* x = samples[0] + 2 * m;
            v = Lanes{x[0], x[1], x[0], x[1]};
        } else {
            const T* x = samples[0] + 2 * m;
            const T* y = samples[1] + 2 * m;
            v = Lanes{x[0], x[1], x[0], x[1], y[0], y[1], y[0], y[1]};
        }
#pragma GCC unroll 6
        for (int j = 0; j < K; ++j) {
            // One multiply per all-pass step: y[n] = a * (x[n] - y[n-2]) + x[n-2]. With a = 0.5
            // and a single 1 in a lane, successive pairs give 0.5, then 0.5 * (0 - 0.5) + 1 =
            // 0.75, then 0.5 * (0 - 0.75) + 0 = -0.375.
            Lanes o = k[j] * (v - lastOut[j]) + lastIn[j];
            const Bits bits = (Bits)o;
            const Lanes size = (Lanes)(bits & magnitude);
            // Outputs below the threshold become +0, so a decaying tail does not linger in slow
            // denormal arithmetic through the feedback. A NaN compares false and passes unchanged.
            o = (Lanes)(bits & ~(Bits)(size < tinyLanes));
            olderIn[j] = lastIn[j];
            olderOut[j] = lastOut[j];
            lastIn[j] = v;
            lastOut[j] = o;
            // The output feeds the next section within the same pair, so the sections must run in
            // order.
            v = o;
        }
        for (int i = 0; i < C; ++i) {
            T* x = samples[i] + 2 * m;
            const int l = 4 * i;
            // The even output takes branch B from the previous pair's odd sample, the odd output
            // takes it from this pair's even sample. A constant 1 settles at 0.5 * (1 + 1) = 1; an
            // alternating +1, -1 cancels to 0, because the delay flips branch B's sign.
            x[0] = T(0.5) * (v[l] + delayedB[i]);
            x[1] = T(0.5) * (v[l + 1] + v[l + 2]);
            delayedB[i] = v[l + 3];
        }
    }
    for (int i = 0; i < C; ++i) delayedOut[channels[i]] = delayedB[i];
    // With no pair run, the write-back below would put x0 into x2 and y0 into y2.
    if (pairs == 0) return;
    for (int j = 0; j < K; ++j) {
        for (int i = 0; i < C; ++i) {
            const int c = channels[i];
            for (int branch = 0; branch < 2; ++branch) {
                orucAllpassSection<T>& s = branch == 0 ? branchA.section(j) : branchB.section(j);
                const int even = 4 * i + 2 * branch, odd = even + 1;
                // After the pair (2m, 2m + 1), x0 is sample 2m + 1, x1 is 2m and x2 is 2m - 1, the
                // odd sample of the pair before. The order holds for a next block of either
                // parity.
                s.x0[c] = lastIn[j][odd], s.x1[c] = lastIn[j][even], s.x2[c] = olderIn[j][odd];
                s.y0[c] = lastOut[j][odd], s.y1[c] = lastOut[j][even], s.y2[c] = olderOut[j][odd];
            }
        }
    }
}

// The inlined body is compiled here under this function's own attributes, so both kernels share
// one source. Call it only when oruHasAvx2() is true.
template <typename T, int K, int C>
ORU_KERNEL_AVX2 void lanePairsAvx2(orucAllpassChain<T>& a, orucAllpassChain<T>& b, T* delayed, T* const* samples,
                                   int pairs, const int* channels)
{
    lanePairs<T, K, C>(a, b, delayed, samples, pairs, channels);
}

template <typename T, int K, int C>
void lanePairsGeneric(orucAllpassChain<T>& a, orucAllpassChain<T>& b, T* delayed, T* const* samples, int pairs,
                      const int* channels)
{
    lanePairs<T, K, C>(a, b, delayed, samples, pairs, channels);
}

constexpr int kBothChannels[2] = {0, 1};

}  // namespace

// The new array is allocated before the old one is deleted, so a failed allocation leaves the
// chain as it was. A count of zero or less leaves an empty chain. No lock is taken: it must not
// overlap processing.
template <typename T>
void orucAllpassChain<T>::build(const double* coefficients, int count)
{
    if (count < 0) count = 0;
    orucAllpassSection<T>* sections = count > 0 ? new orucAllpassSection<T>[count] : nullptr;
    for (int i = 0; i < count; ++i) sections[i].a = static_cast<T>(coefficients[i]);
    delete[] m_pSections;
    m_pSections = sections;
    m_iCount = count;
}

template <typename T, int n>
void orucHalfbandFilter<T, n>::design(int order, int family)
{
    // Even orders from 4 to 12 give half as many sections per branch, so 8 gives 4 and table row
    // 3. Other orders fall back to one section, which keeps the index within the table.
    int sections = 1;
    switch (order) {
    case 4: case 6: case 8: case 10: case 12: sections = order / 2; break;
    default: break;
    }
    const HalfbandDesign& d = (family == 1 ? kFamily1 : kFamily0)[sections - 1];
    designFromCoefficients(d.a, d.sections, d.b, d.sections);
}

template <typename T, int n>
void orucHalfbandFilter<T, n>::designFromCoefficients(const double* branchA, int countA, const double* branchB, int countB)
{
    auto clampCount = [](int c) { return c < 0 ? 0 : (c > kMaxSections ? kMaxSections : c); };
    m_branchA.build(branchA, clampCount(countA));
    m_branchB.build(branchB, clampCount(countB));
    // The held sample came from the old branch B and would leak into the first output of the new
    // design.
    m_fDelayedB[0] = m_fDelayedB[1] = 0;
}

template <typename T, int n>
template <int C>
void orucHalfbandFilter<T, n>::lanesBlock(T* const* samples, int count, const int* channels, bool avx2)
{
    const int sections = m_branchA.sectionCount();
    // The lanes step both branches together and need equal section counts; otherwise the scalar
    // path filters each channel.
    if (sections != m_branchB.sectionCount() || sections < 1 || sections > kMaxSections) {
        for (int i = 0; i < C; ++i) processBlock(samples[i], count, channels[i]);
        return;
    }
    const int pairs = count / 2;
    switch (sections) {
// Turns the run-time section count into a template argument, giving each kernel fixed loop bounds.
#define ORUC_HALFBAND_LANES(K)                                                                          \
    case K:                                                                                            \
        if (avx2)                                                                                      \
            lanePairsAvx2<T, K, C>(m_branchA, m_branchB, m_fDelayedB, samples, pairs, channels);       \
        else                                                                                           \
            lanePairsGeneric<T, K, C>(m_branchA, m_branchB, m_fDelayedB, samples, pairs, channels);    \
        break;
        ORUC_HALFBAND_LANES(1)
        ORUC_HALFBAND_LANES(2)
        ORUC_HALFBAND_LANES(3)
        ORUC_HALFBAND_LANES(4)
        ORUC_HALFBAND_LANES(5)
        ORUC_HALFBAND_LANES(6)
#undef ORUC_HALFBAND_LANES
    default: break;
    }
    // processBlock gives any split of a stream the same values: the odd last sample on its own.
    if (count & 1)
        for (int i = 0; i < C; ++i) processBlock(samples[i] + count - 1, 1, channels[i]);
}

template <typename T, int n>
void orucHalfbandFilter<T, n>::processBlockLanes(T* samples, int count, int channel)
{
    if (count <= 0 || channel < 0 || channel > 1) return;
    lanesBlock<1>(&samples, count, &channel, oruHasAvx2());
}

template <typename T, int n>
void orucHalfbandFilter<T, n>::processBlockLanesGeneric(T* samples, int count, int channel)
{
    if (count <= 0 || channel < 0 || channel > 1) return;
    lanesBlock<1>(&samples, count, &channel, false);
}

// Both channels advance by the same count, so each buffer must hold `count` samples; samples[0]
// uses the state of channel 0 and samples[1] that of channel 1.
template <typename T, int n>
void orucHalfbandFilter<T, n>::processBlockLanesPair(T* const samples[2], int count)
{
    if (count <= 0) return;
    lanesBlock<2>(samples, count, kBothChannels, oruHasAvx2());
}

template <typename T, int n>
void orucHalfbandFilter<T, n>::processBlockLanesPairGeneric(T* const samples[2], int count)
{
    if (count <= 0) return;
    lanesBlock<2>(samples, count, kBothChannels, false);
}

template class orucAllpassChain<float>;
template class orucAllpassChain<double>;
// The member definitions are in this source file, so another type and number pair needs its own
// line here to link.
template class orucHalfbandFilter<float, 0>;
template class orucHalfbandFilter<double, 1>;
