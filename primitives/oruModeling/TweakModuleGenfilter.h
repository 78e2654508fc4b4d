#pragma once
// TweakModuleGenfilter: the modal editor of one generic filter band, as the equaliser's and
// the reverb's panels open it. This is its stand-in until the filter editor itself is built:
// a small dialog that shows the band it was bound to (frequency, gain, Q, level, type) and
// records every binding, so the panels' tweak buttons can be checked end to end. A module
// binds it through its setupFilterEditor (the settings record and the live filters, in place).
//
// Threads: GUI thread.
#include <vector>

#include <wx/dialog.h>

#include "II_tweakModuleDialog.h"

class wxStaticText;

class TweakModuleGenfilter : public wxDialog, public II_tweakModuleGenfilter {
public:
    TweakModuleGenfilter(wxWindow* parent, wxWindowID id, const wxString& caption,
                         const wxPoint& position = wxDefaultPosition, const wxSize& size = wxSize(400, 300),
                         long style = wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX | wxRESIZE_BORDER);
    ~TweakModuleGenfilter() override;

    void set(orucFilterSettings* settings, orucGenfilter<float, 0>* filter, int count, int options) override;
    void set(orucFilterSettings* settings, orucGenfilter<double, 1>* filter, int count, int options) override;

    // One binding, as recorded for every editor of the process.
    struct Binding {
        wxString caption;                              // the dialog's caption
        orucFilterSettings* settings = nullptr;        // the band's record, edited in place
        orucGenfilter<float, 0>* floatFilter = nullptr;
        orucGenfilter<double, 1>* doubleFilter = nullptr;
        int count = 0;                                 // filter objects from the one given
        int options = 0;                               // bits 0-4 disable controls, 16-20 mark them
    };
    // Every binding since the last clear, oldest first.
    static std::vector<Binding>& bindings();
    orucFilterSettings* boundSettings() const { return m_pSettings; }

private:
    void record(orucFilterSettings* settings, orucGenfilter<float, 0>* f, orucGenfilter<double, 1>* d, int count,
                int options);
    void showBand();

    orucFilterSettings* m_pSettings = nullptr;  // the band's record; the module's
    wxStaticText* m_pText = nullptr;            // the band's values; a child
};
