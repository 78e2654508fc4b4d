/*
 * Routes editor calls to the installed object, or to a built-in headless one when none is
 * installed, so callers need no null check. The base-class bodies below serve both cases: each
 * passes its entry to reportMissing and then gives the neutral answer. The report is silent for
 * the headless object and logs once per entry for an installed one.
 */
#include "oruEditorServices.h"

#include "oruLog.h"

namespace {

class oruHeadlessServices final : public oruEditorServices {
public:
    // The Headless tag sets m_bHeadless; the class overrides nothing, so the base bodies are its
    // answers.
    oruHeadlessServices() : oruEditorServices(Headless{}) {}
};

oruHeadlessServices g_headless;
std::atomic<oruEditorServices*> g_installed{nullptr};

}  // namespace

oruEditorServices* oruInstallEditorServices(oruEditorServices* services) { return g_installed.exchange(services); }

oruEditorServices& oruServices()
{
    // The acquire load pairs with the exchange in oruInstallEditorServices, so a thread that sees
    // the pointer also sees the object fully built.
    oruEditorServices* installed = g_installed.load(std::memory_order_acquire);
    return installed ? *installed : g_headless;
}

void oruEditorServices::reportMissing(Entry entry, const char* name)
{
    if (m_bHeadless) return;
    // One bit per entry: the values run from 0 to 20 and fit the 32-bit mask; a value of 32 or
    // more would make the shift undefined.
    const uint32_t bit = 1u << static_cast<unsigned>(entry);
    // fetch_or returns the mask from before, so of several threads racing on one entry only one
    // logs. For reflectPanelAsync (value 1, bit 2) the first call gets the bit clear and logs,
    // later calls get it set and return.
    if (m_reportedMissing.fetch_or(bit) & bit) return;
    ORU_LOG(ORU_LOG_BUG, "Editor service %s is missing: the GUI library did not install it", name);
}

// One token gives both the enumerator and the logged name, so the two cannot differ.
#define ORU_MISSING(entry) reportMissing(Entry::entry, #entry)

oruModulePanel* oruEditorServices::createModulePanel(const char*, wxWindow*, II_miscCoreAccess*, II_miscNativeAccess*,
                                                     const int[2])
{
    ORU_MISSING(createModulePanel);
    return nullptr;
}

void oruEditorServices::reflectPanelAsync(oruModulePanel*) { ORU_MISSING(reflectPanelAsync); }

void oruEditorServices::enableDisableControlsAsync(oruModulePanel*) { ORU_MISSING(enableDisableControlsAsync); }

void oruEditorServices::destroyPanel(oruModulePanel*) { ORU_MISSING(destroyPanel); }

void oruEditorServices::retirePanel(oruModulePanel*) { ORU_MISSING(retirePanel); }

oruGenericGUI* oruEditorServices::createEditor(II_miscNativeAccess*, wxWindow*)
{
    ORU_MISSING(createEditor);
    return nullptr;
}

void oruEditorServices::destroyEditor(oruGenericGUI*) { ORU_MISSING(destroyEditor); }

void oruEditorServices::refreshEditor(oruGenericGUI*) { ORU_MISSING(refreshEditor); }

oruModulePanel* oruEditorServices::getChainHeaderPanel(oruGenericGUI*)
{
    ORU_MISSING(getChainHeaderPanel);
    return nullptr;
}

wxWindow* oruEditorServices::getChainHeaderWindow(oruGenericGUI*)
{
    ORU_MISSING(getChainHeaderWindow);
    return nullptr;
}

void oruEditorServices::requestModuleRefresh(oruGenericGUI*) { ORU_MISSING(requestModuleRefresh); }

void oruEditorServices::noteEditorIdle(oruGenericGUI*) { ORU_MISSING(noteEditorIdle); }

void oruEditorServices::requestCabinet(oruGenericGUI*, const wxString&, II_miscCoreAccess*)
{
    ORU_MISSING(requestCabinet);
}

void oruEditorServices::refreshProgramLists(oruGenericGUI*) { ORU_MISSING(refreshProgramLists); }

void oruEditorServices::documentModule(oruGenericGUI*, II_miscCoreAccess*, int) { ORU_MISSING(documentModule); }

int oruEditorServices::getPrimaryScreenHeight()
{
    ORU_MISSING(getPrimaryScreenHeight);
    return 0;
}

int oruEditorServices::getScrollbarWidth()
{
    ORU_MISSING(getScrollbarWidth);
    return 17;
}

bool oruEditorServices::presentAbout(wxWindow*, const std::vector<wxString>&)
{
    ORU_MISSING(presentAbout);
    return false;
}

bool oruEditorServices::presentTweak(wxWindow*)
{
    ORU_MISSING(presentTweak);
    return false;
}

std::unique_ptr<II_fileSelector> oruEditorServices::createFileSelector(wxWindow*)
{
    ORU_MISSING(createFileSelector);
    return nullptr;
}

II_oruMidiMapDialog* oruEditorServices::createMidiMapDialog(wxWindow*, int, const char*, int, int)
{
    ORU_MISSING(createMidiMapDialog);
    return nullptr;
}
