#include "ped_screamer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "oruChannelLanes.h"
#include "oruDecibel.h"
#include "oruDenormalModes.h"
#include "oruEffectModule.h"
#include "oruLog.h"
#include "oruModuleRegistry.h"

namespace {

// The tone pot's taper: knob position -> corner and shelf gain, by falling position.
constexpr int kTaperPoints = 11;
constexpr float kTaperPosition[kTaperPoints] = {1.0f, 0.95f, 0.9f, 0.8f, 0.65f, 0.5f, 0.35f, 0.2f, 0.1f, 0.05f, 0.0f};
constexpr float kTaperHz[kTaperPoints] = {3200, 700, 387, 224, 80, 36, 80, 224, 387, 700, 3200};
constexpr float kTaperDb[kTaperPoints] = {14, 5, 3, 1.4f, 0.25f, 0, -0.25f, -1.4f, -3, -5, -14};

// Fixed corners of the circuit.
constexpr float kInputHighPassHz = 720.484f;
constexpr float kClipLowPassHz = 723.431f;
constexpr float kBassHz = 190.0f;
constexpr float kMidHz = 450.0f;

// Limits of the values that drive the processing (stored values stay as set). They lie far
// outside every control's range and only keep a damaged or crafted block from multiplying the
// stages' gains past the largest float: the output then stays finite whatever the block holds.
constexpr float kMaxGainKnob = 1000.0f;        // input gain at most about 1e4
constexpr float kMaxOutputLevelDb = 100.0f;    // output gain at most e^(100 / 8.656), about 1e5
constexpr float kMaxMixPercent = 1000.0f;      // wet and dry at most about 10 each
constexpr float kMaxBandDb = 200.0f;           // bass and mid

inline float held(float v, float limit) { return std::clamp(v, -limit, limit); }

// 0..10 bass and mid controls span -8..+8 dB.
inline float controlToDb(float v) { return 1.6f * v - 8.0f; }
inline float dbToControl(float db) { return (db + 8.0f) / 1.6f; }

}  // namespace

template <typename T, int n>
ped_screamer<T, n>::ped_screamer(II_miscNativeAccess* host) : Core(host)
{
    std::memset(static_cast<void*>(&m_preset), 0, sizeof m_preset);
    setPresetData(nullptr, 0);
    for (int kind = 0; kind < 2; ++kind) {
        orucDiodeParams record;
        record.setType(kind + 1);
        m_diodes[kind].setup(record);
    }
    this->pCheckGuardBytes00 = &m_guardCore;
    this->pCheckGuardBytes01 = &m_guardBefore;
    this->pCheckGuardBytes02 = &m_guardAfter;
    this->pCheckGuardBytes03 = &m_guardEnd;
}

template <typename T, int n>
ped_screamer<T, n>::~ped_screamer()
{
    this->checkGuardBytes("ctor");
}

template <typename T, int n>
int ped_screamer<T, n>::setPresetData(const void* data, int size)
{
    if (!data) {
        m_preset.gain = 2.0f;
        m_preset.tone = 5.0f;
        m_preset.outputLevelDb = 0.0f;
        m_preset.germanium = false;
        m_preset.mixPercent = 100.0f;
        m_preset.bassDb = 0.0f;
        m_preset.midDb = 0.0f;
        return 1;
    }
    const int bytes = std::clamp(size, 0, this->getPresetDataSize());
    std::memcpy(static_cast<void*>(&m_preset), data, size_t(bytes));
    // Knobs 0..10, level -32..32 dB and the mix 0..100 as the catalogue gives them; the bass
    // and mid bands within +-24 dB, beyond what their knobs reach.
    static constexpr oruFieldRule kRules[] = {
        oruFloatRule(offsetof(ped_screamer_preset, gain), 0.0f, 10.0f, 2.0f),
        oruFloatRule(offsetof(ped_screamer_preset, tone), 0.0f, 10.0f, 5.0f),
        oruFloatRule(offsetof(ped_screamer_preset, outputLevelDb), -32.0f, 32.0f, 0.0f),
        oruSwitchRule(offsetof(ped_screamer_preset, germanium)),
        oruFloatRule(offsetof(ped_screamer_preset, mixPercent), 0.0f, 100.0f, 100.0f),
        oruFloatRule(offsetof(ped_screamer_preset, bassDb), -24.0f, 24.0f, 0.0f),
        oruFloatRule(offsetof(ped_screamer_preset, midDb), -24.0f, 24.0f, 0.0f),
    };
    if (const int changed = oruCleanFields(&m_preset, kRules); changed > 0)
        ORU_LOG(ORU_LOG_WARNING, "ped_screamer: %d stored values outside their range were replaced", changed);
    return 1;
}

template <typename T, int n>
void ped_screamer<T, n>::toneTaper(T tone, float* frequencyHz, float* gainDb)
{
    const T k = T(0.1) * tone - T(0.5);
    const T sign = k > T(0) ? T(1) : T(-1);
    const T position = T(0.5) + T(0.5) * sign * std::log(T(1) + T(2000) * std::fabs(k)) / std::log(T(1001));
    const float h = float(position);
    if (!(h < kTaperPosition[0])) {  // also NaN: the top end
        *frequencyHz = kTaperHz[0];
        *gainDb = kTaperDb[0];
        return;
    }
    if (h <= kTaperPosition[kTaperPoints - 1]) {
        *frequencyHz = kTaperHz[kTaperPoints - 1];
        *gainDb = kTaperDb[kTaperPoints - 1];
        return;
    }
    int c = 1;
    while (kTaperPosition[c] > h)
        ++c;
    const float t = (h - kTaperPosition[c]) / (kTaperPosition[c - 1] - kTaperPosition[c]);
    *frequencyHz = t * kTaperHz[c - 1] + (1.0f - t) * kTaperHz[c];
    *gainDb = t * kTaperDb[c - 1] + (1.0f - t) * kTaperDb[c];
}

template <typename T, int n>
void ped_screamer<T, n>::setupDiode()
{
    m_pDiode = &m_diodes[m_preset.germanium.isOn() ? 1 : 0];
}

template <typename T, int n>
void ped_screamer<T, n>::applyOutputLevel(float levelDb)
{
    const float l = levelDb - 16.0f - 0.25f * held(m_preset.gain.get(), kMaxGainKnob);
    m_outputGain = T(dbToLinear(std::min(l, kMaxOutputLevelDb)));
    m_outputGainNow.setTarget(m_outputGain);
}

template <typename T, int n>
void ped_screamer<T, n>::OnPrepare(const orucProcessSpec& /*spec*/)
{
    ORU_PREPARE_SCOPE("ped_screamer");
    setupDiode();
    this->setParameterFloat(oruCode(kGainAlias), m_preset.gain.get());
    const T fs = T(this->getSampleRate());
    // A NaN that reached a filter's history would stay there for good.
    for (orucGenfilter<T, n>* f : {&m_inputHighPass, &m_clipLowPass, &m_toneShelf, &m_bassShelf, &m_midPeak})
        f->clearNonFiniteHistory();
    m_inputHighPass.setupHP(fs, T(kInputHighPassHz), T(0.5));
    m_clipLowPass.setupLP(fs, T(kClipLowPassHz), T(0.5));
    m_toneShelf.setSampleRate(fs);
    m_toneShelf.setType(oruCode(oruFilterType::HighShelf));
    m_bassShelf.setupLowShelf(fs, T(kBassHz), T(0), T(0.5));
    m_midPeak.setupEQ(fs, T(kMidHz), T(0), T(0.5));
    this->setParameterFloat(oruCode(kToneAlias), m_preset.tone.get());
    this->setParameterFloat(oruCode(oruStockId::DryWetMix), m_preset.mixPercent.get());
    this->setParameterFloat(oruCode(oruStockId::Db1), m_preset.bassDb.get());
    this->setParameterFloat(oruCode(oruStockId::Db2), m_preset.midDb.get());
    // The module fades in after a preparation: the gains stand at their values at once.
    for (orucChannelSmoother<T>* glide : {&m_inputGainNow, &m_outputGainNow, &m_wetGainNow})
        glide->setRate(double(fs));
    m_inputGainNow.jumpTo(m_inputGain);
    m_outputGainNow.jumpTo(m_outputGain);
    m_wetGainNow.jumpTo(m_wetGain);
}

template <typename T, int n>
void ped_screamer<T, n>::OnClearSignalState()
{
    for (orucGenfilter<T, n>* f : {&m_inputHighPass, &m_clipLowPass, &m_toneShelf, &m_bassShelf, &m_midPeak})
        f->clearNonFiniteHistory();
}

template <typename T, int n>
void ped_screamer<T, n>::recompute(int code)
{
    const ped_screamer_preset& p = m_preset;
    switch (code) {
    case kGain:
        applyInputGain();
        // The output level depends on the gain.
        this->setParameterFloat(oruCode(kLevelAlias), p.outputLevelDb.get());
        break;
    case kTone: {
        float hz = 0.0f, db = 0.0f;
        toneTaper(T(p.tone.get()), &hz, &db);
        m_toneShelf.setFirstOrderFrequencyGain(T(hz), T(db));  // its first-order section alone runs
        break;
    }
    case kLevel: applyOutputLevel(p.outputLevelDb.get()); break;
    case kMix:
        m_wetGain = T(0.01f * held(p.mixPercent.get(), kMaxMixPercent));
        m_dryGain = T(1) - m_wetGain;
        m_wetGainNow.setTarget(m_wetGain);
        break;
    case kBass: m_bassShelf.setFirstOrderBandGainDb(T(held(p.bassDb.get(), kMaxBandDb))); break;
    case kMid: m_midPeak.setBandGainDb(T(held(p.midDb.get(), kMaxBandDb))); break;
    case kGermanium: setupDiode(); break;
    default: break;
    }
}

template <typename T, int n>
void ped_screamer<T, n>::applyInputGain()
{
    m_inputGain = (T(held(m_preset.gain.get(), kMaxGainKnob)) + T(1)) * T(10);
    m_inputGainNow.setTarget(m_inputGain);
}

template <typename T, int n>
void ped_screamer<T, n>::recomputeOrNote(int code)
{
    if (!this->inValueBatch()) return recompute(code);
    if (code >= 0 && code < 32) m_pendingRecomputes |= 1u << code;
}

template <typename T, int n>
void ped_screamer<T, n>::OnValueBatchEnd()
{
    uint32_t pending = m_pendingRecomputes;
    if (pending == 0) return;
    m_pendingRecomputes = 0;
    // The gain moves the output level too: its recompute is the input gain, then the level's.
    if (pending & (1u << kGain)) {
        applyInputGain();
        pending |= 1u << kLevel;
    }
    for (int code = kTone; code <= kGermanium; ++code)
        if (pending & (1u << code)) recompute(code);
}

template <typename T, int n>
bool ped_screamer<T, n>::setOtherParameter(int id, float f, int, bool)
{
    ped_screamer_preset& p = m_preset;
    switch (static_cast<oruStockId>(id)) {
    case oruStockId::DistpedalBass:
        p.bassDb = controlToDb(oruCleanParamFloat(f));
        recomputeOrNote(kBass);
        return true;
    case oruStockId::DistpedalMid:
        p.midDb = controlToDb(oruCleanParamFloat(f));
        recomputeOrNote(kMid);
        return true;
    default: return false;
    }
}

template <typename T, int n>
bool ped_screamer<T, n>::getOtherParameter(int id, float* f, int*, bool*)
{
    const ped_screamer_preset& p = m_preset;
    switch (static_cast<oruStockId>(id)) {
    case oruStockId::DistpedalBass: *f = dbToControl(p.bassDb.get()); return true;
    case oruStockId::DistpedalMid: *f = dbToControl(p.midDb.get()); return true;
    default: return false;
    }
}

template <typename T, int n>
void ped_screamer<T, n>::process(orucSampleBuffer<T> buffers[2], int count, int channels)
{
    if (oruHasAvx2())
        processAvx2(buffers, count, channels);
    else
        processGeneric(buffers, count, channels);
}

template <typename T, int n>
void ped_screamer<T, n>::processAvx2(orucSampleBuffer<T> buffers[2], int count, int channels)
{
    processRun(buffers, count, channels);
}

template <typename T, int n>
void ped_screamer<T, n>::processGeneric(orucSampleBuffer<T> buffers[2], int count, int channels)
{
    processRun(buffers, count, channels);
}

template <typename T, int n>
inline void ped_screamer<T, n>::processRun(orucSampleBuffer<T> buffers[2], int count, int channels)
{
    // Stereo runs both channels as the lanes of one vector: the second channel's recursions
    // overlap the first's instead of following them. The processor flushes denormal results,
    // so the filters' steps leave their flushes to it.
    const oruDenormalsOffScope denormals;
    const int lanes = std::clamp(channels, 0, 2);
    if (lanes == 2)
        processLanes<2>(buffers, count);
    else if (lanes == 1)
        processLanes<1>(buffers, count);
    for (orucChannelSmoother<T>* glide : {&m_inputGainNow, &m_outputGainNow, &m_wetGainNow})
        glide->endBlock(lanes, count);
}

template <typename T, int n>
template <int L>
inline void ped_screamer<T, n>::processLanes(orucSampleBuffer<T> buffers[2], int count)
{
    using Lanes = oruChannelLanes<T, L>;
    using V = typename Lanes::V;
    const orucDiode<T, n>& diode = *m_pDiode;
    T* const channels[2] = {buffers[0].samples(), L > 1 ? buffers[1].samples() : nullptr};
    oruLaneFirstOrder<T, n, L> highPass(m_inputHighPass), clipLowPass(m_clipLowPass), tone(m_toneShelf),
        bass(m_bassShelf);
    oruLaneBiquad<T, n, L> midPeak(m_midPeak);
    const auto glide = [](orucChannelSmoother<T>& s) { return Lanes::from([&s](int c) { return s.next(c); }); };
    const auto clip = [&diode](T v) { return diode.clip(v); };
    // The road in three parts run staggered in one pass over runs of the block, each part
    // kStagger samples behind the one before it: every part and every glide takes its samples in
    // order (the same values as sample by sample), and the parts' recursions overlap instead of
    // each sample waiting on the whole road of the one before. The gains either glide (next) or
    // stand still for the whole block (the values next would give each sample).
    const auto staggered = [&](auto&& inputGain, auto&& mix) __attribute__((always_inline)) {
        constexpr int kRun = 64, kStagger = 2;
        V x[kRun], e[kRun];
        for (int start = 0; start < count; start += kRun) {
            const int run = std::min(kRun, count - start);
            for (int t = 0; t < run + 2 * kStagger; ++t) {
                if (t < run) {
                    const int j = t;
                    x[j] = Lanes::load(channels, start + j);
                    e[j] = x[j] + Lanes::map(highPass.template step<false>(inputGain() * x[j]), clip);
                }
                if (t >= kStagger && t < run + kStagger) {
                    const int j = t - kStagger;
                    e[j] = tone.template step<false>(clipLowPass.template step<false>(e[j]));
                }
                if (t >= 2 * kStagger) {
                    const int j = t - 2 * kStagger;
                    Lanes::store(channels, start + j, mix(x[j], midPeak.template step<false>(bass.template step<false>(e[j]))));
                }
            }
        }
    };
    bool gliding = false;
    for (const orucChannelSmoother<T>* s : {&m_inputGainNow, &m_outputGainNow, &m_wetGainNow})
        for (int c = 0; c < L; ++c) gliding = gliding || s->isGliding(c);
    if (!gliding) {
        const auto standing = [](const orucChannelSmoother<T>& s) {
            return Lanes::from([&s](int c) { return s.value(c); });
        };
        const V wet = standing(m_wetGainNow), dry = T(10) * (T(1) - wet);
        const V inputGain = standing(m_inputGainNow), outputGain = standing(m_outputGainNow);
        staggered([&]() __attribute__((always_inline)) { return inputGain; },
                  [&](V x, V m) __attribute__((always_inline)) { return (dry * x + wet * m) * outputGain; });
    } else {
        staggered([&]() __attribute__((always_inline)) { return glide(m_inputGainNow); },
                  [&](V x, V m) __attribute__((always_inline)) {
                      const V wet = glide(m_wetGainNow);
                      const V dry = T(10) * (T(1) - wet);
                      return (dry * x + wet * m) * glide(m_outputGainNow);
                  });
    }
    highPass.keep(m_inputHighPass);
    clipLowPass.keep(m_clipLowPass);
    tone.keep(m_toneShelf);
    bass.keep(m_bassShelf);
    midPeak.keep(m_midPeak);
}

template class ped_screamer<float, 0>;
template class ped_screamer<double, 1>;

void ped_screamer_register(std::vector<MODULE_CORE_INFO>& cores)
{
    REGISTER_CORE("ped_screamer", ped_screamer, 5);
}
