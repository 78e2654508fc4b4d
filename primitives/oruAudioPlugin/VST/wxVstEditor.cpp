#include "wxVstEditor.h"

#include <atomic>
#include <chrono>
#include <cstring>

#include <gdk/gdk.h>
#include <gdk/gdkx.h>
#include <glib.h>
#include <gtk/gtk.h>

#include <wx/app.h>
#include <wx/dialog.h>
#include <wx/evtloop.h>
#include <wx/frame.h>
#include <wx/panel.h>
#include <wx/thread.h>
#include <wx/toplevel.h>

#include "II_miscNativeAccess.h"
#include "MyDllApp.h"
#include "oruLog.h"
#include "oruMemoryHandBack.h"
#include "oruVSTWrapper.h"

namespace {

std::atomic<oruVstStandInEditor> g_standIn{nullptr};

// The plain panel's colour: a dark grey that is not the host's background.
const wxColour kPlainPanelColour(0x30, 0x30, 0x30);

// Xlib's default error handler ends the process: every X call of ours runs inside a GDK trap.
class XErrorTrap {
public:
    explicit XErrorTrap(GdkDisplay* display) : m_display(display) { gdk_x11_display_error_trap_push(m_display); }
    ~XErrorTrap()
    {
        if (m_display != nullptr)
            gdk_x11_display_error_trap_pop_ignored(m_display);
    }
    // Waits for the server and ends the trap: the X error code of the calls inside it, 0 for none.
    int finish()
    {
        const int error = gdk_x11_display_error_trap_pop(m_display);
        m_display = nullptr;
        return error;
    }

private:
    GdkDisplay* m_display;
};

constexpr const char* kLostKey = "ostrana-host-window-destroyed";

// A host that destroys its window while the editor is inside takes our X window along. GTK would
// then destroy the wrapper's widget under wx; the wrapper is only marked lost instead, and the
// adapter drops it at its next close or open.
gboolean onForeignDestroy(GtkWidget* widget, GdkEvent*, gpointer)
{
    g_object_set_data(G_OBJECT(widget), kLostKey, GINT_TO_POINTER(1));
    ORU_LOG(ORU_LOG_WARNING, "The host destroyed its window with the editor still inside");
    return TRUE;
}

GtkWidget* widgetOf(wxTopLevelWindow* window)
{
    return static_cast<GtkWidget*>(window->GetHandle());
}

// A child of the editor that moves, shows or hides asks GTK to lay out the wrapper again, and
// GTK's layout of a top-level window negotiates with the window manager each time: where the
// window stands, its monitor and that monitor's work area, which hints the window manager
// supports (five round trips to the server, once per frame of a rebuild, each of them
// milliseconds when the server is busy). The wrapper sits inside the host's window at a size
// of our choosing: while that size stands, a layout only places the children again at the
// wrapper's allocation, which is what GTK itself ends with when nothing changed for the window
// manager. A new size asked for through wx takes GTK's own road.
void onCheckResize(GtkContainer* container, gpointer data)
{
    GtkWidget* widget = GTK_WIDGET(container);
    const wxTopLevelWindow* wrapper = static_cast<const wxTopLevelWindow*>(data);
    if (!gtk_widget_get_mapped(widget))
        return;
    GtkAllocation allocation;
    gtk_widget_get_allocation(widget, &allocation);
    const wxSize wanted = wrapper->GetSize();
    if (allocation.width != wanted.GetWidth() || allocation.height != wanted.GetHeight())
        return;
    GtkRequisition request;
    gtk_widget_get_preferred_size(widget, &request, nullptr);  // GTK allocates only what was measured
    gtk_widget_size_allocate(widget, &allocation);
    g_signal_stop_emission_by_name(widget, "check-resize");
}

// True when the wrapper's X window went down with a host window.
bool isLost(wxTopLevelWindow* window)
{
    GtkWidget* widget = widgetOf(window);
    return widget == nullptr || g_object_get_data(G_OBJECT(widget), kLostKey) != nullptr;
}

GdkWindow* gdkWindowOf(wxTopLevelWindow* window)
{
    GtkWidget* widget = widgetOf(window);
    if (widget == nullptr || isLost(window))
        return nullptr;
    gtk_widget_realize(widget);
    return gtk_widget_get_window(widget);
}

// Moves `window` under `parent` at (x, y); true when the server accepted it.
bool reparent(wxTopLevelWindow* window, GdkWindow* parent, int x, int y)
{
    GdkWindow* ours = gdkWindowOf(window);
    if (ours == nullptr)
        return false;
    XErrorTrap trap(gdk_window_get_display(ours));
    gdk_window_reparent(ours, parent, x, y);
    const int error = trap.finish();
    if (error != 0)
        ORU_LOG(ORU_LOG_ERROR, "Reparenting the editor failed with X error %d", error);
    return error == 0;
}

// Hides `window` and takes it out of whatever window holds it, to the root window, so that the
// host may destroy its own window. The server has done it when this returns.
void takeOut(wxTopLevelWindow* window)
{
    if (isLost(window))
        return;
    window->Hide();
    GdkWindow* ours = gdkWindowOf(window);
    if (ours == nullptr)
        return;
    GdkDisplay* display = gdk_window_get_display(ours);
    reparent(window, gdk_screen_get_root_window(gdk_window_get_screen(ours)), 0, 0);
    gdk_display_sync(display);
}

}  // namespace

oruVstStandInEditor oruVstSetStandInEditor(oruVstStandInEditor factory)
{
    return g_standIn.exchange(factory);
}

wxVstEditor::wxVstEditor(oruVSTWrapper* plugin, II_miscNativeAccess* engine)
    : oruVst2Editor(plugin), m_engine(engine), m_plugin(plugin)
{
}

wxVstEditor::~wxVstEditor()
{
    // The host closes the editor first; a wrapper that outlived that behind a dialog goes now,
    // unless the dialog is still up (then wx deletes it with the dialog's parent chain later).
    if (m_wrapper != nullptr || m_survivor != nullptr) {
        if (!onGuiThread("Destroying the editor")) {
            if (m_handsBackMemory)
                oruMemoryHandBack::leave();  // the editor goes without its close
            return;
        }
        close();
    }
    if (m_survivor != nullptr && wxTopLevelWindows.Find(m_survivor) != nullptr && !hasModalDialog(m_survivor))
        m_survivor->Destroy();
    m_survivor = nullptr;
}

bool wxVstEditor::onGuiThread(const char* call)
{
    if (wxIsMainThread())
        return true;
    ORU_LOG(ORU_LOG_ERROR, "%s refused: called from a thread that is not the GUI thread", call);
    return false;
}

bool wxVstEditor::hasModalDialog(wxTopLevelWindow* wrapper)
{
    for (wxWindow* window : wxTopLevelWindows) {
        wxDialog* dialog = dynamic_cast<wxDialog*>(window);
        if (dialog == nullptr || !dialog->IsModal())
            continue;
        for (wxWindow* owner = dialog->GetParent(); owner != nullptr; owner = owner->GetParent())
            if (owner == wrapper)
                return true;
    }
    return false;
}

bool wxVstEditor::hostRunsTheLoop()
{
    // A host that runs a GLib loop on this thread (GTK and wx hosts: the call then comes from
    // inside one of its sources) dispatches wx's sources itself. Iterating the loop again from
    // inside its own dispatch would run the host's events out of order, and wx's idle handling
    // re-entered that way can stop answering posted events. The one loop that is ours is the
    // modal loop of a dialog of the editor in a host without wx (a bare host calling from a
    // source that loop dispatches): that host needs its idle calls as before.
    if (g_main_depth() == 0)
        return false;
    const bool ownModalLoop = oruVstGetGuiState() == oruVstGuiState::Started && wxEventLoopBase::GetActive() != nullptr;
    return !ownModalLoop;
}

bool wxVstEditor::getRect(ERect** rect)
{
    // The size depends on the toolkit (the scroll bar's width): wx starts here when the host asks
    // for the size first, so that the size it gets is the one the editor opens with.
    oruVstStartGui();
    const wxSize size = m_engine->getGUISize();
    m_rect.top = 0;
    m_rect.left = 0;
    m_rect.bottom = static_cast<int16_t>(size.GetHeight());
    m_rect.right = static_cast<int16_t>(size.GetWidth());
    *rect = &m_rect;
    return true;
}

wxTopLevelWindow* wxVstEditor::buildWrapper()
{
    const wxSize size = m_engine->getGUISize();
    const wxPoint at(m_plugin->getGuiOffsetX(), m_plugin->getGuiOffsetY());
    // A frame without border, caption or task-bar entry: inside the host's window it is only the
    // surface the editor draws on.
    wxTopLevelWindow* wrapper = new wxTopLevelWindow(nullptr, wxID_ANY, wxEmptyString, at, size,
                                                     wxBORDER_NONE | wxFRAME_NO_TASKBAR);
    wrapper->SetClientSize(size);
    // Every paint of a window asks it for its background colour: one that the wrapper does not
    // have of its own is the toolkit's default for a top-level window, which wx finds by
    // making a GTK window and reading its style, at every paint under the wrapper. The editor
    // covers the wrapper whole, so neither that colour nor GTK's painting of the window's
    // background is ever seen.
    wrapper->SetOwnBackgroundColour(kPlainPanelColour);
    // Nor is it erased: a window with the erase style gets a device context made at each of
    // its paints (every frame under the wrapper), and that device context asks the wrapper for
    // its font and text colour, which for a top-level window without its own wx finds by
    // making a GTK window and reading its style, again at every paint.
    wrapper->SetBackgroundStyle(wxBG_STYLE_PAINT);
    gtk_widget_set_app_paintable(widgetOf(wrapper), TRUE);
    g_signal_connect(widgetOf(wrapper), "destroy-event", G_CALLBACK(onForeignDestroy), nullptr);
    g_signal_connect(widgetOf(wrapper), "check-resize", G_CALLBACK(onCheckResize), wrapper);
    ORU_LOG(ORU_LOG_STATUS, "GetSize of parent window %dx%d", wrapper->GetSize().GetWidth(),
            wrapper->GetSize().GetHeight());
    ORU_LOG(ORU_LOG_STATUS, "GetPosition of parent window %dx%d", at.x, at.y);
    if (m_engine->createGUI(wrapper) == nullptr) {
        // The engine has no editor of its own: the stand-in, or a plain panel of its size.
        wxWindow* editor = nullptr;
        if (oruVstStandInEditor standIn = g_standIn.load())
            editor = standIn(wrapper, m_plugin);
        if (editor == nullptr) {
            editor = new wxPanel(wrapper, wxID_ANY, wxPoint(0, 0), size);
            editor->SetBackgroundColour(kPlainPanelColour);
        }
        editor->SetSize(wxRect(wxPoint(0, 0), size));
    }
    return wrapper;
}

bool wxVstEditor::open(void* parent)
{
    ORU_FUNCTION_SCOPE();
    oruVstStartGui();  // the first editor call starts wx on this thread: the host's editor thread
    if (!oruVstGuiAvailable()) {
        ORU_LOG(ORU_LOG_WARNING, "effEditOpen answers 0: %s",
                static_cast<const char*>(oruVstGuiUnavailableReason().utf8_str()));
        return false;
    }
    if (!onGuiThread("effEditOpen"))
        return false;
    if (m_wrapper != nullptr) {
        ORU_LOG(ORU_LOG_WARNING, "effEditOpen while the editor is open: closing it first");
        close();
    }
    // The host's window, checked by the server: null, or an id that is no window, is refused.
    const Window xid = static_cast<Window>(reinterpret_cast<uintptr_t>(parent));
    GdkDisplay* display = gdk_display_get_default();
    GdkWindow* host = nullptr;
    if (xid != 0 && display != nullptr && GDK_IS_X11_DISPLAY(display)) {
        XErrorTrap trap(display);
        host = gdk_x11_window_foreign_new_for_display(display, xid);
    }
    if (host == nullptr) {
        ORU_LOG(ORU_LOG_ERROR, "effEditOpen answers 0: the host's window 0x%lx is not a window of this display",
                static_cast<unsigned long>(xid));
        return false;
    }
    m_systemWindow = parent;
    m_hostWindow = host;

    // No mute while the editor is built: the skin, the panels and their pictures are made
    // outside the chain lock (each panel takes it only to read its module), so the audio keeps
    // playing through the open.
    char vendor[kVstMaxVendorStrLen * 4] = {};
    char product[kVstMaxProductStrLen * 4] = {};
    m_plugin->callHost(audioMasterGetVendorString, 0, 0, vendor, 0.0f);
    m_plugin->callHost(audioMasterGetProductString, 0, 0, product, 0.0f);
    vendor[sizeof vendor - 1] = '\0';
    product[sizeof product - 1] = '\0';
    ORU_LOG(ORU_LOG_STATUS, "VST host Vendor: \"%s\"", vendor);
    ORU_LOG(ORU_LOG_STATUS, "VST host Product: \"%s\"", product);
    ORU_LOG(ORU_LOG_STATUS, "VST host Product version: %d",
            static_cast<int>(m_plugin->callHost(audioMasterGetVendorVersion, 0, 0, nullptr, 0.0f)));
    ORU_LOG(ORU_LOG_STATUS, "VST host version, %d",
            static_cast<int>(m_plugin->callHost(audioMasterVersion, 0, 0, nullptr, 0.0f)));
    const int x = m_plugin->getGuiOffsetX();
    const int y = m_plugin->getGuiOffsetY();
    ORU_LOG(ORU_LOG_STATUS, "GUI offset (%d, %d)", x, y);
    if (x != 0 || y != 0)
        ORU_LOG(ORU_LOG_STATUS, "GUI offset is not zero. Adjusting...");

    // A wrapper that survived the last close behind a dialog comes back with its GUI, unless the
    // host destroyed it meanwhile (then it goes once its dialog is closed; a new one is built).
    if (m_survivor != nullptr && wxTopLevelWindows.Find(m_survivor) != nullptr && !m_survivor->IsBeingDeleted()) {
        if (!isLost(m_survivor)) {
            ORU_LOG(ORU_LOG_STATUS, "Reusing the editor that outlived the last close");
            m_wrapper = m_survivor;
            m_wrapper->Move(x, y);
        } else if (!hasModalDialog(m_survivor)) {
            m_survivor->Destroy();
        }
    }
    m_survivor = nullptr;
    if (m_wrapper == nullptr)
        m_wrapper = buildWrapper();
    // The offset becomes the wrapper's position inside the host's window.
    if (!reparent(m_wrapper, host, x, y))
        ORU_LOG(ORU_LOG_ERROR, "The editor could not be placed in the host's window");
    // Inside the host's window the wrapper is no window that a window manager draws frames
    // for: no frame is synchronised with one (GDK would read the root window's properties at
    // every frame to find out whether a window manager supports that).
    if (GdkWindow* own = gdkWindowOf(m_wrapper))
        gdk_x11_window_set_frame_sync_enabled(own, FALSE);
    m_wrapper->Show();
    // Realising the window before it was shown left GTK with a 1 x 1 allocation: size it again.
    m_wrapper->SetSize(wxRect(wxPoint(x, y), m_engine->getGUISize()));
    if (oruVstGetGuiState() == oruVstGuiState::Started)
        wxTheApp->SetTopWindow(m_wrapper);  // a host's own application keeps its top window
    if (!m_handsBackMemory)
        oruMemoryHandBack::join();
    m_handsBackMemory = true;
    return true;
}

void wxVstEditor::close()
{
    ORU_FUNCTION_SCOPE();
    if (!onGuiThread("effEditClose"))
        return;
    if (m_wrapper != nullptr) {
        const bool modal = hasModalDialog(m_wrapper);
        if (modal)
            ORU_LOG(ORU_LOG_WARNING, "A dialog window is still opened.");
        // Out of the host's window before the host destroys it, whatever happens next.
        takeOut(m_wrapper);
        if (wxTheApp != nullptr && wxTheApp->GetTopWindow() == m_wrapper && oruVstGetGuiState() == oruVstGuiState::Started)
            wxTheApp->SetTopWindow(nullptr);
        if (modal)
            m_survivor = m_wrapper;
        else if (m_pumping)
            m_wrapper->Destroy();  // a close from inside one of its events: deleted at the next idle
        else
            // Gone now, with the engine's GUI inside it: hosts delete the instance right after
            // closing its editor (Ardour from another thread, where the engine must not touch its
            // windows), and the GUI's timers would then reach into the deleted engine.
            delete m_wrapper;
    }
    if (m_hostWindow != nullptr)
        g_object_unref(static_cast<GdkWindow*>(m_hostWindow));
    m_hostWindow = nullptr;
    m_wrapper = nullptr;
    m_systemWindow = nullptr;
    if (m_handsBackMemory)
        oruMemoryHandBack::leave();
    m_handsBackMemory = false;
}

void wxVstEditor::idle()
{
    if (!oruVstGuiAvailable() || !onGuiThread("effEditIdle"))
        return;
    const auto start = std::chrono::steady_clock::now();
    if (m_wrapper != nullptr)
        m_plugin->OnEditorIdle();  // the active engine shows what its audio thread flagged
    if (hostRunsTheLoop())
        return;
    m_pumping = true;
    auto spent = [&start] {
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count() >= kIdleBudgetMs;
    };
    // GLib dispatches wx's posted events (a rebuild, a panel's reflection, a retired panel's
    // destruction) after everything else: the toolkit's input, its timers and its frames. When
    // the last idle's budget ran out with posted events still waiting, they go first now, and
    // the loop gets what is left of the budget: neither starves the other under any load.
    bool cut = false;
    if (m_postedWaits && wxTheApp != nullptr && wxTheApp->HasPendingEvents()) {
        wxTheApp->ProcessPendingEvents();
        cut = spent();
    }
    for (int i = 0; i < kIdleIterations && !cut; ++i) {
        if (!g_main_context_iteration(nullptr, FALSE))
            break;
        cut = spent();
    }
    m_postedWaits = cut && !m_postedWaits && wxTheApp != nullptr && wxTheApp->HasPendingEvents();
    m_pumping = false;
}
