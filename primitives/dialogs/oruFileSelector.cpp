/*
 * Runs a modal file chooser whose folder and name rules are plain functions from the rules header.
 * Create builds the controls; setup stores the caller's limits and ends in readDirectory, which
 * reads the current folder into m_listing, and fillList turns that into m_rows and the visible
 * list. Ok and activating a file row meet in acceptChoice, which fills m_sSelectedPath, and
 * endWith then closes the dialog. Create has to come before setup, because setup writes to the
 * child controls. Accepting and cancelling both end with code 0, so a caller tells them apart by
 * m_sSelectedPath.
 */
#include "oruFileSelector.h"

#include <wx/button.h>
#include <wx/filefn.h>
#include <wx/image.h>
#include <wx/listctrl.h>
#include <wx/msgdlg.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "oruBitmapGui.h"
#include "oruDirectories.h"
#include "oruPushButton.h"

namespace {

constexpr int kIconSize = 18;

// One icon of the list: the skin's picture centred on an 18 x 18 transparent square (the
// skin may draw it smaller), or that square alone when the picture is missing.
wxBitmap listIcon(const oruBitmap* source)
{
    wxImage image(kIconSize, kIconSize);
    image.SetAlpha();
    // SetAlpha without data leaves the new alpha channel unfilled; zero makes the whole square
    // transparent, so the margin around a small picture stays invisible.
    memset(image.GetAlpha(), 0, kIconSize * kIconSize);
    if (source && source->IsOk()) {
        wxImage picture;
        oruBitmapToImage(*source, picture);
        // Both sides are forced to 18, so the proportions may change: 36 x 20 becomes 18 x 18. A
        // smaller picture keeps its size; one of 12 x 12 is pasted at (18 - 12) / 2 = 3.
        if (picture.GetWidth() > kIconSize || picture.GetHeight() > kIconSize)
            picture.Rescale(kIconSize, kIconSize, wxIMAGE_QUALITY_HIGH);
        image.Paste(picture, (kIconSize - picture.GetWidth()) / 2, (kIconSize - picture.GetHeight()) / 2,
                    wxIMAGE_ALPHA_BLEND_COMPOSE);
    }
    return wxBitmap(image);
}

// A skinned navigation button as its resource handler would make it.
oruPushButton* navigationButton(wxWindow* parent, int id, int type, const wxString& tip)
{
    auto* button = new oruPushButton(parent, id, wxDefaultPosition, wxDefaultSize, wxNO_BORDER, wxDefaultValidator,
                                     "control");
    button->Group = 0;
    button->HOVERING_SQUARE = true;
    button->STICKY = true;
    button->midiAware = false;
    button->setSkinDir("skins");
    button->setType(type);
    button->setTipText(tip, false);
    return button;
}

}  // namespace

wxIMPLEMENT_DYNAMIC_CLASS(oruFileSelector, wxDialog);

wxBEGIN_EVENT_TABLE(oruFileSelector, wxDialog)
    EVT_TEXT(kOruFileSelectorNameId, oruFileSelector::OnNameChanged)
    EVT_BUTTON(kOruFileSelectorOkId, oruFileSelector::OnOkClick)
    EVT_BUTTON(kOruFileSelectorUpId, oruFileSelector::OnUpClick)
    EVT_BUTTON(kOruFileSelectorRootId, oruFileSelector::OnRootClick)
    EVT_BUTTON(kOruFileSelectorCancelId, oruFileSelector::OnCancelClick)
    EVT_LIST_ITEM_SELECTED(kOruFileSelectorListId, oruFileSelector::OnItemSelected)
    EVT_LIST_ITEM_ACTIVATED(kOruFileSelectorListId, oruFileSelector::OnItemActivated)
wxEND_EVENT_TABLE()

oruFileSelector::oruFileSelector() { init(); }

oruFileSelector::oruFileSelector(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos,
                                 const wxSize& size, long style)
{
    init();
    Create(parent, id, title, pos, size, style);
}

oruFileSelector::~oruFileSelector()
{
    // m_images is a member and dies before the base class destroys the child windows, and
    // SetImageList takes no ownership, so the list must let go of it here. m_pList is null when
    // Create never ran or failed.
    if (m_pList) m_pList->SetImageList(nullptr, wxIMAGE_LIST_SMALL);
}

void oruFileSelector::init()
{
    m_bHideExtension = false;
    m_bSuppressFilter = false;
    m_bOpenMode = true;
}

bool oruFileSelector::Create(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos,
                             const wxSize& size, long style)
{
    SetExtraStyle(wxWS_EX_BLOCK_EVENTS);
    if (!wxDialog::Create(parent, id, title, pos, size, style, "dialog")) return false;
    CreateControls();
    Centre(wxBOTH);
    m_bSuppressFilter = false;
    if (GetSizer()) GetSizer()->SetSizeHints(this);
    // SetSizeHints has just resized the dialog to fit its sizer, so the first centring no longer
    // holds.
    Centre(wxBOTH);
    return true;
}

void oruFileSelector::CreateControls()
{
    auto* outer = new wxBoxSizer(wxVERTICAL);
    SetSizer(outer);
    auto* middle = new wxBoxSizer(wxVERTICAL);
    outer->Add(middle, 1, wxEXPAND | wxALL, 0);
    auto* inner = new wxBoxSizer(wxVERTICAL);
    middle->Add(inner, 0, wxEXPAND | wxALL, 0);
    // Three columns, filled in the order of the Add calls: label, name field and Ok form the first
    // row; navigation buttons, description and Cancel the second.
    auto* grid = new wxFlexGridSizer(3, 0, 0);
    inner->Add(grid, 0, wxEXPAND | wxALL, 0);

    grid->Add(new wxStaticText(this, wxID_STATIC, _("File name:")), 0, wxALL | wxALIGN_CENTER, 5);
    m_pNameText = new wxTextCtrl(this, kOruFileSelectorNameId, wxEmptyString, wxDefaultPosition, wxSize(300, -1), 0,
                                 wxDefaultValidator, "text");
    grid->Add(m_pNameText, 0, wxEXPAND | wxALIGN_CENTER_VERTICAL | wxALL, 5);
    m_pOkButton = new wxButton(this, kOruFileSelectorOkId, _("Ok"));
    m_pOkButton->SetDefault();
    grid->Add(m_pOkButton, 0, wxALL | wxALIGN_CENTER, 5);

    auto* navigation = new wxBoxSizer(wxHORIZONTAL);
    grid->Add(navigation, 0, wxALL | wxALIGN_CENTER, 0);
    m_pUpButton = navigationButton(this, kOruFileSelectorUpId, 300, "Up one level");
    navigation->Add(m_pUpButton, 0, wxALL, 5);
    m_pRootButton = navigationButton(this, kOruFileSelectorRootId, 301, "Go to allowed root level of this file selector");
    navigation->Add(m_pRootButton, 0, wxALL, 5);
    m_pDescription = new wxStaticText(this, wxID_STATIC, _("Wildcard"));
    grid->Add(m_pDescription, 0, wxALL | wxALIGN_RIGHT | wxALIGN_CENTER_VERTICAL, 5);
    m_pCancelButton = new wxButton(this, kOruFileSelectorCancelId, _("Cancel"));
    grid->Add(m_pCancelButton, 0, wxALL | wxALIGN_CENTER, 5);
    // Escape cancels: without this the toolkit looks for a wxID_CANCEL button and finds none.
    SetEscapeId(kOruFileSelectorCancelId);

    m_pList = new wxListCtrl(this, kOruFileSelectorListId, wxDefaultPosition, wxSize(-1, 200),
                             wxLC_LIST | wxLC_SINGLE_SEL, wxDefaultValidator, "listCtrl");
    inner->Add(m_pList, 0, wxEXPAND | wxALL, 5);

    // The order is the image index: fillList passes row.icon straight to the list, so it must
    // agree with the kOruIcon constants. listIcon returns a blank square for a missing picture, so
    // later indices do not shift.
    const char* iconFiles[3] = {"generic_folder.png", "generic_file.png", "filtered_file.png"};
    m_images = std::make_unique<wxImageList>(kIconSize, kIconSize, false);
    for (int i = 0; i < 3; ++i) {
        m_icons[i] = oruLoadBitmap(oruGetDataRoot() + "/skins/" + iconFiles[i], wxBITMAP_TYPE_ANY);
        m_images->Add(listIcon(m_icons[i].get()));
    }
    m_pList->SetImageList(m_images.get(), wxIMAGE_LIST_SMALL);
    // Create resets the flag, so a caller has to set it after Create and before setup, which reads
    // it.
    m_bHideExtension = false;
    m_sDefaultExtension.clear();
}

void oruFileSelector::setupOpen(const wxString& root, const wxString& start, const wxArrayString& extensions,
                                const wxString& title)
{
    setup(root, start, extensions, title, true);
}

void oruFileSelector::setupSave(const wxString& root, const wxString& start, const wxArrayString& extensions,
                                const wxString& title)
{
    setup(root, start, extensions, title, false);
}

void oruFileSelector::setup(const wxString& root, const wxString& start, const wxArrayString& extensions,
                            const wxString& title, bool openMode)
{
    m_sLastDirectory = start;
    m_sRootDirectory = root;
    // Never shown above the root, whatever the caller remembered.
    m_sCurrentDirectory = oruFirstFolder(root, start);
    m_aExtensions = extensions;
    m_sTitle = title;
    SetTitle(title);
    m_bOpenMode = openMode;
    // This and the description depend on m_bHideExtension; readDirectory needs the root, the
    // extensions and the hidden extension in place, so it comes last.
    m_sDefaultExtension = oruHiddenExtension(extensions, m_bHideExtension);
    m_pDescription->SetLabel(oruFileSelectorDescription(extensions, m_bHideExtension));
    readDirectory();
}

wxString oruFileSelector::descriptionText() const
{
    return m_pDescription ? m_pDescription->GetLabel() : wxString();
}

void oruFileSelector::readDirectory()
{
    // Checked again on each read, since navigation changes the folder too. With an empty root the
    // test fails, the current folder becomes empty as well and so does the listing.
    if (!oruIsInsideRoot(m_sCurrentDirectory, m_sRootDirectory)) m_sCurrentDirectory = m_sRootDirectory;
    m_listing = oruReadFolder(m_sCurrentDirectory, m_aExtensions);
    // The list starts unfiltered even when the name field still holds text.
    fillList(wxString());
    m_sLastDirectory = m_sCurrentDirectory;
}

void oruFileSelector::fillList(const wxString& filter)
{
    // List row n and m_rows[n] must stay the same entry, because the selection handlers index
    // m_rows with the list's row number. Folders come first and are not filtered, so a row below
    // m_listing.folders.size() is a folder.
    m_rows = oruFileRows(m_listing, filter, m_sDefaultExtension);
    m_pList->Freeze();
    m_pList->DeleteAllItems();
    long at = 0;
    for (const oruFileRow& row : m_rows) m_pList->InsertItem(at++, row.label, row.icon);
    m_pList->Thaw();
}

void oruFileSelector::endWith(int code)
{
    // EndModal is valid only while a modal loop runs; otherwise just the return code is stored.
    if (IsModal())
        EndModal(code);
    else
        SetReturnCode(code);
}

bool oruFileSelector::acceptChoice(const wxString& fileName)
{
    // A typed name is a plain name in the current folder: no separator, no "." or "..".
    const wxString name = oruWithDefaultExtension(fileName, m_sAddedExtension);
    // The raw name is tested, not the completed one: with the added extension ".txt" an empty name
    // would become ".txt" and ".." would become "...txt", and both would pass as plain.
    const bool plain = oruIsPlainFileName(fileName);
    m_sSelectedPath = plain ? oruJoinFolder(m_sCurrentDirectory, name) : wxString();
    const bool exists = plain && wxFileExists(m_sSelectedPath);
    if (m_bOpenMode) {
        if (exists) return true;
        // The flag must be down before SetValue, or OnNameChanged would swallow the event and
        // leave the old filtered list.
        m_bSuppressFilter = false;
        m_pNameText->SetValue(wxEmptyString);  // emits the text event: the list shows all files again
        m_sSelectedPath.clear();
        return false;
    }
    if (!plain) return false;
    if (!exists) return true;
    // Only Yes replaces the file: Escape or closing the box (Cancel) keeps it.
    if (wxMessageBox("Overwrite file?", "File exists", wxYES_NO | wxICON_QUESTION, nullptr) == wxYES) return true;
    // The path was stored before the question, so a refusal has to empty it again; otherwise the
    // caller would read a declined file as chosen.
    m_sSelectedPath.clear();
    return false;
}

bool oruFileSelector::chooseTyped(const wxString& name)
{
    if (!acceptChoice(oruChosenFileName(name, m_sDefaultExtension))) return false;
    endWith(0);
    return true;
}

void oruFileSelector::activateRow(long row)
{
    if (row < 0 || row >= long(m_rows.size())) return;
    if (row < long(m_listing.folders.size())) {
        // Folder labels are the real names, as the hidden extension is replaced in file labels
        // alone, so the label can be joined directly.
        const wxString next = oruJoinFolder(m_sCurrentDirectory, m_rows[size_t(row)].label);
        // A folder that leads out of the root (a link) is not entered.
        if (!oruIsInsideRoot(next, m_sRootDirectory)) return;
        m_sCurrentDirectory = next;
        readDirectory();
        return;
    }
    // A file label may have lost its extension: with ".txt" hidden, "a.txt" is shown as "a" and
    // two spaces, and oruChosenFileName turns it back.
    if (acceptChoice(oruChosenFileName(m_rows[size_t(row)].label, m_sDefaultExtension))) endWith(0);
}

void oruFileSelector::goUp()
{
    m_sCurrentDirectory = oruFolderUp(m_sCurrentDirectory, m_sRootDirectory);
    readDirectory();
}

void oruFileSelector::goToRoot()
{
    m_sCurrentDirectory = m_sRootDirectory;
    readDirectory();
}

void oruFileSelector::OnNameChanged(wxCommandEvent&)
{
    // Without the flag, selecting a row would refill the list from its own label and lose the
    // selection that a double click needs. It is cleared after one event, so the next typed
    // character filters again.
    if (!m_bSuppressFilter) fillList(m_pNameText->GetValue());
    m_bSuppressFilter = false;
}

void oruFileSelector::OnOkClick(wxCommandEvent&) { chooseTyped(m_pNameText->GetValue()); }

void oruFileSelector::OnUpClick(wxCommandEvent&) { goUp(); }

void oruFileSelector::OnRootClick(wxCommandEvent&) { goToRoot(); }

void oruFileSelector::OnCancelClick(wxCommandEvent&)
{
    m_sSelectedPath.clear();
    endWith(0);
}

void oruFileSelector::OnItemSelected(wxListEvent&)
{
    const long row = m_pList->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED);
    if (row < 0 || row >= long(m_rows.size())) return;
    m_bSuppressFilter = true;
    // A folder empties the field, so Ok cannot accept it; folders are entered by activation. The
    // flag is set first because SetValue sends its text event before returning.
    m_pNameText->SetValue(row < long(m_listing.folders.size()) ? wxString() : m_rows[size_t(row)].label);
}

void oruFileSelector::OnItemActivated(wxListEvent&)
{
    // With nothing selected GetNextItem gives -1, which activateRow ignores.
    activateRow(m_pList->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED));
}
