// The module panels' rules without a window: the knobs' whole-number rule, the tip texts, the
// compressor's bar, the level meter's learn, the three-channel selector, the cabinet's impulse
// list and the tuner's two displays.
#include "oruPanelRules.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "oruControlValue.h"
#include "utl_tuner_gui_display.h"

namespace {

bool g_ctrl = false;
bool ctrlHeld() { return g_ctrl; }

struct CtrlQuery {
    CtrlQuery() { oruControlValue::setCtrlKeyQuery(&ctrlHeld); }
    ~CtrlQuery()
    {
        oruControlValue::setCtrlKeyQuery(nullptr);
        g_ctrl = false;
    }
};

}  // namespace

// (range as the skin gives it, the knob's value as the user sees it, Ctrl) → the value sent.
TEST(PanelRules, KnobsSendWholeNumbersWhenLockedOrCtrlIsHeld)
{
    CtrlQuery query;
    struct Case {
        float skinMin, skinMax, value;
        bool ctrl;
        float sent;
    };
    const Case cases[] = {
        {0.0f, 10.0f, 3.7f, true, 3.0f},   {0.0f, 10.0f, 10.0f, true, 10.0f},
        {-2.5f, 2.5f, -0.4f, true, -1.0f},  // floor, not truncation
        {0.2f, 0.8f, 0.5f, true, 1.0f},     // the ceiling of the lower bound wins
        {0.0f, 10.0f, 3.7f, false, 3.7f},
    };
    for (const Case& c : cases) {
        oruControlValue knob;
        knob.setRangeValue(c.skinMin, c.skinMax, false);
        g_ctrl = false;
        knob.setValueOnly(c.value);
        g_ctrl = c.ctrl;
        EXPECT_FLOAT_EQ(oruKnobValue(knob), c.sent) << c.skinMin << ".." << c.skinMax << " at " << c.value;
    }
    // INTEGER_LOCKED counts as Ctrl held; the tuner's reference is whole whatever the knob says.
    oruControlValue locked;
    locked.setRangeValue(0.0f, 10.0f, false);
    locked.INTEGER_LOCKED = true;
    locked.setValueOnly(3.7f);
    EXPECT_FLOAT_EQ(oruKnobValue(locked), 3.0f);
    oruControlValue free;
    free.setRangeValue(400.0f, 480.0f, false);
    free.setValueOnly(440.5f);
    EXPECT_FLOAT_EQ(oruKnobValue(free, true), 440.0f);
}

// A skin range given high to low: the parameter runs from the skin's fMin to its fMax as the
// knob is turned up, with and without Ctrl.
TEST(PanelRules, AReversedKnobSendsItsSkinMinimumAtItsLowestPosition)
{
    CtrlQuery query;
    for (bool ctrl : {false, true}) {
        g_ctrl = ctrl;
        oruControlValue knob;
        knob.setRangeValue(10.0f, 0.0f, false);
        knob.fValue = knob.positionToValue(0.0f);  // the knob turned fully down
        EXPECT_FLOAT_EQ(oruKnobValue(knob), 10.0f) << ctrl;
        knob.fValue = knob.positionToValue(1.0f);  // fully up
        EXPECT_FLOAT_EQ(oruKnobValue(knob), 0.0f) << ctrl;
    }
}

TEST(PanelRules, TipTexts)
{
    EXPECT_EQ(oruEqBandTip(-3.0f, 499.6f), "-3.0 dB (500 Hz)");
    EXPECT_EQ(oruEqBandTip(12.04f, 115.0f), "12.0 dB (115 Hz)");
    const std::string shift = "\n(Press and hold SHIFT for greater precision.)";
    EXPECT_EQ(oruDelayTip(500.0f), "Delay: 500 ms (120 BPM)" + shift);
    EXPECT_EQ(oruDelayTip(333.0f), "Delay: 333 ms (180 BPM)" + shift);  // 180.18
    EXPECT_EQ(oruDelayTip(0.0f), "Delay: 0 ms (- BPM)" + shift);
    EXPECT_EQ(oruDelayTip(-5.0f), "Delay: -5 ms (- BPM)" + shift);
}

TEST(PanelRules, CompressorBarFillsWithTheReductionWhileActive)
{
    EXPECT_FLOAT_EQ(oruCompressorBarValue(-12.0f, true), 0.5f);
    EXPECT_FLOAT_EQ(oruCompressorBarValue(-24.0f, true), 1.0f);
    EXPECT_FLOAT_EQ(oruCompressorBarValue(0.0f, true), 0.0f);
    EXPECT_FLOAT_EQ(oruCompressorBarValue(-12.0f, false), 0.0f);
    // A gain of 0 reads as the most negative float: the bar goes past full (the control clamps).
    EXPECT_GE(oruCompressorBarValue(-FLT_MAX, true), 1.0f);
    EXPECT_FLOAT_EQ(oruCompressorBarValue(-INFINITY, true), 1.0f);
    EXPECT_FLOAT_EQ(oruCompressorBarValue(NAN, true), 0.0f);
}

TEST(PanelRules, LearnSetsTheLevelFor49TicksAndReleasesOnThe50th)
{
    oruLevelLearn learn;
    EXPECT_FALSE(learn.tick().setLevel);  // nothing runs
    learn.start();
    for (int tick = 1; tick <= 49; ++tick) {
        const oruLevelLearn::Step step = learn.tick();
        EXPECT_TRUE(step.setLevel) << tick;
        EXPECT_FALSE(step.release) << tick;
    }
    const oruLevelLearn::Step last = learn.tick();
    EXPECT_TRUE(last.release);
    EXPECT_FALSE(last.setLevel);
    EXPECT_FALSE(learn.running());
    const oruLevelLearn::Step after = learn.tick();
    EXPECT_FALSE(after.release || after.setLevel);
    // A cancel stops at once.
    learn.start();
    learn.tick();
    learn.cancel();
    EXPECT_FALSE(learn.tick().setLevel);
    // Peaks of −12 dB learn +12 dB, +40 dB learn −32 dB, silence (the lowest float) +32 dB.
    EXPECT_FLOAT_EQ(oruLevelLearn::levelFor(-12.0f), 12.0f);
    EXPECT_FLOAT_EQ(oruLevelLearn::levelFor(40.0f), -32.0f);
    EXPECT_FLOAT_EQ(oruLevelLearn::levelFor(-FLT_MAX), 32.0f);
}

TEST(PanelRules, SelectorPicksTheLowerStepAndSnapsToItsMiddle)
{
    EXPECT_EQ(oruSelectorChannel(1.7f, 0.0f, 2.0f), 1);
    EXPECT_EQ(oruSelectorChannel(2.9f, 0.0f, 2.0f), 2);
    EXPECT_EQ(oruSelectorChannel(0.0f, 0.0f, 2.0f), 0);
    EXPECT_EQ(oruSelectorChannel(3.5f, 0.0f, 4.0f), -1);  // a wider skin range: no channel
    EXPECT_FLOAT_EQ(oruSelectorPosition(1, true), 1.5f);
    EXPECT_FLOAT_EQ(oruSelectorPosition(1, false), 1.00001f);
}

namespace {

namespace fs = std::filesystem;

class ImpulseFolder : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string pattern = (fs::temp_directory_path() / "ostrana_impulsesXXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        root = pattern;
    }
    void TearDown() override { fs::remove_all(root); }  // links are removed, not followed
    void touch(const std::string& relative)
    {
        fs::create_directories((root / relative).parent_path());
        std::ofstream(root / relative) << "RIFF";
    }
    std::vector<std::string> labels(const std::string& folder)
    {
        std::vector<std::string> out;
        for (const oruImpulseEntry& e : oruListImpulses(folder)) out.push_back(e.label + "=" + e.relative);
        return out;
    }
    fs::path root;
};

}  // namespace

TEST_F(ImpulseFolder, EncodedFilesFirstFoldersJoinedAndPlainNamesKeepTheirExtension)
{
    touch("A.ewav");
    touch("C.wav");
    touch("sub/B.ewav");
    touch("notes.txt");
    touch(".hidden/H.ewav");
    touch("Other/D.WAV");  // from a system that writes upper-case extensions
    touch("Other/E.EWAV");
    EXPECT_EQ(labels(root.string()),
              (std::vector<std::string>{"A=A.ewav", ".hidden | H=.hidden/H.ewav", "Other | E=Other/E.EWAV",
                                        "sub | B=sub/B.ewav", "C.wav=C.wav", "Other | D.WAV=Other/D.WAV"}));
    EXPECT_EQ(labels(root.string() + "/"), labels(root.string()));
    EXPECT_TRUE(oruListImpulses((root / "missing").string()).empty());
    EXPECT_TRUE(oruListImpulses("").empty());
    EXPECT_EQ(oruImpulseLabel("a\\b.ewav"), "a | b");
}

TEST_F(ImpulseFolder, ALinkBackUpTheTreeIsListedOnceAndEndsAtOnce)
{
    touch("sub/B.ewav");
    touch("elsewhere/E.ewav");
    fs::create_directory_symlink(root, root / "sub" / "loop");           // a cycle
    fs::create_directory_symlink(root / "elsewhere", root / "linked");   // a second road to a folder
    const std::vector<std::string> listed = labels(root.string());
    EXPECT_EQ(listed, (std::vector<std::string>{"elsewhere | E=elsewhere/E.ewav", "sub | B=sub/B.ewav"}));
}

// --- the tuner's displays ---

namespace {

constexpr int kW = 200, kH = 100;  // the needle meter's picture
constexpr int kSW = 260, kSH = 70;  // the strobe's picture

struct TunerPictures {
    TunerPictures() : graph(kW, kH), graphBackground(kW, kH), strobe(kSW, kSH), strobeBackground(kSW, kSH)
    {
        graphBackground.fillRect(oruColour(230, 225, 210), {0, 0, kW, kH});
        graph.copyPixelsFrom(&graphBackground);
        strobeBackground.fillRect(oruColour(20, 20, 22), {0, 0, kSW, kSH});
        strobe.copyPixelsFrom(&strobeBackground);
    }
    oruTunerImages images() { return {&graph, &graphBackground, &strobe, &strobeBackground}; }
    // Pixels of the meter darker than its background.
    int needlePixels() const
    {
        int count = 0;
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) count += graph.rowPointer(y)[4 * x + 1] < 200;
        return count;
    }
    // The left edge of the first whole bar in the bars' row (a bar cut by the margin at
    // column 3 does not count), -1 when none.
    int firstBar() const
    {
        const auto lit = [this](int x) { return strobe.rowPointer(55)[4 * x + 2] > 100; };
        for (int x = 4; x < kSW - 3; ++x)
            if (lit(x) && !lit(x - 1)) return x;
        return -1;
    }
    oruBitmap graph, graphBackground, strobe, strobeBackground;
};

oruTunerReading reading(int note, float cents, float strength) { return {note, cents, strength}; }

}  // namespace

TEST(TunerDisplay, ScaleGeometry)
{
    float x = 0, y = 0;
    oruTunerScalePoint(0.0f, 90.0f, kW, kH, x, y);  // straight up from the pivot (100, 95)
    EXPECT_NEAR(x, 100.0f, 0.01f);
    EXPECT_NEAR(y, 5.0f, 0.01f);
    // +50 cents: −17.5 degrees (50 × 1.45 − 90), the point to the upper right.
    oruTunerScalePoint(50.0f, 90.0f, kW, kH, x, y);
    EXPECT_NEAR(x, 185.835f, 0.01f);
    EXPECT_NEAR(y, 67.938f, 0.01f);
    oruTunerScalePoint(-50.0f, 90.0f, kW, kH, x, y);
    EXPECT_NEAR(x, 14.165f, 0.01f);
}

TEST(TunerDisplay, TheFirstTickDrawsNoNeedleAndNoNameASteadyReadingDoes)
{
    TunerPictures p;
    oruTunerDisplayState state;
    int names = 0;
    const auto nameOf = [&names](int) {
        ++names;
        return std::string();
    };
    oruTunerTick(state, reading(48, 0.0f, 5.0f), p.images(), nameOf);
    EXPECT_EQ(p.needlePixels(), 0);
    EXPECT_EQ(names, 0) << "a name needs two ticks with a strength above 1.5";
    EXPECT_EQ(state.lastNote, 48);
    oruTunerTick(state, reading(48, 0.0f, 5.0f), p.images(), nameOf);
    EXPECT_GT(p.needlePixels(), 40);  // a needle of about 74 pixels at half strength
    EXPECT_EQ(names, 2) << "the meter and the strobe each show it";
    // The needle stands straight up: the column above the pivot is dark.
    EXPECT_LT(p.graph.rowPointer(50)[4 * 100 + 1], 200);
    // A jump of 60 cents: the meter's name (below 90) but not the strobe's (not below 50).
    names = 0;
    oruTunerTick(state, reading(48, 60.0f, 5.0f), p.images(), nameOf);
    EXPECT_EQ(names, 1);
}

TEST(TunerDisplay, SteadySharpMovesTheBarsRightAndFlatLeft)
{
    for (float cents : {10.0f, -10.0f}) {
        TunerPictures p;
        oruTunerDisplayState state;
        oruTunerTick(state, reading(40, cents, 5.0f), p.images(), nullptr);  // the first tick coasts
        std::vector<int> positions;
        for (int tick = 0; tick < 4; ++tick) {
            oruTunerTick(state, reading(40, cents, 5.0f), p.images(), nullptr);
            positions.push_back(p.firstBar());
        }
        for (size_t k = 1; k < positions.size(); ++k) {
            const int step = (positions[k] - positions[k - 1] + 60) % 60;  // the pattern repeats every 60
            EXPECT_EQ(step, cents > 0 ? 5 : 55) << cents << " tick " << k;
        }
    }
    // Without a reading the bars coast at an eighth of the last steady speed, scaled by its
    // strength over 1.5, in the dimmer colour.
    TunerPictures p;
    oruTunerDisplayState state;
    state.strobeCents = 12.0f;
    state.strobeStrength = 3.0f;
    state.strobePhase = -30.0f;
    oruTunerTick(state, reading(0, 0.0f, 0.0f), p.images(), nullptr);
    EXPECT_FLOAT_EQ(state.strobePhase, -30.0f + 12.0f * 0.125f * 0.5f * 3.0f / 1.5f);
    const int x = p.firstBar();
    ASSERT_GE(x, 0);
    EXPECT_EQ(p.strobe.getPixelColour(x, 55), kOruStrobeCoasting);
}

TEST(TunerDisplay, StrobePhaseWrapsAndBarsAreFifteenByTen)
{
    TunerPictures p;
    oruTunerDisplayState state;
    state.strobePhase = -121.0f;
    oruTunerTick(state, reading(0, 0.0f, 0.0f), p.images(), nullptr);
    EXPECT_FLOAT_EQ(state.strobePhase, -61.0f);
    state.strobePhase = 0.0f;
    state.strobeCents = 0.0f;
    oruTunerTick(state, reading(0, 0.0f, 0.0f), p.images(), nullptr);
    EXPECT_FLOAT_EQ(state.strobePhase, 0.0f);
    // Bars at 0, 60, 120 ...: columns x to x + 14 and rows 50 to 59, inside the three-pixel
    // margin.
    for (int y : {49, 50, 59, 60}) {
        const bool inBar = y >= 50 && y < 60;
        EXPECT_EQ(p.strobe.getPixelColour(60, y) == kOruStrobeCoasting, inBar) << y;
    }
    for (int x : {59, 60, 74, 75}) {
        const bool inBar = x >= 60 && x < 75;
        EXPECT_EQ(p.strobe.getPixelColour(x, 55) == kOruStrobeCoasting, inBar) << x;
    }
    EXPECT_NE(p.strobe.getPixelColour(2, 55), kOruStrobeCoasting);  // the margin stays clear
    EXPECT_EQ(p.strobe.getPixelColour(3, 55), kOruStrobeCoasting);
}

TEST(TunerDisplay, ANonNumberReadingCountsAsNone)
{
    TunerPictures p;
    oruTunerDisplayState state;
    oruTunerTick(state, reading(10, NAN, NAN), p.images(), nullptr);
    oruTunerTick(state, reading(10, 3.0f, 5.0f), p.images(), nullptr);
    EXPECT_TRUE(std::isfinite(state.smoothedCents));
    EXPECT_TRUE(std::isfinite(state.strobePhase));
}
