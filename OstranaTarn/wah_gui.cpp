/*
 * Describes the wah's controls in a table and leaves their general handling to oruBoundPanel,
 * which receives that table from the constructor. OnButton adds one thing: after a mode button it
 * loads the amount knob with the value stored for the new mode, since the four modes share that
 * knob.
 */
#include "wah_gui.h"

#include "oruControl.h"

namespace {

// Rows with the same parameter form one set of buttons, told apart by their last number. OnButton
// finds the amount knob by the name given here.
const oruPanelBinding kTable[] = {
    {"IDS_MIN_FREQ", oruId(oruStockId::Frequency1), oruBindingKind::Knob, true},
    {"IDS_MIN_Q", oruId(oruStockId::QValueSharpness1), oruBindingKind::Knob, true},
    {"IDS_MAX_FREQ", oruId(oruStockId::Frequency2), oruBindingKind::Knob, true},
    {"IDS_MAX_Q", oruId(oruStockId::QValueSharpness2), oruBindingKind::Knob, true},
    {"IDS_OVERTONES", oruId(oruStockId::Overtones), oruBindingKind::Knob, true},
    {"IDS_TYPE_BPM", kOruWahMode, oruBindingKind::IntChoice, false, 0},
    {"IDS_TYPE_MIDI", kOruWahMode, oruBindingKind::IntChoice, false, 1},
    {"IDS_TYPE_SMART", kOruWahMode, oruBindingKind::IntChoice, false, 2},
    {"IDS_TYPE_AUTO", kOruWahMode, oruBindingKind::IntChoice, false, 3},
    {"IDS_LP", oruId(oruStockId::Type1), oruBindingKind::IntChoice, true, 0},
    {"IDS_BP", oruId(oruStockId::Type1), oruBindingKind::IntChoice, true, 1},
    {"IDS_HP", oruId(oruStockId::Type1), oruBindingKind::IntChoice, true, 2},
    {"IDS_AMOUNT", oruId(oruStockId::WowWahAmountPosition), oruBindingKind::Knob, true},
    {"IDS_MIX", oruId(oruStockId::WowWahMix), oruBindingKind::Knob, true},
};

}  // namespace

wah_gui::wah_gui(wxWindow* parent, II_miscCoreAccess* core, II_miscNativeAccess* engine, const int position[2])
    : oruBoundPanel(parent, core, engine, position, "IDS_WAH_GUI", "wah_background.jpg", kTable)
{
}

void wah_gui::OnButton(const oruPanelBinding& binding, wxWindow& button)
{
    // The base goes first so that the new mode is passed on before its amount is read.
    oruBoundPanel::OnButton(binding, button);
    if (binding.parameter != kOruWahMode) return;
    // A mode on its way to the audio thread: the editor's idle shows the panel once it arrived.
    if (lastValueWaits()) return;
    // The position knob shows the position the module keeps for the new mode.
    if (auto* amount = controlAs<oruControl>("IDS_AMOUNT")) {
        // Preset with the knob's own value, so a read that writes nothing leaves the knob where it
        // is.
        float position = amount->externalValue();
        getParameterFloat(oruId(oruStockId::WowWahAmountPosition), position);
        amount->setValue(position);
    }
}
