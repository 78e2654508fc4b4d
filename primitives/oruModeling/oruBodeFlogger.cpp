/*
 * Generates a sine sweep at the reference probe, records the signal at the other probe points call
 * by call, and turns two recordings into gain and phase. probe() finds or creates the line's
 * record and counts its position through pre-roll and take; a full take is copied from current to
 * last, which is what response() reads. The end of a reference take also sets the next sweep's
 * amplitude and starts it again from 1 Hz.
 */
#include "oruBodeFlogger.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "FFTReal.h"

namespace {

constexpr double kHalfTurn = 3.141592502593994;   // pi in single precision
constexpr double kQuarterTurn = 1.570796251296997; // pi / 2 in single precision

// Phase of one bin, atan(im / re), with +-pi/2 where the real part is 0.
double binPhase(double re, double im)
{
    if (re != 0.0) return std::atan(im / re);
    return im >= 0.0 ? kQuarterTurn : -kQuarterTurn;
}

} // namespace

template <typename T>
std::string oruBodeProbeRecord<T>::displayName() const
{
    std::string name;
    if (line < 0) {
        name = "Reference";
    } else {
        char text[48];
        std::snprintf(text, sizeof text, "Probe at line: %d", line);
        name = text;
    }
    if (!comment.empty()) name += " (" + comment + ")";
    return name;
}

// After k generated samples the sweep is at 22050^(k / 32768) Hz: 1 Hz at the start, about 148 Hz
// halfway through the take.
template <typename T, int n>
oruBodeFlogger<T, n>::oruBodeFlogger() : sweepGrowth(std::pow(22050.0, 1.0 / kTakeLength))
{
}

template <typename T, int n>
oruBodeFlogger<T, n>::~oruBodeFlogger() = default;

// The line number alone is the key, so call sites with equal line numbers share a record. Records
// are held by pointer, so a returned reference stays valid when the vector grows.
template <typename T, int n>
oruBodeProbeRecord<T>& oruBodeFlogger<T, n>::find(int line, const char* comment)
{
    for (auto& record : records)
        if (record->line == line) return *record;
    auto record = std::make_unique<oruBodeProbeRecord<T>>();
    record->line = line;
    if (comment) record->comment = comment;
    record->current.allocate(takeLength);
    record->last.allocate(takeLength);
    record->position = -kPreRoll;
    records.push_back(std::move(record));
    return *records.back();
}

template <typename T, int n>
void oruBodeFlogger<T, n>::probe(T& sample, bool enabled, int line, const char* comment)
{
    if (!enabled) return;
    oruBodeProbeRecord<T>& record = find(line, comment);
    if (line == kReferenceLine) {
        if (record.position < 0) {
            sample = T(0);
        } else {
            sample = T(sweepAmplitude * std::sin(sweepPhase));
            sweepPhase += sweepStep;
            sweepStep *= sweepGrowth;
        }
    }
    // Runs after the reference sample has been replaced, so the reference record holds the
    // excitation itself.
    if (record.position >= 0) record.current.samples()[record.position] = sample;
    if (++record.position != takeLength) return;
    std::memcpy(record.last.samples(), record.current.samples(), sizeof(T) * size_t(takeLength));
    record.position = -kPreRoll;
    ++record.takes;
    if (line == kReferenceLine) endReferenceTake();
}

template <typename T, int n>
void oruBodeFlogger<T, n>::endReferenceTake()
{
    double deviation = 0.0;
    // Record 0 is left out as the reference, so the reference has to be the first line probed.
    // current is read because a probe called later in the same pass has not yet copied this take
    // to last.
    for (size_t i = 1; i < records.size(); ++i) {
        const T* s = records[i]->current.samples();
        double peak = 0.0, sum = 0.0;
        for (int k = 0; k < takeLength; ++k) {
            peak = std::max(peak, double(s[k]));
            sum += double(s[k]);
        }
        deviation = std::max(deviation, peak - sum / takeLength);
    }
    const double target = deviation == 0.0 ? 1.0 : 0.01 / deviation;
    // A higher target is approached by half the distance, a lower one taken at once. With silent
    // probes the target is 1, so 0.001 becomes 0.5005 and then 0.75025.
    sweepAmplitude = target >= sweepAmplitude ? (target + sweepAmplitude) / 2.0 : target;
    sweepPhase = 0.0;
    sweepStep = kStartStep;
    sweepGrowth = std::pow(22050.0, 1.0 / takeLength);
}

template <typename T, int n>
oruBodeResponse oruBodeFlogger<T, n>::response(int probe, int reference) const
{
    oruBodeResponse result;
    const int count = recordCount();
    if (probe < 0 || probe >= count || reference < 0 || reference >= count) return result;
    const int N = takeLength, half = N / 2;
    result.gain = std::make_unique<double[]>(size_t(half));
    result.phase = std::make_unique<double[]>(size_t(half));
    result.bins = half;

    FFTReal<double> fft(N);
    std::vector<double> work(static_cast<size_t>(N)), p(work.size()), r(work.size());
    const T* ps = records[size_t(probe)]->last.samples();
    const T* rs = records[size_t(reference)]->last.samples();
    for (int k = 0; k < N; ++k) work[size_t(k)] = double(ps[k]);
    fft.forward(work.data(), p.data());
    for (int k = 0; k < N; ++k) work[size_t(k)] = double(rs[k]);
    fft.forward(work.data(), r.data());

    double* gain = result.gain.get();
    double* phase = result.phase.get();
    for (int i = 0; i < half; ++i) {
        double reP, imP, reR, imR;
        readBin(p.data(), N, i, reP, imP);
        readBin(r.data(), N, i, reR, imR);
        const double mP = std::hypot(reP, imP) * 10000.0;
        double mR = std::hypot(reR, imR) * 10000.0;
        if (mR == 0.0) mR = double(0.0001f);
        const float ratio = float(mP / mR);
        gain[i] = ratio > 0.0f ? double(float(std::log(ratio) * 4.328f * 2.0f)) : double(kMinusInfinityDb);

        // The bound is 0.95 of a half turn: a jump of -3.0 from the previous bin gains a step, one
        // of -2.9 is left alone.
        double d = binPhase(reP, imP) - binPhase(reR, imR);
        const double prev = i == 0 ? 0.0 : phase[i - 1];
        while (d - prev > kUnwrapBound) d -= kHalfTurn;
        while (d - prev < -kUnwrapBound) d += kHalfTurn;
        phase[i] = d;
    }
    return result;
}

// The member definitions live in this source file, so another pair of sample type and n needs its
// own instantiation here to link.
template struct oruBodeProbeRecord<float>;
template struct oruBodeProbeRecord<double>;
template class oruBodeFlogger<float, 0>;
template class oruBodeFlogger<double, 1>;
