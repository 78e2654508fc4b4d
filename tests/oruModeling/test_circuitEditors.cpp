// The circuit editors under an X server, on the generated skin: the shared skeleton (creation,
// list access, ending), the filter editor, the signal input/output editor, the power supply
// editor and the cabinet box editor with their records, the lock their recomputation runs
// under, record fuzz, grabs with the look of disabled sliders, and real slider drags.
#include <gtest/gtest.h>

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/frame.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/thread.h>
#include <wx/uiaction.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <thread>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "TweakModuleCabinetBox.h"
#include "TweakModuleGenfilter.h"
#include "TweakModulePowerSupply.h"
#include "TweakModuleSignalIO.h"
#include "oruBitmap.h"
#include "oruDirectories.h"
#include "oruEditorRules.h"
#include "oruGuiTest.h"
#include "oruLogCapture.h"
#include "oruModalProbe.h"
#include "oruSlider.h"
#include "oruWorkDeadline.h"
#include "orucCabinetBox.h"
#include "orucGenfilter.h"
#include "orucPowerSupply.h"
#include "orucSignalIO.h"

namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();
const float kNaN = std::numeric_limits<float>::quiet_NaN();

// Counts log rows, not occurrences: a row at bug level that holds the text twice still adds one,
// and rows at other levels are ignored.
int rowsWith(oruLogCapture& log, const char* text)
{
    int n = 0;
    for (const auto& row : log.rows())
        if (row.level == ORU_LOG_BUG && row.text.find(text) != std::string::npos) ++n;
    return n;
}

// Compares bits rather than values, so a NaN equals an identical NaN and the reserved words count
// too. A comparison by value would report a record holding NaN as different from its own copy.
template <class Record>
bool sameBytes(const Record& a, const Record& b)
{
    return std::memcmp(&a, &b, sizeof(Record)) == 0;
}

// What a filter answers to an impulse, to compare a filter with a reference design.
template <class T, int n>
std::vector<T> impulse(orucGenfilter<T, n> f)
{
    // The filter arrives by value, so clearing the history and running 32 samples through channel
    // 0 leaves the caller's filter as it was. With the history gone, what remains in the answer is
    // the design, and two filters with the same coefficients give identical vectors whatever they
    // played before.
    f.clearHistory();
    std::vector<T> out;
    for (int i = 0; i < 32; ++i) out.push_back(f.processSample(i == 0 ? T(1) : T(0), 0));
    return out;
}

// Stands in for the signal block: it computes no filters, but counts the requests and keeps a copy
// of the last record, so a test can tell how often the editor asked and with which values.
struct CountingSignalIO : II_orucSignalIO {
    int computes = 0;
    orucSignalIOSettings last{};
    void computeFilters(const orucSignalIOSettings& s) override
    {
        ++computes;
        last = s;
    }
};

// Gives each test a shown parent frame and the data root of the build, and puts the former root
// back afterwards. The static helpers imitate user actions by changing the control and then
// processing the matching event directly, so the editor's handlers have finished when a helper
// returns and the record can be checked on the next line.
class CircuitEditors : public ::testing::Test {
protected:
    void SetUp() override
    {
        ORU_REQUIRE_DISPLAY();
        m_previousRoot = oruGetDataRoot();
        oruSetDataRoot(OSTRANA_BUILD_ROOT);
        frame = new wxFrame(nullptr, wxID_ANY, "circuit editors", wxPoint(20, 20), wxSize(300, 200));
        frame->Show();
        oruGuiTest::waitUntil([&] { return frame->IsShownOnScreen(); });
    }
    void TearDown() override
    {
        // The frame is still null if SetUp ended before creating it, since gtest calls TearDown in
        // that case too. Destroy defers the deletion of a top-level window to idle time, so the
        // events are pumped afterwards to let it happen.
        if (frame) frame->Destroy();
        oruGuiTest::pump(20);
        oruSetDataRoot(m_previousRoot);
    }

    // The user's actions, as the controls report them.
    static void moveSlider(oruSlider* s, float value)
    {
        s->setValue(value);
        wxScrollEvent e(wxEVT_SCROLL_THUMBTRACK, s->GetId());
        e.SetEventObject(s);
        s->GetEventHandler()->ProcessEvent(e);
    }
    static void choose(wxChoice* c, int index)
    {
        // SetSelection sends no event in wxWidgets, so the choice event is built by hand. The
        // index goes into both the control and the event, as a handler may read either of them.
        c->SetSelection(index);
        wxCommandEvent e(wxEVT_CHOICE, c->GetId());
        e.SetInt(index);
        e.SetEventObject(c);
        c->GetEventHandler()->ProcessEvent(e);
    }
    static void click(wxCheckBox* c, bool on)
    {
        c->SetValue(on);
        wxCommandEvent e(wxEVT_CHECKBOX, c->GetId());
        e.SetInt(on);
        e.SetEventObject(c);
        c->GetEventHandler()->ProcessEvent(e);
    }
    static void pressButton(wxDialog* d, int id)
    {
        // The id must belong to a child of the dialog, because the result of FindWindow is used
        // without a check. A button event is a command event and travels up to the parents, so a
        // handler bound on the dialog receives it as well.
        wxCommandEvent e(wxEVT_BUTTON, id);
        e.SetEventObject(d->FindWindow(id));
        d->FindWindow(id)->GetEventHandler()->ProcessEvent(e);
    }
    static void closeBox(wxDialog* d)
    {
        wxCloseEvent e(wxEVT_CLOSE_WINDOW, d->GetId());
        e.SetEventObject(d);
        e.SetCanVeto(true);
        d->GetEventHandler()->ProcessEvent(e);
    }

    wxFrame* frame = nullptr;
    wxString m_previousRoot;
};

// ---- Skeleton.

TEST_F(CircuitEditors, SkeletonOpensAtItsMinimumSizeAndListsNeverTakeABadIndex)
{
    wxDialog dialog;
    oruSlider* slider = nullptr;
    wxChoice* list = nullptr;
    // The lambda fills slider and list while the dialog is being created. Both are null until
    // then, so the assertion has to end the test if creation fails, before the pointers are used.
    ASSERT_TRUE(oruEditorCreate(&dialog, frame, wxID_ANY, "skeleton", wxDefaultPosition, kOruEditorRequestedSize,
                                kOruEditorStyle, [&] {
                                    wxBoxSizer* column = oruEditorBeginControls(&dialog);
                                    // The value 25 lies outside the pair 20 and 4 given after the
                                    // label. If it were clamped to those bounds, the check on
                                    // fValue below would read 20.
                                    slider = oruEditorSlider(&dialog, 10000, wxSize(120, 16),
                                                             {3.0f, 1, 25.0f, false, "Label", 20.0f, 4.0f, "%.1f"});
                                    column->Add(slider, 0, wxALL, 5);
                                    list = oruEditorChoice(&dialog, 10001);
                                    column->Add(list, 0, wxALL, 5);
                                    column->Add(oruEditorDoneButton(&dialog, 10027), 0, wxALL, 5);
                                }));
    EXPECT_EQ(dialog.GetName(), "dialog");
    EXPECT_TRUE(dialog.HasExtraStyle(wxWS_EX_BLOCK_EVENTS));
    EXPECT_NE(dialog.GetSize(), kOruEditorRequestedSize);
    EXPECT_EQ(dialog.GetMinSize(), dialog.GetSize());
    // The set-up order: the value was only stored before the bounds came.
    EXPECT_FLOAT_EQ(slider->fValue, 25.0f);
    EXPECT_FLOAT_EQ(slider->fLog, 3.0f);
    EXPECT_EQ(slider->Type, 1);
    EXPECT_EQ(slider->BITMAP_PATH, "skins");
    EXPECT_FALSE(slider->IsVertical);
    EXPECT_EQ(slider->Label, "Label");
    EXPECT_EQ(slider->ValuePrintf, "%.1f");
    EXPECT_EQ(slider->GetName(), "control");
    // A labelled slider keeps the width asked for and gets the skin's height for its handle
    // and label line (16 pixels cut the handle off).
    EXPECT_EQ(slider->GetSize().x, 120);
    EXPECT_GT(slider->preferredSize().y, 16);
    EXPECT_EQ(slider->GetSize().y, slider->preferredSize().y);
    EXPECT_EQ(slider->GetMinSize(), slider->GetSize());
    EXPECT_EQ(list->GetName(), "choice");
    EXPECT_EQ(list->GetSize().x, 150);
    // Lists: an index beyond the list (or negative) clears the selection; no client data is
    // read without a selection.
    list->Append("a", reinterpret_cast<void*>(intptr_t(9)));
    list->Append("b", reinterpret_cast<void*>(intptr_t(0)));
    for (int bad : {2, 7, -1, -5, std::numeric_limits<int>::max()}) {
        // A valid entry is selected first so that the bad index has something to clear. With two
        // entries in the list, 2 is the first index past the end.
        oruSelectOrNone(list, 1);
        oruSelectOrNone(list, bad);
        EXPECT_EQ(list->GetSelection(), wxNOT_FOUND) << bad;
        // The entries carry 9 and 0, so -77 can come only from the fallback argument. Entry 0
        // answers 9 further down, which shows that client data is read when there is a selection.
        EXPECT_EQ(oruSelectedClientData(list, -77), -77) << bad;
    }
    oruSelectOrNone(list, 0);
    EXPECT_EQ(oruSelectedClientData(list, -77), 9);
    // The lock runs the batch, or refuses it.
    int ran = 0;
    // An empty lock lets the batch run and answers true. A lock that returns false without calling
    // its batch makes the call answer false, so the counter stops at 1.
    EXPECT_TRUE(oruEditorRunLocked({}, [&] { ++ran; }));
    EXPECT_FALSE(oruEditorRunLocked([](const std::function<void()>&) { return false; }, [&] { ++ran; }));
    EXPECT_EQ(ran, 1);
}

// ---- Filter editor.

struct FilterFixture {
    // One record with two filters in each precision. An editor receives one of the two arrays, and
    // the other stays as a control that must not change.
    orucFilterSettings band{};
    orucGenfilter<float, 0> floats[2] = {orucGenfilter<float, 0>(1), orucGenfilter<float, 0>(1)};
    orucGenfilter<double, 1> doubles[2] = {orucGenfilter<double, 1>(1), orucGenfilter<double, 1>(1)};
    FilterFixture()
    {
        band.frequencyHz = 1000.0f;
        band.bandGainDb = 6.0f;
        band.q = 1.0f;
        band.levelDb = 0.0f;
        band.type = 1;
        // Gives the four words the editor does not own a recognisable pattern, 0x5a5a0000 to
        // 0x5a5a0003, so that a stray write into them shows up.
        for (int i = 0; i < 4; ++i) band.reserved[i] = 0x5a5a0000 + i;
    }
};

TEST_F(CircuitEditors, FilterEditorFlagsDisableAndMarkRows)
{
    using R = oruFilterRow;
    struct Case {
        int32_t flags;
        int32_t type;
        std::array<bool, 5> enabled;  // frequency, band gain, Q, overall gain, type list
        std::array<bool, 5> marked;
    };
    // Without flags, types 4 and 5 switch the band gain off but do not mark it. Flags 0x20002
    // switch it off and mark it; adding 0x8, which gives 0x2000a, switches the overall gain off
    // too, yet without a mark. Flags 0x100010 do both to the type list. A row can therefore be
    // disabled without a star, and the footnote has to follow the marks rather than the enabled
    // states.
    const Case cases[] = {
        {0, 1, {true, true, true, true, true}, {}},
        {0, 4, {true, false, true, true, true}, {}},
        {0, 5, {true, false, true, true, true}, {}},
        {0, 10, {true, true, true, true, true}, {}},
        {0, 11, {true, true, true, true, true}, {}},
        {0x20002, 1, {true, false, true, true, true}, {false, true, false, false, false}},
        {0x2000a, 1, {true, false, true, false, true}, {false, true, false, false, false}},
        {0x100010, 1, {true, true, true, true, false}, {false, false, false, false, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.flags << " type " << std::dec << c.type);
        FilterFixture f;
        f.band.type = c.type;
        TweakModuleGenfilter editor(frame, wxID_ANY, "Filter");
        editor.set(&f.band, f.floats, 1, c.flags);
        const R rows[] = {R::Frequency, R::BandGain, R::Q, R::OverallGain};
        for (int r = 0; r < 4; ++r) EXPECT_EQ(editor.slider(rows[r])->IsEnabled(), c.enabled[size_t(r)]) << r;
        EXPECT_EQ(editor.typeList()->IsEnabled(), c.enabled[4]);
        bool any = false;
        for (int r = 0; r < 5; ++r) {
            wxStaticText* marker = editor.marker(R(r));
            // An unmarked row holds a single space, not an empty string, and so does the footnote
            // when no row is marked.
            EXPECT_EQ(marker->GetLabel(), c.marked[size_t(r)] ? " *" : " ") << r;
            if (c.marked[size_t(r)]) {
                EXPECT_EQ(marker->GetForegroundColour(), wxColour(150, 0, 0)) << r;
            }
            any = any || c.marked[size_t(r)];
        }
        EXPECT_EQ(editor.footnote()->GetLabel(), any ? "* Through controller" : " ");
        // Types count from 1 and list entries from 0, so type 4 selects entry 3. The list ends at
        // type 7, hence types 10 and 11 leave it without a selection.
        EXPECT_EQ(editor.typeList()->GetSelection(), c.type <= 7 ? c.type - 1 : wxNOT_FOUND);
    }
}

TEST_F(CircuitEditors, FilterEditorCleansAndClampsOnOpeningWithoutTouchingTheFilters)
{
    struct Case {
        float frequency, gain, q, level;
        float wantFrequency, wantGain, wantQ, wantLevel;
    };
    // Cleaning comes before clamping. A number that is not finite becomes 0.5 and a denormal
    // becomes 0, and then the range applies: a NaN frequency goes to 0.5 and up to 1, while a NaN
    // Q stays at 0.5 because that is in range. A Q of 1e-40 goes to 0 and then to 0.1.
    const Case cases[] = {
        {kNaN, 0.0f, 1.0f, 0.0f, 1.0f, 0.0f, 1.0f, 0.0f},
        {25000.0f, 40.0f, 0.0f, -40.0f, 20000.0f, 32.0f, 0.1f, -32.0f},
        {1000.0f, kInf, kNaN, 1e-40f, 1000.0f, 0.5f, 0.5f, 0.0f},
        {-kInf, -1e-40f, 1e-40f, kNaN, 1.0f, 0.0f, 0.1f, 0.5f},
    };
    for (const Case& c : cases) {
        FilterFixture f;
        f.band.frequencyHz = c.frequency;
        f.band.bandGainDb = c.gain;
        f.band.q = c.q;
        f.band.levelDb = c.level;
        // Taken before the editor opens, so that the comparison below shows whether opening alone
        // has redesigned a filter that is already in use.
        const auto before = impulse(f.floats[0]);
        TweakModuleGenfilter editor(frame, wxID_ANY, "Filter");
        oruLogCapture log;
        editor.set(&f.band, f.floats, 2, 0);
        EXPECT_EQ(f.band.frequencyHz.raw(), c.wantFrequency);
        EXPECT_EQ(f.band.bandGainDb.raw(), c.wantGain);
        EXPECT_FLOAT_EQ(f.band.q.raw(), c.wantQ);
        EXPECT_EQ(f.band.levelDb.raw(), c.wantLevel);
        EXPECT_EQ(impulse(f.floats[0]), before) << "the running filters keep their design until an edit";
        EXPECT_EQ(f.band.reserved[3], 0x5a5a0003);
    }
}

TEST_F(CircuitEditors, FilterEditorPassesEachEditToEveryFilterOfItsPrecisionUnderTheLock)
{
    FilterFixture f;
    TweakModuleGenfilter editor(frame, wxID_ANY, "Filter");
    int locks = 0;
    // Counts the batches and runs them at once. Returning true tells the editor that the batch was
    // carried out, as opposed to the refusing lock in the next test.
    editor.setCoreLock([&](const std::function<void()>& batch) {
        ++locks;
        batch();
        return true;
    });
    editor.set(&f.band, f.floats, 2, 0);
    EXPECT_EQ(editor.floatFilters(), f.floats);
    EXPECT_EQ(editor.doubleFilters(), nullptr);
    EXPECT_EQ(locks, 0) << "opening changes no running filter";

    // Entry 6 stores type 7, because the list is zero-based and types start at 1.
    choose(editor.typeList(), 6);  // "Band pass"
    EXPECT_EQ(f.band.type.get(), 7);
    EXPECT_EQ(locks, 1);
    moveSlider(editor.slider(oruFilterRow::Frequency), 20000.0f);
    EXPECT_EQ(f.band.frequencyHz.raw(), 20000.0f);
    moveSlider(editor.slider(oruFilterRow::Q), 2.0f);
    moveSlider(editor.slider(oruFilterRow::OverallGain), -6.0f);
    // The type choice and the three slider moves make four batches. Opening added none, as checked
    // above.
    EXPECT_EQ(locks, 4) << "one batch per edit";
    // The reference is built with the same constructor argument and receives the same four values
    // through the setters, so the impulse answers have to match exactly, without a tolerance.
    orucGenfilter<float, 0> reference(1);
    reference.setType(7);
    reference.setFrequency(20000.0f);
    reference.setQ(2.0f);
    reference.setGainDB(-6.0f);
    for (int i = 0; i < 2; ++i) EXPECT_EQ(impulse(f.floats[i]), impulse(reference)) << i;
    // The double filters were not the editor's.
    orucGenfilter<double, 1> untouched(1);
    EXPECT_EQ(impulse(f.doubles[0]), impulse(untouched));
    // Picking "Low pass" does not re-derive which controls are on.
    choose(editor.typeList(), 3);
    // Entry 3 is type 4, which switches the band gain off when an editor is opened on it, as the
    // flags table above expects. A choice made in an open editor leaves the slider enabled, unlike
    // in the signal editor.
    EXPECT_TRUE(editor.slider(oruFilterRow::BandGain)->IsEnabled());
}

TEST_F(CircuitEditors, FilterEditorDoubleOverloadAndARefusedLockLeaveTheFiltersAlone)
{
    FilterFixture f;
    TweakModuleGenfilter editor(frame, wxID_ANY, "Filter");
    editor.set(&f.band, f.doubles, 1, 0);
    EXPECT_EQ(editor.floatFilters(), nullptr);
    moveSlider(editor.slider(oruFilterRow::BandGain), -12.0f);
    // Gets just the value that was moved. Equality therefore shows that the editor reached the
    // double filter with the band gain and altered nothing else in its design.
    orucGenfilter<double, 1> reference(1);
    reference.setBandGainDb(-12.0);
    EXPECT_EQ(impulse(f.doubles[0]), impulse(reference));
    EXPECT_EQ(impulse(f.doubles[1]), impulse(orucGenfilter<double, 1>(1))) << "count 1: the second is not driven";
    EXPECT_EQ(impulse(f.floats[0]), impulse(orucGenfilter<float, 0>(1)));

    // The module left the chain: the record still changes, the filters do not.
    editor.setCoreLock([](const std::function<void()>&) { return false; });
    const auto before = impulse(f.doubles[0]);
    moveSlider(editor.slider(oruFilterRow::Frequency), 300.0f);
    EXPECT_EQ(f.band.frequencyHz.raw(), 300.0f);
    EXPECT_EQ(impulse(f.doubles[0]), before);

    // Count 0: edits change the record only.
    FilterFixture g;
    TweakModuleGenfilter none(frame, wxID_ANY, "Filter");
    // The filter pointer is valid but the count is 0, so the editor has a record to write and no
    // filter to drive.
    none.set(&g.band, g.floats, 0, 0);
    moveSlider(none.slider(oruFilterRow::Frequency), 300.0f);
    EXPECT_EQ(g.band.frequencyHz.raw(), 300.0f);
    EXPECT_EQ(impulse(g.floats[0]), impulse(orucGenfilter<float, 0>(1)));
}

// ---- Signal input/output editor.

orucSignalIOSettings defaultSignal()
{
    orucSignalIOSettings s{};
    // This works out at about 0.0992, inside the slider's range of 0.01 to 10. The opening test
    // depends on that: a value out of range would be clamped and the record would no longer match
    // its copy.
    s.nominalInputLevel = std::exp(-20.0f / 8.656f);
    // Each row holds frequency, Q and type. The first three rows go to the input bands and the
    // last three to the output bands, in the order oruSignalBand counts them. The gains and the on
    // words stay zero from the initialisation, so every band starts switched off.
    const float bands[6][3] = {{160, 0.5f, 2}, {550, 0.4f, 1}, {4250, 0.5f, 3},
                               {50, 0.5f, 2},  {750, 0.4f, 1}, {4250, 0.5f, 3}};
    for (int b = 0; b < 6; ++b) {
        orucFilterSettings& band = oruSignalBand(s, b);
        band.frequencyHz = bands[b][0];
        band.q = bands[b][1];
        band.type = int32_t(bands[b][2]);
    }
    return s;
}

TEST_F(CircuitEditors, SignalEditorOpensOnTheDefaultRecordWithOnlyTheLevelSliderOn)
{
    orucSignalIOSettings s = defaultSignal();
    const orucSignalIOSettings before = s;
    CountingSignalIO block;
    TweakModuleSignalIO editor(frame, wxID_ANY, "Input & Output shaping");
    oruLogCapture log;
    editor.set(&s, &block);
    // Compared as bytes, so even a value written back in a different representation would be
    // noticed.
    EXPECT_TRUE(sameBytes(s, before)) << "a clean record in range is not rewritten";
    // Opening asks the block for one computation even though nothing in the record had to change.
    EXPECT_EQ(block.computes, 1);
    EXPECT_TRUE(editor.inputLevelSlider()->IsEnabled());
    for (int b = 0; b < 6; ++b) {
        const auto& band = editor.band(b);
        EXPECT_FALSE(band.enable->GetValue()) << b;
        for (wxWindow* w : {static_cast<wxWindow*>(band.type), static_cast<wxWindow*>(band.gain),
                            static_cast<wxWindow*>(band.frequency), static_cast<wxWindow*>(band.q)})
            EXPECT_FALSE(w->IsEnabled()) << b;
        EXPECT_EQ(band.type->GetSelection(), oruSignalBand(s, b).type.get() - 1) << b;
    }
    EXPECT_TRUE(log.rows().empty());
}

TEST_F(CircuitEditors, SignalEditorClampsAndCleansOnOpening)
{
    orucSignalIOSettings s = defaultSignal();
    s.nominalInputLevel = 0.0f;
    s.inputBand[0].frequencyHz = 0.0f;
    s.inputBand[0].bandGainDb = 40.0f;
    s.inputBand[0].q = 0.0f;
    s.inputBand[1].bandGainDb = 1e-40f;   // one "denormal" row, stored 0
    s.inputBand[2].q = kNaN;              // one "not finite" row, stored 0.5
    s.outputBand[0].frequencyHz = kInf;   // one "not finite" row, 0.5 then 20
    s.outputBand[1].frequencyHz = 1e-40f; // one "denormal" row, 0 then 20
    CountingSignalIO block;
    TweakModuleSignalIO editor(frame, wxID_ANY, "Input & Output shaping");
    oruLogCapture log;
    editor.set(&s, &block);
    EXPECT_EQ(s.nominalInputLevel.raw(), 0.01f);
    EXPECT_EQ(s.inputBand[0].frequencyHz.raw(), 20.0f);
    EXPECT_EQ(s.inputBand[0].bandGainDb.raw(), 32.0f);
    EXPECT_FLOAT_EQ(s.inputBand[0].q.raw(), 0.1f);
    EXPECT_EQ(s.inputBand[1].bandGainDb.raw(), 0.0f);
    EXPECT_EQ(s.inputBand[2].q.raw(), 0.5f);
    EXPECT_EQ(s.outputBand[0].frequencyHz.raw(), 20.0f);
    EXPECT_EQ(s.outputBand[1].frequencyHz.raw(), 20.0f);
    // Rows are written for repaired numbers, not for clamped ones. The zeros and the gain of 40
    // are finite and merely pulled into range, so what counts is the two values of 1e-40 on one
    // side and the NaN and the infinity on the other.
    EXPECT_EQ(rowsWith(log, "Number was denormal"), 2);
    EXPECT_EQ(rowsWith(log, "Number was not finite"), 2);
}

TEST_F(CircuitEditors, SignalEditorEditsBandsInPlaceAndRecomputesAtEachChange)
{
    orucSignalIOSettings s = defaultSignal();
    // The list covers types 1 to 7, so 8 lies past its end and 0 would be entry -1. Both have to
    // show as no selection and still survive edits made to other bands.
    s.inputBand[2].type = 8;  // a type the list cannot show
    s.outputBand[0].type = 0;
    CountingSignalIO block;
    TweakModuleSignalIO editor(frame, wxID_ANY, "Input & Output shaping");
    int locks = 0;
    editor.setCoreLock([&](const std::function<void()>& batch) {
        ++locks;
        batch();
        return true;
    });
    editor.set(&s, &block);
    EXPECT_EQ(editor.band(2).type->GetSelection(), wxNOT_FOUND);
    EXPECT_EQ(editor.band(3).type->GetSelection(), wxNOT_FOUND);

    // The computation counter restarts here but the lock counter does not. Opening took the lock
    // once and the click takes it again, hence one computation and two locks below.
    block.computes = 0;
    click(editor.band(1).enable, true);
    // A band that is on holds 2006 in its word and one that is off holds 0. The click on band 1
    // must leave the other five words alone.
    const int32_t want[6] = {0, 2006, 0, 0, 0, 0};
    for (int b = 0; b < 6; ++b) EXPECT_EQ(oruSignalBandOn(s, b).raw(), want[b]) << b;
    EXPECT_EQ(block.computes, 1);
    EXPECT_EQ(locks, 2) << "every recomputation under the lock";
    for (wxWindow* w : {static_cast<wxWindow*>(editor.band(1).type), static_cast<wxWindow*>(editor.band(1).gain),
                        static_cast<wxWindow*>(editor.band(1).frequency), static_cast<wxWindow*>(editor.band(1).q)})
        EXPECT_TRUE(w->IsEnabled());

    // "Low pass" in band 2 stores 4 there only and switches its gain off; the gain is kept.
    s.inputBand[1].bandGainDb = 5.0f;
    choose(editor.band(1).type, 3);
    EXPECT_EQ(s.inputBand[1].type.get(), 4);
    // Here the choice of a type works out again which controls are enabled, so the gain goes off
    // with type 4 and comes back with type 1.
    EXPECT_FALSE(editor.band(1).gain->IsEnabled());
    EXPECT_EQ(s.inputBand[1].bandGainDb.raw(), 5.0f);
    EXPECT_EQ(s.inputBand[2].type.get(), 8) << "a band whose list was not used keeps its type";
    EXPECT_EQ(s.outputBand[0].type.get(), 0);
    EXPECT_EQ(s.inputBand[0].type.get(), 2);
    choose(editor.band(1).type, 0);
    EXPECT_TRUE(editor.band(1).gain->IsEnabled());

    // A band slider writes its field and recomputes; the level slider only recomputes.
    block.computes = 0;
    moveSlider(editor.band(1).frequency, 1234.0f);
    EXPECT_EQ(s.inputBand[1].frequencyHz.raw(), 1234.0f);
    EXPECT_EQ(block.last.inputBand[1].frequencyHz.raw(), 1234.0f);
    // Copied between the two slider moves, so the level is the only field that may differ at the
    // end. The count of 2 is one computation for the frequency move and one for the level move.
    const orucSignalIOSettings before = s;
    moveSlider(editor.inputLevelSlider(), 2.0f);
    EXPECT_EQ(s.nominalInputLevel.raw(), 2.0f);
    EXPECT_EQ(block.computes, 2);
    orucSignalIOSettings expected = before;
    expected.nominalInputLevel = 2.0f;
    EXPECT_TRUE(sameBytes(s, expected));

    // Switching a band off keeps its values; only the word changes.
    click(editor.band(1).enable, false);
    EXPECT_EQ(s.inputBandOn[1].raw(), 0);
    EXPECT_EQ(s.inputBand[1].frequencyHz.raw(), 1234.0f);
    EXPECT_EQ(s.inputBand[1].type.get(), 1);
}

// ---- Power supply editor.

TEST_F(CircuitEditors, PowerSupplyTemplatesWriteTheirValuesClampedIntoTheSliders)
{
    struct Case {
        int index;
        float drain, chargeSpeed;  // in the record afterwards
        bool enabled;
    };
    // The drain slider runs from 0.005 to 0.5 and the charge speed from 0.00005 to 0.0008, as the
    // record fuzz below checks. Templates 0 and 5 therefore sit on the lower limit of one and the
    // upper limit of the other. Template 0 is the one that also disables the sliders.
    const Case cases[] = {
        {0, 0.005f, 0.0008f, false}, {1, 0.025f, 0.0002f, true}, {2, 0.01f, 0.0002f, true},
        {3, 0.04f, 0.0008f, true},   {4, 0.02f, 0.0008f, true},  {5, 0.005f, 0.0008f, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        orucPowerSupplySettings s{};
        loadPowerSupplyDefaults(1, s);
        // Opening leaves this word alone, so the 0 expected below comes from choosing a template.
        // The pattern in reserved28 must survive both steps.
        s.reserved4 = 2006;
        s.reserved28[5] = 0x1234;
        TweakModulePowerSupply editor(frame, wxID_ANY, "Power supply");
        editor.set(&s);
        choose(editor.templateList(), c.index);
        EXPECT_EQ(s.supplyType.get(), c.index);
        EXPECT_EQ(s.reserved4, 0);
        EXPECT_FLOAT_EQ(s.drain.raw(), c.drain);
        EXPECT_FLOAT_EQ(s.chargeSpeed.raw(), c.chargeSpeed);
        EXPECT_EQ(s.filterCapacitor.raw(), 15.0f);
        EXPECT_FLOAT_EQ(s.influence.raw(), 0.1f);
        EXPECT_EQ(s.influenceStamp.get(), 2006);
        EXPECT_EQ(s.reserved28[5], 0x1234);
        for (oruSlider* slider : {editor.drainSlider(), editor.chargeSpeedSlider(), editor.filterTapSlider(),
                                  editor.influenceSlider()})
            EXPECT_EQ(slider->IsEnabled(), c.enabled);
        EXPECT_EQ(editor.templateList()->GetSelection(), c.index);
    }
}

TEST_F(CircuitEditors, PowerSupplyOpeningRepairsStampCapacitorAndBadNumbers)
{
    struct Case {
        const char* what;
        int32_t type;
        float capacitor, drain;
        int32_t stamp;
        float wantCapacitor, wantDrain, wantInfluence;
        int selection;
        const char* row;
    };
    // The capacitor has two rules: 0.5 is below the range of 1 to 30 and becomes 15, not 1, while
    // 47 is clamped to 30. A drain that is not finite becomes 0.5, which is in range, and a
    // denormal one becomes 0 and then 0.005. Without the stamp 2006 the stored influence is
    // discarded for 0.25. Types 7 and -1 stay in the record but select no template.
    const Case cases[] = {
        {"capacitor 0.5", 1, 0.5f, 0.025f, 2006, 15.0f, 0.025f, 0.3f, 1, nullptr},
        {"capacitor 47", 1, 47.0f, 0.025f, 2006, 30.0f, 0.025f, 0.3f, 1, nullptr},
        {"capacitor NaN", 1, kNaN, 0.025f, 2006, 15.0f, 0.025f, 0.3f, 1, "Number was not finite"},
        {"no stamp", 2, 15.0f, 0.01f, 0, 15.0f, 0.01f, 0.25f, 2, nullptr},
        {"drain NaN", 3, 15.0f, kNaN, 2006, 15.0f, 0.5f, 0.3f, 3, "Number was not finite"},
        {"drain inf", 3, 15.0f, kInf, 2006, 15.0f, 0.5f, 0.3f, 3, "Number was not finite"},
        {"drain denormal", 3, 15.0f, 1e-40f, 2006, 15.0f, 0.005f, 0.3f, 3, "Number was denormal"},
        {"type 7", 7, 15.0f, 0.02f, 2006, 15.0f, 0.02f, 0.3f, wxNOT_FOUND, nullptr},
        {"type -1", -1, 15.0f, 0.02f, 2006, 15.0f, 0.02f, 0.3f, wxNOT_FOUND, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        orucPowerSupplySettings s{};
        loadPowerSupplyDefaults(1, s);
        s.supplyType = c.type;
        s.filterCapacitor = c.capacitor;
        s.drain = c.drain;
        s.influenceStamp = c.stamp;
        // Differs from the 0.25 that a missing stamp brings in, so the result tells whether the
        // stored influence was kept or replaced.
        s.influence = 0.3f;
        TweakModulePowerSupply editor(frame, wxID_ANY, "Power supply");
        oruLogCapture log;
        editor.set(&s);
        EXPECT_EQ(s.filterCapacitor.raw(), c.wantCapacitor);
        EXPECT_FLOAT_EQ(s.drain.raw(), c.wantDrain);
        EXPECT_FLOAT_EQ(s.influence.raw(), c.wantInfluence);
        EXPECT_EQ(s.influenceStamp.get(), 2006);
        EXPECT_EQ(s.supplyType.get(), c.type);
        EXPECT_EQ(editor.templateList()->GetSelection(), c.selection);
        EXPECT_TRUE(editor.drainSlider()->IsEnabled());
        // A case that names a row expects it exactly once. The others expect an empty log, so
        // replacing a capacitor or a missing stamp must happen silently.
        if (c.row) EXPECT_EQ(rowsWith(log, c.row), 1);
        else EXPECT_TRUE(log.rows().empty());
    }
}

// Apply and the close box end the loop with their own codes and leave the same record.
TEST_F(CircuitEditors, PowerSupplyApplyAndCloseBoxEndTheLoopTheSameWay)
{
    int codes[2] = {};
    orucPowerSupplySettings records[2];
    for (int road = 0; road < 2; ++road) {
        orucPowerSupplySettings& s = records[road];
        s = {};
        loadPowerSupplyDefaults(4, s);
        TweakModulePowerSupply editor(frame, wxID_ANY, "Power supply");
        editor.set(&s);
        oruGuiTest::dialogAnswers.push_back(oruGuiTest::kShowModal);
        // Queued before ShowModal, because that call blocks until the dialog ends. The modal loop
        // then runs the lambda, which moves the slider and leaves by one of the two roads. The
        // road is captured by value, while the editor is captured by reference and outlives the
        // loop.
        editor.CallAfter([&, road] {
            moveSlider(editor.drainSlider(), 0.3f);
            if (road == 0) pressButton(&editor, TweakModulePowerSupply::kApplyId);
            else closeBox(&editor);
        });
        codes[road] = editor.ShowModal();
    }
    EXPECT_EQ(codes[0], 1);
    EXPECT_EQ(codes[1], wxID_CANCEL);
    EXPECT_TRUE(sameBytes(records[0], records[1]));
    EXPECT_FLOAT_EQ(records[0].drain.raw(), 0.3f);
}

// ---- Cabinet box editor.

TEST_F(CircuitEditors, CabinetBoxShowsInchesAndDoneStoresMetres)
{
    struct Case {
        // The order changes between the groups: height comes first in the metres and width comes
        // first in the inches. A new row has to follow both.
        float height, width, depth;            // metres in
        float shownW, shownH, shownD;          // inches shown
        float storedH, storedW, storedD;       // metres after "Done"
    };
    // The editor counts 0.0256 metres to the inch: 0.5 / 0.0256 is 19.53. A width of 1.2 would be
    // 46.9 inches, is held at 40 and comes back as 40 * 0.0256 = 1.024. Zeros rise to the lower
    // limits of 8, 8 and 4 inches, and a NaN height is taken as 0.5 metres.
    const Case cases[] = {
        {0.5f, 0.5f, 0.5f, 19.53f, 19.53f, 19.53f, 0.5f, 0.5f, 0.5f},
        {0.5f, 1.2f, 0.5f, 40.0f, 19.53f, 19.53f, 0.5f, 1.024f, 0.5f},
        {0.0f, 0.0f, 0.0f, 8.0f, 8.0f, 4.0f, 0.2048f, 0.2048f, 0.1024f},
        {kNaN, 0.5f, 0.6f, 19.53f, 19.53f, 20.0f, 0.5f, 0.5f, 0.512f},
    };
    for (const Case& c : cases) {
        orucCabinetBoxSettings box{};
        box.height = c.height;
        box.width = c.width;
        box.depth = c.depth;
        TweakModuleCabinetBox editor(frame, wxID_ANY, "Cabinet size");
        oruLogCapture log;
        editor.setStruct(&box);
        EXPECT_NEAR(editor.widthSlider()->externalValue(), c.shownW, 0.005f);
        EXPECT_NEAR(editor.heightSlider()->externalValue(), c.shownH, 0.005f);
        EXPECT_NEAR(editor.depthSlider()->externalValue(), c.shownD, 0.005f);
        // The text carries two decimals and an inch sign, so 19.53125 reads 19.53".
        EXPECT_EQ(editor.widthSlider()->formatValueText(editor.widthSlider()->externalValue()),
                  wxString::Format("%.2f\"", double(c.shownW)));
        pressButton(&editor, TweakModuleCabinetBox::kDoneId);
        EXPECT_NEAR(box.height.raw(), c.storedH, 1e-6f);
        EXPECT_NEAR(box.width.raw(), c.storedW, 1e-6f);
        EXPECT_NEAR(box.depth.raw(), c.storedD, 1e-6f);
        int before = 0, after = 0;
        for (const auto& row : log.rows()) {
            if (row.text.find("Cabinet before editing: D ") != std::string::npos) ++before;
            if (row.text.find("Cabinet after editing: D ") != std::string::npos) ++after;
        }
        EXPECT_EQ(before, 1);
        EXPECT_EQ(after, 1);
    }
}

TEST_F(CircuitEditors, CabinetBoxCloseBoxWritesNothing)
{
    orucCabinetBoxSettings box{};
    // Holds a NaN, a width above the range and a depth below it. Had opening or the slider moves
    // written any repair into the record, the byte comparison at the end would fail.
    box.height = kNaN;
    box.width = 1.2f;
    box.depth = 0.0f;
    const orucCabinetBoxSettings before = box;
    TweakModuleCabinetBox editor(frame, wxID_ANY, "Cabinet size");
    editor.setStruct(&box);
    moveSlider(editor.widthSlider(), 12.0f);
    moveSlider(editor.depthSlider(), 10.0f);
    closeBox(&editor);
    EXPECT_TRUE(sameBytes(box, before));
}

// ---- Done and the close box leave the same record in the editors that write in place.

TEST_F(CircuitEditors, DoneAndCloseBoxLeaveByteIdenticalRecords)
{
    orucFilterSettings bands[2];
    orucSignalIOSettings signals[2];
    // Round 0 leaves through the button and round 1 through the close box, with the same edits
    // before. Each record starts with a number that is not finite, so the repair made on opening
    // is part of the comparison.
    for (int road = 0; road < 2; ++road) {
        FilterFixture f;
        f.band.frequencyHz = kNaN;
        TweakModuleGenfilter filter(frame, wxID_ANY, "Filter");
        filter.set(&f.band, f.floats, 1, 0);
        moveSlider(filter.slider(oruFilterRow::Q), 3.0f);
        choose(filter.typeList(), 2);
        if (road == 0) pressButton(&filter, TweakModuleGenfilter::kDoneId);
        else closeBox(&filter);
        bands[road] = f.band;

        signals[road] = defaultSignal();
        signals[road].outputBand[2].q = kInf;
        CountingSignalIO block;
        TweakModuleSignalIO io(frame, wxID_ANY, "Input & Output shaping");
        io.set(&signals[road], &block);
        click(io.band(4).enable, true);
        moveSlider(io.band(4).gain, -3.0f);
        if (road == 0) pressButton(&io, TweakModuleSignalIO::kDoneId);
        else closeBox(&io);
    }
    EXPECT_TRUE(sameBytes(bands[0], bands[1]));
    EXPECT_TRUE(sameBytes(signals[0], signals[1]));
}

// ---- Record fuzz: hostile bytes in, no assert, every shown float back finite and in range,
// every field the editor does not own unchanged.

class HostileWords {
public:
    // The sequence depends on the seed alone, as the output of mt19937 is fixed by the C++
    // standard. A failing round can therefore be repeated.
    explicit HostileWords(uint32_t seed) : m_random(seed) {}
    uint32_t next()
    {
        static const uint32_t special[] = {0x7fc00000u, 0xffc00001u, 0x7f800001u, 0x7fbfffffu, 0x7f800000u,
                                           0xff800000u, 0x00000001u, 0x807fffffu, 0x80000000u, 0x00000000u,
                                           0x7f7fffffu, 0xff7fffffu, 0x7fffffffu, 0x80000001u, 2006u};
        // About a quarter of the words come from the table, a quarter are ordinary floats and half
        // are raw random bits. The floats run from -100000 * 0.37 to 100000 * 0.37, that is -37000
        // to 37000, which overshoots even the frequency range.
        const uint32_t pick = m_random() % 4;
        if (pick == 0) return special[m_random() % (sizeof special / sizeof special[0])];
        if (pick == 1) return std::bit_cast<uint32_t>(float(int(m_random() % 200001) - 100000) * 0.37f);
        return m_random();
    }
    template <class Record>
    void fill(Record& r)
    {
        // Requires a trivially copyable record whose size is a multiple of 4. With any other size
        // the division would round down and the copy would read past the end of the array.
        uint32_t words[sizeof(Record) / 4];
        for (uint32_t& w : words) w = next();
        std::memcpy(&r, words, sizeof r);
    }

private:
    std::mt19937 m_random;
};

bool finiteIn(float v, float lo, float hi) { return std::isfinite(v) && v >= lo && v <= hi; }

TEST_F(CircuitEditors, RecordFuzzKeepsEveryEditorInRangeAndItsNeighboursIntact)
{
    HostileWords words(20261218);
    for (int round = 0; round < 150; ++round) {
        SCOPED_TRACE(round);
        {
            orucFilterSettings band;
            words.fill(band);
            const orucFilterSettings before = band;
            orucGenfilter<float, 0> filter(1);
            TweakModuleGenfilter editor(frame, wxID_ANY, "Filter");
            // The flags are random too, so a band is opened with arbitrary rows disabled. Its
            // numbers must come back in range regardless, including those whose slider is off.
            editor.set(&band, &filter, 1, int32_t(words.next()));
            EXPECT_TRUE(finiteIn(band.frequencyHz.raw(), 1.0f, 20000.0f));
            EXPECT_TRUE(finiteIn(band.bandGainDb.raw(), -32.0f, 32.0f));
            EXPECT_TRUE(finiteIn(band.q.raw(), 0.1f, 10.0f));
            EXPECT_TRUE(finiteIn(band.levelDb.raw(), -32.0f, 32.0f));
            EXPECT_EQ(band.type.get(), before.type.get());
            EXPECT_EQ(std::memcmp(band.reserved, before.reserved, sizeof band.reserved), 0);
            pressButton(&editor, TweakModuleGenfilter::kDoneId);
        }
        {
            orucSignalIOSettings s;
            words.fill(s);
            const orucSignalIOSettings before = s;
            CountingSignalIO block;
            TweakModuleSignalIO editor(frame, wxID_ANY, "Input & Output shaping");
            editor.set(&s, &block);
            EXPECT_TRUE(finiteIn(s.nominalInputLevel.raw(), 0.01f, 10.0f));
            for (int b = 0; b < 6; ++b) {
                const orucFilterSettings& now = oruSignalBand(s, b);
                // oruSignalBand takes a record that is not const, so the cast is needed to reach
                // the saved copy. It is only read here.
                const orucFilterSettings& was = oruSignalBand(const_cast<orucSignalIOSettings&>(before), b);
                EXPECT_TRUE(finiteIn(now.frequencyHz.raw(), 20.0f, 20000.0f)) << b;
                EXPECT_TRUE(finiteIn(now.bandGainDb.raw(), -32.0f, 32.0f)) << b;
                EXPECT_TRUE(finiteIn(now.q.raw(), 0.1f, 10.0f)) << b;
                // Covers 24 bytes from the level onwards: the level, the type and the four
                // reserved words of 4 bytes each. The signal editor has no control for the level,
                // so even a NaN there has to stay bit for bit.
                EXPECT_EQ(std::memcmp(&now.levelDb, &was.levelDb, 4 * 6), 0) << b << ": level, type, further words";
            }
            EXPECT_EQ(std::memcmp(s.inputBandOn, before.inputBandOn, 24), 0);
            EXPECT_EQ(block.computes, 1);
        }
        {
            orucPowerSupplySettings s;
            words.fill(s);
            const orucPowerSupplySettings before = s;
            TweakModulePowerSupply editor(frame, wxID_ANY, "Power supply");
            editor.set(&s);
            EXPECT_TRUE(finiteIn(s.drain.raw(), 0.005f, 0.5f));
            EXPECT_TRUE(finiteIn(s.chargeSpeed.raw(), 0.00005f, 0.0008f));
            EXPECT_TRUE(finiteIn(s.filterCapacitor.raw(), 1.0f, 30.0f));
            EXPECT_TRUE(finiteIn(s.influence.raw(), 0.0f, 1.0f));
            // Whatever the stamp held, it reads 2006 after opening, whereas an unknown supply type
            // is left as found.
            EXPECT_EQ(s.influenceStamp.get(), 2006);
            EXPECT_EQ(s.supplyType.get(), before.supplyType.get());
            EXPECT_EQ(s.reserved4, before.reserved4);
            EXPECT_EQ(std::memcmp(s.reserved28, before.reserved28, sizeof s.reserved28), 0);
        }
        {
            orucCabinetBoxSettings box;
            words.fill(box);
            const orucCabinetBoxSettings before = box;
            TweakModuleCabinetBox editor(frame, wxID_ANY, "Cabinet size");
            editor.setStruct(&box);
            // The cabinet editor works on its own sliders, so the hostile record must still be
            // intact here. The range checks make sense only after the button has stored the slider
            // values.
            EXPECT_TRUE(sameBytes(box, before)) << "opening writes nothing";
            pressButton(&editor, TweakModuleCabinetBox::kDoneId);
            EXPECT_TRUE(finiteIn(box.width.raw(), 0.2048f, 1.024f));
            EXPECT_TRUE(finiteIn(box.height.raw(), 0.2048f, 1.024f));
            EXPECT_TRUE(finiteIn(box.depth.raw(), 0.1024f, 0.512f));
        }
    }
}


// ---- The audio thread runs the filters while the editor changes them: every batch of setter
// calls goes in under the chain lock, so a block never sees a half-written design (TSan runs
// this case once more).

TEST_F(CircuitEditors, TenThousandSliderMovesWhileTheAudioThreadRunsTheSameFilters)
{
    FilterFixture f;
    // Declared before the editor, whose lock refers to it, so it is destroyed after the editor.
    wxCriticalSection chainLock;
    TweakModuleGenfilter editor(frame, wxID_ANY, "Filter");
    editor.setCoreLock([&](const std::function<void()>& batch) {
        wxCriticalSectionLocker hold(chainLock);
        batch();
        return true;
    });
    editor.set(&f.band, f.floats, 2, 0);
    std::atomic<bool> stop{false};
    std::atomic<int> blocks{0}, nonFinite{0};
    std::thread audio([&] {
        float phase = 0.0f;
        while (!stop.load(std::memory_order_relaxed)) {
            // TryEnter does not wait, so the audio side skips its turn while a batch is going in.
            // Waiting here would make the thread depend on how long the editor holds the lock.
            if (!chainLock.TryEnter()) continue;  // the engine plays this block muted
            for (int i = 0; i < 64; ++i) {
                phase += 0.07f;
                const float x = 0.5f * std::sin(phase);
                // The two filters run in series and keep their histories between blocks, so a bad
                // coefficient in either one can carry on into later samples and reach the check.
                const float y = f.floats[1].processSample(f.floats[0].processSample(x, 0), 0);
                if (!std::isfinite(y)) nonFinite.fetch_add(1, std::memory_order_relaxed);
            }
            chainLock.Leave();
            // Counted after the lock is released, so the number covers blocks played to their end
            // and not the attempts that found the lock taken.
            blocks.fetch_add(1, std::memory_order_relaxed);
        }
    });
    std::mt19937 random(56);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    // Ten thousand moves, and on until the audio thread has played a block beside them: on a busy
    // machine it may not have run at all while the first ten thousand were made.
    oruWorkDeadline work;
    for (int move = 0; work.wants(move < 10000 || blocks.load() == 0); ++move) {
        // The four kinds of edit take turns, with values inside the sliders' ranges. Every 400th
        // move, beginning with move 3, picks one of the seven types instead of an overall gain,
        // which makes 25 type changes in ten thousand moves.
        switch (move % 4) {
        case 0: moveSlider(editor.slider(oruFilterRow::Frequency), 20.0f + unit(random) * 19980.0f); break;
        case 1: moveSlider(editor.slider(oruFilterRow::Q), 0.1f + unit(random) * 9.9f); break;
        case 2: moveSlider(editor.slider(oruFilterRow::BandGain), -32.0f + unit(random) * 64.0f); break;
        default:
            if (move % 400 == 3) choose(editor.typeList(), int(random() % 7));
            else moveSlider(editor.slider(oruFilterRow::OverallGain), -32.0f + unit(random) * 64.0f);
        }
    }
    // The flag has to be set before the join, or the thread would run on and the join would not
    // return. Nothing between starting the thread and this point may leave the test early, because
    // destroying a thread that is still joinable ends the process.
    stop = true;
    audio.join();
    EXPECT_TRUE(work.met()) << work.late("10000 slider moves and a block beside them") << ": " << blocks.load() << " blocks";
    EXPECT_EQ(nonFinite.load(), 0);
    EXPECT_GT(blocks.load(), 0);
}

// ---- On screen: each editor on a record a person would open, grabbed; disabled sliders are
// drawn faded (their colours a third as strong as an enabled slider's of the same set).

// The strongest colour of a grab: the largest difference between a pixel's channels.
int strongestColour(const oruBitmap& b)
{
    int best = 0;
    for (int y = 0; y < b.GetHeight(); ++y)
        for (int x = 0; x < b.GetWidth(); ++x) {
            uint8_t r, g, bl, a;
            b.getPixel(x, y, r, g, bl, a);
            // The spread between the largest and the smallest channel is 0 for any grey, however
            // bright, and 150 for a pixel of 200, 80, 50. Alpha plays no part.
            best = std::max(best, std::max({int(r), int(g), int(bl)}) - std::min({int(r), int(g), int(bl)}));
        }
    return best;
}

class CircuitEditorsOnScreen : public CircuitEditors {
protected:
    // Shows the editor, waits until it is drawn and answers its grab (saved as `name`).
    std::unique_ptr<oruBitmap> showAndGrab(wxDialog& editor, const std::string& name)
    {
        // Showing a window completes asynchronously under an X server. The function waits until
        // the window is on screen and then pumps events for a while, so that the painting is done
        // before the grab. The answer is null if the grab failed.
        editor.Move(40, 40);
        editor.Show();
        oruGuiTest::waitUntil([&] { return editor.IsShownOnScreen(); });
        editor.Raise();
        editor.SetFocus();
        oruGuiTest::pump(250);
        auto grab = oruGuiTest::grabWindow(&editor);
        if (grab) oruGuiTest::saveArtefact(*grab, name);
        return grab;
    }
    static int colourOf(oruSlider* s)
    {
        auto grab = oruGuiTest::grabWindow(s);
        return grab ? strongestColour(*grab) : -1;
    }
    // A real drag (XTest) of the slider's handle to beyond its right end.
    static void dragToRightEnd(oruSlider* s, bool enabled = true)
    {
        const wxRect handle = s->getHandleRect();
        // The handle's centre, inside the window (a handle may reach below a short slider).
        const int y = std::min(handle.y + handle.height / 2, s->GetSize().y - 3);
        oruGuiTest::moveTo(s, {handle.x + handle.width / 2, y});
        wxUIActionSimulator sim;
        sim.MouseDown();
        // A disabled slider does not become pressed, so waiting for that would run into the
        // timeout. For an enabled one the wait makes sure the press has arrived before the pointer
        // moves on.
        if (enabled) {
            ASSERT_TRUE(oruGuiTest::waitUntil([&] { return s->isPressed(); }));
        }
        // The drag goes through the middle and then 60 pixels past the right edge. Overshooting
        // puts the value exactly on its upper limit, which is why the callers can compare with
        // 20000, 10 or 32 without a tolerance.
        oruGuiTest::moveTo(s, {s->GetSize().x / 2, y});
        oruGuiTest::moveTo(s, {s->GetSize().x + 60, y});
        sim.MouseUp();
        ASSERT_TRUE(oruGuiTest::waitUntil([&] { return !s->isPressed(); }));
        oruGuiTest::pump(50);
        s->GetParent()->SetFocus();
    }
};

TEST_F(CircuitEditorsOnScreen, FilterEditorOfAnEqualiserBandIsDrawnWithItsGainGreyedAndDrags)
{
    FilterFixture f;
    TweakModuleGenfilter editor(frame, wxID_ANY, "Tweak");
    editor.set(&f.band, f.floats, 1, 0x20002);  // as the equaliser's panel opens it
    auto grab = showAndGrab(editor, "editor_genfilter");
    ASSERT_TRUE(grab);
    EXPECT_EQ(grab->GetWidth(), editor.GetSize().x);
    const int enabled = colourOf(editor.slider(oruFilterRow::Frequency));
    const int disabled = colourOf(editor.slider(oruFilterRow::BandGain));
    EXPECT_GT(enabled, 60) << "an enabled slider shows its handle's colour";
    // Written in integers, this asks for less than 60 percent: with an enabled strength of 100 the
    // disabled slider has to stay below 60.
    EXPECT_LT(disabled * 10, enabled * 6) << "the disabled slider is faded: " << disabled << " vs " << enabled;

    dragToRightEnd(editor.slider(oruFilterRow::Frequency));
    EXPECT_EQ(f.band.frequencyHz.raw(), 20000.0f);
    orucGenfilter<float, 0> reference(1);
    reference.setFrequency(20000.0f);
    EXPECT_EQ(impulse(f.floats[0]), impulse(reference)) << "the filter was asked for 20000 Hz";
    // A drag on the disabled slider changes nothing.
    dragToRightEnd(editor.slider(oruFilterRow::BandGain), false);
    // Still the 6 dB that the fixture put there. The drag ran with enabled set to false, so it did
    // not wait for a press.
    EXPECT_EQ(f.band.bandGainDb.raw(), 6.0f);
    editor.Hide();
}

TEST_F(CircuitEditorsOnScreen, SignalEditorOnTheDefaultRecordGreysTheBandsAndDragsTheLevel)
{
    orucSignalIOSettings s = defaultSignal();
    CountingSignalIO block;
    TweakModuleSignalIO editor(frame, wxID_ANY, "Input & Output shaping");
    editor.set(&s, &block);
    auto grab = showAndGrab(editor, "editor_signalio");
    ASSERT_TRUE(grab);
    const int enabled = colourOf(editor.inputLevelSlider());
    const int disabled = colourOf(editor.band(0).frequency);
    EXPECT_GT(enabled, 60);
    EXPECT_LT(disabled * 10, enabled * 6) << disabled << " vs " << enabled;

    block.computes = 0;
    dragToRightEnd(editor.inputLevelSlider());
    EXPECT_EQ(s.nominalInputLevel.raw(), 10.0f);
    // A real drag can send several scroll events, and how many depends on timing. The count
    // therefore has only a lower bound, and the last record received is what has to hold the final
    // value.
    EXPECT_GE(block.computes, 1);
    EXPECT_EQ(block.last.nominalInputLevel.raw(), 10.0f);
    // A band switched on draws its sliders at full strength and follows a drag.
    click(editor.band(4).enable, true);
    oruGuiTest::pump(100);
    EXPECT_GT(colourOf(editor.band(4).frequency), 60);
    dragToRightEnd(editor.band(4).gain);
    // Band 4 in the editor's counting is output band 1, because the three input bands come first.
    EXPECT_EQ(s.outputBand[1].bandGainDb.raw(), 32.0f);
    EXPECT_EQ(block.last.outputBand[1].bandGainDb.raw(), 32.0f);
    auto on = oruGuiTest::grabWindow(&editor);
    if (on) oruGuiTest::saveArtefact(*on, "editor_signalio_band5_on");
    editor.Hide();
}

TEST_F(CircuitEditorsOnScreen, PowerSupplyIdealGreysEverySliderAndTubeSaggingDoesNot)
{
    orucPowerSupplySettings ideal{}, sagging{};
    loadPowerSupplyDefaults(0, ideal);
    loadPowerSupplyDefaults(1, sagging);
    TweakModulePowerSupply idealEditor(frame, wxID_ANY, "Power supply");
    idealEditor.set(&ideal);
    ASSERT_TRUE(showAndGrab(idealEditor, "editor_powersupply_ideal"));
    const int disabled = colourOf(idealEditor.drainSlider());
    // Both editors are moved to the same place on the screen, so the first one has to go before
    // the second is grabbed and dragged.
    idealEditor.Hide();
    TweakModulePowerSupply saggingEditor(frame, wxID_ANY, "Power supply");
    saggingEditor.set(&sagging);
    ASSERT_TRUE(showAndGrab(saggingEditor, "editor_powersupply_sagging"));
    const int enabled = colourOf(saggingEditor.drainSlider());
    EXPECT_GT(enabled, 60);
    EXPECT_LT(disabled * 10, enabled * 6) << disabled << " vs " << enabled;
    dragToRightEnd(saggingEditor.filterTapSlider());
    EXPECT_EQ(sagging.filterCapacitor.raw(), 30.0f);
    saggingEditor.Hide();
}

TEST_F(CircuitEditorsOnScreen, CabinetBoxIsDrawnAndADragStaysInTheDialogUntilDone)
{
    orucCabinetBoxSettings box{};
    box.height = 0.5f;
    box.width = 0.6f;
    box.depth = 0.3f;
    TweakModuleCabinetBox editor(frame, wxID_ANY, "Cabinet size");
    editor.setStruct(&box);
    ASSERT_TRUE(showAndGrab(editor, "editor_cabinetbox"));
    EXPECT_GT(colourOf(editor.widthSlider()), 60);
    // Taken after setStruct, so the comparison isolates the drag. The new depth lives in the
    // slider until the button stores it: 20 inches * 0.0256 gives the 0.512 metres expected at the
    // end.
    const orucCabinetBoxSettings before = box;
    dragToRightEnd(editor.depthSlider());
    EXPECT_TRUE(sameBytes(box, before));
    pressButton(&editor, TweakModuleCabinetBox::kDoneId);
    EXPECT_NEAR(box.depth.raw(), 0.512f, 1e-6f);
}

}  // namespace
