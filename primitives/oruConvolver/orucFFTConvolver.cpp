#include "orucFFTConvolver.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <thread>
#include <type_traits>
#include <vector>

#include "oruDecibel.h"
#include "oruImpulseFile.h"
#include "oruLog.h"
#include "oruMessage.h"
#include "oruResample.h"
#include "oruSpectralKernels.h"

namespace {

// Room the FIFOs and blocks get up front: enough for the per-sample entry and for host
// blocks up to this length, so a steady stream never allocates.
constexpr int kPresizedBlock = 1024;

template <typename T>
void zeroBuffer(orucSampleBuffer<T>& buffer)
{
    if (buffer.samples()) std::fill(buffer.samples(), buffer.samples() + buffer.capacity(), T(0));
}

// Whether both channels' first `front` partitions of N values hold the same bits (a mono
// impulse, or a stereo one whose channels are equal): the pair's products then read one set.
template <typename T, int N>
bool sameFront(const T* const partitions[2], int front)
{
    return partitions[0] == partitions[1] ||
           std::memcmp(partitions[0], partitions[1], sizeof(T) * static_cast<std::size_t>(front) * N) == 0;
}

// Makes `fresh` a store of `count` values, from the retired `spare` when that fits (at most
// twice the size, so a one-off long impulse is not held for ever): a reload then writes
// memory it already has instead of faulting in new pages. The store is zeroed only
// when `zeroed` is asked for (a store the caller overwrites whole needs no zeros).
template <typename T>
bool storeFits(const orucSampleBuffer<T>& store, int count)
{
    return store.capacity() >= count && store.capacity() / 2 <= count;
}

template <typename T>
void takeStore(orucSampleBuffer<T>& spare, orucSampleBuffer<T>& fresh, int count, bool zeroed)
{
    if (storeFits(spare, count)) {
        fresh = std::move(spare);
        if (zeroed) std::fill(fresh.samples(), fresh.samples() + count, T(0));
    } else {
        spare.release();
        if (zeroed)
            fresh.allocate(count);
        else
            fresh.allocateForOverwrite(count);
    }
}

} // namespace

using namespace oruSpectralKernels;

template <typename T, int p, int L, int N>
orucFFTConvolver<T, p, L, N>::orucFFTConvolver()
{
    std::memset(&impulseSettings, 0, sizeof(impulseSettings));
    fft = std::make_unique<FFTReal<T>>(N);
    this->log2Size = L;
    this->active = false;
    const unsigned cores = std::thread::hardware_concurrency();
    maxLoadThreads = static_cast<int>(std::clamp(cores, 1u, static_cast<unsigned>(kDefaultLoadThreads)));
}

template <typename T, int p, int L, int N>
T* orucFFTConvolver<T, p, L, N>::historyEntry(int c, int age) const
{
    int slice = historyFront[c] + age;
    if (slice >= frontPartitions) slice -= frontPartitions;
    return inputSpectrumStore[c].samples() + static_cast<long>(slice) * N;
}

template <typename T, int p, int L, int N>
void orucFFTConvolver<T, p, L, N>::primeChannels()
{
    for (int c = 0; c < 2; ++c) {
        inputFifo[c].fillWithZeros(0);
        outputFifo[c].fillWithZeros(3 * kB);
    }
}

template <typename T, int p, int L, int N>
void orucFFTConvolver<T, p, L, N>::reserveWorkBuffers()
{
    workSpectrum.grow(N);
    pairSpectrum.grow(N);
    for (int c = 0; c < 2; ++c) {
        blockResult[c].grow(N);
        inputFifo[c].reserve(kB + kPresizedBlock + oruFifo<T>::kGrowthSlack);
        outputFifo[c].reserve(4 * kB + kPresizedBlock + oruFifo<T>::kGrowthSlack);
    }
}

template <typename T, int p, int L, int N>
void orucFFTConvolver<T, p, L, N>::addInputSpectrum(const T* block, int channel)
{
    T* frame = workSpectrum.samples();
    std::memcpy(frame, block, sizeof(T) * kB);
    std::fill(frame + kB, frame + N, T(0));
    // The slice of the oldest spectrum becomes the newest: the history turns by one entry.
    int front = historyFront[channel] - 1;
    if (front < 0) front += frontPartitions;
    historyFront[channel] = front;
    fft->forward(frame, historyEntry(channel, 0));
    if (historyFilled[channel] < frontPartitions) ++historyFilled[channel];
}

template <typename T, int p, int L, int N>
void orucFFTConvolver<T, p, L, N>::convolvePartitions(T* out, int channel)
{
    T* sum = workSpectrum.samples();
    const T* partition = partitions[channel];
    // Entries not written since the history was cleared hold no input (their products would
    // be zeros): the sum stops at the written ones.
    const int filled = historyFilled[channel];
    if (filled == 0)
        std::fill(sum, sum + N, T(0));
    else
        multiply<T, kB>(sum, partition, historyEntry(channel, 0));
    // Two partitions a pass while two are left: the same sums, the work spectrum read once.
    int k = 1;
    for (; k + 1 < filled; k += 2) {
        multiplyAccumulatePair<T, kB>(sum, partition + N, historyEntry(channel, k), partition + 2 * N,
                                      historyEntry(channel, k + 1));
        partition += 2 * N;
    }
    for (; k < filled; ++k) {
        partition += N;
        multiplyAccumulate<T, kB>(sum, partition, historyEntry(channel, k));
    }
    fft->inverse(sum, out);
}

template <typename T, int p, int L, int N>
void orucFFTConvolver<T, p, L, N>::convolvePartitionsPair(T* const out[2])
{
    const int filled = historyFilled[0];
    if (filled != historyFilled[1]) {
        convolvePartitions(out[0], 0);
        convolvePartitions(out[1], 1);
        return;
    }
    T* const sum[2] = {workSpectrum.samples(), pairSpectrum.samples()};
    if (equalPartitions)
        sumPartitionsPair<true>(sum, filled);
    else
        sumPartitionsPair<false>(sum, filled);
    fft->inverse(sum[0], out[0]);
    fft->inverse(sum[1], out[1]);
}

template <typename T, int p, int L, int N>
template <bool Shared>
void orucFFTConvolver<T, p, L, N>::sumPartitionsPair(T* const sum[2], int filled)
{
    // Partition k is read at kN for either channel; with equal partitions channel 1 reads
    // channel 0's (the kernels then load each value once).
    const T* const h0 = partitions[0];
    const T* const h1 = Shared ? h0 : partitions[1];
    if (filled == 0) {
        std::fill(sum[0], sum[0] + N, T(0));
        std::fill(sum[1], sum[1] + N, T(0));
        return;
    }
    multiplyBoth<T, kB, Shared>(sum[0], sum[1], h0, historyEntry(0, 0), h1, historyEntry(1, 0));
    int k = 1;
    for (; k + 1 < filled; k += 2) {
        const long a = static_cast<long>(k) * N, b = a + N;
        multiplyAccumulatePairBoth<T, kB, Shared>(sum[0], sum[1], h0 + a, historyEntry(0, k), h0 + b,
                                                  historyEntry(0, k + 1), h1 + a, historyEntry(1, k), h1 + b,
                                                  historyEntry(1, k + 1));
    }
    for (; k < filled; ++k) {
        const long a = static_cast<long>(k) * N;
        multiplyAccumulateBoth<T, kB, Shared>(sum[0], sum[1], h0 + a, historyEntry(0, k), h1 + a, historyEntry(1, k));
    }
}

template <typename T, int p, int L, int N>
void orucFFTConvolver<T, p, L, N>::overlapAdd(int channel)
{
    // The first half of the result completes the pending tail, the second half is the new tail.
    oruFifo<T>& out = outputFifo[channel];
    const int m = out.count();
    out.write(nullptr, kB);
    addInto<T, N>(out.samples() + (m - kB), blockResult[channel].samples());
}

template <typename T, int p, int L, int N>
void orucFFTConvolver<T, p, L, N>::emitFront(T* samples, int h, int channel)
{
    oruFifo<T>& out = outputFifo[channel];
    if (tail) {
        // The samples hold the tail's share: the front's is added.
        const T* front = out.samples();
        for (int i = 0; i < h; ++i) samples[i] += front[i];
        out.read(nullptr, h);
    } else {
        out.read(samples, h);
    }
}

template <typename T, int p, int L, int N>
void orucFFTConvolver<T, p, L, N>::processChannel(T* samples, int count, int channel, int numChannels)
{
    if (!samples || count < 0 || channel < 0 || channel > 1 || numChannels < 1 || numChannels > 2) return;
    if (partitionCount == 0) {
        // No impulse yet: the wet signal is silence and nothing else changes.
        std::fill(samples, samples + count, T(0));
        return;
    }

    if (numChannels != channelCount) {
        for (int c = 0; c < 2; ++c) {
            historyFilled[c] = 0;
            fadeGain[c] = T(0);
        }
        if (tail) tail->clearState();
        if (channelCount < 1 || (channelCount == 1 && numChannels == 2)) primeChannels();
        channelCount = numChannels;
    }

    const bool halfRate = halfRateOn();
    const int h = halfRate ? quickDoubleHalf.decimate(samples, count, channel) : count;

    blockResult[channel].grow(N);
    oruFifo<T>& in = inputFifo[channel];
    T* result = blockResult[channel].samples();

    in.write(samples, h);
    int consumed = 0;
    while (in.count() - consumed >= kB) {
        addInputSpectrum(in.samples() + consumed, channel);
        consumed += kB;
        convolvePartitions(result, channel);
        overlapAdd(channel);
    }
    in.read(nullptr, consumed);
    // The input is in the FIFO: the samples become the tail's share, then take the front's.
    if (tail) tail->process(samples, h, channel);
    emitFront(samples, h, channel);

    if (halfRate) quickDoubleHalf.interpolate(samples, h, count, channel);
}

template <typename T, int p, int L, int N>
void orucFFTConvolver<T, p, L, N>::processChannelPair(T* const samples[2], int count)
{
    if (!samples || !samples[0] || !samples[1] || count < 0 || channelCount != 2 || partitionCount == 0) {
        processChannel(samples ? samples[0] : nullptr, count, 0, 2);
        processChannel(samples ? samples[1] : nullptr, count, 1, 2);
        return;
    }
    // Each channel's steps are processChannel's in its order; the channels share only the work
    // spectra, so their steps may interleave.
    const bool halfRate = halfRateOn();
    int h[2];
    int consumed[2] = {0, 0};
    T* result[2];
    if (halfRate)
        quickDoubleHalf.decimatePair(samples, count, h);
    else
        h[0] = h[1] = count;
    for (int c = 0; c < 2; ++c) {
        blockResult[c].grow(N);
        result[c] = blockResult[c].samples();
        inputFifo[c].write(samples[c], h[c]);
    }
    const auto due = [&](int c) { return inputFifo[c].count() - consumed[c] >= kB; };
    while (due(0) && due(1)) {
        for (int c = 0; c < 2; ++c) {
            addInputSpectrum(inputFifo[c].samples() + consumed[c], c);
            consumed[c] += kB;
        }
        convolvePartitionsPair(result);
        overlapAdd(0);
        overlapAdd(1);
    }
    for (int c = 0; c < 2; ++c) {
        while (due(c)) {
            addInputSpectrum(inputFifo[c].samples() + consumed[c], c);
            consumed[c] += kB;
            convolvePartitions(result[c], c);
            overlapAdd(c);
        }
        inputFifo[c].read(nullptr, consumed[c]);
    }
    if (tail) {
        if (h[0] == h[1]) {
            tail->processPair(samples, h[0]);
        } else {
            tail->process(samples[0], h[0], 0);
            tail->process(samples[1], h[1], 1);
        }
    }
    emitFront(samples[0], h[0], 0);
    emitFront(samples[1], h[1], 1);
    if (halfRate) quickDoubleHalf.interpolatePair(samples, h, count);
}

template <typename T, int p, int L, int N>
void orucFFTConvolver<T, p, L, N>::processBlock(T** channels, int sampleCount, int numChannels)
{
    if (!channels || sampleCount < 0 || numChannels <= 0 || numChannels > 2) return;
    for (int c = 0; c < numChannels; ++c) {
        T* s = channels[c];
        if (!s) continue;
        if (dryInput[c].capacity() < sampleCount) dryInput[c].grow(sampleCount);
        T* copy = dryInput[c].samples();
        if (sampleCount > 0) std::memcpy(copy, s, sizeof(T) * static_cast<std::size_t>(sampleCount));
        processChannel(s, sampleCount, c, numChannels);
        for (int i = 0; i < sampleCount; ++i)
            s[i] = static_cast<T>(wet * static_cast<float>(s[i]) + dry * static_cast<float>(copy[i]));
    }
}

template <typename T, int p, int L, int N>
T orucFFTConvolver<T, p, L, N>::processSample(T x, int channel, int numChannels)
{
    if (!this->active) return T(0);
    if (channel < 0 || channel > 1 || numChannels < 1 || numChannels > 2) return T(0);
    // Without an installed impulse there are no sample blocks to work in.
    if (partitionCount == 0 || sampleIn[channel].capacity() < kB || sampleOut[channel].capacity() < kB) return T(0);

    T factor;
    if (fadeGain[channel] >= T(1)) {
        fadeGain[channel] = T(1);
        factor = T(1);
    } else {
        fadeGain[channel] = static_cast<T>(static_cast<double>(fadeGain[channel]) + 0.001);
        factor = fadeGain[channel];
    }

    const int pos = samplePos[channel];
    sampleIn[channel][pos] = x * factor;
    const T y = sampleOut[channel][pos];
    samplePos[channel] = pos + 1;
    if (samplePos[channel] >= kB) {
        processChannel(sampleIn[channel].samples(), kB, channel, numChannels);
        std::memcpy(sampleOut[channel].samples(), sampleIn[channel].samples(), sizeof(T) * kB);
        samplePos[channel] = 0;
    }
    return static_cast<T>(wet) * y;
}

template <typename T, int p, int L, int N>
bool orucFFTConvolver<T, p, L, N>::sampleBlocksReady(int channel) const
{
    return partitionCount != 0 && sampleIn[channel].capacity() >= kB && sampleOut[channel].capacity() >= kB;
}

template <typename T, int p, int L, int N>
inline void orucFFTConvolver<T, p, L, N>::gatherRun(T* xs, int run, int channel, T wetGain)
{
    // Up to the end of the current sample block; a partition may change the fade gains.
    const int pos = samplePos[channel];
    T* in = sampleIn[channel].samples() + pos;
    const T* out = sampleOut[channel].samples() + pos;
    int j = 0;
    for (; j < run && !(fadeGain[channel] >= T(1)); ++j) {
        fadeGain[channel] = static_cast<T>(static_cast<double>(fadeGain[channel]) + 0.001);
        in[j] = xs[j] * fadeGain[channel];
        xs[j] = wetGain * out[j];
    }
    if (j < run) fadeGain[channel] = T(1);
    for (; j < run; ++j) {
        in[j] = xs[j] * T(1);
        xs[j] = wetGain * out[j];
    }
    samplePos[channel] = pos + run;
}

template <typename T, int p, int L, int N>
void orucFFTConvolver<T, p, L, N>::processSamples(T* x, int count, int channel, int numChannels)
{
    if (count <= 0) return;
    if (!this->active || channel < 0 || channel > 1 || numChannels < 1 || numChannels > 2 || !sampleBlocksReady(channel)) {
        std::fill(x, x + count, T(0));
        return;
    }
    const T wetGain = static_cast<T>(wet);
    int i = 0;
    while (i < count) {
        const int run = std::min(count - i, kB - samplePos[channel]);
        gatherRun(x + i, run, channel, wetGain);
        i += run;
        if (samplePos[channel] >= kB) {
            processChannel(sampleIn[channel].samples(), kB, channel, numChannels);
            std::memcpy(sampleOut[channel].samples(), sampleIn[channel].samples(), sizeof(T) * kB);
            samplePos[channel] = 0;
        }
    }
}

template <typename T, int p, int L, int N>
void orucFFTConvolver<T, p, L, N>::processSamplesPair(T* const x[2], int count)
{
    if (count <= 0) return;
    // A change of channel count inside processChannel would restart channel 1's fade before
    // channel 0's call is over: only a stream already in two channels runs them side by side.
    if (!this->active || channelCount != 2 || samplePos[0] != samplePos[1] || !sampleBlocksReady(0) ||
        !sampleBlocksReady(1)) {
        processSamples(x[0], count, 0, 2);
        processSamples(x[1], count, 1, 2);
        return;
    }
    const T wetGain = static_cast<T>(wet);
    T* const blocks[2] = {sampleIn[0].samples(), sampleIn[1].samples()};
    int i = 0;
    while (i < count) {
        const int run = std::min(count - i, kB - samplePos[0]);
        gatherRun(x[0] + i, run, 0, wetGain);
        gatherRun(x[1] + i, run, 1, wetGain);
        i += run;
        if (samplePos[0] >= kB) {
            processChannelPair(blocks, kB);
            for (int c = 0; c < 2; ++c) {
                std::memcpy(sampleOut[c].samples(), blocks[c], sizeof(T) * kB);
                samplePos[c] = 0;
            }
        }
    }
}

template <typename T, int p, int L, int N>
void orucFFTConvolver<T, p, L, N>::setMix(float mix)
{
    wet = mix * 0.1f;
    dry = 1.0f - wet;
}

template <typename T, int p, int L, int N>
void orucFFTConvolver<T, p, L, N>::reset()
{
    for (int c = 0; c < 2; ++c) {
        zeroBuffer(sampleIn[c]);
        zeroBuffer(sampleOut[c]);
        historyFilled[c] = 0;
        inputFifo[c].zeroStorage();
        outputFifo[c].zeroStorage();
        fadeGain[c] = T(0);
    }
    if (tail) tail->clearState();
    quickDoubleHalf.clearHistory();
}

template <typename T, int p, int L, int N>
void orucFFTConvolver<T, p, L, N>::loadImpulse(float engineRate, const orucImpulseSettings& settings,
                                                const wxString& baseDirectory)
{
    std::memcpy(&impulseSettings, &settings, sizeof(impulseSettings));
    // A new impulse starts the half-rate stage afresh (its redesign allocates, so it is done
    // here on the loading side, never in reset()).
    quickDoubleHalf.reset();

    const std::string name = orucImpulseName(impulseSettings);
    const wxString fileName(name.data(), name.size());
    const wxString path = impulseSettings.inBaseDir.isOn() ? baseDirectory + fileName : fileName;
    const float targetRate = impulseSettings.halfRate.isOn() ? engineRate * 0.5f : engineRate;

    setMix(impulseSettings.mix.get());

    bool loaded = false;
    try {
        if (channelCount != 2) {
            if (channelCount < 2) primeChannels();
            channelCount = 2;
            fadeGain[0] = fadeGain[1] = T(0);
        }
        partitionMask.allocate(N);
        std::fill(partitionMask.samples(), partitionMask.samples() + kB, T(1));
        reserveWorkBuffers();
        loaded = readAndPrepare(path, targetRate);
    } catch (const std::bad_alloc&) {
        ORU_LOG(ORU_LOG_ERROR, "Out of memory while loading the impulse %s", static_cast<const char*>(path.utf8_str()));
    }
    if (loaded) {
        noticedPath.clear();
        return;
    }
    // Owners reload at every preparation: the user hears of a path that fails once, the log
    // keeps every failure.
    if (path == noticedPath) {
        ORU_LOG(ORU_LOG_ERROR, "Could not load file %s", static_cast<const char*>(path.utf8_str()));
        return;
    }
    noticedPath = path;
    oruNotice(wxOK, "Could not load file %s", static_cast<const char*>(path.utf8_str()));
}

template <typename T, int p, int L, int N>
bool orucFFTConvolver<T, p, L, N>::readAndPrepare(const wxString& path, float targetRate)
{
    oruImpulseFile file;
    const oruImpulseReadStatus status = oruReadImpulseFile(path, kMaxImpulseFrames, file);
    if (status == oruImpulseReadStatus::NoSamples) ORU_LOG(ORU_LOG_VERBOSE, "No impulse file loaded.");
    if (status != oruImpulseReadStatus::Loaded) return false;
    ORU_LOG(ORU_LOG_VERBOSE, "Loading impulse file with %d impulses.", file.frames);
    if (isInstalledSource(file, targetRate)) {
        restartInstalled();
        return true;
    }
    // The same samples prepared for the same rate by any convolver of this kind: their
    // partitions are played where they are (the preparation's log row is written again).
    auto& cache = orucPreparedImpulseCache<T, N>::instance();
    if (auto prepared = cache.find(file, targetRate)) {
        if (prepared->trimmedFrames >= 0)
            ORU_LOG(ORU_LOG_VERBOSE, "Triming impulse file to %d samples", prepared->trimmedFrames);
        installShared(std::move(prepared), targetRate);
        if (installedSourceRate == targetRate) installedSource = std::move(file);
        return true;
    }
    int frames = file.frames;
    lastTrimmedFrames = -1;
    // The file's samples are widened while they are split into channels: no widened copy.
    if (!prepareFrom(file.samples.get(), frames, file.channels, file.sampleRateHz, targetRate)) return false;
    // An installation refused for want of memory keeps the previous impulse: then this file is
    // not its source.
    if (installedSourceRate != targetRate) return true;
    try {
        auto prepared = std::make_shared<orucPreparedImpulse<T>>();
        const std::size_t values = std::size_t(file.frames) * std::size_t(file.channels);
        prepared->source.reset(new float[values]);
        std::copy(file.samples.get(), file.samples.get() + values, prepared->source.get());
        prepared->frames = file.frames;
        prepared->channels = file.channels;
        prepared->fileRate = file.sampleRateHz;
        prepared->targetRate = targetRate;
        prepared->trimmedFrames = lastTrimmedFrames;
        prepared->length = frames;
        prepared->parts = partitionCount;
        for (int c = 0; c < 2; ++c)
            prepared->spectra[c].assign(partitions[c], partitions[c] + std::size_t(partitionCount) * N);
        if (tail) prepared->tail = tail->kernel();
        cache.insert(std::move(prepared));
    } catch (const std::bad_alloc&) {
        // Not kept: the next load prepares the impulse again.
    }
    installedSource = std::move(file);
    return true;
}

template <typename T, int p, int L, int N>
bool orucFFTConvolver<T, p, L, N>::isInstalledSource(const oruImpulseFile& file, float targetRate) const
{
    const oruImpulseFile& s = installedSource;
    return s.samples && partitionCount > 0 && installedSourceRate == targetRate && s.frames == file.frames &&
           s.channels == file.channels && s.sampleRateHz == file.sampleRateHz &&
           std::memcmp(s.samples.get(), file.samples.get(),
                       sizeof(float) * static_cast<std::size_t>(file.frames) * static_cast<std::size_t>(file.channels)) == 0;
}

template <typename T, int p, int L, int N>
void orucFFTConvolver<T, p, L, N>::restartInstalled()
{
    // The input history is emptied by count, as a new installation leaves it: entries not
    // written since hold no input. (Zeroing it cost more than reading the file.)
    for (int c = 0; c < 2; ++c) {
        zeroBuffer(sampleIn[c]);
        zeroBuffer(sampleOut[c]);
        samplePos[c] = 0;
        historyFront[c] = 0;
        historyFilled[c] = 0;
    }
    if (tail) tail->clearState();
}

namespace {

// Channel c of frame i of interleaved samples (the last channel stands in for a missing one).
template <typename T, typename S>
inline T frameSample(const S* samples, int channels, int i, int c)
{
    return static_cast<T>(samples[static_cast<long>(i) * channels + (c < channels ? c : channels - 1)]);
}

// The trim scans test frames in runs: a run is first tested whole, in a loop without an
// exit that runs as vector code, and only a run that holds a hit is searched frame by frame.
// A long stretch of silence before or after an impulse is then passed quickly.
constexpr int kScanRun = 256;

// True when a value of frames from … to − 1 (either channel) exceeds `threshold` in
// magnitude (NaN never does).
template <typename T, typename S>
bool anyAbove(const S* samples, int channels, int from, int to, T threshold)
{
    unsigned hit = 0;
    const long end = static_cast<long>(to) * channels;
    for (long v = static_cast<long>(from) * channels; v < end; ++v)
        hit |= static_cast<unsigned>(std::abs(static_cast<T>(samples[v])) > threshold);
    return hit != 0;
}

template <typename T, typename S>
inline bool frameAbove(const S* samples, int channels, int i, T threshold)
{
    return std::abs(frameSample<T>(samples, channels, i, 0)) > threshold ||
           std::abs(frameSample<T>(samples, channels, i, 1)) > threshold;
}

// First frame at which either channel's magnitude exceeds `threshold` (NaN never does), or
// `count` when none does.
template <typename T, typename S>
int firstAbove(const S* samples, int channels, int count, T threshold)
{
    for (int run = 0; run < count; run += kScanRun) {
        const int runEnd = std::min(count, run + kScanRun);
        if (!anyAbove(samples, channels, run, runEnd, threshold)) continue;
        for (int i = run; i < runEnd; ++i)
            if (frameAbove(samples, channels, i, threshold)) return i;
    }
    return count;
}

// One past the last frame at or after `from` at which either channel exceeds `threshold`,
// or `from` when none does.
template <typename T, typename S>
int endAbove(const S* samples, int channels, int from, int count, T threshold)
{
    for (int runEnd = count; runEnd > from; runEnd -= kScanRun) {
        const int run = std::max(from, runEnd - kScanRun);
        if (!anyAbove(samples, channels, run, runEnd, threshold)) continue;
        for (int j = runEnd - 1; j >= run; --j)
            if (frameAbove(samples, channels, j, threshold)) return j + 1;
    }
    return from;
}

// Makes `store` hold at least `count` values, keeping what it has when that fits (as
// takeStore does). The values are left as they are, since the caller overwrites them.
template <typename T>
void sizeStore(orucSampleBuffer<T>& store, int count)
{
    if (storeFits(store, count)) return;
    store.release();
    store.allocateForOverwrite(count);
}

// The gain that brings a channel to the RMS `target`: `scale` false (the samples stay as they
// are) for a silent channel or one whose peak or RMS is not a number. Either way the samples
// are then flushed of denormals.
template <typename T>
struct RmsGain {
    bool scale = false;
    T gain = T(1);
};

// oruFlushDenormal as a comparison: a magnitude below the smallest value kept (2^−126 for a
// float, 2^−1021 for a double) is exactly an exponent field of 0 (float) or 0 and 1 (double),
// and NaN compares false. Unlike the bit test it runs as vector code without 64-bit integer
// lanes.
template <typename T>
inline T flushTiny(T x)
{
    constexpr T kSmallestKept = std::is_same_v<T, float> ? T(0x1p-126) : T(0x1p-1021);
    return std::abs(x) < kSmallestKept ? T(0) : x;
}

// The two channels of an impulse as the partitions read them: channel c's sample i at
// first[c][i · stride] (stride 1 or 2; a null first[c] is silence), either as they are or,
// with `gains`, levelled: times the gain where it scales, then flushed.
template <typename T, typename S>
struct ChannelSource {
    const S* first[2] = {nullptr, nullptr};
    long stride = 1;
    const RmsGain<T>* gains = nullptr;

    // Writes samples start … start + count − 1 of channel c, each times `scale`, to `frame`.
    void fill(int c, long start, int count, T scale, T* frame) const
    {
        if (!first[c]) {
            std::fill(frame, frame + count, T(0));
        } else if (stride == 2) {
            fillStrided<2>(first[c] + start * 2, count, scale, frame, c);
        } else {
            fillStrided<1>(first[c] + start, count, scale, frame, c);
        }
    }

private:
    // Three plain loops, so that each runs as vector code: the same products in the same
    // order as one sample at a time.
    template <int kStride>
    void fillStrided(const S* x, int count, T scale, T* __restrict frame, int c) const
    {
        if (!gains) {
            for (int j = 0; j < count; ++j) frame[j] = static_cast<T>(x[j * kStride]) * scale;
        } else if (gains[c].scale) {
            const T gain = gains[c].gain;
            for (int j = 0; j < count; ++j) frame[j] = flushTiny(static_cast<T>(x[j * kStride]) * gain) * scale;
        } else {
            for (int j = 0; j < count; ++j) frame[j] = flushTiny(static_cast<T>(x[j * kStride])) * scale;
        }
    }
};

// The level of an impulse is measured in chunks of kLevelChunk frames: a chunk's peak and sum
// of squares per channel, its squares summed in running sums, one per value of four vectors of
// consecutive values (value v of each step into sum v). The loop then runs as vector code
// instead of waiting on one add per sample, and the sum rounds no worse. The chunks' sums are
// added in chunk order, so the level is the same to the bit whichever thread measures which
// chunk. A peak takes a value only when it compares greater, so NaN never becomes the peak
// (it makes the sum, and so the RMS, NaN).
constexpr int kLevelChunk = 512;

template <typename T>
struct ChunkLevel {
    T peak[2] = {T(0), T(0)};
    T squares[2] = {T(0), T(0)};
};

// Vectors of 32 bytes (one AVX2 register; two SSE2 registers in the plain build).
template <typename T, typename S>
struct LevelVectors {
    static constexpr int kWidth = 32 / static_cast<int>(sizeof(T));
    typedef T V __attribute__((vector_size(32)));
    typedef std::conditional_t<sizeof(T) == 4, int32_t, int64_t> Lane;
    typedef Lane M __attribute__((vector_size(32)));
    typedef S Source __attribute__((vector_size(kWidth * sizeof(S))));

    static __attribute__((always_inline)) V load(const S* x)
    {
        Source raw;
        std::memcpy(&raw, x, sizeof raw);
        return __builtin_convertvector(raw, V);
    }
    static __attribute__((always_inline)) void step(V& peak, V& squares, V x)
    {
        // The magnitude clears the sign bit; `magnitude > peak ? magnitude : peak` is the
        // processor's max instruction, which keeps the peak when the magnitude is NaN.
        const V magnitude = reinterpret_cast<V>(reinterpret_cast<M>(x) & ~reinterpret_cast<M>(-V{}));
        peak = magnitude > peak ? magnitude : peak;
        squares += x * x;
    }
};

template <typename T>
__attribute__((always_inline)) inline void levelStep(T& peak, T& squares, T x)
{
    const T magnitude = std::abs(x);
    peak = peak < magnitude ? magnitude : peak;
    squares += x * x;
}

// `count` consecutive values from x; value v counts to parity v mod 2 (the channel of
// interleaved stereo).
template <typename T, typename S>
__attribute__((always_inline)) inline void levelValuesKernel(const S* x, int count, T peakOut[2], T squaresOut[2])
{
    using Vec = LevelVectors<T, S>;
    using V = typename Vec::V;
    constexpr int kWidth = Vec::kWidth;
    constexpr int kStep = 4 * kWidth;
    V peak0{}, peak1{}, peak2{}, peak3{}, squares0{}, squares1{}, squares2{}, squares3{};
    const int whole = count - count % kStep;
    for (int i = 0; i < whole; i += kStep) {
        Vec::step(peak0, squares0, Vec::load(x + i));
        Vec::step(peak1, squares1, Vec::load(x + i + kWidth));
        Vec::step(peak2, squares2, Vec::load(x + i + 2 * kWidth));
        Vec::step(peak3, squares3, Vec::load(x + i + 3 * kWidth));
    }
    T peak[2] = {T(0), T(0)}, squares[2] = {T(0), T(0)};
    for (const V* p : {&peak0, &peak1, &peak2, &peak3})
        for (int lane = 0; lane < kWidth; ++lane) peak[lane % 2] = peak[lane % 2] < (*p)[lane] ? (*p)[lane] : peak[lane % 2];
    for (const V* q : {&squares0, &squares1, &squares2, &squares3})
        for (int lane = 0; lane < kWidth; ++lane) squares[lane % 2] += (*q)[lane];
    for (int v = whole; v < count; ++v) levelStep(peak[v % 2], squares[v % 2], static_cast<T>(x[v]));
    for (int c = 0; c < 2; ++c) {
        peakOut[c] = peak[c];
        squaresOut[c] = squares[c];
    }
}

template <typename T, typename S>
ORU_KERNEL_AVX2 void levelValuesAvx2(const S* x, int count, T peakOut[2], T squaresOut[2])
{
    levelValuesKernel<T, S>(x, count, peakOut, squaresOut);
}

template <typename T, typename S>
void levelValues(const S* x, int count, T peakOut[2], T squaresOut[2])
{
    oruSpectralKernels::dispatchKernel<levelValuesKernel<T, S>, levelValuesAvx2<T, S>>(x, count, peakOut, squaresOut);
}

// Measures the chunks of channels 0 and 1: interleaved stereo (stride 2, channel 1 right after
// channel 0) or one array per channel (stride 1; mono names one array twice).
template <typename T, typename S>
class LevelJob final : public orucPartitionCrew<T>::Job {
public:
    LevelJob(const S* const first[2], long stride, int count, ChunkLevel<T>* chunks)
        : first{first[0], first[1]}, stride(stride), count(count), chunks(chunks)
    {
        this->parts = (count + kLevelChunk - 1) / kLevelChunk;
        this->half = 0;  // no transform frame
    }

    void buildRun(int firstChunk, int lastChunk, T*, typename FFTReal<T>::Workspace*) override
    {
        for (int k = firstChunk; k < lastChunk; ++k) {
            const long start = static_cast<long>(k) * kLevelChunk;
            const int frames = static_cast<int>(std::min<long>(kLevelChunk, count - start));
            ChunkLevel<T>& out = chunks[k];
            if (stride == 2) {
                levelValues(first[0] + 2 * start, 2 * frames, out.peak, out.squares);  // parity = channel
                continue;
            }
            for (int c = 0; c < 2; ++c) {
                T peak[2] = {T(0), T(0)}, squares[2] = {T(0), T(0)};
                levelValues(first[c] + start, frames, peak, squares);
                out.peak[c] = peak[0] < peak[1] ? peak[1] : peak[0];
                out.squares[c] = squares[0] + squares[1];
            }
        }
    }

private:
    const S* const first[2];
    const long stride;  // 1: an array per channel, 2: interleaved
    const int count;
    ChunkLevel<T>* const chunks;
};

// The gains of channels 0 and 1 of `count` samples each (count > 0), channel c's sample i at
// first[c][i · stride] (stride 1: an array per channel; 2: interleaved stereo, first[1] =
// first[0] + 1), measured by the loading thread and `crew`.
template <typename T, typename S>
void rmsGains(const S* const first[2], long stride, int count, T target, RmsGain<T> gains[2],
              orucPartitionCrew<T>* crew)
{
    std::vector<ChunkLevel<T>> chunks(static_cast<std::size_t>((count + kLevelChunk - 1) / kLevelChunk));
    LevelJob<T, S> job(first, stride, count, chunks.data());
    orucPartitionCrew<T>::build(crew, job, nullptr);
    for (int c = 0; c < 2; ++c) {
        T peak = T(0), squares = T(0);
        for (const ChunkLevel<T>& chunk : chunks) {
            peak = peak < chunk.peak[c] ? chunk.peak[c] : peak;
            squares += chunk.squares[c];
        }
        const T rms = std::sqrt(squares / static_cast<T>(count));
        gains[c].scale = peak != T(0) && rms != T(0) && !std::isnan(peak) && !std::isnan(rms);
        gains[c].gain = gains[c].scale ? target / rms : T(1);
    }
}

// The partitions of one installation from `source`: partition k is taps kB … kB + B − 1,
// zero-padded to N (taps past the end count as 0).
template <typename T, typename Source>
class PartitionJob final : public orucPartitionCrew<T>::Job {
public:
    PartitionJob(const Source& source, int length, T scale, T* const spectra[2], FFTReal<T>& fft)
        : source(source), length(length), scale(scale), spectra{spectra[0], spectra[1]}, fft(fft)
    {
    }

    void buildRun(int first, int last, T* frame, typename FFTReal<T>::Workspace* work) override
    {
        const int half = this->half;
        const long n = 2L * half;
        // Both channels' partitions k are made together: interleaved samples are then read
        // once, while cached.
        for (int k = first; k < last; ++k) {
            const long start = static_cast<long>(k) * half;
            const int valid = static_cast<int>(std::clamp<long>(length - start, 0, half));
            for (int c = 0; c < 2; ++c) {
                source.fill(c, start, valid, scale, frame);
                std::fill(frame + valid, frame + half, T(0));
                T* spectrum = spectra[c] + k * n;
                if (work)
                    fft.forward(frame, spectrum, *work);
                else
                    fft.forward(frame, spectrum);
            }
        }
    }

private:
    const Source& source;
    const int length;     // impulse samples
    const T scale;        // 22050 / rate · 1 / N
    T* const spectra[2];  // P · N values per channel
    FFTReal<T>& fft;
};

}  // namespace

template <typename T, int p, int L, int N>
bool orucFFTConvolver<T, p, L, N>::prepareImpulse(const T* samples, int& frames, int numChannels, float fileRate,
                                                   float targetRate)
{
    return prepareFrom(samples, frames, numChannels, fileRate, targetRate);
}

template <typename T, int p, int L, int N>
template <typename S>
bool orucFFTConvolver<T, p, L, N>::prepareFrom(const S* samples, int& frames, int numChannels, float fileRate,
                                                float targetRate)
{
    if (!(targetRate > 0.0f) || !std::isfinite(targetRate)) {
        ORU_LOG(ORU_LOG_ERROR, "Impulse refused: a convolver rate of %g Hz", static_cast<double>(targetRate));
        return false;
    }
    const T startThreshold = static_cast<T>(dbToLinear(-32.0f));
    const T endThreshold = static_cast<T>(dbToLinear(-96.0f));
    const T targetRms = static_cast<T>(dbToLinear(-55.0f));

    int n = std::max(frames, 0);
    const bool readable = samples && (numChannels == 1 || numChannels == 2);
    // The trim is found on the interleaved samples, so only the frames kept are read.
    const int start = readable ? firstAbove(samples, numChannels, n, startThreshold) : n;
    const int end = readable ? endAbove(samples, numChannels, start, n, endThreshold) : n;
    const bool trimmed = start < end;
    const int from = trimmed ? start : 0;
    if (trimmed) n = end - start;
    // Equal rates convert nothing: such an impulse is built straight from the file's samples.
    const oruResample<T, p> resampler(fileRate, targetRate);
    const bool converting = trimmed && n > 3 && resampler.converts();
    if (converting && !oruImpulseConversionAllowed(n, fileRate, targetRate, kMaxImpulseFrames)) return false;
    if (trimmed) ORU_LOG(ORU_LOG_VERBOSE, "Triming impulse file to %d samples", n);
    lastTrimmedFrames = trimmed ? n : -1;
    frames = n;
    RmsGain<T> gains[2];
    // Helpers wake now, while the impulse is converted, and then measure the level and build
    // the partitions with this thread.
    int64_t room = n;
    if (converting) resampler.convertedLength(n, room);
    const orucCrewHandle<T> crew{orucPartitionCrew<T>::hire(*fft, partitionsFor(std::max<int64_t>(room, n)), maxLoadThreads)};
    if (!converting) {
        // Nothing to convert: the level is measured on the interleaved samples and applied
        // while the partitions are built, with no copy of the channels.
        ChannelSource<T, S> source;
        if (readable) {
            const S* frame = samples + static_cast<long>(from) * numChannels;
            source.first[0] = frame;
            source.first[1] = frame + (numChannels - 1);
            source.stride = numChannels;
        }
        if (!trimmed) {
            installFrom(source, n, targetRate, crew.get());  // used as it came
            return true;
        }
        rmsGains(source.first, numChannels, n, targetRms, gains, crew.get());
        source.gains = gains;
        installFrom(source, n, targetRate, crew.get());
        return true;
    }

    // Room for the converted length as well, so the conversion never has to grow a store.
    orucSampleBuffer<T>* channel = impulseStores;
    for (int c = 0; c < 2; ++c) {
        sizeStore(channel[c], static_cast<int>(std::max<int64_t>({room, n, 1})));
        T* x = channel[c].samples();
        for (int i = 0; i < n; ++i) x[i] = frameSample<T>(samples, numChannels, from + i, c);
    }
    int converted = n;
    resampler.resample(channel[0], n, converted);
    resampler.resample(channel[1], n, converted);
    n = converted;
    frames = n;
    ChannelSource<T, T> source;
    source.first[0] = channel[0].samples();
    source.first[1] = channel[1].samples();
    rmsGains(source.first, 1, n, targetRms, gains, crew.get());
    source.gains = gains;
    installFrom(source, n, targetRate, crew.get());
    return true;
}

template <typename T, int p, int L, int N>
void orucFFTConvolver<T, p, L, N>::installImpulse(const T* const* channels, int numChannels, int length, float targetRate)
{
    if (!(targetRate > 0.0f) || !std::isfinite(targetRate) || length < 0 || (length > 0 && !channels)) {
        ORU_LOG(ORU_LOG_ERROR, "Impulse of %d samples at %g Hz refused: bad length or rate", length,
                static_cast<double>(targetRate));
        return;
    }
    // A mono impulse feeds both channels; any other channel count gives silence.
    ChannelSource<T, T> source;
    if (numChannels == 1 || numChannels == 2) {
        source.first[0] = channels[0];
        source.first[1] = channels[numChannels - 1];
    }
    const orucCrewHandle<T> crew{orucPartitionCrew<T>::hire(*fft, partitionsFor(length), maxLoadThreads)};
    installFrom(source, length, targetRate, crew.get());
}

template <typename T, int p, int L, int N>
template <typename Source>
void orucFFTConvolver<T, p, L, N>::installFrom(const Source& source, int length, float targetRate,
                                               orucPartitionCrew<T>* crew)
{
    const long maxLength = 0x7fffffffL / N * kB - N;
    if (length > maxLength) {
        ORU_LOG(ORU_LOG_ERROR, "Impulse of %d samples refused: too long for the convolver", length);
        return;
    }

    const double scale = (22050.0 / static_cast<double>(targetRate)) * (1.0 / N);
    const T scaleT = static_cast<T>(scale);
    installParts(partitionsFor(length), length, targetRate, [&](T* const spectra[2]) {
        PartitionJob<T, Source> job(source, length, scaleT, spectra, *fft);
        job.parts = partitionsFor(length);
        job.half = kB;
        orucPartitionCrew<T>::build(crew, job, workSpectrum.samples());
    });
}

template <typename T, int p, int L, int N>
void orucFFTConvolver<T, p, L, N>::makeOwnState(OwnState& state, int front)
{
    if (partitionMask.capacity() < N) {
        partitionMask.allocate(N);
        std::fill(partitionMask.samples(), partitionMask.samples() + kB, T(1));
    }
    reserveWorkBuffers();
    for (int c = 0; c < 2; ++c) {
        // Zeroed here although the walk writes each entry before it reads it: the pages
        // are then touched on this thread, not one by one by the audio thread's first
        // blocks (a page fault there costs a block its deadline).
        takeStore(spareStores[c][1], state.history[c], front * N, true);
        state.in[c].allocate(kB);
        state.out[c].allocate(kB);
    }
}

template <typename T, int p, int L, int N>
void orucFFTConvolver<T, p, L, N>::adoptOwnState(OwnState& state)
{
    for (int c = 0; c < 2; ++c) {
        std::swap(inputSpectrumStore[c], state.history[c]);
        spareStores[c][1] = std::move(state.history[c]);
        sampleIn[c] = std::move(state.in[c]);
        sampleOut[c] = std::move(state.out[c]);
        samplePos[c] = 0;
        historyFront[c] = 0;
        historyFilled[c] = 0;
    }
}

template <typename T, int p, int L, int N>
template <typename Fill>
void orucFFTConvolver<T, p, L, N>::installParts(int parts, int length, float targetRate, const Fill& fill)
{
    // The partitions no longer come from the file read last (readAndPrepare names the source
    // of a completed installation).
    installedSource = oruImpulseFile();
    installedSourceRate = 0.0f;

    // Everything new is built aside first, so running out of memory keeps the old impulse.
    // The input history is not zeroed: entries count only once written (historyFilled).
    OwnState state;
    orucSampleBuffer<T> newPartitions[2];
    std::unique_ptr<orucPartitionedFir<T, p>> newTail;
    const bool tailed = tailedFor(parts);
    try {
        makeOwnState(state, tailed ? kFrontPartitions : parts);
        for (int c = 0; c < 2; ++c) takeStore(spareStores[c][0], newPartitions[c], parts * N, false);
    } catch (const std::bad_alloc&) {
        ORU_LOG(ORU_LOG_ERROR, "Out of memory preparing an impulse of %d samples; the previous impulse stays", length);
        return;
    }

    T* const spectra[2] = {newPartitions[0].samples(), newPartitions[1].samples()};
    fill(spectra);
    if (tailed) {
        try {
            newTail = buildTail(spectra, parts);
        } catch (const std::bad_alloc&) {
            ORU_LOG(ORU_LOG_ERROR, "Out of memory preparing an impulse of %d samples; the previous impulse stays", length);
            for (int c = 0; c < 2; ++c) {
                spareStores[c][0] = std::move(newPartitions[c]);
                spareStores[c][1] = std::move(state.history[c]);
            }
            return;
        }
    }

    adoptOwnState(state);
    for (int c = 0; c < 2; ++c) {
        std::swap(partitionStore[c], newPartitions[c]);
        spareStores[c][0] = std::move(newPartitions[c]);
        partitions[c] = partitionStore[c].samples();
    }
    sharedImpulse.reset();
    partitionCount = parts;
    frontPartitions = tailed ? kFrontPartitions : parts;
    equalPartitions = sameFront<T, N>(partitions, frontPartitions);
    tail = std::move(newTail);
    installedSourceRate = targetRate;
}

template <typename T, int p, int L, int N>
void orucFFTConvolver<T, p, L, N>::installShared(std::shared_ptr<const orucPreparedImpulse<T>> prepared, float targetRate)
{
    installedSource = oruImpulseFile();
    installedSourceRate = 0.0f;

    // Only this convolver's own state is made, aside: the input histories of the partitions
    // the front runs, and the tail's.
    const int parts = prepared->parts;
    const bool tailed = tailedFor(parts);
    const int front = tailed ? kFrontPartitions : parts;
    OwnState state;
    std::unique_ptr<orucPartitionedFir<T, p>> newTail;
    try {
        makeOwnState(state, front);
        if (tailed) {
            const T* const spectra[2] = {prepared->spectra[0].data(), prepared->spectra[1].data()};
            newTail = prepared->tail ? std::make_unique<orucPartitionedFir<T, p>>(prepared->tail) : buildTail(spectra, parts);
        }
    } catch (const std::bad_alloc&) {
        ORU_LOG(ORU_LOG_ERROR, "Out of memory preparing an impulse of %d samples; the previous impulse stays", prepared->length);
        for (int c = 0; c < 2; ++c) spareStores[c][1] = std::move(state.history[c]);
        return;
    }

    adoptOwnState(state);
    for (int c = 0; c < 2; ++c) {
        // Own partitions from an earlier installation wait for the next one that builds some.
        if (partitionStore[c].samples()) spareStores[c][0] = std::move(partitionStore[c]);
        partitions[c] = prepared->spectra[c].data();
    }
    sharedImpulse = std::move(prepared);
    partitionCount = parts;
    frontPartitions = front;
    equalPartitions = sameFront<T, N>(partitions, frontPartitions);
    tail = std::move(newTail);
    installedSourceRate = targetRate;
}

template <typename T, int p, int L, int N>
std::unique_ptr<orucPartitionedFir<T, p>> orucFFTConvolver<T, p, L, N>::buildTail(const T* const spectra[2], int parts)
{
    // The taps of partitions kFrontPartitions … parts − 1 as the front would apply them (the
    // inverse transform undoes the forward one's factor N, the stored scale stays), placed at
    // their delay behind the channel engine's input: N + k·B for partition k.
    const int length = kTailStart + (parts - kFrontPartitions) * kB;
    std::vector<T> taps[2];
    std::vector<T> frame(static_cast<std::size_t>(N));
    for (int c = 0; c < 2; ++c) {
        taps[c].assign(static_cast<std::size_t>(length), T(0));
        for (int k = kFrontPartitions; k < parts; ++k) {
            fft->inverse(spectra[c] + static_cast<long>(k) * N, frame.data());
            std::copy(frame.begin(), frame.begin() + kB, taps[c].begin() + (N + k * kB));
        }
    }
    const T* const impulse[2] = {taps[0].data(), taps[1].data()};
    return std::make_unique<orucPartitionedFir<T, p>>(impulse, length);
}

template <typename T, int p>
II_fftconv<T, p>* createFFTConvolver(int log2Size)
{
    try {
        return oruForConvolverSize(log2Size, [](auto L) -> II_fftconv<T, p>* {
            return new orucFFTConvolver<T, p, L(), (1 << L())>;
        });
    } catch (const std::bad_alloc&) {
        ORU_LOG(ORU_LOG_ERROR, "Out of memory creating an FFT convolver of size 2^%d", log2Size);
        return nullptr;
    }
}

#define ORU_CONVOLVER_SIZES(T, p)                   \
    template class orucFFTConvolver<T, p, 7, 128>;   \
    template class orucFFTConvolver<T, p, 8, 256>;   \
    template class orucFFTConvolver<T, p, 9, 512>;   \
    template class orucFFTConvolver<T, p, 10, 1024>; \
    template class orucFFTConvolver<T, p, 11, 2048>; \
    template class orucFFTConvolver<T, p, 12, 4096>; \
    template class orucFFTConvolver<T, p, 13, 8192>; \
    template class orucFFTConvolver<T, p, 14, 16384>;

ORU_CONVOLVER_SIZES(float, 0)
ORU_CONVOLVER_SIZES(double, 1)

template II_fftconv<float, 0>* createFFTConvolver<float, 0>(int);
template II_fftconv<double, 1>* createFFTConvolver<double, 1>(int);
