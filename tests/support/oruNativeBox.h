#pragma once
// The toolkit's own message boxes (wxMessageDialog, wxMessageBox, the log's error box) as a
// person meets them under GTK: they run their own loop outside wx's window list, so a hook
// notes the one showing, and its buttons are found by their captions in the GTK widget tree.
// Used with oruQuestionBoxDriver (`find` = watch.open, steps clickNative / the driver's key).
// A test that uses it links GTK 3 (PkgConfig gtk+-3.0). GUI thread.
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <string>

#include <wx/modalhook.h>
#include <wx/msgdlg.h>

#include "oruQuestionBoxDriver.h"

class oruNativeBoxWatch : public wxModalDialogHook {
public:
    oruNativeBoxWatch() { Register(); }
    ~oruNativeBoxWatch() override { Unregister(); }

    // The toolkit box showing now, once its window is on screen; null otherwise.
    wxDialog* open() const
    {
        if (!m_open) return nullptr;
        GtkWidget* widget = static_cast<GtkWidget*>(m_open->GetHandle());
        return widget && gtk_widget_get_mapped(widget) ? m_open : nullptr;
    }
    wxString text() const { return m_text; }
    int shown = 0;

protected:
    int Enter(wxDialog* dialog) override
    {
        if (auto* box = dynamic_cast<wxMessageDialog*>(dialog)) {
            m_open = box;
            m_text = box->GetMessage();
            ++shown;
        }
        return wxID_NONE;  // on to the harness's hook, whose kShowModal lets it run
    }
    void Exit(wxDialog* dialog) override
    {
        if (dialog == m_open) m_open = nullptr;
    }

private:
    wxMessageDialog* m_open = nullptr;
    wxString m_text;
};

namespace oruNativeBox {

inline void findButton(GtkWidget* widget, const std::string& caption, GtkWidget** found)
{
    if (*found) return;
    if (GTK_IS_BUTTON(widget)) {
        const gchar* label = gtk_button_get_label(GTK_BUTTON(widget));
        std::string plain;
        for (const char* c = label ? label : ""; *c; ++c)
            if (*c != '_') plain += *c;
        if (g_ascii_strcasecmp(plain.c_str(), caption.c_str()) == 0 && gtk_widget_get_mapped(widget)) {
            *found = widget;
            return;
        }
    }
    if (GTK_IS_CONTAINER(widget)) {
        GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
        for (GList* c = children; c; c = c->next) findButton(GTK_WIDGET(c->data), caption, found);
        g_list_free(children);
    }
}

// The screen rectangle of the box's button with this caption ("Yes", "OK", ...); empty when
// there is none (yet).
inline wxRect buttonRect(wxDialog& box, const std::string& caption)
{
    GtkWidget* top = static_cast<GtkWidget*>(box.GetHandle());
    if (!top || !gtk_widget_get_window(top)) return {};
    GtkWidget* button = nullptr;
    findButton(top, caption, &button);
    if (!button) return {};
    gint x = 0, y = 0, ox = 0, oy = 0;
    if (!gtk_widget_translate_coordinates(button, top, 0, 0, &x, &y)) return {};
    gdk_window_get_origin(gtk_widget_get_window(top), &ox, &oy);
    GtkAllocation a;
    gtk_widget_get_allocation(button, &a);
    return wxRect(ox + x, oy + y, a.width, a.height);
}

// Ends a native box that did not answer (for oruQuestionBoxDriver::endHung).
inline void endHung(wxDialog& box)
{
    if (GtkWidget* top = static_cast<GtkWidget*>(box.GetHandle()); top && GTK_IS_DIALOG(top))
        gtk_dialog_response(GTK_DIALOG(top), GTK_RESPONSE_DELETE_EVENT);
}

// A real click on the button with this caption.
inline oruQuestionBoxDriver::Step click(const std::string& caption)
{
    return oruQuestionBoxDriver::clickAt([=](wxDialog& box) -> std::optional<wxPoint> {
        const wxRect r = buttonRect(box, caption);
        if (r.IsEmpty()) return std::nullopt;
        return wxPoint(r.x + r.width / 2, r.y + r.height / 2);
    });
}

// Ready for keys: the box's window has the keyboard focus. Under Xvfb no window manager
// hands a new box the focus, so the first look does what the manager would do.
inline bool focused(wxDialog& box)
{
    GtkWidget* top = static_cast<GtkWidget*>(box.GetHandle());
    if (!top || !GTK_IS_WINDOW(top) || !gtk_widget_get_window(top)) return false;
    if (gtk_window_is_active(GTK_WINDOW(top))) return true;
    GdkWindow* window = gtk_widget_get_window(top);
    if (GDK_IS_X11_WINDOW(window)) {
        Display* display = GDK_DISPLAY_XDISPLAY(gdk_window_get_display(window));
        XSetInputFocus(display, GDK_WINDOW_XID(window), RevertToParent, CurrentTime);
        XFlush(display);
    }
    return false;
}

}  // namespace oruNativeBox
