#pragma once
// oruBodeFlogger: records the signal at chosen points (probes) of a signal path during a
// measurement run and turns the recordings into frequency responses.
//
// The caller passes every sample that crosses a probe point through probe(), keyed by the source
// line of the call site. Line -1 is the reference: instead of recording the caller's signal it
// generates the excitation, a logarithmic sine sweep from 1 Hz to just under 22050 Hz at a
// 44100 Hz rate, preceded by 8192 samples of silence and repeated in takes of 32768 samples. At
// the end of each reference take the sweep's level moves towards a peak-to-mean deviation of
// 0.01 at the other probes. After the run, response() gives the gain (dB) and phase (radians)
// of a probe relative to another record, bin by bin, from real FFTs of their last complete
// takes.
//
// Every record cycles through 8192 pre-roll calls and 32768 recorded calls (40960 calls a take).
// A probe whose record is created in the same pass as the reference stays aligned with it: its
// k-th recorded sample is the response to the reference's k-th.
//
// Conventions: 6.283 stands for 2*pi (so a step of 6.283 / 44100 per sample is 1 Hz); decibels
// are ln(ratio) * 8.656 in single precision; a ratio of 0 or less gives -3.4028235e38 dB.
//
// Threads: one thread (the GUI thread) creates, feeds, queries and destroys a recorder.
// probe() never allocates except when a line is seen for the first time (its record's two
// buffers are made once); response() allocates its result and its transform.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "orucSampleBuffer.h"

// One probe line's recording.
template <typename T>
struct oruBodeProbeRecord {
    int line = -1;                   // key: the caller's source line; -1 = reference
    std::string comment;             // text given with the first call for this line
    orucSampleBuffer<T> current;     // the take being recorded, takeLength samples
    orucSampleBuffer<T> last;        // the last complete take, takeLength samples
    int takes = 0;                   // completed takes
    int position = -8192;            // next sample's index in the take; negative in the pre-roll

    // "Reference" for a negative line, "Probe at line: <line>" otherwise, followed by
    // " (<comment>)" when there is a comment.
    std::string displayName() const;
};

// Gain (dB) and phase (radians) of one probe, takeLength / 2 bins each; both null when the
// indices asked for are not records of the recorder.
struct oruBodeResponse {
    std::unique_ptr<double[]> gain;
    std::unique_ptr<double[]> phase;
    int bins = 0;  // number of values in each array (0 when null)
};

template <typename T, int n>
class oruBodeFlogger {
public:
    static constexpr int kTakeLength = 32768;    // N: samples recorded per take
    static constexpr int kPreRoll = 8192;        // calls before each recorded take
    static constexpr int kReferenceLine = -1;
    static constexpr double kStartStep = 6.283 / 44100.0;  // 1 Hz at 44100 Hz
    static constexpr double kStartAmplitude = 0.001;
    static constexpr float kMinusInfinityDb = -3.4028235e38f;
    // Largest step between neighbouring unwrapped phase values (radians).
    static constexpr double kUnwrapBound = 2.984512877464294;

    oruBodeFlogger();
    virtual ~oruBodeFlogger();
    oruBodeFlogger(const oruBodeFlogger&) = delete;
    oruBodeFlogger& operator=(const oruBodeFlogger&) = delete;

    // Hands one sample at one probe point to the recorder. A disabled call does nothing. For the
    // reference line (-1) the sample is replaced by the excitation; any other line records it
    // unchanged. The first enabled call of a line creates its record, taking `comment` (null:
    // none); later calls ignore the comment. Allocates only when it creates a record.
    void probe(T& sample, bool enabled, int line, const char* comment);

    // Gain and phase of record `probe` against record `reference` from their last complete takes.
    // Both arrays are null when either index is not a record index.
    oruBodeResponse response(int probe, int reference) const;

    // Bin i (0 <= i < length / 2) of a packed real spectrum made by FFTReal::forward: the real
    // part is spectrum[i], the imaginary part -spectrum[length / 2 + i] (0 for bin 0).
    static void readBin(const double* spectrum, int length, int i, double& re, double& im)
    {
        re = spectrum[i];
        im = i == 0 ? 0.0 : -spectrum[length / 2 + i];
    }

    int recordCount() const { return int(records.size()); }
    const oruBodeProbeRecord<T>& record(int index) const { return *records[size_t(index)]; }
    int getTakeLength() const { return takeLength; }
    double getSweepAmplitude() const { return sweepAmplitude; }

    // Circuit-simulator exports to be shown together with the probes; nothing fills it yet.
    std::vector<std::string> importFiles;

private:
    oruBodeProbeRecord<T>& find(int line, const char* comment);
    void endReferenceTake();

    std::vector<std::unique_ptr<oruBodeProbeRecord<T>>> records;  // in order of first use
    int takeLength = kTakeLength;
    double sweepPhase = 0.0;       // radians
    double sweepStep = kStartStep; // radians per sample
    double sweepGrowth;            // factor on sweepStep after every generated sample
    double sweepAmplitude = kStartAmplitude;  // peak level of the excitation
};

extern template class oruBodeFlogger<float, 0>;
extern template class oruBodeFlogger<double, 1>;
