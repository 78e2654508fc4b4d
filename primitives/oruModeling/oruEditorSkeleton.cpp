/*
 * Builds and ends the circuit editor dialogs in a uniform way. Creation makes the native window
 * first, then the controls, and fits the dialog to them last. The control factories hand back
 * children owned by their wx parent, and the choice helpers check an index before wx sees it. Both
 * ways of ending a dialog run the store step before anything else.
 */
#include "oruEditorSkeleton.h"

#include <algorithm>

#include <wx/button.h>
#include <wx/choice.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/toplevel.h>

#include "II_miscCoreAccess.h"
#include "oruSlider.h"

bool oruEditorCreate(wxDialog* dialog, wxWindow* parent, wxWindowID id, const wxString& caption,
                     const wxPoint& position, const wxSize& size, long style,
                     const std::function<void()>& createControls, bool centre)
{
    dialog->SetExtraStyle(wxWS_EX_BLOCK_EVENTS);
    // The qualified name reaches the base class directly and not the editor's own Create, which
    // itself runs this function.
    dialog->wxDialog::Create(parent, id, caption, position, size, style, "dialog");
    if (createControls) createControls();
    // The hints come from the sizer's contents, so this has to follow createControls, which
    // installs and fills the sizer.
    if (wxSizer* sizer = dialog->GetSizer()) sizer->SetSizeHints(dialog);
    if (centre) dialog->Centre(wxBOTH);
    return true;
}

wxBoxSizer* oruEditorBeginControls(wxDialog* dialog)
{
    auto* column = new wxBoxSizer(wxVERTICAL);
    dialog->SetSizer(column, true);
    return column;
}

oruSlider* oruEditorSlider(wxWindow* parent, wxWindowID id, const wxSize& size, const oruEditorSliderSetup& setup)
{
    auto* slider = new oruSlider(parent, id, wxDefaultPosition, size, wxNO_BORDER, wxDefaultValidator, "control");
    slider->fLog = setup.warp;
    slider->setType(setup.type);
    slider->setSkinDir("skins");
    slider->setValue(setup.value);
    slider->setVertical(setup.vertical);
    slider->setLabel(wxString::FromUTF8(setup.label));
    slider->setMax(setup.max);
    slider->setMin(setup.min);
    slider->setValuePrintf(wxString::FromUTF8(setup.format));
    if (!setup.vertical) {
        // The width stays the caller's; the height is at least what the skin needs for the
        // handle and the label line above it, or the handle is cut off and hard to grab.
        const wxSize needed(size.x, std::max(slider->GetSize().y, slider->preferredSize().y));
        if (needed != slider->GetSize()) {
            slider->SetMinSize(needed);
            slider->SetSize(needed);
        }
    }
    return slider;
}

wxStaticText* oruEditorText(wxWindow* parent, const wxString& label)
{
    return new wxStaticText(parent, wxID_STATIC, wxGetTranslation(label), wxDefaultPosition, wxDefaultSize, 0,
                            "staticText");
}

wxChoice* oruEditorChoice(wxWindow* parent, wxWindowID id, int width, const wxString& toolTip)
{
    auto* choice = new wxChoice(parent, id, wxDefaultPosition, wxSize(width, -1), 0, nullptr, 0, wxDefaultValidator,
                                "choice");
    if (!toolTip.empty()) choice->SetToolTip(wxGetTranslation(toolTip));
    return choice;
}

void oruFitChoiceToEntries(wxChoice* choice)
{
    if (!choice) return;
    // The made width is kept as a lower bound: if it is 150, entries needing 210 give 210, while
    // entries needing 90 leave 150.
    const wxSize made = choice->GetMinSize();
    choice->SetMinSize(wxDefaultSize);
    // Drops the cached best size, which may date from before the entries were added.
    choice->InvalidateBestSize();
    const int needed = choice->GetBestSize().x;
    choice->SetMinSize(wxSize(std::max(made.x, needed), made.y));
    wxWindow* top = wxGetTopLevelParent(choice);
    if (top && top->GetSizer()) {
        // The wider list raises the minimum of the whole sizer, so the window's hints are set
        // again before its children are laid out.
        top->GetSizer()->SetSizeHints(top);
        top->Layout();
    }
}

wxButton* oruEditorDoneButton(wxDialog* dialog, wxWindowID id, const wxString& label)
{
    // An empty label becomes "Done" before translation, so the default is translated too.
    auto* button = new wxButton(dialog, id, wxGetTranslation(label.empty() ? wxString("Done") : label),
                                wxDefaultPosition, wxDefaultSize, 0, wxDefaultValidator, "button");
    button->SetDefault();
    return button;
}

void oruSelectOrNone(wxChoice* choice, int index)
{
    if (!choice) return;
    choice->SetSelection(index >= 0 && index < int(choice->GetCount()) ? index : wxNOT_FOUND);
}

intptr_t oruSelectedClientData(const wxChoice* choice, intptr_t none)
{
    if (!choice) return none;
    // With nothing selected this is wxNOT_FOUND, which is -1 and caught by the test below.
    const int selection = choice->GetSelection();
    if (selection < 0 || selection >= int(choice->GetCount())) return none;
    return reinterpret_cast<intptr_t>(choice->GetClientData(unsigned(selection)));
}

void oruEditorDone(wxDialog* dialog, int code, const std::function<void()>& store)
{
    // Storing comes first so that code resuming after ShowModal finds the record complete.
    if (store) store();
    if (dialog->IsModal()) {
        dialog->EndModal(code);
    } else {
        // EndModal is valid only inside a modal loop. A modeless dialog is hidden instead, which
        // leaves the window object alive for its owner to show again or destroy.
        dialog->SetReturnCode(code);
        dialog->Hide();
    }
}

void oruEditorClose(wxCloseEvent& event, const std::function<void()>& store)
{
    if (store) store();
    event.Skip();
}

oruEditorCoreLock oruEditorLockOf(II_miscCoreAccess* core)
{
    if (!core) return {};
    // The returned function holds the bare pointer, so the core must outlive every copy of it.
    return [core](const std::function<void()>& batch) {
        core->lock();
        batch();
        core->unlock();
        return true;
    };
}

bool oruEditorRunLocked(const oruEditorCoreLock& lock, const std::function<void()>& batch)
{
    // Calling an empty std::function throws, hence the test. A lock may decline to run the batch,
    // and its answer is passed on unchanged.
    if (lock) return lock(batch);
    batch();
    return true;
}
