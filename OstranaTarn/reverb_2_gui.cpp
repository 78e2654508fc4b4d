/*
 * Describes the reverb's panel as one table of bindings and hands it to oruBoundPanel, which is
 * given everything else the panel needs.
 */
#include "reverb_2_gui.h"

namespace {

// The Tweak rows have -1 in place of a parameter id and number the filters 0 to 2, the indices
// reverb_2::setupFilterEditor accepts.
const oruPanelBinding kTable[] = {
    {"IDS_LENGTH", oruId(oruStockId::ReverbLength), oruBindingKind::Knob, true},
    {"IDS_WET", oruId(oruStockId::ReverbAmount), oruBindingKind::Knob, true},
    {"IDS_PREDELAY", oruId(oruStockId::Delay), oruBindingKind::Knob, true},
    {"IDS_MODULATION", oruId(oruStockId::Depth), oruBindingKind::Knob, true},
    {"IDS_DAMPING", oruId(oruStockId::Threshold1), oruBindingKind::Knob, true},
    {"IDS_CHAR1", -1, oruBindingKind::Tweak, false, 0, false, "Character 1"},
    {"IDS_CHAR2", -1, oruBindingKind::Tweak, false, 1, false, "Character 2"},
    {"IDS_CHAR3", -1, oruBindingKind::Tweak, false, 2, false, "Character 3"},
};

}  // namespace

reverb_2_gui::reverb_2_gui(wxWindow* parent, II_miscCoreAccess* core, II_miscNativeAccess* engine,
                           const int position[2])
    : oruBoundPanel(parent, core, engine, position, "IDS_REVERB_2_GUI", "reverb_2_background.jpg", kTable)
{
}
