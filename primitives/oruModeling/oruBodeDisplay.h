#pragma once
// The numeric core of the Bode presenter's comparison display: the level and phase of a program
// probe against a reference probe (from their spectra), a simulator curve resampled onto the
// same bins, the level difference and its weighted mean, and the responses of the three design
// filters. The presenter draws what this computes; nothing here draws.
//
// Levels are in the engine's dB (8.656 · ln of a ratio), phases in radians, unwrapped in
// half-turn steps. Bin k of an N-point transform stands for k · fs / N Hz (single precision).
//
// GUI thread. An update allocates its buffers afresh; nothing is cached between updates.
#include <cstdint>
#include <string>
#include <vector>

#include "oruBodeDesign.h"
#include "oruSimulatorImport.h"

// One program probe: samples at the presenter's sample rate.
struct oruProbeCurve {
    std::vector<double> samples;
    std::string name;  // as shown in the probe lists
    std::string unit;
    float upperValue = 0.0f;
};

// Level of a single-precision ratio: 8.656 · ln r, or the most negative float when r ≤ 0.
float oruBodeRatioToDb(float ratio);
// atan(a / b) in single precision; ±1.5707963 when b is 0.
float oruBodePhaseOf(float a, float b);
// Phase of bin 1 against the reference, unwrapped in steps of 3.1415925 towards `previous`.
float oruBodePhaseDifference(float im1, float re1, float imR, float reR, float previous);
// Smooths a level curve in place: each value becomes the mean, summed in single precision, of
// the original values at k − h .. k + h − 1 inside the curve, h = floor(k / 5) + 5.
void oruBodeSmooth(std::vector<double>& level);
// The level of `curve` at each of `bins` bins of width fs / N: that of its first point (in
// stored order) at or above the bin's frequency, 0 where no point reaches it.
std::vector<double> oruBodeResample(const oruSimulatorCurve& curve, int bins, float sampleRateHz, int pointCount);

// What one update is asked to show.
struct oruBodeDisplayRequest {
    const std::vector<oruProbeCurve>* probes = nullptr;
    const std::vector<oruSimulatorCurve>* simulatorCurves = nullptr;
    int pointCount = 0;            // N, samples per probe used
    float sampleRateHz = 44100.0f;
    int referenceIndex = -1;       // selections; -1 for none
    int probe1Index = -1;
    int probe2Index = -1;
    bool smooth = false;
    int displayMode = 0;           // 0, 1 or 2 (design)
    bool integrate[3] = {};        // filter k acts on probe 1 instead of being drawn
};

// Graph slots: 0..2 on the left axis but slot 1 outside the difference modes (right axis,
// phase); 3..5 the filter responses in the design mode.
inline constexpr int kOruBodeSlots = 6;

struct oruBodeDisplayResult {
    bool valid = false;          // false: nothing to show, every slot hidden
    std::string problem;         // why not, for the log
    int bins = 0;                // N / 2
    std::vector<double> slot[kOruBodeSlots];
    bool shown[kOruBodeSlots] = {};
    bool rightAxis[kOruBodeSlots] = {};
    uint8_t colour[kOruBodeSlots][3] = {};
    double leftMin = 0.0, leftMax = 0.0;    // vertical range of the left axis
    double rightMin = 0.0, rightMax = 0.0;  // of the right axis (phase), when shown
    bool hasMean = false;                   // a weighted mean exists (difference modes)
    double mean = 0.0;
    // The work curves behind the slots.
    std::vector<double> probe1Level, probe1Phase, probe2Level, difference, zeroLine, meanLine;
    std::vector<double> filterResponse[3];  // design mode, filters not integrated
};

// Checks the request: at least one probe, valid reference and probe 1 selections, N a power of
// two of at least 4 and both probes holding at least N samples. Empty when it is usable.
std::string oruBodeRequestProblem(const oruBodeDisplayRequest& request);

// Computes one update. `filters` must have been set up (oruBodeDesignFilters::setUp) from
// `design`; their history is used and changed.
oruBodeDisplayResult oruBodeCompute(const oruBodeDisplayRequest& request, const oruBodeRemembered& design,
                                    oruBodeDesignFilters& filters);
