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
    // Each channel in runs of the block: the feedback loop first (input plus feedback, the lines,
    // the last tap's echo stage), then everything fed forward from it as passes over the run.
    for (int c = 0; c < channels; ++c) {
        T* samples = buffers[c].samples();
        Run run;
        for (int start = 0; start < count; start += run.length) {
            run.length = std::min(kRun, count - start);
            run.x = samples + start;
            loopRun(run, c);
            mixRun(run, c);
        }
    }
    m_wetNow.endBlock(channels, count);
    for (int m = 0; m <= taps; ++m) m_levelNow[m].endBlock(channels, count);
}

namespace {

// Samples a line holds back: how far its read position trails the write position (a whole
// length where the two meet).
template <typename T, int n>
int heldBack(const orucDelayline<T, n>& line)
{
    const int d = line.m_write - line.m_read;
    return d > 0 ? d : d + line.m_length;
}

// `count` steps of a line's read position (at most its length), the entries copied to `out`.
template <typename T, int n>
__attribute__((always_inline)) inline void readLine(orucDelayline<T, n>& line, T* out, int count)
{
    const int first = std::min(count, line.m_length - line.m_read);
    std::memcpy(out, &line.m_buffer[size_t(line.m_read)], sizeof(T) * size_t(first));
    std::memcpy(out + first, &line.m_buffer[0], sizeof(T) * size_t(count - first));
    line.m_read += count;
    if (line.m_read >= line.m_length) line.m_read -= line.m_length;
}

// `count` steps of a line's write position (at most its length), writing `in`.
template <typename T, int n>
__attribute__((always_inline)) inline void writeLine(orucDelayline<T, n>& line, const T* in, int count)
{
    const int first = std::min(count, line.m_length - line.m_write);
    std::memcpy(&line.m_buffer[size_t(line.m_write)], in, sizeof(T) * size_t(first));
    std::memcpy(&line.m_buffer[0], in + first, sizeof(T) * size_t(count - first));
    line.m_write += count;
    if (line.m_write >= line.m_length) line.m_write -= line.m_length;
}

}  // namespace

template <typename T, int n>
inline void delay<T, n>::loopRun(Run& run, int c)
{
    const int taps = m_taps;
    orucDelayline<T, n>* lines = &m_lines[c * kMaxTaps];
    // Where every line holds back at least the run, the run reads only what was written before
    // it: the lines' reads, the last echo stage and the feedback each run as a pass of their
    // own, and the writes follow. A shorter delay runs the run sample by sample, shortened to
    // the delay when that leaves a useful pass.
    int shortest = taps > 0 ? kRun : 0;
    for (int j = 0; j < taps; ++j)
        shortest = lines[j].m_length > 0 ? std::min(shortest, heldBack(lines[j])) : 0;
    if (shortest >= kShortestPass)
        run.length = std::min(run.length, shortest);
    T feedback = m_feedbackSample[c];
    if (shortest >= run.length) {
        for (int j = 0; j < taps; ++j) readLine(lines[j], run.tap[j + 1], run.length);
        T* last = run.tap[taps];
        m_echo[taps - 1].processBlock(last, run.length, c);
        const T gain = m_feedbackGain;
        for (int i = 0; i < run.length; ++i) {
            run.tap[0][i] = run.x[i] + feedback;
            feedback = oruFlushDenormal(last[i] * gain);
            last[i] = feedback;
        }
        for (int j = 0; j < taps; ++j) writeLine(lines[j], run.tap[j], run.length);
    } else {
        for (int i = 0; i < run.length; ++i) {
            // Each line takes the raw output of the one before.
            T raw = run.x[i] + feedback;
            run.tap[0][i] = raw;
            for (int j = 0; j < taps; ++j) {
                raw = lines[j].process(raw);
                run.tap[j + 1][i] = raw;
            }
            if (taps > 0) raw = m_echo[taps - 1].process(raw, c);
            feedback = oruFlushDenormal(raw * m_feedbackGain);
            run.tap[taps][i] = feedback;
        }
    }
    m_feedbackSample[c] = feedback;
}

template <typename T, int n>
inline void delay<T, n>::mixRun(Run& run, int c)
{
    const int taps = m_taps;
    const int length = run.length;
    // The echo stages of the taps before the last: the lines take the raw taps, so these
    // stages sit outside the loop.
    for (int k = 0; k + 1 < taps; ++k) m_echo[k].processBlock(run.tap[k + 1], length, c);
    T sum[kRun];
    for (int m = 0; m <= taps; ++m) {
        T* v = run.tap[m];
        scaleRun(m_levelNow[m], c, v, length);
        m_firstFilter[m].processBlock(v, length, c);
        m_secondFilter[m].processBlock(v, length, c);
        // The sum starts from +0 as sample by sample.
        if (m == 0)
            for (int i = 0; i < length; ++i) sum[i] = T(0) + v[i];
        else
            for (int i = 0; i < length; ++i) sum[i] += v[i];
    }
    T* out = run.x;
    if (!m_wetNow.isGliding(c)) {
        const T wet = m_wetNow.value(c), dry = T(1) - wet;
        for (int i = 0; i < length; ++i) out[i] = out[i] * dry + sum[i] * wet;
    } else {
        for (int i = 0; i < length; ++i) {
            const T wet = m_wetNow.next(c);
            out[i] = out[i] * (T(1) - wet) + sum[i] * wet;
        }
    }
}

template <typename T, int n>
inline void delay<T, n>::scaleRun(orucChannelSmoother<T>& level, int c, T* v, int length)
{
    if (!level.isGliding(c)) {
        const T l = level.value(c);
        for (int i = 0; i < length; ++i) v[i] *= l;
        return;
    }
    for (int i = 0; i < length; ++i) v[i] *= level.next(c);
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
