#pragma once
// The tube stage editor's analyses, window-free: the frequency-response sweep through a private
// stage and the figures of its transfer curve. The editor (TweakModuleTubeV2) shows what these
// compute; tests and benchmarks run them without windows.
//
// Threads: GUI thread (or any one thread); the stages are private, nothing is locked.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "oruBodeFlogger.h"
#include "orucTube3.h"

using oruBodeRecorder = oruBodeFlogger<double, 1>;

inline constexpr int kOruBodeProbeLine = 959;  // the stage output's probe line
inline constexpr int kOruBodeTakes = 20;       // the run lasts 20 takes' worth of samples
inline constexpr float kOruBodeRateHz = 44100.0f;
inline constexpr const char* kOruBodeTitle = "Bode (frequency response)";

// Drives `stage` with the recorder's sweep for kOruBodeTakes * takeLength samples: the reference
// before and probe line 959 after every sample. A plate follower (the stage's copy of
// `schematic` is 0) runs through processFirstStage when `firstStage`, else through processStage
// (its input flushed to 0 below 2^-1021); any other wiring runs processPushPull on (x, -x).
// Supply weight 1, channel 0. `Stage` offers settings.schematic and the three operations.
template <typename Stage>
void oruRunBodeSweep(oruBodeRecorder& recorder, Stage& stage, bool firstStage)
{
    const long total = long(kOruBodeTakes) * recorder.getTakeLength();
    const bool plateFollower = stage.settings.schematic.get() == 0;
    for (long i = 0; i < total; ++i) {
        double x = 0.0;
        recorder.probe(x, true, oruBodeRecorder::kReferenceLine, "");
        double y;
        if (plateFollower) {
            if (firstStage) {
                y = stage.processFirstStage(x, 1.0, 0);
            } else {
                uint64_t bits;
                std::memcpy(&bits, &x, sizeof bits);
                if (((bits >> 52) & 0x7FEu) == 0) x = 0.0;  // upper ten exponent bits zero
                y = stage.processStage(x, 1.0, 0);
            }
        } else {
            y = stage.processPushPull(x, -x, 1.0, 0);
        }
        recorder.probe(y, true, kOruBodeProbeLine, "");
    }
}

// Builds a private double-precision stage from a copy of `record` at 44100 Hz, runs the sweep
// through it and returns the recorder (two records: the reference and the stage output).
std::unique_ptr<oruBodeRecorder> oruTubeBodeRun(const orucTubeSettings& record, bool firstStage);

// What the Bode analysis shows: one gain/phase pair per probe (the reference, record 0, is
// skipped), with bin 0 taking bin 1's values. A probe whose response is empty gives nothing.
std::vector<oruBodeResponse> oruBodeCurves(const oruBodeRecorder& recorder);

// One figure on the transfer curve: kind 0 a marker at (x, y), kind -1 a text line only.
struct oruTransferFigure {
    float x = 0.0f, y = 0.0f;
    std::string text;
    int kind = -1;
};

// The transfer window's content for a private single-precision stage recomputed from the
// editor's record: the stage's row-0 table over its grid range, framed 10 % above and below,
// with the operating point and figures chosen by the record's topology.
struct oruTransferView {
    std::string xUnit, yUnit;
    float xMin = 0.0f, xMax = 0.0f, yMin = 0.0f, yMax = 0.0f;
    const float* curve = nullptr;  // the stage's table row 0 (belongs to the stage)
    int count = 0;
    std::vector<oruTransferFigure> figures;
};
// `record` is the editor's record (its values pass the number check, which logs); `logging`
// is whether the session log is switched on.
oruTransferView oruTubeTransferView(const orucTube3<float, 0>& stage, const orucTubeSettings& record, bool logging);
