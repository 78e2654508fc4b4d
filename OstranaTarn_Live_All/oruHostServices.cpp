#include "oruHostServices.h"

#include <wx/mimetype.h>
#include <wx/settings.h>
#include <wx/utils.h>

#include "TarnixNative.h"
#include "oruMessageGui.h"
#include "oruSplash.h"

namespace {

oruDocumentOpener g_opener;

int scrollbarWidth()
{
    return wxSystemSettings::GetMetric(wxSYS_VSCROLL_X);
}

}  // namespace

void oruInstallHostGuiServices()
{
    oruMessageGuiInstall();
    oruInstallWxAssertLogging();
    oruSetAboutPresenter(&oruShowAboutSplash);
    oruSetScrollbarWidthQuery(&scrollbarWidth);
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
