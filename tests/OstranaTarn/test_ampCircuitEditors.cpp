// The transformer, speakers, microphone, level, feedback and tone stack editors and the tube
// internals dialog as a user meets them, with the real skin: what each shows of its record,
// what it writes and when (slider movements, "Done", the close box, Enter), the stored values
// it cannot show, records full of garbage, real drags with the pointer, pictures for a person,
// and the tweak dialog opening them from a board and following their edits.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <random>
#include <tuple>
#include <vector>

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/image.h>
#include <wx/uiaction.h>

#include "Tubeinternalproperties.h"
#include "TweakModuleDB.h"
#include "TweakModuleMiking.h"
#include "TweakModuleNFB.h"
#include "TweakModuleSpeakers.h"
#include "TweakModuleTonestack.h"
#include "TweakModuleTransformer.h"
#include "oruBitmap.h"
#include "oruCircuitEditorRules.h"
#include "oruDirectories.h"
#include "oruLogCapture.h"
#include "oruModalProbe.h"
#include "oruSlider.h"
#include "oruTweakRig.h"
#include "oruUiProviders.h"
#include "orucMikeSettings.h"
#include "orucSpeakerSettings.h"
#include "orucTonestack.h"
#include "orucTransformer.h"
#include "orucTubeSettings.h"
#include "tweakModuleDialog.h"

namespace {

// Whether the tests hold Ctrl, as the controls' key provider answers.
bool ctrlHeld = false;

// Reinterprets the float's storage instead of converting its value, so a NaN, an infinity or -0
// reaches a garbage record with exactly its own pattern.
uint32_t bits(float v) { return std::bit_cast<uint32_t>(v); }

// The text a slider shows for its value.
std::string shownText(const oruSlider* slider)
{
    return slider->formatValueText(slider->externalValue()).ToStdString();
}

// A slider movement as oruSlider reports it: the new value, then a scroll event.
void scroll(oruSlider* slider, float value)
{
    // The value is set before the event goes out, because the event carries only int(value): for
    // 0.2 its position is 0. A handler that is to store 0.2 must therefore read the slider.
    slider->setValue(value);
    wxScrollEvent event(wxEVT_SCROLL_THUMBTRACK, slider->GetId(), int(value), 0);
    // An event built by hand has no sender until it is set here; a handler that asks for the event
    // object would otherwise get null.
    event.SetEventObject(slider);
    slider->GetEventHandler()->ProcessEvent(event);
}

void click(wxWindow* control, wxEventType type)
{
    // Stands for a press or a choice by sending the command event straight to the control's
    // handler. The control must exist, as nothing here checks for null.
    wxCommandEvent event(type, control->GetId());
    event.SetEventObject(control);
    // Only a check box fills in the event's integer. For a choice it stays 0 whatever entry is
    // selected, so editors have to take the selection from the list itself.
    if (auto* box = dynamic_cast<wxCheckBox*>(control)) event.SetInt(box->GetValue() ? 1 : 0);
    control->GetEventHandler()->ProcessEvent(event);
}

void toggle(wxCheckBox* box)
{
    // SetValue changes the box without sending an event, so the click has to follow, and it has to
    // come second for the event to carry the new state.
    box->SetValue(!box->GetValue());
    click(box, wxEVT_CHECKBOX);
}

// A choice made by the user: the selection, then the list's event.
void choose(wxChoice* list, int entry)
{
    // SetSelection sends no event either; the explicit click afterwards is what lets the editor
    // notice the choice.
    list->SetSelection(entry);
    click(list, wxEVT_CHOICE);
}

// Gives null when the id is unknown or belongs to another kind of control. The callers use the
// result at once, so they must pass an id the dialog really has.
wxButton* buttonOf(wxDialog& dialog, int id) { return dynamic_cast<wxButton*>(dialog.FindWindow(id)); }

// Runs the dialog's modal loop for real; `inside` runs in it and must end it.
int runModal(wxDialog& dialog, std::function<void()> inside)
{
    // Both the queued answer and the deferred call must be in place before ShowModal, which
    // returns only when the dialog has ended. CallAfter leaves `inside` in the event queue, so it
    // runs once the loop is turning and can end it.
    oruGuiTest::dialogAnswers.push_back(oruGuiTest::kShowModal);
    dialog.CallAfter([inside] { inside(); });
    return dialog.ShowModal();
}

// How an editor is left.
enum class Leave { Done, CloseBox };
// Tests loop over both ways out where they must leave the same record.
const Leave kLeaves[] = {Leave::Done, Leave::CloseBox};
const char* nameOf(Leave leave) { return leave == Leave::Done ? "Done" : "close box"; }

int leave(wxDialog& dialog, int doneId, Leave how, std::function<void()> before = {})
{
    // `before` runs inside the modal loop, just ahead of the exit, so edits made there meet the
    // dialog in the state a user would. The captured reference stays good because runModal returns
    // only after the loop has ended.
    return runModal(dialog, [&dialog, doneId, how, before] {
        if (before) before();
        if (how == Leave::Done) click(buttonOf(dialog, doneId), wxEVT_BUTTON);
        else dialog.Close();
    });
}

// Gives each test a visible parent frame, the real skin and a Ctrl key under the test's control.
// Editors live in the test bodies, so they are gone before TearDown destroys the frame.
class CircuitEditors : public ::testing::Test {
protected:
    void SetUp() override
    {
        ORU_REQUIRE_DISPLAY();
        oruAddImageHandlers();
        // The root is kept so that TearDown can put it back, as it is set for the whole process
        // and later tests read it too.
        m_oldRoot = oruGetDataRoot();
        oruSetDataRoot(OSTRANA_DATA_ROOT);  // the build's skins folder is below it
        frame = new wxFrame(nullptr, wxID_ANY, "circuit editors", wxPoint(0, 0), wxSize(600, 500));
        frame->Show();
        ctrlHeld = false;
        // The provider reads the variable at every call, so a test can flip ctrlHeld between two
        // steps without installing a provider again.
        oruUiProviders::current().keyHeld = [](wxKeyCode key) { return key == WXK_CONTROL && ctrlHeld; };
    }
    void TearDown() override
    {
        // Puts the real key provider back, and ctrlHeld with it, so that a test may end with Ctrl
        // still held without affecting the next one.
        oruUiProviders::restoreDefaults();
        ctrlHeld = false;
        // The frame is still null when SetUp stopped before making it. Destroy on a top-level
        // window only marks it for deletion, and the pump below gives the event loop the chance to
        // carry that out.
        if (frame) frame->Destroy();
        oruGuiTest::pump(10);
        oruSetDataRoot(m_oldRoot);
    }

    // An editor as the tweak dialog makes it: the frame as parent, 400 x 300, the editor style.
    template <class Editor>
    std::unique_ptr<Editor> make(const wxString& caption = "Editor")
    {
        // The unique_ptr deletes the editor at the end of its scope, while the frame is still
        // alive. A wx parent deletes the children it still has, so an editor outliving the frame
        // would be deleted twice.
        return std::make_unique<Editor>(frame, wxID_ANY, caption, wxDefaultPosition, wxSize(400, 300),
                                        kOruEditorStyle);
    }

    // Shows the dialog, keeps its picture for a person and answers it.
    std::unique_ptr<oruBitmap> picture(wxDialog& dialog, const std::string& name)
    {
        // The dialog is left on screen afterwards, since callers go on to drag its sliders, and
        // they hide it themselves. The result may be null, so callers assert it before reading
        // pixels.
        dialog.Show();
        oruGuiTest::pump(200);
        auto shot = oruGuiTest::grabWindow(&dialog);
        if (shot) oruGuiTest::saveArtefact(*shot, name);
        return shot;
    }

    // The grab shows the slider's handle where its value puts it: a dark knob on the light
    // dialog, where the same row of the dialog beside the slider is background.
    void expectSliderOnScreen(wxDialog& dialog, const oruBitmap& shot, oruSlider* slider)
    {
        // Without a handle image there is nothing to look for. The assertion leaves only this
        // helper, not the calling test.
        ASSERT_TRUE(slider->m_topImage) << "the skin has no handle for this slider";
        const wxRect handle = slider->getHandleRect();
        const wxPoint centre(handle.x + handle.width / 2, handle.y + handle.height / 2);
        // Client coordinates go to screen coordinates and then relative to the dialog's outer
        // corner, because the grab starts at that corner, title bar included, and not at the
        // client area.
        const wxPoint onGrab = slider->ClientToScreen(centre) - dialog.GetScreenPosition();
        // Three pixels left of the slider's own area, in the same row as the handle's centre, so
        // that this sample comes from the dialog and not from the slider.
        const wxPoint beside = slider->ClientToScreen(wxPoint(-3, centre.y)) - dialog.GetScreenPosition();
        uint8_t r, g, b, a, br, bg, bb, ba;
        shot.getPixel(onGrab.x, onGrab.y, r, g, b, a);
        shot.getPixel(beside.x, beside.y, br, bg, bb, ba);
        // Compares the sums of the three channels. With a background of 200, 200, 200 the sum is
        // 600, so the handle's centre must add up to less than 450.
        EXPECT_GT(int(br) + bg + bb, int(r) + g + b + 150)
            << "handle " << int(r) << "," << int(g) << "," << int(b) << " at " << onGrab.x << "," << onGrab.y;
    }

    // Drags a slider's handle with the real pointer by `dx` pixels.
    void drag(oruSlider* slider, int dx)
    {
        const wxRect handle = slider->getHandleRect();
        const wxPoint start(handle.x + handle.width / 2, handle.y + handle.height / 2);
        // The pointer is first brought onto the handle and the events are pumped, so that the
        // press below lands on the slider and not on whatever was under the pointer before.
        oruGuiTest::moveTo(slider, start);
        oruControl::closeTipWindow();  // the value tip must not take the press
        oruGuiTest::pump(30);
        wxUIActionSimulator sim;
        sim.MouseDown();
        // The press arrives through the system's event queue. Moving before the slider has seen it
        // would be plain hovering, and the value would not follow.
        ASSERT_TRUE(oruGuiTest::waitUntil([&] { return slider->isPressed(); }));
        // Multiplying before dividing makes the last step land on exactly dx: for 30 the offsets
        // are 7, 15, 22 and 30. The intermediate stops give the slider a series of movements, as a
        // hand would.
        for (int step = 1; step <= 4; ++step) oruGuiTest::moveTo(slider, start + wxPoint(dx * step / 4, 0));
        sim.MouseUp();
        // Callers read the record straight after the drag, so the release must have been handled
        // by then.
        ASSERT_TRUE(oruGuiTest::waitUntil([&] { return !slider->isPressed(); }));
        oruGuiTest::pump(30);
    }

    wxFrame* frame = nullptr;

private:
    wxString m_oldRoot;
};

// ---- Transformer.

orucTransformerSettings transformerRecord(int32_t integer, float matching)
{
    // Starting from zeros gives every byte of the record a known value, which matters because
    // whole records are compared with memcmp below.
    orucTransformerSettings s{};
    loadTransformerDefaults(integer, s);
    s.matching = matching;
    return s;
}

TEST_F(CircuitEditors, TransformerDerivesAMissingMatchingAndNamesIt)
{
    // `integer` goes into the record's size class, `stored` is the matching before opening, and
    // `written` is what the record must hold after set.
    struct Case {
        int32_t integer;
        float stored, written;
        const char* label;
    };
    // The derived figures fit 0.5 + ln(n / 3) / 6. For 5, ln(5 / 3) is 0.510826 and a sixth of it
    // 0.0851376, giving 0.5851376; for 3 the logarithm is 0, giving 0.5. With 0 or a negative
    // integer there is no usable logarithm, and 0.5 is expected directly.
    const Case cases[] = {
        {5, -1.0f, 0.5851376f, "(Overmatched) 0.59"},
        {10, -1.0f, 0.7006621f, "(Solid) 0.70"},
        {3, -1.0f, 0.5f, "(Matched) 0.50"},
        {1, -1.0f, 0.3168980f, "(Crunch) 0.32"},
        {0, -1.0f, 0.5f, "(Matched) 0.50"},
        {7, 0.4f, 0.4f, "(Undermatched) 0.40"},
        {-1, -1.0f, 0.5f, "(Matched) 0.50"},  // no log of a negative number
        {9, std::numeric_limits<float>::quiet_NaN(), 0.5f, "(Matched) 0.50"},
        {9, 2.0f, 1.0f, "(Transparent) 1.00"},  // above 0: kept, clamped
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.integer << ", " << c.stored);
        orucTransformerSettings s = transformerRecord(c.integer, c.stored);
        auto editor = make<TweakModuleTransformer>("Audio transformer");
        editor->set(&s);
        // The tolerance allows for a few last-place differences in the float logarithm; the label
        // is compared exactly because it shows only two decimals.
        EXPECT_NEAR(s.matching.raw(), c.written, 5e-7f);
        EXPECT_EQ(shownText(editor->matchingSlider()), c.label);
        EXPECT_EQ(s.sizeClass.get(), c.integer);  // never written
    }
}

TEST_F(CircuitEditors, TransformerClampsEveryFieldWhenItOpensAndEachSliderWritesItsOwn)
{
    // The matching is valid here, so nothing is derived and only the four fields spoiled below can
    // change on opening.
    orucTransformerSettings s = transformerRecord(5, 0.5f);
    s.fluxLeakage = 0.0f;
    s.primaryHighPass = 2.0f;
    s.secondaryLowPass = 40000.0f;
    s.directContribution = std::numeric_limits<float>::infinity();  // shown as 0.5, clamped to 0.25
    auto editor = make<TweakModuleTransformer>();
    editor->set(&s);
    // set corrects the caller's record itself, not just what the sliders show, so these checks
    // need no movement and no "Done".
    EXPECT_EQ(s.fluxLeakage.raw(), 0.0003f);
    EXPECT_EQ(s.primaryHighPass.raw(), 5.0f);
    EXPECT_EQ(s.secondaryLowPass.raw(), 30000.0f);
    EXPECT_EQ(s.directContribution.raw(), 0.25f);

    // A second record is needed for the upper end of the leakage, as the first one already tests
    // the same field with 0.
    orucTransformerSettings leaky = transformerRecord(5, 0.5f);
    leaky.fluxLeakage = 0.5f;
    auto second = make<TweakModuleTransformer>();
    second->set(&leaky);
    EXPECT_EQ(leaky.fluxLeakage.raw(), 0.1f);

    // A slider other than the matching one changes its own field and no label.
    const orucTransformerSettings before = s;
    // Taken before the movement so that the comparison shows that a foreign slider leaves the
    // matching's text alone.
    const std::string label = shownText(editor->matchingSlider());
    scroll(editor->secondaryLowPassSlider(), 8000.0f);
    EXPECT_EQ(s.secondaryLowPass.raw(), 8000.0f);
    EXPECT_EQ(shownText(editor->matchingSlider()), label);
    // Covers 12 bytes: directContribution and the two 4-byte words stored after it. The check
    // depends on the order of the fields in the record, so moving them changes what it covers.
    EXPECT_EQ(std::memcmp(&s.directContribution, &before.directContribution, 12), 0);
    // The matching slider renames the matching as it moves.
    scroll(editor->matchingSlider(), 0.2f);
    EXPECT_EQ(s.matching.raw(), 0.2f);
    EXPECT_EQ(shownText(editor->matchingSlider()), "(Breakup) 0.20");
    // With Ctrl held the slider reports whole numbers: 1, "Transparent".
    ctrlHeld = true;
    scroll(editor->matchingSlider(), 0.3f);
    // The two halves of the text part here: the name follows the whole-number value, while the
    // number printed is still 0.30. Ctrl stays held to the end of the test, and TearDown releases
    // it.
    EXPECT_EQ(shownText(editor->matchingSlider()), "(Transparent) 0.30");
}

// Runs the same edit through both exits and compares the two records byte by byte, so a field
// written by only one of the exits would show up.
TEST_F(CircuitEditors, TransformerDoneAndCloseBoxLeaveTheSameRecord)
{
    std::vector<orucTransformerSettings> results;
    for (Leave how : kLeaves) {
        SCOPED_TRACE(nameOf(how));
        orucTransformerSettings s = transformerRecord(5, -1.0f);
        auto editor = make<TweakModuleTransformer>();
        editor->set(&s);
        const int code = leave(*editor, TweakModuleTransformer::kDoneId, how,
                               [&] { scroll(editor->primaryHighPassSlider(), 40.0f); });
        // Only the code that "Done" returns is pinned; the close box may end the loop with another
        // one.
        if (how == Leave::Done) {
            EXPECT_EQ(code, 0);
        }
        results.push_back(s);
    }
    EXPECT_EQ(std::memcmp(&results[0], &results[1], sizeof(orucTransformerSettings)), 0);
    EXPECT_EQ(results[0].primaryHighPass.raw(), 40.0f);
}

// ---- Level.

TEST_F(CircuitEditors, LevelWritesGainsOnEveryMovementAndNoneOnOpening)
{
    float level = 40.0f;
    // No gain can be -7, since gains come from an exponential and are positive. An element still
    // holding it was not written.
    float gains[2] = {-7.0f, -7.0f}, inverse[2] = {-7.0f, -7.0f};
    auto editor = make<TweakModuleDB>("Master");
    editor->set(&level, gains, inverse, 2);
    EXPECT_EQ(level, 32.0f);  // clamped at once
    EXPECT_EQ(gains[0], -7.0f);  // no gains until the slider moves
    EXPECT_EQ(inverse[1], -7.0f);
    for (float db : {0.0f, 6.0f, 20.0f, 32.0f, -32.0f}) {  // figures checked headless
        SCOPED_TRACE(db);
        scroll(editor->levelSlider(), db);
        // The level is stored exactly as moved, while the gains next to it must agree bit for bit
        // with the shared rule functions.
        EXPECT_EQ(level, db);
        for (int i = 0; i < 2; ++i) {
            EXPECT_EQ(gains[i], oruLevelGain(db));
            EXPECT_EQ(inverse[i], oruLevelInverseGain(db));
        }
    }

    // Three gains and no inverse array: three equal gains, nothing else.
    float three[4] = {-7.0f, -7.0f, -7.0f, -7.0f};
    // level3 starts inside the range, so opening this editor has nothing to clamp.
    float level3 = 0.0f;
    auto trio = make<TweakModuleDB>();
    // A null inverse pointer means that the caller wants no inverse gains, so the editor must test
    // it before each write.
    trio->set(&level3, three, static_cast<float*>(nullptr), 3);
    scroll(trio->levelSlider(), 6.0f);
    EXPECT_EQ(three[0], three[2]);
    EXPECT_NEAR(three[1], 2.000027f, 2e-6f);
    // The fourth element lies behind the count of 3 and catches a loop that runs one too far.
    EXPECT_EQ(three[3], -7.0f);

    // Count 0 writes nothing.
    float none[1] = {-7.0f};
    auto empty = make<TweakModuleDB>();
    // The same one-element array serves as gains and inverse, so a write through either pointer
    // would be noticed.
    empty->set(&level3, none, none, 0);
    scroll(empty->levelSlider(), 12.0f);
    EXPECT_EQ(none[0], -7.0f);

    // Double arrays get the float gain widened.
    double dgains[2] = {0.0, 0.0}, dinverse[2] = {0.0, 0.0};
    float leveld = 0.0f;
    auto twin = make<TweakModuleDB>();
    twin->set(&leveld, dgains, dinverse, 2);
    scroll(twin->levelSlider(), 20.0f);
    // Exact equality holds only if the gain is worked out in float and widened afterwards. An
    // exponential taken in double would differ from about the eighth digit on.
    EXPECT_EQ(dgains[1], double(std::exp(20.0f / 8.656f)));
    EXPECT_EQ(dinverse[0], double(1.0f / std::exp(20.0f / 8.656f)));

    // "Done" ends it with 1; the close box leaves the arrays as the last movement left them.
    EXPECT_EQ(leave(*twin, TweakModuleDB::kDoneId, Leave::Done), 1);
    // The count-0 editor was bound to the same level3 and moved to 12 in between, yet the three
    // gains must still be those for 6: exp(6 / 8.656) = 2.000027.
    leave(*trio, TweakModuleDB::kDoneId, Leave::CloseBox);
    EXPECT_NEAR(three[1], 2.000027f, 2e-6f);
}

// ---- Feedback.

TEST_F(CircuitEditors, FeedbackShowsMagnitudeAndSignAndWritesOnlyWhenTheUserActs)
{
    {
        // Each block below has its own coefficient and editor. The record holds one signed number,
        // which the editor splits into a magnitude on the slider and a sign in the check box.
        float c = 1.0f;
        auto editor = make<TweakModuleNFB>("Feedback loop (NFB)");
        editor->set(&c);
        EXPECT_EQ(editor->coefficientSlider()->externalValue(), 1.0f);
        EXPECT_FALSE(editor->invertedBox()->GetValue());
        c = 0.25f;  // so that Done is seen writing
        EXPECT_EQ(leave(*editor, TweakModuleNFB::kDoneId, Leave::Done), 1);
        EXPECT_EQ(c, 1.0f);
    }
    {
        float c = -0.5f;
        auto editor = make<TweakModuleNFB>();
        editor->set(&c);
        EXPECT_EQ(shownText(editor->coefficientSlider()), "0.50");
        EXPECT_TRUE(editor->invertedBox()->GetValue());
        // The box writes at once, by itself: with the slider at 0.5, unchecking gives 0.5 and
        // checking again gives -0.5.
        toggle(editor->invertedBox());
        EXPECT_EQ(c, 0.5f);
        toggle(editor->invertedBox());
        EXPECT_EQ(c, -0.5f);
        scroll(editor->coefficientSlider(), 2.0f);
        // A slider movement takes the sign from the box, which is checked at this point, so 2 on
        // the slider is stored as -2.
        EXPECT_EQ(c, -2.0f);
    }
    {
        float c = 12.0f;
        auto editor = make<TweakModuleNFB>();
        editor->set(&c);
        EXPECT_EQ(shownText(editor->coefficientSlider()), "10.00");
        // Unlike the transformer and level editors, this one does not clamp the record on opening.
        // The slider stops at 10 while the record still says 12.
        EXPECT_EQ(c, 12.0f);
        leave(*editor, TweakModuleNFB::kDoneId, Leave::CloseBox);
        EXPECT_EQ(c, 12.0f);  // the close box writes nothing
        auto again = make<TweakModuleNFB>();
        // The second editor opens on the untouched 12, which shows the difference between the
        // exits: "Done" stores what the slider can show, here 10.
        again->set(&c);
        leave(*again, TweakModuleNFB::kDoneId, Leave::Done);
        EXPECT_EQ(c, 10.0f);
    }
    {
        // A value that is not finite is shown as 0.5 and not inverted, but the record keeps it
        // until the user acts.
        float c = std::numeric_limits<float>::infinity();
        auto editor = make<TweakModuleNFB>();
        editor->set(&c);
        EXPECT_EQ(shownText(editor->coefficientSlider()), "0.50");
        EXPECT_FALSE(editor->invertedBox()->GetValue());
        EXPECT_TRUE(std::isinf(c));
    }
    {
        // 0 with the box checked is written as +0.
        float c = -3.0f;
        // Opening on -3 checks the box, so 0 on the slider meets a negative sign. Simply negating
        // would give -0, which compares equal to 0; that is why signbit is tested as well.
        auto editor = make<TweakModuleNFB>();
        editor->set(&c);
        scroll(editor->coefficientSlider(), 0.0f);
        EXPECT_EQ(c, 0.0f);
        EXPECT_FALSE(std::signbit(c));
    }
}

// ---- Tube internals.

TEST_F(CircuitEditors, InternalsClampTheModelConstantsAndWriteTheCapacitanceOnlyWhenMoved)
{
    // mu and kg1 start below their ranges and ex above its own, while kp and kvb lie inside.
    // Opening must move the first three to the nearest end and leave the others.
    orucTubeSettings s{};
    s.mu = 1.0f;
    s.ex = 3.5f;
    s.kg1 = 400.0f;
    s.kp = 600.0f;
    s.kvb = 300.0f;
    s.gridPlateF = 20e-12f;
    Tubeinternalproperties dialog(frame);
    // The constructor is given only the parent, so the id is the dialog's own choice and is pinned
    // here.
    EXPECT_EQ(dialog.GetId(), 10029);
    dialog.set(&s);
    EXPECT_EQ(s.kg1.raw(), 500.0f);
    EXPECT_EQ(s.ex.raw(), 3.0f);
    EXPECT_EQ(s.mu.raw(), 2.0f);
    EXPECT_EQ(s.kp.raw(), 600.0f);
    EXPECT_EQ(shownText(dialog.capacitanceSlider()), "10.00 pFarad");
    EXPECT_EQ(shownText(dialog.exSlider()), "3.00000");
    EXPECT_EQ(s.gridPlateF.raw(), 20e-12f);  // kept until the slider moves

    // The five model constants stay 0 here and are clamped on opening as well; only the
    // capacitance is of interest. It is stored in farads and shown in picofarads, 2.3e-12 as 2.30.
    orucTubeSettings small{};
    small.gridPlateF = 2.3e-12f;
    Tubeinternalproperties second(frame);
    second.set(&small);
    EXPECT_EQ(shownText(second.capacitanceSlider()), "2.30 pFarad");
    // With Ctrl held, only whole picofarads are stored.
    ctrlHeld = true;
    scroll(second.capacitanceSlider(), 4.7f);
    // Ctrl cuts 4.7 down to 4 and does not round it up to 5. The expected value is written as the
    // product 4 times 1e-12 because a literal 4e-12 could differ in the last bit, and the
    // comparison is exact.
    EXPECT_EQ(small.gridPlateF.raw(), 4.0f * 1e-12f);
    ctrlHeld = false;
    scroll(second.capacitanceSlider(), 4.7f);
    EXPECT_EQ(small.gridPlateF.raw(), 4.7f * 1e-12f);

    // Done and the close box both end it with 0 and keep the changes.
    EXPECT_EQ(leave(dialog, Tubeinternalproperties::kDoneId, Leave::CloseBox,
                    [&] { scroll(dialog.kpSlider(), 900.0f); }),
              0);
    // The movement was made inside the loop and the dialog left by the close box, so the value was
    // stored by the movement and not taken back on closing.
    EXPECT_EQ(s.kp.raw(), 900.0f);
    EXPECT_EQ(leave(second, Tubeinternalproperties::kDoneId, Leave::Done), 0);
}

// ---- Speakers.

TEST_F(CircuitEditors, SpeakersRoundTripAndKeepWhatTheyCannotShow)
{
    for (int32_t count : {1, 2, 4})
        for (int32_t type = 0; type < kOrucSpeakerTypeCount; ++type) {
            // The count lives in the record, but the type is a separate integer of the caller's,
            // which is why set takes two pointers. Both must outlive the editor's last apply.
            orucSpeakerSettings s{};
            s.speakerCount = count;
            int32_t t = type;
            auto editor = make<TweakModuleSpeakers>("Speakers");
            editor->set(&s, &t);
            editor->apply();
            EXPECT_EQ(s.speakerCount.get(), count);
            EXPECT_EQ(t, type);
        }
    for (int32_t badType : {9, -1}) {
        orucSpeakerSettings s{};
        // No entry stands for 3 speakers, and neither 9 nor -1 is a type in the list, so both
        // lists open without a selection.
        s.speakerCount = 3;
        int32_t t = badType;
        auto editor = make<TweakModuleSpeakers>();
        editor->set(&s, &t);
        EXPECT_EQ(editor->countList()->GetSelection(), wxNOT_FOUND);
        EXPECT_EQ(editor->typeList()->GetSelection(), wxNOT_FOUND);
        leave(*editor, TweakModuleSpeakers::kDoneId, Leave::CloseBox);
        EXPECT_EQ(s.speakerCount.get(), 3);
        // The two values fare differently on leaving: the count keeps its 3, while the type is
        // written as -1 even where it was 9.
        EXPECT_EQ(t, -1);
    }
    for (Leave how : kLeaves) {
        SCOPED_TRACE(nameOf(how));
        orucSpeakerSettings s{};
        s.speakerCount = 1;
        int32_t t = 0;
        auto editor = make<TweakModuleSpeakers>();
        editor->set(&s, &t);
        leave(*editor, TweakModuleSpeakers::kDoneId, how, [&] {
            // The argument is the entry's position, not a number of speakers. The entries are 1, 2
            // and 4, so position 2 stores 4.
            choose(editor->countList(), 2);
            choose(editor->typeList(), 6);
            EXPECT_EQ(s.speakerCount.get(), 1);  // nothing until the dialog is left
        });
        EXPECT_EQ(s.speakerCount.get(), 4);
        EXPECT_EQ(t, 6);
    }
}

// ---- Microphone.

TEST_F(CircuitEditors, MicrophoneShowsConvertedValuesAndApplyWritesThemBack)
{
    // The sliders use other units than the record: the distance is multiplied by 5 and the cone
    // position by 100. So 0.5 appears as 2.50 and 0.25 as 25.
    orucMikeSettings s{};
    s.distance = 0.5f;
    s.conePosition = 0.25f;
    s.angleRadians = 1.0f;
    s.hasModel = 1;
    s.modelIndex = 0;
    const orucMikeSettings before = s;
    auto editor = make<TweakModuleMiking>("Microphone");
    editor->set(&s);
    EXPECT_EQ(editor->modelList()->GetStringSelection(), "SX57");
    EXPECT_EQ(shownText(editor->distanceSlider()), "2.50\"");
    EXPECT_EQ(editor->coneSlider()->externalValue(), 25.0f);
    EXPECT_EQ(shownText(editor->angleSlider()), "1.00 radians");
    EXPECT_EQ(leave(*editor, TweakModuleMiking::kApplyId, Leave::Done), 0);
    // Opening and applying without an edit must give back the same bytes. That works here because
    // 2.5 / 5 and 25 / 100 return exactly the stored 0.5 and 0.25.
    EXPECT_EQ(std::memcmp(&s, &before, sizeof(s)), 0);

    struct Case {
        float distance, cone;
        int32_t hasModel, index;
        int choice;  // -2: leave the list as it opened
        bool ctrl;
        float distanceSlider, coneSlider;  // -1: leave the sliders
        float distanceAfter, coneAfter;
        int32_t hasModelAfter, indexAfter;
    };
    // The list's first entry is "None" and entry n stands for model index n - 1, so choosing 8
    // stores index 7. In the Ctrl row 2.75 is cut to 2 and 2 / 5 gives 0.4, while 25.5 is cut to
    // 25 and gives 0.25.
    const Case cases[] = {
        {10.0f, 2.0f, 1, 3, -2, false, -1, -1, 5.0f, 1.0f, 1, 3},       // clamped at the sliders' ends
        {0.001f, -0.1f, 1, 3, -2, false, -1, -1, 0.01f, 0.0f, 1, 3},
        {0.5f, 0.5f, 0, 7, -2, false, -1, -1, 0.5f, 0.5f, 0, 7},       // "None" keeps the index
        {0.5f, 0.5f, 0, 7, 8, false, -1, -1, 0.5f, 0.5f, 1, 7},        // "UX87 Omni"
        {0.5f, 0.5f, 1, 25, -2, false, -1, -1, 0.5f, 0.5f, 1, 25},     // a model the list lacks
        {0.5f, 0.5f, 1, 2, -2, true, 2.75f, 25.5f, 0.4f, 0.25f, 1, 2}, // Ctrl held: whole numbers
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.distance << " " << c.index << " " << c.choice);
        orucMikeSettings m{};
        m.distance = c.distance;
        m.conePosition = c.cone;
        m.angleRadians = 3.0f;
        m.hasModel = c.hasModel;
        m.modelIndex = c.index;
        auto mike = make<TweakModuleMiking>();
        mike->set(&m);
        // Index 25 has no entry, so nothing is selected, and the record must come out of apply
        // with 25 still in it.
        if (c.index == 25) {
            EXPECT_EQ(mike->modelList()->GetSelection(), wxNOT_FOUND);
        }
        if (c.choice >= 0) choose(mike->modelList(), c.choice);
        // Only setValue, with no scroll event: this editor reads its sliders when it applies, so
        // no movement has to be reported.
        if (c.distanceSlider >= 0) mike->distanceSlider()->setValue(c.distanceSlider);
        if (c.coneSlider >= 0) mike->coneSlider()->setValue(c.coneSlider);
        EXPECT_EQ(m.distance.raw(), c.distance);  // nothing written before apply
        // Ctrl matters at the moment the sliders are read, which happens while the dialog is being
        // left. It is let go again before the next case opens its editor.
        ctrlHeld = c.ctrl;
        leave(*mike, TweakModuleMiking::kApplyId, Leave::CloseBox);
        ctrlHeld = false;
        EXPECT_EQ(m.distance.raw(), c.distanceAfter);
        EXPECT_EQ(m.conePosition.raw(), c.coneAfter);
        EXPECT_EQ(m.hasModel.get(), c.hasModelAfter);
        EXPECT_EQ(m.modelIndex.get(), c.indexAfter);
    }

    // An infinite distance opens as 2.5 and is written back as 0.5, with the warning.
    oruLogCapture log;
    // The log capture above is already running when the editor first sees the bad value, so a
    // warning is caught whether set or apply gives it.
    orucMikeSettings bad{};
    bad.distance = std::numeric_limits<float>::infinity();
    auto mike = make<TweakModuleMiking>();
    mike->set(&bad);
    EXPECT_EQ(mike->distanceSlider()->externalValue(), 2.5f);
    mike->apply();
    EXPECT_EQ(bad.distance.raw(), 0.5f);
    bool warned = false;
    // Searches all rows and accepts the text anywhere in one, since other messages may be logged
    // in the same stretch.
    for (const auto& row : log.rows()) warned |= row.text.find("Number was not finite") != std::string::npos;
    EXPECT_TRUE(warned);
}

// ---- Tone stack.

TEST_F(CircuitEditors, ToneStackListsTheTableAndWritesOnlyWhenLeft)
{
    orucTonestackSettings s{};
    s.type = 0;
    auto editor = make<TweakModuleTonestack>("Clean tonestack");
    editor->set(&s);
    // The ids in the order of the rows, which is not numeric: row 0 carries 9 and row 8 carries 2.
    // There is no 21. Tests choose by row and check by id, so a reordered table changes what their
    // choices store.
    const std::vector<intptr_t> run = {9, 0, 1, 7, 8, 5, 6, 4, 2, 3, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 22};
    // Must hold before the loop below, which asks the list for client data by the positions of
    // `run`. The data is the id itself kept in a pointer-sized value, not the address of anything.
    ASSERT_EQ(editor->list()->GetCount(), run.size());
    for (unsigned i = 0; i < run.size(); ++i)
        EXPECT_EQ(reinterpret_cast<intptr_t>(editor->list()->GetClientData(i)), run[i]) << i;
    EXPECT_EQ(editor->list()->GetSelection(), 1);  // "British", id 0
    EXPECT_EQ(editor->list()->GetStringSelection(), "British");
    // The list is as wide as its longest entry needs ("Tavrel Corvane ..." is read whole), and the
    // dialog holds it.
    {
        wxChoice* list = editor->list();
        int longest = 0;
        // Measured with the list's own font, so the check follows the system's settings instead of
        // relying on a fixed width.
        for (unsigned i = 0; i < list->GetCount(); ++i) longest = std::max(longest, list->GetTextExtent(list->GetString(i)).x);
        EXPECT_GT(list->GetSize().x, longest + 20) << "widest entry " << longest << " pixels";
        EXPECT_GE(editor->GetClientSize().x, list->GetRect().GetRight());
    }

    for (Leave how : kLeaves) {
        SCOPED_TRACE(nameOf(how));
        orucTonestackSettings t{};
        // Id 9 sits in row 0, so the editor opens on the first entry, and choosing row 8 must
        // store id 2.
        t.type = 9;
        auto dialog = make<TweakModuleTonestack>();
        dialog->set(&t);
        EXPECT_EQ(dialog->list()->GetStringSelection(), "No tonestack");
        leave(*dialog, TweakModuleTonestack::kDoneId, how, [&] {
            choose(dialog->list(), 8);
            EXPECT_EQ(t.type.get(), 9);  // nothing while the dialog stays open
        });
        EXPECT_EQ(t.type.get(), 2);  // "Sher'ff"
    }

    // An id no row carries opens without a selection and survives leaving the editor.
    for (int32_t unknown : {21, 40, -5}) {
        // 21 is the gap within the table, 40 lies above it and -5 below. With no row selected
        // there is no id to look up, so "Done" has to leave the record alone.
        orucTonestackSettings u{};
        u.type = unknown;
        auto dialog = make<TweakModuleTonestack>();
        dialog->set(&u);
        EXPECT_EQ(dialog->list()->GetSelection(), wxNOT_FOUND);
        leave(*dialog, TweakModuleTonestack::kDoneId, Leave::Done);
        EXPECT_EQ(u.type.get(), unknown);
    }
}

// Sends a real key through the system instead of a made-up event, to show that Enter reaches the
// button from within the modal loop.
TEST_F(CircuitEditors, ToneStackEnterPressesDone)
{
    orucTonestackSettings t{};
    t.type = 9;
    auto dialog = make<TweakModuleTonestack>();
    dialog->set(&t);
    const int code = runModal(*dialog, [&] {
        choose(dialog->list(), 3);
        // The simulated key goes to whichever window has the focus. The dialog is raised, the
        // button focused and the events pumped first, so that the key does not end up elsewhere.
        dialog->Raise();
        buttonOf(*dialog, TweakModuleTonestack::kDoneId)->SetFocus();
        oruGuiTest::pump(100);
        wxUIActionSimulator keys;
        keys.Char(WXK_RETURN);
        // Should the key not arrive, the loop still ends, and the checks below fail.
        if (!oruGuiTest::waitUntil([&] { return !dialog->IsModal(); }, 1500)) dialog->EndModal(-1);
    });
    // Tells the two endings apart: 0 comes from "Done", while the fallback above ends the loop
    // with -1.
    EXPECT_EQ(code, 0);
    EXPECT_EQ(t.type.get(), 7);  // "Tweed bass"
}

// ---- Records full of garbage.

// Random 32-bit words, with the troublesome floats and integers often among them.
class Garbage {
public:
    // The same seed gives the same words on every platform, because mt19937's output is fixed by
    // the standard. Plain remainders are used instead of the library's distributions, whose
    // results may differ between implementations.
    explicit Garbage(uint32_t seed) : m_rng(seed) {}
    uint32_t word()
    {
        static const float floats[] = {0.0f, -0.0f, std::numeric_limits<float>::infinity(),
                                       -std::numeric_limits<float>::infinity(),
                                       std::numeric_limits<float>::quiet_NaN(), 1e-40f, -1e-40f, 1e30f, -1e30f,
                                       0.5f, 3.0f, 40000.0f, -2.0f};
        static const int32_t ints[] = {0, 1, 2, 3, 4, -1, -2, 9, 19, 20, 21, 22, 2006,
                                       std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()};
        // One time in three a troublesome float, one in three a notable integer, otherwise any
        // word. The record's fields are not consulted, so integers land in float fields and the
        // other way round, as in a damaged file.
        switch (m_rng() % 3) {
        case 0: return bits(floats[m_rng() % std::size(floats)]);
        case 1: return uint32_t(ints[m_rng() % std::size(ints)]);
        default: return uint32_t(m_rng());
        }
    }
    template <class Record>
    void fill(Record& record)
    {
        // The record's size must be a multiple of 4, or the copy would read past the array, and
        // the record must be a type that may be copied byte by byte.
        uint32_t words[sizeof(Record) / 4];
        for (uint32_t& w : words) w = word();
        std::memcpy(&record, words, sizeof(Record));
    }
    // n must be above 0, as it is the divisor; the result runs from 0 to n - 1.
    int below(int n) { return int(m_rng() % uint32_t(n)); }

private:
    std::mt19937 m_rng;
};

void expectIn(float v, float lo, float hi, const char* what)
{
    // A NaN would fail both comparisons too; the separate check makes the message say what is
    // wrong, and it also names an infinity as such.
    EXPECT_TRUE(std::isfinite(v)) << what;
    EXPECT_GE(v, lo) << what;
    EXPECT_LE(v, hi) << what;
}

TEST_F(CircuitEditors, RecordsFullOfGarbageGiveNoAssertAndLeaveValidValues)
{
    constexpr int kRounds = 60;
    // One generator runs through all rounds, so each record depends on every draw before it.
    // Adding or removing a draw changes all the records that follow, and a failing round is
    // reproduced only with the sequence unchanged.
    Garbage garbage(20261218);
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE(round);
        {
            orucTransformerSettings s;
            garbage.fill(s);
            const int32_t integer = s.sizeClass.get();
            auto editor = make<TweakModuleTransformer>();
            editor->set(&s);
            // Moves the slider to where it already stands: the handler runs on whatever set made
            // of the garbage, without the test choosing a value of its own.
            scroll(editor->matchingSlider(), editor->matchingSlider()->externalValue());
            EXPECT_EQ(s.sizeClass.get(), integer);
            expectIn(s.primaryHighPass.raw(), 5.0f, 100.0f, "high-pass");
            expectIn(s.secondaryLowPass.raw(), 3000.0f, 30000.0f, "low-pass");
            expectIn(s.directContribution.raw(), 0.001f, 0.25f, "direct");
            expectIn(s.matching.raw(), 0.01f, 1.0f, "matching");
            expectIn(s.fluxLeakage.raw(), 0.0001f, 0.1f, "leakage");
        }
        {
            orucSpeakerSettings s;
            garbage.fill(s);
            int32_t type = int32_t(garbage.word());
            const orucSpeakerSettings before = s;
            const int32_t count = s.speakerCount.get();
            auto editor = make<TweakModuleSpeakers>();
            editor->set(&s, &type);
            // About half the rounds touch the count, so both an untouched and an edited list are
            // applied. The second draw is made only when the first is not 0.
            if (garbage.below(2)) choose(editor->countList(), garbage.below(3));
            editor->apply();
            // The count is the record's fourth word, so the first 12 bytes are the three words
            // before it, which the editor must not write.
            EXPECT_EQ(std::memcmp(&s, &before, 12), 0);  // the other words stay
            const int32_t after = s.speakerCount.get();
            // Either the stored count survived, valid or not, or it is one of the three the list
            // offers.
            EXPECT_TRUE(after == count || after == 1 || after == 2 || after == 4) << after;
            // -1 is allowed, since that is what a type without an entry turns into.
            EXPECT_GE(type, -1);
            EXPECT_LT(type, kOrucSpeakerTypeCount);
        }
        {
            orucMikeSettings s;
            garbage.fill(s);
            const orucMikeSettings before = s;
            auto editor = make<TweakModuleMiking>();
            editor->set(&s);
            // This editor may not correct anything on opening, in contrast to the transformer,
            // level and tube editors, whose set clamps the caller's data.
            EXPECT_EQ(std::memcmp(&s, &before, sizeof(s)), 0);  // set writes nothing
            editor->apply();
            expectIn(s.distance.raw(), 0.01f, 5.0f, "distance");
            expectIn(s.conePosition.raw(), 0.0f, 1.0f, "cone");
            expectIn(s.angleRadians.raw(), 0.0f, 6.28f, "angle");
            // A model the list cannot show must come back as it was, flag and index together; any
            // other result must name one of the 20 models or none.
            const bool modelUnchanged =
                s.hasModel.get() == before.hasModel.get() && s.modelIndex.get() == before.modelIndex.get();
            const bool modelValid =
                (s.hasModel.get() == 0 || s.hasModel.get() == 1) && s.modelIndex.get() >= 0 && s.modelIndex.get() < 20;
            EXPECT_TRUE(modelUnchanged || modelValid) << s.hasModel.get() << " " << s.modelIndex.get();
        }
        {
            float level = std::bit_cast<float>(garbage.word());
            // Left without values on purpose: set writes no gains, and the movement below must
            // fill both arrays before they are read.
            float gains[2], inverse[2];
            auto editor = make<TweakModuleDB>();
            editor->set(&level, gains, inverse, 2);
            expectIn(level, -32.0f, 32.0f, "level");
            scroll(editor->levelSlider(), editor->levelSlider()->externalValue());
            // The limits follow from the level's ends: exp(32 / 8.656) is about 40.3 and its
            // reciprocal about 0.025.
            expectIn(gains[1], 0.02f, 41.0f, "gain");
            expectIn(inverse[0], 0.02f, 41.0f, "inverse gain");
        }
        {
            float c = std::bit_cast<float>(garbage.word());
            auto editor = make<TweakModuleNFB>();
            editor->set(&c);
            // set leaves the coefficient alone, so only this call brings a value outside the range
            // back to between -10 and 10.
            editor->apply();
            expectIn(c, -10.0f, 10.0f, "feedback");
        }
        {
            orucTonestackSettings s;
            garbage.fill(s);
            const orucTonestackSettings before = s;
            auto editor = make<TweakModuleTonestack>();
            editor->set(&s);
            // Stores what is selected without closing. Whether the random id has a row or not, the
            // record must come out unchanged.
            editor->storeSelection();
            EXPECT_EQ(std::memcmp(&s, &before, sizeof(s)), 0);  // left untouched: the same id
        }
        {
            orucTubeSettings s;
            garbage.fill(s);
            // Kept for the last check of this block, which compares 108 - 24 = 84 bytes from
            // couplingHz on. The first 24 bytes belong to the six 4-byte values this dialog edits.
            const orucTubeSettings before = s;
            Tubeinternalproperties dialog(frame);
            dialog.set(&s);
            // Needed because set leaves the capacitance as it is; without a movement the garbage
            // would still be there when its range is checked.
            scroll(dialog.capacitanceSlider(), dialog.capacitanceSlider()->externalValue());
            expectIn(s.mu.raw(), 2.0f, 150.0f, "mu");
            expectIn(s.ex.raw(), 1.0f, 3.0f, "ex");
            expectIn(s.kg1.raw(), 500.0f, 3000.0f, "kg1");
            expectIn(s.kp.raw(), 20.0f, 3000.0f, "kp");
            expectIn(s.kvb.raw(), 10.0f, 2000.0f, "kvb");
            expectIn(s.gridPlateF.raw(), 0.1e-12f, 10e-12f, "capacitance");
            // Nothing else in the record moves.
            EXPECT_EQ(std::memcmp(&s.couplingHz, &before.couplingHz, 108 - 24), 0);
        }
    }
}

// ---- Pictures and real drags.

TEST_F(CircuitEditors, EachEditorOnScreenAndItsSlidersFollowTheRealPointer)
{
    orucTransformerSettings t = transformerRecord(5, -1.0f);
    auto transformer = make<TweakModuleTransformer>("Audio transformer");
    transformer->set(&t);
    auto shot = picture(*transformer, "editor_transformer");
    ASSERT_TRUE(shot);
    expectSliderOnScreen(*transformer, *shot, transformer->matchingSlider());
    // Opening has already replaced the missing matching with about 0.585, so this is the value the
    // handle starts from.
    const float matching = t.matching.raw();
    drag(transformer->matchingSlider(), 40);
    EXPECT_GT(t.matching.raw(), matching);
    // The pointer moved right, so the value can only have risen from about 0.585 and three names
    // remain possible. At 0.72, for instance, the text must be "(Solid) 0.72".
    EXPECT_EQ(shownText(transformer->matchingSlider()),
              std::string("(") + (t.matching.raw() < 0.7f ? "Overmatched" : t.matching.raw() < 0.85f ? "Solid" : "Transparent") +
                  wxString::Format(") %0.2f", double(t.matching.raw())).ToStdString());
    // Out of the way before the next editor appears. The drags use the real pointer, which acts on
    // whichever window lies on top.
    transformer->Hide();

    float level = 0.0f, gains[1] = {0.0f}, inverse[1] = {0.0f};
    auto db = make<TweakModuleDB>("Level");
    db->set(&level, gains, inverse, 1);
    shot = picture(*db, "editor_level");
    ASSERT_TRUE(shot);
    expectSliderOnScreen(*db, *shot, db->levelSlider());
    drag(db->levelSlider(), 30);
    EXPECT_GT(level, 0.0f);
    // The same float expression as in the level test; it is compared exactly, so the stored level
    // and the gain must come from the same last movement.
    EXPECT_EQ(gains[0], std::exp(level / 8.656f));
    EXPECT_EQ(inverse[0], 1.0f / gains[0]);
    db->Hide();

    float feedback = -1.0f;
    auto nfb = make<TweakModuleNFB>("Feedback loop (NFB)");
    nfb->set(&feedback);
    shot = picture(*nfb, "editor_feedback");
    ASSERT_TRUE(shot);
    expectSliderOnScreen(*nfb, *shot, nfb->coefficientSlider());
    drag(nfb->coefficientSlider(), 30);
    EXPECT_LT(feedback, -1.0f);  // checked: the magnitude grows negative
    nfb->Hide();

    orucTubeSettings tube{};
    tube.mu = 100.0f;
    tube.ex = 1.4f;
    tube.kg1 = 1060.0f;
    tube.kp = 600.0f;
    tube.kvb = 300.0f;
    tube.gridPlateF = 1.7e-12f;
    Tubeinternalproperties internals(frame);
    internals.set(&tube);
    shot = picture(internals, "editor_tube_internals");
    ASSERT_TRUE(shot);
    const float kvb = tube.kvb.raw();
    drag(internals.kvbSlider(), 30);
    EXPECT_GT(tube.kvb.raw(), kvb);
    drag(internals.capacitanceSlider(), 30);
    EXPECT_GT(tube.gridPlateF.raw(), 1.7e-12f);
    // The horizontal sliders of skin type 0 are drawn where they stand when the skin has them.
    if (internals.muSlider()->m_topImage) expectSliderOnScreen(internals, *shot, internals.muSlider());
    // Both drags above check only that the stored value rose, because how far a pixel takes a
    // slider depends on its size.
    internals.Hide();

    orucMikeSettings mikeRecord{};
    mikeRecord.distance = 0.5f;
    mikeRecord.conePosition = 0.5f;
    mikeRecord.angleRadians = 1.0f;
    mikeRecord.hasModel = 1;
    mikeRecord.modelIndex = 8;
    auto mike = make<TweakModuleMiking>("Microphone");
    mike->set(&mikeRecord);
    shot = picture(*mike, "editor_microphone");
    ASSERT_TRUE(shot);
    expectSliderOnScreen(*mike, *shot, mike->distanceSlider());
    drag(mike->distanceSlider(), 30);
    EXPECT_EQ(mikeRecord.distance.raw(), 0.5f);  // not before apply
    // Called directly instead of leaving a modal loop, as the dialog is only shown here and has no
    // loop to end.
    mike->apply();
    EXPECT_GT(mikeRecord.distance.raw(), 0.5f);
    mike->Hide();

    // The list editors: the list is drawn where it stands (not the dialog's background).
    orucSpeakerSettings speakers{};
    speakers.speakerCount = 2;
    int32_t type = 3;
    auto speakerEditor = make<TweakModuleSpeakers>("Speakers");
    speakerEditor->set(&speakers, &type);
    orucTonestackSettings tone{};
    tone.type = 5;
    auto toneEditor = make<TweakModuleTonestack>("Clean tonestack");
    toneEditor->set(&tone);
    for (auto [dialog, list, name] : {std::tuple<wxDialog*, wxChoice*, const char*>{speakerEditor.get(),
                                                                                      speakerEditor->typeList(),
                                                                                      "editor_speakers"},
                                      {toneEditor.get(), toneEditor->list(), "editor_tonestack"}}) {
        SCOPED_TRACE(name);
        shot = picture(*dialog, name);
        ASSERT_TRUE(shot);
        // The list's corner relative to the dialog's outer corner, which is where the grab begins.
        const wxPoint corner = list->GetScreenPosition() - dialog->GetScreenPosition();
        uint8_t r, g, b, a, br, bg, bb, ba;
        // Two pixels in from the left edge and two up from the bottom, where neither editor is
        // expected to have a control.
        shot->getPixel(2, shot->GetHeight() - 2, br, bg, bb, ba);  // the dialog's background
        int differing = 0;
        const wxSize size = list->GetSize();
        for (int y = corner.y; y < corner.y + size.y; ++y)
            for (int x = corner.x; x < corner.x + size.x; ++x) {
                shot->getPixel(x, y, r, g, b, a);
                // Adds 1 for each pixel whose three channel differences sum to more than 30, so
                // slight shading of the background does not count. The bytes are widened to int
                // before subtracting and the differences can be negative.
                differing += (std::abs(r - br) + std::abs(g - bg) + std::abs(b - bb)) > 30;
            }
        // At least a twentieth of the area has to differ: for a list of 200 x 30 pixels that is
        // more than 300 of 6000.
        EXPECT_GT(differing, size.x * size.y / 20);
        dialog->Hide();
    }
}

// ---- Opened from the board.

class BoardModule : public oruTestGainModule<float, 0> {
public:
    using oruTestGainModule<float, 0>::oruTestGainModule;
    void describeComponents(II_tweakModuleDialog* dialog) override
    {
        // The board receives pointers to this module's members and its editors write through them,
        // so the module must outlive the board; BoardEditors tears down in that order.
        dialog->addSpeakers(&speakers, &speakerType, "Speakers", 0, -1, -1);
        dialog->addMicrophone(&mike, 0, -1, -1);
        dialog->addDB(&level, gains, inverse, 2, "Level");
    }
    void prepare() override
    {
        // Counts the rebuilds, so the tests can tell an edit that makes the board prepare the
        // module again from one that does not.
        ++prepares;
        oruTestGainModule<float, 0>::prepare();
    }

    // Three zero words and then the count, so the board starts with one speaker and its picture.
    orucSpeakerSettings speakers{0, 0, 0, {1}};
    int32_t speakerType = 2;
    orucMikeSettings mike{};
    float level = 0.0f;
    float gains[2] = {1.0f, 1.0f}, inverse[2] = {1.0f, 1.0f};
    int prepares = 0;
};

// Puts a tweak dialog on a small test module with three editable items. Board, panel, module and
// bench depend on each other in that order, and TearDown releases them the same way round.
class BoardEditors : public ::testing::Test {
protected:
    void SetUp() override
    {
        ORU_REQUIRE_DISPLAY();
        bench = oruTweakRealSkinBench();
        ASSERT_NE(bench->open(), nullptr);
        module = std::make_unique<BoardModule>(bench->engine.get());
        const int position[2] = {0, 0};
        // A raw pointer because the panel belongs to its wx parent once created; TearDown ends it
        // with Destroy instead of deleting it.
        panel = new oruTestPanel(bench->gui, module.get(), bench->engine.get(), position, "test_gain");
        // The qualified name calls wxPanel's own Create, whatever the panel's class declares under
        // that name.
        panel->wxPanel::Create(bench->frame, wxID_ANY, wxPoint(0, 0), wxSize(750, 128));
        board = std::make_unique<tweakModuleDialog>(panel, 10010, "Module Tweak GUI", wxDefaultPosition,
                                                    wxSize(400, 300), wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX);
    }
    void TearDown() override
    {
        // The board goes first, as it was built on the panel and its items point into the module.
        // The bench comes last, because the module was made with its engine.
        board.reset();
        if (panel) panel->Destroy();
        oruGuiTest::pump(10);
        module.reset();
        bench.reset();
    }
    int itemOf(oruTweakKind kind) const
    {
        // Finds the first item of the kind, or gives -1 when the board has none; callers check for
        // that before they index the list.
        const auto& items = board->items();
        for (size_t i = 0; i < items.size(); ++i)
            if (items[i].kind == int32_t(kind)) return int(i);
        return -1;
    }

    std::unique_ptr<oruEditorTestBench> bench;
    std::unique_ptr<BoardModule> module;
    oruTestPanel* panel = nullptr;
    std::unique_ptr<tweakModuleDialog> board;
};

// The picture a board item shows is the skin's file of that name.
bool showsPicture(const TweakItem& item, const char* file)
{
    wxImage expected;
    // A file that cannot be loaded, or an item without a picture, counts as not shown, so a
    // missing skin file makes the test fail instead of passing unnoticed.
    if (!expected.LoadFile(oruGetDataRoot() + "/skins/" + file) || !item.picture) return false;
    if (item.picture->GetWidth() != expected.GetWidth() || item.picture->GetHeight() != expected.GetHeight())
        return false;
    // Size and the centre pixel stand for the whole picture. Each channel may differ by up to 3,
    // which leaves room for small changes in colour on the way through the bitmap.
    const int x = expected.GetWidth() / 2, y = expected.GetHeight() / 2;
    uint8_t r, g, b, a;
    item.picture->getPixel(x, y, r, g, b, a);
    return std::abs(r - expected.GetRed(x, y)) < 4 && std::abs(g - expected.GetGreen(x, y)) < 4 &&
           std::abs(b - expected.GetBlue(x, y)) < 4;
}

TEST_F(BoardEditors, ASpeakerCountChangeShowsTheNewPictureAndRebuildsTheModule)
{
    const int item = itemOf(oruTweakKind::Speakers);
    ASSERT_GE(item, 0);
    // A reference into the board's own list, not a copy: after the edit it is read again to see
    // the new picture and position.
    const TweakItem& speakers = board->items()[size_t(item)];
    ASSERT_TRUE(showsPicture(speakers, "tweak_speakers_1.png"));
    board->board();
    // Read after a call of board() and compared after another one below, so both positions come
    // from the same stage and only the edit lies between them.
    const int x = speakers.x, y = speakers.y;
    const int prepares = module->prepares;
    oruModalProbe probe;
    probe.onEnter = [&](wxDialog* d) {
        auto* editor = dynamic_cast<TweakModuleSpeakers*>(d);
        // Ends just this callback when the editor has the wrong type. The checks after openItem
        // still run, and fail because nothing was changed.
        ASSERT_NE(editor, nullptr);
        EXPECT_EQ(editor->GetTitle(), "Speakers");
        // The position equals the module's speakerType of 2, which shows that the board passed on
        // the right pointer.
        EXPECT_EQ(editor->typeList()->GetSelection(), 2);
        choose(editor->countList(), 2);  // "4 speakers"
        editor->Close();                 // the close box applies
    };
    board->openItem(item);
    EXPECT_EQ(probe.entered, 1);
    EXPECT_EQ(module->speakers.speakerCount.get(), 4);
    EXPECT_TRUE(showsPicture(speakers, "tweak_speakers_4.png"));
    // Exactly one rebuild: none would leave the module running on the old speakers, and two would
    // mean that the change was handled twice.
    EXPECT_EQ(module->prepares, prepares + 1);
    board->board();
    EXPECT_EQ(speakers.x, x);
    EXPECT_EQ(speakers.y, y);
}

TEST_F(BoardEditors, AMicrophoneModelChangeShowsItsPictureAndTheLevelDoesNotRebuild)
{
    const int item = itemOf(oruTweakKind::Microphone);
    ASSERT_GE(item, 0);
    const TweakItem& mike = board->items()[size_t(item)];
    // The module's microphone record starts with all zeros, so hasModel is 0 and the picture must
    // be the one for no microphone.
    EXPECT_TRUE(showsPicture(mike, "tweak_mike_none.png"));
    oruModalProbe probe;
    probe.onEnter = [&](wxDialog* d) {
        auto* editor = dynamic_cast<TweakModuleMiking*>(d);
        ASSERT_NE(editor, nullptr);
        EXPECT_EQ(editor->GetTitle(), "Microphone");
        choose(editor->modelList(), 4);  // model index 3
        // Writes the choice back without closing through a button; the board compares and redraws
        // after the dialog has returned.
        editor->apply();
    };
    board->openItem(item);
    EXPECT_EQ(module->mike.hasModel.get(), 1);
    EXPECT_EQ(module->mike.modelIndex.get(), 3);
    EXPECT_TRUE(showsPicture(mike, "tweak_mike_3.png"));

    // Taken only now, since the microphone edit above may have rebuilt the module and must not be
    // counted here.
    const int prepares = module->prepares;
    // The same probe serves the second dialog with a new callback, so `entered` is no longer a
    // count for one editor alone.
    probe.onEnter = [&](wxDialog* d) {
        auto* editor = dynamic_cast<TweakModuleDB*>(d);
        ASSERT_NE(editor, nullptr);
        EXPECT_EQ(editor->GetTitle(), "Level");
        scroll(editor->levelSlider(), 6.0f);
    };
    board->openItem(itemOf(oruTweakKind::DBFloat));
    EXPECT_EQ(module->level, 6.0f);
    EXPECT_NEAR(module->gains[1], 2.000027f, 2e-6f);
    EXPECT_EQ(module->prepares, prepares);  // the gains are already in place
}

// A real amplifier: its transformer, feedback and tone stack editors opened from its board,
// driven in their modal loops, and the module still plays after each rebuild.
TEST(RealAmplifierEditors, TransformerFeedbackAndToneStackEditsReachTheRecordsAndTheModulePlays)
{
    ORU_REQUIRE_DISPLAY();
    auto bench = oruTweakRealSkinBench();  // the skin the module's panel looks for
    // Declared before the dialog, so it is destroyed after it: the dialog works on this rig's
    // panel and the module behind it.
    oruTweakRig<float, 0> rig("amp_tavrelCorvane");
    ASSERT_NE(rig.panel(), nullptr);
    tweakModuleDialog dialog(rig.panel(), 10010, "Module Tweak GUI", wxDefaultPosition, wxSize(400, 300),
                             wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX);
    const auto& items = dialog.items();
    int done = 0;
    for (size_t i = 0; i < items.size(); ++i) {
        const TweakItem& item = items[i];
        const auto kind = oruTweakKind(item.kind);
        // The board holds other kinds of items as well; only the three whose editors the callback
        // below can drive are opened.
        if (kind != oruTweakKind::Transformer && kind != oruTweakKind::NFB && kind != oruTweakKind::Tonestack) continue;
        SCOPED_TRACE(item.kind);
        // One answer is queued for each dialog to be opened, so an item skipped above must not add
        // one, or it would be left over for a later dialog.
        oruGuiTest::dialogAnswers.push_back(oruGuiTest::kShowModal);
        oruModalProbe driver;  // hands the editor over, then lets its loop run
        driver.answer = wxID_NONE;
        driver.onEnter = [&](wxDialog* d) {
            // Deferred because onEnter runs before the modal loop does: a "Done" pressed right
            // away would have no loop to end. The pointer and the kind are captured by value,
            // since the callback has returned by the time this runs.
            d->CallAfter([d, kind] {
                if (auto* t = dynamic_cast<TweakModuleTransformer*>(d)) {
                    scroll(t->matchingSlider(), 0.3f);
                    click(buttonOf(*d, TweakModuleTransformer::kDoneId), wxEVT_BUTTON);
                } else if (auto* f = dynamic_cast<TweakModuleNFB*>(d)) {
                    // The check below expects +2, so the amplifier's own coefficient must not be
                    // negative; with the box checked the same movement would store -2.
                    scroll(f->coefficientSlider(), 2.0f);
                    click(buttonOf(*d, TweakModuleNFB::kDoneId), wxEVT_BUTTON);
                } else if (auto* s = dynamic_cast<TweakModuleTonestack*>(d)) {
                    choose(s->list(), 2);  // "Tweed guitar", id 1
                    d->Close();
                } else {
                    // An unexpected dialog is reported and still ended, as otherwise its loop
                    // would wait forever and the test with it.
                    ADD_FAILURE() << "kind " << int(kind) << " opened " << d->GetClassInfo()->GetClassName();
                    d->EndModal(0);
                }
            });
        };
        // Returns only after the editor's loop has ended, so the record can be read right below.
        dialog.openItem(int(i));
        EXPECT_EQ(driver.entered, 1);
        // The settings pointer carries no type of its own. The item's kind says what it points to,
        // and each cast has to match it.
        switch (kind) {
        case oruTweakKind::Transformer:
            EXPECT_EQ(static_cast<orucTransformerSettings*>(item.settings)->matching.raw(), 0.3f);
            break;
        case oruTweakKind::NFB: EXPECT_EQ(*static_cast<float*>(item.settings), 2.0f); break;
        default: EXPECT_EQ(static_cast<orucTonestackSettings*>(item.settings)->type.get(), 1); break;
        }
        ++done;
        // Plays after every single edit, so a failure points at the edit that caused it. The peak
        // must be finite and above 0, which rules out both a blown-up calculation and silence.
        const float peak = rig.play();
        EXPECT_TRUE(std::isfinite(peak));
        EXPECT_GT(peak, 0.0f);
    }
    // Without this a board that lists no such items would skip the whole loop and the test would
    // pass without checking anything.
    EXPECT_GE(done, 3);
}

}  // namespace
