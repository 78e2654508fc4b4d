// The module panels under a display, each over a module stand-in that records every write:
// every registered type gets its class with its skin, every binding table entry drives the
// parameter the panel's specification names with the right host report, refreshes never
// write, and each panel's own rules (channels, tips, lists, meters, timers, learn) hold.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <fstream>

#include <wx/menu.h>
#include <wx/uiaction.h>

#include "TweakModuleGenfilter.h"
#include "amp_tavrelBrimstar_gui.h"
#include "amp_tavrelCorvane_gui.h"
#include "compressor_simple_gui.h"
#include "convolver_gui.h"
#include "delay_gui.h"
#include "fx_03_gui.h"
#include "fx_gr8_gui.h"
#include "oruBitmapGui.h"
#include "oruDirectories.h"
#include "oruDropDown.h"
#include "oruFilmStripControl.h"
#include "oruPanelTestKit.h"
#include "oruPopupMenu.h"
#include "oruStaticBitmap.h"
#include "utl_levels_gui.h"
#include "utl_tuner_gui.h"
#include "wah_gui.h"

namespace {

// The panel class's skin, as the table of all panel classes names it.
struct PanelSkin {
    const char* type;
    const char* resource;
    const char* background;
    int mask;
    wxPoint group;
};
const PanelSkin kSkins[] = {
    {"fx_gr8", "IDS_FX_GR8_GUI", "fx_gr8_background.jpg", 63, {674, 5}},
    {"reverb_2", "IDS_REVERB_2_GUI", "reverb_2_background.jpg", 63, {674, 5}},
    {"amp_tavrelCorvane", "IDS_AMP_TAVRELCORVANE_GUI", "amp_tavrelCorvane_background.jpg", 63, {674, 58}},
    {"amp_tavrelBrimstar", "IDS_AMP_TAVRELBRIMSTAR_GUI", "amp_tavrelBrimstar_background.jpg", 63, {674, 58}},
    {"pre_tavrelCorvane", "IDS_PRE_TAVRELCORVANE_GUI", "pre_tavrelCorvane_background.jpg", 63, {674, 58}},
    {"power_tavrelCorvane", "IDS_POWER_TAVRELCORVANE_GUI", "power_tavrelCorvane_background.jpg", 63, {674, 58}},
    {"power_01", "IDS_POWER_01_GUI", "power_01_background.jpg", 63, {674, 5}},
    {"convolver", "IDS_CONVOLVER_GUI", "convolver_background.jpg", 63, {674, 5}},
    {"ped_screamer", "IDS_PED_SCREAMER_GUI", "ped_screamer_background.jpg", 63, {674, 5}},
    {"compressor_simple", "IDS_COMPRESSOR_SIMPLE_GUI", "comp_simple_background.jpg", 63, {674, 5}},
    {"chorus", "IDS_CHORUS_GUI", "chorus_background.jpg", 63, {674, 5}},
    {"wah", "IDS_WAH_GUI", "wah_background.jpg", 63, {674, 5}},
    {"fx_03", "IDS_FX_03_GUI", "fx_03_background.jpg", 63, {674, 5}},
    {"delay2", "IDS_DELAY_GUI", "delay2_background.jpg", 63, {674, 5}},
    {"utl_tuner", "IDS_UTL_TUNER_GUI", "utl_tuner_background.jpg", 43, {674, 5}},
    {"utl_levels", "IDS_UTL_LEVELS_GUI", "utl_levels_background.jpg", 40, {674, 5}},
};

// Whether a write of this entry is reported to the host: every knob (but the tuner's
// reference), the wah's filter, the sweep's shape and the three-channel amplifier's select
// buttons; no other button.
bool reportedToHost(const std::string& type, const oruPanelBinding& b)
{
    switch (b.kind) {
    case oruBindingKind::Knob:
    case oruBindingKind::WholeKnob: return !(type == "utl_tuner" && b.parameter == 177);
    case oruBindingKind::IntChoice: return type == "wah" && b.parameter == 14;
    case oruBindingKind::BoolChoice: return type == "fx_03" && b.parameter == 185;
    case oruBindingKind::Select: return type == "amp_tavrelBrimstar";
    default: return false;
    }
}

class ModulePanels : public oruPanelBench {};

}  // namespace

TEST_F(ModulePanels, EveryRegisteredTypeGetsItsPanelClassWithItsSkin)
{
    ASSERT_EQ(std::size(kSkins), oruStockTypes().size());
    for (const PanelSkin& skin : kSkins) {
        SCOPED_TRACE(skin.type);
        oruRecordingCore& core = newCore(skin.type);
        oruBoundPanel* panel = makePanel(skin.type, core);
        ASSERT_NE(panel, nullptr);
        EXPECT_STREQ(panel->resourceName(), skin.resource);
        EXPECT_EQ(panel->getBackgroundFileName(), skin.background);
        EXPECT_EQ(panel->getButtonMask(), skin.mask);
        EXPECT_EQ(panel->getButtonGroupPosition(), skin.group);
        EXPECT_EQ(panel->GetSize().GetWidth(), 750);
        // Every control of the table is in the skin (delay2 lacks taps 2 and 3 on purpose).
        for (const oruPanelBinding& b : panel->bindings()) {
            const bool removed = std::strcmp(skin.type, "delay2") == 0 &&
                                 (std::strcmp(b.xrcId, "IDS_TAP2") == 0 || std::strcmp(b.xrcId, "IDS_TAP3") == 0);
            EXPECT_EQ(panel->control(b.xrcId) != nullptr, !removed) << b.xrcId;
        }
        if (std::strcmp(skin.type, "delay2") == 0) {
            EXPECT_NE(dynamic_cast<delay2_gui*>(panel), nullptr);
        }
        destroy(panel);
    }
}

// Every control of the skin paints its picture over its whole window: the window has no
// border of the toolkit's that would frame the picture and inset the area it is drawn in.
TEST_F(ModulePanels, EverySkinControlIsAllPicture)
{
    int controls = 0;
    for (const PanelSkin& skin : kSkins) {
        SCOPED_TRACE(skin.type);
        oruBoundPanel* panel = makePanel(skin.type, newCore(skin.type));
        ASSERT_NE(panel, nullptr);
        for (wxWindow* child : panel->GetChildren()) {
            if (!dynamic_cast<wxControl*>(child)) continue;
            EXPECT_EQ(child->GetClientSize(), child->GetSize()) << child->GetClassInfo()->GetClassName();
            EXPECT_TRUE(child->HasFlag(wxBORDER_NONE)) << child->GetClassInfo()->GetClassName();
            ++controls;
        }
        destroy(panel);
    }
    EXPECT_GT(controls, 100);
}

// Every panel set up in steps, as idle turns build it: hidden and not set up until whole, no
// step making more controls than its work pays for, and the panel whole has the same controls
// (class, id, place, size, state) as one set up in one piece. The big panels take several steps.
TEST_F(ModulePanels, APanelSetUpInStepsEndsAsOneSetUpWhole)
{
    auto controlsOf = [](wxWindow* panel) {
        std::vector<std::string> made;
        for (wxWindow* child : panel->GetChildren()) {
            const wxRect r = child->GetRect();
            made.push_back(wxString(child->GetClassInfo()->GetClassName()).ToStdString() + " " + std::to_string(child->GetId()) + " " +
                           std::to_string(r.x) + "," + std::to_string(r.y) + " " + std::to_string(r.width) + "x" +
                           std::to_string(r.height) + (child->IsShown() ? " shown" : "") +
                           (child->IsThisEnabled() ? " enabled" : ""));
        }
        return made;
    };
    constexpr int kWork = kOruControlsPerTurn;
    for (const PanelSkin& skin : kSkins) {
        SCOPED_TRACE(skin.type);
        oruRecordingCore& wholeCore = newCore(skin.type);
        oruBoundPanel* whole = makePanel(skin.type, wholeCore);
        ASSERT_NE(whole, nullptr);
        oruRecordingCore& core = newCore(skin.type);
        const int position[2] = {0, 130};
        auto* stepped = dynamic_cast<oruBoundPanel*>(oruCreateModulePanel(skin.type, bench->gui, &core, engine.get(), position));
        ASSERT_NE(stepped, nullptr);
        panels.push_back(stepped);
        ASSERT_TRUE(stepped->createsControlsInSteps());
        int steps = 0;
        for (bool done = false; !done && steps < 100; ++steps) {
            const size_t before = stepped->GetHandle() ? stepped->GetChildren().GetCount() : 0;
            int work = kWork;
            done = stepped->setUpSome(work);
            const size_t made = stepped->GetChildren().GetCount() - before;
            if (!done) {
                EXPECT_FALSE(stepped->isSetUp()) << "step " << steps;
                EXPECT_TRUE(stepped->isSettingUp()) << "step " << steps;
                EXPECT_FALSE(stepped->IsShown()) << "step " << steps;
                EXPECT_LE(int(made), kWork / kOruControlMakeCost + 1) << "step " << steps;
            }
        }
        ASSERT_TRUE(stepped->isSetUp());
        EXPECT_FALSE(stepped->isSettingUp());
        if (std::strcmp(skin.type, "amp_tavrelCorvane") == 0) {
            EXPECT_GT(steps, 1);
        }
        stepped->Show();
        EXPECT_EQ(controlsOf(stepped), controlsOf(whole));
        for (const oruPanelBinding& b : whole->bindings())
            EXPECT_EQ(stepped->control(b.xrcId) != nullptr, whole->control(b.xrcId) != nullptr) << b.xrcId;
        destroy(stepped);
        destroy(whole);
    }
}

// Every entry of every table, turned or clicked once: the parameter, the value and the host
// report; then a refresh writes nothing.
TEST_F(ModulePanels, BindingTablesDriveTheirParameters)
{
    for (const std::string& type : oruStockTypes()) {
        SCOPED_TRACE(type);
        oruRecordingCore& core = newCore(type);
        oruBoundPanel* panel = makePanel(type, core);
        ASSERT_NE(panel, nullptr);
        int checked = 0;
        for (const oruPanelBinding& b : panel->bindings()) {
            SCOPED_TRACE(b.xrcId);
            wxWindow* control = panel->control(b.xrcId);
            if (!control || b.parameter < 0) continue;
            core.writes.clear();
            engine->reports.clear();
            char kind = 'b';
            double value = 1.0;
            switch (b.kind) {
            case oruBindingKind::Knob:
            case oruBindingKind::WholeKnob: {
                auto* knob = dynamic_cast<oruControl*>(control);
                ASSERT_NE(knob, nullptr);
                const float v = knob->fMin + 0.37f * (knob->fMax - knob->fMin);
                turn(panel, knob, v);
                kind = 'f';
                value = (knob->INTEGER_LOCKED || b.kind == oruBindingKind::WholeKnob) ? std::floor(v) : v;
                break;
            }
            case oruBindingKind::OnOff:
            case oruBindingKind::OnOffInverted:
                dynamic_cast<oruPushButton*>(control)->setState(false, false);
                click(panel, control);
                value = b.kind == oruBindingKind::OnOff ? 1.0 : 0.0;
                break;
            case oruBindingKind::Reset:
                click(panel, control);
                kind = 'f';
                value = 0.0;
                break;
            case oruBindingKind::Select: click(panel, control); break;
            case oruBindingKind::IntChoice:
                click(panel, control);
                kind = 'i';
                value = b.arg;
                break;
            case oruBindingKind::BoolChoice:
                click(panel, control);
                value = b.arg != 0 ? 1.0 : 0.0;
                break;
            default: continue;  // panel-specific actions and displays: their own tests
            }
            ASSERT_EQ(core.writes.size(), 1u);
            EXPECT_EQ(core.writes[0].kind, kind);
            EXPECT_EQ(core.writes[0].id, b.parameter);
            EXPECT_NEAR(core.writes[0].value, value, 1e-4);
            const bool reported = !engine->reports.empty();
            EXPECT_EQ(reported, reportedToHost(type, b));
            if (reported) {
                EXPECT_EQ(engine->reports.back().id, b.parameter);
            }
            ++checked;
        }
        EXPECT_GT(checked, 0);
        core.writes.clear();
        panel->reflectGUI(true);
        panel->enableDisableAllControls();
        EXPECT_TRUE(core.writes.empty()) << "a refresh wrote " << core.writes.size();
        destroy(panel);
    }
}

TEST_F(ModulePanels, RefreshShowsTheModulesValues)
{
    oruRecordingCore& core = newCore("wah");
    core.floats = {{11, 350.0f}, {13, 2.0f}, {15, 2200.0f}, {17, 6.0f}, {178, 1.0f}, {242, 7.5f}, {243, 60.0f}};
    core.ints = {{185, 2}, {14, 1}};
    oruBoundPanel* panel = makePanel("wah", core);
    // Whatever the buttons showed before, exactly "smart" and "band" are pressed.
    for (const char* id : {"IDS_TYPE_BPM", "IDS_HP"}) panel->controlAs<oruPushButton>(id)->setState(true, false);
    panel->reflectGUI(true);
    for (const char* id : {"IDS_TYPE_BPM", "IDS_TYPE_MIDI", "IDS_TYPE_SMART", "IDS_TYPE_AUTO", "IDS_LP", "IDS_BP", "IDS_HP"})
        EXPECT_EQ(panel->controlAs<oruPushButton>(id)->getState(),
                  std::strcmp(id, "IDS_TYPE_SMART") == 0 || std::strcmp(id, "IDS_BP") == 0)
            << id;
    EXPECT_FLOAT_EQ(panel->controlAs<oruControl>("IDS_MIN_FREQ")->externalValue(), 350.0f);
    EXPECT_FLOAT_EQ(panel->controlAs<oruControl>("IDS_AMOUNT")->externalValue(), 7.5f);
    // A mode change shows that mode's position: the module answers the new mode's one.
    core.floats[242] = 2.5f;
    click(panel, panel->control("IDS_TYPE_AUTO"));
    EXPECT_FLOAT_EQ(panel->controlAs<oruControl>("IDS_AMOUNT")->externalValue(), 2.5f);
    EXPECT_TRUE(engine->reports.empty()) << "a mode change is not reported to the host";
    EXPECT_FALSE(panel->controlAs<oruPushButton>("IDS_TYPE_SMART")->getState());

    // The sweep: a module that does not answer 185 shows "sine".
    oruRecordingCore& sweep = newCore("fx_03");
    oruBoundPanel* sweepPanel = makePanel("fx_03", sweep);
    EXPECT_TRUE(sweepPanel->controlAs<oruPushButton>("IDS_SINE")->getState());
    EXPECT_FALSE(sweepPanel->controlAs<oruPushButton>("IDS_RAMP")->getState());
    sweep.bools[185] = false;
    sweepPanel->reflectGUI(true);
    EXPECT_FALSE(sweepPanel->controlAs<oruPushButton>("IDS_SINE")->getState());
    EXPECT_TRUE(sweepPanel->controlAs<oruPushButton>("IDS_RAMP")->getState());
}

// --- the amplifier family ---

TEST_F(ModulePanels, CorvaneChannelRulesFollowTheChannelAndTheModulesState)
{
    for (const char* type : {"amp_tavrelCorvane", "pre_tavrelCorvane"}) {
        SCOPED_TRACE(type);
        oruRecordingCore& core = newCore(type);
        oruBoundPanel* panel = makePanel(type, core);
        struct Case {
            bool active, clean;
            bool bright, lead, tone;  // enabled: the bright switch; second gain and boosts; tone and output
        };
        for (const Case& c : {Case{true, true, true, false, true}, Case{true, false, false, true, true},
                              Case{false, true, false, false, false}, Case{false, false, false, false, false}}) {
            SCOPED_TRACE(testing::Message() << "active " << c.active << " clean " << c.clean);
            core.active = c.active;
            core.bools[4] = c.clean;
            panel->enableDisableAllControls();
            EXPECT_EQ(panel->control("IDS_CHANNEL")->IsThisEnabled(), c.active);
            EXPECT_EQ(panel->controlAs<oruPushButton>("IDS_CHANNEL")->getState(), !c.clean);
            EXPECT_EQ(panel->control("IDS_BRIGHT")->IsThisEnabled(), c.bright);
            for (const char* lead : {"IDS_SECOND_GAIN", "IDS_VOLUME_BOOST", "IDS_GAIN_BOOST"})
                EXPECT_EQ(panel->control(lead)->IsThisEnabled(), c.lead) << lead;
            for (const char* tone : {"IDS_BASS", "IDS_MID", "IDS_TREBLE", "IDS_OUTPUT_ADJUST"})
                EXPECT_EQ(panel->control(tone)->IsThisEnabled(), c.tone) << tone;
            EXPECT_EQ(panel->control("IDS_FIRST_GAIN")->IsThisEnabled(), c.active);
        }
        // Pressing the channel button on the clean channel: "Clean" = false and the lead
        // controls come alive at once.
        core.active = true;
        core.bools[4] = true;
        panel->enableDisableAllControls();
        click(panel, panel->control("IDS_CHANNEL"));
        EXPECT_FALSE(core.bools[4]);
        EXPECT_TRUE(panel->control("IDS_SECOND_GAIN")->IsThisEnabled());
        EXPECT_FALSE(panel->control("IDS_BRIGHT")->IsThisEnabled());
        destroy(panel);
    }
}

TEST_F(ModulePanels, BrimstarSelectorSnapsAndLabelsFollowTheChannel)
{
    oruRecordingCore& core = newCore("amp_tavrelBrimstar");
    core.bools = {{180, false}, {181, false}, {182, true}};
    oruBoundPanel* panel = makePanel("amp_tavrelBrimstar", core);
    auto* selector = panel->controlAs<oruControl>("IDS_CHANNEL");
    auto* first = panel->controlAs<oruFilmStripControl>("IDS_FIRST_GAIN");
    auto* second = panel->controlAs<oruFilmStripControl>("IDS_SECOND_GAIN");
    ASSERT_TRUE(selector && first && second);
    // The select buttons light the channel shown, the others go dark.
    const auto lit = [panel] {
        std::string text;
        for (const char* id : {"IDC_SELECT_CLEAN", "IDC_SELECT_CRUNCH", "IDC_SELECT_ULTRA"})
            text += panel->controlAs<oruPushButton>(id)->getState() ? '1' : '0';
        return text;
    };
    EXPECT_EQ(lit(), "100");
    EXPECT_EQ(first->Label, "VOLUME");
    EXPECT_EQ(second->Label, "");
    EXPECT_FALSE(second->IsThisEnabled());
    // Between two steps the lower one wins, reported to the host; the refresh snaps the
    // selector onto the module's channel plus e.
    core.writes.clear();
    turn(panel, selector, 1.7f);
    ASSERT_EQ(core.writes.size(), 1u);
    EXPECT_EQ(core.writes[0].id, 181);
    EXPECT_EQ(core.writes[0].value, 1.0);
    ASSERT_EQ(engine->reports.size(), 1u);
    EXPECT_EQ(engine->reports[0].id, 181);
    // The stand-in keeps the switches as written: the module itself turns the others off.
    core.bools = {{180, false}, {181, true}, {182, false}};
    panel->reflectGUI(true);
    const float e = selector->INTEGER_LOCKED ? 0.5f : 0.00001f;
    EXPECT_FLOAT_EQ(selector->externalValue(), 1.0f + e);
    EXPECT_EQ(first->Label, "GAIN");
    EXPECT_EQ(second->Label, "VOLUME");
    EXPECT_TRUE(second->IsThisEnabled());
    EXPECT_EQ(lit(), "010");
    // Two channels reported on: ultra wins, on the selector and the lamps.
    core.bools = {{180, true}, {181, false}, {182, true}};
    panel->reflectGUI(true);
    EXPECT_FLOAT_EQ(selector->externalValue(), 2.0f + e);
    EXPECT_EQ(lit(), "001");
    // None on: no lamp, and the selector stays.
    core.bools = {{180, false}, {181, false}, {182, false}};
    panel->reflectGUI(true);
    EXPECT_FLOAT_EQ(selector->externalValue(), 2.0f + e);
    EXPECT_EQ(lit(), "000");
    // A selector without the lock snaps just past the step.
    const bool locked = selector->INTEGER_LOCKED;
    selector->INTEGER_LOCKED = !locked;
    core.bools = {{180, false}, {181, true}, {182, false}};
    panel->reflectGUI(true);
    EXPECT_FLOAT_EQ(selector->externalValue(), 1.0f + (locked ? 0.00001f : 0.5f));
    selector->INTEGER_LOCKED = locked;
    // A select button: 180 on, reported, then the refresh.
    core.writes.clear();
    click(panel, panel->control("IDC_SELECT_CLEAN"));
    ASSERT_EQ(core.writes.size(), 1u);
    EXPECT_EQ(core.writes[0].id, 182);
}

// --- equaliser and reverb ---

TEST_F(ModulePanels, EqualiserTipsResetAndTweak)
{
    oruRecordingCore& core = newCore("fx_gr8");
    for (int band = 0; band < 8; ++band) {
        core.floats[fx_gr8_gui::gainId(band)] = 1.0f;
        core.floats[fx_gr8_gui::frequencyId(band)] = 100.0f * float(band + 1);
    }
    core.floats[65] = -3.0f;
    core.floats[64] = 499.6f;
    oruBoundPanel* panel = makePanel("fx_gr8", core);
    EXPECT_EQ(panel->controlAs<oruControl>("IDS_DB3")->m_tipFormat, "-3.0 dB (500 Hz)");
    // Ctrl held: whole decibels, shown in the tip.
    oruUiProviders::current().keyHeld = [](wxKeyCode key) { return key == WXK_CONTROL; };
    oruControlValue::setCtrlKeyQuery([] { return true; });
    turn(panel, panel->controlAs<oruControl>("IDS_DB3"), 4.6f);
    oruUiProviders::restoreDefaults();
    EXPECT_FLOAT_EQ(core.floats[65], 4.0f);
    EXPECT_EQ(panel->controlAs<oruControl>("IDS_DB3")->m_tipFormat, "4.0 dB (500 Hz)");
    // A band's reset writes only that gain, without a report, and refreshes every slider.
    core.writes.clear();
    engine->reports.clear();
    core.floats[12] = 7.0f;  // changed behind the panel's back: the refresh shows it
    click(panel, panel->control("IDS_RESET5"));
    ASSERT_EQ(core.writes.size(), 1u);
    EXPECT_EQ(core.writes[0].id, 84);
    EXPECT_EQ(core.writes[0].value, 0.0);
    EXPECT_TRUE(engine->reports.empty());
    EXPECT_FLOAT_EQ(panel->controlAs<oruControl>("IDS_DB1")->externalValue(), 7.0f);
    // A band's tweak binds the editor to band k − 1 and refreshes after it closes.
    core.floats[96] = -9.0f;
    click(panel, panel->control("IDS_TWEAK7"));
    EXPECT_EQ(core.editorBand, 6);
    EXPECT_FLOAT_EQ(panel->controlAs<oruControl>("IDS_DB7")->externalValue(), -9.0f);

    // The reverb's character buttons: bands 0 to 2, captions "Character k", no refresh.
    oruRecordingCore& reverb = newCore("reverb_2");
    oruBoundPanel* reverbPanel = makePanel("reverb_2", reverb);
    for (int k = 1; k <= 3; ++k) {
        const std::string id = "IDS_CHAR" + std::to_string(k);
        click(reverbPanel, reverbPanel->control(id.c_str()));
        EXPECT_EQ(reverb.editorBand, k - 1);
    }
    EXPECT_TRUE(reverb.writes.empty());
}

// --- cabinet ---

TEST_F(ModulePanels, CabinetListPicksWith118FirstAndLoadTakesAFullPath)
{
    const std::string folder = bench->skin.root().ToStdString() + "/irs";
    for (const char* file : {"A.ewav", "C.wav", "sub/B.ewav"}) {
        std::filesystem::create_directories(std::filesystem::path(folder + "/" + file).parent_path());
        std::ofstream(folder + "/" + file) << "RIFF";
    }
    oruRecordingCore& core = newCore("convolver");
    auto* panel = dynamic_cast<convolver_gui*>(makePanel("convolver", core));
    ASSERT_NE(panel, nullptr);
    oruDropDown* list = panel->controlAs<oruDropDown>("IDS_DROPDOWN_FILES");
    ASSERT_NE(list, nullptr);
    list->clear();
    panel->fillImpulseList(folder);
    std::vector<std::string> labels;
    for (const auto& item : list->items()) labels.push_back(std::string(item.label.utf8_str()));
    EXPECT_EQ(labels, (std::vector<std::string>{"A", "sub | B", "C.wav"}));
    // A pick: 118 on before the name (the name loads at once, from where 118 says).
    list->selectByLabel("sub | B");
    core.writes.clear();
    wxCommandEvent picked(wxEVT_COMBOBOX, list->GetId());
    panel->GetEventHandler()->ProcessEvent(picked);
    ASSERT_EQ(core.writes.size(), 2u);
    EXPECT_EQ(core.writes[0].id, 118);
    EXPECT_EQ(core.writes[0].value, 1.0);
    EXPECT_EQ(core.writes[1].id, 116);
    EXPECT_EQ(core.writes[1].text, "sub/B.ewav");
    // A name stored with other letter case and separators still selects its entry.
    core.bools[118] = true;
    core.texts[116] = "SUB\\b.EWAV";
    panel->reflectGUI(true);
    EXPECT_EQ(list->getSelectedLabel(), "sub | B");
    // LOAD: 118 off, the full path, shown as text; the next LOAD of any cabinet opens there.
    convolver_gui::lastLoadFolder().clear();
    std::vector<wxString> opened;
    convolver_gui::setLoadChooser([&opened](wxWindow*, const wxString& start) {
        opened.push_back(start);
        return wxString("/elsewhere/cabs/mine.wav");
    });
    core.writes.clear();
    click(panel, panel->control("IDS_LOAD"));
    ASSERT_EQ(core.writes.size(), 2u);
    EXPECT_EQ(core.writes[0].id, 118);
    EXPECT_EQ(core.writes[0].value, 0.0);
    EXPECT_EQ(core.writes[1].text, "/elsewhere/cabs/mine.wav");
    EXPECT_EQ(list->getSelectedPosition(), -1);
    panel->Raise();
    list->Refresh();
    oruGuiTest::pump(60);
    EXPECT_EQ(list->shownLabel(), "/elsewhere/cabs/mine.wav");
    oruRecordingCore& other = newCore("convolver");
    auto* second = dynamic_cast<convolver_gui*>(makePanel("convolver", other));
    click(second, second->control("IDS_LOAD"));
    ASSERT_EQ(opened.size(), 2u);
    EXPECT_TRUE(opened[0].EndsWith("/impulses"));
    EXPECT_EQ(opened[1], "/elsewhere/cabs");
    // Cancel changes nothing.
    convolver_gui::setLoadChooser([](wxWindow*, const wxString&) { return wxString(); });
    other.writes.clear();
    click(second, second->control("IDS_LOAD"));
    EXPECT_TRUE(other.writes.empty());
    convolver_gui::setLoadChooser(nullptr);
    // The stress knobs restart the engine's fades; the tone knobs do not.
    engine->restarts = 0;
    turn(panel, panel->controlAs<oruControl>("IDS_BASS"), 2.0f);
    EXPECT_EQ(engine->restarts, 0);
    turn(panel, panel->controlAs<oruControl>("IDS_TYPE_A"), 4.0f);
    turn(panel, panel->controlAs<oruControl>("IDS_TYPE_B"), 4.0f);
    EXPECT_EQ(engine->restarts, 2);
}

// --- timers: compressor, tuner, levels ---

TEST_F(ModulePanels, CompressorBarFollowsTheReductionEveryHundredMilliseconds)
{
    oruRecordingCore& core = newCore("compressor_simple");
    auto* panel = dynamic_cast<compressor_simple_gui*>(makePanel("compressor_simple", core));
    auto* timer = dynamic_cast<oruRecordingTimer*>(panel->timer());
    ASSERT_NE(timer, nullptr);
    ASSERT_EQ(timer->starts.size(), 1u);
    EXPECT_EQ(timer->starts[0].ms, 50);
    EXPECT_TRUE(timer->starts[0].oneShot);
    auto* bar = panel->controlAs<oruControl>("IDS_PROGRESS_COMPRESSION");
    struct Case {
        float reductionDb;
        bool active;
        float shown;
    };
    for (const Case& c : {Case{-12.0f, true, 0.5f}, Case{-12.0f, false, 0.0f}, Case{-FLT_MAX, true, bar->fMax},
                          Case{0.0f, true, 0.0f}}) {
        core.floats[120] = c.reductionDb;
        core.active = c.active;
        fire(timer);
        EXPECT_FLOAT_EQ(bar->externalValue(), c.shown) << c.reductionDb << " " << c.active;
        EXPECT_EQ(timer->starts.back().ms, 100);
        EXPECT_TRUE(timer->starts.back().oneShot);
    }
    EXPECT_TRUE(core.writes.empty());
    // The module leaves: the timer stops and a late tick reaches nothing.
    const size_t starts = timer->starts.size();
    panel->detachCore();
    oruGuiTest::pump(30);
    EXPECT_FALSE(timer->running);
    fire(timer);
    EXPECT_EQ(timer->starts.size(), starts);
}

TEST_F(ModulePanels, TunerDrawsWhileActiveAndChecksOnceASecondOtherwise)
{
    oruRecordingCore& core = newCore("utl_tuner");
    core.floats = {{177, 440.0f}};
    core.texts[252] = "A 4";
    auto* panel = dynamic_cast<utl_tuner_gui*>(makePanel("utl_tuner", core));
    ASSERT_NE(panel, nullptr);
    auto* timer = dynamic_cast<oruRecordingTimer*>(panel->timer());
    ASSERT_NE(timer, nullptr);
    EXPECT_EQ(timer->starts.back().ms, 100);
    EXPECT_TRUE(panel->controlAs<oruPushButton>("IDS_SILENCE")->getState()) << "unanswered: muted";
    bench->gui->Refresh();
    oruGuiTest::pump(100);  // the displays compose their pictures
    // An inactive tuner re-arms at a second and draws nothing.
    core.active = false;
    fire(timer);
    EXPECT_EQ(timer->starts.back().ms, 1000);
    EXPECT_EQ(panel->displayState().lastNote, -1);
    core.active = true;
    core.ints[176] = 48;
    core.floats[175] = 10.0f;
    core.floats[204] = 5.0f;
    fire(timer);
    fire(timer);
    EXPECT_EQ(timer->starts.back().ms, 100);
    EXPECT_EQ(panel->displayState().lastNote, 48);
    // The name was asked: note 48 selected (without a report) before each read of 252.
    int selects = 0;
    for (const auto& w : core.writes) selects += w.id == 251 && w.value == 48.0;
    EXPECT_GE(selects, 1);
    // The reference is whole hertz whatever the knob's lock, without a report.
    engine->reports.clear();
    turn(panel, panel->controlAs<oruControl>("IDS_A"), 441.7f);
    EXPECT_FLOAT_EQ(core.floats[177], 441.0f);
    EXPECT_TRUE(engine->reports.empty());
    // Noise: 20 = true; the refresh releases it.
    click(panel, panel->control("IDS_NOISE"));
    EXPECT_TRUE(core.bools[20]);
    panel->reflectGUI(true);
    EXPECT_FALSE(panel->controlAs<oruPushButton>("IDS_NOISE")->getState());
    // Detached: stopped for good.
    panel->detachCore();
    oruGuiTest::pump(30);
    EXPECT_FALSE(timer->running);
    const size_t starts = timer->starts.size();
    fire(timer);
    EXPECT_EQ(timer->starts.size(), starts);
}

TEST_F(ModulePanels, LevelsLearnFollowsThePeakForFiveSecondsAndTheKnobStopsIt)
{
    oruRecordingCore& core = newCore("utl_levels");
    core.floats = {{28, 0.0f}, {129, -20.0f}, {130, -30.0f}, {133, -12.0f}};
    auto* panel = dynamic_cast<utl_levels_gui*>(makePanel("utl_levels", core));
    auto* timer = dynamic_cast<oruRecordingTimer*>(panel->timer());
    ASSERT_NE(timer, nullptr);
    EXPECT_EQ(timer->starts.back().ms, 100);
    EXPECT_FALSE(timer->starts.back().oneShot);
    fire(timer);
    EXPECT_FLOAT_EQ(panel->controlAs<oruControl>("IDS_LEFT")->externalValue(), -20.0f);
    EXPECT_FLOAT_EQ(panel->controlAs<oruControl>("IDS_RIGHT")->externalValue(), -30.0f);
    // Press LEARN: the peak hold starts again (not reported).
    auto* learn = panel->controlAs<oruPushButton>("IDS_LEARN");
    core.writes.clear();
    click(panel, learn);
    ASSERT_EQ(core.writes.size(), 1u);
    EXPECT_EQ(core.writes[0].id, 131);
    for (int tick = 1; tick <= 49; ++tick) fire(timer);
    EXPECT_FLOAT_EQ(core.floats[28], 12.0f);
    EXPECT_TRUE(learn->getState());
    fire(timer);  // the 50th releases the button
    EXPECT_FALSE(learn->getState());
    EXPECT_FALSE(panel->learning());
    EXPECT_FLOAT_EQ(panel->controlAs<oruControl>("IDS_LEVEL_ADJUST")->externalValue(), 12.0f);
    EXPECT_TRUE(engine->reports.empty()) << "learning reports nothing to the host";
    // Peaks of +40 dB end at −32 dB; turning the knob stops a learn at once.
    core.floats[133] = 40.0f;
    click(panel, learn);
    fire(timer);
    EXPECT_FLOAT_EQ(core.floats[28], -32.0f);
    turn(panel, panel->controlAs<oruControl>("IDS_LEVEL_ADJUST"), 3.0f);
    EXPECT_FALSE(learn->getState());
    EXPECT_FALSE(panel->learning());
    ASSERT_EQ(engine->reports.size(), 1u);
    EXPECT_EQ(engine->reports[0].id, 28);
    core.floats[133] = -5.0f;
    fire(timer);
    EXPECT_FLOAT_EQ(core.floats[28], 3.0f);
    panel->detachCore();
    oruGuiTest::pump(30);
    EXPECT_FALSE(timer->running);
}

// --- delay ---

TEST_F(ModulePanels, DelayTipAndDelay2WithoutItsSecondAndThirdTaps)
{
    oruRecordingCore& core = newCore("delay2");
    core.floats = {{190, 500.0f}};
    oruBoundPanel* panel = makePanel("delay2", core);
    EXPECT_EQ(panel->control("IDS_TAP2"), nullptr);
    EXPECT_EQ(panel->control("IDS_TAP3"), nullptr);
    EXPECT_EQ(panel->FindWindow(XRCID("ID_ORUSTATICTEXT3")), nullptr);
    EXPECT_EQ(panel->FindWindow(XRCID("ID_ORUSTATICTEXT4")), nullptr);
    EXPECT_TRUE(panel->control("IDS_TAP1"));
    const wxString shift = "\n(Press and hold SHIFT for greater precision.)";
    EXPECT_EQ(panel->controlAs<oruControl>("IDS_DELAY")->m_tipFormat, "Delay: 500 ms (120 BPM)" + shift);
    turn(panel, panel->controlAs<oruControl>("IDS_DELAY"), 333.0f);
    EXPECT_EQ(panel->controlAs<oruControl>("IDS_DELAY")->m_tipFormat, "Delay: 333 ms (180 BPM)" + shift);
    // The refresh still reads 193 and 194 for the missing controls, harmlessly; a tap writes
    // 197 without a report and leaves the button down while the delay did not change.
    auto* tap = panel->controlAs<oruPushButton>("IDS_TAP");
    EXPECT_EQ(tap->m_releaseDelay, -1);
    engine->reports.clear();
    click(panel, tap);
    EXPECT_TRUE(core.bools[197]);
    EXPECT_TRUE(engine->reports.empty());
    EXPECT_TRUE(tap->getState());

    // The four-tap delay's panel keeps all taps.
    oruRecordingCore& four = newCore("delay");
    const int position[2] = {0, 130};
    auto* full = new delay_gui(bench->gui, &four, engine.get(), position);
    panels.push_back(full);
    full->setUpPanel();
    EXPECT_NE(full->control("IDS_TAP3"), nullptr);
    EXPECT_EQ(full->getBackgroundFileName(), "delay_background.jpg");
}

// --- on the screen ---

// Every panel over a stand-in at known values, one below the other, kept for a person; the
// parts of each picture without controls or text show the panel's background picture.
TEST_F(ModulePanels, SheetOfEveryPanel)
{
    std::vector<std::unique_ptr<oruBitmap>> grabs;
    int height = 0;
    for (const PanelSkin& skin : kSkins) {
        SCOPED_TRACE(skin.type);
        oruRecordingCore& core = newCore(skin.type);
        oruBoundPanel* panel = makePanel(skin.type, core);
        panel->Raise();
        panel->Refresh();
        oruGuiTest::pump(120);
        std::unique_ptr<oruBitmap> grab = oruGuiTest::grabWindow(panel);
        ASSERT_TRUE(grab);
        std::unique_ptr<oruBitmap> picture = oruLoadBitmap(oruGetDataRoot() + "/skins/" + skin.background, wxBITMAP_TYPE_ANY);
        ASSERT_TRUE(picture && picture->IsOk());
        // The panel's left margin and its bottom right corner hold no control.
        for (const wxRect& free : {wxRect(2, 40, 8, 40), wxRect(715, panel->GetSize().GetHeight() - 12, 20, 8)}) {
            int largest = 0;
            for (int y = free.y; y < free.GetBottom(); ++y)
                for (int x = free.x; x < free.GetRight(); ++x)
                    for (int c = 0; c < 3; ++c)
                        largest = std::max(largest, std::abs(int(grab->rowPointer(y)[4 * x + c]) -
                                                             int(picture->rowPointer(y)[4 * x + c])));
            EXPECT_LE(largest, 8) << "region at " << free.x << "," << free.y;
        }
        height += grab->GetHeight();
        grabs.push_back(std::move(grab));
        destroy(panel);
    }
    oruBitmap sheet(750, height);
    int y = 0;
    for (const auto& grab : grabs) {
        sheet.pasteAt(grab.get(), 0, y, grab->GetWidth(), grab->GetHeight());
        y += grab->GetHeight();
    }
    EXPECT_TRUE(oruGuiTest::saveArtefact(sheet, "module_panels_sheet"));
}

// A real pointer turns one knob of each panel: the write reaches the module with its report.
TEST_F(ModulePanels, ARealDragTurnsOneKnobOfEveryPanel)
{
    oruUiProviders::restoreDefaults();  // the knobs' own timers follow the pointer
    wxUIActionSimulator pointer;
    for (const std::string& type : oruStockTypes()) {
        SCOPED_TRACE(type);
        oruRecordingCore& core = newCore(type);
        oruBoundPanel* panel = makePanel(type, core);
        panel->Raise();
        oruGuiTest::pump(60);
        const oruPanelBinding* knobBinding = nullptr;
        for (const oruPanelBinding& b : panel->bindings())
            if ((b.kind == oruBindingKind::Knob || b.kind == oruBindingKind::WholeKnob) && b.parameter >= 0 &&
                panel->control(b.xrcId)) {
                knobBinding = &b;
                break;
            }
        ASSERT_NE(knobBinding, nullptr);
        wxWindow* knob = panel->control(knobBinding->xrcId);
        const wxPoint centre = knob->ClientToScreen(wxPoint(knob->GetSize().GetWidth() / 2, knob->GetSize().GetHeight() / 2));
        core.writes.clear();
        engine->reports.clear();
        pointer.MouseMove(centre);
        oruGuiTest::pump(30);
        pointer.MouseDown();
        oruGuiTest::pump(30);
        for (int step = 1; step <= 6; ++step) {
            pointer.MouseMove(centre.x, centre.y - 6 * step);
            oruGuiTest::pump(20);
        }
        pointer.MouseUp();
        oruGuiTest::pump(60);
        bool written = false;
        for (const auto& w : core.writes) written |= w.kind == 'f' && w.id == knobBinding->parameter;
        EXPECT_TRUE(written) << knobBinding->xrcId;
        bool reported = false;
        for (const auto& r : engine->reports) reported |= r.id == knobBinding->parameter;
        EXPECT_EQ(reported, reportedToHost(type, *knobBinding)) << knobBinding->xrcId;
        destroy(panel);
        oruGuiTest::pump(20);
    }
}

// A right click on a panel's face opens the module menu of the skin; its "Module on" shows and
// switches the module's state like the enable button.
TEST_F(ModulePanels, RightClickOpensTheModuleMenuWithModuleOn)
{
    oruRecordingCore& core = newCore("chorus");
    oruBoundPanel* panel = makePanel("chorus", core);
    bool shown = false, checked = false, enabled = false;
    int items = 0;
    oruPopupMenu::setRunnerForTesting([&](wxWindow*, wxMenu* menu) {
        shown = true;
        items = int(menu->GetMenuItemCount());
        if (wxMenuItem* item = menu->FindItem(XRCID("IDS_ENABLE_MODULE"))) {
            checked = item->IsChecked();
            enabled = item->IsEnabled();
        }
        delete menu;
    });
    wxMouseEvent right(wxEVT_RIGHT_DOWN);
    right.SetPosition(wxPoint(400, 20));
    panel->GetEventHandler()->ProcessEvent(right);
    oruPopupMenu::setRunnerForTesting({});
    EXPECT_TRUE(shown);
    EXPECT_GT(items, 10);
    EXPECT_TRUE(enabled);
    EXPECT_TRUE(checked) << "the module is on";
    wxCommandEvent off(wxEVT_MENU, XRCID("IDS_ENABLE_MODULE"));
    panel->GetEventHandler()->ProcessEvent(off);
    EXPECT_FALSE(core.active);
    EXPECT_FALSE(panel->getEnableButton()->getState());
    EXPECT_FALSE(panel->control("IDS_DEPTH")->IsThisEnabled()) << "a module switched off disables its controls";
    panel->GetEventHandler()->ProcessEvent(off);
    EXPECT_TRUE(core.active);
}
