#include "orucReverbBlocks.h"

#include <algorithm>
#include <cmath>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

// sin(i * step) for the N entries, computed once per table size and type (the first table made
// computes it, on the control side); a fill then only scales and offsets it, with no sine on
// the road of a knob's value.
template <int N, typename T>
const T* unitSine()
{
    static const struct Period {
        T value[N];
        Period()
        {
            const T step = T(static_cast<float>(2.0 * M_PI / N));
            for (int i = 0; i < N; ++i) value[i] = std::sin(T(i) * step);
        }
    } period;
    return period.value;
}

}  // namespace

template <int N, typename T, int n>
void orucZine<N, T, n>::fill(T amplitude, T offset)
{
    // In vector lanes (a knob's value on the audio thread fills the whole table): each entry the
    // same product and sum as one at a time.
    typedef T Lanes __attribute__((vector_size(32)));
    constexpr int kLanes = int(sizeof(Lanes) / sizeof(T));
    const T* unit = unitSine<N, T>();
    const Lanes scale = Lanes{} + amplitude, shift = Lanes{} + offset;
    int i = 0;
    for (; i + kLanes <= N; i += kLanes) {
        Lanes v;
        std::memcpy(&v, unit + i, sizeof v);
        v = shift + scale * v;
        std::memcpy(table + i, &v, sizeof v);
    }
    for (; i < N; ++i)
        table[i] = offset + amplitude * unit[i];
}

template <typename T, int n>
void orucDelayline<T, n>::setLength(int lengthSamples)
{
    const int length = std::abs(lengthSamples);
    m_buffer = std::make_unique<T[]>(std::max(length, 4));  // zero-filled
    m_capacity = std::max(length, 4);
    m_length = length;
    m_read = 0;
    m_write = 0;
}

template <typename T, int n>
bool orucDelayline<T, n>::tryLength(int lengthSamples)
{
    // The old storage goes first, so a long line being replaced by another long one never
    // needs both at once.
    m_buffer.reset();
    m_length = m_read = m_write = m_capacity = 0;
    const int length = lengthSamples == INT_MIN ? INT_MAX : std::abs(lengthSamples);
    T* storage = new (std::nothrow) T[size_t(std::max(length, 4))]();
    if (!storage)
        return false;
    m_buffer.reset(storage);
    m_capacity = std::max(length, 4);
    m_length = length;
    return true;
}

template <typename T, int n>
bool orucDelayline<T, n>::setLengthWithin(int lengthSamples)
{
    const int length = lengthSamples == INT_MIN ? INT_MAX : std::abs(lengthSamples);
    if (!m_buffer || length > m_capacity)
        return false;
    m_length = length;
    m_read = 0;
    m_write = 0;
    return true;
}

template <typename T, int n>
void orucDelayline<T, n>::setDelay(int delaySamples)
{
    // Without a length there is nothing to place the read position in.
    if (m_length <= 0)
        return;
    int read = (m_write - delaySamples) % m_length;
    if (read < 0)
        read += m_length;
    m_read = read;
}

template <typename T, int n>
orucAllpass<T, n>::orucAllpass(T baseDelaySamples, int extraRoom)
{
    const int32_t length = static_cast<int32_t>(baseDelaySamples + T(30));
    m_size = length + 10 + std::max(extraRoom, 0);
    m_input = std::make_unique<T[]>(m_size);
    m_output = std::make_unique<T[]>(m_size);
    m_inputs = m_input.get();
    m_inSize = m_size;
    m_inWrite = m_outWrite = 0;
    m_inRead = m_outRead = m_size - length;
    m_g = T(0.5);
    m_g2 = T(0.25);
}

template <typename T, int n>
void orucAllpass<T, n>::setDelay(int32_t delaySamples)
{
    const int32_t d = std::clamp(delaySamples, 0, m_size);
    // A read position on the write position reads the whole output history back; on inputs
    // kept in a longer line the input read position goes as far back.
    m_inRead = m_inWrite - (d == 0 ? m_size : d);
    if (m_inRead < 0)
        m_inRead += m_inSize;
    m_outRead = m_outWrite - d;
    if (m_outRead < 0)
        m_outRead += m_size;
}

template <typename T, int n>
void orucAllpass<T, n>::readInputsFrom(T* line, int32_t lineSize)
{
    const int32_t d = delay();
    m_input.reset();
    m_inputs = line;
    m_inSize = lineSize;
    m_inWrite = 0;
    setDelay(d);
}

template <typename T, int n>
void orucDiffint<T, n>::setup(T sampleRateHz, T lowHz, T highHz)
{
    for (int row = 0; row < 2; ++row)
        m_previousInput[row] = m_integral[row] = T(0);
    m_highPass.clearHistory();
    m_highPass.setupHP(sampleRateHz, lowHz, T(0.5));
    m_lowPass.clearHistory();
    m_lowPass.setupLP(sampleRateHz, highHz, T(0.7));
    m_rateDown = T(44100) / sampleRateHz;
    m_secondDecay = T(std::pow(0.999, double(m_rateDown)));
    m_leak = m_leakCopy = T(std::pow(0.9997, double(m_rateDown)));
    m_rateUp = sampleRateHz / T(44100);
}

template class orucZine<256, float, 0>;
template class orucZine<256, double, 1>;
template class orucDelayline<float, 0>;
template class orucDelayline<double, 1>;
template class orucAllpass<float, 0>;
template class orucAllpass<double, 1>;
template class orucDiffint<float, 0>;
template class orucDiffint<double, 1>;
