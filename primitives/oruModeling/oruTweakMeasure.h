#pragma once
// The measurement core of the tweak dialog's tools: pure functions of a module (and their
// settings) that send a test signal through the live module and return curves and ranges,
// for the dialogs to plot.
//
// Every measurement holds the engine's audio back for its whole run (doSkipProcessing ...
// dontSkipProcessing: the engine outputs silence meanwhile) and takes the chain lock only around
// its processing calls. The module's state is neither saved nor restored. A module that is not
// prepared, or that runs below 1000 Hz, is not measured: the result is empty. Output samples
// that are not finite count as 0, with a warning.
//
// Threads: GUI thread; allocates (buffers and the FFT are made per measurement).
#include <string>
#include <vector>

#include "oruDecibel.h"

class II_miscCoreAccess;

// Length of the measurement block and of its transform.
inline constexpr int kOruMeasureLength = 8192;
// Frames of silence fed before and after the probe; also the processing block.
inline constexpr int kOruMeasureBlock = 1024;

// The analysis window of the measurement tools: a Hann window over n floats,
// w[i] = 0.5 - 0.5 cos(2 pi i / (n - 1)), applied by multiplication.
class orucFftWindow {
public:
    explicit orucFftWindow(int n);
    void apply(float* block) const;
    const std::vector<float>& values() const { return m_values; }

private:
    std::vector<float> m_values;
};

// One frequency-response measurement: point k of each curve stands for k * sampleRate / 8192 Hz.
struct oruFrequencyResponse {
    float sampleRate = 0.0f;    // the module's rate, Hz (4x the stream's in the double engine)
    std::vector<float> db;      // 4096 magnitudes, dB; kOruSilenceDb (-FLT_MAX) where none
    std::vector<float> phase;   // 4096 unwrapped phases, radians
    float lowestPhase = 0.0f;   // running extremes, each starting at 0
    float highestPhase = 0.0f;
    float highestDb = 0.0f;
    int nonFiniteSamples = 0;   // output samples replaced by 0

    bool empty() const { return db.empty(); }
    // The plot's ranges: dB from highestDb - 64 to + 1, phase from lowest - 1 to highest + 1.
    float dbMin() const { return highestDb - 64.0f; }
    float dbMax() const { return highestDb + 1.0f; }
    float phaseMin() const { return lowestPhase - 1.0f; }
    float phaseMax() const { return highestPhase + 1.0f; }
};

// Sends an impulse of 0.01 at frame 4096 of an 8192-frame stereo probe through the module
// (1024 silent frames before and after, blocks of 1024), folds the output to mono, windows and
// transforms it, and returns magnitude (100 |X(k)| in dB) and phase (one-argument arctangent,
// unwrapped by 3.1415925 wherever a step exceeds 3 pi / 4) for bins 0 to 4095.
oruFrequencyResponse oruMeasureFrequencyResponse(II_miscCoreAccess& core);

// The curves of a spectrum in the FFT's packed layout (real parts at 0..N/2, the negated
// imaginary part of bin k at N/2 + k), as the measurement computes them.
void oruFrequencyCurves(const float* packed, oruFrequencyResponse& out);

// The impulse-response view: the frequency response with its magnitudes moved down so that a
// peak above 0 dB sits at 0 dB (a response wholly below 0 dB keeps its level). `shiftDb` is
// what was added to every magnitude.
struct oruImpulseResponseView : oruFrequencyResponse {
    float shiftDb = 0.0f;
};
oruImpulseResponseView oruMeasureImpulseResponseView(II_miscCoreAccess& core);

// The level below which the ends of a captured impulse response are cut: -48 dB on the
// system's dB scale, exp(-48 / 8.656).
float oruImpulseTrimThreshold();

// One captured impulse response for export: interleaved stereo floats, normalised to a peak of
// 1 and trimmed at both ends where the mono fold stays below oruImpulseTrimThreshold().
struct oruImpulseCapture {
    bool measured = false;        // false: the module could not be measured (nothing to save)
    int sampleRate = 0;           // the module's rate truncated (4x the stream's in the double engine)
    int blocks = 0;               // blocks of 1024 frames per pass: ceil(rate / 1024)
    int frames = 0;               // frames kept
    std::vector<float> samples;   // 2 x frames, left then right per frame
    int nonFiniteSamples = 0;     // output samples replaced by 0
};

// Settles the module on `blocks` blocks of silence, then sends a full-scale impulse at frame
// 100 through `blocks` more (the engine's audio held back meanwhile; the chain lock only
// around the processing calls, the hold released before the lock), then normalises and trims.
oruImpulseCapture oruCaptureImpulseResponse(II_miscCoreAccess& core);

// How writing an impulse response ended.
enum class oruIrWriteResult {
    Written,         // the file holds the capture
    CannotCreate,    // no file could be made there; an existing file is untouched
    WriteFailed,     // the samples did not all reach the disk; an existing file is untouched
};

// Writes the capture as a stereo 32-bit float RIFF WAVE file at `path` (UTF-8). The file is written
// beside the target under a temporary name, read back, and only then renamed over the target,
// so a failed write never leaves a broken file nor loses the one that was there. Failures are
// logged as errors. GUI thread (file IO).
oruIrWriteResult oruWriteImpulseResponse(const std::string& path, const oruImpulseCapture& capture);
