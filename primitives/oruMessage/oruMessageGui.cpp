/*
 * Shows message boxes through wx dialogs and tells the trace log whether Shift is held. The
 * install function hands one runner to oruMessage and the Shift query to the log; from then on the
 * message code calls the runner directly on the GUI thread, or through wx's event queue from other
 * threads.
 */
#include "oruMessageGui.h"

#include <atomic>

#include <wx/app.h>
#include <wx/msgdlg.h>
#include <wx/thread.h>
#include <wx/toplevel.h>
#include <wx/utils.h>

#include "oruLog.h"

namespace {
// A lone flag that publishes no other data, so relaxed access is enough.
std::atomic<bool> g_lastShift{false};
}

int oruMessageGuiRunner::showModal(const wxString& text, const wxString& caption, long style)
{
    wxMessageDialog dialog(nullptr, text, caption, style, wxDefaultPosition);
    return dialog.ShowModal();
}

bool oruMessageGuiRunner::destroyIfTopLevel(wxWindow* window)
{
    // The pointer is only compared until it turns up in wx's list, so it may be stale.
    for (wxWindow* top : wxTopLevelWindows) {
        if (top == window) {
            window->Hide();
            window->Destroy();
            return true;
        }
    }
    return false;
}

bool oruMessageGuiRunner::isGuiThread() { return wxThread::IsMain(); }

void oruMessageGuiRunner::callOnGuiThread(std::function<void()> job)
{
    if (!wxTheApp) {
        ORU_LOG(ORU_LOG_ERROR, "No application object: a message box cannot be shown later");
        return;
    }
    wxTheApp->CallAfter(std::move(job));
}

bool oruMessageGuiShiftHeld()
{
    if (!wxThread::IsMain())
        return g_lastShift.load(std::memory_order_relaxed);
    const bool held = wxGetKeyState(WXK_SHIFT);
    g_lastShift.store(held, std::memory_order_relaxed);
    return held;
}

void oruMessageGuiInstall()
{
    // Static because only its address is handed over and queued boxes use it later.
    static oruMessageGuiRunner runner;
    oruMessageSetRunner(&runner);
    oruLogSetShiftQuery(&oruMessageGuiShiftHeld);
}

namespace {

void logAssert(const wxString& file, int line, const wxString& func, const wxString& cond, const wxString& msg)
{
    ORU_LOG(ORU_LOG_BUG, "wx assertion \"%s\" failed in %s (%s:%d): %s", static_cast<const char*>(cond.utf8_str()),
            static_cast<const char*>(func.utf8_str()), static_cast<const char*>(file.utf8_str()), line,
            static_cast<const char*>(msg.utf8_str()));
}

}  // namespace

wxAssertHandler_t oruInstallWxAssertLogging()
{
    return wxSetAssertHandler(&logAssert);
}
