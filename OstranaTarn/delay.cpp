#include "delay.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstring>
#include <optional>
#include <type_traits>
#include <utility>

#include "oruDenormalModes.h"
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
    // The processor flushes denormals over the block (the engine's stream has it so already):
    // the filter steps of delay2's lanes need not.
    const oruDenormalsOffScope denormals;
    // Both channels of delay2 in one pass over each run (their lanes side by side), where both
    // take the same road; otherwise each channel on its own.
    if (channels == 2 && lanesReady()) {
        pairRuns(buffers, count);
    } else {
        // Each channel in runs of the block: the feedback loop first (input plus feedback, the
        // lines, the last tap's echo stage), then everything fed forward from it as passes over
        // the run.
        for (int c = 0; c < channels; ++c) {
            T* samples = buffers[c].samples();
            Run run;
            for (int start = 0; start < count; start += run.length) {
                run.length = std::min(kRun, count - start);
                run.x = samples + start;
                const bool held = holdsBack(run, c);
                if (held)
                    readLines(run, c);
                else
                    loopSamples(run, c);
                if (lanesReady()) {
                    if (held)
                        laneRun<2, true, 1>(&run, c);
                    else
                        laneRun<2, false, 1>(&run, c);
                    if (held) writeLines(run, c);
                    continue;
                }
                if (held) {
                    feedbackPass(run, c);
                    writeLines(run, c);
                }
                mixRun(run, c);
            }
        }
    }
    m_wetNow.endBlock(channels, count);
    for (int m = 0; m <= taps; ++m) m_levelNow[m].endBlock(channels, count);
}

template <typename T, int n>
inline void delay<T, n>::pairRuns(orucSampleBuffer<T> buffers[2], int count)
{
    Run runs[2];
    for (int start = 0; start < count; start += runs[0].length) {
        bool held[2];
        for (int c = 0; c < 2; ++c) {
            runs[c].length = std::min(kRun, count - start);
            runs[c].x = buffers[c].samples() + start;
            held[c] = holdsBack(runs[c], c);
        }
        // The lines of both channels normally stand alike; where they do not (a channel's lines
        // placed apart), both runs take the shorter length, which each still holds back if it
        // did the longer.
        if (runs[0].length != runs[1].length) {
            const int length = std::min(runs[0].length, runs[1].length);
            for (int c = 0; c < 2; ++c) {
                runs[c].length = length;
                held[c] = holdsBack(runs[c], c);
            }
        }
        for (int c = 0; c < 2; ++c) {
            if (held[c])
                readLines(runs[c], c);
            else
                loopSamples(runs[c], c);
        }
        if (held[0] && held[1])
            laneRun<2, true, 2>(runs, 0);
        else if (!held[0] && !held[1])
            laneRun<2, false, 2>(runs, 0);
        else
            for (int c = 0; c < 2; ++c) {
                if (held[c])
                    laneRun<2, true, 1>(&runs[c], c);
                else
                    laneRun<2, false, 1>(&runs[c], c);
            }
        for (int c = 0; c < 2; ++c)
            if (held[c]) writeLines(runs[c], c);
    }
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
inline bool delay<T, n>::holdsBack(Run& run, int c) const
{
    // Where every line holds back at least the run, the run reads only what was written before
    // it: the lines' reads, the feedback loop and the writes each run as a pass of their own.
    // A shorter delay runs the loop sample by sample, in runs shortened to the delay when that
    // leaves a useful pass.
    const orucDelayline<T, n>* lines = &m_lines[c * kMaxTaps];
    int shortest = m_taps > 0 ? kRun : 0;
    for (int j = 0; j < m_taps; ++j)
        shortest = lines[j].m_length > 0 ? std::min(shortest, heldBack(lines[j])) : 0;
    if (shortest >= kShortestPass)
        run.length = std::min(run.length, shortest);
    return shortest >= run.length;
}

template <typename T, int n>
inline void delay<T, n>::readLines(Run& run, int c)
{
    for (int j = 0; j < m_taps; ++j) readLine(m_lines[c * kMaxTaps + j], run.tap[j + 1], run.length);
}

template <typename T, int n>
inline void delay<T, n>::writeLines(Run& run, int c)
{
    // Each line takes the raw output of the one before.
    for (int j = 0; j < m_taps; ++j) writeLine(m_lines[c * kMaxTaps + j], run.tap[j], run.length);
}

template <typename T, int n>
inline void delay<T, n>::feedbackPass(Run& run, int c)
{
    const int taps = m_taps;
    T* last = run.tap[taps];
    m_echo[taps - 1].processBlock(last, run.length, c);
    const T gain = m_feedbackGain;
    T feedback = m_feedbackSample[c];
    for (int i = 0; i < run.length; ++i) {
        run.tap[0][i] = run.x[i] + feedback;
        feedback = oruFlushDenormal(last[i] * gain);
        last[i] = feedback;
    }
    m_feedbackSample[c] = feedback;
}

template <typename T, int n>
inline void delay<T, n>::loopSamples(Run& run, int c)
{
    const int taps = m_taps;
    orucDelayline<T, n>* lines = &m_lines[c * kMaxTaps];
    T feedback = m_feedbackSample[c];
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
    m_feedbackSample[c] = feedback;
}

namespace {

// f(k) for k = 0 .. N - 1, each k a constant: state held in arrays or vector lanes indexed by k
// stays in registers, as it would in variables of its own.
template <int N, class F>
__attribute__((always_inline)) inline void eachIndex(F&& f)
{
    [&]<int... b>(std::integer_sequence<int, b...>) __attribute__((always_inline)) {
        (f(std::integral_constant<int, b>{}), ...);
    }(std::make_integer_sequence<int, N>{});
}

// One filter of each of up to four taps or echo stages (the first filters, or the second) as the
// lanes of one vector, lane k filter k's history of row rows[k]; a lane's steps are
// processSample's steps of its filter, the same IEEE operations, so the same values bit for bit.
// A lane without a filter passes 1 (b0 = 1, the rest 0), so that it never turns the flush test
// on. The histories stay in registers between load and keep.
// With W = 8 (TapBiquadPair) the lanes are two groups of four, group g on row channel + g.
template <typename T, int n, int W = 4>
struct TapBiquads {
    static_assert(W == 4 || W == 8);
    typedef T V __attribute__((vector_size(W * sizeof(T))));
    using Word = std::conditional_t<sizeof(T) == 4, int32_t, int64_t>;
    typedef Word Bits __attribute__((vector_size(W * sizeof(T))));
    V b0 = {}, b1 = {}, b2 = {}, a1 = {}, a2 = {}, x1 = {}, x2 = {}, y1 = {}, y2 = {};

    __attribute__((always_inline)) TapBiquads(orucGenfilter<T, n>* const* filters, int lanes, const int* rows)
        requires(W == 4)
    {
        for (int k = 0; k < 4; ++k) {
            if (k >= lanes) {
                b0[k] = T(1);
                continue;
            }
            load(k, *filters[k], rows[k]);
        }
    }
    // Lane g * 4 + k: filter k on row channel + g (k < lanes), the others pass.
    __attribute__((always_inline)) TapBiquads(orucGenfilter<T, n>* const* filters, int lanes, int channel)
        requires(W == 8)
    {
        for (int k = 0; k < 8; ++k) {
            if (k % 4 >= lanes) {
                b0[k] = T(1);
                continue;
            }
            load(k, *filters[k % 4], channel + k / 4);
        }
    }
    __attribute__((always_inline)) void keep(orucGenfilter<T, n>* const* filters, int lanes, int channel) const
        requires(W == 8)
    {
        for (int k = 0; k < 8; ++k) {
            if (k % 4 >= lanes) continue;
            orucFilterHistory<T>& h = filters[k % 4]->m_history[channel + k / 4];
            h.x1 = x1[k], h.x2 = x2[k], h.y1 = y1[k], h.y2 = y2[k];
        }
    }
    // Every lane on row `channel`.
    __attribute__((always_inline)) TapBiquads(orucGenfilter<T, n>* const* filters, int lanes, int channel)
        requires(W == 4)
        : TapBiquads(filters, lanes, sameRow(channel).data())
    {
    }
    __attribute__((always_inline)) void keep(orucGenfilter<T, n>* const* filters, int lanes, const int* rows) const
        requires(W == 4)
    {
        for (int k = 0; k < lanes; ++k) {
            orucFilterHistory<T>& h = filters[k]->m_history[rows[k]];
            h.x1 = x1[k], h.x2 = x2[k], h.y1 = y1[k], h.y2 = y2[k];
        }
    }
    __attribute__((always_inline)) void keep(orucGenfilter<T, n>* const* filters, int lanes, int channel) const
        requires(W == 4)
    {
        keep(filters, lanes, sameRow(channel).data());
    }
    // With `flush` false the step leaves the flush to the processor (a road under
    // oruDenormalsOffScope).
    template <bool flush = true>
    __attribute__((always_inline)) void step(V& x)
    {
        V y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
        if constexpr (flush) {
            // oruFlushDenormal on each lane; the usual case, no such lane, waits on no mask.
            const Bits exponent = Bits{} + Word(sizeof(T) == 4 ? 0x7F800000ll : 0x7FE0000000000000ll);
            const Bits bits = (Bits)y;
            const Bits zero = (bits & exponent) == 0;
            uint64_t words[sizeof(Bits) / 8];
            std::memcpy(words, &zero, sizeof zero);
            uint64_t any = 0;
            for (uint64_t w : words) any |= w;
            if (__builtin_expect(any != 0, 0)) y = (V)(bits & ~zero);
        }
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        x = y;
    }

private:
    static std::array<int, 4> sameRow(int channel) { return {channel, channel, channel, channel}; }
    __attribute__((always_inline)) void load(int k, const orucGenfilter<T, n>& f, int row)
    {
        const orucFilterHistory<T>& h = f.m_history[row];
        b0[k] = f.m_B0, b1[k] = f.m_B1, b2[k] = f.m_B2, a1[k] = f.m_A1, a2[k] = f.m_A2;
        x1[k] = h.x1, x2[k] = h.x2, y1[k] = h.y1, y2[k] = h.y2;
    }
};

}  // namespace

template <typename T, int n>
inline void delay<T, n>::mixRun(Run& run, int c)
{
    const int taps = m_taps;
    const int length = run.length;
    // The echo stages of the taps before the last: the lines take the raw taps, so these
    // stages sit outside the loop.
    for (int k = 0; k + 1 < taps; ++k) m_echo[k].processBlock(run.tap[k + 1], length, c);
    T sum[kRun];
    // The taps in groups of four lanes; the sum takes them in order from +0, as sample by sample.
    for (int first = 0; first <= taps; first += 4) {
        switch (std::min(4, taps + 1 - first)) {
        case 1: sumTaps<1>(run, c, first, sum); break;
        case 2: sumTaps<2>(run, c, first, sum); break;
        case 3: sumTaps<3>(run, c, first, sum); break;
        default: sumTaps<4>(run, c, first, sum); break;
        }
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
template <int L>
inline void delay<T, n>::sumTaps(Run& run, int c, int first, T* sum)
{
    using Lanes = TapBiquads<T, n>;
    using V = typename Lanes::V;
    orucGenfilter<T, n>* firstFilters[L];
    orucGenfilter<T, n>* secondFilters[L];
    orucChannelSmoother<T>* levels[L];
    const T* in[L];
    bool gliding = false;
    for (int k = 0; k < L; ++k) {
        firstFilters[k] = &m_firstFilter[first + k];
        secondFilters[k] = &m_secondFilter[first + k];
        levels[k] = &m_levelNow[first + k];
        in[k] = run.tap[first + k];
        gliding = gliding || levels[k]->isGliding(c);
    }
    Lanes low(firstFilters, L, c), high(secondFilters, L, c);
    V level = V{} + T(1);
    for (int k = 0; k < L; ++k) level[k] = levels[k]->value(c);
    for (int i = 0; i < run.length; ++i) {
        if (gliding)
            for (int k = 0; k < L; ++k) level[k] = levels[k]->next(c);
        V v = V{} + T(1);
        for (int k = 0; k < L; ++k) v[k] = in[k][i];
        v *= level;
        low.step(v);
        high.step(v);
        T s = first == 0 ? T(0) + v[0] : sum[i] + v[0];
        for (int k = 1; k < L; ++k) s += v[k];
        sum[i] = s;
    }
    low.keep(firstFilters, L, c);
    high.keep(secondFilters, L, c);
}

template <typename T, int n>
template <int kTaps, bool kWithFeedback, int kChannels>
inline void delay<T, n>::laneRun(Run* runs, int c)
{
    using Lanes = TapBiquads<T, n>;
    using V = typename Lanes::V;
    static_assert(kTaps >= 1 && kTaps + 1 <= 4 && (kChannels == 1 || kChannels == 2));
    // The echo stages as lanes: every stage but the last's, and the last's too where the pass
    // closes the loop; lane s is stage s % kEchoes of channel c + s / kEchoes.
    constexpr int kEchoes = kWithFeedback ? kTaps : kTaps - 1;
    constexpr int kSweeps = kEchoes * kChannels;
    static_assert(kSweeps >= 1 && kSweeps <= 4);
    orucGenfilter<T, n>*echoIn[4] = {}, *echoOut[4] = {}, *firstFilters[kTaps + 1], *secondFilters[kTaps + 1];
    orucVibrato<T, n>* echoes[4] = {};
    int echoRows[4] = {};
    for (int s = 0; s < kSweeps; ++s) {
        echoes[s] = &m_echo[s % kEchoes];
        echoIn[s] = &m_echo[s % kEchoes].m_inputLowPass;
        echoOut[s] = &m_echo[s % kEchoes].m_outputLowPass;
        echoRows[s] = c + s / kEchoes;
    }
    for (int m = 0; m <= kTaps; ++m) {
        firstFilters[m] = &m_firstFilter[m];
        secondFilters[m] = &m_secondFilter[m];
    }
    // The taps of channel c + b in entry b of each array.
    bool gliding = false, wetGliding[kChannels];
    V level[kChannels];
    T wet[kChannels], feedback[kChannels];
    const auto taps = [&](orucGenfilter<T, n>* const* filters) __attribute__((always_inline)) {
        return [&]<size_t... b>(std::index_sequence<b...>) __attribute__((always_inline)) {
            return std::array<Lanes, kChannels>{Lanes(filters, kTaps + 1, c + int(b))...};
        }(std::make_index_sequence<kChannels>{});
    };
    Lanes inLow(echoIn, kSweeps, echoRows), outLow(echoOut, kSweeps, echoRows);
    // The echo stages' sweeps planned for the run.
    static_assert(kRun <= orucVibrato<T, n>::kMaxPlan);
    typename orucVibrato<T, n>::SweepPlan plans[kSweeps];
    T* echoLines[kSweeps];
    // The echo stages share their rate and depth, so a channel's stages mostly sweep alike:
    // one plan serves them all.
    int planOf[kSweeps];
    orucVibrato<T, n>::template planSweeps<kSweeps>(echoes, echoRows, runs[0].length, plans, planOf);
    for (int s = 0; s < kSweeps; ++s) echoLines[s] = echoes[s]->m_buffers[echoRows[s]].samples();
    // Two channels' float taps as the two halves of one vector twice as wide (one AVX register):
    // one filter step does the work of two. Double taps fill a register per channel already.
    constexpr bool kWide = kChannels == 2 && sizeof(T) == 4;
    using Wide = TapBiquads<T, n, 8>;
    using VW = typename Wide::V;
    using Narrow = std::array<Lanes, kChannels>;
    std::conditional_t<kWide, Wide, Narrow> low = [&] {
        if constexpr (kWide) return Wide(firstFilters, kTaps + 1, c);
        else return taps(firstFilters);
    }();
    std::conditional_t<kWide, Wide, Narrow> high = [&] {
        if constexpr (kWide) return Wide(secondFilters, kTaps + 1, c);
        else return taps(secondFilters);
    }();
    eachIndex<kChannels>([&](auto b) __attribute__((always_inline)) {
        level[b] = V{} + T(1);
        for (int m = 0; m <= kTaps; ++m) {
            gliding = gliding || m_levelNow[m].isGliding(c + b);
            level[b][m] = m_levelNow[m].value(c + b);
        }
        wetGliding[b] = m_wetNow.isGliding(c + b);
        wet[b] = m_wetNow.value(c + b);
        feedback[b] = m_feedbackSample[c + b];
    });
    const T gain = m_feedbackGain;
    const int length = runs[0].length;
    // Passes over the run, each filter's recursion in registers: the echo stages' input
    // low-passes and sweeps (every stage of both channels in one vector); their output
    // low-passes, the feedback and the levels; the taps' first filters; their second filters,
    // the sum and the mix. Each pass's steps are short enough for the processor to overlap
    // several samples', and the two channels' steps of a sample stand side by side.
    V e[kRun];
    // Where each channel's stages all take the channel's first plan (the usual case), a step
    // reads the plan once for them all.
    bool alike = kEchoes > 1;
    for (int s = 0; s < kSweeps; ++s) alike = alike && planOf[s] == s / kEchoes * kEchoes;
    const auto sweepPass = [&]<bool kAlike>() __attribute__((always_inline)) {
        for (int i = 0; i < length; ++i) {
            V v = V{} + T(1);
            [&]<size_t... s>(std::index_sequence<s...>) __attribute__((always_inline)) {
                ((v[s] = runs[s / kEchoes].tap[s % kEchoes + 1][i]), ...);
            }(std::make_index_sequence<kSweeps>{});
            inLow.template step<false>(v);
            if constexpr (kAlike) {
                eachIndex<kChannels>([&](auto b) __attribute__((always_inline)) {
                    constexpr int stages = kWithFeedback ? kTaps : kTaps - 1;  // kEchoes
                    constexpr int first = decltype(b)::value * stages;
                    T values[stages];
                    for (int k = 0; k < stages; ++k) values[k] = v[first + k];
                    plans[first].template stepAlike<stages>(echoLines + first, i, values);
                    for (int k = 0; k < stages; ++k) v[first + k] = values[k];
                });
            } else {
                eachIndex<kSweeps>([&](auto lane) __attribute__((always_inline)) {
                    constexpr int s = decltype(lane)::value;
                    v[s] = plans[planOf[s]].step(echoLines[s], i, v[s]);
                });
            }
            e[i] = v;
        }
    };
    if (alike)
        sweepPass.template operator()<true>();
    else
        sweepPass.template operator()<false>();
    // The levelled taps of channel c + b in t[i][b].
    typedef T Taps[kChannels][4];
    alignas(sizeof(VW)) Taps t[kRun];
    const auto get = [&](int i, int b, V& v) __attribute__((always_inline)) { std::memcpy(&v, t[i][b], sizeof v); };
    const auto put = [&](int i, int b, const V& v) __attribute__((always_inline)) { std::memcpy(t[i][b], &v, sizeof v); };
    for (int i = 0; i < length; ++i) {
        V echo = e[i];
        outLow.template step<false>(echo);
        eachIndex<kChannels>([&](auto b) __attribute__((always_inline)) {
            Run& run = runs[b];
            V v = V{} + T(1);
            for (int k = 0; k + 1 < kTaps; ++k) v[k + 1] = echo[b * kEchoes + k];
            if constexpr (kWithFeedback) {
                v[0] = run.x[i] + feedback[b];
                run.tap[0][i] = v[0];
                feedback[b] = oruFlushDenormal(echo[b * kEchoes + kTaps - 1] * gain);
                v[kTaps] = feedback[b];
            } else {
                v[0] = run.tap[0][i];
                v[kTaps] = run.tap[kTaps][i];
            }
            if (gliding)
                for (int m = 0; m <= kTaps; ++m) level[b][m] = m_levelNow[m].next(c + b);
            v *= level[b];
            put(i, b, v);
        });
    }
    for (int i = 0; i < length; ++i) {
        if constexpr (kWide) {
            VW v;
            std::memcpy(&v, t[i], sizeof v);
            low.template step<false>(v);
            std::memcpy(t[i], &v, sizeof v);
        } else {
            eachIndex<kChannels>([&](auto b) __attribute__((always_inline)) {
                V v;
                get(i, b, v);
                low[b].template step<false>(v);
                put(i, b, v);
            });
        }
    }
    T sums[kChannels][kRun];
    for (int i = 0; i < length; ++i) {
        if constexpr (kWide) {
            VW v;
            std::memcpy(&v, t[i], sizeof v);
            high.template step<false>(v);
            std::memcpy(t[i], &v, sizeof v);
        }
        eachIndex<kChannels>([&](auto b) __attribute__((always_inline)) {
            V v;
            get(i, b, v);
            if constexpr (!kWide) high[b].template step<false>(v);
            // The sum from +0 in tap order, as sample by sample.
            T sum = T(0) + v[0];
            for (int m = 1; m <= kTaps; ++m) sum += v[m];
            sums[b][i] = sum;
        });
    }
    // The mix, a vector of samples at a time while the wet gain holds.
    eachIndex<kChannels>([&](auto b) __attribute__((always_inline)) {
        T* const x = runs[b].x;
        if (wetGliding[b]) {
            for (int i = 0; i < length; ++i) {
                wet[b] = m_wetNow.next(c + b);
                x[i] = x[i] * (T(1) - wet[b]) + sums[b][i] * wet[b];
            }
            return;
        }
        typedef T W __attribute__((vector_size(32)));
        constexpr int kWidth = int(sizeof(W) / sizeof(T));
        const T dry = T(1) - wet[b];
        int i = 0;
        for (; i + kWidth <= length; i += kWidth) {
            W in, sum;
            std::memcpy(&in, x + i, sizeof in);
            std::memcpy(&sum, sums[b] + i, sizeof sum);
            in = in * dry + sum * wet[b];
            std::memcpy(x + i, &in, sizeof in);
        }
        for (; i < length; ++i) x[i] = x[i] * dry + sums[b][i] * wet[b];
    });
    inLow.keep(echoIn, kSweeps, echoRows);
    outLow.keep(echoOut, kSweeps, echoRows);
    if constexpr (kWide) {
        low.keep(firstFilters, kTaps + 1, c);
        high.keep(secondFilters, kTaps + 1, c);
    }
    eachIndex<kChannels>([&](auto b) __attribute__((always_inline)) {
        if constexpr (!kWide) {
            low[b].keep(firstFilters, kTaps + 1, c + b);
            high[b].keep(secondFilters, kTaps + 1, c + b);
        }
        if constexpr (kWithFeedback) m_feedbackSample[c + b] = feedback[b];
    });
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
