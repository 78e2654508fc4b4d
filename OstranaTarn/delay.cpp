#include "delay.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <optional>

#include "oruLog.h"
#include "oruModuleRegistry.h"
#include "oruStockIds.h"

namespace {

// Tap tempo averages the stored time with intervals shorter than this; a longer pause starts
// a new count.
constexpr int64_t kTapWindowMs = 1000;

void loadFilter(orucFilterSettings& f, float hz, int32_t type)
{
    f.frequencyHz = hz;
    f.bandGainDb = 0.0f;
    f.q = 0.7f;
    f.levelDb = 0.0f;
    f.type = type;
}

// The filter pairs of up to eight taps of one channel (first filter, then second filter), four
// taps side by side in the lanes of one vector: each lane does orucGenfilter::processSample's
// operations in its order (no fused multiply-adds in either build), so every tap gets the value
// it gets alone. Lanes without a tap run on zero coefficients and are never read. The vectors
// stay in memory between calls and pass by reference, so no calling convention depends on the
// build's vector width.
template <typename T, int n, int groups>
struct TapFilterLanes {
    static constexpr int kLanes = 4;
    typedef T V __attribute__((vector_size(kLanes * sizeof(T))));
    using Word = std::conditional_t<sizeof(T) == 4, int32_t, int64_t>;
    typedef Word Bits __attribute__((vector_size(kLanes * sizeof(T))));
    struct Section {
        V b0, b1, b2, a1, a2;  // normalised coefficients per lane
        V x1, x2, y1, y2;      // history per lane
    };
    Section first[groups], second[groups];
    int taps;     // lanes in use, tap order
    int used;     // groups holding a tap
    int channel;

    // Outside the sample loop: kept out of line, so that the loop's own steps stay inline.
    __attribute__((noinline)) TapFilterLanes(const orucGenfilter<T, n>* firsts, const orucGenfilter<T, n>* seconds,
                                                  int tapCount, int c)
        : first{}, second{}, taps(std::clamp(tapCount, 0, groups * kLanes)), used((taps + kLanes - 1) / kLanes), channel(c)
    {
        for (int m = 0; m < taps; ++m) {
            take(first[m / kLanes], firsts[m], m % kLanes);
            take(second[m / kLanes], seconds[m], m % kLanes);
        }
    }
    void take(Section& s, const orucGenfilter<T, n>& f, int lane)
    {
        const orucFilterHistory<T>& h = f.m_history[channel];
        s.b0[lane] = f.m_B0;
        s.b1[lane] = f.m_B1;
        s.b2[lane] = f.m_B2;
        s.a1[lane] = f.m_A1;
        s.a2[lane] = f.m_A2;
        s.x1[lane] = h.x1;
        s.x2[lane] = h.x2;
        s.y1[lane] = h.y1;
        s.y2[lane] = h.y2;
    }
    // Writes the histories back into the taps' filters.
    __attribute__((noinline)) void keep(orucGenfilter<T, n>* firsts, orucGenfilter<T, n>* seconds) const
    {
        for (int m = 0; m < taps; ++m) {
            give(first[m / kLanes], firsts[m], m % kLanes);
            give(second[m / kLanes], seconds[m], m % kLanes);
        }
    }
    void give(const Section& s, orucGenfilter<T, n>& f, int lane) const
    {
        orucFilterHistory<T>& h = f.m_history[channel];
        h.x1 = s.x1[lane];
        h.x2 = s.x2[lane];
        h.y1 = s.y1[lane];
        h.y2 = s.y2[lane];
    }
    __attribute__((always_inline)) static void step(Section& s, V& x)
    {
        const V y = s.b0 * x + s.b1 * s.x1 + s.b2 * s.x2 - s.a1 * s.y1 - s.a2 * s.y2;
        // oruFlushDenormal on each lane: +0 where the exponent is all zeros.
        const Bits exponent = Bits{} + Word(sizeof(T) == 4 ? 0x7F800000ll : 0x7FE0000000000000ll);
        const Bits bits = (Bits)y;
        const V kept = (V)(bits & ~((bits & exponent) == 0));
        s.x2 = s.x1;
        s.x1 = x;
        s.y2 = s.y1;
        s.y1 = kept;
        x = kept;
    }
    // The first filters of one sample: in[m] is tap m's input; the outputs go to `pending`.
    __attribute__((always_inline)) void startSample(const T* in, V (&pending)[groups])
    {
        for (int g = 0; g < used; ++g) {
            for (int lane = 0; lane < kLanes; ++lane) pending[g][lane] = in[g * kLanes + lane];
            step(first[g], pending[g]);
        }
    }
    // The second filters of the sample startSample left in `pending`; the sum of the taps'
    // outputs in tap order.
    __attribute__((always_inline)) T finishSample(V (&pending)[groups])
    {
        T sum = T(0);
        for (int g = 0; g < used; ++g) {
            step(second[g], pending[g]);
            for (int lane = 0; lane < kLanes && g * kLanes + lane < taps; ++lane) sum += pending[g][lane];
        }
        return sum;
    }
};

}  // namespace

template <typename T, int n>
int64_t delay<T, n>::monotonicMilliseconds()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

template <typename T, int n>
delay<T, n>::delay(II_miscNativeAccess* host) : oruEffectModule<T, n, delay_preset>(host)
{
    this->setPresetData(nullptr, 0);
}

template <typename T, int n>
void delay<T, n>::writeDefaults(delay_preset& p)
{
    p.delayMs = 300.0f;
    p.feedback = 3.0f;
    p.depth = 1.5f;
    p.mixPercent = 25.0f;
    // Only the taps the type has (the feedback tap included); the entries beyond keep what
    // they hold. In the constructor this is delay's own count, whatever the derived type.
    for (int k = 0; k <= getTapCount() && k < 5; ++k) {
        p.tapLevel[k] = std::pow(0.25f, float(k));
        loadFilter(p.firstFilter[k], 16000.0f * std::pow(0.5f, float(k)), 4);
        loadFilter(p.secondFilter[k], 40.0f * std::pow(1.5f, float(k)), 5);
    }
}

template <typename T, int n>
void delay<T, n>::OnPrepare(const orucProcessSpec& /*spec*/)
{
    ORU_PREPARE_SCOPE("delay");
    // A derived type traces its own name inside, as every module's preparation does.
    std::optional<ScopeTrace> typeScope;
    if (const char* scope = typePrepareScope())
        typeScope.emplace(__FILE__, __LINE__, scope);
    delay_preset& p = this->m_block;
    const float rate = this->getSampleRate();
    m_taps = std::clamp(getTapCount(), 0, kMaxTaps);
    m_feedbackSample[0] = m_feedbackSample[1] = T(0);
    m_hasLastTap = false;
    this->setParameterFloat(oruCode(oruStockId::Feedback), p.feedback.get());
    this->setParameterFloat(oruCode(oruStockId::DryWetMix), p.mixPercent.get());
    m_wetNow.setRate(double(rate));
    m_wetNow.jumpTo(m_wet);  // the module fades in after a preparation

    for (int k = 0; k <= m_taps; ++k) {
        m_levels[k] = T(p.tapLevel[k].get());
        m_levelNow[k].setRate(double(rate));
        m_levelNow[k].jumpTo(m_levels[k]);  // the module fades in after a preparation
        m_firstFilter[k].clearNonFiniteHistory();
        m_secondFilter[k].clearNonFiniteHistory();
        m_firstFilter[k].configure(T(rate), p.firstFilter[k]);
        m_secondFilter[k].configure(T(rate), p.secondFilter[k]);
    }

    // One second per line at the running rate.
    const int length = int(std::min(std::fabs(rate), 16.0e6f));
    for (int k = 0; k < m_taps; ++k) {
        for (orucDelayline<T, n>* line : {&m_lines[k], &m_lines[k + kMaxTaps]}) {
            if (!line->tryLength(length))
                ORU_LOG(ORU_LOG_ERROR, "No memory for a delay line of %d samples; the tap passes its input", length);
        }
    }
    applyDelayTime();

    orucVibratoSettings echo = {};
    echo.rateHz = float(m_taps) * 0.071f + 1.2f;
    echo.depth = p.depth.raw();
    for (int k = 0; k < m_taps; ++k)
        m_echo[k].configure(T(rate), echo);  // restart tag 0: the first block restarts the stage
}

template <typename T, int n>
void delay<T, n>::OnClearSignalState()
{
    oruClearNonFinite(m_feedbackSample);
    for (int k = 0; k < 5; ++k) {
        m_firstFilter[k].clearNonFiniteHistory();
        m_secondFilter[k].clearNonFiniteHistory();
    }
    for (orucDelayline<T, n>& line : m_lines) line.clearNonFinite();
    for (orucVibrato<T, n>& echo : m_echo) echo.clearNonFiniteState();
}

template <typename T, int n>
void delay<T, n>::applyDelayTime()
{
    // Bounded in floating point before the conversion: a huge or non-finite stored time
    // reaches the full line instead of overflowing the sample count.
    const float d = this->m_block.delayMs.get() * this->getSampleRate() / 1000.0f;
    for (int k = 0; k < m_taps; ++k) {
        for (orucDelayline<T, n>* line : {&m_lines[k], &m_lines[k + kMaxTaps]}) {
            const int length = line->m_length;
            if (length <= 0)
                continue;
            int samples = !(d > 0.0f) ? 0 : d >= float(length) ? length : int(d);
            if (samples <= 1)
                samples = 1;
            line->setDelay(samples);
        }
    }
}

template <typename T, int n>
void delay<T, n>::tapTempo()
{
    const int64_t now = m_clock();
    if (m_hasLastTap) {
        const int64_t interval = now - m_lastTapMs;
        if (interval > 0 && interval < kTapWindowMs) {
            const float ms = this->m_block.delayMs.get() * 0.5f + float(interval) * 0.5f;
            this->setParameterFloat(oruCode(oruStockId::Delay190), ms);
            // The request may come from a host or the audio thread: the panel is only told to
            // show the new time, on the GUI thread.
            this->refreshGUI();
        }
    }
    m_lastTapMs = now;
    m_hasLastTap = true;
}

template <typename T, int n>
void delay<T, n>::applyParameter(const orucParameterRow& row, float value)
{
    switch (row.recompute) {
    case kMix:
        m_wet = T(value * 0.01f);
        m_dry = T(1) - m_wet;
        m_wetNow.setTarget(m_wet);
        return;
    case kFeedback: m_feedbackGain = T(value * 0.1f); return;
    case kDepth:
        // Half the value the preparation configures the stages with.
        for (int k = 0; k < m_taps; ++k) m_echo[k].setDepth(T(value * 0.5f));
        return;
    case kDelayTime: applyDelayTime(); return;
    default: break;
    }
    const int tap = row.recompute - kTapLevel;
    if (tap < 0 || tap > kMaxTaps) return;
    m_levels[tap] = T(value);
    m_levelNow[tap].setTarget(m_levels[tap]);
}

template <typename T, int n>
bool delay<T, n>::OnSetOtherParameter(int parameter, float, int, bool)
{
    if (parameter != oruCode(oruStockId::TapTempo)) return false;
    tapTempo();
    return true;
}

template <typename T, int n>
bool delay<T, n>::OnGetOtherParameter(int parameter, float* f, int*, bool* b)
{
    if (parameter != oruCode(oruStockId::TapTempo)) return false;
    // A button: always reported pressed, as a switch and as 1 to float readers.
    if (b) *b = true;
    if (f) *f = 1.0f;
    return true;
}

template <typename T, int n>
void delay<T, n>::process(orucSampleBuffer<T> buffers[2], int count, int channels)
{
    if (oruHasAvx2())
        processAvx2(buffers, count, channels);
    else
        processGeneric(buffers, count, channels);
}

template <typename T, int n>
void delay<T, n>::processAvx2(orucSampleBuffer<T> buffers[2], int count, int channels)
{
    processRun(buffers, count, channels);
}

template <typename T, int n>
void delay<T, n>::processGeneric(orucSampleBuffer<T> buffers[2], int count, int channels)
{
    processRun(buffers, count, channels);
}

template <typename T, int n>
inline void delay<T, n>::processRun(orucSampleBuffer<T> buffers[2], int count, int channels)
{
    const int taps = m_taps;
    channels = std::clamp(channels, 0, 2);
    // A new channel count restarts the echo stages, channel 1's LFO ahead by the width.
    for (int k = 0; k < taps; ++k) {
        if (m_echo[k].m_restartTag != channels) {
            m_echo[k].restart(std::clamp(T(this->m_block.depth.get() * 0.5f), T(0), T(1)));
            m_echo[k].m_restartTag = channels;
        }
    }
    for (int c = 0; c < channels; ++c) {
        T* samples = buffers[c].samples();
        orucDelayline<T, n>* lines = &m_lines[c * kMaxTaps];
        T feedback = m_feedbackSample[c];
        // The taps' filter pairs are independent of each other: they run side by side in lanes.
        using Lanes = TapFilterLanes<T, n, 2>;
        Lanes filters(m_firstFilter, m_secondFilter, taps + 1, c);
        typename Lanes::V pending[2] = {};
        const auto finishSample = [&](int j) __attribute__((always_inline)) {
            const T sum = filters.finishSample(pending);
            const T wet = m_wetNow.next(c);
            samples[j] = samples[j] * (T(1) - wet) + sum * wet;
        };
        for (int i = 0; i < count; ++i) {
            const T x = samples[i];
            T t[8] = {};
            t[0] = x + feedback;
            // Each line takes the raw output of the one before; the echo stages sit on the taps.
            T raw = t[0];
            for (int j = 0; j < taps; ++j) {
                raw = lines[j].process(raw);
                t[j + 1] = raw;
            }
            for (int k = 0; k < taps; ++k)
                t[k + 1] = m_echo[k].process(t[k + 1], c);
            t[taps] = oruFlushDenormal(t[taps] * m_feedbackGain);
            feedback = t[taps];
            for (int m = 0; m <= taps; ++m) t[m] *= m_levelNow[m].next(c);
            // The second filters and the mix run one sample behind the first filters: the two
            // filter steps of a tap then overlap instead of one waiting on the other.
            if (i > 0) finishSample(i - 1);
            filters.startSample(t, pending);
        }
        if (count > 0) finishSample(count - 1);
        filters.keep(m_firstFilter, m_secondFilter);
        m_feedbackSample[c] = feedback;
    }
    m_wetNow.endBlock(channels, count);
    for (int m = 0; m <= taps; ++m) m_levelNow[m].endBlock(channels, count);
}

template <typename T, int n>
void delay<T, n>::describeComponents(II_tweakModuleDialog* dialog)
{
    static constexpr const char* kCaptions[kMaxTaps][2] = {
        {"Direct tap filter (1st)", "Direct tap filter (2nd)"},
        {"Tap 1 filter (1st)", "Tap 1 filter (2nd)"},
        {"Tap 2 filter (1st)", "Tap 2 filter (2nd)"},
        {"Tap 3 filter (1st)", "Tap 3 filter (2nd)"},
    };
    for (int j = 0; j < kMaxTaps && getTapCount() > j; ++j) {
        dialog->addGenfilter(&this->m_block.firstFilter[j], &m_firstFilter[j], 1, kCaptions[j][0], 0);
        dialog->addGenfilter(&this->m_block.secondFilter[j], &m_secondFilter[j], 1, kCaptions[j][1], 0);
        ++dialog->stage();
    }
}

template <typename T, int n>
int delay<T, n>::cleanBlock(delay_preset& p)
{
    // Tap levels within +-4 (the defaults are 1 and below), the knobs 0..10, the time 1..1000 ms.
    static constexpr oruFieldRule kRules[] = {
        oruFloatRule(offsetof(delay_preset, tapLevel) + 0, -4.0f, 4.0f, 0.0f),
        oruFloatRule(offsetof(delay_preset, tapLevel) + 4, -4.0f, 4.0f, 0.0f),
        oruFloatRule(offsetof(delay_preset, tapLevel) + 8, -4.0f, 4.0f, 0.0f),
        oruFloatRule(offsetof(delay_preset, tapLevel) + 12, -4.0f, 4.0f, 0.0f),
        oruFloatRule(offsetof(delay_preset, tapLevel) + 16, -4.0f, 4.0f, 0.0f),
        oruFloatRule(offsetof(delay_preset, feedback), 0.0f, 10.0f, 3.0f),
        oruFloatRule(offsetof(delay_preset, delayMs), 1.0f, 1000.0f, 300.0f),
        oruFloatRule(offsetof(delay_preset, depth), 0.0f, 10.0f, 1.5f),
        oruFloatRule(offsetof(delay_preset, mixPercent), 0.0f, 100.0f, 25.0f),
    };
    return oruCleanFields(&p, kRules) + orucCleanFilterSettings(p.firstFilter, 5) +
           orucCleanFilterSettings(p.secondFilter, 5);
}

template class delay<float, 0>;
template class delay<double, 1>;
template class delay2<float, 0>;
template class delay2<double, 1>;

void delay2_register(std::vector<MODULE_CORE_INFO>& cores)
{
    REGISTER_CORE("delay2", delay2, 5);
}
