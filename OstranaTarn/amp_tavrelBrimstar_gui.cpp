#include "amp_tavrelBrimstar_gui.h"

#include <cstring>

#include "oruControl.h"
#include "oruFilmStripControl.h"
#include "oruPanelRules.h"
#include "oruPushButton.h"

namespace {

constexpr const char* kSelector = "IDS_CHANNEL";

// The channel switches by selector position: 0 clean, 1 crunch, 2 ultra.
constexpr oruStockId kChannelSwitch[3] = {oruStockId::TypeC, oruStockId::TypeB, oruStockId::TypeA};

// In refresh order: the channel (the selector) first, the knobs.
const oruPanelBinding kTable[] = {
    {kSelector, -1, oruBindingKind::WholeKnob, true},
    {"IDS_FIRST_GAIN", oruId(oruStockId::GainType1), oruBindingKind::Knob, true},
    {"IDS_SECOND_GAIN", oruId(oruStockId::GainType2), oruBindingKind::Knob, true},
    {"IDS_MASTER", oruId(oruStockId::PowerAmpDrive), oruBindingKind::Knob, true},
    {"IDS_BASS", oruId(oruStockId::AmpBassToneControl), oruBindingKind::Knob, true},
    {"IDS_MID", oruId(oruStockId::AmpMidToneControl), oruBindingKind::Knob, true},
    {"IDS_TREBLE", oruId(oruStockId::AmpTrebleToneControl), oruBindingKind::Knob, true},
    {"IDS_OUTPUT_ADJUST", oruId(oruStockId::PowerampOutputLevel), oruBindingKind::Knob, true},
    {"IDC_SELECT_ULTRA", oruId(oruStockId::TypeA), oruBindingKind::Select, true},
    {"IDC_SELECT_CRUNCH", oruId(oruStockId::TypeB), oruBindingKind::Select, true},
    {"IDC_SELECT_CLEAN", oruId(oruStockId::TypeC), oruBindingKind::Select, true},
};

bool isSelector(const oruPanelBinding& binding) { return std::strcmp(binding.xrcId, kSelector) == 0; }

}  // namespace

amp_tavrelBrimstar_gui::amp_tavrelBrimstar_gui(wxWindow* parent, II_miscCoreAccess* core, II_miscNativeAccess* engine,
                                               const int position[2])
    : oruAmpFamilyPanel(parent, core, engine, position, "IDS_AMP_TAVRELBRIMSTAR_GUI",
                        "amp_tavrelBrimstar_background.jpg", kTable)
{
}

void amp_tavrelBrimstar_gui::OnKnob(const oruPanelBinding& binding, oruControl& knob)
{
    if (!isSelector(binding)) {
        sendKnob(binding, knob);
        return;
    }
    // Between two steps the lower one wins; a position outside the three changes nothing, and
    // the refresh puts the selector back on the module's channel.
    const int channel = oruSelectorChannel(knob.externalValue(), knob.fMin, knob.fMax);
    if (channel >= 0) setParameterBool(oruId(kChannelSwitch[channel]), true, binding.notifyHost);
    // A channel on its way to the audio thread is shown by the editor's idle once it arrived.
    if (channel < 0 || !lastValueWaits()) OnRefreshFromCore();
}

int amp_tavrelBrimstar_gui::shownChannel()
{
    // Clean, then crunch, then ultra: with more than one reported on, the last wins.
    int shown = -1;
    for (int channel = 0; channel < 3; ++channel) {
        bool on = false;
        getParameterBool(oruId(kChannelSwitch[channel]), on);
        if (on) shown = channel;
    }
    return shown;
}

void amp_tavrelBrimstar_gui::refreshBinding(const oruPanelBinding& binding, wxWindow& control)
{
    if (binding.kind == oruBindingKind::Select) {
        // The select buttons are the channel's lamps: the one of the channel the selector shows
        // is lit, the others dark (all dark while the module reports no channel).
        if (auto* button = dynamic_cast<oruPushButton*>(&control)) {
            const int shown = shownChannel();
            button->setState(shown >= 0 && oruId(kChannelSwitch[shown]) == binding.parameter, false);
        }
        return;
    }
    if (!isSelector(binding)) {
        oruAmpFamilyPanel::refreshBinding(binding, control);
        return;
    }
    auto* selector = dynamic_cast<oruControl*>(&control);
    if (!selector) return;
    // With no channel reported on, the selector stays where it is.
    if (const int shown = shownChannel(); shown >= 0) selector->setValue(oruSelectorPosition(shown, selector->INTEGER_LOCKED));
}

void amp_tavrelBrimstar_gui::afterRefresh()
{
    bool clean = false;
    getParameterBool(oruId(oruStockId::TypeC), clean);
    if (auto* first = controlAs<oruFilmStripControl>("IDS_FIRST_GAIN")) first->setLabel(clean ? "VOLUME" : "GAIN");
    if (auto* second = controlAs<oruFilmStripControl>("IDS_SECOND_GAIN")) second->setLabel(clean ? "" : "VOLUME");
    const bool active = moduleActive();
    for (const char* id : {"IDS_FIRST_GAIN", "IDS_MASTER", "IDS_BASS", "IDS_MID", "IDS_TREBLE", "IDS_OUTPUT_ADJUST",
                           kSelector})
        enableControl(id, active);
    enableControl("IDS_SECOND_GAIN", active && !clean);
}
