// The engine's side of the audio road and the small operations around it: the block entry
// (processPlanar / processInterleaved), which splits a block to the road's buffers and calls
// the road's steps (orucAudioRoad) in order with one bounded chain-lock enter per block;
// the audio thread's identity and the stream's start and stop; preparation and rate
// switching; the skip bracket; the chain levels, meters and switches (kept in the road); the
// editor hooks.
//
// Real-time rules: every buffer of the road is sized by sizeBuffers to the largest block
// before audio starts; the block entry splits a longer block and allocates nothing, logs
// nothing and takes no lock but the chain lock, once per block; it never waits for a hold to
// read, and for a hold to change only a bounded wait.
#include "orucGenericNative.h"

#include <algorithm>
#include <cfloat>
#include <chrono>
#include <thread>
#include <cmath>
#include <cstring>
#include <limits>

#if defined(__SSE__) || defined(__x86_64__)
#include <xmmintrin.h>
#endif
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "oruEditorServices.h"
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

// ---------------------------------------------------------------------------------------
// Block entry

template <typename T, int n>
void orucGenericNative<T, n>::processPlanar(float** inputs, float** outputs, int count)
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
int orucGenericNative<T, n>::processInterleaved(float* samples, int count, int channels)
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
void orucGenericNative<T, n>::reportNonFiniteInput()
{
    const int64_t replaced = m_road.takeNonFiniteInputSamples();
    if (replaced > 0)
        ORU_LOG(ORU_LOG_ERROR, "%lld non-finite input samples (NaN or infinite) were played as silence",
                static_cast<long long>(replaced));
    reportNonFiniteModules();
}

template <typename T, int n>
void orucGenericNative<T, n>::reportNonFiniteModules()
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
void orucGenericNative<T, n>::processBlock(int count)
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
    const Entry entry = m_road.enterChainLock(m_chain.reading());
    if (entry == Entry::Missed) {
        m_road.missBlock(count);
        return;
    }
    if (entry == Entry::Beside) {
        m_road.runChain(m_chain.reading(), length, getSampleRate());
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

// ---------------------------------------------------------------------------------------
// The audio thread and its blocks

template <typename T, int n>
bool orucGenericNative<T, n>::onAudioThread() const
{
    return m_iCriticalThreadId.load(std::memory_order_relaxed) == oruGetCurrentThreadId();
}

template <typename T, int n>
std::chrono::nanoseconds orucGenericNative<T, n>::blockPatience()
{
    const orucProcessSpec spec = getProcessSpec();
    const double blockNs =
        spec.sampleRateHz > 0.0f ? 1e9 * double(std::max(spec.maxBlockFrames, 1)) / double(spec.sampleRateHz) : 0.0;
    return std::chrono::nanoseconds(int64_t(4.0 * blockNs) + 20'000'000);
}

template <typename T, int n>
bool orucGenericNative<T, n>::blocksAreRunning()
{
    const int64_t now = std::chrono::steady_clock::now().time_since_epoch().count();
    return m_iCriticalThreadId.load() != kUnknownThreadId &&
           now - m_iLastBlockNs.load(std::memory_order_relaxed) < blockPatience().count();
}

template <typename T, int n>
void orucGenericNative<T, n>::OnStartStream()
{
    ORU_MEMBER_SCOPE(orucGenericNative, OnStartStream);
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
void orucGenericNative<T, n>::OnStopStream()
{
    ORU_MEMBER_SCOPE(orucGenericNative, OnStopStream);
    m_programs.streamStops();
    reportNonFiniteInput();
    writeHeldSkipRows();
    m_iCriticalThreadId.store(kUnknownThreadId);
    m_chain.lock().setBlocksThread(0);  // no block plays: holds keep their own priority
}

// ---------------------------------------------------------------------------------------
// Chain walk

template <typename T, int n>
void orucGenericNative<T, n>::OnEditorIdle()
{
    reportNonFiniteInput();
    writeHeldSkipRows();
    m_map.reflectAutomatedPanels();
    oruEditorServices& editor = oruServices();
    if (m_pGUI) editor.noteEditorIdle(m_pGUI);  // a rebuild that waited for this turn starts
    if (!m_road.takeLevelsToReflect()) return;
    if (!m_pGUI) return;
    editor.reflectPanelAsync(editor.getChainHeaderPanel(m_pGUI));
}

template <typename T, int n>
void orucGenericNative<T, n>::processChain(int count)
{
    applyWaitingValues();
    m_road.runChain(m_chain.reading(), count, getSampleRate());
}

template <typename T, int n>
void orucGenericNative<T, n>::applyWaitingValues()
{
    // Values the host set while the lock was held elsewhere (or from this thread) reach
    // their modules before the block that follows them. The skip rows of their setters are
    // held for the editor's idle.
    const bool audio = onAudioThread();
    if (audio) m_bHoldSkipRows = true;
    m_map.applyWaitingValues();  // host automation, mapped controllers and knobs
    if (audio) m_bHoldSkipRows = false;
}

// ---------------------------------------------------------------------------------------
// Preparation

template <typename T, int n>
bool orucGenericNative<T, n>::prepareProcessing()
{
    ORU_MEMBER_SCOPE(orucGenericNative, prepareProcessing);
    if (m_road.blockChannelCount() <= 0 || !(getStreamSampleRate() > 0.0f)) {
        m_road.setBlockChannels(2);
        setExternalSampleRate(44100.0f);
    }
    return OnPrepareProcessing();
}

template <typename T, int n>
bool orucGenericNative<T, n>::unprepareProcessing()
{
    ORU_MEMBER_SCOPE(orucGenericNative, unprepareProcessing);
    return OnUnprepareProcessing();
}

template <typename T, int n>
bool orucGenericNative<T, n>::OnPrepareProcessing()
{
    ORU_MEMBER_SCOPE(orucGenericNative, OnPrepareProcessing);
    oruChainLocker lock(m_chain.lock());
    m_road.endCrossfade();  // the replaced chain is not prepared again: it is let go
    sizeBuffers();
    for (Module* module : m_chain) module->prepare();
    return true;
}

template <typename T, int n>
bool orucGenericNative<T, n>::OnUnprepareProcessing()
{
    ORU_MEMBER_SCOPE(orucGenericNative, OnUnprepareProcessing);
    oruChainLocker lock(m_chain.lock());
    m_road.endCrossfade();
    for (Module* module : m_chain) module->unprepare();
    return true;
}

template <typename T, int n>
void orucGenericNative<T, n>::setExternalSampleRate(float rate)
{
    ORU_MEMBER_SCOPE(orucGenericNative, setExternalSampleRate);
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
void orucGenericNative<T, n>::prepareForNewSpec()
{
    // The chain is rebuilt from its own program for the new rate or block (impulses and tables
    // included) and swapped in as a load is: the modules start exactly as a program loaded
    // after the change would, whatever they played before. Prepared in place only when there
    // is nothing to rebuild that way (an empty chain).
    if (m_programs.rebuildChainAside()) return;
    unprepareProcessing();
    prepareProcessing();
}

template <typename T, int n>
void orucGenericNative<T, n>::setMaxBlockSize(int frames)
{
    ORU_MEMBER_SCOPE(orucGenericNative, setMaxBlockSize);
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
int orucGenericNative<T, n>::getMaxBlockSize()
{
    return m_iMaxBlockFrames.load(std::memory_order_relaxed);
}

template <typename T, int n>
orucProcessSpec orucGenericNative<T, n>::getProcessSpec()
{
    orucProcessSpec spec;
    spec.sampleRateHz = getSampleRate();
    spec.maxBlockFrames = getMaxBlockSize() * (n == 1 ? 4 : 1);
    spec.channels = std::clamp(m_road.blockChannelCount(), 1, 2);
    return spec;
}

template <typename T, int n>
void orucGenericNative<T, n>::sizeBuffers()
{
    m_road.sizeBuffers(getMaxBlockSize());
}

template <typename T, int n>
void orucGenericNative<T, n>::setChannels(int channels)
{
    ORU_MEMBER_SCOPE(orucGenericNative, setChannels);
    // Counts until the next block brings its own channel count; nothing is re-prepared.
    m_road.setBlockChannels(channels);
}

// ---------------------------------------------------------------------------------------
// Skip bracket

template <typename T, int n>
void orucGenericNative<T, n>::doSkipProcessing(bool fastRamp, bool rampFromZero)
{
    unsigned restart = orucAudioRoad<T, n>::kRestartFades;
    if (fastRamp) restart |= orucAudioRoad<T, n>::kRestartFast;
    if (rampFromZero) restart |= orucAudioRoad<T, n>::kRestartFromZero;
    m_road.restartFades(restart);
    const int count = m_iSkipProcessing.fetch_add(1) + 1;
    if (!holdSkipRow(count)) ORU_LOG(ORU_LOG_VERBOSE, "doSkipProcessing = %d", count);
}

template <typename T, int n>
void orucGenericNative<T, n>::dontSkipProcessing()
{
    int count = m_iSkipProcessing.load();
    // Never below zero: an unpaired call must not leave a later bracket without effect.
    while (count > 0 && !m_iSkipProcessing.compare_exchange_weak(count, count - 1)) {
    }
    if (count <= 0) ORU_LOG(ORU_LOG_BUG, "dontSkipProcessing without doSkipProcessing");
    else if (!holdSkipRow(-count)) ORU_LOG(ORU_LOG_VERBOSE, "dontSkipProcessing = %d", count - 1);
}

template <typename T, int n>
void orucGenericNative<T, n>::fadeOutAndSkipProcessing()
{
    using Road = orucAudioRoad<T, n>;
    constexpr auto kFadeWaitLimit = std::chrono::milliseconds(45);  // a measurement grows by no more
    if (!onAudioThread() && blocksAreRunning() && m_iSkipProcessing.load() == 0) {
        // The fade runs at the processing rate, before the double engine's down-sampling, whose
        // history then holds the faded signal too.
        const float rate = getProcessSpec().sampleRateHz;
        m_road.startHoldFade(std::max(1, int(Road::kHoldFadeSeconds * (rate > 0.0f ? rate : 44100.0f))));
        const auto deadline = std::chrono::steady_clock::now() + kFadeWaitLimit;
        while (!m_road.holdIsSilent() &&
               std::chrono::steady_clock::now() < deadline && blocksAreRunning())
            std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    doSkipProcessing(false, false);
    m_road.endHold();  // the bracket mutes from here on
}

template <typename T, int n>
bool orucGenericNative<T, n>::holdSkipRow(int32_t row)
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
void orucGenericNative<T, n>::writeHeldSkipRows()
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

// ---------------------------------------------------------------------------------------
// Chain levels, meters and switches

template <typename T, int n>
bool orucGenericNative<T, n>::setChainParameterBool(int id, bool /*value*/)
{
    return setChainParameterFloat(id, 0.0f);
}

template <typename T, int n>
bool orucGenericNative<T, n>::setChainParameterInt(int id, int /*value*/)
{
    return setChainParameterFloat(id, 0.0f);
}

template <typename T, int n>
bool orucGenericNative<T, n>::setChainParameterFloat(int id, float value)
{
    if (id != oruCode(oruStockId::OutputLevel) && id != oruCode(oruStockId::InputLevel)) return false;
    if (std::isnan(value)) {
        ORU_LOG(ORU_LOG_WARNING, "Chain level %d: not a number refused", id);
        return true;
    }
    // No lock: the walk glides to the new gain from the next block on.
    m_road.setLevelDb(id == oruCode(oruStockId::InputLevel), value);
    return true;
}

template <typename T, int n>
bool orucGenericNative<T, n>::getChainParameterBool(int id, bool* /*value*/)
{
    oruChainReader lock(m_chain.lock());
    return id == oruCode(oruStockId::OutputLevel) || id == oruCode(oruStockId::InputLevel);
}

template <typename T, int n>
bool orucGenericNative<T, n>::getChainParameterInt(int id, int* /*value*/)
{
    oruChainReader lock(m_chain.lock());
    return id == oruCode(oruStockId::OutputLevel) || id == oruCode(oruStockId::InputLevel);
}

template <typename T, int n>
bool orucGenericNative<T, n>::getChainParameterFloat(int id, float* value)
{
    oruChainReader lock(m_chain.lock());
    if (id != oruCode(oruStockId::OutputLevel) && id != oruCode(oruStockId::InputLevel)) return false;
    if (value) *value = float(m_road.levelDb(id == oruCode(oruStockId::InputLevel)));
    return true;
}

template <typename T, int n>
float orucGenericNative<T, n>::getInputPeakDb()
{
    return m_road.inputPeakDb();
}

template <typename T, int n>
float orucGenericNative<T, n>::getInputLevelDb()
{
    return m_road.inputLevelDb();
}

template <typename T, int n>
float orucGenericNative<T, n>::getOutputLevelDb()
{
    return m_road.outputLevelDb();
}

template <typename T, int n>
float orucGenericNative<T, n>::getFlushedValue()
{
    return m_road.clipLamp();
}

template <typename T, int n>
void orucGenericNative<T, n>::resetInputPeak()
{
    m_road.resetPeakHold(true);
}

template <typename T, int n>
void orucGenericNative<T, n>::setInputAutoLevel(bool on)
{
    m_road.setAutoLevel(true, on);
}

template <typename T, int n>
void orucGenericNative<T, n>::resetOutputPeak()
{
    m_road.resetPeakHold(false);
}

template <typename T, int n>
void orucGenericNative<T, n>::setOutputPeakFollow(bool on)
{
    m_road.setAutoLevel(false, on);
}

template <typename T, int n>
void orucGenericNative<T, n>::loadOptions()
{
    bool automation = oruIsAutomationEnabled();
    if (automation) {
        oruTextFile* file = openOptions(false);
        automation = getOptionInt(file, "enable automation", 1) == 1;
        closeOptions(file);
    }
    m_map.setAutomationOption(automation);

    oruTextFile* file = openOptions(false);
    int rows = getOptionInt(file, "unit_height", 0);
    closeOptions(file);
    if (rows == 0) {
        int screen = oruServices().getPrimaryScreenHeight();
        if (screen <= 0) screen = 1080;  // no display known: a common screen
        rows = (screen - 200) / 64;
    }
    m_iUnitHeight = std::clamp(rows, 2, 16);
}

template <typename T, int n>
bool orucGenericNative<T, n>::clearPreset()
{
    OnSetPreset(nullptr, 0, false);
    return true;
}

// ---------------------------------------------------------------------------------------
// Editor hooks

template <typename T, int n>
oruGenericGUI* orucGenericNative<T, n>::createGUI(wxWindow* parent)
{
    ORU_MEMBER_SCOPE(orucGenericNative, createGUI);
    {
        oruChainReader lock(m_chain.lock());
        if (m_pGUI) {
            ORU_LOG(ORU_LOG_STATUS, "Returning existing m_pGUI");
            return m_pGUI;
        }
        ORU_LOG(ORU_LOG_STATUS, "Creating new m_pGUI");
    }
    // Built without holding the chain lock: loading the skin and decoding every panel's
    // picture takes many audio blocks, which would all play muted. The editor takes the lock
    // for each module it asks for; a chain edit meanwhile posts its own rebuild.
    oruGenericGUI* gui = OnCreateGUI(parent);
    oruChainLocker lock(m_chain.lock());
    if (gui) m_pGUI = gui;
    if (m_pGUI) OnRefreshGUI();
    return m_pGUI;
}

template <typename T, int n>
wxWindow* orucGenericNative<T, n>::getGUIPanel()
{
    oruChainReader lock(m_chain.lock());
    return m_pGUI ? oruServices().getChainHeaderWindow(m_pGUI) : nullptr;
}

template class orucGenericNative<float, 0>;
template class orucGenericNative<double, 1>;
