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
        for (int i = 0; i < count; ++i) {
            const T x = samples[i];
            T t[kMaxTaps + 1];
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
            T sum = T(0);
            for (int m = 0; m <= taps; ++m) {
                const T level = m_levelNow[m].next(c);
                sum += m_secondFilter[m].processSample(m_firstFilter[m].processSample(t[m] * level, c), c);
            }
            const T wet = m_wetNow.next(c);
            samples[i] = x * (T(1) - wet) + sum * wet;
        }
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
