#include "orucPartitionedFir.h"

#include <algorithm>

#include "oruDecibel.h"
#include "oruSpectralKernels.h"

namespace {

// Σ over k < count of partition k × the input spectrum k blocks older than the newest
// (slots count backwards in a ring of `count`), for packed spectra of 2B values.
template <typename T, int B>
void productSum(T* sum, const T* partitions, const T* inputs, int count, int newest)
{
    constexpr int kN = 2 * B;
    oruSpectralKernels::multiply<T, B>(sum, partitions, inputs + newest * kN);
    for (int k = 1, slot = newest; k < count; ++k) {
        slot = slot + 1 == count ? 0 : slot + 1;
        oruSpectralKernels::multiplyAccumulate<T, B>(sum, partitions + k * kN, inputs + slot * kN);
    }
}

template <typename T>
auto productSumFor(int block) -> void (*)(T*, const T*, const T*, int, int)
{
    switch (block) {
    case 64: return productSum<T, 64>;
    case 128: return productSum<T, 128>;
    case 256: return productSum<T, 256>;
    case 512: return productSum<T, 512>;
    case 1024: return productSum<T, 1024>;
    case 2048: return productSum<T, 2048>;
    default: return productSum<T, 4096>;
    }
}

// Σ a[k]·b[k] over `count` values (a multiple of 8) in eight interleaved partial sums, which
// the compiler keeps in vector registers.
template <typename T>
T dot(const T* __restrict a, const T* __restrict b, int count)
{
    T part[8] = {};
    for (int k = 0; k < count; k += 8)
        for (int j = 0; j < 8; ++j) part[j] += a[k + j] * b[k + j];
    return ((part[0] + part[4]) + (part[1] + part[5])) + ((part[2] + part[6]) + (part[3] + part[7]));
}

}  // namespace

template <typename T, int n>
orucPartitionedFir<T, n>::orucPartitionedFir(const T* const impulse[2], int length)
{
    static_assert(kMaxBlock == 4096, "productSumFor covers the blocks up to kMaxBlock");
    // The levels: each covers taps B … 4B − 1 in three partitions of its block B, the next
    // one starts where it ends with four times the block; the largest takes every tap left.
    for (int first = kHeadTaps, block = kHeadTaps; first < length; block *= kGrowth) {
        Level level;
        level.block = block;
        level.delayBlocks = first / block;
        const int needed = (length - first + block - 1) / block;
        level.partitions = block == kMaxBlock ? needed : std::min(kGrowth - 1, needed);
        first += level.partitions * block;
        m_levels.push_back(std::move(level));
    }
    const int largest = m_levels.empty() ? kHeadTaps : m_levels.back().block;
    m_inputMask = uint64_t(largest) - 1;
    m_ringMask = uint64_t(4 * largest) - 1;
    m_frame.assign(size_t(2 * largest), T(0));
    m_sum.assign(size_t(2 * largest), T(0));

    for (Level& level : m_levels) {
        const int b = level.block, frame = 2 * b;
        level.fft = std::make_unique<FFTReal<T>>(frame);
        level.productSum = productSumFor<T>(b);
        const T scale = T(1) / T(frame);
        for (int c = 0; c < 2; ++c) {
            level.spectra[c].assign(size_t(level.partitions) * size_t(frame), T(0));
            level.inputs[c].assign(size_t(level.partitions) * size_t(frame), T(0));
            for (int k = 0; k < level.partitions; ++k) {
                const int from = (level.delayBlocks + k) * b;
                const int taps = std::clamp(length - from, 0, b);
                std::fill(m_frame.begin(), m_frame.end(), T(0));
                for (int i = 0; i < taps; ++i) m_frame[size_t(i)] = impulse[c][from + i] * scale;
                level.fft->forward(m_frame.data(), level.spectra[c].data() + size_t(k) * size_t(frame));
            }
        }
    }
    for (int c = 0; c < 2; ++c) {
        Channel& ch = m_channels[c];
        ch.headTaps.assign(kHeadTaps, T(0));
        for (int k = 0; k < kHeadTaps; ++k) {
            const int tap = kHeadTaps - 1 - k;
            if (tap < length) ch.headTaps[size_t(k)] = impulse[c][tap];
        }
        ch.headInput.assign(2 * kHeadTaps, T(0));
        ch.input.assign(size_t(m_inputMask + 1), T(0));
        ch.ahead.assign(size_t(m_ringMask + 1), T(0));
    }
}

template <typename T, int n>
void orucPartitionedFir<T, n>::process(T* x, int count, int channel)
{
    Channel& ch = m_channels[channel];
    T* head = ch.headInput.data();
    for (int j = 0; j < count; ++j) {
        const T v = oruFlushDenormal(x[j]);
        ch.input[size_t(ch.count & m_inputMask)] = v;
        head[ch.headPos] = head[ch.headPos + kHeadTaps] = v;
        const T direct = dot(ch.headTaps.data(), head + ch.headPos + 1, kHeadTaps);
        ch.headPos = ch.headPos + 1 == kHeadTaps ? 0 : ch.headPos + 1;
        T& later = ch.ahead[size_t(ch.count & m_ringMask)];
        x[j] = direct + later;
        later = T(0);
        ++ch.count;
        if ((ch.count & uint64_t(kHeadTaps - 1)) == 0) runLevels(ch, channel);
    }
}

template <typename T, int n>
void orucPartitionedFir<T, n>::runLevels(Channel& ch, int channel)
{
    for (Level& level : m_levels) {
        if ((ch.count & uint64_t(level.block - 1)) != 0) break;  // blocks grow: no larger one is due
        runLevel(level, ch, channel);
    }
}

template <typename T, int n>
void orucPartitionedFir<T, n>::runLevel(Level& level, Channel& ch, int channel)
{
    const int b = level.block, frame = 2 * b;
    // The block just completed, zero-padded: it lies whole in the input ring, whose length
    // is a multiple of every block.
    const T* block = ch.input.data() + ((ch.count - uint64_t(b)) & m_inputMask);
    std::copy(block, block + b, m_frame.begin());
    std::fill(m_frame.begin() + b, m_frame.begin() + frame, T(0));
    int& newest = level.newest[channel];
    newest = newest == 0 ? level.partitions - 1 : newest - 1;
    T* inputs = level.inputs[channel].data();
    level.fft->forward(m_frame.data(), inputs + size_t(newest) * size_t(frame));
    level.productSum(m_sum.data(), level.spectra[channel].data(), inputs, level.partitions, newest);
    level.fft->inverse(m_sum.data(), m_frame.data());
    // Input block m (ending at count) meets tap delayBlocks·B at output m·B + delayBlocks·B,
    // which is count + (delayBlocks − 1)·B: never an output already handed out.
    const uint64_t start = ch.count + uint64_t(level.delayBlocks - 1) * uint64_t(b);
    T* ahead = ch.ahead.data();
    const size_t ring = size_t(m_ringMask + 1);
    const size_t at = size_t(start & m_ringMask);
    const size_t first = std::min(size_t(frame), ring - at);
    for (size_t i = 0; i < first; ++i) ahead[at + i] += m_frame[i];
    for (size_t i = first; i < size_t(frame); ++i) ahead[i - first] += m_frame[i];
}

template class orucPartitionedFir<float, 0>;
template class orucPartitionedFir<double, 1>;
