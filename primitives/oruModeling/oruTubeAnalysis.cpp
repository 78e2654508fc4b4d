/*
 * Sweeps a stage built from a copy of the settings and turns the recording into response curves,
 * and separately describes the transfer curve of a stage the caller has already recomputed. The
 * sweep's recorder is the input of oruBodeCurves. The transfer view points into the stage's own
 * table, so the stage must outlive the view and not be recomputed while it is in use.
 */
#include "oruTubeAnalysis.h"

#include <algorithm>
#include <cstdio>

#include "oruCrackers.h"

std::unique_ptr<oruBodeRecorder> oruTubeBodeRun(const orucTubeSettings& record, bool firstStage)
{
    auto recorder = std::make_unique<oruBodeRecorder>();
    auto stage = std::make_unique<orucTube3<double, 1>>();  // tables are large: not on the stack
    orucTubeSettings copy = record;  // the stage may repair its record; the editor's stays as it is
    stage->recompute(kOruBodeRateHz, copy);
    oruRunBodeSweep(*recorder, *stage, firstStage);
    return recorder;
}

std::vector<oruBodeResponse> oruBodeCurves(const oruBodeRecorder& recorder)
{
    std::vector<oruBodeResponse> curves;
    for (int i = 1; i < recorder.recordCount(); ++i) {
        oruBodeResponse r = recorder.response(i, 0);
        // Skipped probes leave no gap, so a curve's index can be lower than its record's.
        if (!r.gain) continue;
        // A response of one bin has no bin 1 to copy and keeps its own value.
        if (r.bins > 1) {
            r.gain[0] = r.gain[1];
            r.phase[0] = r.phase[1];
        }
        curves.push_back(std::move(r));
    }
    return curves;
}

namespace {

// Patterns with one placeholder ignore b; text beyond 159 characters is cut.
std::string format(const char* pattern, double a, double b = 0.0)
{
    char text[160];
    std::snprintf(text, sizeof text, pattern, a, b);
    return text;
}

} // namespace

oruTransferView oruTubeTransferView(const orucTube3<float, 0>& stage, const orucTubeSettings& record, bool logging)
{
    using Tube = orucTube3<float, 0>;
    oruTransferView view;
    view.count = Tube::kRowPoints;
    view.curve = stage.table.rowData(0);
    const float bias = oruCheckFloat(stage.settings.biasAdjust.raw()) + stage.operatingBias0;
    const float biasLevel = view.curve ? stage.table.lookup(bias, 0) : 0.0f;
    float lo = 0.0f, hi = 0.0f;
    if (view.curve) {
        lo = *std::min_element(view.curve, view.curve + view.count);
        hi = *std::max_element(view.curve, view.curve + view.count);
    } else {
        // Without a table the count is 0, so that nobody walks the null curve.
        view.count = 0;
    }
    view.xUnit = "V";
    view.yUnit = Tube::isTriodeType(stage.settings.tubeType.get()) ? "V (rel)" : (logging ? "A" : " ");
    view.xMin = stage.gridMin;
    view.xMax = stage.gridMax;
    const float margin = 0.1f;
    // A curve from 0 to 200 is framed from -20 to 220; a flat one gets equal limits.
    view.yMin = lo - margin * (hi - lo);
    view.yMax = hi + margin * (hi - lo);

    const float idle = stage.operatingCurrent0;
    const oruTransferFigure biasMarker{bias, biasLevel,
                                       format("Bias: %.2f Volt, Idle current: %.3f mA", bias, idle * 1000.0), 0};
    const oruTransferFigure muLine{0.0f, 0.0f, format("Tube has MU: %.2f", oruCheckFloat(record.mu.raw())), -1};
    if (record.schematic.get() == 0) {
        const float gain = stage.referenceGain;
        // A gain of 10 gives 2.3026 * 8.656 = 19.93 dB. Zero or less has no logarithm and takes
        // the lowest float.
        const float gainDb = gain > 0.0f ? std::log(gain) * 4.328f * 2.0f : -3.4028235e38f;
        const float supply = oruCheckFloat(record.supplyVolt.raw());
        const float plateLoad = oruCheckFloat(record.plateLoadKOhm.raw());
        view.figures.push_back(biasMarker);
        view.figures.push_back({0.0f, 0.0f, format("Voltage gain: %.2f (%.2f dB)", gain, gainDb), -1});
        view.figures.push_back(muLine);
        // Load in kOhm times 1000 times amperes: 300 V, 100 kOhm and 1 mA leave 200 V at the
        // plate.
        view.figures.push_back({0.0f, 0.0f,
                                format("VPP: %.2f Volt, Plate voltage: %.2f Volt", supply,
                                       supply - plateLoad * 1000.0f * idle),
                                -1});
    } else {
        if (logging) view.figures.push_back(biasMarker);
        view.figures.push_back(muLine);
    }
    return view;
}
