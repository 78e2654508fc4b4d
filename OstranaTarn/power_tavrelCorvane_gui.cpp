/*
 * Ties the power amplifier's resonance, presence and output knobs to their stock parameter ids in
 * one constant table, which the constructor passes to the shared amplifier panel base.
 */
#include "power_tavrelCorvane_gui.h"

namespace {

// The unnamed namespace keeps this table apart from the preamplifier panel's kTable.
const oruPanelBinding kTable[] = {
    {"IDS_RESONANCE", oruId(oruStockId::AmpResonance), oruBindingKind::Knob, true},
    {"IDS_PRESENCE", oruId(oruStockId::AmpPresence), oruBindingKind::Knob, true},
    {"IDS_OUTPUT_ADJUST", oruId(oruStockId::PowerampOutputLevel), oruBindingKind::Knob, true},
};

}  // namespace

power_tavrelCorvane_gui::power_tavrelCorvane_gui(wxWindow* parent, II_miscCoreAccess* core,
                                                 II_miscNativeAccess* engine, const int position[2])
    : oruAmpFamilyPanel(parent, core, engine, position, "IDS_POWER_TAVRELCORVANE_GUI",
                        "power_tavrelCorvane_background.jpg", kTable)
{
}
