/*
 * Lays out the Corvane preamplifier's panel as one constant table, four switches followed by seven
 * knobs, and hands it to the shared amplifier panel base. The channel switch is bound inverted to
 * the Clean parameter, unlike the other three switches.
 */
#include "pre_tavrelCorvane_gui.h"

namespace {

// In refresh order: the channel first (the enable rules read it), the switches, the knobs.
const oruPanelBinding kTable[] = {
    {"IDS_CHANNEL", oruId(oruStockId::Clean), oruBindingKind::OnOffInverted, false, 0, true},
    {"IDS_BRIGHT", oruId(oruStockId::EnableOrDisableFeature1), oruBindingKind::OnOff, false},
    {"IDS_VOLUME_BOOST", oruId(oruStockId::EnableOrDisableFeature2), oruBindingKind::OnOff, false},
    {"IDS_GAIN_BOOST", oruId(oruStockId::EnableOrDisableFeature3), oruBindingKind::OnOff, false},
    {"IDS_FIRST_GAIN", oruId(oruStockId::GainType1), oruBindingKind::Knob, true},
    {"IDS_SECOND_GAIN", oruId(oruStockId::GainType2), oruBindingKind::Knob, true},
    {"IDS_BASS", oruId(oruStockId::AmpBassToneControl), oruBindingKind::Knob, true},
    {"IDS_MID", oruId(oruStockId::AmpMidToneControl), oruBindingKind::Knob, true},
    {"IDS_TREBLE", oruId(oruStockId::AmpTrebleToneControl), oruBindingKind::Knob, true},
    {"IDS_OUTPUT_ADJUST", oruId(oruStockId::PowerampOutputLevel), oruBindingKind::Knob, true},
    {"IDS_REVERB", oruId(oruStockId::ReverbAmount), oruBindingKind::Knob, true},
};

}  // namespace

// The constructor body stays empty because the table carries the whole layout. While the base
// constructor runs, a virtual call to afterRefresh cannot reach this class's override, so the
// channel rules take effect only with refreshes made afterwards.
pre_tavrelCorvane_gui::pre_tavrelCorvane_gui(wxWindow* parent, II_miscCoreAccess* core, II_miscNativeAccess* engine,
                                             const int position[2])
    : oruAmpFamilyPanel(parent, core, engine, position, "IDS_PRE_TAVRELCORVANE_GUI",
                        "pre_tavrelCorvane_background.jpg", kTable)
{
}
