#pragma once
// TweakModuleCabinetBox: the modal editor of a cabinet box's inner size. Three sliders show
// width, height and depth in inches (of 2.56 cm); they are bound to the dialog's own inch
// values, and only "Done" writes them into the record, in metres. The close box writes
// nothing. The editor traces its operations and the size before and after editing.
//
// Threads: GUI thread.
#include <wx/dialog.h>

#include "oruEditorSkeleton.h"

class oruSlider;
struct orucCabinetBoxSettings;

class TweakModuleCabinetBox : public wxDialog {
public:
    TweakModuleCabinetBox() = default;
    TweakModuleCabinetBox(wxWindow* parent, wxWindowID id, const wxString& caption,
                          const wxPoint& position = wxDefaultPosition, const wxSize& size = kOruEditorRequestedSize,
                          long style = wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER);

    bool Create(wxWindow* parent, wxWindowID id, const wxString& caption, const wxPoint& position = wxDefaultPosition,
                const wxSize& size = kOruEditorRequestedSize, long style = wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER);
    void CreateControls();

    // Binds the record and shows its size in inches, clamped into the slider ranges.
    void setStruct(orucCabinetBoxSettings* settings);

    // The controls, for tests.
    oruSlider* widthSlider() const { return m_pWidthSlider; }
    oruSlider* heightSlider() const { return m_pHeightSlider; }
    oruSlider* depthSlider() const { return m_pDepthSlider; }
    orucCabinetBoxSettings* settings() const { return m_pSettings; }

    static constexpr int kWidthId = 10000;
    static constexpr int kHeightId = 10001;
    static constexpr int kDepthId = 10002;
    static constexpr int kDoneId = 10027;

private:
    void OnSDoneClick(wxCommandEvent& event);
    void OnCloseWindow(wxCloseEvent& event);

    orucCabinetBoxSettings* m_pSettings = nullptr;  // the module's record; not owned
    float m_fDepth = 0.0f;                          // inches, bound to the depth slider
    float m_fHeight = 0.0f;
    float m_fWidth = 0.0f;
    oruSlider* m_pWidthSlider = nullptr;  // controls: children of the dialog
    oruSlider* m_pHeightSlider = nullptr;
    oruSlider* m_pDepthSlider = nullptr;

    wxDECLARE_DYNAMIC_CLASS(TweakModuleCabinetBox);
    wxDECLARE_EVENT_TABLE();
};
