#pragma once
// chooseModuleDialog: the modal dialog in which the user picks a module type to insert or to
// put in place of a module. A row of category tabs (skinned push buttons with captions) over a
// scrolled one-column list of the types of the selected category, each with its logo, its
// display name, its description and a "Select" button. It knows nothing of the chain or the
// engine: the caller hands it the category list and a copy of the registry and reads back the
// index of the chosen type (m_iChosenModule, -1 when none) after the modal loop.
//
// Skin data (data root + "/skins/"): tab faces pushbutton_off_N.png / pushbutton_on_N.png
// (N the category's image index), "<type>_logo.jpg" (else "no_logo.jpg"), and the description
// file "<type>.ini" with the keys "Module name" and "Description". A missing description file
// asks the default web browser (through the replaceable opener) for the support page of it.
//
// Window ids: the scrolled list 10019, "Select" of list index k 20000 + k, the tab of category
// id c 21000 + c. The selected category is process-wide and outlives the dialog.
// GUI thread only.
#include <cstdint>
#include <functional>
#include <vector>

#include <wx/dialog.h>

#include "oruModuleRegistry.h"

class wxBoxSizer;
class wxPanel;
class wxScrolledWindow;

class chooseModuleDialog : public wxDialog {
public:
    // Opens a web page; true when a browser took it.
    typedef std::function<bool(const wxString& url)> UrlOpener;

    chooseModuleDialog();
    chooseModuleDialog(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos = wxDefaultPosition,
                       const wxSize& size = wxSize(-1, 512), long style = wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX);

    bool Create(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos = wxDefaultPosition,
                const wxSize& size = wxSize(-1, 512), long style = wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX);
    // The fixed layout: tab row, scrolled list window, a 400-pixel spacer.
    void CreateControls();
    // Copies both lists, builds the tabs and the first list; `initial` -1 keeps the category
    // shown last. Call once, before the modal loop.
    void setModuleList(const std::vector<orucModuleCategory>& categories, const std::vector<MODULE_CORE_INFO>& modules,
                       int initial);
    // Presses the category's tab (silently) and rebuilds the list.
    void selectCategory(int category);
    // Rebuilds the list of the current category, frozen, scrolled to the top.
    void PopulateScrollWindow();
    // The entry panel of module list index k, or null when that type is not offered.
    wxPanel* addModuleEntry(wxWindow* listPanel, int k);

    void OnModuleButton(wxCommandEvent& event);
    void OnCategoryButton(wxCommandEvent& event);

    // The modal loop (ShowModal), or what a test runs in its place while set: the runner
    // gets the dialog, its list built, and may press a tab or a "Select" button. An empty
    // function restores the modal loop.
    void runModal();
    typedef std::function<void(chooseModuleDialog&)> ModalRunner;
    static void setModalRunnerForTesting(ModalRunner runner);

    // The page the support site shows for a missing description file of `typeName`.
    static wxString supportPageAddress(const wxString& typeName);
    // Replaces the opener of web pages (null: the default browser); returns the previous.
    static UrlOpener setUrlOpener(UrlOpener opener);
    // The support site's base address, ending in "/" (a setting of the program).
    static void setSupportSite(const wxString& base);
    static wxString getSupportSite();
    // "(R)", "(C)" and "(TM)" as the characters they stand for.
    static wxString replaceMarks(const wxString& text);

    int32_t m_iChosenModule = -1;             // list index of the chosen type, -1 none
    static int32_t s_iCurrentCategory;        // category id listed; process-wide, 0 at start

    // For tests: the current list panel (null before the first build).
    wxPanel* listPanel() const { return m_pListPanel; }

private:
    wxPanel* m_pListPanel = nullptr;          // holds the current list; rebuilt at every change
    bool m_bCentred = false;                  // centred on the screen after the first list
    std::vector<orucModuleCategory> m_categories;  // the tabs, in order
    std::vector<MODULE_CORE_INFO> m_modules;       // the listed types; an index is the result
    wxBoxSizer* m_pTabRow = nullptr;          // one column per category, owned by the sizer
    wxScrolledWindow* m_pScrolled = nullptr;  // holds the list panel

    wxDECLARE_DYNAMIC_CLASS(chooseModuleDialog);
    wxDECLARE_EVENT_TABLE();
};
