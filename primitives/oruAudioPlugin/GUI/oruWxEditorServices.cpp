#include "oruWxEditorServices.h"

#include <wx/gdicmn.h>
#include <wx/settings.h>
#include <wx/thread.h>

#include "oruFileSelector.h"
#include "oruSplash.h"

namespace {

// II_fileSelector over one oruFileSelector dialog, which it owns.
class oruFileSelectorSession : public II_fileSelector {
public:
    explicit oruFileSelectorSession(wxWindow* parent)
        : m_dialog(new oruFileSelector(parent, kOruFileSelectorId, _("File Selector")))
    {
    }
    ~oruFileSelectorSession() override { delete m_dialog; }
    void setupSave(const wxString& root, const wxString& start, const wxArrayString& extensions,
                   const wxString& title) override
    {
        m_dialog->setupSave(root, start, extensions, title);
    }
    void setupOpen(const wxString& root, const wxString& start, const wxArrayString& extensions,
                   const wxString& title) override
    {
        m_dialog->setupOpen(root, start, extensions, title);
    }
    void runModal() override { m_dialog->ShowModal(); }
    wxString getSelectedPath() const override { return m_dialog->m_sSelectedPath; }
    void setDefaultExtension(const wxString& extension) override { m_dialog->setDefaultExtension(extension); }
    void setHideExtension(bool hide) override { m_dialog->m_bHideExtension = hide; }

private:
    oruFileSelector* m_dialog;  // owned; a top-level window, deleted once its modal run is over
};

}  // namespace

bool oruWxEditorServices::presentAbout(wxWindow* parent, const std::vector<wxString>& lines)
{
    oruShowAboutSplash(parent, lines);
    return true;
}

int oruWxEditorServices::getScrollbarWidth()
{
    return wxSystemSettings::GetMetric(wxSYS_VSCROLL_X);
}

int oruWxEditorServices::getPrimaryScreenHeight()
{
    if (!wxIsMainThread()) return 0;
    return wxGetDisplaySize().GetHeight();
}

std::unique_ptr<II_fileSelector> oruWxEditorServices::createFileSelector(wxWindow* parent)
{
    return oruMakeFileSelector(parent);
}

std::unique_ptr<II_fileSelector> oruMakeFileSelector(wxWindow* parent)
{
    return std::make_unique<oruFileSelectorSession>(parent);
}

void oruInstallWxEditorServices()
{
    // One object for the life of the process: engines may call it until the very end.
    static oruWxEditorServices services;
    static const bool installed = (oruInstallEditorServices(&services), true);
    (void)installed;
}
