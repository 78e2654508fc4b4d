#pragma once
// Zero-latency partitioned convolution of one or two channels with a long impulse: the same
// output, to rounding, as the direct-form FIR y[t] = Σ h[m]·x[t − m] (inputs before the first
// sample count as 0), at a cost per sample that grows with the logarithm of the length
// instead of the length.
//
// Method (non-uniform partitioned convolution with a direct head, e.g. Gardner, "Efficient
// convolution without input-output delay", JAES 1995; Wefers, "Partitioned convolution
// algorithms for real-time auralization", 2015): taps 0 … D−1 (D = kHeadTaps) run as a direct
// inner product per sample; the rest of the impulse is cut into partitions that grow fourfold
// further into the tail, each level a uniformly partitioned overlap-add convolution:
//   level i: block B = D·4^i (64, 256, 1024, 4096), taps B … 4B−1 in 3 partitions, starting
//   one block after its input; the level of block kMaxBlock takes every remaining tap.
// Four times the block per level (rather than twice) halves the number of levels and with
// them the transforms per sample: 15–60 % less CPU for 2205 … 100,000 taps in the benchmark.
// A level transforms each completed block of B inputs (zero-padded to 2B), multiplies the
// newest P input spectra with its P partition spectra (the shared spectral core), transforms
// the sum back and adds the 2B results into an accumulator ring ahead of the output. Levels
// run when the channel's sample count crosses a multiple of their block, never on the
// caller's block boundaries, so any split of the input gives bit-identical output, and a
// level's result is due no earlier than the sample after its input block: no latency.
//
// Sizes: D = 64, blocks 64, 256, 1024, 4096, transforms 128 … 8192 (one FFTReal per size).
// Memory per channel ≈ 4 × taps + 5 × kMaxBlock values; all of it allocated, and every
// partition transformed, by the constructor.
//
// Threads: construction on the loading thread (allocates, builds FFT plans); process on the
// audio thread, never allocating, locking or logging. Instantiated for <float, 0> and
// <double, 1>.
#include <cstdint>
#include <memory>
#include <vector>

#include "FFTReal.h"

template <typename T, int n>
class orucPartitionedFir {
public:
    static constexpr int kHeadTaps = 64;    // taps of the direct head; also the smallest block
    static constexpr int kMaxBlock = 4096;  // largest partition, samples
    static constexpr int kGrowth = 4;       // each level's block over the previous one's

    // `impulse[c]`: channel c's `length` taps in time order (tap 0 first); length ≥ 1.
    // Throws std::bad_alloc when memory runs out.
    orucPartitionedFir(const T* const impulse[2], int length);
    orucPartitionedFir(const orucPartitionedFir&) = delete;
    orucPartitionedFir& operator=(const orucPartitionedFir&) = delete;

    // Audio thread: replaces `count` samples of `channel` (0 or 1) by the convolution of the
    // channel's input so far (each input flushed of denormals first).
    void process(T* samples, int count, int channel);

    // The levels' blocks, for tests and diagnostics.
    int levelCount() const { return int(m_levels.size()); }
    int levelBlock(int level) const { return m_levels[size_t(level)].block; }
    int levelPartitions(int level) const { return m_levels[size_t(level)].partitions; }

private:
    using ProductSum = void (*)(T* sum, const T* partitions, const T* inputs, int count, int newest);
    struct Level {
        int block = 0;                   // B, samples; a power of two
        int delayBlocks = 0;             // first tap of the level / B (1: each level starts at B)
        int partitions = 0;              // P
        std::unique_ptr<FFTReal<T>> fft; // transform of 2B samples
        ProductSum productSum = nullptr; // spectral core for this B
        std::vector<T> spectra[2];       // per channel P·2B values: partition k at 2Bk, scaled by 1/2B
        std::vector<T> inputs[2];        // per channel P·2B values: the spectra of the last P input blocks
        int newest[2] = {0, 0};          // slot of the newest input spectrum, 0 … P−1
    };
    struct Channel {
        std::vector<T> headTaps;   // D taps, time-reversed (the newest input meets tap 0)
        std::vector<T> headInput;  // 2D values: the last D inputs, written twice for one window
        int headPos = 0;           // next write index into headInput, 0 … D−1
        std::vector<T> input;      // inputMask + 1 values: the latest inputs, by sample count
        std::vector<T> ahead;      // ringMask + 1 values: levels' results by output sample count
        uint64_t count = 0;        // samples processed
    };
    void runLevels(Channel& ch, int channel);
    void runLevel(Level& level, Channel& ch, int channel);

    std::vector<Level> m_levels;
    Channel m_channels[2];
    std::vector<T> m_frame;     // 2 × kMaxBlock values: the zero-padded block, then the result
    std::vector<T> m_sum;       // 2 × kMaxBlock values: the summed products
    uint64_t m_inputMask = 0;   // input ring length − 1 (ring of the largest block)
    uint64_t m_ringMask = 0;    // accumulator ring length − 1 (four largest blocks)
};

extern template class orucPartitionedFir<float, 0>;
extern template class orucPartitionedFir<double, 1>;
