/*
 * Turns a stored diode record into the smoothed table that clip reads. setup caches knee and
 * sharpness in T, has the table sample the curve through transferFunction, then averages the row
 * and writes it back. The cached values must be set before the build, because the build calls back
 * into this object.
 */
#include "orucDiode.h"

#include "oruLogKnee.h"

#include <cmath>
#include <cstring>
#include <vector>

namespace {
struct DiodeKind {
    float knee, sharpness;
};
const DiodeKind kDiodeKinds[11] = {
    {0.48f, 25.0f}, {0.07f, 25.0f}, {2.8f, 10.0f}, {0.1f, 2.5f}, {0.8f, 0.1f}, {0.4f, 0.02f},
    {0.8f, 0.4f},   {1.6f, 25.0f},  {0.5f, 2.5f},  {0.5f, 10.0f}, {1.6f, 25.0f},
};
constexpr float kInputRange = 30.0f;
}  // namespace

orucDiodeParams::orucDiodeParams()
{
    std::memset(static_cast<void*>(this), 0, sizeof *this);
}

void orucDiodeParams::setType(int32_t kind)
{
    type = kind;
    normalise = false;
    if (kind >= 1 && kind <= 11) {
        knee = kDiodeKinds[kind - 1].knee;
        sharpness = kDiodeKinds[kind - 1].sharpness;
    }
}

template <typename T, int n>
T orucDiode<T, n>::transferFunction(T x)
{
    return oruLogKnee(x, knee, sharpness, invSharpness);
}

template <typename T, int n>
void orucDiode<T, n>::setup(const orucDiodeParams& record)
{
    std::memcpy(static_cast<void*>(&params), &record, sizeof params);
    sharpness = T(params.sharpness.get());
    invSharpness = sharpness != T(0) ? T(1) / sharpness : T(1);
    knee = T(params.knee.get());
    inputRange = T(kInputRange);
    table.build(T(0), inputRange, *this, params.normalise.isOn(), 0);

    // Centred moving mean; near the start the window narrows to stay inside the table, and
    // the last points continue the line of the last full windows.
    constexpr int N = kPoints, R = kSmoothRadius, lastFull = N - 1 - R;
    T* t = table.ownRow(0);
    // The means go to a separate buffer because later windows still need the unsmoothed
    // neighbours.
    std::vector<T> s(N);
    for (int i = 0; i <= lastFull; ++i) {
        // Index 3 averages entries 0 to 6, and index 0 keeps its own value.
        const int w = i < R ? i : R;
        T sum = T(0);
        for (int k = i - w; k <= i + w; ++k)
            sum += t[k];
        s[i] = sum / T(2 * w + 1);
    }
    // lastFull is 8181, so the ten entries 8182 to 8191 are extrapolated.
    const T tailStep = s[lastFull] - s[lastFull - 1];
    for (int i = lastFull + 1; i < N; ++i)
        s[i] = s[i - 1] + tailStep;
    std::memcpy(t, s.data(), sizeof(T) * N);
    // Factor 1 leaves the samples alone but refreshes the end slopes, which still describe the
    // unsmoothed row.
    table.scale(0, T(1));
}

template class orucDiode<float, 0>;
template class orucDiode<double, 1>;
