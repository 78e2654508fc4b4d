// The module panels on the real engines with the real modules (single and double precision):
// every type added to the chain shows its panel on its skin picture, one control turned on it
// changes what is heard (against a twin engine whose control was left alone), the
// preamplifier's channel switch shows the other channel's values, the three-channel amplifier's
// select buttons light its channel, the delay's taps set its time, and a chain of every type
// opens, scrolls and closes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <thread>

#include <wx/choice.h>
#include <wx/uiaction.h>

#include "TarnixNative_lumr.h"
#include "TweakModuleGenfilter.h"
#include "delay.h"
#include "oruDirectories.h"
#include "oruEditorTestBench.h"
#include "oruModalProbe.h"
#include "oruPanelTestKit.h"
#include "oruPrecision.h"
#include "oruPanelRules.h"
#include "oruSlider.h"
#include "utl_tuner_gui.h"

namespace {

// A window's descendants.
size_t countWindows(const wxWindow* window)
{
    size_t count = 0;
    for (const wxWindow* child : window->GetChildren()) count += 1 + countWindows(child);
    return count;
}

// The product engine with its own module registry and eight editor rows.
template <typename T, int n>
class StockEngine : public TarnixNative_lumr<T, n> {
public:
    StockEngine() : TarnixNative_lumr<T, n>(nullptr) {}
    int getModuleHeight() override { return 8; }
    wxSize getGUISize() override { return wxSize(kOruPanelWidth + oruServices().getScrollbarWidth(), 8 * 64); }
    II_miscCoreAccess* at(int index) { return this->getModuleChain()[static_cast<size_t>(index)]; }
    int automationIndexOf(int id) const { return this->getStockParameter(id).iAutomationIndex; }
    // Started, with a chain of one module of every stock type.
    void startWithEveryType()
    {
        this->postCtor(-1, -1);
        for (const std::string& type : oruStockTypes()) this->insertModuleLast(this->getModuleCoreIndex(type.c_str()));
    }
};

// A shown frame for an editor on a long chain.
wxFrame* showChainFrame()
{
    auto* frame = new wxFrame(nullptr, wxID_ANY, "chain", wxPoint(0, 0), wxSize(800, 560));
    frame->Show();
    return frame;
}

constexpr int kBlock = 256;
constexpr float kRate = 44100.0f;

// An engine with one module of a type, its editor in a frame of its own, and a test signal.
template <typename T, int n>
struct Rig {
    explicit Rig(const std::string& type, int x)
    {
        engine.postCtor(-1, -1);
        engine.setExternalSampleRate(kRate);
        engine.setMaxBlockSize(kBlock);
        engine.insertModuleLast(engine.getModuleCoreIndex(type.c_str()));
        frame = new wxFrame(nullptr, wxID_ANY, type, wxPoint(x, 0), wxSize(800, 560));
        frame->Show();
        gui = engine.createGUI(frame);
        oruGuiTest::pump(50);  // the posted rebuilds (a default cabinet for the amplifiers)
        engine.prepareProcessing();
    }
    ~Rig()
    {
        frame->Destroy();
        oruGuiTest::pump(20);
    }
    oruBoundPanel* panel() { return dynamic_cast<oruBoundPanel*>(engine.getGUI(0, gui)); }
    // Idles the editor as a host does while it is open (the editor spreads its work over the
    // host's idle turns) until nothing waits: no rebuild, no panel to set up or show, no
    // reflection held for a later turn.
    bool idleUntilSettled()
    {
        return oruGuiTest::waitUntil([&] {
            engine.OnEditorIdle();
            oruGuiTest::pump(5);
            return !gui->rebuildPending() && !gui->stackIncomplete() && gui->panelsWaitingToShow() == 0 &&
                   gui->reflectionsWaiting() == 0;
        });
    }
    // `blocks` blocks of a guitar-like test tone (a decaying pluck train); the output of the last.
    std::vector<float> play(int blocks)
    {
        std::vector<float> last(2 * kBlock);
        float in[2][kBlock], out[2][kBlock];
        float* ins[2] = {in[0], in[1]};
        float* outs[2] = {out[0], out[1]};
        for (int b = 0; b < blocks; ++b) {
            for (int i = 0; i < kBlock; ++i, ++m_sample) {
                const float t = float(m_sample % 22050) / kRate;
                const float v = 0.3f * std::exp(-3.0f * t) *
                                (std::sin(2.0f * 3.14159265f * 196.0f * t) + 0.5f * std::sin(2.0f * 3.14159265f * 587.0f * t));
                in[0][i] = in[1][i] = v;
            }
            engine.processPlanar(ins, outs, kBlock);
        }
        for (int i = 0; i < kBlock; ++i) {
            last[size_t(i)] = out[0][i];
            last[size_t(kBlock + i)] = out[1][i];
        }
        return last;
    }

    StockEngine<T, n> engine;
    wxFrame* frame = nullptr;
    oruGenericGUI* gui = nullptr;
    long m_sample = 0;
};

// Root mean square of a − b over the root mean square of a (1 when a is silent and b is not).
float relativeDifference(const std::vector<float>& a, const std::vector<float>& b)
{
    double diff = 0, ref = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        diff += double(a[i] - b[i]) * double(a[i] - b[i]);
        ref += double(a[i]) * double(a[i]);
    }
    if (ref < 1e-20) return diff > 1e-20 ? 1.0f : 0.0f;
    return float(std::sqrt(diff / ref));
}

// The control each panel's test turns (a button for the tuner: mute).
const std::map<std::string, const char*> kTurned = {
    {"fx_gr8", "IDS_DB1"},          {"reverb_2", "IDS_WET"},        {"amp_tavrelCorvane", "IDS_TREBLE"},
    {"amp_tavrelBrimstar", "IDS_BASS"}, {"pre_tavrelCorvane", "IDS_FIRST_GAIN"}, {"power_tavrelCorvane", "IDS_PRESENCE"},
    {"power_01", "IDS_DRIVE"},      {"convolver", "IDS_BASS"},      {"ped_screamer", "IDS_DRIVE"},
    {"compressor_simple", "IDS_VOLUME"}, {"chorus", "IDS_DEPTH"},   {"wah", "IDS_MIX"},
    {"fx_03", "IDS_FEEDBACK"},      {"delay2", "IDS_MIX"},          {"utl_tuner", "IDS_SILENCE"},
    {"utl_levels", "IDS_LEVEL_ADJUST"}};

template <typename P>
class PanelsOnTheEngine : public oruSkinBenchTest {};

TYPED_TEST_SUITE(PanelsOnTheEngine, oruPrecisions);

}  // namespace

TYPED_TEST(PanelsOnTheEngine, EveryTypeShowsItsPanelAndOneTurnChangesTheSound)
{
    using T = typename TypeParam::Sample;
    constexpr int n = TypeParam::n;
    for (const std::string& type : oruStockTypes()) {
        SCOPED_TRACE(type);
        Rig<T, n> turned(type, 0), left(type, 810);
        oruBoundPanel* panel = turned.panel();
        ASSERT_NE(panel, nullptr);
        EXPECT_TRUE(panel->isSetUp());
        EXPECT_TRUE(panel->IsShown());
        const wxString picture = oruGetDataRoot() + "/skins/" + panel->getBackgroundFileName();
        EXPECT_TRUE(wxFileExists(picture)) << picture;
        for (const oruPanelBinding& b : panel->bindings()) {
            const bool removed = type == "delay2" && (std::strcmp(b.xrcId, "IDS_TAP2") == 0 || std::strcmp(b.xrcId, "IDS_TAP3") == 0);
            if (!removed) {
                EXPECT_NE(panel->control(b.xrcId), nullptr) << b.xrcId;
            }
        }
        // Both twins sound alike before the turn (their anti-denormal noise differs, far below).
        const std::vector<float> beforeTurned = turned.play(300), beforeLeft = left.play(300);
        EXPECT_LT(relativeDifference(beforeLeft, beforeTurned), 1e-3f);
        // The turn: a knob to the other side of its range, the tuner's mute toggled.
        wxWindow* control = panel->control(kTurned.at(type));
        ASSERT_NE(control, nullptr);
        if (auto* button = dynamic_cast<oruPushButton*>(control)) {
            button->setState(!button->getState(), false);
            wxCommandEvent event(wxEVT_BUTTON, button->GetId());
            panel->GetEventHandler()->ProcessEvent(event);
        } else if (auto* knob = dynamic_cast<oruControl*>(control)) {
            const float span = knob->fMax - knob->fMin;
            const float target = knob->getPosition() < 0.5f ? knob->fMax - 0.1f * span : knob->fMin + 0.1f * span;
            knob->setValue(target);
            wxScrollEvent event(wxEVT_SCROLL_THUMBTRACK, knob->GetId(), int(target));
            event.SetEventObject(knob);
            panel->GetEventHandler()->ProcessEvent(event);
            float stored = 0.0f;
            panel->withCore([&](II_miscCoreAccess& core) { core.getParameterFloat(panel->bindingOfWindowId(knob->GetId())->parameter, &stored); });
            EXPECT_NEAR(stored, oruKnobValue(*knob), 1e-3f * std::max(1.0f, std::fabs(stored)));
        } else {
            ADD_FAILURE() << kTurned.at(type) << " is neither a knob nor a button";
        }
        oruGuiTest::pump(20);
        const std::vector<float> a = turned.play(200), b = left.play(200);
        EXPECT_GT(relativeDifference(b, a), 0.02f) << "the turn of " << kTurned.at(type) << " is not heard";
    }
}

TYPED_TEST(PanelsOnTheEngine, PreampChannelSwitchShowsTheOtherChannelsValues)
{
    using T = typename TypeParam::Sample;
    constexpr int n = TypeParam::n;
    Rig<T, n> rig("pre_tavrelCorvane", 0);
    oruBoundPanel* panel = rig.panel();
    ASSERT_NE(panel, nullptr);
    auto* channel = panel->controlAs<oruPushButton>("IDS_CHANNEL");
    auto* gain = panel->controlAs<oruControl>("IDS_FIRST_GAIN");
    auto* bass = panel->controlAs<oruControl>("IDS_BASS");
    const auto turn = [panel](oruControl* knob, float v) {
        knob->setValue(v);
        wxScrollEvent event(wxEVT_SCROLL_THUMBTRACK, knob->GetId(), int(v));
        panel->GetEventHandler()->ProcessEvent(event);
    };
    const auto press = [panel, channel] {
        channel->setState(!channel->getState(), false);
        wxCommandEvent event(wxEVT_BUTTON, channel->GetId());
        panel->GetEventHandler()->ProcessEvent(event);
    };
    const bool startedClean = !channel->getState();
    turn(gain, 2.0f);
    turn(bass, 3.0f);
    press();  // the other channel
    EXPECT_EQ(channel->getState(), startedClean);
    turn(gain, 8.0f);
    turn(bass, 7.0f);
    press();  // back: the first channel's values again
    EXPECT_FLOAT_EQ(gain->externalValue(), 2.0f);
    EXPECT_FLOAT_EQ(bass->externalValue(), 3.0f);
    press();
    EXPECT_FLOAT_EQ(gain->externalValue(), 8.0f);
    EXPECT_FLOAT_EQ(bass->externalValue(), 7.0f);
    EXPECT_EQ(panel->control("IDS_SECOND_GAIN")->IsThisEnabled(), startedClean);
}

// The Brimstar's select buttons are the lamps of the channel that plays: lit by a real click on
// one of them, by the selector, by the host's automation and by a program load alike.
TYPED_TEST(PanelsOnTheEngine, BrimstarSelectButtonsLightTheChannelThatPlays)
{
    using T = typename TypeParam::Sample;
    constexpr int n = TypeParam::n;
    Rig<T, n> rig("amp_tavrelBrimstar", 0);
    const char* const lamps[3] = {"IDC_SELECT_CLEAN", "IDC_SELECT_CRUNCH", "IDC_SELECT_ULTRA"};
    const int switches[3] = {182, 181, 180};
    // The lamps as the panel shows them, and the module's channel: the one lit must be the one on.
    const auto expectShown = [&](int channel) {
        oruBoundPanel* panel = rig.panel();
        ASSERT_NE(panel, nullptr);
        for (int k = 0; k < 3; ++k) {
            auto* lamp = panel->controlAs<oruPushButton>(lamps[k]);
            ASSERT_NE(lamp, nullptr) << lamps[k];
            EXPECT_EQ(lamp->getState(), k == channel) << lamps[k];
            bool on = false;
            rig.engine.at(0)->getParameterBool(switches[k], &on);
            EXPECT_EQ(on, k == channel) << "switch " << switches[k];
        }
        const float e = panel->controlAs<oruControl>("IDS_CHANNEL")->INTEGER_LOCKED ? 0.5f : 0.00001f;
        EXPECT_FLOAT_EQ(panel->controlAs<oruControl>("IDS_CHANNEL")->externalValue(), float(channel) + e);
    };
    int start = -1;
    for (int k = 0; k < 3; ++k) {
        bool on = false;
        rig.engine.at(0)->getParameterBool(switches[k], &on);
        if (on) start = k;
    }
    ASSERT_GE(start, 0) << "a new amplifier plays a channel";
    {
        SCOPED_TRACE("new module");
        expectShown(start);
    }
    // A real click on each lamp in turn (the lit one included: it stays lit).
    wxUIActionSimulator pointer;
    rig.frame->Raise();
    for (int k : {2, 0, 1, 1}) {
        SCOPED_TRACE(lamps[k]);
        wxWindow* lamp = rig.panel()->control(lamps[k]);
        oruGuiTest::moveTo(lamp, wxPoint(lamp->GetSize().GetWidth() / 2, lamp->GetSize().GetHeight() / 2));
        pointer.MouseClick();
        ASSERT_TRUE(oruGuiTest::waitUntil([&] { return rig.panel()->template controlAs<oruPushButton>(lamps[k])->getState(); }, 5000))
            << "the click was not seen";
        oruGuiTest::pump(20);
        expectShown(k);
    }
    // The panel as it shows now, crunch lit, for a look.
    if (const auto grab = oruGuiTest::grabWindow(rig.panel()); grab && n == 0) {
        EXPECT_TRUE(oruGuiTest::saveArtefact(*grab, "brimstar_crunch_lit"));
    }
    // The host automates the ultra switch: the panel follows at the editor's next idle.
    const int ultraIndex = rig.engine.automationIndexOf(180);
    ASSERT_GE(ultraIndex, 0);
    void* data = nullptr;
    int size = 0;
    ASSERT_TRUE(rig.engine.getPreset(&data, &size));  // the crunch channel, for the load below
    const std::vector<uint8_t> crunch(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
    delete[] static_cast<unsigned char*>(data);
    ASSERT_TRUE(rig.engine.setHostAutomationFloat_0_1(ultraIndex, 1.0f));
    ASSERT_TRUE(rig.idleUntilSettled()) << "the editor still has work after the automation";
    {
        SCOPED_TRACE("host automation");
        expectShown(2);
    }
    // A program load puts the crunch channel back, lamp included.
    ASSERT_TRUE(rig.engine.setPreset(crunch.data(), int(crunch.size()), false));
    ASSERT_TRUE(rig.idleUntilSettled()) << "the editor still has work after the load";
    {
        SCOPED_TRACE("program load");
        expectShown(1);
    }
}

namespace {
int64_t g_nowMs = 0;
int64_t testClock() { return g_nowMs; }
}  // namespace

TYPED_TEST(PanelsOnTheEngine, TwoTapsSetTheDelayAndReleaseTheButton)
{
    using T = typename TypeParam::Sample;
    constexpr int n = TypeParam::n;
    Rig<T, n> rig("delay2", 0);
    oruBoundPanel* panel = rig.panel();
    ASSERT_NE(panel, nullptr);
    auto* module = dynamic_cast<delay<T, n>*>(rig.engine.at(0));
    ASSERT_NE(module, nullptr);
    module->setTapClock(&testClock);
    auto* knob = panel->controlAs<oruControl>("IDS_DELAY");
    knob->setValue(300.0f);
    wxScrollEvent turned(wxEVT_SCROLL_THUMBTRACK, knob->GetId(), 300);
    panel->GetEventHandler()->ProcessEvent(turned);
    auto* tap = panel->controlAs<oruPushButton>("IDS_TAP");
    const auto press = [panel, tap] {
        tap->m_state = true;
        wxCommandEvent event(wxEVT_BUTTON, tap->GetId());
        panel->GetEventHandler()->ProcessEvent(event);
    };
    g_nowMs = 10000;
    press();
    EXPECT_TRUE(tap->getState()) << "a first tap waits for the next";
    g_nowMs = 10400;
    press();
    EXPECT_FALSE(tap->getState());
    EXPECT_FLOAT_EQ(knob->externalValue(), 350.0f);
    g_nowMs = 11500;  // a second or more later: the delay stays
    press();
    EXPECT_FLOAT_EQ(knob->externalValue(), 350.0f);
    oruGuiTest::pump(30);
    // Taps from another thread (host automation, MIDI): the panel is told by a posted event,
    // never refreshed on that thread (the bench fails any window work off the GUI thread).
    std::thread host([module] {
        g_nowMs = 20000;
        module->setParameterBool(oruCode(oruStockId::TapTempo), true);
        g_nowMs = 20200;
        module->setParameterBool(oruCode(oruStockId::TapTempo), true);
    });
    host.join();
    EXPECT_FLOAT_EQ(knob->externalValue(), 350.0f) << "not yet: the refresh is posted";
    oruGuiTest::pump(50);
    EXPECT_FLOAT_EQ(knob->externalValue(), 275.0f);
}

TYPED_TEST(PanelsOnTheEngine, AChainOfEveryTypeOpensScrollsAndCloses)
{
    using T = typename TypeParam::Sample;
    constexpr int n = TypeParam::n;
    StockEngine<T, n> engine;
    engine.startWithEveryType();
    wxFrame* frame = showChainFrame();
    oruGenericGUI* gui = engine.createGUI(frame);
    ASSERT_NE(gui, nullptr);
    oruGuiTest::pump(100);
    const int modules = engine.getModuleCount();
    EXPECT_GE(modules, 16);
    int height = 0;
    for (int k = 0; k < modules; ++k) {
        oruModulePanel* panel = engine.getGUI(k, gui);
        ASSERT_NE(panel, nullptr) << k;
        EXPECT_TRUE(panel->isSetUp()) << k;
        height += panel->GetSize().GetHeight();
    }
    EXPECT_GT(height, 2500);
    // Scroll down to the end and back up by the wheel, a row at a time.
    for (int k = 0; k < 60; ++k) gui->scrollByWheel(-120);
    oruGuiTest::pump(30);
    EXPECT_LT(gui->getScrollOffset(), -2000);
    const oruModulePanel* last = engine.getGUI(modules - 1, gui);
    EXPECT_LE(last->GetPosition().y + last->GetSize().GetHeight(), 8 * 64 + 64 * 2);
    for (int k = 0; k < 60; ++k) gui->scrollByWheel(120);
    oruGuiTest::pump(30);
    EXPECT_EQ(gui->getScrollOffset(), 0);
    // Timers keep running while the chain is edited away under them.
    engine.clearPreset();
    oruGuiTest::pump(200);
    EXPECT_EQ(engine.getModuleCount(), 0);
    frame->Destroy();
    oruGuiTest::pump(30);
}

// The opening makes the windows of the panels in view only: a panel whose place starts below
// the view keeps its room (the stack is as high as with every window made) without a window,
// and gets it in the host's idle turns, top down, spread over several turns, where it belongs;
// one the view is scrolled to gets it at once.
TYPED_TEST(PanelsOnTheEngine, PanelsBelowTheViewGetTheirWindowsAtIdleTurnsOrWhenScrolledTo)
{
    using T = typename TypeParam::Sample;
    constexpr int n = TypeParam::n;
    StockEngine<T, n> engine;
    engine.startWithEveryType();
    wxFrame* frame = showChainFrame();
    oruGuiTest::pump(20);
    const int view = 8 * kOruRowHeight;
    const int modules = engine.getModuleCount();
    ASSERT_GE(modules, 16);

    oruGenericGUI* gui = engine.createGUI(frame);
    ASSERT_NE(gui, nullptr);
    ASSERT_NE(gui->getChainHeader(), nullptr);
    // Right after the opening, before any turn of the event loop.
    std::map<const oruModulePanel*, int> planned;
    int y = gui->getChainHeader()->GetSize().GetHeight();
    for (int k = 0; k < modules; ++k) {
        oruModulePanel* panel = engine.getGUI(k, gui);
        ASSERT_NE(panel, nullptr) << k;
        if (y >= view) {
            EXPECT_FALSE(panel->GetHandle()) << "panel " << k << " below the view has a window at the opening";
            EXPECT_GT(panel->heldHeight(), 0) << k;
            planned[panel] = panel->heldHeight();
        } else {
            ASSERT_TRUE(panel->GetHandle()) << "panel " << k << " in view has no window";
            EXPECT_EQ(panel->GetPosition().y, y) << k;
            planned[panel] = panel->GetSize().GetHeight();
        }
        y += planned[panel];
    }
    EXPECT_GE(gui->panelsHeld(), 8u);
    ASSERT_NE(gui->getFiller(0), nullptr);
    EXPECT_EQ(gui->getTotalHeight(), y + gui->getFiller(0)->GetSize().GetHeight()) << "the held panels keep their room";
    EXPECT_EQ(gui->getScrollBar()->GetRange(), gui->getTotalHeight());

    // The view comes whole first: no turn makes a window below it while a panel in view waits
    // to appear or has still to paint (the opening's turns have not run, so none has).
    const auto inViewUnpainted = [&] {
        int unpainted = static_cast<int>(gui->panelsWaitingToShow());
        for (const wxWindow* child : gui->GetChildren()) {
            const oruModulePanel* panel = dynamic_cast<const oruModulePanel*>(child);
            if (panel && panel->GetHandle() && panel->IsShown() && panel->GetPosition().y < view && !panel->hasPainted())
                ++unpainted;
        }
        return unpainted;
    };
    const auto begunBelow = [&engine, gui] {
        int begun = 0;
        for (int k = 0; k < engine.getModuleCount(); ++k)
            if (const oruModulePanel* panel = engine.getGUI(k, gui); panel && panel->heldHeight() > 0 && panel->GetHandle()) ++begun;
        return begun;
    };
    // Turns without the event loop between them: every panel in view appears, none paints.
    const size_t heldAtOpening = gui->panelsHeld();
    for (int k = 0; k < 100 && gui->panelsWaitingToShow() > 0; ++k) engine.OnEditorIdle();
    EXPECT_EQ(gui->panelsWaitingToShow(), 0u);
    engine.OnEditorIdle();
    ASSERT_GT(inViewUnpainted(), 0);
    EXPECT_EQ(gui->panelsHeld(), heldAtOpening) << "a panel below the view made before the view painted";
    EXPECT_EQ(begunBelow(), 0) << "a panel below the view begun before the view painted";
    // The host idles the editor: every held panel gets its window, a few per turn, once the
    // view has painted. A turn's share shrinks on a slow machine (a time budget) but every turn
    // makes one control at least, or shows a panel: the turns are bounded by the controls made
    // (counted below), not by time.
    constexpr int kTurnLimit = 100000;  // a loop that makes nothing ends here and fails below
    int turns = 0;
    for (; inViewUnpainted() > 0 && turns < kTurnLimit; ++turns) {
        engine.OnEditorIdle();
        oruGuiTest::pump(5);
    }
    const size_t heldAfterPaint = gui->panelsHeld();
    engine.OnEditorIdle();
    ++turns;
    EXPECT_TRUE(gui->panelsHeld() < heldAfterPaint || begunBelow() > 0) << "nothing made below the view once the view painted";
    for (; gui->panelsHeld() > 0 && turns < kTurnLimit; ++turns) {
        engine.OnEditorIdle();
        oruGuiTest::pump(5);
    }
    EXPECT_EQ(gui->panelsHeld(), 0u);
    EXPECT_GE(turns, 2) << "every held window made in one turn";
    ASSERT_TRUE(gui->getChainHeader()->GetHandle());
    y = gui->getChainHeader()->GetSize().GetHeight();
    size_t work = 0;  // every panel's windows and its showing
    for (int k = 0; k < engine.getModuleCount(); ++k) {
        oruModulePanel* panel = engine.getGUI(k, gui);
        ASSERT_TRUE(panel && panel->GetHandle()) << k;
        work += countWindows(panel) + 1;
        EXPECT_TRUE(panel->isSetUp()) << k;
        EXPECT_TRUE(panel->IsShown()) << k;
        EXPECT_EQ(panel->GetPosition().y, y) << k;
        if (planned.count(panel)) {
            EXPECT_EQ(panel->GetSize().GetHeight(), planned[panel]) << k;
        }
        y += panel->GetSize().GetHeight();
    }
    EXPECT_LE(size_t(turns), work) << "a turn that made nothing";
    engine.OnDestroyGUI();
    oruGuiTest::pump(20);

    // Opened again and scrolled to the end at once: what the view shows has its windows.
    gui = engine.createGUI(frame);
    ASSERT_NE(gui, nullptr);
    EXPECT_GT(gui->panelsHeld(), 0u);
    for (int k = 0; k < 60; ++k) gui->scrollByWheel(-120);
    EXPECT_EQ(gui->getScrollOffset(), view - gui->getTotalHeight());
    int shown = 0;
    for (int k = 0; k < engine.getModuleCount(); ++k) {
        oruModulePanel* panel = engine.getGUI(k, gui);
        const int top = panel->stackY();
        const int height = panel->GetHandle() ? panel->GetSize().GetHeight() : panel->heldHeight();
        if (top >= view || top + height <= 0) continue;
        ASSERT_TRUE(panel->GetHandle()) << "panel " << k << " scrolled into view has no window";
        EXPECT_TRUE(panel->IsShown()) << k;
        ++shown;
    }
    EXPECT_GE(shown, 2);
    const oruModulePanel* last = engine.getGUI(engine.getModuleCount() - 1, gui);
    ASSERT_TRUE(last->GetHandle());
    EXPECT_EQ(last->GetPosition().y + last->GetSize().GetHeight() + gui->getFiller(0)->GetSize().GetHeight(), view);
    frame->Destroy();
    oruGuiTest::pump(30);
}

// The equaliser's "Tweak" buttons and the reverb's character buttons open the filter editor on
// the module's own band record and running filter (of the engine's precision); an edit made in
// it is heard at once, and the audio keeps running while the editor is open.
TYPED_TEST(PanelsOnTheEngine, TweakButtonsOpenTheFilterEditorOnTheRunningBand)
{
    using T = typename TypeParam::Sample;
    constexpr int n = TypeParam::n;
    struct Case {
        const char* type;
        const char* button;
        const char* caption;
        int flags;
    };
    const Case cases[] = {{"fx_gr8", "IDS_TWEAK3", "Tweak", 0x20002}, {"reverb_2", "IDS_CHAR2", "Character 2", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        Rig<T, n> rig(c.type, 0), left(c.type, 810);  // the twin's band is left alone
        oruBoundPanel* panel = rig.panel();
        ASSERT_NE(panel, nullptr);
        ASSERT_NE(panel->control(c.button), nullptr);
        EXPECT_LT(relativeDifference(left.play(40), rig.play(40)), 1e-6f);
        oruModalProbe probe;
        orucFilterSettings* band = nullptr;
        probe.onEnter = [&](wxDialog* d) {
            auto* editor = dynamic_cast<TweakModuleGenfilter*>(d);
            ASSERT_NE(editor, nullptr);
            EXPECT_EQ(editor->GetTitle(), c.caption);
            EXPECT_EQ(editor->flags(), c.flags);
            EXPECT_EQ(editor->count(), 1);
            EXPECT_EQ(editor->floatFilters() != nullptr, n == 0);
            EXPECT_EQ(editor->doubleFilters() != nullptr, n == 1);
            EXPECT_EQ(editor->slider(oruFilterRow::BandGain)->IsEnabled(), c.flags == 0);
            band = editor->settings();
            // A drastic edit: the band becomes a low pass at its lowest frequency.
            oruSlider* frequency = editor->slider(oruFilterRow::Frequency);
            frequency->setValue(20.0f);
            wxScrollEvent e(wxEVT_SCROLL_THUMBTRACK, frequency->GetId());
            e.SetEventObject(frequency);
            frequency->GetEventHandler()->ProcessEvent(e);
            editor->typeList()->SetSelection(3);
            wxCommandEvent pick(wxEVT_CHOICE, TweakModuleGenfilter::kTypeListId);
            pick.SetInt(3);
            pick.SetEventObject(editor->typeList());
            editor->typeList()->GetEventHandler()->ProcessEvent(pick);
        };
        wxCommandEvent press(wxEVT_BUTTON, panel->control(c.button)->GetId());
        press.SetEventObject(panel->control(c.button));
        panel->GetEventHandler()->ProcessEvent(press);
        ASSERT_EQ(probe.entered, 1);
        ASSERT_NE(band, nullptr);
        EXPECT_EQ(band->frequencyHz.raw(), 20.0f);
        EXPECT_EQ(band->type.get(), 4);
        const std::vector<float> after = rig.play(40);
        for (float v : after) ASSERT_TRUE(std::isfinite(v));
        EXPECT_GT(relativeDifference(left.play(40), after), 0.05f) << "the edit is heard";
    }
}

// An editor given the module core runs its batch inside the engine's chain lock.
TYPED_TEST(PanelsOnTheEngine, AnEditorBatchThroughTheModuleCoreHoldsTheChainLock)
{
    using T = typename TypeParam::Sample;
    constexpr int n = TypeParam::n;
    Rig<T, n> rig("fx_gr8", 0);
    oruChainLock* chainLock = rig.engine.getChainLock();
    ASSERT_NE(chainLock, nullptr);
    bool heldDuring = false;
    EXPECT_TRUE(oruEditorRunLocked(oruEditorLockOf(rig.engine.at(0)), [&] {
        std::thread other([&] {
            heldDuring = !chainLock->TryEnter();
            if (!heldDuring) chainLock->Leave();
        });
        other.join();
    }));
    EXPECT_TRUE(heldDuring);
    bool heldAfter = true;
    std::thread after([&] {
        heldAfter = !chainLock->TryEnter();
        if (!heldAfter) chainLock->Leave();
    });
    after.join();
    EXPECT_FALSE(heldAfter);
}
