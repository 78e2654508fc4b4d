// The tube stage editor as a user meets it, with the real skin: its lists, wiring and plate
// load, the two figures, "Apply" on the running stage under the chain lock, the character
// selection, "Only load internals", and its analyses' windows (frequency response, transfer),
// with pictures kept for a person.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/radiobut.h>
#include <wx/stattext.h>

#include "TweakModuleTubeV2.h"
#include "oruAutoGraph.h"
#include "oruBitmap.h"
#include "oruDirectories.h"
#include "oruGraph.h"
#include "oruModalProbe.h"
#include "oruMultipleBodePresenter.h"
#include "oruOptions.h"
#include "oruPanelTestKit.h"
#include "oruSlider.h"
#include "oruStaticBitmap.h"
#include "orucTube3.h"
#include "orucTubeSettings.h"
#include "oruTempDir.h"

namespace {

using Tube = orucTube3<float, 0>;

// Sends the event straight to the control's handlers and returns once they have run, so a test can
// check the result on the next line. It does not change the control: wxWidgets sends no event when
// code sets a value, which is why the helpers below set the state first and then call this.
void click(wxWindow* control, wxEventType type)
{
    wxCommandEvent event(type, control->GetId());
    event.SetEventObject(control);
    // A real check box event carries the new state in its integer, so a handler that reads the
    // event instead of the box sees the same value.
    if (auto* box = dynamic_cast<wxCheckBox*>(control)) event.SetInt(box->GetValue() ? 1 : 0);
    control->GetEventHandler()->ProcessEvent(event);
}

void choose(wxChoice* list, int entry)
{
    list->SetSelection(entry);
    click(list, wxEVT_CHOICE);
}

// The box is flipped before the event goes out, because click copies the box's current state into
// the event.
void toggle(wxCheckBox* box)
{
    box->SetValue(!box->GetValue());
    click(box, wxEVT_CHECKBOX);
}

void select(wxRadioButton* radio)
{
    radio->SetValue(true);
    click(radio, wxEVT_RADIOBUTTON);
}

// The slider takes the float first. The event's integer position drops the fraction (2.7 would
// travel as 2), so the exact value can only come from the slider itself.
void scroll(oruSlider* slider, float value)
{
    slider->setValue(value);
    wxScrollEvent event(wxEVT_SCROLL_THUMBTRACK, slider->GetId(), int(value), 0);
    event.SetEventObject(slider);
    slider->GetEventHandler()->ProcessEvent(event);
}

std::vector<std::string> entries(const wxChoice* list)
{
    std::vector<std::string> names;
    for (unsigned i = 0; i < list->GetCount(); ++i) names.push_back(list->GetString(i).ToStdString());
    return names;
}

// A module core that notes the calls "Apply" makes, in order.
struct LoggingCore : oruRecordingCore {
    LoggingCore() : oruRecordingCore("amp_tavrelCorvane") {}
    // Must point at a live list before any of the four logged calls below, which use it without a
    // null check. The fixture sets it in SetUp.
    std::vector<std::string>* log = nullptr;
    // Reappears in the log as "recompute 176400", which shows that the stage was given the core's
    // rate.
    float rate = 176400.0f;
    float getSampleRate() override { return rate; }
    void doSkipProcessing() override { log->push_back("doSkipProcessing"); }
    void dontSkipProcessing() override { log->push_back("dontSkipProcessing"); }
    void lock() override { log->push_back("lock"); }
    void unlock() override { log->push_back("unlock"); }
};

// A running stage that notes its recomputes and answers the figures it is given.
struct FakeTube : II_orucTube {
    std::vector<std::string>* log = nullptr;
    // A test changes these in mid-run to tell a figure read again from the stage from one the
    // editor still holds.
    float miller = 1000.0f, bypass = 120.0f, bypassDb = -3.5f;
    orucTubeSettings* lastRecord = nullptr;
    void recompute(float rate, orucTubeSettings& settings) override
    {
        if (log) log->push_back("recompute " + std::to_string(int(rate)));
        // Keeps the address, not a copy, so a test can tell that the stage was handed the very
        // record being edited.
        lastRecord = &settings;
    }
    // Defaults come from the real stage's table, so choosing a type in the editor loads real
    // values although the running stage is a fake.
    void loadDefaults(int32_t type, orucTubeSettings& settings) override { Tube::loadTubeDefaults(type, settings); }
    float getMillerFrequency() override { return miller; }
    float getBypassCutFrequency() override { return bypass; }
    float getBypassCutGainDb() override { return bypassDb; }
    float getMeter0() override { return 0; }
    float getMeter1() override { return 0; }
    float getMeter2() override { return 0; }
    float getMeter3() override { return 0; }
    float getMeter4() override { return 0; }
};

orucTubeSettings defaults(int type)
{
    orucTubeSettings s;
    Tube::loadTubeDefaults(type, s);
    return s;
}

// Gives each test a parent frame, a logging core and a fake stage that write to one shared log,
// which keeps the order of calls across both objects. Editors are locals of the test body, so they
// are gone before TearDown destroys their parent frame.
class TubeEditor : public ::testing::Test {
protected:
    void SetUp() override
    {
        ORU_REQUIRE_DISPLAY();
        oruAddImageHandlers();
        m_oldRoot = oruGetDataRoot();
        oruSetDataRoot(OSTRANA_DATA_ROOT);
        frame = new wxFrame(nullptr, wxID_ANY, "tube editor", wxPoint(0, 0), wxSize(900, 800));
        frame->Show();
        core.log = &log;
        tube.log = &log;
    }
    void TearDown() override
    {
        // These hooks are static and outlive the test. Some tests install lambdas that refer to
        // their own locals, which would dangle in the next test if the old hooks were not put
        // back.
        TweakModuleTubeV2::shiftState = m_oldShift;
        TweakModuleTubeV2::presenter() = m_oldPresenter;
        // The frame is still null if SetUp ended before creating it. Destroy on a top-level window
        // leaves the deletion to the event loop, hence the pump after it.
        if (frame) frame->Destroy();
        oruGuiTest::pump(10);
        oruSetDataRoot(m_oldRoot);
    }

    // The editor writes to the caller's record long after this returns, so the record, and a stage
    // passed in, must outlive it; the tests declare them first. A count of 0 leaves "Apply"
    // disabled, and flags of 0 leave out the feedback slider. Without a stage the fixture's fake
    // is used.
    std::unique_ptr<TweakModuleTubeV2> open(orucTubeSettings& record, int count = 1, int flags = 1,
                                            II_orucTube* stage = nullptr)
    {
        auto editor = std::make_unique<TweakModuleTubeV2>(frame, wxID_ANY, "V1A", wxDefaultPosition, wxSize(400, 300),
                                                          kOruAnalysisStyle);
        editor->set(&record, &core, stage ? stage : &tube, count, flags);
        return editor;
    }

    // Shows the window and lets it paint before grabbing it. The result is null when the grab
    // fails, and then no file is saved, so callers must check it.
    std::unique_ptr<oruBitmap> picture(wxWindow& window, const std::string& name)
    {
        window.Show();
        oruGuiTest::pump(200);
        auto shot = oruGuiTest::grabWindow(&window);
        if (shot) oruGuiTest::saveArtefact(*shot, name);
        return shot;
    }

    wxFrame* frame = nullptr;
    std::vector<std::string> log;
    LoggingCore core;
    FakeTube tube;

private:
    wxString m_oldRoot;
    // Member initialisers run when the fixture is built, before SetUp and the test body, so these
    // hold the hooks as they were before the test replaced them.
    bool (*m_oldShift)() = TweakModuleTubeV2::shiftState;
    TweakModuleTubeV2::CurvePresenter m_oldPresenter = TweakModuleTubeV2::presenter();
};

// A selected value of -1 is wxNOT_FOUND: the ids 30 and -4 are unknown, fall to the pentode list
// and select nothing. The position in the list is not the id: type 17 is entry 9 of the triodes
// and type 15 is entry 7 of the pentodes.
TEST_F(TubeEditor, ATriodeListsTheTriodesAndAPentodeThePentodesInIdOrder)
{
    const std::vector<std::string> triodes = {
        "6DJ8 Triode",     "12AX7 / ECC83 Triode (Syl)", "12AU7 Triode",     "7025 Triode",
        "12AT7 Triode",    "12AU7A Triode",              "6J5 / 6C5 Triode", "KT66 Triode mode",
        "12AX7 / ECC83 Triode (Sov)", "12AX7 / ECC83 Triode (Custom)"};
    const std::vector<std::string> pentodes = {"6550 Pentode",         "KT88 Pentode",      "EL84 Pentode",
                                               "6L6GB Pentode",        "6L6GC / 5881 Pentode", "KT66 Pentode mode",
                                               "6V6GT Pentode",        "EL34 Pentode"};
    struct Case {
        int type;
        const std::vector<std::string>* names;
        int selected;
    };
    const Case cases[] = {{1, &triodes, 1}, {17, &triodes, 9}, {15, &pentodes, 7}, {3, &pentodes, 0}, {30, &pentodes, -1},
                          {-4, &pentodes, -1}};
    for (const Case& c : cases) {
        // An id outside 0 to 17 borrows the circuit values of type 15, so that only the id itself
        // is out of the ordinary.
        orucTubeSettings record = defaults(c.type < 0 || c.type > 17 ? 15 : c.type);
        record.tubeType = c.type;
        auto editor = open(record);
        EXPECT_EQ(entries(editor->tubeTypeChoice()), *c.names) << c.type;
        EXPECT_EQ(editor->tubeTypeChoice()->GetSelection(), c.selected) << c.type;
        // Choosing nothing new and leaving keeps the unknown id.
        click(editor->tubeTypeChoice(), wxEVT_CHOICE);
        EXPECT_EQ(record.tubeType.get(), c.type);
    }
}

// Schematic 3 is single-ended and 2 is push-pull. Changing from 3 to 2 divides the plate load by
// four and changing back multiplies it by four: 8 becomes 2, then 8 again. Opening pulls the
// stored 100 down to 10, the top of the transformer range.
TEST_F(TubeEditor, APentodeOpensWithTheTransformerRangeAndTheWiringConvertsThePlateLoad)
{
    orucTubeSettings record = defaults(15);
    record.schematic = 3;
    record.plateLoadKOhm = 100.0f;
    auto editor = open(record);
    EXPECT_EQ(editor->plateLoadSlider()->Label, "Transformer impedance (Z)");
    EXPECT_EQ(record.plateLoadKOhm.get(), 10.0f);
    record.plateLoadKOhm = 8.0f;
    // The record was changed behind the editor's back, so the controls have to be loaded again
    // before the wiring is switched.
    editor->refresh();
    select(editor->pushPullRadio());
    EXPECT_EQ(record.schematic.get(), 2);
    EXPECT_EQ(record.plateLoadKOhm.get(), 2.0f);
    // A second event for the same wiring must not divide again, which would leave 0.5.
    select(editor->pushPullRadio());  // the wiring it already has converts nothing
    EXPECT_EQ(record.plateLoadKOhm.get(), 2.0f);
    select(editor->singleEndedRadio());
    EXPECT_EQ(record.schematic.get(), 3);
    EXPECT_EQ(record.plateLoadKOhm.get(), 8.0f);
    EXPECT_FALSE(editor->plateFollowerRadio()->IsEnabled());
    EXPECT_TRUE(editor->classSlider()->IsEnabled() == false);

    orucTubeSettings triode = defaults(1);
    auto second = open(triode);
    EXPECT_EQ(second->plateLoadSlider()->Label, "Plate load (Rp)");
    EXPECT_TRUE(second->plateFollowerRadio()->GetValue());
    EXPECT_FALSE(second->pushPullRadio()->IsEnabled());
}

TEST(TubeEditorTexts, TheFiguresReadTheirFrequencies)
{
    struct Case {
        bool valid;
        float hz;
        const char* bypass;
        const char* miller;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Case cases[] = {
        {true, 20000.0f, "Bypass cut frequency: 20000 Hz (-2.5 dB)", "Miller frequency: 20000 Hz"},
        {true, 20000.5f, "Bypass cut frequency: > 20 kHz", "Miller frequency: > 20 kHz"},
        {true, 59.9f, "Bypass cut frequency: 59 Hz (-2.5 dB)", "Miller frequency: 59 Hz"},
        {true, -1.0f, "Bypass cut frequency: N/A", "Miller frequency: N/A"},
        {true, nan, "Bypass cut frequency: N/A", "Miller frequency: N/A"},
        {true, std::numeric_limits<float>::infinity(), "Bypass cut frequency: N/A", "Miller frequency: N/A"},
        {false, 100.0f, "Bypass cut frequency: ??", "Miller frequency: ??"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TweakModuleTubeV2::bypassText(c.valid, c.hz, -2.5f).ToStdString(), c.bypass) << c.hz;
        EXPECT_EQ(TweakModuleTubeV2::millerText(c.valid, c.hz).ToStdString(), c.miller) << c.hz;
    }
}

TEST_F(TubeEditor, MovingACircuitValueMakesItsFigureStaleUntilApply)
{
    orucTubeSettings record = defaults(1);
    auto editor = open(record);
    EXPECT_EQ(editor->bypassLine()->GetLabel(), "Bypass cut frequency: 120 Hz (-3.5 dB)");
    EXPECT_EQ(editor->millerLine()->GetLabel(), "Miller frequency: 1000 Hz");
    scroll(editor->cathodeResistorSlider(), 2.0f);
    EXPECT_EQ(editor->bypassLine()->GetLabel(), "Bypass cut frequency: ??");
    EXPECT_FALSE(editor->bypassLine()->IsEnabled());
    EXPECT_EQ(editor->millerLine()->GetLabel(), "Miller frequency: 1000 Hz");
    scroll(editor->gridResistorSlider(), 100.0f);
    EXPECT_EQ(editor->millerLine()->GetLabel(), "Miller frequency: ??");
    // The stage's answers change before "Apply", so the new texts can only come from asking it
    // again.
    tube.bypass = 80.0f;
    tube.miller = std::numeric_limits<float>::quiet_NaN();
    click(editor->applyButton(), wxEVT_BUTTON);
    EXPECT_EQ(editor->bypassLine()->GetLabel(), "Bypass cut frequency: 80 Hz (-3.5 dB)");
    EXPECT_TRUE(editor->bypassLine()->IsEnabled());
    EXPECT_EQ(editor->millerLine()->GetLabel(), "Miller frequency: N/A");
    // Removing the cathode capacitor makes the bypass figure stale like a slider move, and also
    // disables the two sliders that have no meaning without it.
    toggle(editor->cathodeCapCheck());
    EXPECT_TRUE(record.noCathodeCap.isOn());
    EXPECT_EQ(editor->bypassLine()->GetLabel(), "Bypass cut frequency: ??");
    EXPECT_FALSE(editor->cathodeCapSlider()->IsEnabled());
    EXPECT_FALSE(editor->trebleBoostSlider()->IsEnabled());
}

TEST_F(TubeEditor, ApplyRecomputesTheRunningStageWithProcessingSkippedUnderTheLock)
{
    orucTubeSettings record = defaults(1);
    auto editor = open(record, 1);
    ASSERT_TRUE(editor->applyButton()->IsEnabled());
    // Setting the selection sends no event, so the record keeps its old character until "Apply"
    // stores it.
    editor->characterChoice()->SetSelection(7);
    // Drops whatever opening the editor may have logged, so the comparison covers the calls of
    // "Apply" alone.
    log.clear();
    click(editor->applyButton(), wxEVT_BUTTON);
    // The order matters: processing is told to skip before the lock is taken, and it is allowed
    // again only after the recompute, while the lock is still held.
    EXPECT_EQ(log, (std::vector<std::string>{"doSkipProcessing", "lock", "recompute 176400", "dontSkipProcessing",
                                             "unlock"}));
    EXPECT_EQ(tube.lastRecord, &record);
    EXPECT_EQ(record.character.get(), 7);  // stored first

    // With a stage count of 0 there is nothing running to recompute, so the button is disabled.
    auto none = open(record, 0);
    EXPECT_FALSE(none->applyButton()->IsEnabled());
}

TEST_F(TubeEditor, WithoutAFeedbackPathTheFeedbackSliderIsGoneAndItsFieldUntouched)
{
    orucTubeSettings record = defaults(1);
    record.feedbackDb = 99.0f;  // outside the slider's range: a binding would clamp it
    auto editor = open(record, 1, 0);
    EXPECT_EQ(editor->feedbackSlider(), nullptr);
    // A refresh loads the controls from the record again, another moment at which a leftover
    // binding would clamp the 99.
    editor->refresh();
    EXPECT_EQ(record.feedbackDb.get(), 99.0f);
    orucTubeSettings withPath = defaults(1);
    withPath.feedbackDb = 99.0f;
    auto second = open(withPath, 1, 1);
    ASSERT_NE(second->feedbackSlider(), nullptr);
    // The same 99 with a feedback path is clamped to the slider's upper end, 16, which shows that
    // the first half of the test would notice a binding.
    EXPECT_EQ(withPath.feedbackDb.get(), 16.0f);
}

TEST_F(TubeEditor, OnlyLoadInternalsCopiesTheEightModelConstants)
{
    for (bool onlyInternals : {true, false}) {
        orucTubeSettings record = defaults(1);
        record.supplyVolt = 300.0f;
        record.character = 3;
        auto editor = open(record);
        // Taken after opening, because the bound sliders may already have clamped fields. A copy
        // from before would count those as changes made by the tube choice.
        const orucTubeSettings before = record;  // as the editor's binding left it
        if (editor->onlyInternalsCheck()->GetValue() != onlyInternals) editor->onlyInternalsCheck()->SetValue(onlyInternals);
        choose(editor->tubeTypeChoice(), 2);  // 12AU7
        EXPECT_EQ(record.tubeType.get(), 2);
        if (onlyInternals) {
            // The records are compared as 32-bit words, bit for bit, so the test needs no field
            // names. An index times four is the byte offset: word 25 is offset 100. Word 0 is left
            // out of the comparison.
            int32_t a[45], b[45];
            std::memcpy(a, &before, sizeof a);
            std::memcpy(b, &record, sizeof b);
            std::vector<int> changed;
            for (int i = 1; i < 45; ++i)
                if (a[i] != b[i]) changed.push_back(i * 4);
            EXPECT_EQ(changed, (std::vector<int>{4, 8, 12, 16, 20, 100, 104, 108}));
        } else {
            orucTubeSettings expected = defaults(2);
            editor->refresh();  // the bound sliders clamp it as they clamp every record
            EXPECT_EQ(record.character.get(), expected.character.get());
            EXPECT_EQ(record.supplyVolt.get(), expected.supplyVolt.get());
            EXPECT_EQ(record.mu.get(), expected.mu.get());
        }
    }
}

TEST_F(TubeEditor, TheCharacterIsStoredByDoneApplyAndTheAnalysesButNotByTheCloseBox)
{
    orucTubeSettings record = defaults(1);
    record.character = 20;  // damaged: nothing selected, and nothing may be copied from it
    auto damaged = open(record);
    EXPECT_EQ(damaged->characterChoice()->GetSelection(), wxNOT_FOUND);
    // With nothing selected the list answers -1. Neither this call nor "Apply" may write that over
    // the damaged 20.
    damaged->storeCharacter();
    click(damaged->applyButton(), wxEVT_BUTTON);
    EXPECT_EQ(record.character.get(), 20);

    record.character = 2;
    auto editor = open(record);
    EXPECT_EQ(editor->characterChoice()->GetSelection(), 2);
    editor->characterChoice()->SetSelection(9);
    oruGuiTest::dialogAnswers.push_back(oruGuiTest::kShowModal);
    // ShowModal does not return until the dialog ends, so the closing is queued beforehand and
    // runs inside the modal loop. The queued kShowModal answer lets the real loop run.
    editor->CallAfter([&] { editor->Close(); });
    editor->ShowModal();
    EXPECT_EQ(record.character.get(), 2);
    oruGuiTest::dialogAnswers.push_back(oruGuiTest::kShowModal);
    // The list still stands at 9 from before the close box was used, so this run differs from the
    // first only in the way the dialog is left.
    editor->CallAfter([&] { click(editor->FindWindow(TweakModuleTubeV2::kDoneId), wxEVT_BUTTON); });
    EXPECT_EQ(editor->ShowModal(), 0);
    EXPECT_EQ(record.character.get(), 9);
}

TEST_F(TubeEditor, BodeShowsOneCurveOfTheStageAndShiftSelectsTheFirstStagePath)
{
    struct Shown {
        int count;
        float from, to;
        int key;
        float warp;
        std::vector<double> gain;
        bool phase;
        std::string caption;
    };
    std::vector<Shown> shown;
    // Stands in for the curve window and records what it would have been given. The gain points
    // are copied because they are compared after the button's handler has returned.
    TweakModuleTubeV2::presenter() = [&](wxWindow*, const double* gain, int count, float from, float to, int key,
                                         const double* phase, float warp, const wxString& gainUnit,
                                         const wxString& phaseUnit, const wxString& xUnit, const wxString& caption) {
        EXPECT_EQ(gainUnit, "dB");
        EXPECT_EQ(phaseUnit, "Radians");
        EXPECT_EQ(xUnit, "Hz");
        shown.push_back({count, from, to, key, warp, std::vector<double>(gain, gain + count), phase != nullptr,
                         caption.ToStdString()});
    };
    // shiftState is a plain function pointer, so the lambda may capture nothing. A static local
    // can be used without a capture.
    static bool shift = false;
    TweakModuleTubeV2::shiftState = [] { return shift; };
    for (int type : {1, 15}) {
        orucTubeSettings record = defaults(type);
        auto editor = open(record);
        editor->characterChoice()->SetSelection(4);
        std::vector<double> gains[2];
        for (bool held : {false, true}) {
            shift = held;
            shown.clear();
            click(editor->bodeButton(), wxEVT_BUTTON);
            ASSERT_EQ(shown.size(), 1u);
            // The 16384 points span 0 to 22050 Hz, about 1.35 Hz apart. The end is not half the
            // core's rate, which would be 88200 Hz here.
            EXPECT_EQ(shown[0].count, 16384);
            EXPECT_EQ(shown[0].from, 0.0f);
            EXPECT_EQ(shown[0].to, 22050.0f);
            EXPECT_EQ(shown[0].key, 13);
            EXPECT_EQ(shown[0].warp, 8.0f);
            EXPECT_TRUE(shown[0].phase);
            EXPECT_EQ(shown[0].caption, "Bode (frequency response)");
            EXPECT_EQ(shown[0].gain[0], shown[0].gain[1]);
            gains[held] = shown[0].gain;
        }
        // The selection of 4 was made without an event, so it is the Bode button that stored it.
        EXPECT_EQ(record.character.get(), 4);
        if (type == 1) EXPECT_NE(gains[0], gains[1]) << "Shift measures a plate follower through the first stage";
        else EXPECT_EQ(gains[0], gains[1]) << "Shift changes nothing on an output stage";
    }
}

// With the developer switch "debugbuttons" the Bode analysis opens the filter-fitting tool with
// its probes instead of its curve window; without it the curve window shows as before.
TEST_F(TubeEditor, TheDeveloperSwitchHandsTheBodeProbesToThePresenter)
{
    int curveWindows = 0;
    TweakModuleTubeV2::presenter() = [&](wxWindow*, const double*, int, float, float, int, const double*, float,
                                         const wxString&, const wxString&, const wxString&,
                                         const wxString&) { ++curveWindows; };
    oruTempDir root("ostrana_bode_switch");
    // The temporary data root holds only a link to the real skins, so the editor still finds its
    // pictures there. It must be in place before the editor is opened.
    ASSERT_EQ(symlink((std::string(OSTRANA_DATA_ROOT) + "/skins").c_str(), (root.path() + "/skins").c_str()), 0);
    oruSetDataRoot(root.path());
    orucTubeSettings record = defaults(1);
    auto editor = open(record);
    // Stays at -1 if the hook below never runs, which keeps "not shown" apart from "shown without
    // probes".
    int probes = -1;
    std::string firstProbe;
    oruBodePresenterShown() = [&](const oruMultipleBodePresenter& shown) {
        probes = int(shown.probeCurves().size());
        firstProbe = shown.probeCurves().at(0).name;
    };
    for (bool on : {true, false}) {
        ASSERT_TRUE(oruWriteOptionBool("debugbuttons", on));
        // Both counters only grow, so each round compares against its own starting values.
        const int dialogs = oruGuiTest::dialogsShown, windows = curveWindows;
        oruGuiTest::dialogAnswers.push_back(wxID_CANCEL);
        click(editor->bodeButton(), wxEVT_BUTTON);
        EXPECT_EQ(oruGuiTest::dialogsShown - dialogs, on ? 1 : 0) << on;
        EXPECT_EQ(curveWindows - windows, on ? 0 : 1) << on;
    }
    // With the switch off no dialog opens to use up the queued answer. It is cleared so that it
    // cannot answer a dialog of a later test.
    oruGuiTest::dialogAnswers.clear();
    // This hook refers to locals of the test and TearDown does not reset it, so it has to be
    // removed here.
    oruBodePresenterShown() = nullptr;
    EXPECT_EQ(probes, 2);  // the reference and the stage's output probe
    EXPECT_EQ(firstProbe, "Reference");
}

// Every horizontal slider with a name has room for it and for its value at either end of its
// range, as the slider draws them (12-point text, the name from the left, the value from the right).
TEST_F(TubeEditor, NoSliderNameRunsIntoItsValue)
{
    for (int topology : {0, 2, 3}) {
        SCOPED_TRACE(topology);
        orucTubeSettings record = defaults(topology == 0 ? 1 : 15);
        record.schematic = topology;
        auto editor = open(record);
        editor->Show();
        oruGuiTest::pump(50);
        // Never drawn to: it only measures text, with the font size and weight set to what the
        // sliders use.
        oruBitmap text(4, 4);
        text.fontSize = 12;
        text.fontBold = false;
        auto widthOf = [&](const wxString& s) {
            int w = 0;
            text.getTextWidth(s, &w, nullptr);
            return w;
        };
        int checked = 0;
        // A std::function rather than auto, because the lambda calls itself to reach sliders
        // nested in panels.
        std::function<void(wxWindow*)> visit = [&](wxWindow* parent) {
            for (wxWindow* child : parent->GetChildren()) {
                visit(child);
                auto* slider = dynamic_cast<oruSlider*>(child);
                if (!slider || slider->IsVertical || slider->Label.empty() || !slider->IsShown()) continue;
                // Either end may be the wider text, for example when the lower one carries a minus
                // sign.
                const int value = std::max(widthOf(slider->formatValueText(slider->fMax)),
                                           widthOf(slider->formatValueText(slider->fMin)));
                // Three pixels before the name, eight between name and value, four after the
                // value: a name of 100 and a value of 40 need a slider at least 155 wide.
                EXPECT_LE(3 + widthOf(slider->Label) + 8 + value + 4, slider->GetSize().x)
                    << slider->Label << ": " << slider->GetSize().x << " pixels";
                ++checked;
            }
        };
        visit(editor.get());
        // Guards against a walk that finds no sliders and so passes without checking anything.
        EXPECT_GT(checked, 10);
        editor->Hide();
    }
}

// The picture of each wiring, and the analyses' windows, on screen.
TEST_F(TubeEditor, EachWiringShowsItsPictureAndTheAnalysesTheirCurves)
{
    struct Wiring {
        int type, topology;
        const char* name;
    };
    const Wiring wirings[] = {{1, 0, "pf"}, {15, 3, "se"}, {15, 2, "pp"}};
    std::vector<std::unique_ptr<oruBitmap>> pictures;
    for (const Wiring& w : wirings) {
        orucTubeSettings record = defaults(w.type);
        record.schematic = w.topology;
        Tube stage;
        // The real stage may write to the settings it is given, so it works on a copy and the
        // editor opens on the untouched record.
        orucTubeSettings copy = record;
        stage.recompute(44100.0f, copy);
        auto editor = open(record, 1, 1, &stage);
        auto shot = picture(*editor, std::string("tube_editor_") + w.name);
        ASSERT_TRUE(shot);
        oruStaticBitmap* pictureControl = editor->topologyPicture();
        ASSERT_TRUE(pictureControl->m_picture);
        EXPECT_EQ(pictureControl->m_picture->GetWidth(), 200);
        // The one-pixel black frame around the loaded picture.
        uint8_t r, g, b, a;
        pictureControl->m_picture->getPixel(0, 100, r, g, b, a);
        // The sum is zero only if red, green and blue are all zero. The point lies in the leftmost
        // column, on the frame.
        EXPECT_EQ(int(r) + g + b, 0);
        pictures.push_back(oruGuiTest::grabWindow(pictureControl));
        ASSERT_TRUE(pictures.back());

        // The analyses' windows, grabbed while they run.
        oruModalProbe probe;
        probe.answer = oruGuiTest::kShowModal;
        std::vector<std::string> captions;
        int curvePoints = 0;
        probe.onEnter = [&](wxDialog* d) {
            // Queued so that it runs once the modal loop is going and the window can paint. The
            // dialog pointer is captured by value, since the parameter is gone by then.
            d->CallAfter([&, d] {
                oruGuiTest::pump(200);
                auto* graphWindow = dynamic_cast<oruAutoGraph*>(d);
                if (graphWindow) {
                    captions.push_back(d->GetTitle().ToStdString());
                    // Adds up over both windows, so the limit of 100 below applies to the two
                    // curves together.
                    curvePoints += int(graphWindow->graph->curvePoints(0).size());
                    auto grab = oruGuiTest::grabWindow(d);
                    if (grab)
                        oruGuiTest::saveArtefact(*grab, std::string("tube_") +
                                                            (captions.size() == 1 ? "bode_" : "transfer_") + w.name);
                }
                // Outside the graph check on purpose: a dialog of another kind must end too, or
                // ShowModal would never return and the test would hang.
                d->EndModal(0);
            });
        };
        oruGuiTest::dialogAnswers.push_back(oruGuiTest::kShowModal);
        click(editor->bodeButton(), wxEVT_BUTTON);
        oruGuiTest::dialogAnswers.push_back(oruGuiTest::kShowModal);
        click(editor->transferButton(), wxEVT_BUTTON);
        EXPECT_EQ(captions, (std::vector<std::string>{"Bode (frequency response)", "Tube transfer function"}));
        EXPECT_GT(curvePoints, 100);
    }
    // The wirings' pictures differ from one another.
    for (size_t i = 0; i < pictures.size(); ++i)
        for (size_t j = i + 1; j < pictures.size(); ++j) {
            // The loops below use the first picture's size to read both, so a different width has
            // to stop the test here.
            ASSERT_EQ(pictures[i]->GetWidth(), pictures[j]->GetWidth());
            long differing = 0;
            for (int y = 0; y < pictures[i]->GetHeight(); ++y)
                for (int x = 0; x < pictures[i]->GetWidth(); ++x) {
                    uint8_t r1, g1, b1, a1, r2, g2, b2, a2;
                    pictures[i]->getPixel(x, y, r1, g1, b1, a1);
                    pictures[j]->getPixel(x, y, r2, g2, b2, a2);
                    // A pixel counts once however many of its colours differ, and alpha is
                    // ignored.
                    differing += (r1 != r2 || g1 != g2 || b1 != b2);
                }
            EXPECT_GT(differing, 500) << wirings[i].name << " vs " << wirings[j].name;
        }
}

// The curve window on its own: the key gate and the margins.
TEST_F(TubeEditor, TheCurveWindowFramesItsCurvesAndOpensOnlyThroughItsKeyGate)
{
    static bool keys = false;
    auto* oldKeys = oruAutoGraph::keyState;
    // keyState is a plain function pointer like the Shift hook, hence the static flag. TearDown
    // does not restore this one, so the test puts the old function back at its end.
    oruAutoGraph::keyState = [](int) { return keys; };
    oruModalProbe probe;
    probe.answer = wxID_CANCEL;
    // Overwritten each time a window opens, so the checks further down see the most recent window
    // only.
    oruGraphScale first, second;
    probe.onEnter = [&](wxDialog* d) {
        auto* window = dynamic_cast<oruAutoGraph*>(d);
        ASSERT_NE(window, nullptr);
        first = window->graph->scale(0);
        second = window->graph->scale(1);
    };
    const double values[5] = {-2.0, 0.0, 3.0, 8.0, 1.0};
    const float phase[5] = {0.0f, 0.5f, 1.0f, 1.5f, 2.0f};
    // With the key 'B' the window opens only while keyState reports it as held: nothing is entered
    // here, and the next call succeeds.
    oruAutoGraph::showCurves(frame, values, 5, 10.0f, 20.0f, 'B', nullptr, -1.0f, "dB", "", "Hz", "gated");
    EXPECT_EQ(probe.entered, 0);
    keys = true;
    oruAutoGraph::showCurves(frame, values, 5, 10.0f, 20.0f, 'B', nullptr, -1.0f, "dB", "", "Hz", "open");
    EXPECT_EQ(probe.entered, 1);
    keys = false;
    // Key 13 needs no held key: the window opens although the flag is off again.
    oruAutoGraph::showCurves(frame, values, 5, 10.0f, 20.0f, 13, nullptr, 3.0f, "dB", "", "Hz", "enter");
    EXPECT_EQ(probe.entered, 2);
    // The margin is a tenth of the curve's span at each end: values from -2 to 8 span 10, so the
    // axis runs from -3 to 9. The horizontal range gets no margin.
    EXPECT_FLOAT_EQ(first.yMin, -3.0f);
    EXPECT_FLOAT_EQ(first.yMax, 9.0f);
    EXPECT_EQ(first.xMin, 10.0f);
    EXPECT_EQ(first.xMax, 20.0f);
    EXPECT_EQ(first.xWarp, 3.0f);
    // No phase was passed, so the second scale must still equal a freshly built one.
    const oruGraphScale untouched;
    EXPECT_EQ(second.yMin, untouched.yMin);
    EXPECT_EQ(second.yMax, untouched.yMax);
    EXPECT_EQ(second.xMax, untouched.xMax);
    float floats[5];
    for (int i = 0; i < 5; ++i) floats[i] = float(values[i]);
    // The same call with float points and a phase curve. The phase runs from 0 to 2, so a tenth of
    // its span makes the second axis -0.2 to 2.2.
    oruAutoGraph::showCurves(frame, floats, 5, 0.0f, 1.0f, 13, phase, -1.0f, "dB", "Radians", "Hz", "two");
    EXPECT_FLOAT_EQ(second.yMin, -0.2f);
    EXPECT_FLOAT_EQ(second.yMax, 2.2f);
    oruAutoGraph::keyState = oldKeys;
}

} // namespace
