// The Bode presenter as a developer meets it, with the real skin under Xvfb: the first window
// of a run, the "debugbuttons" switch and its "Import..." button, a program probe beside an
// imported simulator curve of the same RC low-pass in the three display modes (pixels of the
// imported curve's colour along its path), the remembered settings, the code texts, and the
// probes of a real Bode run of a tube stage. Screenshots are kept for a person.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/notebook.h>
#include <wx/radiobox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "oruBitmap.h"
#include "oruControlValue.h"
#include "oruEditorSkeleton.h"
#include "oruGraph.h"
#include "oruGuiTest.h"
#include "oruMultipleBodePresenter.h"
#include "oruOptions.h"
#include "oruSlider.h"
#include "oruTestPanels.h"
#include "oruTubeAnalysis.h"
#include "orucTube3.h"

namespace {

constexpr int N = 32768;
constexpr float kRate = 44100.0f;

class BodePresenter : public ::testing::Test {
protected:
    void SetUp() override
    {
        ORU_REQUIRE_DISPLAY();
        skin = std::make_unique<oruEditorTestSkin>(OSTRANA_SKIN_DIR, false);
        oruMultipleBodePresenter::remembered() = oruBodeRemembered();
        oruMultipleBodePresenter::arrayDesigns().clear();
    }
    void TearDown() override
    {
        presenter.reset();
        oruGuiTest::pump(20);
        skin.reset();
    }
    oruMultipleBodePresenter& open(bool debugButtons)
    {
        EXPECT_TRUE(oruWriteOptionBool("debugbuttons", debugButtons));
        presenter = std::make_unique<oruMultipleBodePresenter>(nullptr, 10000, "oruMultipleBodePresenter",
                                                               wxDefaultPosition, kOruEditorRequestedSize,
                                                               kOruEditorStyle);
        return *presenter;
    }
    // A reference impulse and the same impulse through the RC low-pass of the fixtures
    // (1 kOhm, 100 nF), discretised by the bilinear transform.
    void addRcProbes(oruMultipleBodePresenter& p)
    {
        std::vector<double> reference(N, 0.0), probe(N, 0.0);
        reference[0] = 1.0;
        const double k = 2.0 * kRate * 1000.0 * 100e-9;  // 2 fs RC
        const double b = 1.0 / (1.0 + k), a = (1.0 - k) / (1.0 + k);
        double x1 = 0.0, y1 = 0.0;
        for (int j = 0; j < N; ++j) {
            const double y = b * (reference[j] + x1) - a * y1;
            x1 = reference[j];
            y1 = y;
            probe[j] = y;
        }
        p.addProbeCurve(reference.data(), N, kRate, "Reference", "Hz", 22050.0f);
        p.addProbeCurve(probe.data(), N, kRate, "Probe at line: 959 (RC)", "Hz", 22050.0f);
    }
    void click(int id)
    {
        wxCommandEvent event(wxEVT_BUTTON, id);
        event.SetEventObject(presenter.get());
        presenter->GetEventHandler()->ProcessEvent(event);
    }
    void chooseMode(int mode)
    {
        presenter->displayModeRadio()->SetSelection(mode);
        wxCommandEvent event(wxEVT_RADIOBOX, oruMultipleBodePresenter::kDisplayModeId);
        event.SetInt(mode);
        event.SetEventObject(presenter->displayModeRadio());
        presenter->GetEventHandler()->ProcessEvent(event);
    }
    std::unique_ptr<oruBitmap> grabGraph(const std::string& name)
    {
        presenter->Show();
        oruGuiTest::pump(200);
        auto shot = oruGuiTest::grabWindow(presenter->graph());
        if (auto whole = oruGuiTest::grabWindow(presenter.get())) oruGuiTest::saveArtefact(*whole, name);
        return shot;
    }
    // Share of the points of `curve` near which the grab shows a pixel passing `test`, among
    // the points that lie at least 4 pixels away from every point of the other shown slots
    // (where two curves cross, either may be on top).
    template <typename Test>
    double shareAlongPath(const oruBitmap& picture, int curve, Test test)
    {
        const oruGraph* g = presenter->graph();
        const std::vector<oruPointF>& points = g->curvePoints(curve);
        const int x0 = g->scale(0).hMargin, y0 = g->scale(0).vMargin;
        int found = 0, inside = 0;
        for (const oruPointF& p : points) {
            bool crowded = false;
            for (int other = 0; other < kOruBodeSlots && !crowded; ++other) {
                if (other == curve || !presenter->lastDisplay().shown[other]) continue;
                for (const oruPointF& q : g->curvePoints(other))
                    if (std::fabs(q.x - p.x) <= 4.0f && std::fabs(q.y - p.y) <= 4.0f) {
                        crowded = true;
                        break;
                    }
            }
            const int x = x0 + int(std::lround(p.x)), y = y0 + int(std::lround(p.y));
            if (crowded || x < 1 || y < 1 || x + 1 >= picture.GetWidth() || y + 1 >= picture.GetHeight()) continue;
            ++inside;
            bool hit = false;
            for (int dy = -1; dy <= 1 && !hit; ++dy)
                for (int dx = -1; dx <= 1 && !hit; ++dx) {
                    uint8_t r, gr, b, a;
                    picture.getPixel(x + dx, y + dy, r, gr, b, a);
                    hit = test(r, gr, b);
                }
            found += hit;
        }
        EXPECT_GT(inside, 20) << "too few points of curve " << curve << " stand apart";
        return inside ? double(found) / inside : 0.0;
    }
    template <typename Test>
    int countPixels(const oruBitmap& picture, Test test)
    {
        int count = 0;
        for (int y = 0; y < picture.GetHeight(); ++y)
            for (int x = 0; x < picture.GetWidth(); ++x) {
                uint8_t r, g, b, a;
                picture.getPixel(x, y, r, g, b, a);
                count += test(r, g, b);
            }
        return count;
    }

    std::unique_ptr<oruEditorTestSkin> skin;
    std::unique_ptr<oruMultipleBodePresenter> presenter;
};

// The curves are thin and blended into the background (215, 215, 210), which has less blue than
// red. The imported curve's colour (100, 100, 150) leaves a bluish grey...
bool simulatorBlue(int r, int g, int b) { return b >= r + 8 && b >= g + 8 && r <= 200; }
// ...and design filter 1's (0, 0, 128) a clearly blue one.
bool navy(int r, int g, int b) { return b >= r + 30 && b >= g + 30; }

TEST_F(BodePresenter, FirstWindowOfARunAndTheDeveloperSwitch)
{
    oruMultipleBodePresenter& p = open(false);
    EXPECT_EQ(p.importButton(), nullptr);  // the product as specified: no import button
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(p.frequencySlider(k)->formatValueText(p.frequencySlider(k)->displayValue()), "1000.00Hz") << k;
        EXPECT_EQ(p.filterTypeChoice(k)->GetStringSelection(), "Select filter...") << k;
        EXPECT_FALSE(p.integrateCheck(k)->GetValue());
    }
    EXPECT_EQ(p.filterTypeChoice(0)->GetCount(), 5u);
    EXPECT_EQ(p.filterTypeChoice(1)->GetCount(), 7u);
    EXPECT_EQ(p.filter2QSlider()->formatValueText(p.filter2QSlider()->displayValue()), "0.70");
    EXPECT_FALSE(p.smoothCheck()->GetValue());
    EXPECT_EQ(p.displayModeRadio()->GetSelection(), 0);
    EXPECT_FALSE(p.filterNotebook()->IsEnabled());
    EXPECT_EQ(p.referenceChoice()->GetCount(), 0u);
    EXPECT_EQ(p.probe2Choice()->GetCount(), 0u);
    // The caption of probe 2 names no product.
    EXPECT_NE(p.FindWindow(wxID_STATIC), nullptr);
    bool neutral = false;
    for (wxWindow* child : p.GetChildren())
        if (auto* text = dynamic_cast<wxStaticText*>(child)) neutral |= text->GetLabel() == "Probe 2 (simulator)";
    EXPECT_TRUE(neutral);
    // Choosing the design mode enables the filter pages at once and is remembered alone.
    chooseMode(2);
    EXPECT_TRUE(p.filterNotebook()->IsEnabled());
    p.frequencySlider(0)->setValue(300.0f);
    presenter.reset();
    oruMultipleBodePresenter& again = open(true);
    ASSERT_NE(again.importButton(), nullptr);
    EXPECT_EQ(again.importButton()->GetLabel(), "Import...");
    EXPECT_TRUE(again.filterNotebook()->IsEnabled());
    EXPECT_EQ(again.frequencySlider(0)->formatValueText(again.frequencySlider(0)->displayValue()), "1000.00Hz");
    oruWriteOptionBool("debugbuttons", false);
}

TEST_F(BodePresenter, ProgramProbeAndImportedCurveInTheThreeModes)
{
    oruMultipleBodePresenter& p = open(true);
    addRcProbes(p);
    const std::vector<std::string> told = p.importSimulatorText(ORU_BODE_DATA "/rc_stepped.txt");
    EXPECT_TRUE(told.empty());
    ASSERT_EQ(p.probe2Choice()->GetCount(), 3u);
    EXPECT_EQ(p.probe2Choice()->GetString(0), "rc_stepped (C=100n)");
    EXPECT_EQ(p.probe2Choice()->GetSelection(), 0);
    p.probe1Choice()->SetSelection(1);
    p.probe2Choice()->SetSelection(2);  // C = 22n: apart from the program's 100n above a few hundred Hz
    // Nothing is drawn before the first update.
    EXPECT_TRUE(p.graph()->curvePoints(0).empty());

    click(oruMultipleBodePresenter::kUpdateId);
    const oruBodeDisplayResult& d = p.lastDisplay();
    ASSERT_TRUE(d.valid) << d.problem;
    ASSERT_TRUE(d.shown[2]);
    // The program's RC low-pass agrees with the simulator's run of the same capacitor below a
    // few kHz (the program's is discretised).
    const int bin1k = int(1000.0 / (kRate / N));
    const std::vector<double> same = oruBodeResample(p.simulatorCurves()[0], N / 2, kRate, N);
    EXPECT_NEAR(d.probe1Level[bin1k], same[bin1k], 0.2);
    EXPECT_LT(d.probe1Level[bin1k], d.probe2Level[bin1k] - 1.0);
    auto mode0 = grabGraph("bode_presenter_mode0");
    ASSERT_NE(mode0, nullptr);
    EXPECT_GT(shareAlongPath(*mode0, 2, simulatorBlue), 0.8);

    chooseMode(1);
    click(oruMultipleBodePresenter::kUpdateId);
    EXPECT_TRUE(p.lastDisplay().hasMean);
    EXPECT_FALSE(p.lastDisplay().shown[3]);
    auto mode1 = grabGraph("bode_presenter_mode1");
    ASSERT_NE(mode1, nullptr);

    chooseMode(2);
    p.filterTypeChoice(0)->SetSelection(1);  // filter 1: low-pass at 1000 Hz
    click(oruMultipleBodePresenter::kUpdateId);
    EXPECT_EQ(p.oneShotCodeText()->GetValue(),
              "FILTER1.setupLP(getSampleRate(), 1000.0);\nFILTER1.setGainDB(0.000);\n");
    EXPECT_EQ(p.totalGainLabel()->GetLabel(), "Total gain: 0.000dB");
    ASSERT_TRUE(p.lastDisplay().shown[3]);
    auto mode2 = grabGraph("bode_presenter_mode2");
    ASSERT_NE(mode2, nullptr);
    EXPECT_GT(shareAlongPath(*mode2, 3, navy), 0.8);

    // Back to mode 1: the design curves are gone from the screen.
    chooseMode(1);
    click(oruMultipleBodePresenter::kUpdateId);
    auto back = grabGraph("bode_presenter_mode1_after_design");
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(countPixels(*back, navy), 0);
    EXPECT_GT(countPixels(*mode2, navy), 100);

    // "Enter" stores the design of the last update at the typed position.
    p.arrayPositionText()->SetValue(" .75xyz");
    click(oruMultipleBodePresenter::kEnterId);
    ASSERT_EQ(oruMultipleBodePresenter::arrayDesigns().size(), 1u);
    EXPECT_EQ(oruMultipleBodePresenter::arrayDesigns()[0].position, 0.75);
    EXPECT_NE(p.arrayCodeText()->GetValue().Find("static iARRAY freq1[] = { {0.750, 1000.000} };"), wxNOT_FOUND);

    // Closing empties both lists and remembers the selections of the last update.
    wxCloseEvent close(wxEVT_CLOSE_WINDOW, p.GetId());
    p.GetEventHandler()->ProcessEvent(close);
    EXPECT_TRUE(p.probeCurves().empty());
    EXPECT_TRUE(p.simulatorCurves().empty());
    EXPECT_EQ(oruMultipleBodePresenter::remembered().lastProbe1Index, 1);
    EXPECT_EQ(oruMultipleBodePresenter::remembered().lastDisplayMode, 1);
}

bool ctrlHeld = false;
bool queryCtrl() { return ctrlHeld; }

// The design is read from the sliders at "Update display!"; with Ctrl held every design slider
// gives its value floored to a whole number within its range.
TEST_F(BodePresenter, CtrlTakesWholeNumbersFromTheDesignSliders)
{
    oruMultipleBodePresenter& p = open(false);
    addRcProbes(p);
    p.frequencySlider(0)->setValue(1234.56f);
    p.coarseGainSlider()->setValue(-2.75f);
    p.filter2QSlider()->setValue(0.7f);
    oruControlValue::setCtrlKeyQuery(&queryCtrl);
    ctrlHeld = true;
    click(oruMultipleBodePresenter::kUpdateId);
    ctrlHeld = false;
    const oruBodeRemembered held = oruMultipleBodePresenter::remembered();
    click(oruMultipleBodePresenter::kUpdateId);
    oruControlValue::setCtrlKeyQuery(nullptr);
    const oruBodeRemembered free = oruMultipleBodePresenter::remembered();
    EXPECT_EQ(held.lastFrequency1, 1234.0f);
    EXPECT_EQ(held.lastCoarseGain, -3.0f);
    EXPECT_EQ(held.lastFilter2Q, 1.0f);  // floor 0 lifted to the range's first whole number
    EXPECT_NEAR(free.lastFrequency1, 1234.56f, 0.01f);
    EXPECT_EQ(free.lastCoarseGain, -2.75f);
    EXPECT_NEAR(free.lastFilter2Q, 0.7f, 1e-6f);
}

TEST_F(BodePresenter, EmptyOrUnusableInputClearsTheGraph)
{
    oruMultipleBodePresenter& p = open(false);
    click(oruMultipleBodePresenter::kUpdateId);  // no probes at all
    EXPECT_FALSE(p.lastDisplay().valid);
    // A remembered probe index beyond the list leaves no selection: cleared, not read.
    oruMultipleBodePresenter::remembered().lastProbe1Index = 5;
    addRcProbes(p);
    EXPECT_EQ(p.probe1Choice()->GetSelection(), wxNOT_FOUND);
    click(oruMultipleBodePresenter::kUpdateId);
    EXPECT_FALSE(p.lastDisplay().valid);
    for (int s = 0; s < kOruBodeSlots; ++s) EXPECT_TRUE(p.graph()->curvePoints(s).empty()) << s;
    // A probe equal to the reference: 0 dB everywhere, a zero-height range the graph survives.
    p.referenceChoice()->SetSelection(0);
    p.probe1Choice()->SetSelection(0);
    click(oruMultipleBodePresenter::kUpdateId);
    ASSERT_TRUE(p.lastDisplay().valid);
    EXPECT_EQ(p.lastDisplay().leftMin, p.lastDisplay().leftMax);
    auto shot = grabGraph("bode_presenter_flat");
    ASSERT_NE(shot, nullptr);
    EXPECT_FALSE(p.graph()->curvePoints(0).empty());
    // A file that is not there is told and adds nothing.
    const std::vector<std::string> told = p.importSimulatorText("/nonexistent/none.txt");
    EXPECT_EQ(told.size(), 1u);
    EXPECT_EQ(p.probe2Choice()->GetCount(), 0u);
}

TEST_F(BodePresenter, ProbesOfARealBodeRun)
{
    orucTubeSettings record;
    orucTube3<double, 1>::loadTubeDefaults(1, record);
    auto recorder = oruTubeBodeRun(record, false);
    ASSERT_NE(recorder, nullptr);
    oruMultipleBodePresenter& p = open(true);
    p.addRecorderProbes(*recorder, kOruBodeRateHz);
    ASSERT_EQ(p.referenceChoice()->GetCount(), unsigned(recorder->recordCount()));
    EXPECT_EQ(p.referenceChoice()->GetString(0), "Reference");
    p.probe1Choice()->SetSelection(p.probe1Choice()->GetCount() - 1);
    p.smoothCheck()->SetValue(true);
    click(oruMultipleBodePresenter::kUpdateId);
    const oruBodeDisplayResult& d = p.lastDisplay();
    ASSERT_TRUE(d.valid) << d.problem;
    EXPECT_EQ(d.bins, N / 2);
    // The stage passes the audio band: its level at 1 kHz is finite and within a sane span.
    const double at1k = d.probe1Level[int(1000.0 / (kRate / N))];
    EXPECT_TRUE(std::isfinite(at1k));
    EXPECT_GT(at1k, -60.0);
    EXPECT_LT(at1k, 80.0);
    grabGraph("bode_presenter_tube_stage");
}

}  // namespace
