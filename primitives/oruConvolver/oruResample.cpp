#include "oruResample.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <type_traits>
#include <vector>

#include "oruSpectralKernels.h"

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

// The five weighted sums P1 … P5 of the six neighbours y[g−2] … y[g+3], for one input
// (D = double) or four side by side (D = Lanes, the same arithmetic in each lane).
template <typename D>
struct WeightsOf {
    D s1, s2, s3, s4, s5;
};
using Weights = WeightsOf<double>;

template <typename D>
__attribute__((always_inline)) inline WeightsOf<D> weights(D m2, D m1, D y0, D p1, D p2, D p3)
{
    return {2 * m2 - 16 * m1 + 16 * p1 - 2 * p2,
            -m2 + 16 * m1 - 30 * y0 + 16 * p1 - p2,
            -9 * m2 + 39 * m1 - 70 * y0 + 66 * p1 - 33 * p2 + 7 * p3,
            13 * m2 - 64 * m1 + 126 * y0 - 124 * p1 + 61 * p2 - 12 * p3,
            -5 * m2 + 25 * m1 - 50 * y0 + 50 * p1 - 25 * p2 + 5 * p3};
}

// y0 + (c·t)·(P1 + t·(P2 + t·(P3 + t·(P4 + t·P5)))), for one output (D = double) or four side by
// side (D = Lanes).
template <typename D>
__attribute__((always_inline)) inline D evaluate(D y0, D s1, D s2, D s3, D s4, D s5, D t)
{
    return y0 + (kInterpolationScale * t) * (s1 + t * (s2 + t * (s3 + t * (s4 + t * s5))));
}

// The weights of input g, neighbours clamped to the channel.
template <typename T>
inline Weights clampedWeights(const T* y, long g, int count)
{
    return weights<double>(at(y, g - 2, count), at(y, g - 1, count), at(y, g, count), at(y, g + 1, count),
                   at(y, g + 2, count), at(y, g + 3, count));
}

// Inputs whose weights are worked out together: the table stays in the first-level cache.
constexpr long kWeightBlock = 512;

// Weight table of one block of inputs, one row per weight, four inputs filled at a time.
struct WeightTable {
    double s[5][kWeightBlock];
    double y0[kWeightBlock];
};

// Four doubles side by side.
using Lanes = double __attribute__((vector_size(32)));

// Four samples from p, widened.
template <typename T>
__attribute__((always_inline)) inline Lanes loadLanes(const T* p)
{
    if constexpr (std::is_same_v<T, double>) {
        Lanes v;
        std::memcpy(&v, p, sizeof v);
        return v;
    } else {
        using Floats = float __attribute__((vector_size(16)));
        Floats f;
        std::memcpy(&f, p, sizeof f);
        return __builtin_convertvector(f, Lanes);
    }
}

// Weights of the inputs first … first+length−1, all of whose neighbours lie inside the
// channel: four inputs at a time. Compiled twice, as written and inside an AVX2 entry; the
// entry is chosen once per process by an ordinary branch (no ifunc resolver: those run before a
// sanitizer's runtime is up, and clang refuses multiversioned templates).
template <typename T>
__attribute__((always_inline)) inline void innerWeightsKernel(const T* y, long first, long length, long row,
                                                              WeightTable* table)
{
    const T* w = y + first;
    long k = 0;
    for (; k + 4 <= length; k += 4) {
        const WeightsOf<Lanes> s = weights(loadLanes(w + k - 2), loadLanes(w + k - 1), loadLanes(w + k),
                                           loadLanes(w + k + 1), loadLanes(w + k + 2), loadLanes(w + k + 3));
        std::memcpy(table->s[0] + row + k, &s.s1, sizeof(Lanes));
        std::memcpy(table->s[1] + row + k, &s.s2, sizeof(Lanes));
        std::memcpy(table->s[2] + row + k, &s.s3, sizeof(Lanes));
        std::memcpy(table->s[3] + row + k, &s.s4, sizeof(Lanes));
        std::memcpy(table->s[4] + row + k, &s.s5, sizeof(Lanes));
        const Lanes y0 = loadLanes(w + k);
        std::memcpy(table->y0 + row + k, &y0, sizeof(Lanes));
    }
    for (; k < length; ++k) {
        const Weights s = weights<double>(w[k - 2], w[k - 1], w[k], w[k + 1], w[k + 2], w[k + 3]);
        table->s[0][row + k] = s.s1;
        table->s[1][row + k] = s.s2;
        table->s[2][row + k] = s.s3;
        table->s[3][row + k] = s.s4;
        table->s[4][row + k] = s.s5;
        table->y0[row + k] = static_cast<double>(w[k]);
    }
}

// The processor check and the AVX2 entry attribute are the spectral kernels' own.
template <typename T>
ORU_KERNEL_AVX2 void innerWeightsAvx2(const T* y, long first, long length, long row, WeightTable* table)
{
    innerWeightsKernel(y, first, length, row, table);
}

template <typename T>
void innerWeights(const T* y, long first, long length, long row, WeightTable* table)
{
    if (oruSpectralKernels::hasAvx2())
        innerWeightsAvx2(y, first, length, row, table);
    else
        innerWeightsKernel(y, first, length, row, table);
}

// Weights of the block of inputs from `first`, clamped reads only at the channel's ends.
template <typename T>
void blockWeights(const T* y, int count, long first, long length, WeightTable& table)
{
    const long innerFirst = std::max(first, 2L);
    const long innerEnd = std::min(first + length, static_cast<long>(count) - 3);
    for (long g = first; g < first + length; ++g) {
        if (g == innerFirst && innerFirst < innerEnd) {
            innerWeights(y, innerFirst, innerEnd - innerFirst, innerFirst - first, &table);
            g = innerEnd - 1;
            continue;
        }
        const Weights s = clampedWeights(y, g, count);
        const long row = g - first;
        table.s[0][row] = s.s1;
        table.s[1][row] = s.s2;
        table.s[2][row] = s.s3;
        table.s[3][row] = s.s4;
        table.s[4][row] = s.s5;
        table.y0[row] = at(y, g, count);
    }
}

using RowIndices = int32_t __attribute__((vector_size(16)));

// column[row[k]] in lane k. Forced inline like every helper here that passes vectors (a lambda
// would be a call of its own, compiled without AVX, and take its result in other registers).
__attribute__((always_inline)) inline Lanes gatherRows(const double* column, RowIndices row)
{
    return Lanes{column[row[0]], column[row[1]], column[row[2]], column[row[3]]};
}

// Outputs from i on whose input lies in the table's block (first … end − 1), four at a time
// while all four do: the same arithmetic as one at a time, lane by lane (positions in single
// precision, the polynomial in double). Returns the first output not written.
template <typename T>
__attribute__((always_inline)) inline int evaluateRunKernel(const WeightTable* table, long first, long end, float step,
                                                            int i, int outCount, T* out)
{
    using Floats = float __attribute__((vector_size(16)));
    using Ints = RowIndices;
    const Floats steps = {step, step, step, step};
    for (; i + 4 <= outCount; i += 4) {
        const Ints index = {i, i + 1, i + 2, i + 3};
        const Floats x = __builtin_convertvector(index, Floats) * steps;
        const Ints g = __builtin_convertvector(x, Ints);
        if (static_cast<long>(g[3]) >= end) break;
        const Lanes t = __builtin_convertvector(x - __builtin_convertvector(g, Floats), Lanes);
        const Ints row = g - static_cast<int32_t>(first);
        const Lanes y0 = gatherRows(table->y0, row), s1 = gatherRows(table->s[0], row),
                    s2 = gatherRows(table->s[1], row), s3 = gatherRows(table->s[2], row),
                    s4 = gatherRows(table->s[3], row), s5 = gatherRows(table->s[4], row);
        const Lanes y = evaluate(y0, s1, s2, s3, s4, s5, t);
        for (int k = 0; k < 4; ++k) out[i + k] = static_cast<T>(y[k]);
    }
    return i;
}

template <typename T>
ORU_KERNEL_AVX2 int evaluateRunAvx2(const WeightTable* table, long first, long end, float step, int i, int outCount,
                                    T* out)
{
    return evaluateRunKernel(table, first, end, step, i, outCount, out);
}

template <typename T>
int evaluateRun(const WeightTable* table, long first, long end, float step, int i, int outCount, T* out)
{
    if (oruSpectralKernels::hasAvx2()) return evaluateRunAvx2(table, first, end, step, i, outCount, out);
    return evaluateRunKernel(table, first, end, step, i, outCount, out);
}

}  // namespace

template <typename T, int n>
void oruResample<T, n>::convert(const T* y, int count, T* out, int outCount) const
{
    if (outCount <= 0) return;
    const float step = 1.0f / (m_toRate / m_fromRate);
    // Output i reads the input at x = i · step, in single precision; x ≥ 0, so truncation is
    // the floor. x never decreases with i, so the outputs walk the inputs in order.
    const auto position = [step](int i) { return static_cast<float>(i) * step; };
    if (!(step < 2.0f)) {
        // Each input is read by at most one output or so: weigh it where it is read.
        for (int i = 0; i < outCount; ++i) {
            const float x = position(i);
            const long g = static_cast<long>(x);
            const double t = static_cast<double>(x - static_cast<float>(g));
            const Weights s = clampedWeights(y, g, count);
            out[i] = static_cast<T>(evaluate(at(y, g, count), s.s1, s.s2, s.s3, s.s4, s.s5, t));
        }
        return;
    }
    // Every input is read by one or more outputs: its weights are worked out once, a block
    // of inputs at a time, and each output only evaluates its polynomial.
    const long lastInput = static_cast<long>(position(outCount - 1));
    std::unique_ptr<WeightTable> table(new WeightTable);
    int i = 0;
    for (long first = 0; first <= lastInput; first += kWeightBlock) {
        const long length = std::min(kWeightBlock, lastInput + 1 - first);
        blockWeights(y, count, first, length, *table);
        const long end = first + length;
        i = evaluateRun(table.get(), first, end, step, i, outCount, out);
        for (; i < outCount; ++i) {
            const float x = position(i);
            const long g = static_cast<long>(x);
            if (g >= end) break;
            const double t = static_cast<double>(x - static_cast<float>(g));
            const long row = g - first;
            out[i] = static_cast<T>(evaluate(table->y0[row], table->s[0][row], table->s[1][row], table->s[2][row],
                                             table->s[3][row], table->s[4][row], t));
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
    // Every element is written below, so the array is not zeroed first.
    std::unique_ptr<T[]> result(new T[static_cast<std::size_t>(newCount > 0 ? newCount : 1)]);
    if (newCount <= 0) result[0] = T(0);
    if (convert)
        this->convert(samples, count, result.get(), newCount);
    else if (count > 0)
        std::memcpy(result.get(), samples, sizeof(T) * static_cast<std::size_t>(count));
    return result;
}

template class oruResample<float, 0>;
template class oruResample<double, 1>;
