/*
 * Lists which control drives which phaser parameter and hands that table to the base panel, adding
 * no event handling of its own.
 */
#include "fx_03_gui.h"

namespace {

// The two shape buttons share one switch parameter and differ in the last field: 1 selects sine, 0
// selects ramp.
const oruPanelBinding kTable[] = {
    {"IDS_FROM_FREQ", oruId(oruStockId::FromFrequency), oruBindingKind::Knob, true},
    {"IDS_TO_FREQ", oruId(oruStockId::ToFrequency), oruBindingKind::Knob, true},
    {"IDS_RATE", oruId(oruStockId::LFORate), oruBindingKind::Knob, true},
    {"IDS_FEEDBACK", oruId(oruStockId::Feedback), oruBindingKind::Knob, true},
    {"IDS_DEPTH", oruId(oruStockId::Depth), oruBindingKind::Knob, true},
    {"IDS_COLORING_AMOUNT", oruId(oruStockId::FilterAmount), oruBindingKind::Knob, true},
    {"IDS_STEREO", oruId(oruStockId::StereoWidth), oruBindingKind::Knob, true},
    {"IDS_SINE", kOruSweepSine, oruBindingKind::BoolChoice, true, 1},
    {"IDS_RAMP", kOruSweepSine, oruBindingKind::BoolChoice, true, 0},
};

}  // namespace

fx_03_gui::fx_03_gui(wxWindow* parent, II_miscCoreAccess* core, II_miscNativeAccess* engine, const int position[2])
    : oruBoundPanel(parent, core, engine, position, "IDS_FX_03_GUI", "fx_03_background.jpg", kTable)
{
}
