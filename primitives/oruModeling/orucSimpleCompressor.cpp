/*
 * Prepares the compressor's level detector and its table of gain against level. setup sets the
 * detector, then the curve, then either copies a finished table from an instance with the same
 * curve or builds one and has finishTable convert it. takeTable adopts curve and table from
 * another instance and leaves rate, detector and envelope alone.
 */
#include "orucSimpleCompressor.h"

#include <algorithm>
#include <cmath>

#include "oruDecibel.h"
#include "oruLogKnee.h"

template <typename T, int n>
T orucSimpleCompressor<T, n>::transferFunction(T x)
{
    return oruLogKnee(x, m_threshold, m_compression, m_invCompression);
}

template <typename T, int n>
void orucSimpleCompressor<T, n>::setup(T fs, const orucCompressorSettings& settings, bool resetEnvelope,
                                       const orucSimpleCompressor* sameCurve)
{
    m_sampleRate = fs;
    // A NaN or infinite envelope is dropped even when no reset is asked for.
    if (resetEnvelope || !std::isfinite(m_envelope))
        m_envelope = T(0);
    m_detector.clearNonFiniteHistory();  // a NaN input would otherwise stay in the detector
    m_detector.setupLP(fs, std::min(T(1), T(0.49) * fs), T(0.5));
    setDetectorTime(T(settings.detectorTimeMs.get()));

    setCurve(settings);
    // setCurve has to run before this test, which compares the new values for exact equality.
    if (sameCurve && sameCurve->m_bTableReady && sameCurve->m_compression == m_compression &&
        sameCurve->m_threshold == m_threshold) {
        m_gainTable.copyFrom(sameCurve->m_gainTable);
        m_bTableReady = true;
        return;
    }
    m_gainTable.build(T(0), T(kMaxLevel), *this, false, 0);
    finishTable();
}

template <typename T, int n>
void orucSimpleCompressor<T, n>::setCurve(const orucCompressorSettings& settings)
{
    // A negative compression would take the logarithm of zero and below: treat it as 0.
    m_compression = std::max(T(settings.compression.get()), T(0));
    // Compression 0 gets an inverse of 1, which avoids dividing by zero.
    m_invCompression = m_compression != T(0) ? T(1) / m_compression : T(1);
    m_threshold = T(dbToLinear(settings.thresholdDb.get()));
}

// Divides each entry by its level x, so 0.6 at x = 1.2 becomes gain 0.5; the first point has x = 0
// and is set to 1. Run it once per build, since a second pass would divide again.
template <typename T, int n>
void orucSimpleCompressor<T, n>::finishTable()
{
    T* t = m_gainTable.ownRow(0);
    const T step = m_gainTable.m_step;
    T x = T(0);
    for (int i = 0; i < kPoints; ++i, x += step)
        t[i] = i == 0 ? T(1) : t[i] / x;
    m_gainTable.scale(0, T(1));
    m_bTableReady = true;
}

template <typename T, int n>
void orucSimpleCompressor<T, n>::takeTable(const orucSimpleCompressor& designed)
{
    m_compression = designed.m_compression;
    m_invCompression = designed.m_invCompression;
    m_threshold = designed.m_threshold;
    m_gainTable.copyFrom(designed.m_gainTable);
    m_bTableReady = designed.m_bTableReady;
}

template <typename T, int n>
void orucSimpleCompressor<T, n>::setDetectorTime(T ms)
{
    // 10 ms gives 100 Hz; zero, negative and NaN times count as 10 ms.
    const T f = T(1000) / (ms > T(0) ? ms : T(10));
    if (f == m_detector.m_frequencyHz)
        return;
    m_detector.setFrequency(std::min(f, T(0.49) * m_sampleRate));
}

template class orucSimpleCompressor<float, 0>;
template class orucSimpleCompressor<double, 1>;
