#include "TweakModuleTubeV2.h"

#include <cmath>
#include <cstring>
#include <iterator>
#include <memory>

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/radiobut.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/utils.h>

#include "II_miscCoreAccess.h"
#include "Tubeinternalproperties.h"
#include "TweakModuleOscilloscope.h"
#include "TweakModuleTransient.h"
#include "oruAutoGraph.h"
#include "oruBitmap.h"
#include "oruCrackers.h"
#include "oruEditorSliderRow.h"
#include "oruGraph.h"
#include "oruLog.h"
#include "oruSlider.h"
#include "oruStaticBitmap.h"
#include "oruMultipleBodePresenter.h"
#include "oruTubeAnalysis.h"
#include "orucTube3.h"
#include "orucTubeSettings.h"

namespace {

// The sliders share this height; a width of -1 is the wxWidgets convention for leaving that
// dimension to the control.
constexpr int kSliderHeight = 16;
constexpr int kDefaultWidth = -1;

using Tube = orucTube3<float, 0>;

// The tube kind steers refresh: it decides which types are listed, the plate load's range and
// label, and which wirings can be picked.
bool isTriode(int32_t id) { return Tube::isTriodeType(id); }

// Reads the key at the moment of the call, so Shift counts only if it is still down when the Bode
// handler asks.
bool systemShiftState() { return wxGetKeyState(WXK_SHIFT); }

// The picture of a wiring, or null for a value no editor produces.
const char* pictureOf(int32_t topology)
{
    // These are the numbers the radio handlers store: 0 for plate follower, 2 for push-pull, 3 for
    // single ended. Another value, such as 1, gives null, and refresh then leaves the picture
    // empty.
    switch (topology) {
    case 0: return "skins/tube_config_pf.jpg";
    case 3: return "skins/tube_config_se.jpg";
    case 2: return "skins/tube_config_pp.jpg";
    default: return nullptr;
    }
}

// The tube model's constants: what "Only load internals" copies from a type's defaults.
constexpr oruParamFloat orucTubeSettings::*kModelConstants[] = {
    &orucTubeSettings::mu,  &orucTubeSettings::ex,  &orucTubeSettings::kg1,
    &orucTubeSettings::kp,  &orucTubeSettings::kvb, &orucTubeSettings::plateResistanceKOhm,
    &orucTubeSettings::gridCathodeF, &orucTubeSettings::gridPlateF,
};

// A measurement window of the stage alone: a private single-precision stage recomputed from a
// copy of the record at the module's rate, handed to the window, run modally.
template <typename Window>
void runStageWindow(wxWindow* parent, const wxString& caption, const orucTubeSettings& record, II_miscCoreAccess* core)
{
    // The transient window keeps the raw stage pointer and measures with it again on Refresh.
    // ShowModal returns only when the window is closed, so the local stage lives through each of
    // those measurements; a modeless window would be left with a dead pointer.
    Window window(parent, wxID_ANY, caption, wxDefaultPosition, kOruEditorRequestedSize, kOruAnalysisStyle);
    auto stage = std::make_unique<Tube>();
    // The stage is computed from a copy, so anything recompute writes to its argument stays out of
    // the caller's record.
    orucTubeSettings copy = record;
    // With no core to ask for a rate, the stage is computed for 44100 Hz.
    stage->recompute(core ? core->getSampleRate() : 44100.0f, copy);
    window.set(core, stage.get());
    window.ShowModal();
}

// What the slider lambda in CreateControls needs for one slider. The nested braces there fill it
// by position, so a change in the order of these fields has to be made in each initialiser too.
// The initial value shows only until refresh binds the slider to the record.
struct SliderSpec {
    oruEditorSliderRow row;
    int width;
    float initial;
};

} // namespace

// The Bode handler asks for Shift through this pointer, so another function can take the
// keyboard's place. It must not be set to null, because the call is not guarded.
bool (*TweakModuleTubeV2::shiftState)() = systemShiftState;

// Returns a reference to one shared object, so assigning to the result changes what later Bode
// clicks call. Being local to the function, the object is built on first use and does not depend
// on the order in which other statics are initialised.
TweakModuleTubeV2::CurvePresenter& TweakModuleTubeV2::presenter()
{
    static CurvePresenter show = [](wxWindow* parent, const double* gain, int count, float xFrom, float xTo, int keyCode,
                                    const double* phase, float alinearityX, const wxString& gainUnit,
                                    const wxString& phaseUnit, const wxString& xUnit, const wxString& caption) {
        oruAutoGraph::showCurves(parent, gain, count, xFrom, xTo, keyCode, phase, alinearityX, gainUnit, phaseUnit,
                                 xUnit, caption);
    };
    return show;
}

wxIMPLEMENT_DYNAMIC_CLASS(TweakModuleTubeV2, wxDialog);

// Only four sliders have a scroll entry, the ones whose movement makes a readout out of date; the
// others act through their binding alone. The Character list and "Only load internals" have no
// entry either: their state is read when another handler needs it.
wxBEGIN_EVENT_TABLE(TweakModuleTubeV2, wxDialog)
    EVT_CLOSE(TweakModuleTubeV2::OnCloseWindow)
    EVT_CHOICE(TweakModuleTubeV2::kTubeTypeId, TweakModuleTubeV2::OnTubeTypeSelected)
    EVT_BUTTON(TweakModuleTubeV2::kEditInternalsId, TweakModuleTubeV2::OnEditInternalsClick)
    EVT_RADIOBUTTON(TweakModuleTubeV2::kPlateFollowerId, TweakModuleTubeV2::OnPlateFollowerSelected)
    EVT_RADIOBUTTON(TweakModuleTubeV2::kPushPullId, TweakModuleTubeV2::OnPushPullSelected)
    EVT_RADIOBUTTON(TweakModuleTubeV2::kSingleEndedId, TweakModuleTubeV2::OnSingleEndedSelected)
    EVT_COMMAND_SCROLL(TweakModuleTubeV2::kPlateLoadId, TweakModuleTubeV2::OnPlateLoadScroll)
    EVT_COMMAND_SCROLL(TweakModuleTubeV2::kCathodeResistorId, TweakModuleTubeV2::OnCathodeResistorScroll)
    EVT_COMMAND_SCROLL(TweakModuleTubeV2::kCathodeCapId, TweakModuleTubeV2::OnCathodeCapScroll)
    EVT_COMMAND_SCROLL(TweakModuleTubeV2::kGridResistorId, TweakModuleTubeV2::OnGridResistorScroll)
    EVT_CHECKBOX(TweakModuleTubeV2::kCathodeCapCheckId, TweakModuleTubeV2::OnCathodeCapCheckClick)
    EVT_CHECKBOX(TweakModuleTubeV2::kBiasVoltCheckId, TweakModuleTubeV2::OnBiasVoltCheckClick)
    EVT_BUTTON(TweakModuleTubeV2::kSineId, TweakModuleTubeV2::OnSineWaveClick)
    EVT_BUTTON(TweakModuleTubeV2::kTransientId, TweakModuleTubeV2::OnTransientClick)
    EVT_BUTTON(TweakModuleTubeV2::kTransferId, TweakModuleTubeV2::OnTransferClick)
    EVT_BUTTON(TweakModuleTubeV2::kBodeId, TweakModuleTubeV2::OnBodeClick)
    EVT_BUTTON(TweakModuleTubeV2::kApplyId, TweakModuleTubeV2::OnApplyClick)
    EVT_BUTTON(TweakModuleTubeV2::kDoneId, TweakModuleTubeV2::OnDoneClick)
    EVT_CHECKBOX(TweakModuleTubeV2::kDisableId, TweakModuleTubeV2::OnDisableCircuitClick)
wxEND_EVENT_TABLE()

TweakModuleTubeV2::TweakModuleTubeV2() { Init(); }

TweakModuleTubeV2::TweakModuleTubeV2(wxWindow* parent, wxWindowID id, const wxString& caption, const wxPoint& position,
                                     const wxSize& size, long style)
{
    Init();
    Create(parent, id, caption, position, size, style);
}

// Sets the control pointers to null. It must not run once CreateControls has filled them in, or
// the dialog would lose its way to widgets that still exist.
void TweakModuleTubeV2::Init()
{
    m_tubeTypeChoice = m_characterChoice = nullptr;
    m_onlyInternalsCheck = m_cathodeCapCheck = m_biasVoltCheck = m_disableCheck = nullptr;
    m_plateFollowerRadio = m_pushPullRadio = m_singleEndedRadio = nullptr;
    m_vppSlider = m_plateLoadSlider = m_attenuationSlider = m_plateGridFeedbackSlider = nullptr;
    m_cathodeResistorSlider = m_cathodeCapSlider = m_gridResistorSlider = m_couplingSlider = nullptr;
    m_biasClassSlider = m_biasVoltSlider = m_clipLimitSlider = m_clipSoftnessSlider = nullptr;
    m_dynamicBiasSlider = m_biasShiftSlider = m_trebleBoostSlider = m_biasAdjustSlider = m_headroomSlider = nullptr;
    m_sineButton = m_transientButton = m_transferButton = m_bodeButton = m_applyButton = nullptr;
    m_topologyPicture = nullptr;
    m_bypassText = m_millerText = nullptr;
}

// Second half of the two-step construction: the default constructor leaves the dialog without a
// window until this is called, while the long constructor calls it itself. The controls are built
// by the callback given to oruEditorCreate.
bool TweakModuleTubeV2::Create(wxWindow* parent, wxWindowID id, const wxString& caption, const wxPoint& position,
                               const wxSize& size, long style)
{
    Init();
    return oruEditorCreate(this, parent, id, caption, position, size, style, [this] { CreateControls(); });
}

// Builds two columns: tube selection and schematic on the left; tweaks, picture, figures and
// buttons on the right. No record is needed yet, since the slider values given here last only
// until refresh binds each slider to its field.
void TweakModuleTubeV2::CreateControls()
{
    wxBoxSizer* top = oruEditorBeginControls(this);
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    top->Add(row, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);
    auto* left = new wxBoxSizer(wxVERTICAL);
    auto* right = new wxBoxSizer(wxVERTICAL);
    row->Add(left, 0, wxGROW | wxALL, 5);
    row->Add(right, 0, wxGROW | wxALL, 5);

    // The tool tips in the specs are plain literals, so they are translated here, when the slider
    // is made. A spec with a null tip gets none.
    auto slider = [this](const SliderSpec& s) {
        const wxSize size(s.width, kSliderHeight);
        oruSlider* made = oruEditorRowSlider(this, s.row, size, 1, s.initial);
        if (s.row.toolTip) made->SetToolTip(wxGetTranslation(s.row.toolTip));
        return made;
    };

    // Tube selection.
    auto* selectionBox = new wxStaticBoxSizer(new wxStaticBox(this, wxID_ANY, _("Tube selection")), wxVERTICAL);
    left->Add(selectionBox, 0, wxGROW | wxALL, 5);
    auto* selection = new wxFlexGridSizer(2, 0, 0);
    selection->AddGrowableCol(1);
    selectionBox->Add(selection, 0, wxGROW | wxALL, 5);
    selection->Add(oruEditorText(this, _("Tube type")), 0, wxALIGN_RIGHT | wxALIGN_CENTER_VERTICAL | wxALL, 5);
    // Left empty on purpose of order: refresh fills it, because the entries depend on the kind of
    // tube in the record.
    m_tubeTypeChoice = new wxChoice(this, kTubeTypeId, wxDefaultPosition, wxDefaultSize, 0, nullptr, 0, wxDefaultValidator,
                                    "choice");
    selection->Add(m_tubeTypeChoice, 1, wxGROW | wxALL, 5);
    // An empty cell in the caption column, which keeps the check box in the second column under
    // the type list. The button below gets the same.
    selection->Add(5, 5, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    m_onlyInternalsCheck = new wxCheckBox(this, kOnlyInternalsId, _("Only load internals"));
    // Ticked from the start, so picking another tube type keeps the circuit values unless the user
    // clears the box first.
    m_onlyInternalsCheck->SetValue(true);
    m_onlyInternalsCheck->SetToolTip(_("When selecting a tube type above, only load\nits internal parameters, and do not "
                                       "reset the\nconfiguration parameters below."));
    selection->Add(m_onlyInternalsCheck, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    selection->Add(5, 5, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    selection->Add(new wxButton(this, kEditInternalsId, _("Edit internals...")), 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    selection->Add(oruEditorText(this, _("Character")), 0, wxALIGN_RIGHT | wxALIGN_CENTER_VERTICAL | wxALL, 5);
    m_characterChoice = new wxChoice(this, kCharacterId, wxDefaultPosition, wxDefaultSize, 0, nullptr, 0,
                                     wxDefaultValidator, "choice");
    // Names are appended in table order, so a list position is also the character number.
    // storeCharacter and refresh both rely on that.
    for (const char* name : g_orucTubeCharacterNames) m_characterChoice->Append(wxGetTranslation(name));
    m_characterChoice->SetToolTip(
        _("These characteristics only affect the distorted\ncomponent on the audio. It is less likely to\naffect the "
          "sound on low volumes.\n\nThe characteristics depend on the tubes\ninternal capacitance which can act like "
          "a filter.\n\nSome settings contain filters which are non-physical.\n"));
    selection->Add(m_characterChoice, 1, wxGROW | wxALL, 5);

    // Schematic details.
    auto* schematic = new wxStaticBoxSizer(new wxStaticBox(this, wxID_ANY, _("Schematic details")), wxVERTICAL);
    left->Add(schematic, 0, wxGROW | wxALL, 5);
    // wxRB_GROUP starts a group that the next radio buttons join in the order they are created.
    // The three must be created one after another, with no other radio button among them.
    m_plateFollowerRadio = new wxRadioButton(this, kPlateFollowerId, _("Plate follower"), wxDefaultPosition,
                                             wxDefaultSize, wxRB_GROUP);
    m_pushPullRadio = new wxRadioButton(this, kPushPullId, _("Push-Pull"));
    m_singleEndedRadio = new wxRadioButton(this, kSingleEndedId, _("Single ended"));
    for (wxRadioButton* radio : {m_plateFollowerRadio, m_pushPullRadio, m_singleEndedRadio}) {
        radio->SetValue(false);
        schematic->Add(radio, 0, wxALIGN_LEFT | wxALL, 5);
    }
    auto add = [](wxSizer* sizer, wxWindow* w) { sizer->Add(w, 0, wxGROW | wxALL, 5); };
    m_vppSlider = slider({{kVppId, "VPP", 50, 500, -1, "%.0f Volt", "The voltage, as delivered by the powersupply."},
                          175, 250});
    add(schematic, m_vppSlider);
    // Name and range change in refresh: 20 to 500 kOhm for a triode, 0.5 to 10 kOhm under the name
    // "Transformer impedance (Z)" for the rest.
    m_plateLoadSlider = slider({{kPlateLoadId, "Plate load (Rp)", 20, 300, 4, "%.1f kOhm",
                                 "For a triode, probably a resistor betwen VPP and the plate.\nFor a single ended "
                                 "pentode probably a transformer between VPP and the plate."},
                                kDefaultWidth, 250});
    add(schematic, m_plateLoadSlider);
    m_attenuationSlider = slider({{kAttenuationId, "Attenuation (Att)", -48, 0, -1, "%.2f dB",
                                   "The resulting gain of this stage, considering any voltage\ndivision, resistor "
                                   "ladders, splitting etc..."},
                                  kDefaultWidth, -2});
    add(schematic, m_attenuationSlider);
    m_plateGridFeedbackSlider = slider({{kFeedbackId, "Plate to Grid feedback", -48, 16, -1, "%.0f dB",
                                         "A (normalized) feedback between plate and grid"},
                                        175, -6});
    add(schematic, m_plateGridFeedbackSlider);
    m_cathodeResistorSlider = slider({{kCathodeResistorId, "Cathode resistor (Rk)", 0, 80, 8, "%.2f kOhm",
                                       "The cathode resistor affects the distortion curve and the gain of the stage."},
                                      kDefaultWidth, 1});
    add(schematic, m_cathodeResistorSlider);
    // The switched rows take the column's width, so a slider's name keeps clear of its value.
    auto* capRow = new wxBoxSizer(wxHORIZONTAL);
    schematic->Add(capRow, 0, wxGROW | wxLEFT, 5);
    // The box has no text, as the slider beside it carries the name. A tick means the capacitor is
    // present, the reverse of the record's noCathodeCap flag.
    m_cathodeCapCheck = new wxCheckBox(this, kCathodeCapCheckId, wxEmptyString);
    capRow->Add(m_cathodeCapCheck, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    m_cathodeCapSlider = slider({{kCathodeCapId, "Cathode capacitor (Ck)", 0.001f, 50, 12, "%.4f uFarad",
                                  "By using a cathode capacitor the stage yields a stronger high end.\nThis capacitor "
                                  "controls this 'high shelf' frequency."},
                                 190, 1});
    capRow->Add(m_cathodeCapSlider, 1, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    m_gridResistorSlider = slider({{kGridResistorId, "Grid resistor (Rg)", 1, 1000, 5, "%.2f kOhm",
                                    "The grid resistor affects the 'miller frequency', i.e the total bandwidth of the "
                                    "stage."},
                                   kDefaultWidth, 1});
    add(schematic, m_gridResistorSlider);
    m_couplingSlider = slider({{kCouplingId, "Coupling capacitor frequency (Co)", 1, 750, 8, "%.2f Hz",
                                "The decoupling capacitor removes the DC-offset from the tube\n stage. By selecting an "
                                "appropriate high pass frequency, certain \n dynamic aspects and frequency response can "
                                "be affected."},
                               kDefaultWidth, 25});
    add(schematic, m_couplingSlider);
    // The format "Class B" holds no number placeholder, so this slider has a name at both ends and
    // shows no figure.
    m_biasClassSlider = slider({{kClassId, "Class A", 0, 1, -1, "Class B",
                                 "This sets the bias voltage in such a way that the stage works in either Class A, B, AB "
                                 "mode."},
                                kDefaultWidth, 0.75f});
    add(schematic, m_biasClassSlider);
    auto* biasRow = new wxBoxSizer(wxHORIZONTAL);
    schematic->Add(biasRow, 0, wxGROW | wxLEFT, 5);
    // This box stands for the record's forceBias flag; the slider beside it can be moved only
    // while the box is ticked.
    m_biasVoltCheck = new wxCheckBox(this, kBiasVoltCheckId, wxEmptyString);
    biasRow->Add(m_biasVoltCheck, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    m_biasVoltSlider = slider({{kBiasVoltId, "Bias Volt", -50, 50, -1, "%.2f V",
                                "This sets the bias voltage by forcing it to this value. In some cases it is a physical "
                                "impossibility but is an easier way to fine tune quicker.\n\nPlease view results by "
                                "pressing \"Transfer function\" below."},
                               190, 5});
    biasRow->Add(m_biasVoltSlider, 1, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    auto* analyses = new wxGridSizer(2, 2, 0, 0);
    schematic->Add(analyses, 0, wxGROW | wxALL, 5);
    m_sineButton = new wxButton(this, kSineId, _("Sine wave..."));
    m_transientButton = new wxButton(this, kTransientId, _("Transient..."));
    m_transferButton = new wxButton(this, kTransferId, _("Transfer..."));
    m_bodeButton = new wxButton(this, kBodeId, _("Bode..."));
    for (wxButton* b : {m_sineButton, m_transientButton, m_transferButton, m_bodeButton})
        analyses->Add(b, 0, wxGROW | wxALL, 5);

    // Non-physical tweaks.
    auto* tweaks = new wxStaticBoxSizer(new wxStaticBox(this, wxID_ANY, _("Non-physical tweaks")), wxVERTICAL);
    right->Add(tweaks, 0, wxGROW | wxALL, 5);
    m_clipLimitSlider = slider({{kClipLimitId, "Clip limit", 1, 5, 3, "%.1f",
                                 "Hard clipping occurs in a tube when the signal is too strong. \nRaising the limit for "
                                 "this clipping changes the tone of the \ndistortion for strong signals. \n\n(This limit "
                                 "does NOT affect the tube saturation.)"},
                                175, 1});
    m_clipSoftnessSlider = slider({{kClipSoftnessId, "Clip softness", 0, 1, 3, "%.2f",
                                    "This sets the \"softness\" in the clipping when a tube is being pushed over its "
                                    "limits.\nZero softness is most physically realistic."},
                                   kDefaultWidth, 1});
    m_dynamicBiasSlider = slider(
        {{kDynamicBiasId, "Dynamic bias offset amount", 0, 3, 3, "%.2f",
          "Cathode biased tubes usually offset the bias\nwhen the volume of the input signal changes.\nThe effect is "
          "subtle but affects the total dynamics\nof the sound. A value of \"1\" here represents the\nnormal case, "
          "\"0\" turns it off. A value over 1\nis unlikely to occur in reality but adds a certain\n\"crunch\" to the "
          "sound."},
         kDefaultWidth, 1});
    m_biasShiftSlider = slider({{kBiasShiftId, "Bias shift time constant", 1, 200, 4, "%.2f Hz",
                                 "Used in conjunction with 'Dynamic bias offset'.\nIt defines the speed of which the bias "
                                 "is offset."},
                                kDefaultWidth, 25});
    m_trebleBoostSlider = slider(
        {{kTrebleBoostId, "Cathode biased treble boost", 0, 2, -1, "%.2f",
          "The tubes internal plate resistance, plate resistor, the cathode resistor and and cathode capacitor all act "
          "similar to a lowshelf filter. This always affects the low end frequency response of the stage. Setting this "
          "parameter to 0 nullifies this effect and setting it to 2, doubles it. In real-life this cannot be changed "
          "from 1.0."},
         kDefaultWidth, 1});
    m_biasAdjustSlider = slider({{kBiasAdjustId, "Bias adjust", -5, 5, -1, "%.2f V",
                                  "Additional bias adjustment of triode input."},
                                 kDefaultWidth, 0.75f});
    m_headroomSlider = slider({{kHeadroomId, "Extra input headroom", -16, 16, -1, "%.2f dB",
                                "Add some extra headroom to the stage at the expense of\ndistortion. (The stage "
                                "becomes more linear.)"},
                               kDefaultWidth, 0});
    for (oruSlider* s : {m_clipLimitSlider, m_clipSoftnessSlider, m_dynamicBiasSlider, m_biasShiftSlider,
                         m_trebleBoostSlider, m_biasAdjustSlider, m_headroomSlider})
        add(tweaks, s);

    // Picture, figures, Apply / Done, Disable.
    m_topologyPicture = new oruStaticBitmap(this, kPictureId, wxDefaultPosition, wxSize(200, 200), 0,
                                            wxDefaultValidator, "control");
    // Shown until refresh loads the picture that belongs to the record's wiring.
    m_topologyPicture->setBitmapFile("skins/tube_config_pf.jpg");
    m_topologyPicture->setHSLModifiers("");
    right->Add(m_topologyPicture, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);
    m_bypassText = new wxStaticText(this, wxID_STATIC, "...");
    m_millerText = new wxStaticText(this, wxID_STATIC, "...");
    right->Add(m_bypassText, 0, wxGROW | wxALL, 5);
    right->Add(m_millerText, 0, wxGROW | wxALL, 5);
    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    right->Add(buttons, 0, wxALIGN_RIGHT | wxALL, 5);
    m_applyButton = new wxButton(this, kApplyId, _("Apply"));
    buttons->Add(m_applyButton, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    buttons->Add(oruEditorDoneButton(this, kDoneId), 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    // On a check box, wxALIGN_RIGHT puts the text to the left of the box.
    m_disableCheck = new wxCheckBox(this, kDisableId, _("Disable circuit"), wxDefaultPosition, wxDefaultSize,
                                    wxALIGN_RIGHT);
    m_disableCheck->SetToolTip(_("Checking this option completely disables this tube component."));
    right->Add(m_disableCheck, 0, wxALIGN_RIGHT | wxALL, 5);
}

void TweakModuleTubeV2::set(orucTubeSettings* settings, II_miscCoreAccess* core, II_orucTube* tube, int instanceCount,
                            int flags)
{
    m_settings = settings;
    m_core = core;
    m_tube = tube;
    m_instanceCount = instanceCount;
    m_flags = flags;
    refresh();
}

// Ties a slider to a float inside the record; refresh also passes null, to detach the plate load
// slider for a moment.
void TweakModuleTubeV2::bind(oruSlider* slider, float* field) { oruControl::bindFloat(slider, field); }

// Brings the controls into line with the record. It runs from set and again after a change of type
// or wiring, since those two decide ranges, labels and which controls are enabled. It has to stay
// repeatable: each run starts from the record and not from what the controls showed before.
void TweakModuleTubeV2::refresh()
{
    if (!m_settings) return;
    orucTubeSettings& s = *m_settings;
    const int32_t topology = s.schematic.get();
    const bool triode = isTriode(s.tubeType.get());
    const bool pushPull = topology == 2;

    // With no instances there is nothing for Apply to recompute.
    m_applyButton->Enable(m_instanceCount > 0);

    // The old picture is released first, so a wiring without a picture does not go on showing the
    // previous one.
    m_topologyPicture->releaseBitmap();
    if (const char* picture = pictureOf(topology)) {
        m_topologyPicture->setBitmapFile(picture);
        // The border is drawn only on a picture that exists and has a width, which covers a file
        // that could not be loaded.
        if (m_topologyPicture->m_picture && m_topologyPicture->m_picture->GetWidth() > 0)
            m_topologyPicture->m_picture->drawBorder(oruColour(0, 0, 0));
    }
    m_topologyPicture->refreshControl(true);

    m_disableCheck->SetValue(s.disabled.isOn());

    // The forced bias voltage is offered for tubes other than triodes only.
    m_biasVoltCheck->Enable(!triode);
    m_biasVoltCheck->SetValue(s.forceBias.isOn());
    m_biasVoltSlider->Enable(m_biasVoltCheck->GetValue());
    bind(m_biasVoltSlider, &s.biasVolt.stored);

    bind(m_headroomSlider, &s.headroomDb.stored);

    // Plate follower can be picked only for a triode, the two other wirings only for the other
    // tubes. A wiring number outside 0, 2 and 3 marks none of them.
    m_plateFollowerRadio->SetValue(topology == 0);
    m_plateFollowerRadio->Enable(triode);
    m_pushPullRadio->SetValue(topology == 2);
    m_pushPullRadio->Enable(!triode);
    m_singleEndedRadio->SetValue(topology == 3);
    m_singleEndedRadio->Enable(!triode);

    // The record stores the absence of the capacitor, so the flag is inverted here. The box must
    // be set before the lines that read it back, the next one and the treble boost one further
    // down.
    m_cathodeCapCheck->SetValue(!s.noCathodeCap.isOn());
    m_cathodeCapSlider->Enable(m_cathodeCapCheck->GetValue());

    // The slider is detached while its range changes, so no record field is attached when setRange
    // runs. Going from a triode at 100 kOhm to a range that ends at 10, for example, the field is
    // bound again only after the new limits are in place.
    bind(m_plateLoadSlider, nullptr);
    if (triode) m_plateLoadSlider->setRange(20.0f, 500.0f, true);
    else m_plateLoadSlider->setRange(0.5f, 10.0f, true);
    bind(m_plateLoadSlider, &s.plateLoadKOhm.stored);
    m_plateLoadSlider->setLabel(triode ? "Plate load (Rp)" : "Transformer impedance (Z)");
    m_plateLoadSlider->refreshControl(false);

    bind(m_cathodeResistorSlider, &s.cathodeKOhm.stored);
    bind(m_cathodeCapSlider, &s.cathodeCapUF.stored);
    bind(m_gridResistorSlider, &s.gridKOhm.stored);

    // With bit 0 of flags clear the slider is destroyed, not just disabled. Clearing the pointer
    // makes later runs skip this block; a later set with the bit on does not bring the slider
    // back.
    if (m_plateGridFeedbackSlider) {
        if (m_flags & 1) {
            bind(m_plateGridFeedbackSlider, &s.feedbackDb.stored);
        } else {
            m_plateGridFeedbackSlider->Destroy();
            m_plateGridFeedbackSlider = nullptr;
        }
    }

    bind(m_vppSlider, &s.supplyVolt.stored);
    // The class slider is enabled in push-pull only, while clip limit, dynamic bias and treble
    // boost below are switched off there. Disabled sliders are still bound, so they show the
    // record's value.
    m_biasClassSlider->Enable(pushPull);
    bind(m_biasClassSlider, &s.classAB.stored);
    m_biasAdjustSlider->Enable(triode);
    bind(m_biasAdjustSlider, &s.biasAdjust.stored);
    m_biasShiftSlider->Enable(triode);
    bind(m_biasShiftSlider, &s.biasShiftHz.stored);
    bind(m_attenuationSlider, &s.attenuationDb.stored);

    oruSelectOrNone(m_characterChoice, s.character.get());

    m_clipLimitSlider->Enable(!pushPull);
    bind(m_clipLimitSlider, &s.clipLimit.stored);
    bind(m_clipSoftnessSlider, &s.clipSoftness.stored);
    bind(m_dynamicBiasSlider, &s.dynamicBiasAmount.stored);
    m_dynamicBiasSlider->Enable(!pushPull);
    bind(m_trebleBoostSlider, &s.trebleBoost.stored);
    // Needs both a wiring other than push-pull and the cathode capacitor; OnCathodeCapCheckClick
    // repeats this condition and must be changed along with it.
    m_trebleBoostSlider->Enable(!pushPull && m_cathodeCapCheck->GetValue());
    bind(m_couplingSlider, &s.couplingHz.stored);

    showBypassReadout(true);
    showMillerReadout(true);

    // Only the types of the stage's own kind; an id outside the table counts as a pentode
    // and selects nothing.
    m_tubeTypeChoice->Clear();
    const int32_t current = s.tubeType.get();
    for (int id = 0; id < kOrucTubeTypeCount; ++id) {
        if (isTriode(id) != triode) continue;
        // The tube id itself is stored in the entry's client data pointer, which points at nothing
        // and must not be dereferenced. The list position will not do as an id, because the other
        // kind is left out: if id 1 were skipped, id 2 would sit at position 1.
        const int entry = m_tubeTypeChoice->Append(wxGetTranslation(g_orucTubeTypes[id].name),
                                                   reinterpret_cast<void*>(intptr_t(id)));
        if (id == current) m_tubeTypeChoice->SetSelection(entry);
    }

    // The feedback slider may be gone and labels may have changed length, so the dialog is sized
    // to its contents again and the children are then placed.
    Fit();
    Layout();
}

wxString TweakModuleTubeV2::bypassText(bool valid, float hz, float gainDb)
{
    if (!valid) return _("Bypass cut frequency: ??");
    // This test comes before the conversion to int below, which is undefined for infinity and NaN.
    // It also means that infinity reads "N/A" and not "> 20 kHz".
    if (!std::isfinite(hz) || hz < 0.0f) return _("Bypass cut frequency: N/A");
    if (hz > 20000.0f) return _("Bypass cut frequency: > 20 kHz");
    // The conversion drops the fraction: 159.8 Hz at 6.04 dB reads "159 Hz (6.0 dB)". Exactly
    // 20000 Hz still lands here, since the limit above is a strict one.
    return wxString::Format(_("Bypass cut frequency: %d Hz (%.1f dB)"), int(hz), double(gainDb));
}

// Same cases and limits as bypassText, without a gain.
wxString TweakModuleTubeV2::millerText(bool valid, float hz)
{
    if (!valid) return _("Miller frequency: ??");
    if (!std::isfinite(hz) || hz < 0.0f) return _("Miller frequency: N/A");
    if (hz > 20000.0f) return _("Miller frequency: > 20 kHz");
    return wxString::Format(_("Miller frequency: %d Hz"), int(hz));
}

void TweakModuleTubeV2::showBypassReadout(bool valid)
{
    if (!m_bypassText) return;
    m_bypassText->Enable(valid);
    if (valid && m_tube)
        m_bypassText->SetLabel(bypassText(true, m_tube->getBypassCutFrequency(), m_tube->getBypassCutGainDb()));
    else
        m_bypassText->SetLabel(bypassText(false, 0.0f, 0.0f));
}

void TweakModuleTubeV2::showMillerReadout(bool valid)
{
    if (!m_millerText) return;
    m_millerText->Enable(valid);
    if (valid && m_tube) m_millerText->SetLabel(millerText(true, m_tube->getMillerFrequency()));
    else m_millerText->SetLabel(millerText(false, 0.0f));
}

// The Character list has no handler of its own; its selection reaches the record here, called from
// Apply, Done, Bode and Transfer. Code that needs the character up to date has to call this before
// it reads the record.
void TweakModuleTubeV2::storeCharacter()
{
    if (!m_settings || !m_characterChoice) return;
    const int selection = m_characterChoice->GetSelection();
    // With no selection, or a position outside 0 to 15, the record keeps the character it had.
    if (selection == wxNOT_FOUND || selection < 0 || selection > 15) return;
    m_settings->character = selection;
}

// Skipping the event passes it on to the standard close handling; without that the close request
// would end here.
void TweakModuleTubeV2::OnCloseWindow(wxCloseEvent& event) { event.Skip(); }

// Loads the chosen type's defaults into a scratch record, then takes over either the model
// constants alone or the whole record, depending on "Only load internals".
void TweakModuleTubeV2::OnTubeTypeSelected(wxCommandEvent&)
{
    if (!m_settings) return;
    // The fallback of -1 fails the range test on the next line, so the record stays untouched when
    // no id comes back.
    const intptr_t id = oruSelectedClientData(m_tubeTypeChoice, -1);
    if (id < 0 || id >= kOrucTubeTypeCount) return;
    m_settings->tubeType = int32_t(id);
    const bool onlyInternals = m_onlyInternalsCheck->GetValue();
    orucTubeSettings scratch;
    // Cleared first, so a field that the defaults do not set is zero and not leftover stack
    // memory; this matters when the whole scratch record is copied below.
    std::memset(&scratch, 0, sizeof scratch);
    // A tube, if there is one, supplies its own defaults; without it the static table of the float
    // stage is used.
    if (m_tube) m_tube->loadDefaults(int32_t(id), scratch);
    else Tube::loadTubeDefaults(int32_t(id), scratch);
    if (onlyInternals) {
        // Copies just the eight constants listed in kModelConstants through member pointers,
        // leaving supply, resistors, bias and tweaks as the user set them. A new model constant
        // must be added to that list, or this mode will miss it.
        for (oruParamFloat orucTubeSettings::*field : kModelConstants) m_settings->*field = scratch.*field;
    } else {
        *m_settings = scratch;
    }
    // Rebuilds the type list as well, which is safe at this point because the chosen id was read
    // out before.
    refresh();
}

void TweakModuleTubeV2::OnEditInternalsClick(wxCommandEvent&)
{
    Tubeinternalproperties internals(this, Tubeinternalproperties::kDialogId, _("Tube internal properties"),
                                     wxDefaultPosition, kOruEditorRequestedSize, kOruEditorStyle);
    internals.set(m_settings);
    internals.ShowModal();
    // The internals window works on the same record, so both figures are marked out of date when
    // it closes, whether or not something was changed there.
    showBypassReadout(false);
    showMillerReadout(false);
}

// Unlike the other two wirings, this one leaves the plate load as it is.
void TweakModuleTubeV2::OnPlateFollowerSelected(wxCommandEvent&)
{
    if (!m_settings) return;
    m_settings->schematic = 0;
    refresh();
}

void TweakModuleTubeV2::OnPushPullSelected(wxCommandEvent&)
{
    if (!m_settings) return;
    // The old wiring has to be read before it is overwritten. Only a step from single ended scales
    // the load: 8 kOhm becomes 2 kOhm. A second click on push-pull finds 2 here and does not scale
    // again.
    if (m_settings->schematic.get() == 3)
        m_settings->plateLoadKOhm = oruCheckFloat(m_settings->plateLoadKOhm.raw()) * 0.25f;
    m_settings->schematic = 2;
    refresh();
}

void TweakModuleTubeV2::OnSingleEndedSelected(wxCommandEvent&)
{
    if (!m_settings) return;
    // The reverse of the step in OnPushPullSelected: 2 kOhm becomes 8 kOhm again. Coming from
    // another wiring, the load is kept.
    if (m_settings->schematic.get() == 2)
        m_settings->plateLoadKOhm = oruCheckFloat(m_settings->plateLoadKOhm.raw()) * 4.0f;
    m_settings->schematic = 3;
    refresh();
}

// This handler and the next two only mark the bypass figure as out of date. The tube still holds
// the values from its last recompute, so its figure no longer matches the slider.
void TweakModuleTubeV2::OnPlateLoadScroll(wxScrollEvent&) { showBypassReadout(false); }
void TweakModuleTubeV2::OnCathodeResistorScroll(wxScrollEvent&) { showBypassReadout(false); }
void TweakModuleTubeV2::OnCathodeCapScroll(wxScrollEvent&) { showBypassReadout(false); }
// The grid resistor touches the Miller figure, so the bypass figure stays as it is.
void TweakModuleTubeV2::OnGridResistorScroll(wxScrollEvent&) { showMillerReadout(false); }

// Does by hand the part of refresh that depends on the capacitor, and marks the bypass figure as
// out of date.
void TweakModuleTubeV2::OnCathodeCapCheckClick(wxCommandEvent&)
{
    if (!m_settings) return;
    const bool checked = m_cathodeCapCheck->GetValue();
    m_settings->noCathodeCap = !checked;
    m_cathodeCapSlider->Enable(checked);
    m_trebleBoostSlider->Enable(checked && m_settings->schematic.get() != 2);
    showBypassReadout(false);
}

// Stores the flag and frees or locks the slider. The voltage itself is not changed, so it is still
// there when the box is ticked again.
void TweakModuleTubeV2::OnBiasVoltCheckClick(wxCommandEvent&)
{
    if (!m_settings) return;
    m_settings->forceBias = m_biasVoltCheck->GetValue();
    m_biasVoltSlider->Enable(m_biasVoltCheck->GetValue());
}

void TweakModuleTubeV2::OnDisableCircuitClick(wxCommandEvent&)
{
    if (m_settings) m_settings->disabled = m_disableCheck->GetValue();
}

// Brings the running tube up to date with the record, after which the readouts are valid again.
// The character is stored first, even when there is no tube or core, so that recompute sees it.
void TweakModuleTubeV2::OnApplyClick(wxCommandEvent&)
{
    storeCharacter();
    if (!m_settings || !m_tube || !m_core) return;
    const float rate = m_core->getSampleRate();
    // Processing is told to pause and the lock is taken before the tube's values change under the
    // audio. There must be no early return from here to the unlock at the end, or the module would
    // stay held.
    m_core->doSkipProcessing();
    m_core->lock();
    for (int i = 0; i < m_instanceCount; ++i) {
        m_tube->recompute(rate, *m_settings);
        showBypassReadout(true);
        showMillerReadout(true);
    }
    m_core->dontSkipProcessing();
    m_core->unlock();
}

// The character is handed over through the callback, since nothing else would copy it to the
// record on the way out.
void TweakModuleTubeV2::OnDoneClick(wxCommandEvent&)
{
    oruEditorDone(this, 0, [this] { storeCharacter(); });
}

// Runs the Bode measurement on the record, with Shift passed along as an option, and then shows
// the curves in one of two ways.
void TweakModuleTubeV2::OnBodeClick(wxCommandEvent&)
{
    storeCharacter();
    if (!m_settings) return;
    // Declared outside the block so the result outlives the busy cursor, which is put back at the
    // closing brace, before a window opens.
    std::unique_ptr<oruBodeRecorder> recorder;
    {
        wxBusyCursor busy;
        recorder = oruTubeBodeRun(*m_settings, shiftState());
    }
    // The developer switch hands the probes to the filter-fitting tool instead.
    if (oruBodePresenterEnabled()) {
        oruShowBodePresenter(this, *recorder);
        return;
    }
    // Shows the curves one by one from 0 to 22050 Hz, half of 44100. The arrays go out as raw
    // pointers into the curve, so a replacement presenter must not keep them beyond the loop.
    for (const oruBodeResponse& curve : oruBodeCurves(*recorder))
        presenter()(this, curve.gain.get(), curve.bins, 0.0f, 22050.0f, WXK_RETURN, curve.phase.get(), 8.0f, "dB",
                    "Radians", "Hz", _(kOruBodeTitle));
}

// Computes a private stage from the record and draws its transfer curve with markers, leaving the
// running tube alone.
void TweakModuleTubeV2::OnTransferClick(wxCommandEvent&)
{
    storeCharacter();
    if (!m_settings) return;
    auto stage = std::make_unique<Tube>();
    // As in runStageWindow, a copy keeps recompute away from the record, and 44100 Hz is used
    // without a core.
    orucTubeSettings copy = *m_settings;
    stage->recompute(m_core ? m_core->getSampleRate() : 44100.0f, copy);
    oruAutoGraph window(this, wxID_ANY, _("Tube transfer function"), wxDefaultPosition, kOruEditorRequestedSize,
                        kOruEditorStyle);
    // Curve, ranges, units and markers all come from this one object. It stays in scope until
    // ShowModal returns, so its data remains valid while the window is open.
    const oruTransferView view = oruTubeTransferView(*stage, *m_settings, oruLogIsEnabled());
    oruGraph* graph = window.graph;
    graph->setXUnit(view.xUnit, 0);
    graph->setYUnit(view.yUnit, 0);
    graph->setXRange(view.xMin, view.xMax, 0);
    graph->setYRange(view.yMin, view.yMax, 0);
    graph->setXLinearity(-1.0f, 0);
    for (const oruTransferFigure& figure : view.figures)
        window.addMarker(figure.x, figure.y, wxString::FromUTF8(figure.text), false, figure.kind);
    graph->setCurve(view.curve, view.count, 2, 0, wxColour(0, 0, 0), 0);
    window.ShowModal();
}

// Needs a record only: without a core the private stage is still computed, at the default rate.
void TweakModuleTubeV2::OnTransientClick(wxCommandEvent&)
{
    if (m_settings) runStageWindow<TweakModuleTransient>(this, _("Transient response"), *m_settings, m_core);
}

// The same path as the transient button, with the oscilloscope as the window type.
void TweakModuleTubeV2::OnSineWaveClick(wxCommandEvent&)
{
    if (m_settings) runStageWindow<TweakModuleOscilloscope>(this, _("Sine wave response"), *m_settings, m_core);
}
