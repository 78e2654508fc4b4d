#pragma once
// What the standalone program installs into the process before the engine is built, in one
// place: the GUI services the engine calls back (about box, scroll-bar width), wx assertions
// into the trace log, and the openers of the user guide and the web page.
#include <functional>

#include <wx/string.h>

// GUI thread, once wx runs and before the engine is selected.
void oruInstallHostGuiServices();

// Opens a document with the desktop's application for it (xdg-open; false when the file, the
// opener or, for a PDF, a viewer is missing), and a web page in the default browser; each
// answers whether the launch started. Never blocks on the application, and never passes the
// path through a shell.
struct oruDocumentOpener {
    std::function<bool(const wxString& path)> openFile;
    std::function<bool(const wxString& url)> openUrl;
};
// Replaces the openers (tests record instead of launching); an empty member keeps the desktop's.
void oruSetDocumentOpener(const oruDocumentOpener& opener);
bool oruOpenDocument(const wxString& path);
bool oruOpenWebPage(const wxString& url);
