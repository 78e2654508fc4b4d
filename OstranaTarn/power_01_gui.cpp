/*
 * Describes the amplifier's two knobs in a constant table that the base panel receives at
 * construction.
 */
#include "power_01_gui.h"

namespace {

// PowerampOutputLevel shares its preset field with OutputLevel, so one knob covers both ids.
const oruPanelBinding kTable[] = {
    {"IDS_DRIVE", oruId(oruStockId::PowerAmpDrive), oruBindingKind::Knob, true},
    {"IDS_OUTPUT_ADJUST", oruId(oruStockId::PowerampOutputLevel), oruBindingKind::Knob, true},
};

}  // namespace

power_01_gui::power_01_gui(wxWindow* parent, II_miscCoreAccess* core, II_miscNativeAccess* engine,
                           const int position[2])
    : oruBoundPanel(parent, core, engine, position, "IDS_POWER_01_GUI", "power_01_background.jpg", kTable)
{
}
