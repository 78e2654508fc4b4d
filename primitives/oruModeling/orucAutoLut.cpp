#include "orucAutoLut.h"

#include <algorithm>
#include <cmath>

template <int N, int K, typename T, int n>
T orucAutoLut<N, K, T, n>::build(T xmin, T xmax, orucLutTransferFunction<T, n>& curve, bool normalise, int row)
{
    // A row built before keeps its storage: a rebuild (a knob that reshapes the curve) then
    // allocates nothing.
    if (!(m_rows[row].owns() && m_rows[row].capacity() == N)) m_rows[row].allocate(N);
    BuildProgress progress;
    beginBuild(xmin, xmax, row, progress);
    continueBuild(curve, N, row, progress);
    T* e = m_rows[row].samples();
    if (normalise) {
        // A row ending at 0 or at a non-finite value cannot be normalised: leave it as built.
        const T factor = T(10) / e[N - 1];
        if (factor != T(1) && std::isfinite(factor)) {
            for (int i = 0; i < N; ++i)
                e[i] *= factor;
        }
        refreshSlopes(e);
    }
    return m_upperSlope;
}

template <int N, int K, typename T, int n>
bool orucAutoLut<N, K, T, n>::beginBuild(T xmin, T xmax, int row, BuildProgress& progress)
{
    if (!(m_rows[row].owns() && m_rows[row].capacity() == N)) return false;
    T* e = m_rows[row].samples();
    // continueBuild writes every entry after the first; the first only when the curve has not
    // saturated there already (it then stays 0). The rest is not cleared: a build runs on the
    // audio thread a share a block, and clearing the row would cost a setter a pass over it.
    e[0] = T(0);
    if (row == 0) {
        for (T*& p : m_rowData)
            p = e;
    }
    m_rowData[row] = e;
    m_xmin = xmin;
    m_xmax = xmax;
    m_step = (xmax - xmin) / T(N);
    m_invStep = T(1) / m_step;
    m_upperSlope = T(0);
    m_lowerSlope = T(0);
    progress = BuildProgress{xmin, 0, false};
    return true;
}

template <int N, int K, typename T, int n>
bool orucAutoLut<N, K, T, n>::continueBuild(orucLutTransferFunction<T, n>& curve, int points, int row,
                                            BuildProgress& progress)
{
    if (progress.next >= N) return true;
    T* e = m_rows[row].samples();
    T x = progress.x;
    bool saturated = progress.saturated;
    const int end = points >= N - progress.next ? N : progress.next + std::max(points, 0);
    for (int i = progress.next; i < end; ++i) {
        if (!saturated) {
            const T y = curve.transferFunction(x);
            if (y > T(kSaturation)) {
                saturated = true;
            } else {
                e[i] = y;
                if (i > 0)
                    m_upperSlope = y - e[i - 1];
            }
        }
        if (saturated && i > 0)
            e[i] = e[i - 1] + m_upperSlope;
        x += m_step;
    }
    progress = BuildProgress{x, end, saturated};
    if (end < N) return false;
    refreshSlopes(e);
    return true;
}

template <int N, int K, typename T, int n>
void orucAutoLut<N, K, T, n>::copyFrom(const orucAutoLut& other)
{
    for (int k = 0; k < K; ++k) {
        if (!other.m_rows[k].samples()) continue;
        if (!(m_rows[k].owns() && m_rows[k].capacity() == N)) m_rows[k].allocateForOverwrite(N);
        std::copy_n(other.m_rows[k].samples(), N, m_rows[k].samples());
    }
    // Each row reads from the same row of storage as in `other`.
    for (int k = 0; k < K; ++k) {
        m_rowData[k] = nullptr;
        for (int j = 0; j < K; ++j)
            if (other.m_rowData[k] && other.m_rowData[k] == other.m_rows[j].samples()) m_rowData[k] = m_rows[j].samples();
    }
    m_upperSlope = other.m_upperSlope;
    m_lowerSlope = other.m_lowerSlope;
    m_step = other.m_step;
    m_invStep = other.m_invStep;
    m_xmin = other.m_xmin;
    m_xmax = other.m_xmax;
}

template <int N, int K, typename T, int n>
T orucAutoLut<N, K, T, n>::inverse(T y, int row, bool* found) const
{
    if (found)
        *found = false;
    const T* e = m_rows[row].samples();
    if (!e || e[0] >= e[N - 1])
        return T(0);
    for (int i = 1; i < N; ++i) {
        if (e[i] >= y) {
            const long double d = static_cast<long double>(e[i]) - static_cast<long double>(y);
            const long double x = static_cast<long double>(m_xmin) +
                                  (static_cast<long double>(i) - d) / static_cast<long double>(m_invStep);
            if (found)
                *found = true;
            return static_cast<T>(x);
        }
    }
    return T(0);
}

template <int N, int K, typename T, int n>
T orucAutoLut<N, K, T, n>::scale(int row, T factor)
{
    T* e = m_rows[row].samples();
    if (!e)
        return m_upperSlope;
    if (factor != T(1)) {
        for (int i = 0; i < N; ++i)
            e[i] *= factor;
    }
    refreshSlopes(e);
    return m_upperSlope;
}

template <int N, int K, typename T, int n>
void orucAutoLut<N, K, T, n>::clear()
{
    for (int k = 0; k < K; ++k) {
        m_rows[k].release();
        m_rowData[k] = nullptr;
    }
}

#define ORUC_AUTOLUT_INSTANTIATE(N, K, T, n) template class orucAutoLut<N, K, T, n>;
ORUC_AUTOLUT_SIZES(ORUC_AUTOLUT_INSTANTIATE, float, 0)
ORUC_AUTOLUT_SIZES(ORUC_AUTOLUT_INSTANTIATE, double, 1)
