/*
 * Builds the pedal's panel from a constant table that ties each control to a parameter id, leaving
 * the rest to oruBoundPanel.
 */
#include "ped_screamer_gui.h"

namespace {

// The last column is false only for the germanium switch, which is not reported to the host; its
// id 60 must equal the module's kGermaniumId.
const oruPanelBinding kTable[] = {
    {"IDS_DRIVE", oruId(oruStockId::DistpedalGain), oruBindingKind::Knob, true},
    {"IDS_TONE", oruId(oruStockId::DistpedalTone), oruBindingKind::Knob, true},
    {"IDS_VOLUME", oruId(oruStockId::DistpedalOutputVolume), oruBindingKind::Knob, true},
    {"IDS_GERMANIUM", kOruScreamerGermanium, oruBindingKind::OnOff, false},
    {"IDS_BASS", oruId(oruStockId::DistpedalBass), oruBindingKind::Knob, true},
    {"IDS_MID", oruId(oruStockId::DistpedalMid), oruBindingKind::Knob, true},
    {"IDS_MIX", oruId(oruStockId::DistpedalMix), oruBindingKind::Knob, true},
};

}  // namespace

ped_screamer_gui::ped_screamer_gui(wxWindow* parent, II_miscCoreAccess* core, II_miscNativeAccess* engine,
                                   const int position[2])
    : oruBoundPanel(parent, core, engine, position, "IDS_PED_SCREAMER_GUI", "ped_screamer_background.jpg", kTable)
{
}
