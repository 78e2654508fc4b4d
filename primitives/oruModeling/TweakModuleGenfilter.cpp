/*
 * Edits one filter record through a type list and four sliders and pushes the new values into
 * filters that may be running. Create builds the controls, set then binds the record and one
 * filter array, and refresh loads the controls from the record. From then on a change reaches the
 * record first, and its handler passes the value to forEachFilter, which gives it to the bound
 * filters as one locked batch. Create has to come before set, because refresh returns early
 * without controls and CreateControls does not load the record itself.
 */
#include "TweakModuleGenfilter.h"

#include <wx/button.h>
#include <wx/choice.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include "orucGenfilter.h"
#include "oruSlider.h"

namespace {

// The four sliders, by oruFilterRow.
struct SliderRow {
    int id;
    wxSize size;
    oruEditorSliderSetup setup;
};
// The order has to match oruFilterRow: refresh turns a slider's index into a row with
// oruFilterRow(r), and slider() goes the other way with int(row). Moving an entry would bind its
// slider to another field.
const SliderRow kSliders[4] = {
    {TweakModuleGenfilter::kFrequencyId, wxSize(200, 24), {6.0f, 0, 1.0f, false, "Frequency", 20000.0f, 1.0f, "%.02f Hz"}},
    {TweakModuleGenfilter::kBandGainId, wxSize(200, 24), {-1.0f, 0, 0.0f, false, "Band gain", 32.0f, -32.0f, "%.02f dB"}},
    {TweakModuleGenfilter::kQId, wxSize(200, 24), {4.0f, 0, 0.7f, false, "Q (bandwidth)", 10.0f, 0.1f, "%.02f"}},
    {TweakModuleGenfilter::kOverallGainId, wxSize(200, 16), {-1.0f, 1, 0.0f, false, "Overall gain", 32.0f, -32.0f, "%.02f dB"}},
};

// Positions count here, as oruFilterTypeIndex and oruFilterTypeOfIndex convert between them and
// the stored type. The texts are lookup keys, translated when CreateControls appends them.
const char* const kTypeNames[kOruFilterTypeEntries] = {"Eq",        "Low shelf", "High shelf", "Low pass",
                                                        "High pass", "Notch",     "Band pass"};

const wxColour kMarkColour(150, 0, 0);

// Returns a reference so that refresh can point a slider at the stored value itself. The default
// branch serves the overall gain but would also take the type row, so pass slider rows only.
oruParamFloat& fieldOf(orucFilterSettings& s, oruFilterRow row)
{
    switch (row) {
    case oruFilterRow::Frequency: return s.frequencyHz;
    case oruFilterRow::BandGain: return s.bandGainDb;
    case oruFilterRow::Q: return s.q;
    default: return s.levelDb;
    }
}

}  // namespace

wxIMPLEMENT_DYNAMIC_CLASS(TweakModuleGenfilter, wxDialog);

// EVT_COMMAND_SCROLL matches all scroll event types, thumb tracking included, so a handler may run
// many times during one drag and has to stay cheap.
wxBEGIN_EVENT_TABLE(TweakModuleGenfilter, wxDialog)
    EVT_CLOSE(TweakModuleGenfilter::OnCloseWindow)
    EVT_CHOICE(TweakModuleGenfilter::kTypeListId, TweakModuleGenfilter::OnTypeSelected)
    EVT_COMMAND_SCROLL(TweakModuleGenfilter::kFrequencyId, TweakModuleGenfilter::OnFrequencyScroll)
    EVT_COMMAND_SCROLL(TweakModuleGenfilter::kBandGainId, TweakModuleGenfilter::OnBandGainScroll)
    EVT_COMMAND_SCROLL(TweakModuleGenfilter::kQId, TweakModuleGenfilter::OnQScroll)
    EVT_COMMAND_SCROLL(TweakModuleGenfilter::kOverallGainId, TweakModuleGenfilter::OnOverallGainScroll)
    EVT_BUTTON(TweakModuleGenfilter::kDoneId, TweakModuleGenfilter::OnDoneClick)
wxEND_EVENT_TABLE()

TweakModuleGenfilter::TweakModuleGenfilter(wxWindow* parent, wxWindowID id, const wxString& caption,
                                           const wxPoint& position, const wxSize& size, long style)
{
    Create(parent, id, caption, position, size, style);
}

TweakModuleGenfilter::~TweakModuleGenfilter() = default;

bool TweakModuleGenfilter::Create(wxWindow* parent, wxWindowID id, const wxString& caption, const wxPoint& position,
                                  const wxSize& size, long style)
{
    return oruEditorCreate(this, parent, id, caption, position, size, style, [this] { CreateControls(); });
}

void TweakModuleGenfilter::CreateControls()
{
    wxBoxSizer* column = oruEditorBeginControls(this);
    // Two columns, filled in the order of the Add calls: the control on the left, its marker on
    // the right. The blank text after the footnote fills the right cell, which puts the Done
    // button back in the left column.
    auto* grid = new wxFlexGridSizer(2, 0, 0);
    column->Add(grid, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);
    const int cellFlags = wxALIGN_CENTER_VERTICAL | wxALL;

    m_pTypeList = oruEditorChoice(this, kTypeListId, 200);
    for (const char* name : kTypeNames) m_pTypeList->Append(wxGetTranslation(name));
    oruFitChoiceToEntries(m_pTypeList);
    grid->Add(m_pTypeList, 0, cellFlags, 5);
    m_pMarker[int(oruFilterRow::Type)] = oruEditorText(this, " ");
    grid->Add(m_pMarker[int(oruFilterRow::Type)], 0, cellFlags, 5);

    for (int r = 0; r < 4; ++r) {
        m_pSlider[r] = oruEditorSlider(this, kSliders[r].id, kSliders[r].size, kSliders[r].setup);
        grid->Add(m_pSlider[r], 0, wxALIGN_CENTER_HORIZONTAL | wxALIGN_CENTER_VERTICAL | wxLEFT | wxRIGHT, 5);
        m_pMarker[r] = oruEditorText(this, " ");
        grid->Add(m_pMarker[r], 0, cellFlags, 5);
    }

    m_pFootnote = oruEditorText(this, " ");
    grid->Add(m_pFootnote, 0, wxGROW | wxALL, 5);
    grid->Add(oruEditorText(this, " "), 0, cellFlags, 5);
    grid->Add(oruEditorDoneButton(this, kDoneId), 0, cellFlags, 5);
}

oruSlider* TweakModuleGenfilter::slider(oruFilterRow row) const
{
    // The type row has a marker but no slider, and its index must not reach the array of four.
    return row == oruFilterRow::Type ? nullptr : m_pSlider[int(row)];
}

// Clearing the other pointer keeps forEachFilter on one precision. The record and the filters are
// kept by pointer, so both must stay alive while the dialog can still handle events.
void TweakModuleGenfilter::set(orucFilterSettings* settings, orucGenfilter<float, 0>* filters, int count, int flags)
{
    m_pSettings = settings;
    m_pFloatFilters = filters;
    m_pDoubleFilters = nullptr;
    m_count = count;
    m_flags = flags;
    refresh();
}

void TweakModuleGenfilter::set(orucFilterSettings* settings, orucGenfilter<double, 1>* filters, int count, int flags)
{
    m_pSettings = settings;
    m_pFloatFilters = nullptr;
    m_pDoubleFilters = filters;
    m_count = count;
    m_flags = flags;
    refresh();
}

void TweakModuleGenfilter::refresh()
{
    if (!m_pSettings || !m_pTypeList) return;
    const int32_t type = m_pSettings->type.get();
    for (int r = 0; r < 4; ++r) {
        const auto row = oruFilterRow(r);
        oruParamFloat& field = fieldOf(*m_pSettings, row);
        // The cleaned read (silent), then clamped into the range and written back.
        m_pSlider[r]->m_boundFloat = &field.stored;
        // The binding has to stand before this call, so that the clamped value lands in the
        // record. A stored frequency of 30000 thus becomes 20000, the top of that slider's range.
        m_pSlider[r]->setValue(field.get());
        // Two conditions can switch a row off: the caller's flags and, for the band gain, a filter
        // type that has no use for it. The type can only disable, so it never overrides a flag.
        bool enabled = !oruFilterRowDisabled(m_flags, row);
        if (row == oruFilterRow::BandGain && oruFilterTypeDisablesGain(type)) enabled = false;
        m_pSlider[r]->Enable(enabled);
        if (oruFilterRowMarked(m_flags, row)) markThroughController(m_pMarker[r]);
    }
    oruSelectOrNone(m_pTypeList, oruFilterTypeIndex(type));
    m_pTypeList->Enable(!oruFilterRowDisabled(m_flags, oruFilterRow::Type));
    if (oruFilterRowMarked(m_flags, oruFilterRow::Type)) markThroughController(m_pMarker[int(oruFilterRow::Type)]);
    // The footnote may have grown from a blank to a full text, so the controls are placed again.
    Layout();
}

void TweakModuleGenfilter::markThroughController(wxStaticText* marker)
{
    m_pFootnote->SetLabel("* Through controller");
    m_pFootnote->SetForegroundColour(kMarkColour);
    // Appends to the label, so " " becomes " *". A second pass over the same row would give " **",
    // which is why the record is bound only once per dialog.
    marker->SetLabel(marker->GetLabel() + "*");
    marker->SetForegroundColour(kMarkColour);
}

// The body names both precisions, so `apply` must compile for float and double filters alike; the
// handlers pass generic lambdas for this reason.
template <class Apply>
void TweakModuleGenfilter::forEachFilter(Apply apply)
{
    if (m_count <= 0 || (!m_pFloatFilters && !m_pDoubleFilters)) return;
    // One lock spans the whole loop, so with a count of 2 both filters change within the same
    // locked section.
    oruEditorRunLocked(m_lock, [&] {
        for (int i = 0; i < m_count; ++i) {
            if (m_pFloatFilters) apply(m_pFloatFilters[i]);
            if (m_pDoubleFilters) apply(m_pDoubleFilters[i]);
        }
    });
}

void TweakModuleGenfilter::OnCloseWindow(wxCloseEvent& event) { oruEditorClose(event); }

// Nothing is left to apply or roll back here, as the handlers have already written each change.
void TweakModuleGenfilter::OnDoneClick(wxCommandEvent&) { oruEditorDone(this, 0); }

void TweakModuleGenfilter::OnTypeSelected(wxCommandEvent&)
{
    if (!m_pSettings) return;
    const int32_t type = oruFilterTypeOfIndex(m_pTypeList->GetSelection());
    // The list is not bound to the record as the sliders are, so the handler stores the type
    // itself.
    m_pSettings->type = type;
    forEachFilter([type](auto& f) { f.setType(type); });
}

void TweakModuleGenfilter::OnFrequencyScroll(wxScrollEvent&)
{
    if (!m_pSettings) return;
    // Reads the record, not the event: the slider is bound to this field, and get() gives the
    // cleaned value. The other scroll handlers work the same way.
    const float v = m_pSettings->frequencyHz.get();
    forEachFilter([v](auto& f) { f.setFrequency(v); });
}

void TweakModuleGenfilter::OnBandGainScroll(wxScrollEvent&)
{
    if (!m_pSettings) return;
    const float v = m_pSettings->bandGainDb.get();
    forEachFilter([v](auto& f) { f.setBandGainDb(v); });
}

void TweakModuleGenfilter::OnQScroll(wxScrollEvent&)
{
    if (!m_pSettings) return;
    const float v = m_pSettings->q.get();
    forEachFilter([v](auto& f) { f.setQ(v); });
}

void TweakModuleGenfilter::OnOverallGainScroll(wxScrollEvent&)
{
    if (!m_pSettings) return;
    const float v = m_pSettings->levelDb.get();
    // The overall gain lives in levelDb and has its own setter, apart from setBandGainDb.
    forEachFilter([v](auto& f) { f.setGainDB(v); });
}
