#include "oruHostServices.h"

#include <wx/filefn.h>
#include <wx/mimetype.h>
#include <wx/utils.h>

#include "oruGenericGUI.h"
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
    // The editor's first opening finds its text atlases and pictures made meanwhile.
    oruPrepareEditorOpening();
}

void oruSetDocumentOpener(const oruDocumentOpener& opener)
{
    g_opener = opener;
}

namespace {

// The desktop's opener, xdg-open, when it is on the PATH; empty otherwise.
wxString findDesktopOpener()
{
    wxString pathList, found;
    wxGetEnv("PATH", &pathList);
    return wxFindFileInPath(&found, pathList, "xdg-open") ? found : wxString();
}

// Whether the desktop names an application for PDF files (xdg-mime answers with its entry).
bool desktopHasPdfViewer()
{
    wxArrayString output, errors;
    // A fixed command line: nothing of the user's reaches it.
    if (wxExecute("xdg-mime query default application/pdf", output, errors, wxEXEC_SYNC | wxEXEC_NOEVENTS) != 0)
        return false;
    for (wxString line : output)
        if (!line.Trim().empty()) return true;
    return false;
}

}  // namespace

bool oruOpenDocument(const wxString& path)
{
    if (g_opener.openFile) return g_opener.openFile(path);
    if (!wxFileExists(path)) return false;
    const wxString opener = findDesktopOpener();
    // Without xdg-open, or for a PDF without a viewer, the launch would fail where nobody sees
    // it: the caller says so instead.
    if (opener.empty() || (path.Lower().EndsWith(".pdf") && !desktopHasPdfViewer())) return false;
    // The path travels as one argument to the desktop's opener, never through a shell.
    const wxScopedCharBuffer program = opener.utf8_str(), file = path.utf8_str();
    const char* const argv[] = {program.data(), file.data(), nullptr};
    return wxExecute(const_cast<char**>(argv), wxEXEC_ASYNC) > 0;
}

bool oruOpenWebPage(const wxString& url)
{
    if (g_opener.openUrl) return g_opener.openUrl(url);
    return wxLaunchDefaultBrowser(url);
}
