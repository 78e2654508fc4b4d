#include "autoParamMidiMap.h"

#include <cstdint>
#include <iterator>

#include <wx/button.h>
#include <wx/intl.h>
#include <wx/listctrl.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/xrc/xmlres.h>

#include "oruLog.h"

namespace {

enum : int {
    ID_LIST = 10001,
    ID_CANCEL_LEARNING = 10002,
    ID_CLEAR = 10003,
};

// The prompts; the first is translated where the dialog is built, later settings keep it as is.
const char* const kPromptIdle = "Please select parameter from list...";
const char* const kPromptWaiting = "Waiting for MIDI event...";

const wxColour kEvenRow(248, 248, 248);
const wxColour kOddRow(255, 255, 255);

int applyId() { return XRCID("APPLY_MIDI_MAP"); }

}  // namespace

wxIMPLEMENT_DYNAMIC_CLASS(autoParamMidiMap, wxDialog);

wxBEGIN_EVENT_TABLE(autoParamMidiMap, wxDialog)
    EVT_LIST_ITEM_SELECTED(ID_LIST, autoParamMidiMap::OnListItemSelected)
    EVT_BUTTON(ID_CLEAR, autoParamMidiMap::OnClearClick)
    EVT_BUTTON(ID_CANCEL_LEARNING, autoParamMidiMap::OnCancelClick)
wxEND_EVENT_TABLE()

autoParamMidiMap::autoParamMidiMap() = default;

autoParamMidiMap::autoParamMidiMap(wxWindow* parent, wxWindowID id, const wxString& caption, const wxPoint& pos,
                                   const wxSize& size, long style)
{
    Create(parent, id, caption, pos, size, style);
}

bool autoParamMidiMap::Create(wxWindow* parent, wxWindowID id, const wxString& caption, const wxPoint& pos,
                              const wxSize& size, long style)
{
    SetExtraStyle(GetExtraStyle() | wxWS_EX_BLOCK_EVENTS);
    if (!wxDialog::Create(parent, id, caption, pos, size, style, "dialog")) return false;
    // The apply command's id comes from the resource id table, so it is bound here rather
    // than in the static table.
    Bind(wxEVT_BUTTON, &autoParamMidiMap::OnApplyMapping, this, applyId());
    CreateControls();
    GetSizer()->Fit(this);
    GetSizer()->SetSizeHints(this);
    Centre(wxBOTH);
    return true;
}

void autoParamMidiMap::CreateControls()
{
    auto* top = new wxBoxSizer(wxVERTICAL);
    SetSizer(top);

    m_pList = new wxListCtrl(this, ID_LIST, wxDefaultPosition, wxSize(512, 300), wxLC_REPORT | wxLC_SINGLE_SEL,
                             wxDefaultValidator, "listCtrl");
    top->Add(m_pList, 0, wxEXPAND | wxALL, 5);

    auto* row = new wxBoxSizer(wxHORIZONTAL);
    top->Add(row, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);
    const int itemFlags = wxALIGN_CENTER_VERTICAL | wxALL;
    m_pStatusText = new wxStaticText(this, wxID_STATIC, wxGetTranslation(kPromptIdle), wxDefaultPosition,
                                     wxSize(200, -1), 0);
    row->Add(m_pStatusText, 0, itemFlags, 5);
    m_pClearButton = new wxButton(this, ID_CLEAR, _("Clear"));
    row->Add(m_pClearButton, 0, itemFlags, 5);
    m_pCancelButton = new wxButton(this, ID_CANCEL_LEARNING, _("Cancel"));
    row->Add(m_pCancelButton, 0, itemFlags, 5);
    row->Add(5, 5, 0, itemFlags, 5);
    row->Add(new wxButton(this, wxID_CANCEL, _("Done")), 0, itemFlags, 5);
}

void autoParamMidiMap::populate(II_miscNativeAccess* engine, int module, int parameter)
{
    ORU_FUNCTION_SCOPE();
    m_iSelectedRow = -1;
    m_pNative = engine;
    m_iModuleFilter = module;
    m_iParameterFilter = parameter;
    stopLearning();
    if (!m_pNative) return;

    if (m_iModuleFilter == -1 && m_iParameterFilter == -1) {
        if (!m_pList) return;  // populated twice in single mode: nothing to list
        m_bModuleColumns = m_pNative->isMultiModule();
        insertColumns();
        m_pList->DeleteAllItems();
        fillRows();
        return;
    }
    // Single mode: only the prompt and "Done" remain, and learning starts at once.
    for (wxWindow* window : {static_cast<wxWindow*>(m_pList), static_cast<wxWindow*>(m_pClearButton),
                             static_cast<wxWindow*>(m_pCancelButton)})
        if (window) window->Destroy();
    m_pList = nullptr;
    m_pClearButton = nullptr;
    m_pCancelButton = nullptr;
    GetSizer()->Fit(this);
    Layout();
    startLearning(0);
}

void autoParamMidiMap::insertColumns()
{
    m_pList->DeleteAllColumns();
    int column = 0;
    if (m_bModuleColumns) {
        m_pList->InsertColumn(column++, _("#"), wxLIST_FORMAT_LEFT, 32);
        m_pList->InsertColumn(column++, _("Module name"), wxLIST_FORMAT_LEFT, 120);
    }
    m_pList->InsertColumn(column++, _("Parameter name"), wxLIST_FORMAT_LEFT, 200);
    m_pList->InsertColumn(column, _("MIDI mapping"), wxLIST_FORMAT_LEFT, 120);
}

void autoParamMidiMap::fillRows()
{
    // The engine hands out a copy of its map taken under its chain lock; the entry accessors
    // read that copy, so a program change on another thread never shows half-built.
    orucParamMap* map = m_pNative->getParamMap();
    if (!map) return;
    long row = 0;
    for (auto entry = map->begin(); entry != map->end(); ++entry, ++row) {
        int status = -1;
        int byteA = -1;
        m_pNative->getParamMapMidi(entry, &status, &byteA);
        const wxString parameterName = m_pNative->getParamMapParameterName(entry);
        m_pList->InsertItem(row, " ");
        int column = 0;
        if (m_bModuleColumns) {
            m_pList->SetItem(row, column++, wxString::Format("%d", m_pNative->getParamMapModuleIndex(entry)));
            m_pList->SetItem(row, column++, m_pNative->getParamMapModuleName(entry));
        }
        m_pList->SetItem(row, column++, parameterName);
        m_pList->SetItem(row, column, getMappingText(status, byteA));
        m_pList->SetItemBackgroundColour(row, row % 2 ? kOddRow : kEvenRow);
    }
}

wxString autoParamMidiMap::getMappingText(int status, int byteA)
{
    switch (status) {
        case 0x90: return wxString::Format("Note On (%d)", byteA);
        case 0xB0: return wxString::Format("CC (%d)", byteA);
        case 0xC0: return wxString::Format("Program Change (%d)", byteA);
        case 0xE0: return wxString::Format("Pitch Bend (%d)", byteA);
        case -1: return wxString();
        default: return wxString::Format("Status=%d (ByteA=%d)", status, byteA);
    }
}

bool autoParamMidiMap::learnedPair(int status, int byteA, int* learnedStatus, int* learnedByteA)
{
    int s = status & 0xFF;
    // A clock or active-sensing byte arrives many times a second and would be taken before the
    // controller the user moves; a byte below 0x80 is no status at all.
    if (s < 0x80 || s >= 0xF8) return false;
    if (s < 0xF0) s &= 0xF0;  // a channel message answers on every channel
    *learnedStatus = s;
    *learnedByteA = byteA & 0x7F;
    return true;
}

int autoParamMidiMap::OnMidiMessage(int status, int a, int /*b*/)
{
    int learnedStatus = -1;
    int learnedByteA = -1;
    if (!learnedPair(status, a, &learnedStatus, &learnedByteA)) return 0;
    // Taking and clearing is one step: of two threads sending at once exactly one wins.
    const int learning = m_waitingForMidi.exchange(0);
    if (learning == 0) return 0;
    wxCommandEvent event(wxEVT_BUTTON, applyId());
    event.SetInt(learnedStatus);
    event.SetExtraLong(learnedByteA);
    event.SetClientData(reinterpret_cast<void*>(static_cast<intptr_t>(learning)));
    wxQueueEvent(this, event.Clone());
    return 1;
}

void autoParamMidiMap::startLearning(int row)
{
    m_iSelectedRow = row;
    if (m_pCancelButton) m_pCancelButton->Enable(true);
    if (m_pClearButton) m_pClearButton->Enable(true);
    // A fresh number: a message already taken for the previous row arrives with the old one.
    if (++m_iLearning <= 0) m_iLearning = 1;
    m_waitingForMidi.store(m_iLearning);
    m_pStatusText->SetLabel(kPromptWaiting);
}

void autoParamMidiMap::stopLearning()
{
    m_waitingForMidi.store(0);
    if (m_pCancelButton) m_pCancelButton->Enable(false);
    if (m_pClearButton) m_pClearButton->Enable(false);
    m_iSelectedRow = -1;
    if (m_pStatusText) m_pStatusText->SetLabel(kPromptIdle);
}

void autoParamMidiMap::OnListItemSelected(wxListEvent& event)
{
    startLearning(static_cast<int>(event.GetIndex()));
}

void autoParamMidiMap::OnCancelClick(wxCommandEvent& /*event*/)
{
    stopLearning();
}

void autoParamMidiMap::OnClearClick(wxCommandEvent& /*event*/)
{
    // Nothing is taken for this learning any more; the empty pair is applied as arguments,
    // never through state the MIDI side writes.
    m_waitingForMidi.store(0);
    applyMapping(-1, -1, m_iLearning);
}

void autoParamMidiMap::OnApplyMapping(wxCommandEvent& event)
{
    const int learning = static_cast<int>(reinterpret_cast<intptr_t>(event.GetClientData()));
    applyMapping(event.GetInt(), static_cast<int>(event.GetExtraLong()), learning);
}

void autoParamMidiMap::applyMapping(int status, int byteA, int learning)
{
    if (!m_pNative || learning != m_iLearning) return;
    int module = m_iModuleFilter;
    int parameter = m_iParameterFilter;
    if (m_pList) {
        if (m_iSelectedRow < 0) return;  // learning was stopped after the message was taken
        orucParamMap* map = m_pNative->getParamMap();
        if (!map || m_iSelectedRow >= static_cast<int>(map->size())) return;
        const orucParamMapEntry& entry = *std::next(map->begin(), m_iSelectedRow);
        module = entry.iModuleIndex;
        parameter = entry.iParameterId;
    }
    m_iLearnedStatus = status;
    m_iLearnedByteA = byteA;
    m_pNative->updateMappableParameter(module, parameter, m_iLearnedStatus, m_iLearnedByteA);
    const wxString text = getMappingText(m_iLearnedStatus, m_iLearnedByteA);
    ORU_LOG(ORU_LOG_STATUS, "MIDI map: module %d, parameter %d now answers to \"%s\"", module, parameter,
            static_cast<const char*>(text.utf8_str()));
    if (m_pList) {
        m_pList->SetItem(m_iSelectedRow, mappingColumn(), text);
        stopLearning();
    } else {
        SetReturnCode(1);  // also when the dialog is shown without its own loop
        EndDialog(1);
    }
}
