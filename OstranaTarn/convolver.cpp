#include "convolver.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include <wx/string.h>

#include "II_miscNativeAccess.h"
#include "oruChainLock.h"
#include "oruDecibel.h"
#include "oruDenormalModes.h"
#include "oruDirectories.h"
#include "oruFieldRules.h"
#include "oruImpulseFile.h"
#include "oruLog.h"
#include "oruModuleRegistry.h"
#include "oruThread.h"
#include "oruUtf32Field.h"

namespace {

constexpr const char* kDefaultImpulseName = "Default 4x12.ewav";
constexpr float kHiResTrimDb = -48.0f;
constexpr float kTrimDb = -32.0f;
constexpr float kShelfQ = 0.25f;
constexpr int32_t kLowShelf = 2;
constexpr int32_t kHighShelf = 3;

// Microphone names of older impulse collections and the names their files carry now, tried in
// this order when an impulse file is missing.
constexpr const char* impulseNameSubstitutions[12][2] = {
    {"sm57", "sx57"},   {"SM57", "sx57"},   {"md441", "mdx441"}, {"m160", "mx160"},
    {"at4050", "atx4050"}, {"sm7", "sx7"}, {"c414", "cx414"},   {"u87", "ux87"},
    {"bm3", "bmx3"},    {"md421", "mdx421"}, {"NT2A", "nt2ax"},  {"nt2a", "nt2ax"},
};

// Every occurrence of `from`, left to right, never searching inserted text again.
wxString replaceAll(const wxString& text, const wxString& from, const wxString& to)
{
    wxString result;
    size_t start = 0;
    for (size_t at = text.find(from); at != wxString::npos; at = text.find(from, start)) {
        result += text.substr(start, at - start);
        result += to;
        start = at + from.length();
    }
    result += text.substr(start);
    return result;
}

// A usable shelf corner: finite, normal and at least the lowest accepted frequency.
bool usableCorner(float hz)
{
    const uint32_t exponent = std::bit_cast<uint32_t>(hz) & 0x7F800000u;
    return exponent != 0 && exponent != 0x7F800000u && hz >= convolver<float, 0>::kLowestShelfHz;
}

}  // namespace

template <typename T, int n>
convolver<T, n>::convolver(II_miscNativeAccess* host)
    : Core(host), m_readerPath(std::make_unique<wxString>())
{
    // The two switches that reload the impulse take this module's own setParameterBool.
    this->routeSwitchItself(oruCode(kHalfRateId));
    this->routeSwitchItself(oruCode(kHiResId));
    std::memset(static_cast<void*>(&m_preset), 0, sizeof m_preset);
    loadDefaults();
}

template <typename T, int n>
convolver<T, n>::~convolver()
{
    stopLoader();
}

template <typename T, int n>
void convolver<T, n>::startLoader()
{
    if (m_bLoaderRunning.load(std::memory_order_acquire)) return;
    m_loader = std::thread([this] { loaderRun(); });
    m_bLoaderRunning.store(true, std::memory_order_release);
}

template <typename T, int n>
void convolver<T, n>::stopLoader()
{
    if (!m_loader.joinable()) return;
    m_bLoaderStop.store(true, std::memory_order_release);
    m_loaderWake.release();
    m_loader.join();
}

template <typename T, int n>
void convolver<T, n>::loaderRun()
{
    oruNameCurrentThread("ostrana-cab");
    uint64_t taken = 0;
    while (!m_bLoaderStop.load(std::memory_order_acquire)) {
        (void)m_loaderWake.try_acquire_for(kLoaderPollPeriod);
        const uint64_t wanted = m_iAsideRequests.load(std::memory_order_acquire);
        if (wanted == taken || m_bLoaderStop.load(std::memory_order_acquire)) continue;
        // Every request up to here is answered by one reload of the newest values.
        taken = wanted;
        reloadOnLoader();
        m_iAsideTaken.store(taken, std::memory_order_release);
    }
}

template <typename T, int n>
bool convolver<T, n>::lockForLoader(oruChainLock*& taken)
{
    taken = this->isAside() ? nullptr : this->getHost()->getChainLock();
    if (!taken) return true;
    // By tries: a thread that destroys the module may hold the lock while it waits for this one.
    while (!taken->TryEnter()) {
        if (m_bLoaderStop.load(std::memory_order_acquire)) return false;
        std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
    return true;
}

template <typename T, int n>
void convolver<T, n>::reloadOnLoader()
{
    oruChainLock* lock = nullptr;
    if (!lockForLoader(lock)) return;
    const bool wanted = this->isPrepared() && !this->isAside();
    ReloadRequest request{};
    if (wanted) request = reloadRequest();
    if (lock) lock->Leave();
    if (!wanted) return;
    BuiltReader built = buildReader(request);
    const bool usable = built.reader && built.reader->m_iLength > 0;
    if (!lockForLoader(lock)) return;
    // A reader without an impulse replaces only one without an impulse either.
    const bool keepOld = !usable && m_pConvolver && m_pConvolver->m_iLength > 0;
    std::unique_ptr<orucConvolver<T, n>> replaced;
    const bool installed =
        !keepOld && this->isPrepared() && !this->isAside() && request.generation == m_reloadGeneration;
    if (installed) replaced = install(built, request, true);
    if (lock) lock->Leave();
    if (installed) m_iAsideInstalls.fetch_add(1, std::memory_order_release);
    if (keepOld) {
        m_iAsideFailures.fetch_add(1, std::memory_order_release);
        ORU_LOG(ORU_LOG_WARNING, "Speaker IR file could not be used, the current impulse stays: %s",
                static_cast<const char*>(built.path.utf8_str()));
    }
    // `replaced` and an unused `built` are freed here, on this thread.
}

template <typename T, int n>
bool convolver<T, n>::onBlocksThread()
{
    return m_bLoaderRunning.load(std::memory_order_acquire) &&
           m_iBlocksThread.load(std::memory_order_relaxed) == oruGetCurrentThreadId() && this->isPrepared() &&
           !this->isAside();
}

template <typename T, int n>
const wxString& convolver<T, n>::readerPath() const
{
    return *m_readerPath;
}

template <typename T, int n>
void convolver<T, n>::loadDefaults()
{
    orucCabinetPreset& p = m_preset;
    oruStringToUtf32Buffer(kDefaultImpulseName, p.name, kNameBytes);
    p.inBaseDir = true;
    p.halfRate = false;
    p.hiRes = false;
    p.bassDb = 0.0f;
    p.trebleDb = 0.0f;
    p.stressA = 1.2f;
    p.stressB = 2.4f;
    p.spare1 = 0.0f;
    p.spare2 = 0.0f;
    p.bassHz = 80.0f;
    p.trebleHz = 4150.0f;
    p.spareHz1 = 7000.0f;
    p.spareHz2 = 80.0f;
}

template <typename T, int n>
int convolver<T, n>::setPresetData(const void* data, int size)
{
    if (data) {
        const int bytes = std::clamp(size, 0, int(sizeof m_preset));
        std::memcpy(static_cast<void*>(&m_preset), data, static_cast<size_t>(bytes));
        // The shelves and the stresses held to their controls' ranges (a value outside is
        // damaged and takes the default), the switches to their two words; the corners are
        // repaired at the preparation.
        static constexpr oruFieldRule kRules[] = {
            oruSwitchRule(offsetof(orucCabinetPreset, inBaseDir), true),
            oruSwitchRule(offsetof(orucCabinetPreset, halfRate)),
            oruSwitchRule(offsetof(orucCabinetPreset, hiRes)),
            oruFloatRule(offsetof(orucCabinetPreset, bassDb), -16.0f, 16.0f, 0.0f),
            oruFloatRule(offsetof(orucCabinetPreset, trebleDb), -16.0f, 16.0f, 0.0f),
            oruFloatRule(offsetof(orucCabinetPreset, stressA), 0.0f, 10.0f, 1.2f),
            oruFloatRule(offsetof(orucCabinetPreset, stressB), 0.0f, 10.0f, 2.4f),
        };
        if (const int changed = oruCleanFields(&m_preset, kRules); changed > 0)
            ORU_LOG(ORU_LOG_WARNING, "%s: %d stored values outside their range were replaced", getTypeName(), changed);
    } else {
        loadDefaults();
    }
    return 1;
}

template <typename T, int n>
void convolver<T, n>::loadDefaultCabinet(const wxString& name)
{
    ORU_MEMBER_SCOPE(convolver, loadDefaultCabinet);
    this->setParameterBool(oruCode(kInBaseDirId), true);
    this->setParameterText(kImpulseNameText, name);
    this->refreshGUI();
}

template <typename T, int n>
void convolver<T, n>::OnPrepareAside(const orucProcessSpec&)
{
    startLoader();
}

template <typename T, int n>
void convolver<T, n>::OnPrepare(const orucProcessSpec& spec)
{
    ORU_MEMBER_SCOPE(convolver, OnPrepare);
    startLoader();
    m_bSounding = false;
    for (orucSampleBuffer<T>& scratch : m_fadeScratch)
        if (scratch.capacity() < spec.maxBlockFrames) scratch.allocate(spec.maxBlockFrames);
    m_bHalfRate = m_preset.halfRate.isOn();
    repairFrequencies();
    loadImpulseFile();
    // A block of NaN or infinities before this preparation must not live on in the filters'
    // memories; the speaker stage's set-ups below clear its own.
    m_bassFilter.clearHistory();
    m_trebleFilter.clearHistory();
    m_speaker.m_inputFilter.clearHistory();
    m_speaker.m_outputFilter.clearHistory();
    setupToneFilters();
    m_speaker.setupStressA(T(this->getSampleRate()), &m_preset.stressA);
    m_speaker.setupStressB(T(this->getSampleRate()), &m_preset.stressA);
}

template <typename T, int n>
void convolver<T, n>::OnClearSignalState()
{
    m_bassFilter.clearNonFiniteHistory();
    m_trebleFilter.clearNonFiniteHistory();
    m_speaker.clearNonFiniteState();
    if (m_pConvolver) m_pConvolver->clearNonFiniteState();
}

template <typename T, int n>
void convolver<T, n>::OnUnprepare()
{
    m_pConvolver.reset();
}

template <typename T, int n>
void convolver<T, n>::repairFrequencies()
{
    const struct {
        oruParamFloat& field;
        float defaultHz;
    } corners[] = {{m_preset.bassHz, 80.0f}, {m_preset.trebleHz, 4150.0f}, {m_preset.spareHz1, 7000.0f},
                   {m_preset.spareHz2, 80.0f}};
    for (const auto& corner : corners)
        if (!usableCorner(corner.field.raw())) corner.field = corner.defaultHz;
}

template <typename T, int n>
void convolver<T, n>::setupToneFilters()
{
    const struct {
        orucGenfilter<T, n>& filter;
        float cornerHz;
        int32_t type;
        float gainDb;
    } shelves[] = {{m_bassFilter, m_preset.bassHz.get(), kLowShelf, m_preset.bassDb.get()},
                   {m_trebleFilter, m_preset.trebleHz.get(), kHighShelf, m_preset.trebleDb.get()}};
    for (const auto& shelf : shelves) {
        shelf.filter.setSampleRate(T(this->getSampleRate()));
        shelf.filter.setFrequency(T(shelf.cornerHz));
        shelf.filter.setType(shelf.type);
        shelf.filter.setQ(T(kShelfQ));
        shelf.filter.setBandGainDb(T(shelf.gainDb));
    }
}

template <typename T, int n>
wxString convolver<T, n>::storedName() const
{
    return oruUtf32BufferToString(m_preset.name, kNameBytes);
}

template <typename T, int n>
struct convolver<T, n>::ReloadRequest {
    wxString name;
    bool inBaseDir;
    bool hiRes;
    bool halfRate;
    float rateHz;
    uint64_t generation;  // the request is installed only while no newer one was made
};

// A reader built for a request, with the path and the name it was found under.
template <typename T, int n>
struct convolver<T, n>::BuiltReader {
    std::unique_ptr<orucConvolver<T, n>> reader;
    wxString path;
    wxString name;
    bool substituted;
    float trimDb;
};

template <typename T, int n>
typename convolver<T, n>::ReloadRequest convolver<T, n>::reloadRequest()
{
    const bool half = m_preset.halfRate.isOn();
    return {storedName(), m_preset.inBaseDir.isOn(), m_preset.hiRes.isOn(), half,
            this->getSampleRate() * (half ? 0.5f : 1.0f), ++m_reloadGeneration};
}

template <typename T, int n>
typename convolver<T, n>::BuiltReader convolver<T, n>::buildReader(const ReloadRequest& request)
{
    // Only the name takes part in the substitutions: a folder of the installation directory
    // that happens to contain a microphone name must not change the candidates' folder.
    const wxString folder = request.inBaseDir ? oruGetInstallationDirectory() + "/impulses/" : wxString();
    // A name stored on a system that separates folders with '\' is read with '/' (the stored
    // name itself stays as it was).
    const wxString name = replaceAll(request.name, "\\", "/");
    BuiltReader built{nullptr, folder + name, request.name, false, request.hiRes ? kHiResTrimDb : kTrimDb};
    if (!oruIsRegularFile(built.path)) {
        ORU_LOG(ORU_LOG_WARNING, "Speaker IR file does not exist: %s", static_cast<const char*>(built.path.utf8_str()));
        for (const auto& row : impulseNameSubstitutions) {
            const wxString candidateName = replaceAll(name, row[0], row[1]);
            const wxString candidate = folder + candidateName;
            if (!oruIsRegularFile(candidate)) continue;
            ORU_LOG(ORU_LOG_WARNING, "Found file: %s", static_cast<const char*>(candidate.utf8_str()));
            built.path = candidate;
            built.name = candidateName;
            built.substituted = true;
            break;
        }
    }
    built.reader = std::make_unique<orucConvolver<T, n>>(built.path, request.rateHz, built.trimDb);
    return built;
}

template <typename T, int n>
std::unique_ptr<orucConvolver<T, n>> convolver<T, n>::install(BuiltReader& built, const ReloadRequest& request,
                                                              bool crossfade)
{
    if (request.generation != m_reloadGeneration) return std::move(built.reader);  // superseded
    if (built.substituted) oruStringToUtf32Buffer(built.name, m_preset.name, kNameBytes);
    // Only between two different impulses at the same rate, or between the two rates once a
    // block has sounded since the preparation, in a prepared module that has room for it (the
    // same file read again at the same rate sounds the same: it is exchanged at once).
    const int most = std::min(m_fadeScratch[0].capacity(), m_fadeScratch[1].capacity());
    const bool newRate = m_readerRateHz != request.rateHz;
    crossfade = crossfade && this->isPrepared() && most > 0 && m_pConvolver && m_pConvolver->m_iLength > 0 &&
                built.reader && built.reader->m_iLength > 0 &&
                (newRate ? m_bSounding : built.path != *m_readerPath || built.trimDb != m_readerTrimDb);
    const bool oldHalfRate = m_bHalfRate;
    *m_readerPath = built.path;
    m_readerTrimDb = built.trimDb;
    m_readerRateHz = request.rateHz;
    m_bHalfRate = request.halfRate;
    std::swap(m_pConvolver, built.reader);
    if (!crossfade) return std::move(built.reader);
    // The reader just replaced plays out; the one that played out before it is let go now.
    std::unique_ptr<orucConvolver<T, n>> done = endImpulseCrossfade();
    m_pFadingConvolver = std::move(built.reader);
    m_bFadingHalfRate = oldHalfRate;
    m_iImpulseFadeDone[0] = m_iImpulseFadeDone[1] = 0;
    // Across the rates the two paths are mixed at the module's rate, after the interpolation.
    const double fadeRateHz = newRate ? double(this->getSampleRate()) : double(request.rateHz);
    m_iImpulseFadeLength = std::max(1, int(fadeRateHz * kImpulseCrossfadeSeconds));
    m_bImpulseFadeOver.store(false, std::memory_order_release);
    return done;
}

template <typename T, int n>
std::unique_ptr<orucConvolver<T, n>> convolver<T, n>::endImpulseCrossfade()
{
    m_iImpulseFadeDone[0] = m_iImpulseFadeDone[1] = m_iImpulseFadeLength = 0;
    m_bImpulseFadeOver.store(true, std::memory_order_release);
    m_bFadingHalfRate = m_bHalfRate;
    return std::move(m_pFadingConvolver);
}

template <typename T, int n>
void convolver<T, n>::loadImpulseFile()
{
    endImpulseCrossfade();
    m_pConvolver.reset();
    const ReloadRequest request = reloadRequest();
    BuiltReader built = buildReader(request);
    install(built, request);
}

template <typename T, int n>
void convolver<T, n>::reloadAside()
{
    this->lock();
    const ReloadRequest request = reloadRequest();
    this->unlock();
    BuiltReader built = buildReader(request);
    this->lock();
    // The reader replaced plays out in a crossfade and is freed by the next reload (or
    // preparation); what that reload let go is freed here, after the lock.
    std::unique_ptr<orucConvolver<T, n>> replaced = install(built, request, true);
    this->unlock();
}

template <typename T, int n>
bool convolver<T, n>::setParameterText(int id, const wxString& text)
{
    if (id != kImpulseNameText) return orucModuleCore<T, n>::setParameterText(id, text);
    this->lock();
    oruStringToUtf32Buffer(text, m_preset.name, kNameBytes);
    this->unlock();
    reloadAside();
    return false;
}

template <typename T, int n>
bool convolver<T, n>::setParameterBool(int id, bool value)
{
    if (id != oruCode(kHalfRateId) && id != oruCode(kHiResId)) return orucModuleCore<T, n>::setParameterBool(id, value);
    const bool audio = onBlocksThread();
    this->lock();
    orucSetTableParameter(this->parameterTable(), m_preset, id, 0.0f, 0, value);
    if (audio) m_iAsideRequests.fetch_add(1, std::memory_order_release);
    this->unlock();
    if (!audio) reloadAside();
    return true;
}

template <typename T, int n>
bool convolver<T, n>::OnSetParameterText(int id, const wxString& text)
{
    if (id == kImpulseNameText) {
        oruStringToUtf32Buffer(text, m_preset.name, kNameBytes);
        loadImpulseFile();
    }
    return false;
}

template <typename T, int n>
bool convolver<T, n>::OnGetParameterText(int id, wxString* out)
{
    if (id == kImpulseNameText && out) *out = storedName();
    return false;
}

template <typename T, int n>
void convolver<T, n>::applyParameter(const orucParameterRow& row, float /*value*/)
{
    const int code = row.recompute;
    const bool waits = code == kBass || code == kTreble || code == kStressA || code == kStressB;
    if (!waits || !this->inValueBatch()) return recompute(code);
    m_pendingRecomputes |= 1u << code;
}

template <typename T, int n>
void convolver<T, n>::OnValueBatchEnd()
{
    const uint32_t pending = m_pendingRecomputes;
    if (pending == 0) return;
    m_pendingRecomputes = 0;
    for (const int code : {kBass, kTreble, kStressA, kStressB})
        if (pending & (1u << code)) recompute(code);
}

template <typename T, int n>
void convolver<T, n>::recompute(int code)
{
    switch (code) {
    case kHalfRate:
    case kHiRes:
        if (onBlocksThread())
            m_iAsideRequests.fetch_add(1, std::memory_order_release);
        else
            loadImpulseFile();  // installs the half-rate switch with the reader
        break;
    // The shelves run their first-order sections alone.
    case kBass: m_bassFilter.setFirstOrderBandGainDb(T(m_preset.bassDb.get())); break;
    case kTreble: m_trebleFilter.setFirstOrderBandGainDb(T(m_preset.trebleDb.get())); break;
    // Sampled aside by the blocks that follow (process).
    case kStressA: m_speaker.beginStressA(T(this->getSampleRate()), &m_preset.stressA); break;
    case kStressB: m_speaker.beginStressB(T(this->getSampleRate()), &m_preset.stressA); break;
    default: break;  // the name's folder counts at the next reload
    }
}

template <typename T, int n>
int convolver<T, n>::decimate(T* x, int count, int c)
{
    if (count <= 0) return 0;
    orucHalfbandFilter<T, n>& h = this->m_downFilter;
    // The paired samples run through the filter in place first (a carried sample ahead of
    // them), then each pair is averaged towards the front: output k reads samples at k or later.
    if (!this->m_downCarryPending[c]) {
        const int half = count / 2;
        if (count % 2 != 0) {
            this->m_downCarry[c] = x[count - 1];
            this->m_downCarryPending[c] = true;
        }
        h.processBlock(x, 2 * half, c);
        for (int k = 0; k < half; ++k) x[k] = T(0.5) * (x[2 * k] + x[2 * k + 1]);
        return half;
    }
    const T last = x[count - 1];
    const int used = count % 2 == 0 ? count - 1 : count;  // an even block carries its last sample on
    const T carried = h.processSample(this->m_downCarry[c], c);
    h.processBlock(x, used, c);
    x[0] = T(0.5) * (carried + x[0]);
    for (int k = 1; 2 * k <= count - 1; ++k) x[k] = T(0.5) * (x[2 * k - 1] + x[2 * k]);
    if (count % 2 == 0) {
        this->m_downCarry[c] = last;
        return count / 2;
    }
    this->m_downCarryPending[c] = false;
    return (count + 1) / 2;
}

template <typename T, int n>
orucConvolver<T, n>* convolver<T, n>::fadingConvolver() const
{
    return m_bImpulseFadeOver.load(std::memory_order_relaxed) ? nullptr : m_pFadingConvolver.get();
}

template <typename T, int n>
void convolver<T, n>::convolvePair(T* const* x, int count)
{
    orucConvolver<T, n>& r = *m_pConvolver;
    r.convolvePair(x, count);
    if (r.postFilterPasses()) return;
    // The post filter of both channels in the lanes of one vector, its processSample steps.
    using Lanes = oruChannelLanes<T, 2>;
    oruLaneBiquad<T, n, 2> post(r.m_postFilter);
    for (int j = 0; j < count; ++j) Lanes::store(x, j, post.step(Lanes::load(x, j)));
    post.keep(r.m_postFilter);
}

template <typename T, int n>
void convolver<T, n>::convolve(T* x, int count, int c)
{
    orucConvolver<T, n>* fading = fadingConvolver();
    T* old = fading && count <= m_fadeScratch[c].capacity() ? m_fadeScratch[c].samples() : nullptr;
    if (old) std::copy(x, x + count, old);
    orucConvolver<T, n>& r = *m_pConvolver;
    r.convolve(x, count, c);
    if (!r.postFilterPasses()) r.m_postFilter.processBlock(x, count, c);
    if (!old) return;
    fading->convolve(old, count, c);
    if (!fading->postFilterPasses()) fading->m_postFilter.processBlock(old, count, c);
    blendFade(x, old, count, c);
}

template <typename T, int n>
void convolver<T, n>::blendFade(T* x, const T* old, int count, int c)
{
    // Raised cosine: the weights add up to 1, so no sample passes either impulse's output.
    const double length = double(m_iImpulseFadeLength);
    int& done = m_iImpulseFadeDone[c];
    for (int j = 0; j < count; ++j) {
        const int k = std::min(done + j + 1, m_iImpulseFadeLength);
        const T in = T(0.5 - 0.5 * std::cos(3.14159265358979323846 * double(k) / length));
        x[j] = x[j] * in + old[j] * (T(1) - in);
    }
    done = std::min(done + count, m_iImpulseFadeLength);
}

template <typename T, int n>
void convolver<T, n>::runPath(orucConvolver<T, n>& reader, bool half, T* x, int count, int c)
{
    const int m = half ? decimate(x, count, c) : count;
    if (reader.m_iLength > 0) {
        reader.convolve(x, m, c);
        if (!reader.postFilterPasses()) reader.m_postFilter.processBlock(x, m, c);
    }
    if (half) interpolate(x, m, count, c);
}

template <typename T, int n>
void convolver<T, n>::fadeAcrossRates(orucSampleBuffer<T> buffers[2], int count, int channels)
{
    orucConvolver<T, n>& fading = *m_pFadingConvolver;
    for (int c = 0; c < channels; ++c) {
        T* x = buffers[c].samples();
        // Only one of the two paths runs at half rate: the halving and holding filters and
        // carries serve that one.
        if (count > m_fadeScratch[c].capacity()) {
            runPath(*m_pConvolver, m_bHalfRate, x, count, c);
            continue;
        }
        T* old = m_fadeScratch[c].samples();
        std::copy(x, x + count, old);
        runPath(*m_pConvolver, m_bHalfRate, x, count, c);
        runPath(fading, m_bFadingHalfRate, old, count, c);
        blendFade(x, old, count, c);
    }
    // A block longer than the room the preparation made ends the crossfade at once.
    if (count > m_fadeScratch[0].capacity() || m_iImpulseFadeDone[0] >= m_iImpulseFadeLength)
        m_bImpulseFadeOver.store(true, std::memory_order_release);
}

template <typename T, int n>
void convolver<T, n>::interpolate(T* x, int halfCount, int count, int c)
{
    const int owed = this->m_upCarryPending[c] ? 1 : 0;
    const T carried = this->m_upCarry[c];
    if (halfCount >= 1) this->m_upCarry[c] = x[halfCount - 1];
    // From the end towards the start: sample j reads half-rate sample (j − owed) / 2 ≤ j, which
    // is still unwritten.
    for (int j = count - 1; j >= owed; --j) x[j] = x[std::min((j - owed) / 2, std::max(halfCount - 1, 0))];
    if (owed && count >= 1) x[0] = carried;
    this->m_upCarryPending[c] = (count - owed) % 2 != 0;
    this->m_upFilter.processBlock(x, count, c);
}

template <typename T, int n>
void convolver<T, n>::process(orucSampleBuffer<T> buffers[2], int count, int channels)
{
    m_iBlocksThread.store(oruGetCurrentThreadId(), std::memory_order_relaxed);
    // The speaker tables a stress asked for, a share a block, before the samples read them.
    if (count > 0 && m_speaker.stressPending())
        m_speaker.continueStress(std::max(kStressPointsPerBlock, kStressPointsPerFrame * count));
    if (oruHasAvx2())
        processAvx2(buffers, count, channels);
    else
        processGeneric(buffers, count, channels);
}

template <typename T, int n>
void convolver<T, n>::processAvx2(orucSampleBuffer<T> buffers[2], int count, int channels)
{
    processRun(buffers, count, channels);
}

template <typename T, int n>
void convolver<T, n>::processGeneric(orucSampleBuffer<T> buffers[2], int count, int channels)
{
    processRun(buffers, count, channels);
}

template <typename T, int n>
inline void convolver<T, n>::processRun(orucSampleBuffer<T> buffers[2], int count, int channels)
{
    if (count <= 0 || channels <= 0) return;
    channels = std::min(channels, 2);
    m_bSounding = true;
    if (m_bFadingHalfRate != m_bHalfRate && fadingConvolver() && m_pConvolver)
        fadeAcrossRates(buffers, count, channels);
    else
        convolveRun(buffers, count, channels);
    // Flushed, then the speaker stage and the two shelves: both channels as the lanes of one
    // vector in stereo, so the second channel's recursions overlap the first's. The processor
    // flushes denormals over the stage (the engine's stream has it so already): its recursions
    // need not.
    const oruDenormalsOffScope denormals;
    T* const lanes[2] = {buffers[0].samples(), channels > 1 ? buffers[1].samples() : nullptr};
    if (channels > 1)
        speakerAndToneLanes<2>(lanes, count);
    else
        speakerAndToneLanes<1>(lanes, count);
}

template <typename T, int n>
inline void convolver<T, n>::convolveRun(orucSampleBuffer<T> buffers[2], int count, int channels)
{
    int halfCount[2] = {count, count};
    if (m_bHalfRate)
        for (int c = 0; c < channels; ++c) halfCount[c] = decimate(buffers[c].samples(), count, c);
    if (m_pConvolver && m_pConvolver->m_iLength > 0) {
        T* const pair[2] = {buffers[0].samples(), channels > 1 ? buffers[1].samples() : nullptr};
        if (channels == 2 && halfCount[0] == halfCount[1] && !fadingConvolver())
            convolvePair(pair, halfCount[0]);
        else
            for (int c = 0; c < channels; ++c) convolve(buffers[c].samples(), halfCount[c], c);
    }
    // Over once the first channel has played it out (the second follows in the same block):
    // the replaced reader stays where it is until the next reload frees it.
    if (m_pFadingConvolver && m_iImpulseFadeDone[0] >= m_iImpulseFadeLength)
        m_bImpulseFadeOver.store(true, std::memory_order_release);
    if (m_bHalfRate)
        for (int c = 0; c < channels; ++c) interpolate(buffers[c].samples(), halfCount[c], count, c);
}

template <typename T, int n>
template <int L>
inline void convolver<T, n>::speakerAndToneLanes(T* const* channels, int count)
{
    using Lanes = oruChannelLanes<T, L>;
    if (m_bassFilter.firstOrderPasses() && m_trebleFilter.firstOrderPasses()) {
        // Both shelves at 0 dB pass their input unchanged (to the last bit's rounding): left
        // out, each result only flushed as their steps would (afterwards, over the block in
        // vectors: nothing feeds back from it). Their histories follow the signal as a passing
        // section's do, input and output the block's last sample, so a shelf moved off 0 dB
        // later starts from where the signal is.
        struct Through {
            typename Lanes::V operator()(typename Lanes::V s) { return s; }
        } through;
        m_speaker.template processLanes<L, false>(channels, count, through);
        if (count <= 0) return;
        for (int c = 0; c < L; ++c) oruFlushRun(channels[c], count);
        for (int c = 0; c < L; ++c)
            for (orucGenfilter<T, n>* shelf : {&m_bassFilter, &m_trebleFilter}) {
                orucFilterHistory<T>& h = shelf->m_history[c];
                h.x1 = h.y1 = channels[c][count - 1];
            }
        return;
    }
    struct Shelves {
        oruLaneFirstOrder<T, n, L> bass, treble;
        typename oruChannelLanes<T, L>::V operator()(typename oruChannelLanes<T, L>::V s)
        {
            return treble.step(bass.step(s));
        }
    } shelves{oruLaneFirstOrder<T, n, L>(m_bassFilter), oruLaneFirstOrder<T, n, L>(m_trebleFilter)};
    m_speaker.template processLanes<L, false>(channels, count, shelves);
    shelves.bass.keep(m_bassFilter);
    shelves.treble.keep(m_trebleFilter);
}

template <typename T, int n>
void convolver<T, n>::speakerAndTone(T* x, int count, int c)
{
    speakerAndToneRun(x, count, c);
}

template <typename T, int n>
inline void convolver<T, n>::speakerAndToneRun(T* x, int count, int c)
{
    if (m_bassFilter.firstOrderPasses() && m_trebleFilter.firstOrderPasses()) {
        // As speakerAndToneLanes: shelves at 0 dB left out, their histories kept on the signal.
        for (int j = 0; j < count; ++j) x[j] = oruFlushDenormal(m_speaker.processSample(c, x[j]));
        if (count > 0)
            for (orucGenfilter<T, n>* shelf : {&m_bassFilter, &m_trebleFilter})
                shelf->m_history[c].x1 = shelf->m_history[c].y1 = x[count - 1];
        return;
    }
    for (int j = 0; j < count; ++j) {
        const T s = m_speaker.processSample(c, x[j]);
        x[j] = m_trebleFilter.processFirstOrder(m_bassFilter.processFirstOrder(s, c), c);
    }
}

template class convolver<float, 0>;
template class convolver<double, 1>;

void convolver_register(std::vector<MODULE_CORE_INFO>& cores)
{
    REGISTER_CORE("convolver", convolver, 3);
}
