/*
 * Lists the panel's seven knobs in a table and hands it, with the caption id and background
 * picture, to the base panel.
 */
#include "chorus_gui.h"

namespace {

// These ids match the rows of chorus::kParameters; a parameter added there has no knob until it is
// listed here.
const oruPanelBinding kTable[] = {
    {"IDS_DELAY", oruId(oruStockId::Delay), oruBindingKind::Knob, true},
    {"IDS_MIX", oruId(oruStockId::DryWetMix), oruBindingKind::Knob, true},
    {"IDS_FEEDBACK", oruId(oruStockId::Feedback), oruBindingKind::Knob, true},
    {"IDS_SPEED", oruId(oruStockId::Speed), oruBindingKind::Knob, true},
    {"IDS_DEPTH", oruId(oruStockId::Depth), oruBindingKind::Knob, true},
    {"IDS_WIDTH", oruId(oruStockId::StereoWidth), oruBindingKind::Knob, true},
    {"IDS_COLORING", oruId(oruStockId::FilterColoring), oruBindingKind::Knob, true},
};

}  // namespace

chorus_gui::chorus_gui(wxWindow* parent, II_miscCoreAccess* core, II_miscNativeAccess* engine, const int position[2])
    : oruBoundPanel(parent, core, engine, position, "IDS_CHORUS_GUI", "chorus_background.jpg", kTable)
{
}
