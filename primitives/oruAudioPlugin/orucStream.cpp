// The engine's stream (see orucStream.h).
#include "orucStream.h"

#include <algorithm>
#include <cfloat>
#include <chrono>
#include <thread>
#include <cmath>
#include <cstring>
#include <limits>

#if defined(__SSE__) || defined(__x86_64__)
#include <sys/resource.h>
#include <time.h>
#include <xmmintrin.h>
#endif
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "oruLog.h"
#include "oruThread.h"


namespace {

constexpr int kLargestBlockFrames = 65536;         // largest block, stream frames, the engine sizes for
constexpr float kLowestStreamRateHz = 8000.0f;     // stream rates the engine runs at
constexpr float kHighestStreamRateHz = 768000.0f;
// Flush-to-zero and denormals-are-zero for the duration of one block on the calling
// thread; the caller's floating-point state comes back afterwards.
class DenormalGuard {
public:
#if defined(__SSE__) || defined(__x86_64__)
    DenormalGuard() : m_saved(_mm_getcsr()) { _mm_setcsr(m_saved | 0x8040u); }
    ~DenormalGuard() { _mm_setcsr(m_saved); }

private:
    unsigned m_saved;
#endif
};

}  // namespace

template <typename T, int n>
orucStream<T, n>::orucStream(orucChainReading<T, n> chain, orucAudioRoad<T, n>& road,
                             orucAutomationMap<T, n>& map, orucProgramStore<T, n>& programs)
    : m_chain(chain), m_road(road), m_map(map), m_programs(programs)
{
}

// ---------------------------------------------------------------------------------------
// Block entry

template <typename T, int n>
void orucStream<T, n>::processPlanar(float** inputs, float** outputs, int count)
{
    DenormalGuard denormals;
    if (count < 0) count = 0;
    int channels = 0;
    if (inputs) channels = inputs[1] ? 2 : (inputs[0] ? 1 : 0);
    m_road.setBlockChannels(channels, std::memory_order_relaxed);
    // A block longer than the buffers runs as several pieces: nothing grows here.
    const int limit = std::max(1, m_road.bufferFrames());
    int done = 0;
    do {
        const int part = std::min(count - done, limit);
        for (int c = 0; c < channels; ++c) {
            T* block = m_road.block(c);
            const float* in = inputs[c] ? inputs[c] + done : nullptr;
            // A missing first input beside a second one is silence, not the last block's output.
            if (in)
                for (int i = 0; i < part; ++i) block[i] = T(in[i]);
            else
                std::fill(block, block + part, T(0));
        }
        m_road.scrubInput(channels, part);
        processBlock(part);
        if (outputs) {
            for (int c = 0; c < channels; ++c) {
                if (!outputs[c]) continue;
                float* out = outputs[c] + done;
                const T* block = m_road.block(c);
                for (int i = 0; i < part; ++i) out[i] = float(block[i]);
            }
        }
        done += part;
    } while (done < count);
}

template <typename T, int n>
int orucStream<T, n>::processInterleaved(float* samples, int count, int channels)
{
    DenormalGuard denormals;
    if (count < 0) count = 0;
    // Frames keep the caller's layout; only the first two channels are processed.
    const size_t stride = size_t(std::max(channels, 0));
    const int used = samples ? std::clamp(channels, 0, 2) : 0;
    m_road.setBlockChannels(used, std::memory_order_relaxed);
    const int limit = std::max(1, m_road.bufferFrames());
    int done = 0;
    do {
        const int part = std::min(count - done, limit);
        float* frames = used > 0 ? samples + size_t(done) * stride : nullptr;
        for (int c = 0; c < used; ++c) {
            T* block = m_road.block(c);
            for (int i = 0; i < part; ++i) block[i] = T(frames[size_t(i) * stride + c]);
        }
        m_road.scrubInput(used, part);
        processBlock(part);
        for (int c = 0; c < used; ++c) {
            const T* block = m_road.block(c);
            for (int i = 0; i < part; ++i) frames[size_t(i) * stride + c] = float(block[i]);
        }
        done += part;
    } while (done < count);
    return count;
}

template <typename T, int n>
void orucStream<T, n>::reportNonFiniteInput()
{
    const int64_t replaced = m_road.takeNonFiniteInputSamples();
    if (replaced > 0)
        ORU_LOG(ORU_LOG_ERROR, "%lld non-finite input samples (NaN or infinite) were played as silence",
                static_cast<long long>(replaced));
    reportNonFiniteModules();
}

template <typename T, int n>
void orucStream<T, n>::reportNonFiniteModules()
{
    const int64_t blocks = m_road.takeNonFiniteModuleBlocks();
    if (blocks <= 0) return;
    const char* type = m_road.lastNonFiniteModuleType();
    ORU_LOG(ORU_LOG_ERROR,
            "%lld module blocks went non-finite (NaN or infinite) and were played as silence; the module's "
            "state was cleared each time (last: %s)",
            static_cast<long long>(blocks), type ? type : "?");
}

template <typename T, int n>
void orucStream<T, n>::processBlock(int count)
{
    // Recorded, not logged: the log's file work and locks have no place on the audio thread.
    if (m_iCriticalThreadId.load(std::memory_order_relaxed) == kUnknownThreadId) {
        m_iCriticalThreadId.store(oruGetCurrentThreadId(), std::memory_order_relaxed);
        // The other threads hold the chain lock at this thread's priority.
        m_chain.lock().setBlocksThread(static_cast<pid_t>(oruGetCurrentThreadId()));
    }
    m_iLastBlockNs.store(std::chrono::steady_clock::now().time_since_epoch().count(), std::memory_order_relaxed);
    const int length = m_road.enterBlock(count);
    // Muted while a skip bracket is open (or a measurement's fade has reached silence and its
    // bracket is about to open): zeros, and the fades start again afterwards.
    if (m_iSkipProcessing.load() > 0 || m_road.holdIsSilent()) {
        m_road.muteBlock(count);
        return;
    }
    m_road.addNoise(length);
    // Never behind other threads' work. The one enter of the block: the chain runs inside it.
    // Beside a hold to read (a read-out, the editor's or the map's look at the chain) the
    // block plays the chain it has without the lock; the new chain a load offered and the
    // values waiting for their modules come with the next block that gets it. Only a hold
    // to change (a chain edit, a preparation in place) held past a short, bounded wait mutes
    // this block; the chain plays on once it is let go.
    using Entry = typename orucAudioRoad<T, n>::ChainEntry;
    const Entry entry = m_road.enterChainLock(m_chain);
    if (entry == Entry::Missed) {
        m_road.missBlock(count);
        return;
    }
    if (entry == Entry::Beside) {
        m_road.runChain(m_chain, length, processingRateHz());
        m_chain.lock().LeaveBeside();
        m_road.fadeOutput(count, length);
        return;
    }
    // A bracket opened while this block waited for the lock: the chain does not run inside it.
    if (m_iSkipProcessing.load() > 0) {
        m_chain.lock().Leave();
        m_road.muteBlock(count);
        return;
    }
    m_programs.adoptOfferedChain();  // a load's new chain, exchanged here rather than under the loader's lock
    processChain(length);
    m_chain.lock().Leave();
    m_road.fadeOutput(count, length);
}

template <typename T, int n>
void orucStream<T, n>::processChain(int count)
{
    applyWaitingValues();
    m_road.runChain(m_chain, count, processingRateHz());
}

namespace {
// The calling thread's CPU time so far and its context switches (voluntary and involuntary):
// what the apply probe reads around the apply.
int64_t threadCpuNs()
{
    timespec cpu{};
    return clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpu) == 0 ? int64_t(cpu.tv_sec) * 1'000'000'000 + cpu.tv_nsec : 0;
}
int64_t threadSwitches()
{
    rusage counts{};
    return getrusage(RUSAGE_THREAD, &counts) == 0 ? int64_t(counts.ru_nvcsw) + int64_t(counts.ru_nivcsw) : 0;
}
}  // namespace

template <typename T, int n>
void orucStream<T, n>::applyWaitingValues()
{
    // Values the host set while the lock was held elsewhere (or from this thread) reach
    // their modules before the block that follows them. The skip rows of their setters are
    // held for the editor's idle.
    const bool audio = onAudioThread();
    if (audio) m_bHoldSkipRows = true;
    if (m_bWatchApply.load(std::memory_order_relaxed)) {
        // The thread's CPU clock and its switch counts are system calls, read outside the
        // wall time and in mirrored order, so that the figures hold little of the probe itself.
        const int64_t switches0 = threadSwitches();
        const int64_t cpu0 = threadCpuNs();
        const auto t0 = std::chrono::steady_clock::now();
        m_map.applyWaitingValues();
        const auto took = std::chrono::steady_clock::now() - t0;
        const int64_t cpu1 = threadCpuNs();
        const int64_t switches1 = threadSwitches();
        m_iLastApplyNs.store(std::chrono::duration_cast<std::chrono::nanoseconds>(took).count(), std::memory_order_relaxed);
        m_iLastApplyCpuNs.store(cpu1 - cpu0, std::memory_order_relaxed);
        m_iLastApplySwitches.store(switches1 - switches0, std::memory_order_relaxed);
        m_iWatchedApplies.store(m_iWatchedApplies.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    } else {
        m_map.applyWaitingValues();  // host automation, mapped controllers and knobs
    }
    if (audio) m_bHoldSkipRows = false;
}

// ---------------------------------------------------------------------------------------
// The audio thread and the stream

template <typename T, int n>
bool orucStream<T, n>::onAudioThread() const
{
    return m_iCriticalThreadId.load(std::memory_order_relaxed) == oruGetCurrentThreadId();
}

template <typename T, int n>
std::chrono::nanoseconds orucStream<T, n>::blockPatience() const
{
    const orucProcessSpec spec = processSpec();
    const double blockNs =
        spec.sampleRateHz > 0.0f ? 1e9 * double(std::max(spec.maxBlockFrames, 1)) / double(spec.sampleRateHz) : 0.0;
    return std::chrono::nanoseconds(int64_t(4.0 * blockNs) + 20'000'000);
}

template <typename T, int n>
bool orucStream<T, n>::blocksAreRunning() const
{
    const int64_t now = std::chrono::steady_clock::now().time_since_epoch().count();
    return m_iCriticalThreadId.load() != kUnknownThreadId &&
           now - m_iLastBlockNs.load(std::memory_order_relaxed) < blockPatience().count();
}

template <typename T, int n>
void orucStream<T, n>::start()
{
    // A load still on the loader comes in first; a chain loaded while the stream was stopped
    // is settled now, before the first block.
    m_programs.streamStarts();
    // A restarted stream begins from clean modules: nothing non-finite from before the stop
    // plays on, and the double engine's resampler starts afresh. The modules' fades are not
    // restarted: that would change what the chain hears, so that a program loaded before the
    // start would sound other than one loaded after it (every load ends with the same clean-up,
    // see orucProgramStore::settleAside).
    {
        oruChainLocker lock(m_chain.lock());
        for (Module* module : m_chain)
            if (module->isPrepared()) module->clearSignalState(false);
    }
    m_road.restartFades(orucAudioRoad<T, n>::kRestartStream);
    m_iCriticalThreadId.store(kUnknownThreadId);
}

template <typename T, int n>
void orucStream<T, n>::stop()
{
    m_programs.streamStops();
    reportNonFiniteInput();
    writeHeldSkipRows();
    m_iCriticalThreadId.store(kUnknownThreadId);
    m_chain.lock().setBlocksThread(0);  // no block plays: holds keep their own priority
}

// ---------------------------------------------------------------------------------------
// Rates, the largest block and preparation

template <typename T, int n>
bool orucStream<T, n>::prepare()
{
    if (m_road.blockChannelCount() <= 0 || !(streamRateHz() > 0.0f)) {
        m_road.setBlockChannels(2);
        setStreamRate(44100.0f);
    }
    return prepareChain();
}

template <typename T, int n>
bool orucStream<T, n>::prepareChain()
{
    oruChainLocker lock(m_chain.lock());
    m_road.endCrossfade();  // the replaced chain is not prepared again: it is let go
    sizeBuffers();
    for (Module* module : m_chain) module->prepare();
    return true;
}

template <typename T, int n>
bool orucStream<T, n>::unprepareChain()
{
    oruChainLocker lock(m_chain.lock());
    m_road.endCrossfade();
    for (Module* module : m_chain) module->unprepare();
    return true;
}

template <typename T, int n>
void orucStream<T, n>::setStreamRate(float rate)
{
    const float old = m_fStreamSampleRate.load();
    if (std::isnan(rate) || rate == old) return;
    // Outside what audio hardware runs at, preparing the modules would take seconds (or
    // never end): refused, the stream keeps its rate.
    if (!(rate >= kLowestStreamRateHz && rate <= kHighestStreamRateHz)) {
        ORU_LOG(ORU_LOG_ERROR, "A sample rate of %g Hz is refused (%g to %g Hz): staying at %g Hz", double(rate),
                double(kLowestStreamRateHz), double(kHighestStreamRateHz), double(old));
        return;
    }
    ORU_LOG(ORU_LOG_TEXTDUMP, "Switching samplerate from %f Hz to %f Hz", double(old), double(rate));
    m_fStreamSampleRate.store(rate);
    prepareForNewSpec();
}

template <typename T, int n>
void orucStream<T, n>::prepareForNewSpec()
{
    // The chain is rebuilt from its own program for the new rate or block (impulses and tables
    // included) and swapped in as a load is: the modules start exactly as a program loaded
    // after the change would, whatever they played before. Prepared in place only when there
    // is nothing to rebuild that way (an empty chain).
    if (m_programs.rebuildChainAside()) return;
    unprepareChain();
    prepare();
}

template <typename T, int n>
void orucStream<T, n>::setMaxBlockFrames(int frames)
{
    if (frames < 1) {
        ORU_LOG(ORU_LOG_ERROR, "Largest block of %d frames refused", frames);
        return;
    }
    // A host's claim beyond any real block is held to a size the memory can take; the
    // adapter splits what is longer.
    frames = std::min(frames, kLargestBlockFrames);
    if (frames == m_iMaxBlockFrames.load()) return;
    // The block entry writes the block buffers outside the chain lock, so they are never
    // reallocated while blocks run. A host that announces a new size without suspending keeps
    // the old one; its blocks still play whole, in pieces of the old size where longer.
    if (blocksAreRunning()) {
        ORU_LOG(ORU_LOG_ERROR, "Largest block of %d frames refused while audio runs: staying at %d frames", frames,
                int(m_iMaxBlockFrames.load()));
        return;
    }
    ORU_LOG(ORU_LOG_STATUS, "Largest block is now %d frames", frames);
    m_iMaxBlockFrames.store(frames);
    // Modules size their buffers in prepare: a new size takes a fresh chain.
    sizeBuffers();
    prepareForNewSpec();
}

template <typename T, int n>
orucProcessSpec orucStream<T, n>::processSpec() const
{
    orucProcessSpec spec;
    spec.sampleRateHz = processingRateHz();
    spec.maxBlockFrames = maxBlockFrames() * (n == 1 ? 4 : 1);
    spec.channels = std::clamp(m_road.blockChannelCount(), 1, 2);
    return spec;
}

template <typename T, int n>
void orucStream<T, n>::sizeBuffers()
{
    m_road.sizeBuffers(maxBlockFrames());
}

// ---------------------------------------------------------------------------------------
// Skip bracket

template <typename T, int n>
void orucStream<T, n>::doSkip(bool fastRamp, bool rampFromZero)
{
    unsigned restart = orucAudioRoad<T, n>::kRestartFades;
    if (fastRamp) restart |= orucAudioRoad<T, n>::kRestartFast;
    if (rampFromZero) restart |= orucAudioRoad<T, n>::kRestartFromZero;
    m_road.restartFades(restart);
    const int count = m_iSkipProcessing.fetch_add(1) + 1;
    if (!holdSkipRow(count)) ORU_LOG(ORU_LOG_VERBOSE, "doSkipProcessing = %d", count);
}

template <typename T, int n>
void orucStream<T, n>::dontSkip()
{
    int count = m_iSkipProcessing.load();
    // Never below zero: an unpaired call must not leave a later bracket without effect.
    while (count > 0 && !m_iSkipProcessing.compare_exchange_weak(count, count - 1)) {
    }
    if (count <= 0) ORU_LOG(ORU_LOG_BUG, "dontSkipProcessing without doSkipProcessing");
    else if (!holdSkipRow(-count)) ORU_LOG(ORU_LOG_VERBOSE, "dontSkipProcessing = %d", count - 1);
}

template <typename T, int n>
void orucStream<T, n>::fadeOutAndSkip()
{
    using Road = orucAudioRoad<T, n>;
    constexpr auto kFadeWaitLimit = std::chrono::milliseconds(45);  // a measurement grows by no more
    if (!onAudioThread() && blocksAreRunning() && m_iSkipProcessing.load() == 0) {
        // The fade runs at the processing rate, before the double engine's down-sampling, whose
        // history then holds the faded signal too.
        const float rate = processSpec().sampleRateHz;
        m_road.startHoldFade(std::max(1, int(Road::kHoldFadeSeconds * (rate > 0.0f ? rate : 44100.0f))));
        const auto deadline = std::chrono::steady_clock::now() + kFadeWaitLimit;
        while (!m_road.holdIsSilent() &&
               std::chrono::steady_clock::now() < deadline && blocksAreRunning())
            std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    doSkip(false, false);
    m_road.endHold();  // the bracket mutes from here on
}

template <typename T, int n>
bool orucStream<T, n>::holdSkipRow(int32_t row)
{
    if (!onAudioThread() || !m_bHoldSkipRows) return false;
    const uint32_t tail = m_iHeldSkipRowsTail.load(std::memory_order_relaxed);
    if (tail - m_iHeldSkipRowsHead.load(std::memory_order_acquire) < kHeldSkipRows) {
        m_heldSkipRows[tail % kHeldSkipRows] = row;
        m_iHeldSkipRowsTail.store(tail + 1, std::memory_order_release);
    }
    return true;
}

template <typename T, int n>
void orucStream<T, n>::writeHeldSkipRows()
{
    std::lock_guard<std::mutex> writer(m_heldSkipRowsWriter);
    const uint32_t tail = m_iHeldSkipRowsTail.load(std::memory_order_acquire);
    for (uint32_t head = m_iHeldSkipRowsHead.load(std::memory_order_relaxed); head != tail; ++head) {
        const int32_t row = m_heldSkipRows[head % kHeldSkipRows];
        if (row >= 0) ORU_LOG(ORU_LOG_VERBOSE, "doSkipProcessing = %d", static_cast<int>(row));
        else ORU_LOG(ORU_LOG_VERBOSE, "dontSkipProcessing = %d", static_cast<int>(-row - 1));
        m_iHeldSkipRowsHead.store(head + 1, std::memory_order_release);
    }
}

template <typename T, int n>
void orucStream<T, n>::recordAudioThread()
{
    m_iCriticalThreadId.store(oruGetCurrentThreadId());
}

template class orucStream<float, 0>;
template class orucStream<double, 1>;
