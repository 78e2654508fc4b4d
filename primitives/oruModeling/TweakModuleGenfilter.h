#pragma once
// TweakModuleGenfilter: the modal editor of one generic filter band. It edits an
// orucFilterSettings record in place (type list and four sliders bound to its fields) and
// passes every change at once to the `count` running filters the caller handed over, so the
// change is heard while the dialog is open. The tweak dialog opens it for its filter items;
// the equaliser's and the reverb's panels open it for a band through their module, whose
// setupFilterEditor calls set.
//
// The caller's flags: bits 0..4 disable the frequency, band gain, Q and overall gain sliders
// and the type list; bits 16..20 mark the same rows " *" in dark red with the footnote
// "* Through controller".
//
// The filters run on the audio thread: every batch of setter calls runs under the lock given
// by setCoreLock (the engine's chain lock while the module is still in the chain); a batch the
// lock refuses (the module left the chain) changes the record only.
//
// Threads: GUI thread.
#include <wx/dialog.h>

#include "II_tweakModuleDialog.h"
#include "oruEditorRules.h"
#include "oruEditorSkeleton.h"

class oruSlider;
class wxChoice;
class wxScrollEvent;
class wxStaticText;

class TweakModuleGenfilter : public wxDialog, public II_tweakModuleGenfilter {
public:
    TweakModuleGenfilter() = default;
    TweakModuleGenfilter(wxWindow* parent, wxWindowID id, const wxString& caption,
                         const wxPoint& position = wxDefaultPosition, const wxSize& size = kOruEditorRequestedSize,
                         long style = kOruEditorStyle);
    ~TweakModuleGenfilter() override;

    bool Create(wxWindow* parent, wxWindowID id, const wxString& caption, const wxPoint& position = wxDefaultPosition,
                const wxSize& size = kOruEditorRequestedSize, long style = kOruEditorStyle);
    void CreateControls();

    // Binds the record and `count` consecutive filters of one precision (the other pointer
    // becomes null) and shows the record: fields cleaned, clamped into the slider ranges and
    // written back; flags applied. Called once, before the modal loop.
    void set(orucFilterSettings* settings, orucGenfilter<float, 0>* filters, int count, int flags) override;
    void set(orucFilterSettings* settings, orucGenfilter<double, 1>* filters, int count, int flags) override;
    // The lock the setter batches run under (see the header comment). Without one they run
    // directly, for filters that no chain runs.
    void setCoreLock(oruEditorCoreLock lock) { m_lock = std::move(lock); }

    // The controls and bindings, for the owner and for tests.
    oruSlider* slider(oruFilterRow row) const;  // null for the type row
    wxChoice* typeList() const { return m_pTypeList; }
    wxStaticText* marker(oruFilterRow row) const { return m_pMarker[int(row)]; }
    wxStaticText* footnote() const { return m_pFootnote; }
    orucFilterSettings* settings() const { return m_pSettings; }
    orucGenfilter<float, 0>* floatFilters() const { return m_pFloatFilters; }
    orucGenfilter<double, 1>* doubleFilters() const { return m_pDoubleFilters; }
    int count() const { return m_count; }
    int flags() const { return m_flags; }

    // Window ids.
    static constexpr int kTypeListId = 10025;
    static constexpr int kFrequencyId = 10128;
    static constexpr int kBandGainId = 10000;
    static constexpr int kQId = 10001;
    static constexpr int kOverallGainId = 10002;
    static constexpr int kDoneId = 10027;

private:
    void refresh();
    void markThroughController(wxStaticText* marker);
    // Calls `apply` on each of the `count` filters of the bound precision, as one batch under
    // the lock.
    template <class Apply>
    void forEachFilter(Apply apply);

    void OnCloseWindow(wxCloseEvent& event);
    void OnTypeSelected(wxCommandEvent& event);
    void OnFrequencyScroll(wxScrollEvent& event);
    void OnBandGainScroll(wxScrollEvent& event);
    void OnQScroll(wxScrollEvent& event);
    void OnOverallGainScroll(wxScrollEvent& event);
    void OnDoneClick(wxCommandEvent& event);

    orucFilterSettings* m_pSettings = nullptr;          // the band's record; the module's
    orucGenfilter<float, 0>* m_pFloatFilters = nullptr;  // the module's; not owned
    orucGenfilter<double, 1>* m_pDoubleFilters = nullptr;
    int m_count = 0;
    int m_flags = 0;
    oruEditorCoreLock m_lock;
    wxChoice* m_pTypeList = nullptr;  // controls: children of the dialog
    oruSlider* m_pSlider[4] = {};     // by oruFilterRow
    wxStaticText* m_pMarker[kOruFilterRows] = {};
    wxStaticText* m_pFootnote = nullptr;

    wxDECLARE_DYNAMIC_CLASS(TweakModuleGenfilter);
    wxDECLARE_EVENT_TABLE();
};
