#pragma once
// The measurement core of the tweak dialog's tools: pure functions of a module (and their
// settings) that send a test signal through the live module and return curves and ranges,
// for the dialogs to plot.
//
// Every measurement holds the engine's audio back for its whole run (fadeOutAndSkipProcessing ...
// dontSkipProcessing: the engine's output fades out over 5 ms, then stays silent, and fades back
// in afterwards) and takes the chain lock only around its processing calls. The module's state is neither saved nor restored. A module that is not
// prepared, or that runs below 1000 Hz, is not measured: the result is empty. Output samples
// that are not finite count as 0, with a warning.
//
// Threads: GUI thread; allocates (buffers and the FFT are made per measurement).
#include <string>
#include <vector>

#include "oruDecibel.h"

class II_miscCoreAccess;
template <typename T, int n>
class orucTube3;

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
// The share of a captured response's energy (the mono fold's) that the trailing trim may drop:
// the tail after the last frame at oruImpulseTrimThreshold() is kept up to where what follows
// holds less than this (1e-6, -60 dB).
float oruImpulseTailEnergy();

// One captured impulse response for export: interleaved stereo floats, normalised to a peak of
// 1 and trimmed: in front up to the first frame whose mono fold reaches
// oruImpulseTrimThreshold(), behind from where the rest holds less than oruImpulseTailEnergy()
// of the energy (never before the last frame at the threshold).
struct oruImpulseCapture {
    bool measured = false;        // false: the module could not be measured (nothing to save)
    int sampleRate = 0;           // the module's rate truncated (4x the stream's in the double engine)
    int blocks = 0;               // blocks of 1024 frames per pass: ceil(rate / 1024)
    int frames = 0;               // frames kept
    std::vector<float> samples;   // 2 x frames, left then right per frame
    int nonFiniteSamples = 0;     // output samples replaced by 0
};

// Settles the module on `blocks` blocks of silence (and on, up to three seconds, until a block
// comes out quiet, as the view does), then sends an impulse of the view's level (0.01, -40 dB)
// at frame 100 through `blocks` more (the engine's audio held back meanwhile; the chain lock
// only around the processing calls, the hold released before the lock), then normalises and
// trims. At that level the amplifiers and the speaker stage answer linearly, so the file holds
// the response the view shows; a full-scale impulse would drive them into clipping.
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

// ---- Harmonic distortion analysis.

// The settings of one harmonic distortion measurement.
struct oruThdSettings {
    float frequencyHz = 150.0f;  // the test sine
    float levelDb = 0.0f;        // its peak level (0 dB = 1.0; kOruSilenceDb = silence)
    int harmonics = 6;           // harmonics marked, the fundamental included (1..12)
};

// One harmonic's marker: where it stands and what it says.
struct oruThdMarker {
    float xHz = 0.0f;     // h times the test frequency
    float levelDb = 0.0f; // the strongest of its six bins, relative to the strongest bin
    std::string text;     // "Fundamental (1000 Hz) 0.0 dB", "2nd, even, (2000 Hz) -25.9 dB", ...
};

// One harmonic distortion measurement: point k of the curve stands for k * sampleRate / 8192 Hz.
struct oruThdAnalysis {
    float sampleRate = 0.0f;           // the module's rate, Hz
    float alinearityX = 2.0f;          // the x warp the plot takes: ln(rate / 2) - ln(f), at least 2
    std::vector<float> levels;         // 4096 levels, dB relative to the strongest bin in the band
    std::vector<oruThdMarker> markers; // the fundamental and the harmonics above -199 dB
    int nonFiniteSamples = 0;          // output samples replaced by 0

    bool empty() const { return levels.empty(); }
};

// The x warp of the spectrum plot for a test frequency: ln(rate * 0.5) - ln(f) in single
// precision, or 2 when that is not above 2.
float oruThdAlinearity(float sampleRate, float frequencyHz);
// The text of harmonic h's marker (h 1..12) at `frequencyHz` (truncated) and `levelDb`.
std::string oruThdMarkerText(int harmonic, float frequencyHz, float levelDb);
// Turns a windowed 8192-point spectrum in the FFT's packed layout into the plotted levels and
// markers (the band limit at -400 dB, normalisation to the strongest bin, the harmonic search).
void oruThdCurves(const float* packed, float sampleRate, const oruThdSettings& settings, oruThdAnalysis& out);

// Sends 8192 frames of a sine (made in single precision) through the module in one stereo call,
// between 1024 silent frames before and after, folds the output to mono, windows and
// transforms it, and returns its spectrum relative to the strongest bin with the harmonic
// markers.
oruThdAnalysis oruMeasureHarmonicDistortion(II_miscCoreAccess& core, const oruThdSettings& settings);

// ---- Oscilloscope and transient response: a test signal through the module, or through one
// single-precision tube stage, drawn against time.

// The settings of one oscilloscope measurement.
struct oruScopeSettings {
    float frequencyHz = 300.0f;  // the test sine
    float levelDb = 0.0f;        // its peak level (0 dB = 1.0)
    float periods = 4.0f;        // whole periods sent
};

// The settings of one transient measurement.
struct oruTransientSettings {
    float frequencyHz = 300.0f;   // the burst's sine
    float peakDb = 0.0f;          // its starting peak level (0 dB = 1.0)
    float halfLifeMs = 100.0f;    // the time in which its amplitude halves
    float windowMs = 1000.0f;     // the analysed window; the burst starts at a quarter of it
};

// One trace pair: point i of each curve stands for i * 1000 / sampleRate ms.
struct oruScopeTrace {
    float sampleRate = 0.0f;      // the module's rate, Hz
    float durationMs = 0.0f;      // the x range: frames * 1000 / sampleRate
    std::vector<float> output;    // what the module (or stage) made of the input
    std::vector<float> input;     // the test signal
    float outputPeak = 0.0f;      // largest |output|, |input|
    float inputPeak = 0.0f;
    int nonFiniteSamples = 0;     // output samples replaced by 0

    bool empty() const { return output.empty(); }
    int frames() const { return int(output.size()); }
    // The y ranges of the plot: +-1.5 times the curve's peak, or +-1 when that range is empty.
    float outputLow() const;
    float outputHigh() const;
    float inputLow() const;
    float inputHigh() const;
};

// The test signals, in single precision as the tools make them. The sine: `frames` samples of
// amplitude e^(level / 8.656) (0 for kOruSilenceDb) with the phase accumulated as a float.
std::vector<float> oruScopeSine(float sampleRate, const oruScopeSettings& settings);
// The burst: silence while i < frames / 4 (as floats), then a sine from phase 0 whose amplitude
// halves every halfLifeMs.
std::vector<float> oruTransientBurst(float sampleRate, const oruTransientSettings& settings);

// Oscilloscope: P periods of the sine, N = trunc(P * rate / f) frames. With `tube` null the
// module runs it (audio held back, one channel: 1024 silent frames, N frames in one call, 1024
// silent frames, all under one chain lock); with a stage, only the module's rate is asked and
// the stage runs it through processTubeBlock after a settling second.
oruScopeTrace oruMeasureOscilloscope(II_miscCoreAccess& core, orucTube3<float, 0>* tube,
                                     const oruScopeSettings& settings);
// Transient response: the same road with the burst, N = trunc(window * rate / 1000) frames.
oruScopeTrace oruMeasureTransient(II_miscCoreAccess& core, orucTube3<float, 0>* tube,
                                  const oruTransientSettings& settings);

// The same two measurements on a stage alone, at the rate of the module it belongs to (asked by
// the caller): the engine is not touched.
oruScopeTrace oruMeasureOscilloscope(float sampleRate, orucTube3<float, 0>& tube, const oruScopeSettings& settings);
oruScopeTrace oruMeasureTransient(float sampleRate, orucTube3<float, 0>& tube, const oruTransientSettings& settings);

// Runs `count` samples through one tube stage in place, by the stage's kind: 0 the first-stage
// path, 2 the push-pull pair on the sample and its negation (first table row, the stage's DC
// latch, coupling and output filters), 3 the single-tube output path followed by a 30 Hz
// high-pass shared by the whole process, any other kind passes the samples unchanged. With
// `samples` null, `count` zeros are run through and dropped after the shared high-pass was
// set up at the stage's rate (30 Hz, Q 0.5); its history carries over between calls.
// GUI thread only (the shared filter has no lock).
void processTubeBlock(orucTube3<float, 0>* stage, float* samples, int count);
