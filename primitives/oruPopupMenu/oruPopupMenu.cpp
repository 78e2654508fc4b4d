#include "oruPopupMenu.h"

#include <memory>

#include <wx/menu.h>
#include <wx/window.h>

namespace {
oruPopupMenu::Runner& runner()
{
    static oruPopupMenu::Runner r;
    return r;
}
}  // namespace

void oruPopupMenu::show(wxWindow* window, wxMenu* menu)
{
    if (runner()) {
        runner()(window, menu);
        return;
    }
    showNative(window, menu);
}

void oruPopupMenu::showNative(wxWindow* window, wxMenu* menu)
{
    std::unique_ptr<wxMenu> owned(menu);
    if (window && menu) window->PopupMenu(menu);
}

void oruPopupMenu::setRunnerForTesting(Runner r) { runner() = std::move(r); }
