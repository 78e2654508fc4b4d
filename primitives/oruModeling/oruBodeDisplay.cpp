/*
 * Turns recorded probe samples into the level, phase and difference curves of one display update.
 * oruBodeCompute is the way in: it checks the request, runs probe 1 through the filters chosen for
 * integration, transforms it and the unfiltered reference, and compares the spectra bin by bin.
 * Work curves are copied into slots with colour and axis, and the difference modes then refill
 * slots 0 to 2. The filters keep their history, so a second call without a new set-up would start
 * from the tail of the first.
 */
#include "oruBodeDisplay.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "FFTReal.h"

namespace {

constexpr double kMostNegativeDb = -3.4028234663852886e38;
constexpr float kHalfTurn = 3.1415925f;           // one float step below the float nearest pi
// Above half a step, so unwrapping settles: a difference just over 0.65 step drops to just over
// -0.35 step, and the two loops cannot undo each other.
constexpr double kUnwrapLimit = 2.042035126686096;  // 0.65 of that step
constexpr float kZeroMagnitude = 0.0001f;

float binHz(int k, float fs, int n) { return static_cast<float>(k) * fs / static_cast<float>(n); }

// Re and Im of bin k in the transform's packed layout (Im stored negated).
void binOf(const std::vector<double>& v, int k, int n, double& re, double& im)
{
    re = v[k];
    // For bin 0 the index n / 2 + k would land on the real part of the Nyquist bin, so 0 is set
    // directly.
    im = k == 0 ? 0.0 : -v[n / 2 + k];
}

void setSlot(oruBodeDisplayResult& r, int slot, const std::vector<double>& values, uint8_t red, uint8_t green,
             uint8_t blue, bool right)
{
    r.slot[slot] = values;
    r.shown[slot] = true;
    r.rightAxis[slot] = right;
    r.colour[slot][0] = red;
    r.colour[slot][1] = green;
    r.colour[slot][2] = blue;
}

// lo − 10 % .. hi + 10 % of the values of bins between 10 Hz and 30 kHz (0 .. 0 with none).
void rangeOf(const std::vector<double>& values, float fs, int n, double& lo, double& hi)
{
    bool any = false;
    lo = hi = 0.0;
    for (int k = 0; k < static_cast<int>(values.size()); ++k) {
        const float f = binHz(k, fs, n);
        if (f < 10.0f || f > 30000.0f) continue;
        if (!any) {
            lo = hi = values[k];
            any = true;
        } else {
            lo = std::min(lo, values[k]);
            hi = std::max(hi, values[k]);
        }
    }
    const double margin = 0.1 * (hi - lo);
    lo -= margin;
    hi += margin;
}

}  // namespace

float oruBodeRatioToDb(float ratio)
{
    // A ratio of 10 gives 2.3026 * 8.656 = 19.93 dB. NaN fails this test and gets the most
    // negative float.
    if (ratio > 0.0f) return static_cast<float>(static_cast<double>(std::log(ratio)) * 4.328 * 2.0);
    return static_cast<float>(kMostNegativeDb);
}

float oruBodePhaseOf(float a, float b)
{
    // The quotient is the same for opposite vectors, so a phase is known only up to a half turn;
    // hence unwrapping steps by half turns.
    if (b != 0.0f) return std::atan(a / b);
    return a >= 0.0f ? 1.5707963f : -1.5707963f;
}

float oruBodePhaseDifference(float im1, float re1, float imR, float reR, float previous)
{
    float r = oruBodePhaseOf(im1, re1) - oruBodePhaseOf(imR, reR);
    // An infinite previous would keep one of the loops running for ever. With previous 1.5 and r
    // -1.5 the difference is -3.0, so one step is added and r becomes 1.64.
    if (!std::isfinite(previous)) return r;
    while (static_cast<double>(r - previous) > kUnwrapLimit) r -= kHalfTurn;
    while (static_cast<double>(r - previous) < -kUnwrapLimit) r += kHalfTurn;
    return r;
}

void oruBodeSmooth(std::vector<double>& level)
{
    const std::vector<double> copy = level;
    const int n = static_cast<int>(copy.size());
    for (int k = 0; k < n; ++k) {
        // The window widens with the bin: k = 0 averages bins 0 to 4, k = 100 has h = 25 and
        // averages 75 to 124. Dividing by the count really summed keeps windows cut at the ends
        // true means.
        const int h = k / 5 + 5;
        const int from = std::max(0, k - h), to = std::min(n - 1, k + h - 1);
        float sum = 0.0f;
        for (int i = from; i <= to; ++i) sum += static_cast<float>(copy[i]);
        level[k] = sum / static_cast<float>(to - from + 1);
    }
}

std::vector<double> oruBodeResample(const oruSimulatorCurve& curve, int bins, float fs, int pointCount)
{
    std::vector<double> out(static_cast<std::size_t>(std::max(bins, 0)), 0.0);
    const int count = curve.count();
    if (count == 0) return out;
    // The first point at or above a frequency is the first whose running maximum reaches it:
    // the running maximum rises, so a binary search finds it whatever order the points are in.
    std::vector<double> runningMax(count);
    double top = -HUGE_VAL;
    for (int i = 0; i < count; ++i) {
        const double f = curve.frequencies[i];
        if (f > top) top = f;  // a NaN frequency is never at or above anything
        runningMax[i] = top;
    }
    for (int k = 0; k < bins; ++k) {
        const double f = binHz(k, fs, pointCount);
        // Frequencies 10, 30, 20, 40 have running maxima 10, 30, 30, 40, so a bin at 25 Hz takes
        // the second point and one at 35 Hz the fourth.
        const auto it = std::lower_bound(runningMax.begin(), runningMax.end(), f);
        if (it != runningMax.end()) out[k] = curve.levels[it - runningMax.begin()];
    }
    return out;
}

std::string oruBodeRequestProblem(const oruBodeDisplayRequest& q)
{
    const int probes = q.probes ? static_cast<int>(q.probes->size()) : 0;
    if (probes == 0) return "no probe was recorded";
    if (q.referenceIndex < 0 || q.referenceIndex >= probes) return "no reference probe is selected";
    if (q.probe1Index < 0 || q.probe1Index >= probes) return "no probe 1 is selected";
    // Tested before the cast to size_t below, which would turn a negative n into a huge one. n &
    // (n - 1) is 0 for powers of two.
    const int n = q.pointCount;
    if (n < 4 || (n & (n - 1)) != 0) return "the probes' length " + std::to_string(n) + " is not a power of two of at least 4";
    for (int index : {q.referenceIndex, q.probe1Index}) {
        if ((*q.probes)[index].samples.size() < static_cast<std::size_t>(n))
            return "probe \"" + (*q.probes)[index].name + "\" holds fewer than " + std::to_string(n) + " samples";
    }
    if (!(q.sampleRateHz > 0.0f) || !std::isfinite(q.sampleRateHz)) return "the probes' sample rate is not usable";
    return std::string();
}

oruBodeDisplayResult oruBodeCompute(const oruBodeDisplayRequest& q, const oruBodeRemembered& design,
                                    oruBodeDesignFilters& filters)
{
    oruBodeDisplayResult r;
    r.problem = oruBodeRequestProblem(q);
    if (!r.problem.empty()) return r;
    r.valid = true;
    const int n = q.pointCount, bins = n / 2;
    const float fs = q.sampleRateHz;
    const bool designMode = q.displayMode == 2;
    r.bins = bins;
    r.probe1Level.assign(bins, 0.0);
    r.probe1Phase.assign(bins, 0.0);
    r.probe2Level.assign(bins, 0.0);

    FFTReal<double> fft(n);
    std::vector<double> signal(n), spectrum1(n), spectrumR(n);
    const std::vector<double>& p1 = (*q.probes)[q.probe1Index].samples;
    bool secondOrder[3];
    for (int k = 0; k < 3; ++k) secondOrder[k] = filters.secondOrder(k, design);
    for (int j = 0; j < n; ++j) {
        double x = p1[j];
        // Integrated filters act in series, 0 to 2. The others are not stepped here, so their
        // history is still as set up when the impulse reaches them.
        for (int k = 0; k < 3; ++k)
            if (q.integrate[k]) x = filters.step(k, x, secondOrder[k]);
        signal[j] = x;
    }
    fft.forward(signal.data(), spectrum1.data());
    fft.forward((*q.probes)[q.referenceIndex].samples.data(), spectrumR.data());

    if (designMode) {
        std::vector<double> impulse(n, 0.0), impulseSpectrum(n), response(n), responseSpectrum(n);
        impulse[0] = 1.0;
        fft.forward(impulse.data(), impulseSpectrum.data());
        for (int k = 0; k < 3; ++k) {
            if (q.integrate[k]) continue;
            for (int j = 0; j < n; ++j) response[j] = filters.step(k, impulse[j], secondOrder[k]);
            fft.forward(response.data(), responseSpectrum.data());
            std::vector<double>& out = r.filterResponse[k];
            out.assign(bins, 0.0);
            for (int b = 0; b < bins; ++b) {
                double re, im;
                binOf(impulseSpectrum, b, n, re, im);
                // A unit impulse has magnitude 1 in each bin, so d is 10000 and the scale cancels,
                // leaving the filter's own magnitude.
                double d = std::sqrt(re * re + im * im) * 10000.0;
                if (d == 0.0) d = static_cast<double>(kZeroMagnitude);
                binOf(responseSpectrum, b, n, re, im);
                out[b] = oruBodeRatioToDb(static_cast<float>(std::sqrt(re * re + im * im) * 10000.0 / d));
            }
        }
    }

    float previous = 0.0f;
    for (int b = 0; b < bins; ++b) {
        double re1d, im1d, reRd, imRd;
        binOf(spectrum1, b, n, re1d, im1d);
        binOf(spectrumR, b, n, reRd, imRd);
        const float re1 = static_cast<float>(re1d), im1 = static_cast<float>(im1d);
        const float reR = static_cast<float>(reRd), imR = static_cast<float>(imRd);
        const float m1 = std::sqrt(re1 * re1 + im1 * im1) * 10000.0f;
        float mR = std::sqrt(reR * reR + imR * imR) * 10000.0f;
        // Keeps the division finite. Given the scale, a silent reference bin counts as magnitude
        // 1e-8, so a probe magnitude of 1 reads about 159 dB there.
        if (mR == 0.0f) mR = kZeroMagnitude;
        r.probe1Level[b] = oruBodeRatioToDb(m1 / mR);
        previous = oruBodePhaseDifference(im1, re1, imR, reR, b == 0 ? 0.0f : previous);
        r.probe1Phase[b] = previous;
    }
    // Has to come before setSlot, which copies the curve, and before the range and the difference,
    // which read it.
    if (q.smooth) oruBodeSmooth(r.probe1Level);

    setSlot(r, 0, r.probe1Level, 0, 0, 0, false);
    setSlot(r, 1, r.probe1Phase, 170, 50, 50, true);
    rangeOf(r.probe1Level, fs, n, r.leftMin, r.leftMax);
    rangeOf(r.probe1Phase, fs, n, r.rightMin, r.rightMax);

    const int simulated = q.simulatorCurves ? static_cast<int>(q.simulatorCurves->size()) : 0;
    // Without a usable curve probe2Level stays all zeros and slot 2 hidden, and the difference
    // modes compare probe 1 with 0 dB.
    if (q.probe2Index >= 0 && q.probe2Index < simulated && (*q.simulatorCurves)[q.probe2Index].count() > 0) {
        r.probe2Level = oruBodeResample((*q.simulatorCurves)[q.probe2Index], bins, fs, n);
        setSlot(r, 2, r.probe2Level, 100, 100, 150, false);
    }

    if (q.displayMode == 1 || designMode) {
        for (int s = 0; s < 3; ++s) r.shown[s] = false;
        r.difference.assign(bins, 0.0);
        r.zeroLine.assign(bins, 0.0);
        // These starting values keep the axis at least 3 dB high: differences from -3 to 0.4 give
        // -3.5 to 1.5.
        float lo = -1.0f, hi = 1.0f, weightSum = 0.0f, weighted = 0.0f;
        for (int b = 0; b < bins; ++b) {
            // Design mode gives the gain probe 1 still lacks: probe 2 at -3 dB and probe 1 at -5
            // dB make +2.
            const double d = designMode ? r.probe2Level[b] - r.probe1Level[b] : r.probe1Level[b] - r.probe2Level[b];
            r.difference[b] = d;
            const float f = binHz(b, fs, n);
            if (f >= 30.0f && f <= 20000.0f) {
                lo = std::min(lo, static_cast<float>(d));
                hi = std::max(hi, static_cast<float>(d));
            }
            if (f >= 30.0f && f <= 12000.0f) {
                // The weight falls from 0.995 at 30 Hz to 0.368 at 6 kHz and 0.135 at 12 kHz,
                // favouring low bins.
                const float w = std::exp(-f / 6000.0f);
                weightSum += w;
                weighted += w * static_cast<float>(d);
            }
        }
        r.leftMin = static_cast<double>(lo) - 0.5;
        r.leftMax = static_cast<double>(hi) + 0.5;
        setSlot(r, 0, r.difference, 0, 0, 0, false);
        setSlot(r, 1, r.zeroLine, 0, 100, 0, false);
        // The sum is 0 when no bin lies in the band, as with N = 4 at 96 kHz, whose bins are 0 and
        // 24 kHz.
        if (weightSum > 0.0f) {
            r.hasMean = true;
            r.mean = weighted / weightSum;
            r.meanLine.assign(bins, r.mean);
            setSlot(r, 2, r.meanLine, 100, 0, 0, false);
        }
    }
    if (designMode) {
        static const uint8_t colours[3][3] = {{0, 0, 128}, {0, 128, 128}, {128, 0, 128}};
        for (int k = 0; k < 3; ++k)
            if (!q.integrate[k]) setSlot(r, 3 + k, r.filterResponse[k], colours[k][0], colours[k][1], colours[k][2], false);
    }
    return r;
}
