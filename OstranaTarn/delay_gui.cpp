#include "delay_gui.h"

#include <cstring>

#include "oruControl.h"
#include "oruPanelRules.h"
#include "oruPushButton.h"

namespace {

constexpr const char* kDelay = "IDS_DELAY";
constexpr const char* kTap = "IDS_TAP";

// In refresh order: the delay time, the taps, feedback, mix, depth, the tap button.
const oruPanelBinding kTable[] = {
    {kDelay, oruId(oruStockId::Delay190), oruBindingKind::Knob, true},
    {"IDS_TAP_DIRECT", oruId(oruStockId::DirectTap), oruBindingKind::Knob, true},
    {"IDS_TAP1", oruId(oruStockId::Tap1), oruBindingKind::Knob, true},
    {"IDS_TAP2", oruId(oruStockId::Tap2), oruBindingKind::Knob, true},
    {"IDS_TAP3", oruId(oruStockId::Tap3), oruBindingKind::Knob, true},
    {"IDS_FEEDBACK", oruId(oruStockId::Feedback), oruBindingKind::Knob, true},
    {"IDS_MIX", oruId(oruStockId::DryWetMix), oruBindingKind::Knob, true},
    {"IDS_DEPTH", oruId(oruStockId::Depth), oruBindingKind::Knob, true},
    {kTap, oruId(oruStockId::TapTempo), oruBindingKind::Action, false},
};

}  // namespace

delay_gui::delay_gui(wxWindow* parent, II_miscCoreAccess* core, II_miscNativeAccess* engine, const int position[2])
    : delay_gui(parent, core, engine, position, "delay_background.jpg")
{
}

delay_gui::delay_gui(wxWindow* parent, II_miscCoreAccess* core, II_miscNativeAccess* engine, const int position[2],
                     const char* background)
    : oruBoundPanel(parent, core, engine, position, "IDS_DELAY_GUI", background, kTable)
{
}

void delay_gui::afterCreate()
{
    // Once pressed, the tap button stays down until a refresh releases it.
    if (auto* tap = controlAs<oruPushButton>(kTap)) tap->m_releaseDelay = -1;
    bool isDelay2 = false;
    withCore([&isDelay2](II_miscCoreAccess& core) { isDelay2 = std::strcmp(core.getTypeName(), "delay2") == 0; });
    if (!isDelay2) return;
    // delay2 has the direct tap and one delayed tap only.
    removeControl("IDS_TAP3");
    if (wxWindow* label = FindWindow(XRCID("ID_ORUSTATICTEXT4"))) label->Destroy();
    removeControl("IDS_TAP2");
    if (wxWindow* label = FindWindow(XRCID("ID_ORUSTATICTEXT3"))) label->Destroy();
}

void delay_gui::showDelayTip(bool showNow)
{
    auto* delay = controlAs<oruControl>(kDelay);
    if (!delay) return;
    setTip(*delay, wxString::FromUTF8(oruDelayTip(oruKnobValue(*delay)).c_str()), showNow);
}

void delay_gui::afterRefresh()
{
    if (auto* tap = controlAs<oruPushButton>(kTap)) tap->setState(false, false);
    showDelayTip(false);
}

void delay_gui::OnKnob(const oruPanelBinding& binding, oruControl& knob)
{
    sendKnob(binding, knob);
    if (std::strcmp(binding.xrcId, kDelay) == 0) showDelayTip(true);
}

void delay_gui::OnButton(const oruPanelBinding& binding, wxWindow& button)
{
    if (std::strcmp(binding.xrcId, kTap) != 0) {
        oruBoundPanel::OnButton(binding, button);
        return;
    }
    const int delayId = oruId(oruStockId::Delay190);
    float before = 0.0f, after = 0.0f;
    getParameterFloat(delayId, before);
    setParameterBool(binding.parameter, true, binding.notifyHost);
    getParameterFloat(delayId, after);
    // The module also posts a refresh (it may be tapped from any thread); here, on the GUI
    // thread, the knob moves and the button is released at once.
    if (after != before) OnRefreshFromCore();
}

delay2_gui::delay2_gui(wxWindow* parent, II_miscCoreAccess* core, II_miscNativeAccess* engine, const int position[2])
    : delay_gui(parent, core, engine, position, "delay2_background.jpg")
{
}
