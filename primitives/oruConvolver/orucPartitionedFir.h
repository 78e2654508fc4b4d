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
//   level 0: block 64, taps 64 … 511 in 7 partitions, starting one block after its input;
//   level i ≥ 1: block B = 64·4^i (256, 1024, 4096, 16384), taps 2B … 8B−1 in 6 partitions,
//   starting two blocks after its input; the level of block kMaxBlock takes every tap left,
//   and so does a smaller level when at most kSpillPartitions of its blocks are left past 8B
//   (kLargeSpillPartitions for the level below the largest: the largest level's two transforms
//   of 32768 cost about what that many products of 4096 do).
// Four times the block per level (rather than twice) halves the number of levels and with
// them the transforms per sample.
// A level transforms each completed block of B inputs (zero-padded to 2B), multiplies the
// newest P input spectra with its P partition spectra (the shared spectral core), transforms
// the sum back and adds the 2B results into an accumulator ring ahead of the output.
// Scheduling: the work runs every 64 samples of the channel's sample count (a "tick"), never
// on the caller's block boundaries, so any split of the input gives bit-identical output.
// Level 0 does its whole block at once, at the tick its block completes (its result is due at
// the next sample). A larger level's result is due only one block after its input block
// completes, and it spreads the work over the B / 64 ticks in between: the forward transform
// at one tick, the partition products evenly over the ticks that follow, the inverse
// transform and the overlap-add at a later tick. The levels' transform ticks are chosen so
// that no two levels transform in the same tick, so the longest callback of 64 samples costs
// about the mean plus one transform of the largest level, instead of every level's whole
// block at once.
//
// Sizes: D = 64, blocks 64, 256, 1024, 4096, 16384, transforms 128 … 32768 (one FFTReal per
// size). An impulse of up to 163840 taps never reaches the level of 16384; a longer one (a
// reverb at four times the rate) multiplies a quarter of the spectra per sample it would with
// blocks of 4096 alone, and pays one more level's transforms.
// Memory per channel ≈ 4 × taps + 11 × kMaxBlock values (2 × taps less for a second channel
// whose impulse equals the first's: it reads the first's partitions); all of it allocated, and every
// partition transformed, by the constructor. Half of it, the transformed partitions and the head's
// taps (the kernel, orucPartitionedFirKernel), only depends on the impulse and is never written
// after it is made: filters made from one kernel share it, and such a filter's construction only
// allocates its own histories and plans, with no transform of the impulse.
// Leading zeros cost little: a head whose taps are all zero skips its inner products, and a
// level whose partitions are all zero (in both channels) does no transforms, so an impulse
// delayed by 2·4096 samples or more runs only the largest level's work.
//
// Threads: construction on the loading thread (allocates, builds FFT plans); process on the
// audio thread, never allocating, locking or logging. Instantiated for <float, 0> and
// <double, 1>.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "FFTReal.h"
#include "oruCpuFeatures.h"
#include "oruNonFinite.h"

// The impulse of an orucPartitionedFir as its filters read it: each level's partition spectra
// and the head's taps. Immutable once made; shared by every filter made from it (any thread
// reads it, the last owner to go frees it).
template <typename T>
struct orucPartitionedFirKernel {
    struct Level {
        std::vector<T> spectra[2];  // per channel P·2B values: partition k at 2Bk, scaled by 1/2B;
                                    // channel 1's empty when they equal channel 0's
        bool silent = false;        // every partition of both channels is zero
    };
    int length = 0;                 // taps
    std::vector<Level> levels;
    std::vector<T> headTaps[2];     // D taps per channel, time-reversed (the newest input meets tap 0)
    bool silentHead[2] = {false, false};

    size_t bytes() const
    {
        size_t values = headTaps[0].size() + headTaps[1].size();
        for (const Level& level : levels) values += level.spectra[0].size() + level.spectra[1].size();
        return sizeof(T) * values;
    }
};

template <typename T, int n>
class orucPartitionedFir {
public:
    static constexpr int kHeadTaps = 64;    // taps of the direct head; also the smallest block
    static constexpr int kMaxBlock = 16384;  // largest partition, samples
    static constexpr int kGrowth = 4;       // each level's block over the previous one's
    static constexpr int kSpillPartitions = 2;  // partitions a level takes past 8B rather than start another
    static constexpr int kLargeSpillPartitions = 32;  // the same for the level below kMaxBlock

    using Kernel = orucPartitionedFirKernel<T>;

    // `impulse[c]`: channel c's `length` taps in time order (tap 0 first); length ≥ 1.
    // Throws std::bad_alloc when memory runs out.
    orucPartitionedFir(const T* const impulse[2], int length) : orucPartitionedFir(makeKernel(impulse, length)) {}
    // A filter of an impulse transformed before (`kernel` not null), the same output bit for bit
    // as one made from its taps. Throws std::bad_alloc when memory runs out.
    explicit orucPartitionedFir(std::shared_ptr<const Kernel> kernel);
    // The kernel of `impulse` (as above), for filters to share. Throws std::bad_alloc.
    static std::shared_ptr<const Kernel> makeKernel(const T* const impulse[2], int length);
    orucPartitionedFir(const orucPartitionedFir&) = delete;
    orucPartitionedFir& operator=(const orucPartitionedFir&) = delete;

    // Audio thread: replaces `count` samples of `channel` (0 or 1) by the convolution of the
    // channel's input so far (each input flushed of denormals first).
    void process(T* samples, int count, int channel);
    // The same as process, always on the code built for every x86-64 (process takes the AVX2
    // build where the processor has it); for tests that hold the two against each other.
    void processGeneric(T* samples, int count, int channel);
    // Audio thread: both channels' `count` samples in one pass, the same values bit for bit as
    // process on channel 0 and then on channel 1: the two direct heads up to the next tick, one
    // after the other, then at every tick each level's work for
    // both: the two channels' transforms, and their spectral products in one loop (partitions
    // the channels share are read once for both).
    // Channels that have processed different sample counts so far run one after the other.
    void processPair(T* const samples[2], int count);
    // The same, always on the code built for every x86-64.
    void processPairGeneric(T* const samples[2], int count);

    // Audio thread or control side: silences every input, spectrum of a past input, sum and
    // result the filter holds; the counts stay, so does the schedule. Allocates nothing.
    void clearState()
    {
        auto zero = [](std::vector<T>& v) { std::fill(v.begin(), v.end(), T(0)); };
        forEachHistory(zero);
        zero(m_frame);
    }

    // Audio thread or control side: when an input, spectrum, sum or result the filter holds is
    // NaN or infinite, silences all of them (the counts stay, so does the latency). Allocates
    // nothing.
    void clearNonFiniteState()
    {
        bool finite = true;
        forEachHistory([&finite](std::vector<T>& v) { finite = finite && !oruClearNonFinite(v.data(), v.size()); });
        if (finite) return;
        auto zero = [](std::vector<T>& v) { std::fill(v.begin(), v.end(), T(0)); };
        forEachHistory(zero);
        zero(m_frame);
    }

    // The impulse this filter reads.
    const std::shared_ptr<const Kernel>& kernel() const { return m_kernel; }

    // The levels' blocks, for tests and diagnostics.
    int levelCount() const { return int(m_levels.size()); }
    int levelBlock(int level) const { return m_levels[size_t(level)].block; }
    int levelPartitions(int level) const { return m_levels[size_t(level)].partitions; }

private:
    // Adds partition k × the input spectrum k blocks older than the newest, for k in
    // [from, to) (slots count backwards in a ring of `count`); k = 0 sets the sum instead.
    using ProductSum = void (*)(T* sum, const T* partitions, const T* inputs, int count, int newest, int from,
                                int to);
    // The same for two channels at the same tick in one pass (each channel's sum as ProductSum
    // gives it): channel c's sum, partitions, input ring and newest slot at index c.
    using ProductSumBoth = void (*)(T* const sum[2], const T* const partitions[2], const T* const inputs[2],
                                    int count, const int newest[2], int from, int to);
    struct Level {
        int block = 0;                   // B, samples; a power of two
        int delayBlocks = 0;             // first tap of the level / B
        int partitions = 0;              // P
        int forwardTick = 0;             // ticks (of kHeadTaps samples) after a block completes: its transform,
        int inverseTick = 0;             // then the inverse transform and overlap-add (≤ B / kHeadTaps)
        std::unique_ptr<FFTReal<T>> fft; // transform of 2B samples
        ProductSum productSum = nullptr; // spectral core for this B
        ProductSumBoth productSumBoth = nullptr;  // the same for both channels, partitions shared or not
        const T* spectra[2] = {nullptr, nullptr};  // per channel the kernel's partitions of this level
        std::vector<T> inputs[2];        // per channel P·2B values: the spectra of the last P input blocks
        std::vector<T> sum[2];           // per channel 2B values: the products summed so far
        int newest[2] = {0, 0};          // slot of the newest input spectrum, 0 … P−1
        bool silent = false;             // every partition of both channels is zero: the level does nothing
        const T* partitionsOf(int channel) const { return spectra[channel]; }
    };
    // The levels of an impulse of `length` taps: blocks, delays, partitions and ticks.
    static std::vector<Level> planLevels(int length);
    struct Channel {
        const T* headTaps = nullptr;  // the kernel's D taps, time-reversed (the newest input meets tap 0)
        bool silentHead = false;   // every head tap is zero: the inner products are skipped
        std::vector<T> headInput;  // kHeadWindow values: the last D − 1 inputs, then a run's inputs
        std::vector<T> input;      // inputMask + 1 values: the latest inputs, by sample count
        std::vector<T> ahead;      // ringMask + 1 values: levels' results by output sample count
        uint64_t count = 0;        // samples processed
    };
    // Calls `f` on every vector that holds signal (inputs, spectra of past inputs, sums, results).
    template <typename F>
    void forEachHistory(F&& f)
    {
        for (Level& level : m_levels)
            for (int c = 0; c < 2; ++c) {
                f(level.inputs[c]);
                f(level.sum[c]);
            }
        for (Channel& ch : m_channels) {
            f(ch.headInput);
            f(ch.input);
            f(ch.ahead);
        }
    }
    // process's loop (L = 1) and processPair's (L = 2), built once as written and once for
    // AVX2; the same values either way.
    template <int L>
    __attribute__((always_inline)) inline void processRun(T* const* samples, const int* channels, int count);
    // A channel's direct head over `run` samples that end at or before the next tick; counts them.
    __attribute__((always_inline)) inline void headRun(Channel& ch, T* samples, int run);
    // The head's window buffer: D − 1 older inputs, a run of at most D, and the reads of a
    // run's last vector of outputs past its end.
    static constexpr int kHeadWindow = 2 * kHeadTaps + 32 / int(sizeof(T));
    ORU_KERNEL_AVX2 void processAvx2(T* samples, int count, int channel);
    ORU_KERNEL_AVX2 void processPairAvx2(T* const samples[2], int count);
    // The levels' work due at the tick just reached by `count` channels at the same sample count.
    void runLevels(Channel* const* chs, const int* channels, int count);
    // The steps of `level` due `tick` ticks after its input block ended at sample count `end`.
    void runTick(Level& level, int channel, uint64_t end, int tick);
    // runTick for both channels (at the same sample count) in one pass: the same values.
    void runTickBoth(Level& level, uint64_t end, int tick);
    // The forward transform of the block that ended at `end` into channel c's newest slot,
    // and the inverse transform of channel c's sum added into its ring of results.
    void forwardBlock(Level& level, int channel, uint64_t end);
    void inverseBlock(Level& level, int channel, uint64_t end);

    std::shared_ptr<const Kernel> m_kernel;
    std::vector<Level> m_levels;
    Channel m_channels[2];
    std::vector<T> m_frame;     // 2 × kMaxBlock values: the zero-padded block, then the result
    uint64_t m_inputMask = 0;   // input ring length − 1 (two of the largest block)
    uint64_t m_ringMask = 0;    // accumulator ring length − 1 (four largest blocks)
};

extern template class orucPartitionedFir<float, 0>;
extern template class orucPartitionedFir<double, 1>;
