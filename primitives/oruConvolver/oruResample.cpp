#include "oruResample.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace {

constexpr double kInterpolationScale = 0.04166666666;  // the constant itself, not 1/24

// Clamped read y[i], i pulled into 0 … count−1.
template <typename T>
inline double at(const T* y, long i, int count)
{
    if (i <= 0) return static_cast<double>(y[0]);
    if (i >= count) return static_cast<double>(y[count - 1]);
    return static_cast<double>(y[i]);
}

}  // namespace

template <typename T, int n>
bool oruResample<T, n>::converts() const
{
    return m_fromRate != m_toRate && !std::isnan(m_fromRate) && !std::isnan(m_toRate);
}

template <typename T, int n>
bool oruResample<T, n>::convertedLength(int count, int64_t& newCount) const
{
    newCount = count;
    if (!converts() || count <= 0) return true;
    const float ratio = m_toRate / m_fromRate;
    if (!(ratio > 0.0f) || !std::isfinite(ratio)) return false;
    const float length = static_cast<float>(count) * ratio;
    if (!(length < 2147483648.0f)) return false;
    newCount = static_cast<int64_t>(length);
    return true;
}

namespace {

// y0 + (c·t)·(P1 + t·(P2 + t·(P3 + t·(P4 + t·P5)))) for the six neighbours y[g−2] … y[g+3].
inline double interpolate(double m2, double m1, double y0, double p1, double p2, double p3, double t)
{
    const double s1 = 2 * m2 - 16 * m1 + 16 * p1 - 2 * p2;
    const double s2 = -m2 + 16 * m1 - 30 * y0 + 16 * p1 - p2;
    const double s3 = -9 * m2 + 39 * m1 - 70 * y0 + 66 * p1 - 33 * p2 + 7 * p3;
    const double s4 = 13 * m2 - 64 * m1 + 126 * y0 - 124 * p1 + 61 * p2 - 12 * p3;
    const double s5 = -5 * m2 + 25 * m1 - 50 * y0 + 50 * p1 - 25 * p2 + 5 * p3;
    return y0 + (kInterpolationScale * t) * (s1 + t * (s2 + t * (s3 + t * (s4 + t * s5))));
}

}  // namespace

template <typename T, int n>
void oruResample<T, n>::convert(const T* y, int count, T* out, int outCount) const
{
    const float step = 1.0f / (m_toRate / m_fromRate);
    for (int i = 0; i < outCount; ++i) {
        const float x = static_cast<float>(i) * step;
        // x ≥ 0, so truncation is the floor (and needs no library call).
        const long g = static_cast<long>(x);
        const double t = static_cast<double>(x - static_cast<float>(g));
        if (g >= 2 && g + 3 < count) {
            // Inside the channel: no neighbour needs clamping.
            const T* w = y + g;
            out[i] = static_cast<T>(interpolate(w[-2], w[-1], w[0], w[1], w[2], w[3], t));
        } else {
            out[i] = static_cast<T>(interpolate(at(y, g - 2, count), at(y, g - 1, count), at(y, g, count),
                                                at(y, g + 1, count), at(y, g + 2, count), at(y, g + 3, count), t));
        }
    }
}

template <typename T, int n>
void oruResample<T, n>::resample(orucSampleBuffer<T>& samples, int count, int& newCount) const
{
    newCount = count;
    int64_t length = count;
    if (count <= 0 || !converts() || !convertedLength(count, length)) {
        if (count < 0) newCount = 0;
        return;
    }
    const int outCount = static_cast<int>(length);
    if (samples.capacity() < outCount) {
        if (!samples.owns()) return;  // no room for the result: leave the channel as it is
        samples.grow(outCount);
    }
    std::vector<T> converted(static_cast<std::size_t>(outCount) + 1);
    convert(samples.samples(), count, converted.data(), outCount);
    if (outCount > 0) std::memcpy(samples.samples(), converted.data(), sizeof(T) * static_cast<std::size_t>(outCount));
    newCount = outCount;
}

template <typename T, int n>
std::unique_ptr<T[]> oruResample<T, n>::resampleArray(const T* samples, int count, int& newCount) const
{
    if (count < 0 || (count > 0 && !samples)) count = 0;
    int64_t length = count;
    const bool convert = count > 0 && converts() && convertedLength(count, length);
    newCount = convert ? static_cast<int>(length) : count;
    std::unique_ptr<T[]> result(new T[static_cast<std::size_t>(newCount > 0 ? newCount : 1)]());
    if (convert)
        this->convert(samples, count, result.get(), newCount);
    else if (count > 0)
        std::memcpy(result.get(), samples, sizeof(T) * static_cast<std::size_t>(count));
    return result;
}

template class oruResample<float, 0>;
template class oruResample<double, 1>;
