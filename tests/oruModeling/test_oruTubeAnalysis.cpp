// The tube editor's analyses without windows: the frequency-response sweep through a stage and
// the transfer view's ranges, units and figures.
#include "oruTubeAnalysis.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

namespace {

// A linear stage y = 0.5 x that notes which operation ran and what it was given.
struct LinearStage {
    orucTubeSettings settings{};
    int firstStageCalls = 0, stageCalls = 0, pushPullCalls = 0;
    // Turns false at the first call whose second input is not the exact negative of the first and
    // stays false, so one check after the sweep covers all its calls. It also stays true when no
    // pair call came, so the call counts have to be checked beside it.
    bool pairMirrored = true;
    double processFirstStage(double x, double w, int c)
    {
        ++firstStageCalls;
        EXPECT_EQ(w, 1.0);
        EXPECT_EQ(c, 0);
        return 0.5 * x;
    }
    double processStage(double x, double, int)
    {
        ++stageCalls;
        return 0.5 * x;
    }
    double processPushPull(double a, double b, double, int)
    {
        ++pushPullCalls;
        pairMirrored = pairMirrored && b == -a;
        return 0.5 * a;
    }
};

TEST(TubeBode, TheSweepTakesTheOperationOfTheWiringAndShowsOneCurveOfHalfTheTake)
{
    // The sweep calls the stage once per sample: twenty blocks of 32768 make 655360 calls,
    // although the records checked below count sixteen takes.
    constexpr long kSamples = 20L * 32768;
    struct Case {
        int schematic;
        bool shift;
        long first, later, pair;
    };
    const Case cases[] = {
        {0, false, 0, kSamples, 0},
        {0, true, kSamples, 0, 0},
        {2, false, 0, 0, kSamples},
        {3, true, 0, 0, kSamples},  // Shift changes nothing off a plate follower
    };
    for (const Case& c : cases) {
        // The stage is new for each case because its call counters would otherwise add up over the
        // cases.
        LinearStage stage;
        stage.settings.schematic = c.schematic;
        oruBodeRecorder recorder;
        oruRunBodeSweep(recorder, stage, c.shift);
        EXPECT_EQ(stage.firstStageCalls, c.first) << c.schematic;
        EXPECT_EQ(stage.stageCalls, c.later) << c.schematic;
        EXPECT_EQ(stage.pushPullCalls, c.pair) << c.schematic;
        EXPECT_TRUE(stage.pairMirrored);
        ASSERT_EQ(recorder.recordCount(), 2);
        EXPECT_EQ(recorder.record(0).takes, 16);
        EXPECT_EQ(recorder.record(1).takes, 16);
        EXPECT_EQ(recorder.record(1).line, 959);
        const auto curves = oruBodeCurves(recorder);
        // Two records give one curve: the reference in record 0 is what the stage's output is
        // measured against and gets no curve of its own.
        ASSERT_EQ(curves.size(), 1u);
        ASSERT_EQ(curves[0].bins, 16384);
        EXPECT_EQ(curves[0].gain[0], curves[0].gain[1]);
        EXPECT_EQ(curves[0].phase[0], curves[0].phase[1]);
        // Halving is -6.0206 dB by 20 log10, which the tolerance of 0.01 rejects. A scale of 8.656
        // times the natural logarithm gives -5.9999 and passes.
        for (int bin : {2, 100, 3000, 12000}) EXPECT_NEAR(curves[0].gain[size_t(bin)], -6.0, 0.01) << bin;
    }
}

TEST(TubeBode, ARealStageGivesFiniteCurvesAndLeavesTheRecordAlone)
{
    orucTubeSettings record;
    orucTube3<double, 1>::loadTubeDefaults(1, record);
    const orucTubeSettings before = record;
    auto recorder = oruTubeBodeRun(record, false);
    // Comparing the bytes rather than chosen fields catches a run that writes back to any setting
    // of the caller's record.
    EXPECT_EQ(std::memcmp(&before, &record, sizeof record), 0);
    const auto curves = oruBodeCurves(*recorder);
    ASSERT_EQ(curves.size(), 1u);
    // The bins lie 44100 / 32768 = 1.346 Hz apart, which puts bin 743 at 999.9 Hz. The assertions
    // stop at the first bad bin instead of reporting thousands.
    for (int i = 0; i < curves[0].bins; ++i) {
        ASSERT_TRUE(std::isfinite(curves[0].gain[size_t(i)])) << i;
        ASSERT_TRUE(std::isfinite(curves[0].phase[size_t(i)])) << i;
    }
    // The stage amplifies in its pass band (1 kHz is bin 743).
    EXPECT_GT(curves[0].gain[743], 0.0);
}

TEST(TubeBode, ARecorderWithTheReferenceAloneShowsNothing)
{
    oruBodeRecorder recorder;
    double x = 0.0;
    recorder.probe(x, true, -1, "");
    EXPECT_TRUE(oruBodeCurves(recorder).empty());
}

struct Transfer : ::testing::Test {
    using Tube = orucTube3<float, 0>;
    std::unique_ptr<Tube> stage = std::make_unique<Tube>();
    orucTubeSettings record{};
    void build(int type)
    {
        Tube::loadTubeDefaults(type, record);
        // The stage is computed from a copy, so the record that the tests read and pass to the
        // view keeps the loaded defaults whatever recompute does to its argument.
        orucTubeSettings copy = record;
        stage->recompute(48000.0f, copy);
    }
};

TEST_F(Transfer, APlateFollowerShowsItsOperatingPointAndFourFigures)
{
    build(1);
    const oruTransferView view = oruTubeTransferView(*stage, record, false);
    EXPECT_EQ(view.xUnit, "V");
    EXPECT_EQ(view.yUnit, "V (rel)");
    EXPECT_EQ(view.xMin, stage->gridMin);
    EXPECT_EQ(view.xMax, stage->gridMax);
    ASSERT_EQ(view.count, 4096);
    // The vertical range is the curve's own span plus a tenth of it on either side: a curve from
    // 50 to 250 would be shown from 30 to 270.
    const float lo = *std::min_element(view.curve, view.curve + 4096);
    const float hi = *std::max_element(view.curve, view.curve + 4096);
    EXPECT_FLOAT_EQ(view.yMin, lo - 0.1f * (hi - lo));
    EXPECT_FLOAT_EQ(view.yMax, hi + 0.1f * (hi - lo));
    ASSERT_EQ(view.figures.size(), 4u);
    EXPECT_EQ(view.figures[0].kind, 0);
    EXPECT_EQ(view.figures[0].text.rfind("Bias: ", 0), 0u) << view.figures[0].text;
    EXPECT_NE(view.figures[0].text.find(" mA"), std::string::npos);
    // The bias figure carries a position on the grid axis, the stage's computed bias shifted by
    // the record's adjustment, so moving either one moves the mark.
    EXPECT_FLOAT_EQ(view.figures[0].x, stage->operatingBias0 + record.biasAdjust.get());
    EXPECT_EQ(view.figures[1].kind, -1);
    EXPECT_EQ(view.figures[1].text.rfind("Voltage gain: ", 0), 0u);
    char mu[64];
    std::snprintf(mu, sizeof mu, "Tube has MU: %.2f", record.mu.get());
    EXPECT_EQ(view.figures[2].text, mu);
    EXPECT_EQ(view.figures[3].text.rfind("VPP: 250.00 Volt, Plate voltage: ", 0), 0u) << view.figures[3].text;
}

TEST_F(Transfer, AStageWithoutGainPrintsTheLowestDecibels)
{
    build(1);
    // Set after build, which would otherwise compute the stage again. The logarithm of 0 is minus
    // infinity; the text must show the lowest finite float instead.
    stage->referenceGain = 0.0f;
    const oruTransferView view = oruTubeTransferView(*stage, record, false);
    EXPECT_NE(view.figures[1].text.find("(-340282346638528859811704183484516925440.00 dB)"), std::string::npos)
        << view.figures[1].text;
}

TEST_F(Transfer, APentodeOutputStageShowsTheBiasOnlyWhileLogging)
{
    build(15);  // EL34, push-pull by default
    // The figures checked below belong to this wiring, so the test stops here if the defaults of
    // the type select another one.
    ASSERT_EQ(record.schematic.get(), 2);
    const oruTransferView quiet = oruTubeTransferView(*stage, record, false);
    EXPECT_EQ(quiet.yUnit, " ");
    ASSERT_EQ(quiet.figures.size(), 1u);
    EXPECT_EQ(quiet.figures[0].text.rfind("Tube has MU: ", 0), 0u);
    const oruTransferView logged = oruTubeTransferView(*stage, record, true);
    EXPECT_EQ(logged.yUnit, "A");
    // Logging puts the bias in front, which moves the MU figure from index 0 to 1 with its text
    // unchanged.
    ASSERT_EQ(logged.figures.size(), 2u);
    EXPECT_EQ(logged.figures[0].kind, 0);
    EXPECT_EQ(logged.figures[1].text, quiet.figures[0].text);
}

} // namespace
