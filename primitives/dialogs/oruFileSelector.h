#pragma once
// oruFileSelector: the program's own modal file chooser. Browsing is confined to a root
// folder; only files ending in one of the caller's extensions are listed; typing in the name
// field filters the list by substring; one extension can be hidden in the list (shown as two
// spaces) and is restored on acceptance; in save mode an existing file is only taken after
// "Overwrite file?" was answered Yes. The rules live in oruFileSelectorRules.h.
//
// Use: construct (id 10000, title _("File Selector"), style kOruFileSelectorStyle), set
// m_bHideExtension and/or setDefaultExtension when wanted, call setupOpen or setupSave, run
// ShowModal, then read m_sSelectedPath (empty: nothing chosen) and m_sLastDirectory (the
// folder shown last, the start folder of the next use).
//
// A default extension is added to the chosen name (unless it ends in it) before the file's
// existence is checked, so the overwrite question is asked about the file really written.
//
// GUI thread only.
#include <wx/dialog.h>
#include <wx/imaglist.h>

#include <memory>
#include <vector>

#include "oruFileSelectorRules.h"

class wxButton;
class wxListCtrl;
class wxListEvent;
class wxStaticText;
class wxTextCtrl;
class oruBitmap;
class oruPushButton;

// Window ids of the dialog and its children.
enum : int {
    kOruFileSelectorId = 10000,
    kOruFileSelectorNameId = 10001,
    kOruFileSelectorListId = 10002,
    kOruFileSelectorOkId = 10003,
    kOruFileSelectorCancelId = 10004,
    kOruFileSelectorUpId = 10005,
    kOruFileSelectorRootId = 10006,
};
// Caption, system menu, close box and tab traversal.
inline constexpr long kOruFileSelectorStyle = wxCAPTION | wxTAB_TRAVERSAL | wxCLOSE_BOX | wxSYSTEM_MENU;

class oruFileSelector : public wxDialog {
public:
    oruFileSelector();
    oruFileSelector(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos = wxDefaultPosition,
                    const wxSize& size = wxDefaultSize, long style = kOruFileSelectorStyle);
    ~oruFileSelector() override;

    bool Create(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos = wxDefaultPosition,
                const wxSize& size = wxDefaultSize, long style = kOruFileSelectorStyle);

    // Choosing an existing file.
    void setupOpen(const wxString& root, const wxString& start, const wxArrayString& extensions, const wxString& title);
    // Choosing a file to write; an existing one needs consent.
    void setupSave(const wxString& root, const wxString& start, const wxArrayString& extensions, const wxString& title);
    void setup(const wxString& root, const wxString& start, const wxArrayString& extensions, const wxString& title,
               bool openMode);
    // The extension (with or without its dot) added to a chosen name that lacks it; empty:
    // none. Set before the modal run.
    void setDefaultExtension(const wxString& extension) { m_sAddedExtension = extension; }

    // ---- For callers and tests: what the dialog shows.
    const wxString& currentDirectory() const { return m_sCurrentDirectory; }
    const std::vector<oruFileRow>& rows() const { return m_rows; }
    wxTextCtrl* nameField() const { return m_pNameText; }
    wxListCtrl* listControl() const { return m_pList; }
    wxString descriptionText() const;
    // Runs the acceptance of `name` as typed in the name field (the Ok button's road); true
    // when the dialog accepted it and ended its modal loop (or would have, when not modal).
    bool chooseTyped(const wxString& name);
    // Activates row `row` (a double click's road).
    void activateRow(long row);
    void goUp();
    void goToRoot();

    wxString m_sLastDirectory;   // start folder on entry; the folder listed last afterwards
    wxString m_sSelectedPath;    // the accepted file's full path; empty: nothing accepted
    bool m_bHideExtension = false;  // set before setup: hide the first extension in the list

private:
    void init();
    void CreateControls();
    void readDirectory();
    void fillList(const wxString& filter);
    bool acceptChoice(const wxString& fileName);
    void endWith(int code);

    void OnNameChanged(wxCommandEvent& event);
    void OnOkClick(wxCommandEvent& event);
    void OnUpClick(wxCommandEvent& event);
    void OnRootClick(wxCommandEvent& event);
    void OnCancelClick(wxCommandEvent& event);
    void OnItemSelected(wxListEvent& event);
    void OnItemActivated(wxListEvent& event);

    wxTextCtrl* m_pNameText = nullptr;        // the file name field
    wxButton* m_pOkButton = nullptr;          // accept
    wxStaticText* m_pDescription = nullptr;   // which files are shown
    wxButton* m_pCancelButton = nullptr;      // cancel
    wxListCtrl* m_pList = nullptr;            // folders and files
    oruPushButton* m_pUpButton = nullptr;     // one level up (skinned)
    oruPushButton* m_pRootButton = nullptr;   // to the root (skinned)
    wxString m_sRootDirectory;                // the user cannot go above it
    wxString m_sCurrentDirectory;             // the folder shown
    wxArrayString m_aExtensions;              // accepted extensions; empty: all files
    wxString m_sTitle;                        // window title of the setup
    wxString m_sDefaultExtension;             // while hiding: the hidden extension with its dot
    wxString m_sAddedExtension;               // added to a chosen name that lacks it; empty: none
    bool m_bOpenMode = true;                  // open (must exist) or save (overwrite needs consent)
    std::unique_ptr<wxImageList> m_images;    // folder, file, filtered file (18 x 18)
    std::unique_ptr<oruBitmap> m_icons[3];    // the icons' sources
    oruFolderListing m_listing;               // the current folder's entries
    std::vector<oruFileRow> m_rows;           // the rows the list shows
    bool m_bSuppressFilter = false;           // the dialog writes the name field itself

    wxDECLARE_DYNAMIC_CLASS(oruFileSelector);
    wxDECLARE_EVENT_TABLE();
};
