/*
 * Plots a module's response and saves its impulse response as a WAV file. set stores the module,
 * measures it into m_view and redraws, and Refresh simply calls set again with the same module.
 * Saving does not reuse the plotted data: OnSaveClick settles the file name, then saveTo makes a
 * fresh capture and writes it. Both the view and the capture go through withLiveCore, so a module
 * that has left the chain yields an empty result, not a stale one.
 */
#include "TweakModuleIR.h"

#include <wx/button.h>
#include <wx/filefn.h>
#include <wx/filename.h>
#include <wx/msgdlg.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/utils.h>

#include "II_miscCoreAccess.h"
#include "TweakModuleFrequencyResponse.h"
#include "oruFileSelector.h"
#include "oruGraph.h"
#include "oruLog.h"
#include "oruMessage.h"
#include "oruSlider.h"

wxIMPLEMENT_DYNAMIC_CLASS(TweakModuleIR, wxDialog);

wxBEGIN_EVENT_TABLE(TweakModuleIR, wxDialog)
    EVT_BUTTON(kTweakSaveId, TweakModuleIR::OnSaveClick)
    EVT_BUTTON(kTweakRefreshId, TweakModuleIR::OnRefreshClick)
    EVT_COMMAND_SCROLL(kTweakSliderId, TweakModuleIR::OnAlinearityScroll)
wxEND_EVENT_TABLE()

TweakModuleIR::TweakModuleIR() = default;

TweakModuleIR::TweakModuleIR(wxWindow* parent, wxWindowID id, const wxString& caption, const wxPoint& position,
                             const wxSize& size, long style)
{
    Create(parent, id, caption, position, size, style);
}

bool TweakModuleIR::Create(wxWindow* parent, wxWindowID id, const wxString& caption, const wxPoint& position,
                           const wxSize& size, long style)
{
    // Cleared before the create step, because that step runs CreateControls, which fills the three
    // control pointers; clearing them afterwards would lose the new controls.
    m_pCore = nullptr;
    m_pAudioProperties = nullptr;
    m_pGraph = nullptr;
    m_pSlider = nullptr;
    // The callback is a plain function pointer, so the lambda cannot capture `this` and casts the
    // dialog it is given back to its own type.
    oruTweakTool::create(this, parent, id, caption, position, size, style,
                         [](wxDialog* d) { static_cast<TweakModuleIR*>(d)->CreateControls(); });
    return true;
}

void TweakModuleIR::CreateControls()
{
    auto* column = new wxBoxSizer(wxVERTICAL);
    SetSizer(column);
    auto* top = new wxBoxSizer(wxHORIZONTAL);
    column->Add(top, 0, wxALIGN_RIGHT, 5);
    m_pAudioProperties = new wxStaticText(this, wxID_STATIC, _("Audio properties"), wxDefaultPosition, wxDefaultSize,
                                          0, "staticText");
    top->Add(m_pAudioProperties, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    auto* save = new wxButton(this, kTweakSaveId, _("Save!"), wxDefaultPosition, wxDefaultSize, 0,
                              wxDefaultValidator, "button");
    // As the default button, Save also answers the Enter key.
    save->SetDefault();
    top->Add(save, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    m_pGraph = oruTweakTool::makeGraph(this, wxSize(400, 300));
    column->Add(m_pGraph, 0, wxEXPAND | wxALL, 5);
    auto* bottom = new wxBoxSizer(wxHORIZONTAL);
    column->Add(bottom, 0, wxALIGN_CENTER_HORIZONTAL, 5);
    auto* refresh = new wxButton(this, kTweakRefreshId, _("Refresh"), wxDefaultPosition, wxDefaultSize, 0,
                                 wxDefaultValidator, "button");
    bottom->Add(refresh, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    m_pSlider = oruTweakTool::makeSlider(this);
    bottom->Add(m_pSlider, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    Layout();
}

void TweakModuleIR::set(II_miscCoreAccess* core)
{
    ORU_FUNCTION_SCOPE();
    m_pCore = core;
    // Emptied first, so that a module that is gone leaves no old curves behind. The result of
    // withLiveCore can then be ignored, as an empty view already tells plot to hide the curves.
    m_view = oruImpulseResponseView();
    oruTweakTool::withLiveCore(this, core,
                               [this](II_miscCoreAccess& live) { m_view = oruMeasureImpulseResponseView(live); });
    oruTweakTool::plot(m_pGraph, m_pSlider, m_view, true);
    // Without a measurement there is no rate to show, and the label keeps its previous text.
    if (!m_view.empty())
        m_pAudioProperties->SetLabel(wxString::Format("%d Hz, Stereo, 32 bit float.", int(m_view.sampleRate)));
    Layout();
    // The new label may be wider than the old one, so the dialog is fitted to its contents again.
    Fit();
}

// The channel count is 2 even when the capture fails, so callers must test capture.measured, not
// `channels`.
oruImpulseCapture TweakModuleIR::captureImpulseResponse(int& frames, int& channels)
{
    channels = 2;
    oruImpulseCapture capture;
    oruTweakTool::withLiveCore(this, m_pCore,
                               [&capture](II_miscCoreAccess& live) { capture = oruCaptureImpulseResponse(live); });
    frames = capture.frames;
    return capture;
}

wxString oruImpulseResponseFileName(const wxString& path)
{
    wxFileName name(path);
    // Only the part after the last dot counts as the extension, so "cab.v2" becomes "cab.wav". A
    // second pass changes nothing more, which lets OnSaveClick and saveTo each derive the name.
    if (name.GetExt().CmpNoCase("wav") != 0) name.SetExt("wav");
    return name.GetFullPath();
}

bool TweakModuleIR::saveTo(const wxString& path)
{
    const wxString target = oruImpulseResponseFileName(path);
    int frames = 0, channels = 0;
    const oruImpulseCapture capture = captureImpulseResponse(frames, channels);  // before the file is opened
    if (!capture.measured) {
        ORU_LOG(ORU_LOG_ERROR, "No impulse response could be captured for %s", static_cast<const char*>(target.utf8_str()));
        oruMessage(wxOK | wxICON_INFORMATION, "%s", "Could not save file.");
        return false;
    }
    // Only a written file ends the dialog. Both failures show a message and leave it open, so the
    // user can try another name.
    switch (oruWriteImpulseResponse(target.utf8_string(), capture)) {
    case oruIrWriteResult::Written:
        ORU_LOG(ORU_LOG_INFO, "Impulse response of %d frames saved as %s", frames,
                static_cast<const char*>(target.utf8_str()));
        // EndModal is valid only inside a modal loop, and saveTo can also be called without one;
        // the result is true either way.
        if (IsModal()) EndModal(1);
        return true;
    case oruIrWriteResult::CannotCreate:
        oruMessage(wxOK | wxICON_INFORMATION, "%s", "Please provide a filename.");
        return false;
    case oruIrWriteResult::WriteFailed: break;
    }
    oruMessage(wxOK | wxICON_INFORMATION, "%s", "Could not save file.");
    return false;
}

void TweakModuleIR::OnSaveClick(wxCommandEvent&)
{
    // Declared outside the block, because the selector is destroyed at its end, before the
    // overwrite question and the capture begin.
    wxString path;
    {
        oruFileSelector selector(this, kOruFileSelectorId, _("File Selector"), wxDefaultPosition, wxDefaultSize,
                                 kOruFileSelectorStyle);
        wxArrayString extensions;
        extensions.Add("wav");
        selector.setupSave(wxGetHomeDir(), wxString(), extensions, _("Save Impulse Response"));
        selector.ShowModal();
        path = selector.m_sSelectedPath;
    }
    // The result of ShowModal is not used; an empty path is what stands for no choice.
    if (path.empty()) return;
    // The selector asked about the name as typed; a file that takes another name is asked about
    // again, so that nothing is overwritten unasked.
    const wxString target = oruImpulseResponseFileName(path);
    // With "cab.txt" typed and "cab.wav" on disk, the names differ and the question appears; with
    // "cab.wav" typed they are equal and it is skipped. Any answer but Yes returns before the
    // capture.
    if (target != path && wxFileExists(target) &&
        wxMessageBox("Overwrite file?", "File exists", wxYES_NO | wxICON_QUESTION, this) != wxYES)
        return;
    saveTo(path);
}

void TweakModuleIR::OnRefreshClick(wxCommandEvent&) { set(m_pCore); }

// Only the frequency axis changes, so the module is not measured again.
void TweakModuleIR::OnAlinearityScroll(wxScrollEvent&) { oruTweakTool::applyAlinearity(m_pSlider, m_pGraph); }
