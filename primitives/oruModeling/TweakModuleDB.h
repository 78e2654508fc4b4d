#pragma once
// TweakModuleDB: the modal editor of one level in dB of a modelled circuit, with the module's
// gains kept in step: the slider is bound to the level in place (-32 .. 32 dB), and every
// movement writes the linear gain into every element of the gain array and its inverse into
// every element of the inverse-gain array (single- or double-precision arrays; either may be
// absent). The audio thread may read those arrays while the user drags: each element is
// written with one relaxed atomic store. Opening clamps the level but writes no gains. The
// dialog keeps the position its caller gives (it is not centred); "Done" ends it with 1.
//
// GUI thread only.
#include <wx/dialog.h>

#include "oruEditorSkeleton.h"

class TweakModuleDB : public wxDialog {
public:
    static constexpr int kLevelId = 10001;
    static constexpr int kDoneId = 10027;

    TweakModuleDB();
    TweakModuleDB(wxWindow* parent, wxWindowID id = wxID_ANY, const wxString& caption = wxString(),
                  const wxPoint& position = wxDefaultPosition, const wxSize& size = kOruEditorRequestedSize,
                  long style = kOruEditorStyle);
    bool Create(wxWindow* parent, wxWindowID id = wxID_ANY, const wxString& caption = wxString(),
                const wxPoint& position = wxDefaultPosition, const wxSize& size = kOruEditorRequestedSize,
                long style = kOruEditorStyle);
    void CreateControls();

    // Binds the slider to the level and keeps the arrays (`count` elements each; all owned by
    // the module and outliving the dialog; any may be null). One form per array precision.
    // Called once.
    void set(float* levelDb, float* gains, float* inverseGains, int count);
    void set(float* levelDb, double* gains, double* inverseGains, int count);

    oruSlider* levelSlider() const { return m_pLevel; }

private:
    void bindLevel(float* levelDb, int count);
    void OnCloseWindow(wxCloseEvent& event);
    void OnLevelScroll(wxScrollEvent& event);
    void OnDoneClick(wxCommandEvent& event);

    float* m_pLevelDb = nullptr;             // the module's level; not owned
    float* m_pGains = nullptr;               // the module's arrays; not owned
    float* m_pInverseGains = nullptr;
    double* m_pGainsDouble = nullptr;
    double* m_pInverseGainsDouble = nullptr;
    int m_count = 0;                         // elements of each array
    oruSlider* m_pLevel = nullptr;           // a child of the dialog

    wxDECLARE_DYNAMIC_CLASS(TweakModuleDB);
    wxDECLARE_EVENT_TABLE();
};
