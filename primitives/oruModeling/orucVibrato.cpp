#include "orucVibrato.h"

#include <algorithm>
#include <cmath>

template <typename T, int n>
void orucVibrato<T, n>::updateDepthFactor()
{
    // The factor scales a read offset of up to 0.9 x length: outside 0..1 (a negative depth,
    // or a non-finite value) it would read outside the line.
    T factor = T(2) * m_depth / (T(0.5) * m_rateHz + T(1));
    if (!std::isfinite(factor) || !(factor > T(0)))
        factor = T(0);
    if (factor > T(1))
        factor = T(1);
    m_depthFactor = factor;
}

template <typename T, int n>
void orucVibrato<T, n>::configure(T sampleRateHz, const orucVibratoSettings& settings)
{
    m_sampleRateHz = sampleRateHz;
    m_length = static_cast<int32_t>(sampleRateHz / T(40));
    if (m_length < 1)
        m_length = 1;
    for (orucSampleBuffer<T>& b : m_buffers)
        b.allocate(m_length);
    m_write[0] = m_write[1] = 0;
    m_phase[0] = m_phase[1] = T(0);
    m_settings = settings;
    m_phaseOffset = T(0);
    m_restartTag = 0;

    // An LFO faster than half the rate is no vibrato; keeping it there also keeps the phase
    // arithmetic bounded.
    m_rateHz = std::clamp(T(settings.rateHz.get()), T(0), T(0.5) * sampleRateHz);
    m_phaseIncrement = T(256) / sampleRateHz * m_rateHz;
    m_depth = T(0.03) * T(settings.depth.get());
    updateDepthFactor();

    m_oscillator.fill(T(1), T(0));
    for (int i = 0; i < kTableSize; ++i) m_sweepTable[i] = T(float(m_oscillator.table[i]));
    // A reconfigured line starts silent: the filters' memory goes with the delayed history.
    m_inputLowPass.clearHistory();
    m_outputLowPass.clearHistory();
    m_inputLowPass.setupLP(sampleRateHz, T(0.375) * sampleRateHz, T(0.7));
    m_outputLowPass.setupLP(sampleRateHz, T(0.375) * sampleRateHz, T(0.7));
    m_configured = true;
}

template <typename T, int n>
void orucVibrato<T, n>::setDepth(T depth)
{
    m_depth = T(0.03) * depth;
    updateDepthFactor();
}

template <typename T, int n>
void orucVibrato<T, n>::restart(T offset)
{
    m_write[0] = m_write[1] = 0;
    for (orucSampleBuffer<T>& b : m_buffers) {
        if (b.samples())
            std::fill(b.samples(), b.samples() + m_length, T(0));
    }
    m_phaseOffset = std::clamp(offset, T(0), T(1));
    if (std::isnan(offset))
        m_phaseOffset = T(0);
    m_phase[0] = T(0);
    m_phase[1] = m_phaseOffset * T(128);
}

template <typename T, int n>
bool orucVibrato<T, n>::clearNonFiniteState()
{
    bool finite = true;
    for (const orucSampleBuffer<T>& b : m_buffers) {
        if (b.samples())
            finite = finite && std::all_of(b.samples(), b.samples() + m_length, [](T v) { return std::isfinite(v); });
    }
    if (m_inputLowPass.clearNonFiniteHistory())
        finite = false;
    if (m_outputLowPass.clearNonFiniteHistory())
        finite = false;
    if (finite)
        return false;
    m_inputLowPass.clearHistory();
    m_outputLowPass.clearHistory();
    restart(m_phaseOffset);
    return true;
}

template class orucVibrato<float, 0>;
template class orucVibrato<double, 1>;
