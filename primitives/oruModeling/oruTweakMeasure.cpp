#include "oruTweakMeasure.h"

#include <cmath>

#include "FFTReal.h"
#include "II_miscCoreAccess.h"
#include "oruLog.h"
#include "orucSampleBuffer.h"

namespace {

constexpr float kProbeLevel = 0.01f;
constexpr float kLowestRate = 1000.0f;
constexpr float kHalfPi = 1.5707963f;      // one float step short of pi / 2
constexpr float kUnwrapStep = 3.1415925f;  // the float just below pi
constexpr float kUnwrapLimit = 2.3561945f; // 3 pi / 4

// Zeroes the samples that are not finite; answers how many there were.
int scrub(float* samples, int count)
{
    int replaced = 0;
    for (int i = 0; i < count; ++i)
        if (!std::isfinite(samples[i])) {
            samples[i] = 0.0f;
            ++replaced;
        }
    return replaced;
}

float* zeroed(orucSampleBuffer<float>& buffer, int count)
{
    buffer.allocate(count);
    return buffer.samples();
}

}  // namespace

orucFftWindow::orucFftWindow(int n) : m_values(size_t(n > 0 ? n : 0))
{
    const double denominator = double(n - 1);
    for (int i = 0; i < n; ++i) {
        const float half = float(0.5 * std::cos(2.0 * M_PI * double(i) / denominator));
        m_values[size_t(i)] = 0.5f - half;
    }
}

void orucFftWindow::apply(float* block) const
{
    for (size_t i = 0; i < m_values.size(); ++i) block[i] *= m_values[i];
}

void oruFrequencyCurves(const float* packed, oruFrequencyResponse& out)
{
    constexpr int bins = kOruMeasureLength / 2;
    out.db.assign(size_t(bins), 0.0f);
    out.phase.assign(size_t(bins), 0.0f);
    out.lowestPhase = out.highestPhase = out.highestDb = 0.0f;
    float previous = 0.0f;
    for (int k = 0; k < bins; ++k) {
        const float re = packed[k];
        const float im = k == 0 ? 0.0f : -packed[bins + k];
        const float magnitude = 100.0f * std::sqrt(re * re + im * im);
        const float db = magnitude > 0.0f ? float(double(std::log(magnitude)) * 4.328 * 2.0) : kOruSilenceDb;
        float p = re != 0.0f ? std::atan(im / re) : (im >= 0.0f ? kHalfPi : -kHalfPi);
        while (p - previous > kUnwrapLimit) p -= kUnwrapStep;
        while (p - previous < -kUnwrapLimit) p += kUnwrapStep;
        previous = p;
        out.db[size_t(k)] = db;
        out.phase[size_t(k)] = p;
        if (p < out.lowestPhase) out.lowestPhase = p;
        if (p > out.highestPhase) out.highestPhase = p;
        if (db > out.highestDb) out.highestDb = db;
    }
}

oruFrequencyResponse oruMeasureFrequencyResponse(II_miscCoreAccess& core)
{
    oruFrequencyResponse out;
    if (!core.isPrepared()) {
        ORU_LOG(ORU_LOG_WARNING, "Frequency response: the module is not prepared; nothing measured");
        return out;
    }
    core.doSkipProcessing();
    out.sampleRate = core.getSampleRate();
    if (!(out.sampleRate >= kLowestRate)) {
        core.dontSkipProcessing();
        ORU_LOG(ORU_LOG_WARNING, "Frequency response: sample rate %g Hz is too low; nothing measured",
                double(out.sampleRate));
        return out;
    }
    orucSampleBuffer<float> left, right, silenceLeft, silenceRight, spectrum;
    float* l = zeroed(left, kOruMeasureLength);
    float* r = zeroed(right, kOruMeasureLength);
    l[kOruMeasureLength / 2] = r[kOruMeasureLength / 2] = kProbeLevel;

    core.lock();
    float* silence[2] = {zeroed(silenceLeft, kOruMeasureBlock), zeroed(silenceRight, kOruMeasureBlock)};
    core.processFloat(silence, kOruMeasureBlock, 2);
    for (int b = 0; b < kOruMeasureLength / kOruMeasureBlock; ++b) {
        float* block[2] = {l + b * kOruMeasureBlock, r + b * kOruMeasureBlock};
        core.processFloat(block, kOruMeasureBlock, 2);
    }
    for (int i = 0; i < kOruMeasureLength; ++i) l[i] = (l[i] + r[i]) * 0.5f;
    for (int i = 0; i < kOruMeasureBlock; ++i) silence[0][i] = silence[1][i] = 0.0f;
    core.processFloat(silence, kOruMeasureBlock, 2);
    core.unlock();

    out.nonFiniteSamples = scrub(l, kOruMeasureLength);
    if (out.nonFiniteSamples > 0)
        ORU_LOG(ORU_LOG_WARNING, "Frequency response: %d output samples were not finite and count as 0",
                out.nonFiniteSamples);
    orucFftWindow(kOruMeasureLength).apply(l);
    FFTReal<float> fft(kOruMeasureLength);
    float* packed = zeroed(spectrum, kOruMeasureLength);
    fft.forward(l, packed);
    oruFrequencyCurves(packed, out);
    core.dontSkipProcessing();
    return out;
}
