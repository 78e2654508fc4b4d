#pragma once
// Sample-rate conversion of one channel of an impulse response, run when an impulse is
// loaded, never on the audio path.
//
// Method: six-point, fifth-order polynomial interpolation. Output i reads the input at
// x = i · (from / to); with g = ⌊x⌋ and t = x − g it evaluates
//   y[g] + (c·t)·(P1 + t·(P2 + t·(P3 + t·(P4 + t·P5)))),  c = 0.04166666666 (just below 1/24),
// where P1 … P5 are fixed weighted sums of y[g−2] … y[g+3] (indices clamped to the channel).
// At t = 0 the output is y[g]; it tends to y[g+1] as t approaches 1; a ramp stays a ramp.
// The ratio, the new length, the step and the read positions are single precision; the
// polynomial is evaluated in double precision in both instances.
//
// Rates in Hz. Equal rates, a NaN, zero, negative or infinite rate, or a new length beyond a
// signed 32-bit count leave the channel unconverted (convertedLength says which applies).
//
// Threads: any thread off the audio path; the buffer form may grow the buffer (allocates),
// the array form always allocates its result. Instantiated for <float, 0> and <double, 1>.
#include <cstdint>
#include <memory>

#include "orucSampleBuffer.h"

template <typename T, int n>
class oruResample {
public:
    oruResample(float fromRateHz, float toRateHz) : m_fromRate(fromRateHz), m_toRate(toRateHz) {}
    virtual ~oruResample() = default;

    // True when the rates call for a conversion: they differ and neither is a NaN.
    bool converts() const;

    // Length of `count` samples after conversion, count · (to/from) in single precision,
    // truncated; `count` itself when nothing converts. False (and nothing converted) when
    // the ratio is not a positive finite number or the length exceeds a signed 32-bit count.
    bool convertedLength(int count, int64_t& newCount) const;

    // Converts the first `count` samples of `samples` in place; `newCount` gets the new
    // length. Grows an owning buffer that is too short; a borrowed one too short for the
    // result is left unconverted. Samples past `newCount` keep their old values.
    void resample(orucSampleBuffer<T>& samples, int count, int& newCount) const;

    // The same conversion of a plain array: a new array of `newCount` samples (a copy when
    // nothing is converted; at least one element is allocated). The input stays the caller's.
    std::unique_ptr<T[]> resampleArray(const T* samples, int count, int& newCount) const;

    float m_fromRate;  // Hz, rate of the samples handed in
    float m_toRate;    // Hz, rate of the samples handed back

private:
    // Writes `outCount` converted samples of y[0 … count−1] to `out`.
    void convert(const T* y, int count, T* out, int outCount) const;
};

extern template class oruResample<float, 0>;
extern template class oruResample<double, 1>;
