#include "oruWxEditorServices.h"

#include <wx/gdicmn.h>
#include <wx/intl.h>
#include <wx/settings.h>
#include <wx/thread.h>

#include "autoParamMidiMap.h"
#include "oruSplash.h"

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

II_oruMidiMapDialog* oruWxEditorServices::createMidiMapDialog(wxWindow* parent, int id, const char* title,
                                                             int width, int height)
{
    return new autoParamMidiMap(parent, id, wxGetTranslation(title), wxDefaultPosition, wxSize(width, height),
                                wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX);
}

void oruInstallWxEditorServices()
{
    // One object for the life of the process: engines may call it until the very end.
    static oruWxEditorServices services;
    static const bool installed = (oruInstallEditorServices(&services), true);
    (void)installed;
}
