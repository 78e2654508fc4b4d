#pragma once
// Partitioned FFT convolution of one or two channels with one impulse response: uniform
// partitions of B, and for a long impulse a tail of larger blocks (below).
//
// Method: the impulse is cut into P partitions of B = N/2 samples, each zero-padded to N and
// transformed once (packed real spectra, FFTReal layout). Each B new input samples of a
// channel are transformed zero-padded to N and become the newest entry of a P-entry spectrum
// history; the products of partition k with the history entry k blocks old are summed and
// transformed back, and successive N-sample results are overlap-added with a hop of B
// (overlap-add partitioned convolution, e.g. Wefers, "Partitioned convolution algorithms for
// real-time auralization", 2015). Latency of the channel engine: exactly 2B = N samples for
// any split of the input into blocks (the output FIFO starts with 3B zeros); processSample
// adds its own B. In half-rate mode the channel engine runs between a 2:1 decimator and a 1:2
// interpolator (oruQuickDoubleHalf), 4B + 1 samples plus the filters' group delay.
//
// A long impulse is not run through P partitions of B alone: the partitions that lie from
// kTailStart − N samples into the impulse on (N: the channel engine's latency) run instead in
// a zero-latency partitioned convolution with blocks of 4096 and, for an impulse of more than
// 163840 samples, of 16384 from 32768 samples on (orucPartitionedFir, fed with the channel engine's input and given the impulse delayed
// by N, so its leading levels are silent and skipped), whose output is added to the engine's as
// it leaves. Per sample this multiplies about kTailStart / B + (length − kTailStart) / 4096
// spectrum values (past 163840 samples: kTailStart / B + 6 + (length − 32768) / 16384) instead
// of length / B, and
// the large transforms are spread over the 64-sample ticks of the tail's block; the output is
// the same convolution, only rounded differently. The partitions stay whole in their store
// (the cache, the accessors and a reload see them as before); the tail is rebuilt from them at
// every installation.
//
// Loading: loadImpulse reads the impulse file (at most kMaxImpulseFrames frames of one or two
// channels), prepares it (trim, rate conversion, level) and installs it; a file that cannot
// be used is logged and reported to the user once, through a box posted to the GUI thread,
// and the previous impulse stays. Owners reload at every preparation: a file whose samples,
// channels and rate equal those of the impulse installed from it, for the same convolver
// rate, keeps the installed partitions and only starts them afresh (no conversion, no
// transforms). Another convolver of the same sample type and size that loads the same samples
// for the same rate plays the partitions (and the tail's) of a process-wide cache's entry
// (orucPreparedImpulseCache), which it holds while it plays them: loading a program whose
// amplifiers share a reverb impulse transforms it once per process, and its convolvers keep one
// copy of its spectra between them. Only the input histories are each convolver's own.
//
// Sizes: L = 7 … 14, N = 2^L (128 … 16384), B = N/2. T = float with p = 0 or double with p = 1.
//
// Measuring the level of an impulse and building its partitions is split among the loading
// thread and up to seven helper threads the process keeps for it (orucPartitionCrew: at most
// one thread per core, none for an impulse too short to pay for waking them); the partitions are the same to the
// bit as one thread builds them. A helper that cannot be started leaves its share to the
// loading thread.
//
// Threads: see II_fftconv. Nothing on the processing path allocates once the FIFOs and work
// blocks are sized (installImpulse and loadImpulse size them for blocks up to 1024 samples;
// a longer block grows them once).
#include <algorithm>
#include <cstdint>
#include <memory>
#include <type_traits>

#include <wx/string.h>  // noticedPath; modules reach the convolver through II_fftconv.h

#include "FFTReal.h"
#include "II_fftconv.h"
#include "oruFifo.h"
#include "oruImpulseFile.h"
#include "oruQuickDoubleHalf.h"
#include "orucPartitionCrew.h"
#include "orucPartitionedFir.h"
#include "orucPreparedImpulseCache.h"
#include "orucSampleBuffer.h"

// Calls make(std::integral_constant<int, L>{}) for the convolver size code L that log2Size
// names (14 down to 8; anything else is 7, the smallest), as the convolver factories build by
// size: one switch for every kind of convolver.
template <typename Make>
auto oruForConvolverSize(int log2Size, Make&& make)
{
    switch (log2Size) {
    case 14: return make(std::integral_constant<int, 14>{});
    case 13: return make(std::integral_constant<int, 13>{});
    case 12: return make(std::integral_constant<int, 12>{});
    case 11: return make(std::integral_constant<int, 11>{});
    case 10: return make(std::integral_constant<int, 10>{});
    case 9: return make(std::integral_constant<int, 9>{});
    case 8: return make(std::integral_constant<int, 8>{});
    default: return make(std::integral_constant<int, 7>{});
    }
}

template <typename T, int p, int L, int N>
class orucFFTConvolver final : public II_fftconv<T, p> {
    static_assert(L >= 7 && L <= 14 && N == (1 << L), "sizes 7 … 14, N = 2^L");

public:
    static constexpr int kB = N / 2;                   // partition length and hop
    // Output delay (in channel-engine samples) from which the tail takes the impulse over, and
    // the partitions of B that run before it (0: this size has no tail).
    // Twice the tail's block of 4096, where its leading levels (64 … 1024) lie wholly in the
    // front and do nothing.
    static constexpr int kTailStart = 2 * 4096;
    static constexpr int kFrontPartitions = kTailStart > N ? (kTailStart - N) / kB : 0;
    // Partitions beyond the front an impulse needs before a tail pays for its transforms.
    static constexpr int kMinTailPartitions = 16;
    static constexpr int kMaxImpulseFrames = 1000000;  // frames read from an impulse file
    // Threads building partitions, the loading one included: one per core up to the crew's size
    // (the audio thread waits on the chain lock during a load, so its core is free too).
    static constexpr int kDefaultLoadThreads = orucPartitionCrew<T>::kMaxHelpers + 1;

    // Builds an empty engine of this size: no impulse, channel count 0, inactive, wet 0,
    // dry 1. Allocates the FFT object (throws std::bad_alloc when memory runs out).
    orucFFTConvolver();
    ~orucFFTConvolver() override = default;

    void processBlock(T** channels, int sampleCount, int channelCount) override;
    T processSample(T x, int channel, int channelCount) override;
    // The checks once a call and the samples between two partitions in one loop.
    void processSamples(T* x, int count, int channel, int channelCount) override;
    // Both channels' samples up to each partition in turn, and the partitions the two channels
    // complete together in one pass (processChannelPair). Channels at different places in
    // their sample blocks, a channel count other than 2, or a state processSamples answers
    // with silence run processSamples on channel 0 and then on channel 1.
    void processSamplesPair(T* const x[2], int count) override;
    void loadImpulse(float engineRate, const orucImpulseSettings& settings, const wxString& baseDirectory) override;
    void setMix(float mix) override;
    void reset() override;
    void installImpulse(const T* const* channels, int channelCount, int length, float targetRate) override;

    // Turns the samples of an impulse file (`frames` frames of `channelCount` interleaved
    // values, 1 = mono feeding both channels, 2 = stereo, anything else silence) into the
    // installed impulse: trims what lies at or below −32 dB before the start and −96 dB after
    // the end (both channels cut alike), converts an impulse of more than 3 samples from
    // `fileRate` to `targetRate` Hz, brings each channel to an RMS of −55 dB (dB as
    // e^(dB/8.656)), flushes denormals and installs it. An impulse without a sample above
    // −32 dB is installed as it came. `frames` returns the installed length. False (the
    // previous impulse stays) when the conversion has no usable ratio or would give more than
    // 8 × kMaxImpulseFrames samples. Loading thread; allocates.
    bool prepareImpulse(const T* samples, int& frames, int channelCount, float fileRate, float targetRate);

    // At most `threads` threads (1 … kDefaultLoadThreads; 1 = the loading thread alone) build
    // the partitions of later installations. Default: kDefaultLoadThreads, fewer on a machine
    // with fewer cores. Loading thread.
    void setLoadThreads(int threads) { maxLoadThreads = std::clamp(threads, 1, kDefaultLoadThreads); }
    int getLoadThreads() const { return maxLoadThreads; }

    // Channel engine: replaces `count` samples of `channel` (0 or 1) by the wet signal, in
    // place. `channelCount` (1 or 2) is the number of channels of the caller's block; a
    // change of it clears the input history and, from 0 or from 1 to 2, re-primes the FIFOs.
    // Without an installed impulse it writes zeros and changes nothing.
    void processChannel(T* samples, int count, int channel, int channelCount);
    // processChannel of `count` samples of channel 0 (samples[0]) and then of channel 1
    // (samples[1]) with channel count 2, the same values bit for bit: the half-blocks both
    // channels complete in the same call are transformed one after the other, multiplied with
    // the partitions in one pass over the spectra and transformed back, and the tail runs both
    // channels in one pass (orucPartitionedFir::processPair).
    void processChannelPair(T* const samples[2], int count);

    // Spectral core, for one channel with an installed impulse. addInputSpectrum makes the
    // transform of B samples (zero-padded to N) the newest history entry; convolvePartitions
    // writes the N-sample inverse transform of the sum over k of partition k × entry k.
    void addInputSpectrum(const T* block, int channel);
    void convolvePartitions(T* out, int channel);
    // convolvePartitions of channel 0 into out[0] and of channel 1 into out[1], the same values:
    // the products of both channels in one pass over the spectra (the partitions read once
    // when the channels' are equal).
    void convolvePartitionsPair(T* const out[2]);

    // Read access for owners' diagnostics and tests.
    int getChannelCount() const { return channelCount; }
    int getPartitionCount() const { return partitionCount; }
    // Partitions of B the uniform front runs: all of them without a tail.
    int getFrontPartitionCount() const { return frontPartitions; }
    bool hasTail() const { return tail != nullptr; }
    float getWet() const { return wet; }
    float getDry() const { return dry; }
    T getFadeGain(int c) const { return fadeGain[c]; }
    int getSamplePos(int c) const { return samplePos[c]; }
    const oruFifo<T>& getInputFifo(int c) const { return inputFifo[c]; }
    const oruFifo<T>& getOutputFifo(int c) const { return outputFifo[c]; }
    const orucImpulseSettings& getImpulseSettings() const { return impulseSettings; }
    const orucSampleBuffer<T>& getPartitionMask() const { return partitionMask; }
    // Packed spectrum of partition k (0 … P−1) of channel c.
    const T* getPartition(int c, int k) const { return partitions[c] + static_cast<long>(k) * N; }
    // Whether the installed partitions are a cache entry's, read by every convolver that plays it.
    bool playsSharedImpulse() const { return sharedImpulse != nullptr; }
    FFTReal<T>& getFFT() { return *fft; }
    oruQuickDoubleHalf<T, p>& getQuickDoubleHalf() { return quickDoubleHalf; }

private:
    bool halfRateOn() const { return impulseSettings.halfRate.isOn(); }
    // The sum of convolvePartitionsPair over the `filled` written entries of both channels.
    template <bool Shared>
    void sumPartitionsPair(T* const sum[2], int filled);
    // A half-block's result (blockResult) overlap-added onto the channel's output FIFO.
    void overlapAdd(int channel);
    // The front's `h` samples of the channel out of its FIFO: added to the tail's share in
    // `samples`, or written there without a tail.
    void emitFront(T* samples, int h, int channel);
    // The channel has an impulse and its per-sample blocks.
    bool sampleBlocksReady(int channel) const;
    // `run` samples of xs (at most to the end of the channel's sample block) into the block with
    // the fade-in, the wet output of the previous block out; moves the block position on.
    void gatherRun(T* xs, int run, int channel, T wetGain);
    bool readAndPrepare(const wxString& path, float targetRate);
    // True when `file` is the source of the installed impulse at `targetRate`.
    bool isInstalledSource(const oruImpulseFile& file, float targetRate) const;
    // Starts the installed partitions afresh, as a new installation of them would.
    void restartInstalled();
    // The tail of an impulse of `parts` partitions whose spectra (both channels) are `spectra`.
    // Loading thread; throws std::bad_alloc when memory runs out.
    std::unique_ptr<orucPartitionedFir<T, p>> buildTail(const T* const spectra[2], int parts);
    // prepareImpulse from interleaved samples of the file's type (float) or the engine's.
    template <typename S>
    bool prepareFrom(const S* samples, int& frames, int channelCount, float fileRate, float targetRate);
    // installImpulse from `length` samples of channels 0 and 1, written into each
    // partition's frame by `source.fill(c, start, count, scale, frame)`.
    // `crew` (null: none) helps building the partitions.
    template <typename Source>
    void installFrom(const Source& source, int length, float targetRate, orucPartitionCrew<T>* crew);
    // Installs `parts` partitions per channel of an impulse of `length` samples for
    // `targetRate`, built aside: `fill(spectra)` writes all parts × N values of both channels'
    // new stores (spectra[0], spectra[1]).
    template <typename Fill>
    void installParts(int parts, int length, float targetRate, const Fill& fill);
    // A new installation's own state, built aside: per channel the input history of the
    // partitions the front runs and the per-sample blocks.
    struct OwnState {
        orucSampleBuffer<T> history[2];
        orucSampleBuffer<T> in[2];
        orucSampleBuffer<T> out[2];
    };
    // Sizes the work buffers and makes `state` for `front` partitions. Throws std::bad_alloc.
    void makeOwnState(OwnState& state, int front);
    // Puts `state` in place of the installed one (the old history becomes the spare).
    void adoptOwnState(OwnState& state);
    // Installs the partitions of a cache entry prepared for `targetRate`, read where they are.
    void installShared(std::shared_ptr<const orucPreparedImpulse<T>> prepared, float targetRate);
    // Whether an impulse of `parts` partitions runs its later partitions in a tail.
    static bool tailedFor(int parts) { return kFrontPartitions > 0 && parts >= kFrontPartitions + kMinTailPartitions; }
    // One partition more than whole blocks of B, also for an impulse of a multiple of B
    // samples: the stored programs' partition count and scale depend on this count.
    static int partitionsFor(int64_t length) { return static_cast<int>(length / kB + 1); }
    void primeChannels();         // empty input FIFOs, output FIFOs of exactly 3B zeros
    void reserveWorkBuffers();    // sizes FIFOs and work blocks so processing does not allocate
    T* historyEntry(int c, int age) const;

    orucImpulseSettings impulseSettings;         // copy of the last loadImpulse's settings
    wxString noticedPath;                        // failed path the user was last told of; empty after a load
    oruQuickDoubleHalf<T, p> quickDoubleHalf;    // half-rate down and up stage
    orucSampleBuffer<T> partitionMask;           // N values: 1 below B, 0 from B on
    orucSampleBuffer<T> workSpectrum;            // N values: zero-padded frame, then spectral sum
    orucSampleBuffer<T> pairSpectrum;            // N values: channel 1's spectral sum in convolvePartitionsPair
    bool equalPartitions = false;                // both channels' installed partitions hold the same values
    T fadeGain[2] = {0, 0};                      // processSample fade-in gain per channel, 0 … 1
    std::unique_ptr<FFTReal<T>> fft;             // real FFT of length N, both channels
    int samplePos[2] = {0, 0};                   // position inside the processSample blocks, 0 … B−1
    orucSampleBuffer<T> sampleIn[2];             // B samples gathered by processSample
    orucSampleBuffer<T> sampleOut[2];            // B convolved samples handed out by processSample
    oruFifo<T> inputFifo[2];                     // input waiting for a complete half-block
    orucSampleBuffer<T> blockResult[2];          // N samples of the latest half-block's result
    oruFifo<T> outputFifo[2];                    // overlap-added wet signal waiting to go out
    int partitionCount = 0;                      // P; 0 until an impulse is installed
    int frontPartitions = 0;                     // partitions the front runs (history entries), ≤ P
    std::unique_ptr<orucPartitionedFir<T, p>> tail;  // the partitions from frontPartitions on, or null
    orucSampleBuffer<T> partitionStore[2];       // P·N values: partition spectra, partition k at kN (own ones)
    const T* partitions[2] = {nullptr, nullptr}; // the installed partitions: partitionStore's or sharedImpulse's
    std::shared_ptr<const orucPreparedImpulse<T>> sharedImpulse;  // the cache entry played, or null
    orucSampleBuffer<T> inputSpectrumStore[2];   // front·N values: spectra of the last front input blocks
    orucSampleBuffer<T> spareStores[2][2];       // the previous impulse's two stores per channel, reused by the next load
    orucSampleBuffer<T> impulseStores[2];        // loading thread: the channels being prepared, kept for the next load
    int historyFront[2] = {0, 0};                // slice of inputSpectrumStore holding the newest spectrum
    int historyFilled[2] = {0, 0};               // entries written since the history was last cleared; older ones count as 0
    int channelCount = 0;                        // channel count of the last processing call (2 after a load)
    float wet = 0.0f;                            // gain of the convolved signal
    float dry = 1.0f;                            // gain of the direct signal in processBlock
    orucSampleBuffer<T> dryInput[2];             // copy of the block handed to processBlock
    oruImpulseFile installedSource;              // file samples the installed impulse was made from; none after installImpulse
    float installedSourceRate = 0.0f;            // rate of the last completed installation; 0 while one is under way
    int maxLoadThreads = 1;                      // threads building partitions, 1 … kDefaultLoadThreads
    int lastTrimmedFrames = -1;                  // length the last preparation trimmed to; -1: untrimmed
};
