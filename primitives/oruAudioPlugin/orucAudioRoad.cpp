// The engine's audio road (see orucAudioRoad.h): block entry steps, resampler, fades, the
// bounded chain-lock wait and the chain walk with its levels, meters, paths, crossfade and
// limiter.
#include "orucAudioRoad.h"
#include "oruStockIds.h"
#include "orucRoadPasses.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>

#if defined(__SSE__) || defined(__x86_64__)
#include <xmmintrin.h>
#endif
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

using namespace orucRoadPass;

constexpr float kMinusInfinityDb = -3.4028235e38f;  // stands for minus infinity in dB
constexpr float kDbFactor = 8.656f;                  // gain = exp(dB / 8.656)
constexpr float kMinLevelDb = -32.0f;                // range of the chain levels
constexpr float kMaxLevelDb = 32.0f;

float levelToDb(float gain) { return gain > 0.0f ? kDbFactor * std::log(gain) : kMinusInfinityDb; }
// What a meter shows: ln(value) * 4.328 * 2 in single precision, minus infinity at 0.
float meterDb(float value) { return value > 0.0f ? std::log(value) * 4.328f * 2.0f : kMinusInfinityDb; }
float dbToLevel(float db) { return db <= kMinusInfinityDb ? 0.0f : std::exp(db / kDbFactor); }

template <typename T>
T largestMagnitude(T* const channel[2], int channels, int count)
{
    T peak = T(0);
    for (int c = 0; c < channels; ++c) peak = largestMagnitudeOf(channel[c], count, peak);
    return peak;
}

// Folds a two-channel path to one: channel 0 becomes the mean of both.
template <typename T>
void foldToMono(orucSignalPath<T>& path, int count)
{
    T* left = path.buffers[0].samples();
    const T* right = path.buffers[1].samples();
    for (int i = 0; i < count; ++i) left[i] = (left[i] + right[i]) * T(0.5);
    path.channels = 1;
}

template <typename T>
void duplicateChannel0(orucSignalPath<T>& path, int count)
{
    if (count > 0) std::memcpy(path.buffers[1].samples(), path.buffers[0].samples(), sizeof(T) * size_t(count));
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Buffers

template <typename T, int n>
void orucAudioRoad<T, n>::sizeBuffers(int frames)
{
    if (frames == m_iBufferFrames.load()) return;
    const int length = frames * (n == 1 ? 4 : 1);
    // Both channels, whatever the channel count: a one-channel block never leaves channel 1
    // shorter than the walk's paths expect.
    for (orucSampleBuffer<T>& buffer : blockBuffers) buffer.allocate(length);
    for (orucSignalPath<T>* path : {&m_pathA, &m_pathB, &m_fadingPath}) {
        path->samples = length;
        path->buffers[0].allocate(length);
        path->buffers[1].allocate(length);
    }
    // The same noise values are added block after block; a longer table keeps its start.
    const int drawn = noise.capacity();
    noise.grow(length);
    for (int i = drawn; i < length; ++i) {
        noiseSeed = noiseSeed * 1103515245u + 12345u;
        const int r = int((noiseSeed / 65536u) % 32768u);
        noise[i] = T(r % 1024 - 512) * T(1e-20f);
    }
    m_iBufferFrames.store(frames);
}

template <typename T, int n>
void orucAudioRoad<T, n>::release()
{
    blockBuffers[0].release();
    blockBuffers[1].release();
}

template <typename T, int n>
int orucAudioRoad<T, n>::channelsNow() const
{
    return std::clamp(int(blockChannels.load(std::memory_order_relaxed)), 0, 2);
}

// ---------------------------------------------------------------------------------------
// 4x resampler (double engine)

template <typename T, int n>
void orucAudioRoad<T, n>::lowpassChannels(orucLowpass8Section (&filters)[2][2], int channels, int length)
{
    T* const buffers[2] = {blockBuffers[0].samples(), blockBuffers[1].samples()};
    orucLowpass8Cascade(filters, buffers, channels, length);
}

template <typename T, int n>
int orucAudioRoad<T, n>::upsample4(int count)
{
    // The block buffers hold four times the largest block (sizeBuffers); the entry never
    // hands a longer one.
    const int length = 4 * count;
    const int channels = channelsNow();
    for (int c = 0; c < channels && count > 0; ++c) {
        T* s = blockBuffers[c].samples();
        const double last = m_lastInput[c];
        m_lastInput[c] = double(s[count - 1]);
        interpolate4(s, count, last);
    }
    lowpassChannels(m_upFilter, channels, length);
    return length;
}

template <typename T, int n>
void orucAudioRoad<T, n>::downsample4(int count)
{
    const int channels = channelsNow();
    lowpassChannels(m_downFilter, channels, 4 * count);
    for (int c = 0; c < channels; ++c) mean4(blockBuffers[c].samples(), count);
}

// ---------------------------------------------------------------------------------------
// Block entry

template <typename T, int n>
void orucAudioRoad<T, n>::scrubInput(int channels, int count)
{
    // A NaN or an infinity taken into the chain would stay in every filter and delay it
    // reaches, block after block: none gets past the entry. Counted here, logged elsewhere.
    int replaced = 0;
    for (int c = 0; c < channels; ++c) replaced += scrubNonFinite(blockBuffers[c].samples(), count);
    if (replaced > 0) m_iNonFiniteInputSamples.fetch_add(replaced, std::memory_order_relaxed);
}

template <typename T, int n>
int orucAudioRoad<T, n>::enterBlock(int count)
{
    const unsigned restart = fadeRestart.exchange(0u);
    if (restart & kRestartStream) {
        // A new stream owes nothing to the last one: the resampler starts from silence, as
        // in a new engine, so what the chain hears depends on this stream's input alone.
        m_lastInput[0] = m_lastInput[1] = 0.0;
        for (auto* filters : {&m_upFilter, &m_downFilter})
            for (auto& channel : *filters)
                for (orucLowpass8Section& section : channel) section = orucLowpass8Section{};
    }
    const int length = (n == 1) ? upsample4(count) : count;
    chunkSize = length;
    // A skip bracket asked for since the last block: restart the fades, even when the
    // bracket has already closed again (a module switched on or off).
    if (restart & ~kRestartStream) {
        if (restart & kRestartFast) fastRamp = true;
        if (restart & kRestartFromZero) rampFromZero = true;
        startFade = T(0);
        outputRamp = rampFromZero ? T(0) : T(-1);
    }
    return length;
}

template <typename T, int n>
void orucAudioRoad<T, n>::silence(int count)
{
    const int channels = channelsNow();
    for (int c = 0; c < channels; ++c) {
        const int capacity = blockBuffers[c].capacity();
        if (capacity > 0) std::memset(static_cast<void*>(blockBuffers[c].samples()), 0, sizeof(T) * size_t(capacity));
    }
    if (n == 1) downsample4(count);
}

template <typename T, int n>
void orucAudioRoad<T, n>::muteBlock(int count)
{
    // The down-sampling filter runs on the zeros, so its tail decays rather than stops.
    silence(count);
    startFade = T(0);
    outputRamp = rampFromZero ? T(0) : T(-1);
}

template <typename T, int n>
void orucAudioRoad<T, n>::addNoise(int length)
{
    const int channels = channelsNow();
    T* const buffers[2] = {blockBuffers[0].samples(), blockBuffers[1].samples()};
    const T* table = noise.samples();
    for (int c = 0; c < channels; ++c) addSamples(buffers[c], table, length);
}

template <typename T, int n>
typename orucAudioRoad<T, n>::ChainEntry orucAudioRoad<T, n>::enterChainLock(orucChainReading<T, n> chain)
{
    oruChainLock& lock = chain.lock();
    if (lock.TryEnter()) return ChainEntry::Held;
    // Another thread only reads: the chain this block has plays beside it.
    if (lock.EnterBeside()) {
        m_iBesideChainBlocks.fetch_add(1, std::memory_order_relaxed);
        return ChainEntry::Beside;
    }
    // Asleep in the lock rather than spinning: the holder runs at this thread's priority
    // until it lets go, or the limit passes.
    const auto start = std::chrono::steady_clock::now();
    const bool entered = lock.TryEnterFor(kChainWaitLimit);
    const std::chrono::nanoseconds waited = std::chrono::steady_clock::now() - start;
    const int64_t ns = waited.count();
    int64_t longest = m_iLongestChainWaitNs.load(std::memory_order_relaxed);
    while (ns > longest && !m_iLongestChainWaitNs.compare_exchange_weak(longest, ns, std::memory_order_relaxed)) {
    }
    if (entered) return ChainEntry::Held;
    // The change was let go meanwhile, and a hold to read followed it.
    if (lock.EnterBeside()) {
        m_iBesideChainBlocks.fetch_add(1, std::memory_order_relaxed);
        return ChainEntry::Beside;
    }
    m_iBusyChainBlocks.fetch_add(1, std::memory_order_relaxed);
    return ChainEntry::Missed;
}

template <typename T, int n>
void orucAudioRoad<T, n>::missBlock(int count)
{
    // The chain kept its state: one missed block costs that block and no more. The input fade
    // stays where it was, and the output climbs back from the silence at once (the fast
    // ramp); a ramp still in its silent part after a restart goes on.
    silence(count);
    if (outputRamp >= T(0)) {
        outputRamp = T(0);
        fastRamp = true;
    }
}

template <typename T, int n>
void orucAudioRoad<T, n>::fadeOutput(int count, int length)
{
    const int channels = channelsNow();
    T* const buffers[2] = {blockBuffers[0].samples(), blockBuffers[1].samples()};
    // The fade-in after a start or a skip; runs across blocks. On the chain's output, not its
    // input: what the chain hears never depends on whether a fade was restarted, so a program
    // sounds the same however it came in.
    for (int i = 0; startFade < T(1) && i < length; ++i) {
        for (int c = 0; c < channels; ++c) buffers[c][i] *= startFade;
        startFade += T(0.001f);
        if (startFade >= T(1)) startFade = T(1);
    }
    for (int i = 0; outputRamp < T(1) && i < length; ++i) {
        const T gain = std::max(T(0), outputRamp);
        for (int c = 0; c < channels; ++c) buffers[c][i] *= gain;
        outputRamp += fastRamp ? T(0.05f) : T(0.0001f);
        if (outputRamp >= T(1)) {
            outputRamp = T(1);
            fastRamp = false;
            rampFromZero = false;
        }
    }
    fadeToHold(length);
    if (n == 1) downsample4(count);
}

template <typename T, int n>
void orucAudioRoad<T, n>::fadeToHold(int length)
{
    if (hold.load(std::memory_order_acquire) != kHoldFading) {
        holdGain = T(1);
        return;
    }
    const int channels = channelsNow();
    const T step = T(1) / T(std::max(1, holdFadeFrames.load(std::memory_order_relaxed)));
    for (int i = 0; i < length; ++i) {
        holdGain = std::max(T(0), holdGain - step);
        for (int c = 0; c < channels; ++c) blockBuffers[c].samples()[i] *= holdGain;
    }
    int fading = kHoldFading;  // a GUI thread that gave up meanwhile has set kHoldOff: left so
    if (holdGain <= T(0)) hold.compare_exchange_strong(fading, kHoldSilent, std::memory_order_acq_rel);
}

template <typename T, int n>
void orucAudioRoad<T, n>::rampOutputIn()
{
    fastRamp = true;
    outputRamp = rampFromZero ? T(0) : T(-1);
}

// ---------------------------------------------------------------------------------------
// Chain walk

template <typename T, int n>
void orucAudioRoad<T, n>::runChain(orucChainReading<T, n> reading, int count, float rateHz)
{
    const std::vector<Module*>& chain = reading.modules();
    // The paths hold the largest block the engine was prepared for; the block entry never
    // hands a longer one, and nothing grows here.
    count = std::clamp(count, 0, m_pathA.samples);
    const int channels = channelsNow();
    countBlock(count);
    if (!levelInput(chain, count, channels, rateHz)) return;
    walkBlock(chain, count, channels);
    const T outputPeak = levelOutput(count, channels, rateHz);
    if (m_bQuietInput && outputPeak < T(kQuietPeak)) m_iQuietSamples += count;
    else m_iQuietSamples = 0;
    limitOutput(count, channels, outputPeak);
}

template <typename T, int n>
void orucAudioRoad<T, n>::countBlock(int count)
{
    if (count != m_iLastBlockSize) {
        m_iLastBlockSize = count;
        T decay = T(1);
        for (int k = 0; k < count / 64 + 1; ++k) decay *= T(0.99f);
        levelDecay = decay;
    }
    if (m_iSamplesSincePost < INT64_MAX / 2) m_iSamplesSincePost += count;
}

template <typename T, int n>
bool orucAudioRoad<T, n>::levelInput(const std::vector<Module*>& chain, int count, int channels, float rateHz)
{
    const auto relaxed = std::memory_order_relaxed;
    T* const buffers[2] = {blockBuffers[0].samples(), blockBuffers[1].samples()};
    if (inputAutoLevel.load(relaxed)) {
        const T peak = std::max(inputPeakHold.load(relaxed), largestMagnitude(buffers, channels, count));
        inputPeakHold.store(peak, relaxed);
        if (peak > T(1e-5f)) {
            const T g = std::min(T(16), T(0.1f) * (T(-3) - T(levelToDb(float(peak)))) + T(0.9f) * inputGainDb.load(relaxed));
            inputGainDb.store(g, relaxed);
            inputGain.store(T(dbToLevel(float(g))), relaxed);
            reflectAutoLevels(rateHz);
        }
    }

    const T gain = inputGain.load(relaxed);
    glideLevels(rateHz);
    const T inputPeak = largestMagnitude(buffers, channels, count);
    if (m_pFadingChain && m_fadingPath.samples >= count) {
        // The replaced chain hears the same input on a path of its own, at the level it had.
        m_fadingPath.channels = channels;
        for (int c = 0; c < 2 && count > 0; ++c) {
            T* fading = m_fadingPath.buffers[c].samples();
            for (int i = 0; i < count; ++i) fading[i] = buffers[c][i] * m_fadingInputGain;
        }
    }
    m_inputGainNow.applyGain(buffers, channels, count);
    if (inputPeak > T(100)) {  // overload: input gain only
        endCrossfade();
        return false;
    }

    inputLevel.store(T(0.1f) * inputPeak + T(0.9f) * inputLevel.load(relaxed), relaxed);
    m_fGainedInputLevel.store(T(0.1f) * inputPeak * gain + T(0.9f) * m_fGainedInputLevel.load(relaxed), relaxed);

    const int outputClass = std::fpclassify(float(outputLevel.load(relaxed)));
    if (outputClass == FP_NAN || outputClass == FP_INFINITE || outputClass == FP_SUBNORMAL) outputLevel.store(T(0), relaxed);

    // Silent in, and the chain's own output gone for a while: no module runs, but time goes on
    // for the fades and glides, and the block plays the silence the chain gave. Counted in
    // samples, with the chain's output itself the measure (not a meter smoothed per block), so
    // that no reverb tail, latency or charging supply is cut short, whatever the block length.
    m_bQuietInput = !(inputPeak * gain >= T(kQuietPeak));
    if (!m_bQuietInput) m_iQuietSamples = 0;
    if (m_bQuietInput && double(m_iQuietSamples) >= double(rateHz) * kQuietSecondsBeforeSkip) {
        endCrossfade();
        passTimeWhileSilent(chain, count);
        for (int c = 0; c < channels; ++c)
            if (count > 0) std::memset(static_cast<void*>(buffers[c]), 0, sizeof(T) * size_t(count));
        return false;
    }
    return true;
}

template <typename T, int n>
void orucAudioRoad<T, n>::walkBlock(const std::vector<Module*>& chain, int count, int channels)
{
    T* const buffers[2] = {blockBuffers[0].samples(), blockBuffers[1].samples()};
    m_mainPath.samples = count;
    m_mainPath.buffers[0].borrow(buffers[0], count);
    m_mainPath.buffers[1].borrow(buffers[1], count);
    m_mainPath.channels = channels;
    if (mono.load(std::memory_order_relaxed) && m_mainPath.channels == 2) foldToMono(m_mainPath, count);

    const bool fading = m_pFadingChain && m_fadingPath.samples >= count;
    if (fading && mono.load(std::memory_order_relaxed) && m_fadingPath.channels == 2) foldToMono(m_fadingPath, count);
    walk(chain, m_mainPath, m_pathA, m_pathB, count, channels);
    if (fading) {
        walk(*m_pFadingChain, m_fadingPath, m_pathA, m_pathB, count, channels);
        mixCrossfade(count, channels);
    } else if (m_pFadingChain) {
        endCrossfade();  // a block longer than the path: the new chain alone
    }
    m_mainPath.buffers[0].borrow(nullptr, 0);
    m_mainPath.buffers[1].borrow(nullptr, 0);
    m_mainPath.samples = 0;
}

template <typename T, int n>
void orucAudioRoad<T, n>::mixCrossfade(int count, int channels)
{
    T* const buffers[2] = {blockBuffers[0].samples(), blockBuffers[1].samples()};
    // Raised cosine: the two weights add up to 1, so no sample passes either chain's peak.
    const double length = double(std::max(m_iCrossfadeLength, 1));
    for (int i = 0; i < count; ++i) {
        const int k = std::min(m_iCrossfadeDone + i + 1, m_iCrossfadeLength);
        const T in = T(0.5 - 0.5 * std::cos(3.14159265358979323846 * double(k) / length));
        for (int c = 0; c < channels; ++c)
            buffers[c][i] = buffers[c][i] * in + m_fadingPath.buffers[c].samples()[i] * (T(1) - in);
    }
    m_iCrossfadeDone += count;
    if (m_iCrossfadeDone >= m_iCrossfadeLength) endCrossfade();
}

template <typename T, int n>
T orucAudioRoad<T, n>::levelOutput(int count, int channels, float rateHz)
{
    const auto relaxed = std::memory_order_relaxed;
    T* const buffers[2] = {blockBuffers[0].samples(), blockBuffers[1].samples()};
    if (outputAutoLevel.load(relaxed)) {
        const T blockPeak = largestMagnitude(buffers, channels, count);
        // An infinite sample can't be levelled: taken in, it would hold the gain at -inf dB
        // for as long as the auto-level stays on.
        const T peak = std::isfinite(blockPeak) ? std::max(outputPeakHold.load(relaxed), blockPeak)
                                                : outputPeakHold.load(relaxed);
        outputPeakHold.store(peak, relaxed);
        if (peak > T(1e-5f)) {
            // Never below the chain level's own floor (-32 dB): a held peak from a runaway module
            // would otherwise take the gain to 0.
            const T g = std::clamp(T(0.1f) * (T(-3) - T(levelToDb(float(peak)))) + T(0.9f) * outputGainDb.load(relaxed),
                                   T(-32), T(16));
            outputGainDb.store(g, relaxed);
            outputGain.store(T(dbToLevel(float(g))), relaxed);
            m_outputGainNow.setTarget(outputGain.load(relaxed));
            reflectAutoLevels(rateHz);
        }
    }

    m_outputGainNow.applyGain(buffers, channels, count);
    const T outputPeak = largestMagnitude(buffers, channels, count);
    outputLevel.store(T(0.1f) * outputPeak + T(0.9f) * outputLevel.load(relaxed), relaxed);
    return outputPeak;
}

template <typename T, int n>
void orucAudioRoad<T, n>::limitOutput(int count, int channels, T outputPeak)
{
    const auto relaxed = std::memory_order_relaxed;
    if (!outputLimiter.load(relaxed)) {
        clipIndicator.store(T(0), relaxed);
        limiterGain = T(1);
        return;
    }
    T* const buffers[2] = {blockBuffers[0].samples(), blockBuffers[1].samples()};
    const T threshold = T(0.75);
    const T decay = levelDecay;
    const T previous = limiterGain;
    const bool clipped = outputPeak > threshold;
    if (clipped) {
        clipIndicator.store(T(1), relaxed);
    } else {
        clipIndicator.store(clipIndicator.load(relaxed) * decay, relaxed);
        if (previous >= T(1)) {
            limiterGain = T(1);
            return;
        }
    }
    int peakIndex = count - 1;
    T peak = T(0.7425f);
    if (clipped) {
        peak = T(-1);
        for (int i = 0; i < count; ++i) {
            T m = std::fabs(buffers[0][i]);
            if (channels >= 2) m = std::max(m, std::fabs(buffers[1][i]));
            if (m > peak) {
                peak = m;
                peakIndex = i;
            }
        }
    }
    // An infinite sample can't be measured: leave the gain as it was for the next block instead
    // of taking a target of 0, from which the limiter would never recover.
    if (!std::isfinite(peak)) return;
    if (peak < threshold / previous) peak = peak * (T(1) - decay) + (threshold / previous) * decay;
    // The floor (-120 dB) keeps a huge but finite peak from flushing the gain to 0 for good.
    const T target = std::clamp(threshold / peak, T(1e-6f), T(1));
    const T step = peakIndex > 0 ? T(3.1415f) / T(peakIndex) : T(0);
    T phase = T(0);
    for (int i = 0; i < count; ++i) {
        T gain = target;
        if (i < peakIndex) {
            const T w = (std::cos(phase) + T(1)) / T(2);
            gain = previous * w + (T(1) - w) * target;
            phase += step;
        }
        limiterGain = gain;
        buffers[0][i] *= gain;
        if (channels >= 2) buffers[1][i] *= gain;
    }
}

template <typename T, int n>
void orucAudioRoad<T, n>::reflectAutoLevels(float rateHz)
{
    const float inDb = float(inputGainDb.load()), outDb = float(outputGainDb.load());
    const bool moved = std::fabs(inDb - m_fLastPostedInputDb) > 0.01f || std::fabs(outDb - m_fLastPostedOutputDb) > 0.01f;
    // At most ten reflects a second, and none while the gains stand still.
    if (!moved || m_iSamplesSincePost < int64_t(rateHz / 10.0f)) return;
    m_iSamplesSincePost = 0;
    m_fLastPostedInputDb = inDb;
    m_fLastPostedOutputDb = outDb;
    // Only a flag: posting to the GUI allocates and locks. The editor's idle picks it up.
    m_levelsToReflect.flag();
}

template <typename T, int n>
void orucAudioRoad<T, n>::glideLevels(float rateHz)
{
    const auto relaxed = std::memory_order_relaxed;
    const double rate = double(rateHz);
    m_inputGainNow.setRate(rate);
    m_outputGainNow.setRate(rate);
    if (m_bLevelsJump.exchange(false)) {
        m_inputGainNow.jumpTo(inputGain.load(relaxed));
        m_outputGainNow.jumpTo(outputGain.load(relaxed));
        m_bInputJump = false;
        return;
    }
    if (m_bInputJump) {
        m_bInputJump = false;
        m_fadingInputGain = m_inputGainNow.value();
        m_inputGainNow.jumpTo(inputGain.load(relaxed));
    }
    m_inputGainNow.setTarget(inputGain.load(relaxed));
    m_outputGainNow.setTarget(outputGain.load(relaxed));
}

template <typename T, int n>
void orucAudioRoad<T, n>::passTimeWhileSilent(const std::vector<Module*>& chain, int count)
{
    m_outputGainNow.skip(count);
    // A module's fade-in after its preparation runs on time, also while nothing sounds:
    // the first note after a quiet load is heard at its level.
    for (Module* module : chain)
        if (module->isActive()) {
            module->setRamp(m_pathA.buffers, count, 0, true);
            module->setRamp(m_pathA.buffers, count, 0, false);
        }
}

template <typename T, int n>
void orucAudioRoad<T, n>::walk(const std::vector<Module*>& chain, orucSignalPath<T>& main, orucSignalPath<T>& pathA,
                               orucSignalPath<T>& pathB, int count, int channels)
{
    const bool single = mono.load(std::memory_order_relaxed) || channels == 1;
    orucSignalPath<T>* current = &main;
    for (Module* module : chain) {
        if (!module->isActive()) continue;
        const int role = module->getChainRole();
        if (role == oruCode(oruChainRole::OpenA) || role == oruCode(oruChainRole::OpenB)) {
            orucSignalPath<T>& path = role == oruCode(oruChainRole::OpenA) ? pathA : pathB;
            path.channels = main.channels;
            for (int c = 0; c < 2 && count > 0; ++c)
                std::memcpy(path.buffers[c].samples(), main.buffers[c].samples(), sizeof(T) * size_t(count));
            current = &path;
        } else if (role == oruCode(oruChainRole::Merge)) {
            current = &main;
            const int c = single ? 1 : 2;
            for (orucSignalPath<T>* path : {&pathA, &pathB}) {
                if (single && path->channels == 2) foldToMono(*path, count);
                if (!single && path->channels == 1) {
                    duplicateChannel0(*path, count);
                    path->channels = 2;
                }
            }
            module->merge(pathA.buffers, pathB.buffers, main.buffers, count, c);
            keepModuleFinite(*module, main.buffers, count, c);
            main.channels = c;
            continue;
        }
        const int c = (single || module->getChannelMode() == 1) ? 1 : 2;
        if (c == 1 && current->channels == 2) foldToMono(*current, count);
        if (c == 2 && current->channels == 1) duplicateChannel0(*current, count);
        module->setRamp(current->buffers, count, c, true);
        module->process(current->buffers, count, c);
        module->setRamp(current->buffers, count, c, false);
        keepModuleFinite(*module, current->buffers, count, c);
        current->channels = c;
    }
    if (current->channels == 1 && channels == 2) duplicateChannel0(*current, count);
}

template <typename T, int n>
void orucAudioRoad<T, n>::keepModuleFinite(Module& module, orucSampleBuffer<T> buffers[2], int count, int channels)
{
    bool finite = true;
    for (int c = 0; c < channels && finite; ++c) finite = !anyNonFinite(buffers[c].samples(), count);
    if (finite) return;
    // The module's input was finite (the entry and the modules before it saw to that): the
    // NaN or infinity came from its own state, where it would stay block after block.
    module.clearSignalState();
    for (int c = 0; c < channels; ++c)
        if (count > 0) std::memset(static_cast<void*>(buffers[c].samples()), 0, sizeof(T) * size_t(count));
    m_pNonFiniteModuleType.store(module.getTypeName(), std::memory_order_relaxed);
    m_iNonFiniteModuleBlocks.fetch_add(1, std::memory_order_relaxed);
}

template <typename T, int n>
bool orucAudioRoad<T, n>::startCrossfade(std::vector<Module*>* replaced, float rateHz)
{
    endCrossfade();  // a load right after another: the chain before both is let go at once
    if (!replaced || replaced->empty() || m_fadingPath.samples <= 0) return false;
    m_pFadingChain = replaced;
    m_iCrossfadeDone = 0;
    m_iCrossfadeLength = std::max(1, int(double(rateHz) * kCrossfadeSeconds));
    m_bCrossfadeOver.store(false, std::memory_order_relaxed);
    return true;
}

template <typename T, int n>
void orucAudioRoad<T, n>::endCrossfade()
{
    if (!m_pFadingChain) return;
    m_pFadingChain = nullptr;
    m_iCrossfadeDone = m_iCrossfadeLength = 0;
    m_bCrossfadeOver.store(true, std::memory_order_release);
}

// ---------------------------------------------------------------------------------------
// Levels and meters

template <typename T, int n>
void orucAudioRoad<T, n>::setLevelDb(bool input, float db)
{
    // Minus infinity (the lowest float) silences; anything else stays within the levels'
    // range, so exp() can neither overflow nor underflow to a surprise.
    if (db > kMinusInfinityDb) db = std::clamp(db, kMinLevelDb, kMaxLevelDb);
    else db = kMinusInfinityDb;
    storeLevel(input, T(db), T(dbToLevel(db)));
}

template <typename T, int n>
void orucAudioRoad<T, n>::storeLevel(bool input, T db, T gain)
{
    (input ? inputGainDb : outputGainDb).store(db);
    (input ? inputGain : outputGain).store(gain);
}

template <typename T, int n>
float orucAudioRoad<T, n>::inputPeakDb() const
{
    return meterDb(float(inputLevel.load(std::memory_order_relaxed)));
}

template <typename T, int n>
float orucAudioRoad<T, n>::inputLevelDb() const
{
    return meterDb(float(m_fGainedInputLevel.load(std::memory_order_relaxed)));
}

template <typename T, int n>
float orucAudioRoad<T, n>::outputLevelDb()
{
    T level = outputLevel.load(std::memory_order_relaxed);
    const T clamped = std::clamp(level, T(-1000), T(1000));
    if (clamped != level) outputLevel.store(clamped, std::memory_order_relaxed);
    return meterDb(float(clamped));
}

template <typename T, int n>
float orucAudioRoad<T, n>::clipLamp()
{
    const T lamp = clipIndicator.load(std::memory_order_relaxed);
    if (std::fabs(lamp) < T(1e-20f)) {
        if (lamp != T(0)) clipIndicator.store(T(0), std::memory_order_relaxed);
        return 0.0f;
    }
    return float(lamp);
}

template class orucAudioRoad<float, 0>;
template class orucAudioRoad<double, 1>;
