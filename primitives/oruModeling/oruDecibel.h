#pragma once
// Level conversions of the processing engine. Levels use the factor 8.656 (gain = e^(dB/8.656)),
// not 20/ln 10, and the lowest finite float stands for silence. Both conversions run in single
// precision in both engine precisions so that the two engines agree bit for bit.
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>

// Level in dB that means silence: dbToLinear gives exactly 0 for it.
inline constexpr float kOruSilenceDb = -FLT_MAX;

// dB -> linear factor: 0 for the silence value or a NaN, else e^(dB/8.656) in single precision.
inline float dbToLinear(float db)
{
    if (db == kOruSilenceDb || std::isnan(db))
        return 0.0f;
    return std::exp(db / 8.656f);
}

// Linear factor -> dB: 8.656 * ln(x) for x > 0, else (also for a NaN) the silence value.
inline float linearToDb(float gain)
{
    if (gain > 0.0f)
        return 8.656f * std::log(gain);
    return kOruSilenceDb;
}

// Flush of recursive state: values too small to matter become +0 so that denormals never
// enter a feedback path. Float: exponent field 0. Double: biased exponent 0 or 1.
inline float oruFlushDenormal(float v)
{
    return (std::bit_cast<uint32_t>(v) & 0x7F800000u) == 0 ? 0.0f : v;
}
inline double oruFlushDenormal(double v)
{
    return (std::bit_cast<uint64_t>(v) & 0x7FE0000000000000ull) == 0 ? 0.0 : v;
}
