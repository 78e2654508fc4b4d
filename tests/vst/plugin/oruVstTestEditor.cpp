// The test plug-in's stand-in editor (see oruVstTestEditor.h). Installed while the test plug-in
// loads; the shipped plug-in has none and shows a plain panel instead.
#include "oruVstTestEditor.h"

#include <atomic>
#include <string>

#include <wx/button.h>
#include <wx/dcclient.h>
#include <wx/dialog.h>
#include <wx/event.h>
#include <wx/eventfilter.h>
#include <wx/panel.h>
#include <wx/textctrl.h>
#include <wx/thread.h>

#include "oruVSTWrapper.h"
#include "wxVstEditor.h"

namespace {

using namespace oruVstTestEditor;

wxRect rectOf(const Box& box)
{
    return wxRect(box.x, box.y, box.w, box.h);
}

// The plug-in whose host hears of events processed off the GUI thread: the newest editor's.
std::atomic<oruVSTWrapper*> g_reportTo{nullptr};

// Debug hook: every wx event must be processed on the GUI thread.
class GuiThreadCheck : public wxEventFilter {
public:
    int FilterEvent(wxEvent& event) override
    {
        if (!wxIsMainThread())
            if (oruVSTWrapper* plugin = g_reportTo.load())
                plugin->callHost(audioMasterVendorSpecific, kOffThread, event.GetEventType(), nullptr, 0.0f);
        return Event_Skip;
    }
};

class TestEditor : public wxPanel {
public:
    TestEditor(wxWindow* parent, oruVSTWrapper* plugin) : wxPanel(parent, wxID_ANY), m_plugin(plugin)
    {
        SetBackgroundColour(wxColour((kColour >> 16) & 0xFF, (kColour >> 8) & 0xFF, kColour & 0xFF));
        auto* set = new wxButton(this, wxID_ANY, "Set", rectOf(kSetButton).GetPosition(), rectOf(kSetButton).GetSize());
        auto* dialog = new wxButton(this, wxID_ANY, "Dialog", rectOf(kDialogButton).GetPosition(),
                                    rectOf(kDialogButton).GetSize());
        auto* text = new wxTextCtrl(this, wxID_ANY, "", rectOf(kTextField).GetPosition(), rectOf(kTextField).GetSize());
        set->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
            m_plugin->hostBeginEdit(kParameter);
            m_plugin->setAutomatedFloat(kParameter, kValue, 0.0f, 1.0f);
            m_plugin->hostEndEdit(kParameter);
        });
        dialog->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { runDialog(); });
        text->Bind(wxEVT_TEXT, [this, text](wxCommandEvent&) {
            std::string utf8 = text->GetValue().utf8_string();
            m_plugin->callHost(audioMasterVendorSpecific, kTextChanged, 0, utf8.data(), 0.0f);
        });
        // Clicking anywhere on the panel gives the text field the keyboard.
        Bind(wxEVT_LEFT_DOWN, [text](wxMouseEvent& event) {
            text->SetFocus();
            event.Skip();
        });
        // Every paint is told, and so is every erase of the window it sits in (nothing there
        // is ever seen: the panel covers it).
        Bind(wxEVT_PAINT, [this](wxPaintEvent& event) {
            wxPaintDC dc(this);
            m_plugin->callHost(audioMasterVendorSpecific, kPainted, 0, nullptr, 0.0f);
            event.Skip();
        });
        parent->Bind(wxEVT_ERASE_BACKGROUND, [this](wxEraseEvent& event) {
            m_plugin->callHost(audioMasterVendorSpecific, kWrapperErased, 0, nullptr, 0.0f);
            event.Skip();
        });
        g_reportTo = plugin;
        if (s_check == nullptr) {
            s_check = new GuiThreadCheck;  // process-wide, as wx filters are; never removed
            wxEvtHandler::AddFilter(s_check);
        }
    }
    ~TestEditor() override
    {
        oruVSTWrapper* mine = m_plugin;
        g_reportTo.compare_exchange_strong(mine, nullptr);
    }

private:
    // A modal dialog of the editor: the host is told once it runs, and it ends when the host's
    // answer returns, so the host can close, destroy and reopen the editor meanwhile.
    void runDialog()
    {
        wxDialog dialog(this, wxID_ANY, "Test dialog", wxDefaultPosition, wxSize(200, 100));
        dialog.CallAfter([this, &dialog] {
            m_plugin->callHost(audioMasterVendorSpecific, kModalOpen, 0, nullptr, 0.0f);
            dialog.EndModal(wxID_OK);
        });
        dialog.ShowModal();
    }

    oruVSTWrapper* m_plugin;
    static GuiThreadCheck* s_check;
};

GuiThreadCheck* TestEditor::s_check = nullptr;

wxWindow* makeTestEditor(wxWindow* parent, oruVSTWrapper* plugin)
{
    return new TestEditor(parent, plugin);
}

[[maybe_unused]] const bool g_installed = (oruVstSetStandInEditor(&makeTestEditor), true);

}  // namespace
