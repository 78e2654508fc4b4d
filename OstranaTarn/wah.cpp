/*
 * Sweeps a resonant filter over the input and mixes the result back in place. Parameter changes
 * enter through applyParameter, which turns them into per-sample values or starts a table rebuild.
 * For each block process first advances that rebuild, then for each sample lets updatePosition
 * move the pedal and uses the position to pick biquad coefficients from the playing tables; the
 * filter objects lend only their histories to the signal. OnPrepare has to run before process,
 * because it sets up the envelope filter and the rate-dependent steps.
 */
#include "wah.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "oruDecibel.h"
#include "oruLog.h"
#include "oruModuleRegistry.h"

namespace {

// Not scaled by the sample rate: a full travel takes 2000 samples, about 42 ms at 48 kHz.
constexpr float kGlideStep = 0.0005f;    // MIDI and auto mode position change per sample
constexpr float kSmartDecay = 0.99999f;  // smart mode sinks towards 0 by this per sample
constexpr float kEnvelopeHz = 10.0f;
constexpr float kOvertoneDrive = 15.0f;

}  // namespace

template <typename T, int n>
wah<T, n>::wah(II_miscNativeAccess* host) : Base(host)
{
    this->setPresetData(nullptr, 0);
    m_sweepDesign.clearHistory();
    m_overtoneDesign.clearHistory();
    m_envelope.clearHistory();
}

template <typename T, int n>
void wah<T, n>::writeDefaults(wah_preset& p)
{
    p.minFrequencyHz = 200.0f;
    p.minQ = 1.5f;
    p.maxFrequencyHz = 1500.0f;
    p.maxQ = 1.6f;
    p.mode = kBpm;
    p.filterType = 0;
    p.amount[kBpm] = 2.0f;
    p.amount[kMidi] = 0.0f;
    p.amount[kSmart] = 2.0f;
    p.amount[kAuto] = 7.0f;
    p.overtones = 0.0f;
    p.mixPercent = 100.0f;
}

template <typename T, int n>
void wah<T, n>::buildSweepTables()
{
    startSweepBuild();
    buildSweepEntries(kEntries);
}

template <typename T, int n>
void wah<T, n>::startSweepBuild()
{
    const wah_preset& p = m_block;
    const int type = p.filterType.get();
    const float fmin = p.minFrequencyHz.get();
    const float fmax = p.maxFrequencyHz.get();
    const float bandScale = type == 1 ? 0.25f : 1.0f;
    // The default Qs 1.5 and 1.6 become 2.35 and 2.44, or a quarter of that for the band-pass.
    const float q0 = (0.9f * p.minQ.get() + 1.0f) * bandScale;
    const float q1 = (0.9f * p.maxQ.get() + 1.0f) * bandScale;
    orucFilterSettings main{};
    main.type = type == 0 ? 4 : type == 1 ? 7 : type == 2 ? 5 : 0;
    main.bandGainDb = 0.0f;
    main.levelDb = type == 1 ? 0.0f : -3.0f;
    main.frequencyHz = fmin;
    main.q = q0;
    orucFilterSettings overtone{};
    overtone.type = oruCode(oruFilterType::BandPass);
    overtone.bandGainDb = 0.0f;
    overtone.levelDb = -3.0f;
    overtone.frequencyHz = 2.0f * fmin;
    overtone.q = q0;
    m_build.main = main;
    m_build.overtone = overtone;
    // The default corners 200 and 1500 Hz give 1.3 Hz per entry, so the last entry, 999, lies at
    // 1498.7 Hz, one step below the upper corner. An upper corner below the lower one gives a
    // negative step and a reversed sweep.
    m_build.df = (fmax - fmin) / float(kEntries);
    m_build.dq = (q1 - q0) / float(kEntries);
    // A change during a rebuild starts over at entry 0; the half-built set is overwritten while
    // the playing one stays as it is.
    m_build.next = 0;
    m_build.pending = true;
}

template <typename T, int n>
void wah<T, n>::buildSweepEntries(int entries)
{
    if (!m_build.pending) return;
    SweepTables& aside = m_tables[1 - m_active];
    orucFilterSettings& main = m_build.main;
    orucFilterSettings& overtone = m_build.overtone;
    const T fs = T(this->getSampleRate());
    auto copy = [](const orucGenfilter<T, n>& f, Coefficients& k) { k = {f.m_B0, f.m_B1, f.m_B2, f.m_A1, f.m_A2}; };
    const int end = std::min(kEntries, m_build.next + std::max(entries, 0));
    for (int k = m_build.next; k < end; ++k) {
        m_sweepDesign.configure(fs, main);
        copy(m_sweepDesign, aside.sweep[k]);
        m_overtoneDesign.configure(fs, overtone);
        copy(m_overtoneDesign, aside.overtone[k]);
        // The settings accumulate from entry to entry, so entries have to be designed in order and
        // m_build has to persist between blocks.
        main.frequencyHz = main.frequencyHz.get() + m_build.df;
        main.q = main.q.get() + m_build.dq;
        overtone.frequencyHz = overtone.frequencyHz.get() + 2.0f * m_build.df;
        overtone.q = overtone.q.get() + m_build.dq;
    }
    m_build.next = end;
    if (end < kEntries) return;
    // Complete: the new tables take over at this block boundary.
    m_active = 1 - m_active;
    m_build.pending = false;
}

template <typename T, int n>
void wah<T, n>::OnPrepare(const orucProcessSpec& /*spec*/)
{
    ORU_PREPARE_SCOPE("wah");
    // A NaN that reached a history would stay there for good; every other history is kept.
    for (orucGenfilter<T, n>* f : {&m_sweepDesign, &m_overtoneDesign, &m_envelope})
        f->clearNonFiniteHistory();
    for (T& p : m_position)
        p = std::isfinite(p) ? p : T(0);
    // Applying the stored values again derives the gains and amounts anew, as the BPM step and the
    // smart rate depend on the sample rate. The mix has to come before the jump below, which reads
    // m_wetGain.
    this->setParameterFloat(oruCode(oruStockId::Overtones), m_block.overtones.get());
    this->setParameterInt(oruCode(kModeId), m_block.mode.get());
    this->setParameterFloat(oruCode(oruStockId::WowWahMix), m_block.mixPercent.get());
    m_wetGainNow.setRate(double(this->getSampleRate()));
    m_wetGainNow.jumpTo(m_wetGain);  // the module fades in after a preparation
    m_envelope.setupLP(T(this->getSampleRate()), T(kEnvelopeHz), T(0.5));
    buildSweepTables();
}

template <typename T, int n>
void wah<T, n>::OnClearSignalState()
{
    for (orucGenfilter<T, n>* f : {&m_sweepDesign, &m_overtoneDesign, &m_envelope}) f->clearNonFiniteHistory();
    for (T& p : m_position) p = std::isfinite(p) ? p : T(0);
    // An infinite target would keep the MIDI glide moving for ever.
    if (!std::isfinite(m_target)) m_target = T(0);
}

template <typename T, int n>
void wah<T, n>::applyParameter(const orucParameterRow& row, float value)
{
    const int mode = m_block.mode.get();
    const float rateScale = 44100.0f / this->getSampleRate();
    switch (row.recompute) {
    case kSweepTables: startSweepBuild(); break;  // built by the blocks that follow
    case kMix:
        m_wetGain = T(value * 0.01f);
        m_dryGain = T(1) - m_wetGain;
        m_wetGainNow.setTarget(m_wetGain);
        break;
    case kOvertones: m_overtoneAmount = T(value * 0.1f); break;
    case kMode:
        // Leaving before the lookup below matters, because amount has only four entries.
        if (mode < kBpm || mode > kAuto) break;
        // MIDI starts at its stored amount, so the glide has no distance to cover; the other modes
        // start at 0.
        m_position[0] = m_position[1] = mode == kMidi ? T(m_block.amount[kMidi].get() * 0.1f) : T(0);
        if (mode == kBpm || mode == kSmart) m_direction[0] = m_direction[1] = T(1);
        // The mode's own amount takes effect (stored again cleaned).
        this->setParameterFloat(oruCode(oruStockId::Amount), m_block.amount[mode].get());
        break;
    case kAmount:
        // The row stored it in the current mode's entry (a mode outside 0..3 stores nothing).
        switch (mode) {
        // Amount 2 at 44.1 kHz gives 0.000021 per sample, about 47,600 samples or 1.08 s one way.
        // The added 0.1 keeps the triangle moving at amount 0, where one way takes about 22.7 s.
        case kBpm: m_step = T((value + 0.1f) * 0.00001f * rateScale); break;
        case kMidi: m_target = T(value * 0.1f); break;
        case kSmart: m_smartRate = T(rateScale * 0.0001f * value); break;
        default: m_autoSensitivity = T(value * 4.0f); break;
        }
        break;
    default: break;
    }
}

// Rests within one step of the target instead of landing on it, so it does not swing around it;
// the remainder is at most 0.0005, half a table entry.
template <typename T, int n>
T wah<T, n>::glide(T p, T target)
{
    const T step = T(kGlideStep);
    if (target > p + step)
        return p + step;
    if (target < p - step)
        return p - step;
    return p;
}

template <typename T, int n>
T wah<T, n>::updatePosition(int c, T x)
{
    T p = m_position[c];
    orucFilterHistory<T>& env = m_envelope.m_history[c];
    switch (m_block.mode.get()) {
    case kBpm:
        p += m_step * m_direction[c];
        // Written as a negated test so that a NaN position also restarts at 0.
        if (!(p > T(0))) {
            m_direction[c] = T(1);
            p = T(0);
        }
        if (p >= T(1)) {
            m_direction[c] = T(-1);
            p = T(1);
        }
        return p;
    case kMidi:
        return glide(p, m_target);
    case kSmart: {
        const T u = std::fabs(x);
        const T e = oruFlushDenormal(m_envelope.m_c0 * u + m_envelope.m_c1 * env.x1 + m_envelope.m_p * env.y1);
        env.x1 = u;
        env.y1 = e;
        // The decay in the return works against the rise: at amount 2 and 44.1 kHz an envelope of
        // 0.02 adds 0.000004 per sample, so the pedal levels off near 0.4 and does not reach the
        // top. In silence it sinks, halving in about 69,300 samples.
        T q = p + m_smartRate * e * m_direction[c];
        if (!(q > T(0))) {
            m_direction[c] = T(1);
            q = T(0);
        }
        if (q >= T(1)) {
            m_direction[c] = T(-1);
            q = T(1);
        }
        return T(kSmartDecay) * q;
    }
    default: {
        const T u = std::fabs(x);
        const T e = oruFlushDenormal(m_envelope.m_B0 * u + m_envelope.m_B1 * env.x1 + m_envelope.m_B2 * env.x2 -
                                     m_envelope.m_A1 * env.y1 - m_envelope.m_A2 * env.y2);
        env.x2 = env.x1;
        env.x1 = u;
        env.y2 = env.y1;
        env.y1 = e;
        // Taking the larger of the raw level and its envelope lets a peak act at once while the
        // envelope slows the release. Amount 7 gives a sensitivity of 28, so a level of 0.05 aims
        // at 1.4; from there the glide needs 800 samples to come back to 1.
        return glide(p, std::max(u, e) * m_autoSensitivity);
    }
    }
}

template <typename T, int n>
T wah<T, n>::biquad(const Coefficients& k, orucFilterHistory<T>& h, T x)
{
    // The history is handed in apart from the coefficients, so these may change with each sample
    // while the filter's memory runs on.
    const T y = oruFlushDenormal(k.b0 * x + k.b1 * h.x1 + k.b2 * h.x2 - k.a1 * h.y1 - k.a2 * h.y2);
    h.x2 = h.x1;
    h.x1 = x;
    h.y2 = h.y1;
    h.y1 = y;
    return y;
}

template <typename T, int n>
void wah<T, n>::process(orucSampleBuffer<T> buffers[2], int count, int channels)
{
    // The tables a knob asked for, a share a block, before the samples read them.
    if (m_build.pending) {
        const double rate = double(this->getSampleRate());
        // A block of 64 at 48 kHz works out to 112 entries and is raised to 125, eight blocks in
        // all; a block of 512 gives 889, two blocks. The cap comes before the conversion to int,
        // so a huge count cannot overflow it.
        const double share = rate > 0.0 ? double(kEntries) * double(count) / (rate * kRebuildSeconds) : double(kEntries);
        buildSweepEntries(std::max(kMinEntriesPerBlock, int(std::min(std::ceil(share), double(kEntries)))));
    }
    const int mode = m_block.mode.get();
    if (mode < kBpm || mode > kAuto)
        return;
    const T ov = m_overtoneAmount;
    // Taken after the rebuild step, which may just have switched m_active.
    const SweepTables& tables = m_tables[m_active];
    int c = 0;
    for (; c < channels && c < 2; ++c) {
        T* s = buffers[c].samples();
        for (int k = 0; k < count; ++k) {
            const T x = s[k];
            const T p = updatePosition(c, x);
            m_position[c] = p;
            // Held in floating point before the conversion: auto mode leaves p unbounded above.
            const T scaled = T(kEntries) * p;
            // A position of 0.3456 picks entry 345, and 1 or more picks 999; a NaN fails both
            // tests and picks 0.
            const int i = scaled >= T(kEntries - 1) ? kEntries - 1 : scaled > T(0) ? int(scaled) : 0;
            const T y = biquad(tables.sweep[i], m_sweepDesign.m_history[c], x);
            T v = T(0);
            // At amount 0 the overtone filter does not run and its history stands still. Otherwise
            // the arctangent keeps v within about ±1.57.
            if (ov != T(0))
                v = std::atan(T(kOvertoneDrive) * biquad(tables.overtone[i], m_overtoneDesign.m_history[c], x));
            const T wet = m_wetGainNow.next(c);
            s[k] = x * (T(1) - wet) + (y + v * ov) * wet;
        }
    }
    m_wetGainNow.endBlock(c, count);
}

// The last number of each rule repeats the value in writeDefaults, so the two have to change
// together.
template <typename T, int n>
int wah<T, n>::cleanBlock(wah_preset& p)
{
    // Corners in the audible range, Q and knobs 0..10 (a Q above 0), the four modes, the
    // three filter types, the mix 0..100.
    static constexpr oruFieldRule kRules[] = {
        oruFloatRule(offsetof(wah_preset, minFrequencyHz), 10.0f, 20000.0f, 200.0f),
        oruFloatRule(offsetof(wah_preset, minQ), 0.01f, 10.0f, 1.5f),
        oruFloatRule(offsetof(wah_preset, maxFrequencyHz), 10.0f, 20000.0f, 1500.0f),
        oruFloatRule(offsetof(wah_preset, maxQ), 0.01f, 10.0f, 1.6f),
        oruIntRule(offsetof(wah_preset, mode), 0, 3, 0),
        oruIntRule(offsetof(wah_preset, filterType), 0, 2, 0),
        oruFloatRule(offsetof(wah_preset, amount) + 0, 0.0f, 10.0f, 2.0f),
        oruFloatRule(offsetof(wah_preset, amount) + 4, 0.0f, 10.0f, 0.0f),
        oruFloatRule(offsetof(wah_preset, amount) + 8, 0.0f, 10.0f, 2.0f),
        oruFloatRule(offsetof(wah_preset, amount) + 12, 0.0f, 10.0f, 7.0f),
        oruFloatRule(offsetof(wah_preset, overtones), 0.0f, 10.0f, 0.0f),
        oruFloatRule(offsetof(wah_preset, mixPercent), 0.0f, 100.0f, 100.0f),
    };
    return oruCleanFields(&p, kRules);
}

// The template bodies live in this source file, so a further type needs a line here and its extern
// twin in the header.
template class wah<float, 0>;
template class wah<double, 1>;

void wah_register(std::vector<MODULE_CORE_INFO>& cores)
{
    REGISTER_CORE("wah", wah, 5);
}
