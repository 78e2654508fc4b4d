/*
 * Delays each channel by a time that a sine table sweeps, then mixes the delayed signal, partly
 * filtered, into the input. Preparation sets the sample rate, sizes the lines and runs the setters
 * on both channels; later a knob change reruns its one setter on both. A block passes channel by
 * channel through the per-sample loop. Each channel keeps its own line, phase and filter history,
 * while one wet-share smoother serves both.
 */
#include "chorus.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "oruDecibel.h"
#include "oruLog.h"
#include "oruModuleRegistry.h"

namespace {

constexpr const char* kColourCaptions[3] = {"Filter coloring 1", "Filter coloring 2", "Filter coloring 3"};

void loadColourDefault(orucFilterSettings& f, float hz, float gainDb, float q, int32_t type)
{
    f.frequencyHz = hz;
    f.bandGainDb = gainDb;
    f.q = q;
    f.levelDb = 0.0f;
    f.type = type;
}

// A position brought into [0, period) by whole periods; anything not finite gives 0.
template <typename V>
V wrapInto(V value, V period)
{
    V r = std::fmod(value, period);
    if (r < V(0))
        r += period;
    // The upper test matters after the addition: -1e-9f + 256 rounds to 256 itself, which would
    // index past the table, so it becomes 0. NaN fails both tests.
    return r >= V(0) && r < period ? r : V(0);
}

}  // namespace

template <typename T, int n>
void orucChorus<T, n>::allocateLine(float maxDelayMs)
{
    m_line.release();
    // Zeroed before the allocation, so a failure leaves the channel in its pass-through state.
    m_wrap = 0;
    m_write = 0;
    // Held in floating point before it becomes a count: a stored block may hold any number.
    const double limit = double(kMaxLineSeconds) * double(m_sampleRateHz);
    // 200 ms at 44100 Hz gives 8820 samples; the limit there is 220500.
    const double asked = std::fabs(std::trunc(double(maxDelayMs) * double(m_sampleRateHz) / 1000.0));
    const int wrap = int(std::min(asked, limit));
    try {
        // The storage has at least 4 entries, but m_wrap keeps the shorter count, and a count of 0
        // still means pass-through.
        m_line.allocate(std::max(wrap, 4));
    } catch (const std::bad_alloc&) {
        ORU_LOG(ORU_LOG_ERROR, "chorus: no memory for a delay line of %d samples; the channel passes its input",
                wrap);
        m_line.release();
        return;
    }
    m_wrap = wrap;
}

template <typename T, int n>
void orucChorus<T, n>::setDepth(float v)
{
    // Scaled by the rate so the sweep lasts the same time at any rate: depth 2 is 10 samples at
    // 44100 Hz, 20 at 88200.
    const T excursion = T(v * m_sampleRateHz * 5.0f / 44100.0f);
    m_lfo.fill(excursion, excursion);
}

template <typename T, int n>
void orucChorus<T, n>::setWidth(float v)
{
    if (m_index == 0)
        return;
    const float w = v * 0.1f;
    // Adds only the difference from the width already applied, so the running LFO isn't restarted
    // and repeated calls don't add up. Width 9 puts the phase 0.9 * 256 * 0.5 = 115.2 entries
    // ahead.
    m_phase += T((w - m_appliedWidth) * float(kLfoSize) * 0.5f);
    m_appliedWidth = w;
}

template <typename T, int n>
float orucChorus<T, n>::colourStep(int k, float u)
{
    orucGenfilter<T, n>& f = m_colour[k];
    orucFilterHistory<T>& h = f.m_history[0];
    float y = float(f.m_B0) * u + float(f.m_B1) * float(h.x1) + float(f.m_B2) * float(h.x2) -
              float(f.m_A1) * float(h.y1) - float(f.m_A2) * float(h.y2);
    // Flushed before it enters the history; a decaying tail would otherwise keep feeding very
    // small, slow numbers back through y1 and y2.
    y = oruFlushDenormal(y);
    // The older value moves first, or x2 would receive the new input; the same holds for y2 below.
    h.x2 = h.x1;
    h.x1 = T(u);
    h.y2 = h.y1;
    h.y1 = T(y);
    return y;
}

template <typename T, int n>
void orucChorus<T, n>::process(T* samples, int count, orucChannelSmoother<float>& wetNow)
{
    if (m_wrap <= 0) {
        for (int k = 0; k < count; ++k) wetNow.next(m_index);  // the glide goes on in step
        return;
    }
    T* line = m_line.samples();
    const float wrap = float(m_wrap);
    const float plain = 1.0f - m_colouring;
    for (int k = 0; k < count; ++k) {
        const float wet = wetNow.next(m_index);
        const float dry = 1.0f - wet;
        const float x = float(samples[k]);
        T phase = m_phase + m_phaseStep;
        // One subtraction is enough at knob speeds: speed 10 at 44100 Hz steps 0.045 entries. The
        // negated test below also catches NaN and larger jumps.
        if (phase >= T(kLfoSize))
            phase -= T(kLfoSize);
        if (!(phase >= T(0) && phase < T(kLfoSize)))
            phase = wrapInto(phase, T(kLfoSize));
        m_phase = phase;
        const int l = int(phase);
        const float d = float(phase - T(l));
        // The mask joins entry 255 to entry 0, which works because the table size is a power of
        // two.
        const float sweep = float(m_lfo.table[l]) * (1.0f - d) + float(m_lfo.table[(l + 1) & (kLfoSize - 1)]) * d;
        // Counted back from the newest sample written. With m_write 100, a delay of 882 and no
        // sweep, 99 - 882 = -783 wraps in a line of 8820 to 8037.
        float r = float(m_write - 1) - sweep - m_delaySamples;
        if (!(r >= 0.0f && r < wrap))
            r = wrapInto(r, wrap);
        const int j = int(r);
        const float f = r - float(j);
        const int j1 = j + 1 < m_wrap ? j + 1 : 0;
        const float h = float(line[j]) * (1.0f - f) + float(line[j1]) * f;
        // The line is read before this write, and it stores the uncoloured h, so the filters stay
        // outside the feedback loop. Feedback 10 gives 0.95, below 1, so echoes die away.
        line[m_write] = T(x - m_feedback * h);
        if (++m_write >= m_wrap)
            m_write = 0;
        const float coloured = colourStep(2, colourStep(1, colourStep(0, h)));
        // Mix 100 gives a wet share of 0.5, equal parts of input and delayed signal.
        samples[k] = T(x * dry + (h * plain + coloured * m_colouring) * wet);
    }
}

template <typename T, int n>
chorus<T, n>::chorus(II_miscNativeAccess* host) : Base(host)
{
    this->setPresetData(nullptr, 0);
    m_channels[1].m_index = 1;
}

template <typename T, int n>
void chorus<T, n>::writeDefaults(chorus_preset& p)
{
    // These are knob values, scaled by the setters: speed 0.1 becomes 0.00045 entries a sample at
    // 44100 Hz, one sweep in about 12.9 seconds.
    p.speed = 0.1f;
    p.depth = 2.0f;
    p.feedback = 4.0f;
    p.delayMs = 20.0f;
    p.maxDelayMs = 200.0f;
    p.stereoWidth = 9.0f;
    p.mixPercent = 90.0f;
    p.colouring = 5.0f;
    loadColourDefault(p.colour[0], 278.0f, 6.0f, 0.5f, 2);
    loadColourDefault(p.colour[1], 1678.0f, 16.0f, 0.5f, 3);
    loadColourDefault(p.colour[2], 5678.0f, 0.0f, 0.7f, 4);
}

template <typename T, int n>
void chorus<T, n>::OnPrepare(const orucProcessSpec& /*spec*/)
{
    ORU_PREPARE_SCOPE("chorus");
    const chorus_preset& p = m_block;
    for (int c = 0; c < 2; ++c) {
        orucChorus<T, n>& ch = m_channels[c];
        // The rate comes first because the line length, delay, speed and depth are all computed
        // from it.
        ch.m_sampleRateHz = this->getSampleRate();
        ch.m_index = c;
        // Cleared together with the phase so that setWidth below adds the full offset once.
        ch.m_appliedWidth = 0.0f;
        ch.m_phase = T(0);
        ch.allocateLine(p.maxDelayMs.get());
        ch.setDelayMs(p.delayMs.get());
        ch.setMix(p.mixPercent.get());
        ch.setFeedback(p.feedback.get());
        ch.setSpeed(p.speed.get());
        ch.setDepth(p.depth.get());
        ch.setWidth(p.stereoWidth.get());
        ch.setColouring(p.colouring.get());
        for (int k = 0; k < 3; ++k) {
            ch.m_colour[k].clearNonFiniteHistory();  // a NaN once fed in would stay for good
            ch.m_colour[k].configure(T(ch.m_sampleRateHz), p.colour[k]);
        }
    }
    m_wetNow.setRate(double(this->getSampleRate()));
    m_wetNow.jumpTo(m_channels[0].m_wet);  // the module fades in after a preparation
}

template <typename T, int n>
void chorus<T, n>::OnClearSignalState()
{
    for (orucChorus<T, n>& ch : m_channels) {
        // The max keeps a negative capacity from turning into a huge size_t.
        oruClearNonFinite(ch.m_line.samples(), size_t(std::max(ch.m_line.capacity(), 0)));
        for (orucGenfilter<T, n>& f : ch.m_colour) f.clearNonFiniteHistory();
    }
}

template <typename T, int n>
void chorus<T, n>::applyParameter(const orucParameterRow& row, float value)
{
    void (orucChorus<T, n>::*apply)(float) = nullptr;
    switch (row.recompute) {
    case kDelay: apply = &orucChorus<T, n>::setDelayMs; break;
    case kMix: apply = &orucChorus<T, n>::setMix; break;
    case kFeedback: apply = &orucChorus<T, n>::setFeedback; break;
    case kSpeed: apply = &orucChorus<T, n>::setSpeed; break;
    case kDepth: apply = &orucChorus<T, n>::setDepth; break;
    case kWidth: apply = &orucChorus<T, n>::setWidth; break;
    case kColouring: apply = &orucChorus<T, n>::setColouring; break;
    default: return;
    }
    for (orucChorus<T, n>& ch : m_channels)
        (ch.*apply)(value);
    // Both channels hold the same m_wet, so the first one's serves as the shared target.
    if (row.recompute == kMix) m_wetNow.setTarget(m_channels[0].m_wet);
}

template <typename T, int n>
void chorus<T, n>::process(orucSampleBuffer<T> buffers[2], int count, int channels)
{
    int c = 0;
    for (; c < channels && c < 2; ++c)
        m_channels[c].process(buffers[c].samples(), count, m_wetNow);
    // After the loop c is the number of channels processed, at most 2.
    m_wetNow.endBlock(c, count);
}

template <typename T, int n>
void chorus<T, n>::describeComponents(II_tweakModuleDialog* dialog)
{
    for (int k = 0; k < 3; ++k)
        dialog->addGenfilter(&m_block.colour[k], &m_channels[0].m_colour[k], 1, kColourCaptions[k], 0);
}

template class orucChorus<float, 0>;
template class orucChorus<double, 1>;
template <typename T, int n>
int chorus<T, n>::cleanBlock(chorus_preset& p)
{
    // Knobs 0..10 and the mix 0..100 as the catalogue gives them; the delays within the
    // line, which is at most a second long.
    static constexpr oruFieldRule kRules[] = {
        oruFloatRule(offsetof(chorus_preset, speed), 0.0f, 10.0f, 0.1f),
        oruFloatRule(offsetof(chorus_preset, depth), 0.0f, 10.0f, 2.0f),
        oruFloatRule(offsetof(chorus_preset, feedback), 0.0f, 10.0f, 4.0f),
        oruFloatRule(offsetof(chorus_preset, delayMs), 0.0f, 1000.0f, 20.0f),
        oruFloatRule(offsetof(chorus_preset, maxDelayMs), 1.0f, 1000.0f, 200.0f),
        oruFloatRule(offsetof(chorus_preset, stereoWidth), 0.0f, 10.0f, 9.0f),
        oruFloatRule(offsetof(chorus_preset, mixPercent), 0.0f, 100.0f, 90.0f),
        oruFloatRule(offsetof(chorus_preset, colouring), 0.0f, 10.0f, 5.0f),
    };
    return oruCleanFields(&p, kRules) + orucCleanFilterSettings(p.colour, 3);
}

// Placed after cleanBlock because an explicit instantiation covers only the members defined before
// it.
template class chorus<float, 0>;
template class chorus<double, 1>;

void chorus_register(std::vector<MODULE_CORE_INFO>& cores)
{
    REGISTER_CORE("chorus", chorus, 5);
}
