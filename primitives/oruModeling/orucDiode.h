#pragma once
// Soft-clipping curve of a diode pair: a straight line y = x up to a knee, growing
// logarithmically above it (y = knee + ln(1 + sharpness (x - knee)) / sharpness, slope 1 at the
// knee). The curve is sampled into 8192 points over the input levels 0..30, smoothed by a
// centred moving mean of up to 21 points (softening the corner at the knee) and read back per
// sample with the sign of the input, so the clipper is odd-symmetric.
//
// orucDiodeParams is stored data: the amplifier preset block embeds it, so its 80-byte layout is
// part of the file format.
//
// Threads: setup allocates the table and runs on the control side under the owner's chain lock;
// clip is allocation-free and runs on the audio thread under the same lock.
#include <cstddef>
#include <cstdint>

#include "orucAutoLut.h"
#include "oruParam.h"

struct orucDiodeParams {
    oruParamFloat knee;       //  0 input level where the curve leaves y = x
    oruParamFloat sharpness;  //  4 how hard the curve bends above the knee
    oruParamBool normalise;   //  8 scale the built table so that its last entry is 10
    oruParamInt type;         // 12 diode kind 1..11
    int32_t reserved[16];     // 16 zero

    // Zero-fills the whole record.
    orucDiodeParams();
    // Sets the kind and switches normalising off; kinds 1..11 also set knee and sharpness,
    // any other kind keeps them.
    void setType(int32_t kind);
};
static_assert(sizeof(orucDiodeParams) == 80);
static_assert(offsetof(orucDiodeParams, normalise) == 8 && offsetof(orucDiodeParams, type) == 12);
static_assert(offsetof(orucDiodeParams, reserved) == 16);

template <typename T, int n>
class orucDiode : public orucLutTransferFunction<T, n> {
public:
    static constexpr int kPoints = 8192;
    static constexpr int kSmoothRadius = 10;       // points on each side of the moving mean
    using Table = orucAutoLut<kPoints, 1, T, n>;

    orucDiode() = default;
    virtual ~orucDiode() = default;
    orucDiode(const orucDiode&) = delete;
    orucDiode& operator=(const orucDiode&) = delete;

    // The unsmoothed curve at input level x (>= 0); sampled by the table build.
    T transferFunction(T x) override;
    // Control side: copies the record and rebuilds the smoothed table (allocates).
    void setup(const orucDiodeParams& record);
    // Audio thread: the clipped sample; only after the first setup.
    T clip(T x) const
    {
        const T y = table.lookup(x < T(0) ? -x : x, 0);
        return x < T(0) ? -y : y;
    }

    orucDiodeParams params;       // copy of the record of the last setup
    Table table;                  // 8192 smoothed points over [0, inputRange)
    T sharpness = T(0);
    T invSharpness = T(1);        // 1 / sharpness, or 1 for sharpness 0
    T knee = T(0);                // input level
    T inputRange = T(1);          // upper end of the tabulated levels; 30 after setup
};

extern template class orucDiode<float, 0>;
extern template class orucDiode<double, 1>;
