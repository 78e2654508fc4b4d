#include "orucPartitionedFir.h"

#include <algorithm>
#include <cstring>
#include <type_traits>

#include "oruDecibel.h"
#include "oruSpectralKernels.h"

namespace {

// Σ over k in [from, to) of partition k × the input spectrum k blocks older than the newest
// (slots count backwards in a ring of `count`), for packed spectra of 2B values; the term k = 0
// sets the sum, so a block's products may run in several calls, in order.
template <typename T, int B>
void productSum(T* sum, const T* partitions, const T* inputs, int count, int newest, int from, int to)
{
    constexpr int kN = 2 * B;
    int slot = newest + from;
    if (slot >= count) slot -= count;
    const auto next = [count](int at) { return at + 1 == count ? 0 : at + 1; };
    for (int k = from; k < to;) {
        if (k == 0) {
            oruSpectralKernels::multiply<T, B>(sum, partitions, inputs + slot * kN);
        } else if (k + 1 < to) {
            // Two terms a pass: the same sums, the running sum read and written once.
            const int second = next(slot);
            oruSpectralKernels::multiplyAccumulatePair<T, B>(sum, partitions + k * kN, inputs + slot * kN,
                                                             partitions + (k + 1) * kN, inputs + second * kN);
            slot = second;
            ++k;
        } else {
            oruSpectralKernels::multiplyAccumulate<T, B>(sum, partitions + k * kN, inputs + slot * kN);
        }
        slot = next(slot);
        ++k;
    }
}

// productSum for two channels in one pass; `Shared`: both read channel 0's partitions.
template <typename T, int B, bool Shared>
void productSumBoth(T* const sum[2], const T* const partitions[2], const T* const inputs[2], int count,
                    const int newest[2], int from, int to)
{
    constexpr int kN = 2 * B;
    int slot[2];
    for (int c = 0; c < 2; ++c) slot[c] = newest[c] + from >= count ? newest[c] + from - count : newest[c] + from;
    const auto next = [count](int at) { return at + 1 == count ? 0 : at + 1; };
    const T* const h0 = partitions[0];
    const T* const h1 = partitions[Shared ? 0 : 1];
    const auto in = [&inputs](int c, int at) { return inputs[c] + at * kN; };
    for (int k = from; k < to;) {
        if (k == 0) {
            oruSpectralKernels::multiplyBoth<T, B, Shared>(sum[0], sum[1], h0, in(0, slot[0]), h1, in(1, slot[1]));
        } else if (k + 1 < to) {
            const int second[2] = {next(slot[0]), next(slot[1])};
            oruSpectralKernels::multiplyAccumulatePairBoth<T, B, Shared>(
                sum[0], sum[1], h0 + k * kN, in(0, slot[0]), h0 + (k + 1) * kN, in(0, second[0]), h1 + k * kN,
                in(1, slot[1]), h1 + (k + 1) * kN, in(1, second[1]));
            slot[0] = second[0];
            slot[1] = second[1];
            ++k;
        } else {
            oruSpectralKernels::multiplyAccumulateBoth<T, B, Shared>(sum[0], sum[1], h0 + k * kN, in(0, slot[0]),
                                                                     h1 + k * kN, in(1, slot[1]));
        }
        slot[0] = next(slot[0]);
        slot[1] = next(slot[1]);
        ++k;
    }
}

// The ticks of each level's work, counted from the tick its input block completes: level 0
// all at once (its result is due at once); the others transform forward a few ticks in and
// back just before their result is due (B / 64 ticks: 4, 16, 64, 256). The forward and inverse
// ticks fall on distinct residues (level 1: 2, 0 mod 4; level 2: 3, 15 mod 16; level 3: 1,
// 13 mod 16, both 1 mod 4; level 4: 5, 59 mod 64, 5, 11 mod 16, 1, 3 mod 4), so no two levels
// transform in the same tick.
constexpr int kForwardTick[] = {0, 2, 3, 1, 5};
constexpr int kInverseTick[] = {0, 4, 15, 61, 251};

// The partitions whose products fall due at `tick`: spread evenly over the ticks between the
// two transforms, or all with the forward transform where none lie between.
void productsAt(int tick, int forward, int inverse, int partitions, int& from, int& to)
{
    from = to = 0;
    if (inverse - forward < 2) {
        if (tick == forward) to = partitions;
        return;
    }
    if (tick <= forward || tick >= inverse) return;
    const int span = inverse - forward - 1, k = tick - forward - 1;
    from = partitions * k / span;
    to = partitions * (k + 1) / span;
}

template <typename T>
auto productSumFor(int block) -> void (*)(T*, const T*, const T*, int, int, int, int)
{
    switch (block) {
    case 64: return productSum<T, 64>;
    case 128: return productSum<T, 128>;
    case 256: return productSum<T, 256>;
    case 512: return productSum<T, 512>;
    case 1024: return productSum<T, 1024>;
    case 2048: return productSum<T, 2048>;
    case 4096: return productSum<T, 4096>;
    case 8192: return productSum<T, 8192>;
    default: return productSum<T, 16384>;
    }
}

template <typename T, bool Shared>
auto productSumBothFor(int block) -> void (*)(T* const*, const T* const*, const T* const*, int, const int*, int, int)
{
    switch (block) {
    case 64: return productSumBoth<T, 64, Shared>;
    case 128: return productSumBoth<T, 128, Shared>;
    case 256: return productSumBoth<T, 256, Shared>;
    case 512: return productSumBoth<T, 512, Shared>;
    case 1024: return productSumBoth<T, 1024, Shared>;
    case 2048: return productSumBoth<T, 2048, Shared>;
    case 4096: return productSumBoth<T, 4096, Shared>;
    case 8192: return productSumBoth<T, 8192, Shared>;
    default: return productSumBoth<T, 16384, Shared>;
    }
}

// target[i] += add[i] for i < count (no overlap between the two), a vector at a time: the
// compiler leaves a loop of unknown length as it is.
template <typename T>
void addRun(T* __restrict target, const T* __restrict add, size_t count)
{
    typedef T W __attribute__((vector_size(32)));
    constexpr size_t kLanes = sizeof(W) / sizeof(T);
    size_t i = 0;
    for (; i + kLanes <= count; i += kLanes) {
        W sum, term;
        std::memcpy(&sum, target + i, sizeof sum);
        std::memcpy(&term, add + i, sizeof term);
        sum += term;
        std::memcpy(target + i, &sum, sizeof sum);
    }
    for (; i < count; ++i) target[i] += add[i];
}

}  // namespace

template <typename T, int n>
auto orucPartitionedFir<T, n>::planLevels(int length) -> std::vector<Level>
{
    static_assert(kMaxBlock == 16384, "productSumFor and the tick tables cover the blocks up to kMaxBlock");
    static_assert(kHeadTaps * 256 == kMaxBlock && kGrowth == 4, "the tick tables are laid out for five levels");
    // The levels: the smallest starts right after the head, every larger one at twice its
    // block (one block of slack for its spread work) and ends where the next one starts
    // (8B); the largest takes every tap left.
    // A level also takes a short rest (at most kSpillPartitions of its own blocks past its end):
    // a few more products cost less than the transforms of one more level.
    std::vector<Level> levels;
    for (int first = kHeadTaps, block = kHeadTaps, index = 0; first < length; block *= kGrowth, ++index) {
        Level level;
        level.block = block;
        level.delayBlocks = first / block;
        const int normalEnd = 2 * kGrowth * block;
        const int spill = block * kGrowth == kMaxBlock ? kLargeSpillPartitions : kSpillPartitions;
        const bool last = block == kMaxBlock || length - normalEnd <= spill * block;
        const int end = last ? length : normalEnd;
        level.partitions = (end - first + block - 1) / block;
        level.forwardTick = kForwardTick[index];
        level.inverseTick = kInverseTick[index];
        first += level.partitions * block;
        levels.push_back(std::move(level));
    }
    return levels;
}

template <typename T, int n>
auto orucPartitionedFir<T, n>::makeKernel(const T* const impulse[2], int length) -> std::shared_ptr<const Kernel>
{
    auto kernel = std::make_shared<Kernel>();
    kernel->length = length;
    const std::vector<Level> levels = planLevels(length);
    std::vector<T> frameBuffer;
    for (const Level& level : levels) {
        const int b = level.block, frame = 2 * b;
        FFTReal<T> fft(frame);
        frameBuffer.assign(size_t(frame), T(0));
        typename Kernel::Level& made = kernel->levels.emplace_back();
        const T scale = T(1) / T(frame);
        for (int c = 0; c < 2; ++c) {
            made.spectra[c].assign(size_t(level.partitions) * size_t(frame), T(0));
            for (int k = 0; k < level.partitions; ++k) {
                const int from = (level.delayBlocks + k) * b;
                const int taps = std::clamp(length - from, 0, b);
                std::fill(frameBuffer.begin(), frameBuffer.end(), T(0));
                for (int i = 0; i < taps; ++i) frameBuffer[size_t(i)] = impulse[c][from + i] * scale;
                fft.forward(frameBuffer.data(), made.spectra[c].data() + size_t(k) * size_t(frame));
            }
        }
        const auto zero = [](const std::vector<T>& v) { return std::all_of(v.begin(), v.end(), [](T x) { return x == T(0); }); };
        made.silent = zero(made.spectra[0]) && zero(made.spectra[1]);
        if (made.spectra[0] == made.spectra[1]) made.spectra[1] = std::vector<T>();  // channel 1 reads channel 0's
    }
    for (int c = 0; c < 2; ++c) {
        std::vector<T>& taps = kernel->headTaps[c];
        taps.assign(kHeadTaps, T(0));
        for (int k = 0; k < kHeadTaps; ++k) {
            const int tap = kHeadTaps - 1 - k;
            if (tap < length) taps[size_t(k)] = impulse[c][tap];
        }
        kernel->silentHead[c] = std::all_of(taps.begin(), taps.end(), [](T x) { return x == T(0); });
    }
    return kernel;
}

template <typename T, int n>
orucPartitionedFir<T, n>::orucPartitionedFir(std::shared_ptr<const Kernel> kernel)
    : m_kernel(std::move(kernel)), m_levels(planLevels(m_kernel->length))
{
    const int largest = m_levels.empty() ? kHeadTaps : m_levels.back().block;
    m_inputMask = uint64_t(2 * largest) - 1;
    m_ringMask = uint64_t(4 * largest) - 1;
    m_frame.assign(size_t(2 * largest), T(0));

    for (size_t index = 0; index < m_levels.size(); ++index) {
        Level& level = m_levels[index];
        const typename Kernel::Level& made = m_kernel->levels[index];
        const int b = level.block, frame = 2 * b;
        level.fft = std::make_unique<FFTReal<T>>(frame);
        level.productSum = productSumFor<T>(b);
        for (int c = 0; c < 2; ++c) {
            level.inputs[c].assign(size_t(level.partitions) * size_t(frame), T(0));
            level.sum[c].assign(size_t(frame), T(0));
        }
        const bool shared = made.spectra[1].empty();
        level.spectra[0] = made.spectra[0].data();
        level.spectra[1] = shared ? made.spectra[0].data() : made.spectra[1].data();
        level.silent = made.silent;
        level.productSumBoth = shared ? productSumBothFor<T, true>(b) : productSumBothFor<T, false>(b);
    }
    for (int c = 0; c < 2; ++c) {
        Channel& ch = m_channels[c];
        ch.headTaps = m_kernel->headTaps[c].data();
        ch.silentHead = m_kernel->silentHead[c];
        ch.headInput.assign(size_t(kHeadWindow), T(0));
        ch.input.assign(size_t(m_inputMask + 1), T(0));
        ch.ahead.assign(size_t(m_ringMask + 1), T(0));
    }
}

template <typename T, int n>
template <int L>
inline void orucPartitionedFir<T, n>::processRun(T* const* x, const int* channels, int count)
{
    Channel* chs[L];
    for (int c = 0; c < L; ++c) chs[c] = &m_channels[channels[c]];
    for (int j = 0; j < count;) {
        // The samples up to the next tick: the levels' results they meet are all in the ring.
        const int run = std::min(kHeadTaps - int(chs[0]->count & uint64_t(kHeadTaps - 1)), count - j);
        for (int c = 0; c < L; ++c) headRun(*chs[c], x[c] + j, run);
        j += run;
        if ((chs[0]->count & uint64_t(kHeadTaps - 1)) == 0)
            runLevels(chs, channels, L);
    }
}

template <typename T, int n>
inline void orucPartitionedFir<T, n>::headRun(Channel& ch, T* x, int run)
{
    typedef T Outputs __attribute__((vector_size(32)));
    using Word = std::conditional_t<sizeof(T) == 4, int32_t, int64_t>;
    typedef Word Bits __attribute__((vector_size(32)));
    constexpr int kLanes = int(sizeof(Outputs) / sizeof(T));
    const Bits exponent = Bits{} + Word(sizeof(T) == 4 ? 0x7F800000ll : 0x7FE0000000000000ll);
    // A run ends at or before the next tick and both rings hold whole ticks, so its places in
    // them follow one another.
    const size_t inputAt = size_t(ch.count & m_inputMask), aheadAt = size_t(ch.count & m_ringMask);
    // The window of output i is w[i … i + D − 1], oldest first, its newest input at w[i + D − 1].
    T* const w = ch.headInput.data();
    {
        T* in = ch.input.data() + inputAt;
        T* newest = w + (kHeadTaps - 1);
        int i = 0;
        for (; i + kLanes <= run; i += kLanes) {
            // oruFlushDenormal on every lane, without a branch.
            Bits v;
            std::memcpy(&v, x + i, sizeof v);
            v &= (v & exponent) != 0;
            std::memcpy(in + i, &v, sizeof v);
            std::memcpy(newest + i, &v, sizeof v);
        }
        for (; i < run; ++i) in[i] = newest[i] = oruFlushDenormal(x[i]);
    }
    // Each output is the inner product of the taps with its window in eight partial sums (tap k
    // in sum k mod 8, in tap order) and one fixed tree over them; the outputs of a run go side
    // by side in the lanes of a vector, reading windows the loop above wrote whole, so no load
    // waits on the store of the sample before it. The eight sums, a window and a tap fill the
    // registers (two channels' sums at once would not: the compiler kept half of them on the
    // stack), so two channels take their heads one after the other.
    const T* const taps = ch.headTaps;
    T* const later = ch.ahead.data() + aheadAt;
    if (ch.silentHead) {
        std::copy(later, later + run, x);
        std::fill(later, later + run, T(0));
    } else {
        for (int i0 = 0; i0 < run; i0 += kLanes) {
            const int last = std::min(kLanes, run - i0);
            Outputs part[8] = {};
#pragma GCC unroll 64
            for (int k = 0; k < kHeadTaps; ++k) {
                Outputs window;
                std::memcpy(&window, w + i0 + k, sizeof window);
                part[k % 8] += taps[k] * window;
            }
            const Outputs direct = ((part[0] + part[4]) + (part[1] + part[5])) + ((part[2] + part[6]) + (part[3] + part[7]));
            T* const y = x + i0;
            T* const ahead = later + i0;
            if (last == kLanes) {
                Outputs sum;
                std::memcpy(&sum, ahead, sizeof sum);
                sum = direct + sum;
                std::memcpy(y, &sum, sizeof sum);
                const Outputs zero = {};
                std::memcpy(ahead, &zero, sizeof zero);
            } else {
                for (int i = 0; i < last; ++i) y[i] = direct[i] + ahead[i];
                std::fill(ahead, ahead + last, T(0));
            }
        }
    }
    // The last D − 1 inputs lead the window of the next run.
    std::memmove(w, w + run, sizeof(T) * size_t(kHeadTaps - 1));
    ch.count += uint64_t(run);
}

template <typename T, int n>
void orucPartitionedFir<T, n>::processAvx2(T* x, int count, int channel)
{
    processRun<1>(&x, &channel, count);
}

template <typename T, int n>
void orucPartitionedFir<T, n>::processGeneric(T* x, int count, int channel)
{
    processRun<1>(&x, &channel, count);
}

template <typename T, int n>
void orucPartitionedFir<T, n>::process(T* x, int count, int channel)
{
    if (oruHasAvx2())
        processAvx2(x, count, channel);
    else
        processGeneric(x, count, channel);
}

namespace {
constexpr int kBothChannels[2] = {0, 1};
}  // namespace

template <typename T, int n>
void orucPartitionedFir<T, n>::processPairAvx2(T* const x[2], int count)
{
    processRun<2>(x, kBothChannels, count);
}

template <typename T, int n>
void orucPartitionedFir<T, n>::processPairGeneric(T* const x[2], int count)
{
    if (m_channels[0].count != m_channels[1].count) {
        processGeneric(x[0], count, 0);
        processGeneric(x[1], count, 1);
        return;
    }
    processRun<2>(x, kBothChannels, count);
}

template <typename T, int n>
void orucPartitionedFir<T, n>::processPair(T* const x[2], int count)
{
    if (!oruHasAvx2()) return processPairGeneric(x, count);
    if (m_channels[0].count != m_channels[1].count) {
        processAvx2(x[0], count, 0);
        processAvx2(x[1], count, 1);
        return;
    }
    processPairAvx2(x, count);
}

template <typename T, int n>
void orucPartitionedFir<T, n>::runLevels(Channel* const* chs, const int* channels, int count)
{
    // Every channel at the same sample count: a level's work for each in turn, so the second
    // finds the partitions the first has just read in the cache.
    const uint64_t tickCount = chs[0]->count / uint64_t(kHeadTaps);
    for (Level& level : m_levels) {
        if (level.silent) continue;
        const int ticks = level.block / kHeadTaps;
        const int tick = int(tickCount & uint64_t(ticks - 1));
        const uint64_t end = chs[0]->count - uint64_t(tick) * uint64_t(kHeadTaps);
        // On a block boundary the block before finishes (its last tick) before the new one starts.
        if (count == 2) {
            // Both channels (a pair is always channel 0, then 1) in one pass over the partitions.
            if (tick == 0) runTickBoth(level, end - uint64_t(level.block), ticks);
            runTickBoth(level, end, tick);
            continue;
        }
        for (int c = 0; c < count; ++c) {
            if (tick == 0) runTick(level, channels[c], end - uint64_t(level.block), ticks);
            runTick(level, channels[c], end, tick);
        }
    }
}

template <typename T, int n>
void orucPartitionedFir<T, n>::runTickBoth(Level& level, uint64_t end, int tick)
{
    if (tick == level.forwardTick)
        for (int c = 0; c < 2; ++c) forwardBlock(level, c, end);
    int from = 0, to = 0;
    productsAt(tick, level.forwardTick, level.inverseTick, level.partitions, from, to);
    if (from < to) {
        T* const sum[2] = {level.sum[0].data(), level.sum[1].data()};
        const T* const partitions[2] = {level.partitionsOf(0), level.partitionsOf(1)};
        const T* const inputs[2] = {level.inputs[0].data(), level.inputs[1].data()};
        level.productSumBoth(sum, partitions, inputs, level.partitions, level.newest, from, to);
    }
    if (tick != level.inverseTick) return;
    for (int c = 0; c < 2; ++c) inverseBlock(level, c, end);
}

template <typename T, int n>
void orucPartitionedFir<T, n>::forwardBlock(Level& level, int channel, uint64_t end)
{
    // The block that ended at `end`, zero-padded: it lies whole in the input ring, whose
    // length is a multiple of every block and leaves room for the ticks since it ended.
    const int b = level.block, frame = 2 * b;
    const T* block = m_channels[channel].input.data() + ((end - uint64_t(b)) & m_inputMask);
    std::copy(block, block + b, m_frame.begin());
    std::fill(m_frame.begin() + b, m_frame.begin() + frame, T(0));
    int& newest = level.newest[channel];
    newest = newest == 0 ? level.partitions - 1 : newest - 1;
    level.fft->forward(m_frame.data(), level.inputs[channel].data() + size_t(newest) * size_t(frame));
}

template <typename T, int n>
void orucPartitionedFir<T, n>::inverseBlock(Level& level, int channel, uint64_t end)
{
    const int b = level.block, frame = 2 * b;
    level.fft->inverse(level.sum[channel].data(), m_frame.data());
    // Input block m (ending at `end`) meets tap delayBlocks·B at output end + (delayBlocks − 1)·B:
    // for level 0 the next output, for the others one block later, when this tick is past.
    const uint64_t start = end + uint64_t(level.delayBlocks - 1) * uint64_t(b);
    T* ahead = m_channels[channel].ahead.data();
    const size_t ring = size_t(m_ringMask + 1);
    const size_t at = size_t(start & m_ringMask);
    const size_t first = std::min(size_t(frame), ring - at);
    addRun(ahead + at, m_frame.data(), first);
    addRun(ahead, m_frame.data() + first, size_t(frame) - first);
}

template <typename T, int n>
void orucPartitionedFir<T, n>::runTick(Level& level, int channel, uint64_t end, int tick)
{
    if (tick == level.forwardTick) forwardBlock(level, channel, end);
    int from = 0, to = 0;
    productsAt(tick, level.forwardTick, level.inverseTick, level.partitions, from, to);
    if (from < to)
        level.productSum(level.sum[channel].data(), level.partitionsOf(channel), level.inputs[channel].data(),
                         level.partitions, level.newest[channel], from, to);
    if (tick == level.inverseTick) inverseBlock(level, channel, end);
}

template class orucPartitionedFir<float, 0>;
template class orucPartitionedFir<double, 1>;
