/*
 * Edits six filter bands, three shaping a module's input and three its output, plus the nominal
 * input level. The sliders are bound to the record's fields, while check boxes and type lists are
 * copied into it by their handlers. Most changes then go through set, which shows the record
 * again, adjusts which controls are enabled and ends in recompute, where the filters are
 * calculated anew. Init, Create and set must run in that order, since set relies on the controls
 * Create stores in m_bands.
 */
#include "TweakModuleSignalIO.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/stattext.h>

#include "oruSlider.h"
#include "oruStaticBitmap.h"
#include "orucSignalIO.h"

namespace {

// Entries are found by position through oruFilterTypeIndex and oruFilterTypeOfIndex, so the order
// must match theirs. A larger kOruFilterTypeEntries would still compile but leave null names at
// the end, which the loop in CreateControls would try to translate.
const char* const kTypeNames[kOruFilterTypeEntries] = {"Eq",        "Low shelf", "High shelf", "Low pass",
                                                        "High pass", "Notch",     "Band pass"};

// The upper end stands before the lower: gain runs from -32 to 32 dB around a centre of 0.
constexpr oruEditorSliderSetup kGainSetup{-1.0f, 0, 0.0f, false, "Band gain", 32.0f, -32.0f, "%.02f dB"};
constexpr oruEditorSliderSetup kFrequencySetup{5.0f, 1, 1.0f, false, "Frequency", 20000.0f, 20.0f, "%.02f Hz"};
constexpr oruEditorSliderSetup kQSetup{4.0f, 1, 0.7f, false, "Q (bandwidth)", 10.0f, 0.1f, "%.02f"};
constexpr oruEditorSliderSetup kInputLevelSetup{7.0f, 1, 0.0f, false, "Nominal input level", 10.0f, 0.01f,
                                                "%.03f Volt"};

constexpr int kInputPictureId = 10037;
constexpr int kOutputPictureId = 10013;
// Positions within a row of kBandIds. The event table, the control creation and bandOfId all use
// them, so they must follow the order of the ids there.
enum Column { kEnable = 0, kType = 1, kGain = 2, kFrequency = 3, kQ = 4 };

oruStaticBitmap* picture(wxWindow* parent, int id, const char* file)
{
    auto* bitmap = new oruStaticBitmap(parent, id, wxDefaultPosition, wxDefaultSize, wxNO_BORDER, wxDefaultValidator,
                                       "control");
    bitmap->setBitmapFile(file);
    bitmap->setHSLModifiers(wxString());
    return bitmap;
}

}  // namespace

// Wires the five controls of one band. The bands share their handlers, and OnBandTypeSelected
// finds its band from the control id. The table below lists the bands one by one, so a further
// band needs a further line there.
#define ORU_SIGNAL_BAND_EVENTS(b)                                                                    \
    EVT_CHECKBOX(TweakModuleSignalIO::kBandIds[b][kEnable], TweakModuleSignalIO::OnEnableClick)       \
    EVT_CHOICE(TweakModuleSignalIO::kBandIds[b][kType], TweakModuleSignalIO::OnBandTypeSelected)      \
    EVT_COMMAND_SCROLL(TweakModuleSignalIO::kBandIds[b][kGain], TweakModuleSignalIO::OnBandSliderScroll) \
    EVT_COMMAND_SCROLL(TweakModuleSignalIO::kBandIds[b][kFrequency], TweakModuleSignalIO::OnBandSliderScroll) \
    EVT_COMMAND_SCROLL(TweakModuleSignalIO::kBandIds[b][kQ], TweakModuleSignalIO::OnBandSliderScroll)

wxIMPLEMENT_DYNAMIC_CLASS(TweakModuleSignalIO, wxDialog);

wxBEGIN_EVENT_TABLE(TweakModuleSignalIO, wxDialog)
    EVT_CLOSE(TweakModuleSignalIO::OnCloseWindow)
    EVT_COMMAND_SCROLL(TweakModuleSignalIO::kInputLevelId, TweakModuleSignalIO::OnInputLevelScroll)
    ORU_SIGNAL_BAND_EVENTS(0)
    ORU_SIGNAL_BAND_EVENTS(1)
    ORU_SIGNAL_BAND_EVENTS(2)
    ORU_SIGNAL_BAND_EVENTS(3)
    ORU_SIGNAL_BAND_EVENTS(4)
    ORU_SIGNAL_BAND_EVENTS(5)
    EVT_BUTTON(TweakModuleSignalIO::kDoneId, TweakModuleSignalIO::OnDoneClick)
wxEND_EVENT_TABLE()

#undef ORU_SIGNAL_BAND_EVENTS

TweakModuleSignalIO::TweakModuleSignalIO(wxWindow* parent, wxWindowID id, const wxString& caption,
                                         const wxPoint& position, const wxSize& size, long style)
{
    // Resets the band pointers before Create fills them; the other order would lose the controls.
    Init();
    Create(parent, id, caption, position, size, style);
}

void TweakModuleSignalIO::Init()
{
    m_pInputLevel = nullptr;
    // Assigning a fresh Band clears the pointers of its five controls at once.
    for (Band& b : m_bands) b = Band{};
}

bool TweakModuleSignalIO::Create(wxWindow* parent, wxWindowID id, const wxString& caption, const wxPoint& position,
                                 const wxSize& size, long style)
{
    return oruEditorCreate(this, parent, id, caption, position, size, style, [this] { CreateControls(); });
}

void TweakModuleSignalIO::CreateControls()
{
    wxBoxSizer* column = oruEditorBeginControls(this);
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    column->Add(row, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);

    // Builds one band's controls into the given box and records them in m_bands[b], where set and
    // the handlers look them up by the same index.
    auto bandColumn = [this](wxSizer* box, int b) {
        auto* c = new wxBoxSizer(wxVERTICAL);
        box->Add(c, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);
        Band& band = m_bands[b];
        band.enable = new wxCheckBox(this, kBandIds[b][kEnable], wxGetTranslation("Enable"), wxDefaultPosition,
                                     wxDefaultSize, 0, wxDefaultValidator, "check");
        band.enable->SetValue(false);
        c->Add(band.enable, 0, wxALL, 5);
        band.type = new wxChoice(this, kBandIds[b][kType], wxDefaultPosition, wxSize(200, -1), 0, nullptr, 0,
                                 wxDefaultValidator, "choice");
        for (const char* name : kTypeNames) band.type->Append(wxGetTranslation(name));
        c->Add(band.type, 0, wxALL, 5);
        band.gain = oruEditorSlider(this, kBandIds[b][kGain], wxSize(200, 24), kGainSetup);
        band.frequency = oruEditorSlider(this, kBandIds[b][kFrequency], wxSize(200, 16), kFrequencySetup);
        band.q = oruEditorSlider(this, kBandIds[b][kQ], wxSize(200, 16), kQSetup);
        for (oruSlider* s : {band.gain, band.frequency, band.q}) c->Add(s, 0, wxALIGN_CENTER_HORIZONTAL | wxLEFT | wxRIGHT, 5);
    };

    // Input shaping.
    auto* inputOuter = new wxBoxSizer(wxVERTICAL);
    row->Add(inputOuter, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    auto* inputBox = new wxStaticBoxSizer(
        new wxStaticBox(this, wxID_ANY, wxGetTranslation("Input shaping"), wxDefaultPosition, wxDefaultSize, 0, "groupBox"),
        wxVERTICAL);
    inputOuter->Add(inputBox, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);
    auto* levelRow = new wxBoxSizer(wxHORIZONTAL);
    inputBox->Add(levelRow, 0, wxEXPAND, 5);
    levelRow->Add(picture(this, kInputPictureId, "skins/tweak_input.png"), 0, wxALIGN_BOTTOM, 5);
    m_pInputLevel = oruEditorSlider(this, kInputLevelId, wxSize(150, 16), kInputLevelSetup);
    levelRow->Add(m_pInputLevel, 0, wxALIGN_BOTTOM | wxLEFT | wxRIGHT, 5);
    // Bands 0 to 2 belong to the input; the loop further down gives 3 to 5 to the output. Together
    // they must cover kOruSignalBands, as set uses the controls of each band unchecked.
    for (int b = 0; b < 3; ++b) bandColumn(inputBox, b);

    row->Add(oruEditorText(this, "->"), 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);

    // Output shaping.
    auto* outputOuter = new wxBoxSizer(wxVERTICAL);
    row->Add(outputOuter, 0, wxALIGN_CENTER_VERTICAL, 5);
    auto* outputBox = new wxStaticBoxSizer(
        new wxStaticBox(this, wxID_ANY, wxGetTranslation("Output shaping"), wxDefaultPosition, wxDefaultSize, 0, "groupBox"),
        wxVERTICAL);
    outputOuter->Add(outputBox, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);
    outputBox->Add(picture(this, kOutputPictureId, "skins/tweak_output.png"), 0, 0, 5);
    for (int b = 3; b < 6; ++b) bandColumn(outputBox, b);

    column->Add(oruEditorDoneButton(this, kDoneId), 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);
}

void TweakModuleSignalIO::set(orucSignalIOSettings* settings, II_orucSignalIO* signalIO)
{
    m_pSettings = settings;
    m_pSignalIO = signalIO;
    // A null record or missing controls end it here, after both pointers were stored; recompute
    // does not run either.
    if (!m_pSettings || !m_pInputLevel) return;
    for (int b = 0; b < kOruSignalBands; ++b) {
        Band& band = m_bands[b];
        // A reference on purpose: the sliders below keep the addresses of its fields, which would
        // dangle if this were a copy.
        orucFilterSettings& record = oruSignalBand(*m_pSettings, b);
        const bool on = oruSignalBandOn(*m_pSettings, b).isOn();
        const int32_t type = record.type.get();
        band.enable->SetValue(on);
        // A type without a list entry shows as no selection and stays as it is in the record.
        oruSelectOrNone(band.type, oruFilterTypeIndex(type));
        oruControl::bindFloat(band.frequency, &record.frequencyHz.stored);
        oruControl::bindFloat(band.gain, &record.bandGainDb.stored);
        oruControl::bindFloat(band.q, &record.q.stored);
        band.type->Enable(on);
        band.frequency->Enable(on);
        band.q->Enable(on);
        // Gain needs two conditions: the band is on and its type makes use of a gain. A change of
        // type can therefore switch this slider, which is why the type handler goes through set.
        band.gain->Enable(on && oruSignalTypeHasGain(type));
    }
    oruControl::bindFloat(m_pInputLevel, &m_pSettings->nominalInputLevel.stored);
    // Comes last so the filters are computed from the record after the loop has bound its fields,
    // and so that callers of set need no separate call.
    recompute();
}

void TweakModuleSignalIO::recompute()
{
    // Without a signal path the dialog still edits the record; just the filter calculation is
    // skipped.
    if (!m_pSettings || !m_pSignalIO) return;
    // Runs under m_lock, so other code holding that lock does not meet half-updated filters.
    oruEditorRunLocked(m_lock, [this] { m_pSignalIO->computeFilters(*m_pSettings); });
}

// Searches a single column, so an id of another kind of control gives -1 even if it belongs to a
// band.
int TweakModuleSignalIO::bandOfId(int id, int column) const
{
    for (int b = 0; b < kOruSignalBands; ++b)
        if (kBandIds[b][column] == id) return b;
    return -1;
}

void TweakModuleSignalIO::OnCloseWindow(wxCloseEvent& event) { oruEditorClose(event); }

// Ends with 0 and writes nothing, as the record was kept up to date by each change; closing the
// frame leaves the same record behind.
void TweakModuleSignalIO::OnDoneClick(wxCommandEvent&) { oruEditorDone(this, 0); }

// The bound slider has stored the level itself, and no control is enabled or disabled by it, so a
// full set is not needed.
void TweakModuleSignalIO::OnInputLevelScroll(wxScrollEvent&) { recompute(); }

void TweakModuleSignalIO::OnEnableClick(wxCommandEvent&)
{
    if (!m_pSettings) return;
    // Copies all six boxes without asking which was clicked; the others merely write back the on
    // or off state that set had shown.
    for (int b = 0; b < kOruSignalBands; ++b) oruSignalBandOn(*m_pSettings, b) = m_bands[b].enable->GetValue();
    set(m_pSettings, m_pSignalIO);
}

void TweakModuleSignalIO::OnBandTypeSelected(wxCommandEvent& event)
{
    if (!m_pSettings) return;
    // Only the band whose list was used: the others keep types their lists cannot show.
    const int b = bandOfId(event.GetId(), kType);
    // Keeps -1 from being used as an index into m_bands.
    if (b < 0) return;
    // Converts the list position to the stored type code, the reverse of the lookup in set.
    oruSignalBand(*m_pSettings, b).type = oruFilterTypeOfIndex(m_bands[b].type->GetSelection());
    set(m_pSettings, m_pSignalIO);
}

void TweakModuleSignalIO::OnBandSliderScroll(wxScrollEvent&)
{
    // No value is copied here because the slider is bound to its field; set is called for the
    // refresh and the filter calculation at its end.
    if (m_pSettings) set(m_pSettings, m_pSignalIO);
}
