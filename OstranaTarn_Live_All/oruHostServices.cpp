#include "oruHostServices.h"

#include <wx/mimetype.h>
#include <wx/utils.h>

#include "oruMessageGui.h"
#include "TarnixGUI.h"
#include "oruWxEditorServices.h"

namespace {

oruDocumentOpener g_opener;

}  // namespace

void oruInstallHostGuiServices()
{
    oruMessageGuiInstall();
    oruInstallWxAssertLogging();
    oruInstallWxEditorServices();
    oruInstallTarnelGUI();
}

void oruSetDocumentOpener(const oruDocumentOpener& opener)
{
    g_opener = opener;
}

bool oruOpenDocument(const wxString& path)
{
    if (g_opener.openFile) return g_opener.openFile(path);
    // The path travels as one argument to the desktop's opener, not through a shell.
    return wxLaunchDefaultApplication(path);
}

bool oruOpenWebPage(const wxString& url)
{
    if (g_opener.openUrl) return g_opener.openUrl(url);
    return wxLaunchDefaultBrowser(url);
}
