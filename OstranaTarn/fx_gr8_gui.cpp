/*
 * Binds the equaliser panel's sliders, resets and tweak buttons to the module's parameters through
 * one table handed to the base panel, and keeps the slider tips up to date. A moved slider goes
 * out through sendKnob, and the dB that returns goes into that band's tip; a refresh rebuilds the
 * tips of all eight bands from the module's values. Bands count from 0 in the code and from 1 in
 * the control names, so the id lists, the slider names and the table rows must keep the same
 * order.
 */
#include "fx_gr8_gui.h"

#include "oruControl.h"
#include "oruPanelRules.h"

namespace {

// Indexed by band: kGain[2] is Db3, which the table ties to IDS_DB3 and IDS_RESET3, while
// IDS_TWEAK3 carries the editor band 2.
constexpr oruStockId kGain[fx_gr8_gui::kBands] = {oruStockId::Db1, oruStockId::Db2, oruStockId::Db3, oruStockId::Db4,
                                                  oruStockId::Db5, oruStockId::Db6, oruStockId::Db7, oruStockId::Db8};
constexpr oruStockId kFrequency[fx_gr8_gui::kBands] = {
    oruStockId::Frequency1, oruStockId::Frequency2, oruStockId::Frequency3, oruStockId::Frequency4,
    oruStockId::Frequency5, oruStockId::Frequency6, oruStockId::Frequency7, oruStockId::Frequency8};

// Each name must match the band's Knob row in kTable, since showTip finds the slider by it.
const char* const kSliders[fx_gr8_gui::kBands] = {"IDS_DB1", "IDS_DB2", "IDS_DB3", "IDS_DB4",
                                                  "IDS_DB5", "IDS_DB6", "IDS_DB7", "IDS_DB8"};

// Per band: the gain slider, its reset and its tweak button (editor band k - 1).
const oruPanelBinding kTable[] = {
    {"IDS_DB1", oruId(kGain[0]), oruBindingKind::Knob, true},
    {"IDS_RESET1", oruId(kGain[0]), oruBindingKind::Reset, false},
    {"IDS_TWEAK1", -1, oruBindingKind::Tweak, false, 0, true, "Tweak"},
    {"IDS_DB2", oruId(kGain[1]), oruBindingKind::Knob, true},
    {"IDS_RESET2", oruId(kGain[1]), oruBindingKind::Reset, false},
    {"IDS_TWEAK2", -1, oruBindingKind::Tweak, false, 1, true, "Tweak"},
    {"IDS_DB3", oruId(kGain[2]), oruBindingKind::Knob, true},
    {"IDS_RESET3", oruId(kGain[2]), oruBindingKind::Reset, false},
    {"IDS_TWEAK3", -1, oruBindingKind::Tweak, false, 2, true, "Tweak"},
    {"IDS_DB4", oruId(kGain[3]), oruBindingKind::Knob, true},
    {"IDS_RESET4", oruId(kGain[3]), oruBindingKind::Reset, false},
    {"IDS_TWEAK4", -1, oruBindingKind::Tweak, false, 3, true, "Tweak"},
    {"IDS_DB5", oruId(kGain[4]), oruBindingKind::Knob, true},
    {"IDS_RESET5", oruId(kGain[4]), oruBindingKind::Reset, false},
    {"IDS_TWEAK5", -1, oruBindingKind::Tweak, false, 4, true, "Tweak"},
    {"IDS_DB6", oruId(kGain[5]), oruBindingKind::Knob, true},
    {"IDS_RESET6", oruId(kGain[5]), oruBindingKind::Reset, false},
    {"IDS_TWEAK6", -1, oruBindingKind::Tweak, false, 5, true, "Tweak"},
    {"IDS_DB7", oruId(kGain[6]), oruBindingKind::Knob, true},
    {"IDS_RESET7", oruId(kGain[6]), oruBindingKind::Reset, false},
    {"IDS_TWEAK7", -1, oruBindingKind::Tweak, false, 6, true, "Tweak"},
    {"IDS_DB8", oruId(kGain[7]), oruBindingKind::Knob, true},
    {"IDS_RESET8", oruId(kGain[7]), oruBindingKind::Reset, false},
    {"IDS_TWEAK8", -1, oruBindingKind::Tweak, false, 7, true, "Tweak"},
};

}  // namespace

fx_gr8_gui::fx_gr8_gui(wxWindow* parent, II_miscCoreAccess* core, II_miscNativeAccess* engine, const int position[2])
    : oruBoundPanel(parent, core, engine, position, "IDS_FX_GR8_GUI", "fx_gr8_background.jpg", kTable)
{
}

// The band indexes the list unchecked, so callers keep it within 0..7.
int fx_gr8_gui::gainId(int band) { return oruId(kGain[band]); }
int fx_gr8_gui::frequencyId(int band) { return oruId(kFrequency[band]); }

void fx_gr8_gui::showTip(int band, float gainDb, bool showNow)
{
    auto* slider = controlAs<oruControl>(kSliders[band]);
    // Without its slider a band has no tip to set, so the parameter read is skipped too.
    if (!slider) return;
    // Read anew for each tip, so a frequency changed in the filter editor appears the next time
    // the tip is built; 0 stands if the read writes nothing.
    float frequencyHz = 0.0f;
    getParameterFloat(frequencyId(band), frequencyHz);
    setTip(*slider, wxString::FromUTF8(oruEqBandTip(gainDb, frequencyHz).c_str()), showNow);
}

void fx_gr8_gui::OnKnob(const oruPanelBinding& binding, oruControl& knob)
{
    const float gainDb = sendKnob(binding, knob);
    // The stock ids are unevenly spaced (12, 16, 65 and so on), so the band is found by search,
    // not arithmetic; a knob bound to another id changes no tip.
    for (int band = 0; band < kBands; ++band)
        if (gainId(band) == binding.parameter) showTip(band, gainDb, false);
}

void fx_gr8_gui::afterRefresh()
{
    for (int band = 0; band < kBands; ++band) {
        // Reset for each band, so a read that writes nothing shows 0 dB and not the previous
        // band's gain.
        float gainDb = 0.0f;
        getParameterFloat(gainId(band), gainDb);
        showTip(band, gainDb, false);
    }
}
