/*
 * Sweeps a chain of all-pass stages by looking up their shared coefficient at each channel's LFO
 * phase, then mixes the coloured wet signal with the input in place. The object is its own table
 * curve: the tables call transferFunction back, and m_building decides which of two curves it
 * returns. prepare has to come first, because the corners, rate and loop delay are all scaled by
 * the sample rate it stores. Later changes of corner, shape or law only start a rebuild, and
 * continueRebuild must be called to finish it before they are heard.
 */
#include "orucPhaser.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace {
constexpr float kTenth = 0.1f;          // widened as the single-precision value in both instances
constexpr float kMaxFeedback = 9.5f;
constexpr float kMaxLoopDelayMs = 1000.0f;
}  // namespace

template <typename T, int n>
orucPhaser<T, n>::orucPhaser()
{
    m_settings.linearSweep = true;
}

template <typename T, int n>
T orucPhaser<T, n>::wrapPhase(T p)
{
    if (p >= T(0) && p < kCycle)
        return p;
    // One fmod brings any finite phase back, however far a width or rate carried it.
    p = std::fmod(p, kCycle);
    // std::fmod keeps the sign of its argument, so -1 stays -1 here and becomes about 5.283.
    if (p < T(0))
        p += kCycle;
    // A tiny negative remainder can round up to kCycle itself when the cycle is added, and a NaN
    // or infinite phase fails both comparisons; each yields 0, so table look-ups stay in range.
    return p >= T(0) && p < kCycle ? p : T(0);
}

template <typename T, int n>
T orucPhaser<T, n>::transferFunction(T x)
{
    // The window is 0 at phase 0 and about 1 at mid-cycle, falling back to nearly 0 at the end,
    // where the sweep jumps.
    if (!m_building)
        return std::sin(x / T(2));
    T b = T(0);
    if (m_shape == 0)
        b = (std::sin(x) + T(1)) / T(2);
    else if (m_shape == 1)
        b = x / kCycle;
    // Squaring turns the halfway position 0.5 into 0.25, so the sweep lingers near m_from.
    if (!m_linear)
        b = b * b;
    const T c = m_from + (m_to - m_from) * b;
    // With c as a fraction of half the sample rate, 441 Hz at 44100 Hz gives c = 0.02 and a = 0.98
    // / 1.02, about 0.961.
    return (T(1) - c) / (T(1) + c);
}

template <typename T, int n>
void orucPhaser<T, n>::buildTables()
{
    // The flag must be on for the coefficient table only; left on, the window table would be
    // filled with coefficients.
    m_building = true;
    m_coefficients.build(T(0), kCycle, *this, false, 0);
    m_building = false;
    m_window.build(T(0), kCycle, *this, false, 0);
    m_playingShape = m_shape;
    m_rebuildPending = false;
    m_asideCoefficients.copyFrom(m_coefficients);  // the rebuilds' storage, made here
}

template <typename T, int n>
void orucPhaser<T, n>::startRebuild()
{
    // Progress starts again from the current settings, while the playing table stays untouched.
    m_rebuildPending = m_asideCoefficients.beginBuild(T(0), kCycle, 0, m_rebuild);
}

template <typename T, int n>
void orucPhaser<T, n>::continueRebuild(int points)
{
    if (!m_rebuildPending) return;
    m_building = true;
    const bool complete = m_asideCoefficients.continueBuild(*this, points, 0, m_rebuild);
    m_building = false;
    if (!complete) return;
    // The copy waits for the last point, so process never looks up a half-old, half-new table.
    m_coefficients.copyFrom(m_asideCoefficients);
    m_playingShape = m_shape;
    m_rebuildPending = false;
}

template <typename T, int n>
void orucPhaser<T, n>::prepare(T sampleRateHz, const orucPhaserSettings& settings)
{
    m_sampleRateHz = sampleRateHz;
    m_phase[0] = m_phase[1] = T(0);
    m_memory[0] = m_memory[1] = T(0);
    clearNonFiniteState();
    m_settings = settings;
    setDelay(T(m_settings.loopDelayMs.get()));
    m_from = T(m_settings.fromHz.get()) / (sampleRateHz * T(0.5));
    m_to = T(m_settings.toHz.get()) / (sampleRateHz * T(0.5));
    // Needs the phases reset above, since channel 1's phase is derived from channel 0's.
    setWidth(T(m_settings.width.get()));
    // Law and shape skip their own rebuild because buildTables samples everything once at the end,
    // after the corners are set.
    setLinearSweep(m_settings.linearSweep.isOn(), false);
    setShape(m_settings.shape.get(), false);
    setRate(T(m_settings.rateHz.get()));
    m_colour.clearNonFiniteHistory();  // a NaN that reached the filter would stay for good
    m_colour.configure(sampleRateHz, m_settings.colour);
    setFeedback(T(m_settings.feedback.get()));
    setDepth(T(m_settings.depth.get()));
    buildTables();
}

template <typename T, int n>
void orucPhaser<T, n>::clearNonFiniteState()
{
    oruClearNonFinite(m_memory);
    bool finite = true;
    for (const T(&stage)[2] : m_state)
        finite = finite && std::isfinite(stage[0]) && std::isfinite(stage[1]);
    for (const std::unique_ptr<orucDelayline<T, n>>& line : m_lines) {
        if (!line)
            continue;
        for (int i = 0; i < line->m_length; ++i)
            finite = finite && std::isfinite(line->m_buffer[i]);
    }
    // The loop carries a bad value through stages and lines alike, so a single one empties them
    // all, on both channels.
    if (finite)
        return;
    for (T(&stage)[2] : m_state)
        stage[0] = stage[1] = T(0);
    for (const std::unique_ptr<orucDelayline<T, n>>& line : m_lines) {
        if (line)
            std::fill(line->m_buffer.get(), line->m_buffer.get() + line->m_length, T(0));
    }
}

template <typename T, int n>
void orucPhaser<T, n>::setFromFrequency(T hz)
{
    m_from = hz / (m_sampleRateHz * T(0.5));
    startRebuild();
}

template <typename T, int n>
void orucPhaser<T, n>::setToFrequency(T hz)
{
    m_to = hz / (m_sampleRateHz * T(0.5));
    startRebuild();
}

template <typename T, int n>
void orucPhaser<T, n>::setRate(T hz)
{
    // 1 Hz at 44100 Hz advances the phase by about 0.000142 radians per sample.
    m_phaseStep = hz / m_sampleRateHz * kCycle;
}

template <typename T, int n>
void orucPhaser<T, n>::setFeedback(T v)
{
    // Both 9.5 and 10 give 0.95, which keeps the loop gain below 1.
    m_feedback = (v >= T(kMaxFeedback) ? T(kMaxFeedback) : v) * T(kTenth);
}

template <typename T, int n>
void orucPhaser<T, n>::setDepth(T v)
{
    m_wet = v * T(kTenth);
    m_dry = T(1) - v * T(kTenth);
}

template <typename T, int n>
void orucPhaser<T, n>::setWidth(T v)
{
    m_settings.width = float(v);
    // Width 10 gives 10 x 0.1 x 0.5 x kCycle x 0.5, about 1.571 radians. The lag is taken from
    // channel 0's current phase, so call this only when both channels have advanced equally far.
    m_phase[1] = wrapPhase(m_phase[0] - v * T(kTenth) * T(0.5) * kCycle * T(0.5));
}

template <typename T, int n>
void orucPhaser<T, n>::setLinearSweep(bool on, bool rebuild)
{
    m_linear = on;
    if (rebuild)
        startRebuild();
}

template <typename T, int n>
void orucPhaser<T, n>::setShape(int shape, bool rebuild)
{
    m_shape = shape;
    if (rebuild)
        startRebuild();
}

template <typename T, int n>
void orucPhaser<T, n>::setDelay(T ms)
{
    // Written as a negation so that a NaN delay removes the lines too.
    if (!(ms > T(0))) {
        m_lines[0].reset();
        m_lines[1].reset();
        return;
    }
    for (std::unique_ptr<orucDelayline<T, n>>& line : m_lines) {
        if (line)
            continue;  // an existing line keeps its length and contents
        std::unique_ptr<orucDelayline<T, n>> fresh(new (std::nothrow) orucDelayline<T, n>());
        if (!fresh)
            continue;
        try {
            fresh->setLength(int(std::fabs(std::trunc(m_sampleRateHz))));
        } catch (const std::bad_alloc&) {
            continue;  // no memory: the loop runs without delay
        }
        line = std::move(fresh);
    }
    const T samples = std::trunc(std::min(ms, T(kMaxLoopDelayMs)) * m_sampleRateHz / T(1000));
    const int d = samples > T(0) ? int(samples) : 0;
    for (std::unique_ptr<orucDelayline<T, n>>& line : m_lines) {
        // 10 ms at 44100 Hz is 441 samples; 0.01 ms truncates to 0 and is raised to 1. The inner
        // max keeps the clamp's bounds in order.
        if (line)
            line->setDelay(std::clamp(d, 1, std::max(1, int(line->m_length))));
    }
}

template <typename T, int n>
T orucPhaser<T, n>::feedLoop(int j, T x)
{
    // The memory holds the previous sample's wet value, so the loop is one sample late even
    // without a line. A line delays the input along with the feedback.
    T u = x - m_feedback * m_memory[j];
    if (orucDelayline<T, n>* line = m_lines[j].get())
        u = line->process(u);
    return u;
}

template <typename T, int n>
void orucPhaser<T, n>::processSine(int j, T* samples, int count)
{
    T p = m_phase[j];
    for (int k = 0; k < count; ++k) {
        const T x = samples[k];
        // The step below is added unwrapped, so the phase saved at the end of a block may lie past
        // the cycle; wrapping here covers both cases.
        p = wrapPhase(p);
        const T a = m_coefficients.lookup(p, 0);
        p += m_phaseStep;
        T u = feedLoop(j, x);
        for (int s = 0; s < kStages; ++s) {
            // One state value per stage is enough: with a = 0.5, state 0 and input 1, y is -0.5
            // and the new state 0.75.
            const T y = m_state[s][j] - a * u;
            m_state[s][j] = u + a * y;
            u = y;
        }
        // Feedback is taken before the colour filter and the mix, so neither affects the loop.
        m_memory[j] = u;
        samples[k] = x * m_dry + m_colour.processSample(u, j) * m_wet;
    }
    m_phase[j] = p;
}

template <typename T, int n>
void orucPhaser<T, n>::processRamp(int j, T* samples, int count)
{
    T p = m_phase[j];
    for (int k = 0; k < count; ++k) {
        const T x = samples[k];
        const T u = feedLoop(j, x);
        T sum = T(0);
        T h = u;
        for (int q = 0; q < 2; ++q) {
            const T t = wrapPhase(p - T(q) * kHalfTurn);
            const T a = m_coefficients.lookup(t, 0);
            const T v = m_window.lookup(t, 0);
            // Each group starts again from the loop input: the two run in parallel, not in series.
            h = u;
            for (int s = 3 * q; s < 3 * q + 3; ++s) {
                const T y = m_state[s][j] - a * h;
                m_state[s][j] = h + a * y;
                // At v = 0 the stage passes its input through while its state keeps running, which
                // hides the coefficient's jump at the wrap.
                h = h * (T(1) - v) + y * v;
            }
            sum += T(0.5) * h;
        }
        p = wrapPhase(p + m_phaseStep);
        // h still holds the second group's output, unhalved; that, not the sum, is fed back.
        m_memory[j] = h;
        samples[k] = x * m_dry + m_colour.processSample(sum, j) * m_wet;
    }
    m_phase[j] = p;
}

template <typename T, int n>
void orucPhaser<T, n>::process(int channel, T* samples, int count, int sweepMode)
{
    // The caller passes the mode instead of m_shape being read, since the old table may still be
    // playing after a shape change. Other modes leave the phase standing as well.
    if (sweepMode == 0)
        processSine(channel, samples, count);
    else if (sweepMode == 1)
        processRamp(channel, samples, count);
}

template class orucPhaser<float, 0>;
template class orucPhaser<double, 1>;
