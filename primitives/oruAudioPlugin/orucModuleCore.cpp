/*
 * Carries a module through its life: construction, prepare and unprepare around the stream,
 * parameter and preset traffic, processing of caller-owned buffers, its panel and its deletion.
 * Public setters and getters take the chain lock through a scope guard and hand the value to the
 * module's On... hooks, after setters have run a recompute left over from a batch. chainLockToTake
 * decides for the whole class whether there is a lock to take, so the same methods serve a module
 * in the chain, one built aside and one inside a batch. The preset methods and setRamp take no
 * lock themselves.
 */
#include "orucModuleCore.h"

#include <algorithm>
#include <cstring>

#include <wx/thread.h>

#include "II_miscNativeAccess.h"
#include "oruEditorServices.h"
#include "oruLog.h"
#include "oruMessage.h"

namespace {

// Holds the module's chain lock for a scope, also when a hook throws (none where
// chainLockToTake() says so). Whether to take it is decided once, as the guard is made: a
// setter in a block's batch pays one test of its thread.
template <typename Core>
class ChainLockGuard {
public:
    // The answer is kept in m_lock, so the destructor leaves exactly the lock that was entered
    // even if the aside mark or the batch changes within the scope.
    explicit ChainLockGuard(Core* core) : m_lock(core->chainLockToTake())
    {
        if (m_lock) m_lock->Enter();
    }
    ~ChainLockGuard()
    {
        if (m_lock) m_lock->Leave();
    }
    // A copy would leave the same lock a second time.
    ChainLockGuard(const ChainLockGuard&) = delete;
    ChainLockGuard& operator=(const ChainLockGuard&) = delete;

private:
    oruChainLock* m_lock;
};

// Holds the module's chain lock to read for a scope: a getter only looks at the module's
// values, which change under a hold to change or at the top of a block that holds the lock,
// so blocks play on beside it. None where chainLockToTake() says so.
template <typename Core>
class ChainReadGuard {
public:
    explicit ChainReadGuard(Core* core) : m_lock(core->chainLockToTake())
    {
        // A read hold is given back with the same Leave as a hold to change.
        if (m_lock) m_lock->EnterToRead();
    }
    ~ChainReadGuard()
    {
        if (m_lock) m_lock->Leave();
    }
    ChainReadGuard(const ChainReadGuard&) = delete;
    ChainReadGuard& operator=(const ChainReadGuard&) = delete;

private:
    oruChainLock* m_lock;
};

// Raises the engine's skip count for a scope; release() lowers it early.
template <typename Core>
class SkipGuard {
public:
    // The core pointer doubles as the "still raised" mark: release() nulls it, so the destructor
    // does not lower the count a second time.
    explicit SkipGuard(Core* core) : m_core(core) { m_core->doSkipProcessing(); }
    ~SkipGuard() { release(); }
    void release()
    {
        if (m_core) m_core->dontSkipProcessing();
        m_core = nullptr;
    }
    SkipGuard(const SkipGuard&) = delete;
    SkipGuard& operator=(const SkipGuard&) = delete;

private:
    Core* m_core;
};

// Goes through memcpy because a preset block may start at any address, where reading through an
// int32_t pointer would be undefined. The word is in the machine's own byte order.
int32_t readWord(const unsigned char* p)
{
    int32_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

void writeWord(unsigned char* p, int32_t v) { std::memcpy(p, &v, sizeof v); }

// 0 stands for an unknown format. The preset methods test for it before they touch the block.
int headerSize(int format)
{
    if (format == ORUC_PRESET_FORMAT_10) return ORUC_PRESET_HEADER_10;
    if (format == ORUC_PRESET_FORMAT_11) return ORUC_PRESET_HEADER_11;
    return 0;
}

// The serial of the last module built; modules of both precisions count on it.
std::atomic<uint64_t> g_lastModuleSerial{0};

}  // namespace

// fetch_add answers the count before the addition, so the first module gets serial 1 and 0 belongs
// to no module. Relaxed order is enough, since the numbers need only be distinct.
template <typename T, int n>
orucModuleCore<T, n>::orucModuleCore(II_miscNativeAccess* host)
    : m_iSerial(g_lastModuleSerial.fetch_add(1, std::memory_order_relaxed) + 1), m_pHost(host)
{
    m_halfband[0].design(4, 0);
    m_halfband[1].design(4, 0);
    armFades();
}

template <typename T, int n>
orucModuleCore<T, n>::~orucModuleCore()
{
    m_workBuffers[0].release();
    m_workBuffers[1].release();
}

template <typename T, int n>
void orucModuleCore<T, n>::armFades()
{
    m_outputFade = {true, T(0)};
    m_inputFade = {true, T(0)};
}

// Needs both flags: a module switched on but not prepared yet, or already unprepared, counts as
// inactive.
template <typename T, int n>
bool orucModuleCore<T, n>::isActive()
{
    return m_bPrepared.load(std::memory_order_relaxed) && m_bEnabled.load(std::memory_order_relaxed);
}

template <typename T, int n>
void orucModuleCore<T, n>::setEnabled(bool enabled)
{
    m_bEnabled.store(enabled, std::memory_order_relaxed);
}

template <typename T, int n>
bool orucModuleCore<T, n>::setParameterText(int id, const wxString& text)
{
    ChainLockGuard guard(this);
    // Comes after the guard because the recompute needs the chain lock held, and before the hook
    // so that the new value builds on finished results.
    runWaitingValueBatchWork();
    return OnSetParameterText(id, text);
}

template <typename T, int n>
bool orucModuleCore<T, n>::setParameterBool(int id, bool value)
{
    ChainLockGuard guard(this);
    runWaitingValueBatchWork();
    // The core answers this id itself and the module's hook does not see it. The ramp restart is
    // made while the lock is still held.
    if (id == oruCode(oruStockId::EnableOrDisableModule)) {
        setEnabled(value);
        restartOutputRamp();
        return true;
    }
    return OnSetParameter(id, 0.0f, 0, value);
}

template <typename T, int n>
void orucModuleCore<T, n>::restartOutputRamp()
{
    // An aside module has no part in the engine's output, so there is nothing to fade. For the
    // others the raise and the lowering cancel out in the skip count and leave just the fresh
    // ramp.
    if (isAside()) return;
    m_pHost->doSkipProcessing(true, false);
    m_pHost->dontSkipProcessing();
}

template <typename T, int n>
bool orucModuleCore<T, n>::setParameterInt(int id, int value)
{
    ChainLockGuard guard(this);
    runWaitingValueBatchWork();
    // The hook takes a float, an int and a bool together. The typed setters fill their own place
    // and pass zero or false in the other two, so the module must pick the place by the id's type.
    return OnSetParameter(id, 0.0f, value, false);
}

template <typename T, int n>
bool orucModuleCore<T, n>::setParameterFloat(int id, float value)
{
    ChainLockGuard guard(this);
    runWaitingValueBatchWork();
    return OnSetParameter(id, value, 0, false);
}

template <typename T, int n>
bool orucModuleCore<T, n>::getParameterText(int id, wxString* out)
{
    // Getters do not run a recompute that waits from a batch: that would change the module under a
    // hold meant for reading.
    ChainReadGuard guard(this);
    return OnGetParameterText(id, out);
}

template <typename T, int n>
bool orucModuleCore<T, n>::getParameterBool(int id, bool* out)
{
    ChainReadGuard guard(this);
    if (id == oruCode(oruStockId::EnableOrDisableModule)) {
        if (out) *out = m_bEnabled.load(std::memory_order_relaxed);
        return true;
    }
    // The hook has three outputs. The two the caller did not ask for land in locals, so the module
    // gets valid pointers for them.
    float f = 0.0f;
    int i = 0;
    return OnGetParameter(id, &f, &i, out);
}

template <typename T, int n>
bool orucModuleCore<T, n>::getParameterInt(int id, int* out)
{
    ChainReadGuard guard(this);
    float f = 0.0f;
    bool b = false;
    return OnGetParameter(id, &f, out, &b);
}

template <typename T, int n>
bool orucModuleCore<T, n>::getParameterFloat(int id, float* out)
{
    ChainReadGuard guard(this);
    int i = 0;
    bool b = false;
    return OnGetParameter(id, out, &i, &b);
}

// With 100 bytes of module data, format 10 gives 8 + 100 = 108 and format 11 gives 44 + 100 = 144.
// An unknown format gives 0.
template <typename T, int n>
int orucModuleCore<T, n>::getPresetSize(int format)
{
    const int header = headerSize(format);
    return header == 0 ? 0 : header + getPresetDataSize();
}

// The block comes from new[], so the caller releases it with delete[]. Null means the format is
// unknown.
template <typename T, int n>
unsigned char* orucModuleCore<T, n>::getPreset(int format)
{
    const int size = getPresetSize(format);
    if (size == 0) return nullptr;
    unsigned char* block = new unsigned char[size];
    writePreset(format, block, size);
    return block;
}

template <typename T, int n>
unsigned char* orucModuleCore<T, n>::copyPresetData()
{
    const void* stored = storedPresetData();
    if (!stored) return nullptr;
    const int dataSize = getPresetDataSize();
    unsigned char* copy = new unsigned char[dataSize];
    std::memcpy(copy, stored, dataSize);
    return copy;
}

template <typename T, int n>
int orucModuleCore<T, n>::writePreset(int format, unsigned char* into, int room)
{
    const int header = headerSize(format);
    if (header == 0 || into == nullptr) return 0;
    const int dataSize = getPresetDataSize();
    // Checked before the first byte is written, so a short buffer is left untouched.
    if (room < header + dataSize) return 0;
    std::memset(into, 0, header);  // format 11: its zero word and reserved bytes
    writeWord(into, m_bEnabled.load(std::memory_order_relaxed) ? ORUC_SWITCH_ON : 0);
    writeWord(into + 4, getChannelMode() == 1 ? ORUC_SWITCH_ON : 0);
    if (const void* stored = storedPresetData()) {
        std::memcpy(into + header, stored, dataSize);
        return header + dataSize;
    }
    // The slow road allocates a copy. If the module has none to give, the data part is zeroed, so
    // the size answered still matches getPresetSize and no uninitialised bytes go out.
    unsigned char* data = copyPresetData();
    if (data) std::memcpy(into + header, data, dataSize);
    else std::memset(into + header, 0, dataSize);
    delete[] data;
    return header + dataSize;
}

// Switches the module on and loads its defaults, but leaves the channel mode as it was. The
// recompute that may run first expects the caller to hold the chain lock.
template <typename T, int n>
int orucModuleCore<T, n>::resetPreset()
{
    runWaitingValueBatchWork();  // the batch's values give way to the block's
    setEnabled(true);
    const int result = setPresetData(nullptr, 0);
    checkGuardBytes("resetting preset");
    return result;
}

template <typename T, int n>
void orucModuleCore<T, n>::rejectShortBlock(int size, int header)
{
    // A block shorter than its own header carries no readable header words: treat it as
    // corrupt data and never read past its end.
    ORU_LOG(ORU_LOG_ERROR, "Preset may be screwed. Module %s got %d bytes, less than the %d byte header.",
            getTypeName(), size, header);
    // Without a host there is no chain to look in, and the message then shows -1.
    const int index = m_pHost ? m_pHost->findModuleIndex(this) : -1;
    oruMessage(wxOK | wxICON_ERROR,
               "Preset information may be corrupt.\nThe settings for module number %d\nhave been reset to default values.",
               index);
}

// Answers 0 for an unknown format, with nothing changed, and 1 when the data is turned down and
// the defaults stay. Otherwise the answer is that of setPresetData or resetPreset.
template <typename T, int n>
int orucModuleCore<T, n>::setPreset(const void* block, int size, int format)
{
    const int header = headerSize(format);
    if (header == 0) return 0;
    if (block == nullptr || size < header) {
        rejectShortBlock(size, header);
        return resetPreset();
    }
    const unsigned char* bytes = static_cast<const unsigned char*>(block);
    runWaitingValueBatchWork();  // the batch's values give way to the block's
    // Just the exact ORUC_SWITCH_ON word means on or mono; another value means off or stereo. Both
    // words take effect before the size check, so they hold even when the data part is refused
    // below.
    setEnabled(readWord(bytes) == ORUC_SWITCH_ON);
    setChannelMode(readWord(bytes + 4) == ORUC_SWITCH_ON ? 1 : 2);

    const int expected = getPresetSize(format);
    // Defaults go in first so that whatever a shorter block does not cover has a known value. With
    // 100 data bytes in format 10 the expected size is 108: a block of 88 leaves its 80 data bytes
    // to be laid over the defaults, if the module accepts older presets.
    if (size != expected) {
        ORU_LOG(ORU_LOG_STATUS, "Module preset size differs from current version, probably an old version. Applying default values first.");
        setPresetData(nullptr, 0);
        checkGuardBytes("resetting preset due to bad preset");
        if (size < expected && !acceptsOlderPresets()) {
            ORU_LOG(ORU_LOG_STATUS, "Module does not accept older version presets");
            return 1;
        }
        // Only data the module accepts reaches setPresetData; a longer block than that
        // would run past the module's preset data.
        if (size > expected && !checkPresetSize(size - header)) {
            ORU_LOG(ORU_LOG_STATUS, "Module does not accept a preset of %d bytes, keeping default values", size);
            return 1;
        }
    }
    const int result = setPresetData(bytes + header, size - header);
    checkGuardBytes("loading preset");
    return result;
}

template <typename T, int n>
void orucModuleCore<T, n>::clearStreamState()
{
    // The same starting values the members are declared with: the down side begins with a silent
    // sample held back, the up side owes no copy.
    for (int c = 0; c < 2; ++c) {
        m_downCarry[c] = T(0);
        m_downCarryPending[c] = true;
        m_upCarry[c] = T(0);
        m_upCarryPending[c] = false;
    }
}

// Without fadeIn the two fades stay where they are: one still rising goes on from its gain, and a
// finished one is not restarted.
template <typename T, int n>
void orucModuleCore<T, n>::clearSignalState(bool fadeIn)
{
    clearStreamState();
    for (orucHalfbandFilter<T, n>& filter : m_halfband) filter.clearHistory();
    OnClearSignalState();
    if (fadeIn) armFades();
}

template <typename T, int n>
void orucModuleCore<T, n>::prepare()
{
    ORU_MEMBER_SCOPE(orucModuleCore, prepare);
    // A second call changes nothing, so a new rate or block size reaches the module only after
    // unprepare.
    if (m_bPrepared.load()) {
        ORU_LOG(ORU_LOG_STATUS, "Already prepared... Returning...");
        return;
    }
    {
        // A length below 1 is raised to 1, so modules can size their buffers from it without a
        // zero case.
        orucProcessSpec aside = m_pHost->getProcessSpec();
        if (aside.maxBlockFrames < 1) aside.maxBlockFrames = 1;
        OnPrepareAside(aside);
    }
    // Raised before the lock is taken, so the engine is already muted while this thread waits for
    // it. If a hook throws, the guards unwind in reverse: lock first, then the skip count.
    SkipGuard skip(this);
    ChainLockGuard guard(this);
    clearStreamState();
    // Asked again under the lock, since the engine's spec may have changed while OnPrepareAside
    // ran without it.
    m_spec = m_pHost->getProcessSpec();
    if (m_spec.maxBlockFrames < 1) m_spec.maxBlockFrames = 1;
    // The work buffers only grow here; a smaller block size keeps the larger room.
    for (orucSampleBuffer<T>& work : m_workBuffers)
        if (work.capacity() < m_spec.maxBlockFrames) work.allocate(m_spec.maxBlockFrames);
    OnPrepare(m_spec);
    checkGuardBytes("preparing stream");
    // Lowered by hand while the lock is still held. Left to the destructors, it would come after
    // the lock is given back, because skip was declared first.
    skip.release();
    armFades();
    // Set last, so isActive answers false until the buffers, the module's own state and the fades
    // are ready.
    m_bPrepared.store(true);
    if (m_pPanel) oruServices().reflectPanelAsync(m_pPanel);
}

template <typename T, int n>
void orucModuleCore<T, n>::unprepare()
{
    ORU_MEMBER_SCOPE(orucModuleCore, unprepare);
    if (!m_bPrepared.load()) {
        ORU_LOG(ORU_LOG_STATUS, "Already unprepared... Returning...");
        return;
    }
    SkipGuard skip(this);
    ChainLockGuard guard(this);
    OnUnprepare();
    checkGuardBytes("unpreparing stream");
    skip.release();
    // Cleared after OnUnprepare, still under the lock, so whoever holds the lock sees the flag and
    // the module's state agree.
    m_bPrepared.store(false);
}

template <typename T, int n>
bool orucModuleCore<T, n>::isPrepared()
{
    return m_bPrepared.load(std::memory_order_relaxed);
}

// Forgets the panel without destroying it, for a window that goes away by other means; destroyGUI
// does both.
template <typename T, int n>
void orucModuleCore<T, n>::clearGUI()
{
    m_pPanel = nullptr;
}

template <typename T, int n>
int orucModuleCore<T, n>::getChannelMode()
{
    return m_iChannelMode.load(std::memory_order_relaxed);
}

template <typename T, int n>
void orucModuleCore<T, n>::setChannelMode(int mode)
{
    m_iChannelMode.store(mode, std::memory_order_relaxed);
}

template <typename T, int n>
void orucModuleCore<T, n>::describeComponents(II_tweakModuleDialog* /*dialog*/)
{
}

template <typename T, int n>
void orucModuleCore<T, n>::setupFilterEditor(II_tweakModuleGenfilter* /*editor*/, int /*index*/)
{
}

template <typename T, int n>
float orucModuleCore<T, n>::getSampleRate()
{
    return m_pHost->getSampleRate();
}

template <typename T, int n>
void orucModuleCore<T, n>::doSkipProcessing()
{
    // The output comes back in the fast form once the bracket closes: a module prepared or let
    // go, or measured, mutes the blocks for as long as it holds them and no longer (the slow
    // ramp from -1 would keep the next 10000 samples silent).
    if (!isAside()) m_pHost->doSkipProcessing(true, false);
}

template <typename T, int n>
void orucModuleCore<T, n>::dontSkipProcessing()
{
    // The aside mark is tested at both ends of the bracket, so it must not change in between, or
    // the engine's count would stay raised or be lowered once too often.
    if (!isAside()) m_pHost->dontSkipProcessing();
}

template <typename T, int n>
void orucModuleCore<T, n>::fadeOutAndSkipProcessing()
{
    if (!isAside()) m_pHost->fadeOutAndSkipProcessing();
}

template <typename T, int n>
oruChainLock* orucModuleCore<T, n>::chainLockToTake() const
{
    return isAside() || inValueBatch() || !m_pHost ? nullptr : m_pHost->getChainLock();
}

// Unlike the guards, lock and unlock each ask chainLockToTake afresh. The aside mark and the batch
// must therefore be the same at both calls, or an Enter stays without its Leave.
template <typename T, int n>
void orucModuleCore<T, n>::lock()
{
    if (oruChainLock* cs = chainLockToTake()) cs->Enter();
}

template <typename T, int n>
void orucModuleCore<T, n>::unlock()
{
    if (oruChainLock* cs = chainLockToTake()) cs->Leave();
}

// Converts the caller's samples to T, processes them in the work buffers and converts them back in
// place. It takes no lock, does not ask isActive and applies no fade; that is left to the caller.
template <typename T, int n>
template <typename S>
void orucModuleCore<T, n>::processExternal(S** channels, int count, int channelCount)
{
    // There are two work buffers: a count outside 0..2 channels or a negative length is
    // clamped rather than run past them.
    if (count < 0) count = 0;
    if (channelCount < 0) channelCount = 0;
    if (channelCount > 2) channelCount = 2;
    // The work buffers are sized at prepare; a module run before its first prepare (only
    // tools do that, never the chain walk) sizes them here. A longer run goes in pieces.
    if (m_workBuffers[0].capacity() <= 0 || m_workBuffers[1].capacity() <= 0) {
        const int frames = std::max(1, m_pHost->getProcessSpec().maxBlockFrames);
        for (orucSampleBuffer<T>& work : m_workBuffers) work.allocate(frames);
    }
    // With room for 512 samples, a count of 1200 runs as pieces of 512, 512 and 176, each
    // continuing the module's state from the one before.
    const int limit = std::min(m_workBuffers[0].capacity(), m_workBuffers[1].capacity());
    int done = 0;
    // The test stands at the end, so a count of 0 still calls process once, with no samples.
    do {
        const int part = std::min(count - done, limit);
        for (int c = 0; c < channelCount; ++c) {
            T* work = m_workBuffers[c].samples();
            const S* in = channels[c] + done;
            for (int i = 0; i < part; ++i) work[i] = static_cast<T>(in[i]);
        }
        process(m_workBuffers, part, channelCount);
        for (int c = 0; c < channelCount; ++c) {
            const T* work = m_workBuffers[c].samples();
            S* out = channels[c] + done;
            for (int i = 0; i < part; ++i) out[i] = static_cast<S>(work[i]);
        }
        done += part;
    } while (done < count);
}

template <typename T, int n>
void orucModuleCore<T, n>::processFloat(float** channels, int count, int channelCount)
{
    processExternal(channels, count, channelCount);
}

template <typename T, int n>
void orucModuleCore<T, n>::processDouble(double** channels, int count, int channelCount)
{
    processExternal(channels, count, channelCount);
}

template <typename T, int n>
wxString orucModuleCore<T, n>::getDefaultCabinetPath()
{
    return wxString();
}

template <typename T, int n>
void orucModuleCore<T, n>::loadDefaultCabinet(const wxString& /*path*/)
{
}

template <typename T, int n>
void orucModuleCore<T, n>::refreshGUI()
{
    if (m_pPanel) oruServices().reflectPanelAsync(m_pPanel);
}

// Multiplies the samples by a gain that rises linearly and is kept in the fade between calls, so
// the ramp runs on across blocks of whatever length.
template <typename T, int n>
void orucModuleCore<T, n>::setRamp(orucSampleBuffer<T> buffers[2], int count, int channels, bool inputSide)
{
    if (!m_inputFade.bActive && !m_outputFade.bActive) return;
    Fade& fade = inputSide ? m_inputFade : m_outputFade;
    if (!fade.bActive) return;
    // The step is 1000 / (rate * 100): at 48000 Hz that is 1/4800, so the gain reaches 1 after
    // about 4800 samples, or 100 ms.
    const T inc = T(1000) / (static_cast<T>(getSampleRate()) * T(100));
    // One or two channels are scaled; with any other count the gain only advances.
    T* left = (channels == 1 || channels == 2) ? buffers[0].samples() : nullptr;
    T* right = channels == 2 ? buffers[1].samples() : nullptr;
    for (int i = 0; i < count; ++i) {
        // Raised before it is used, so the first sample is scaled by one step rather than by zero.
        // On reaching 1 the loop ends and the rest of the block stays as it is, at full level.
        fade.fGain += inc;
        if (fade.fGain >= T(1)) {
            fade.bActive = false;
            break;
        }
        if (left) left[i] *= fade.fGain;
        if (right) right[i] *= fade.fGain;
    }
}

// Kept out of the constructor because getDefaultChannelMode is virtual: called from there, it
// would give the core's 2 instead of the module's own answer.
template <typename T, int n>
void orucModuleCore<T, n>::resetChannelMode()
{
    setChannelMode(getDefaultChannelMode());
}

template <typename T, int n>
oruModulePanel* orucModuleCore<T, n>::getGUI(wxWindow* parent, const int position[2])
{
    ORU_MEMBER_SCOPE(orucModuleCore, getGUI);
    // The answer here is null while another caller is still building the panel or when the module
    // is orphaned without one, so callers must expect null.
    if (!beginPanelBuild()) return getPanel();
    return finishPanelBuild(createGUI(parent, position));
}

template <typename T, int n>
bool orucModuleCore<T, n>::beginPanelBuild()
{
    ChainLockGuard guard(this);
    // The test and the mark happen under one hold of the lock, so two callers cannot both start a
    // build.
    if (m_pPanel || m_bBuildingPanel.load() || m_bOrphaned.load()) return false;
    m_bBuildingPanel.store(true);
    return true;
}

template <typename T, int n>
void orucModuleCore<T, n>::pin()
{
    if (m_bOrphaned.load()) {
        m_iPins.fetch_add(1);
        return;
    }
    ChainLockGuard guard(this);
    m_iPins.fetch_add(1);
}

template <typename T, int n>
void orucModuleCore<T, n>::unpin()
{
    bool last = false;
    if (m_bOrphaned.load()) {
        // The engine let go of it already: no other thread reaches it.
        last = m_iPins.fetch_sub(1) == 1;
    } else {
        ChainLockGuard guard(this);
        // fetch_sub answers the count before the subtraction, so 1 means this was the last pin. It
        // is read together with the orphan mark under the lock that orphan() also needs, so the
        // engine cannot slip in between.
        last = m_iPins.fetch_sub(1) == 1 && m_bOrphaned.load();
    }
    if (!last) return;
    // Marked aside first, so unprepare takes no chain lock and does not mute an engine that has
    // already let go of the module. The caller must not touch the module after unpin, as it may be
    // gone.
    setAside(true);
    unprepare();
    delete this;
}

// Clears the build mark whatever the outcome. A null panel is stored as null, so a later getGUI
// tries again. An orphaned module's panel is destroyed here, but the module itself is left for the
// caller to delete.
template <typename T, int n>
oruModulePanel* orucModuleCore<T, n>::finishPanelBuild(oruModulePanel* panel, bool* orphaned)
{
    ChainLockGuard guard(this);
    m_bBuildingPanel.store(false);
    if (orphaned) *orphaned = m_bOrphaned.load();
    if (m_bOrphaned.load()) {
        if (panel) oruServices().destroyPanel(panel);
        return nullptr;
    }
    m_pPanel = panel;
    return m_pPanel;
}

template <typename T, int n>
oruModulePanel* orucModuleCore<T, n>::createGUI(wxWindow* parent, const int position[2])
{
    return oruServices().createModulePanel(getTypeName(), parent, this, m_pHost, position);
}

template <typename T, int n>
void orucModuleCore<T, n>::destroyGUI()
{
    ORU_MEMBER_SCOPE(orucModuleCore, destroyGUI);
    ChainLockGuard guard(this);
    if (m_pPanel) {
        oruModulePanel* panel = m_pPanel;
        // Forgotten before it is destroyed, so code that runs during the teardown finds no panel
        // on the module.
        m_pPanel = nullptr;
        oruServices().destroyPanel(panel);
    }
    checkGuardBytes("closing GUI");
}

template <typename T, int n>
bool orucModuleCore<T, n>::checkGuardBytes(const wxString& when)
{
    uint32_t* const words[4] = {pCheckGuardBytes00, pCheckGuardBytes01, pCheckGuardBytes02, pCheckGuardBytes03};
    bool intact = true;
    for (int w = 0; w < 4; ++w) {
        // Unregistered words are null and skipped, so a module that registers none counts as
        // intact.
        if (words[w] && *words[w] != ORU_GUARD_BYTES) {
            intact = false;
            ORU_LOG(ORU_LOG_BUG, "Module %s => pCheckGuardBytes%02d != ORU_GUARD_BYTES => 0x%08x", getTypeName(), w,
                    static_cast<unsigned>(*words[w]));
        }
    }
    // Callers hold the chain lock (prepare, unprepare, a module's destructor): a modal box here
    // would keep the audio thread waiting for the user, so the notice is posted instead.
    if (!intact)
        oruNotice(wxOK | wxICON_ERROR,
                   "Error - Please contact Tavrel\nthat the following error has occured:\nWhen %s, \"%s\" has corrupt guard bytes",
                   static_cast<const char*>(when.utf8_str()), getTypeName());
    return intact;
}

// The member definitions live in this source, so these two pairs are the ones other sources can
// link against. A further pair needs a line here and its extern twin in the header.
template class orucModuleCore<float, 0>;
template class orucModuleCore<double, 1>;
