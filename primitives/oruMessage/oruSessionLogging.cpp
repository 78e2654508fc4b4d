#include "oruSessionLogging.h"

#include <wx/log.h>

#include "oruDirectories.h"
#include "oruLog.h"
#include "oruMessage.h"
#include "oruOptions.h"
#include "oruPBlog.h"

void startSessionLogging()
{
    if (oruPBlogCreated())
        return;
    bool on = oruReadOptionBool("log", false);
    const bool once = oruReadOptionBool("log once", false);
    if (once)
        oruWriteOptionBool("log once", false);
    on = on || once;

    const wxString path = oruGetDataRoot() + "/Session.htm";
    if (!on && oruLogIsShiftHeld()) {
        // The path is an argument: a percent sign in it is no directive.
        on = oruMessage(wxYES_NO,
                        "Press YES to turn logging ON.\nThe following log file will be created:\n\n%s",
                        (const char*)path.utf8_str()) == wxYES;
    }
    if (!on) {
        oruLogSetEnabled(false);
        return;
    }
    oruLogSetEnabled(true);
    delete oruLogSetActiveTarget(new oruPBlog("dxWidgets", path));
    if (oruLogIsGuest())
        return;  // wx's trace masks and verbosity are the host's
    for (const char* mask : {"messages", "focus", "activation", "oruMacTLW", "oruMacTlwHook"})
        wxLog::AddTraceMask(mask);
    wxLog::SetVerbose(true);
    // The lookup ran before the log could be opened (the log lives in the folder it finds): say
    // here which folder, and so which skins/, this run took.
    const wxString& lookup = oruGetInstallationLookupRow();
    if (!lookup.empty())
        ORU_LOG(ORU_LOG_STATUS, "%s; skins from %s/skins", (const char*)lookup.utf8_str(),
                (const char*)oruGetInstallationDirectory().utf8_str());
}
