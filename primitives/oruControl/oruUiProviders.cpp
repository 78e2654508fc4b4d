#include "oruUiProviders.h"

#include <chrono>

#include <wx/timer.h>
#include <wx/utils.h>
#include <wx/window.h>

#include "oruControlValue.h"

namespace {
oruUiProviders defaults()
{
    oruUiProviders p;
    p.keyHeld = [](wxKeyCode key) { return wxGetKeyState(key); };
    p.pointerPosition = [] { return wxGetMousePosition(); };
    p.nowMilliseconds = [] {
        return int64_t(std::chrono::duration_cast<std::chrono::milliseconds>(
                           std::chrono::steady_clock::now().time_since_epoch())
                           .count());
    };
    p.makeTimer = [](wxEvtHandler* owner, int id) { return new wxTimer(owner, id); };
    return p;
}

bool ctrlFromProviders()
{
    const auto& query = oruUiProviders::current().keyHeld;
    return query && query(WXK_CONTROL);
}
}  // namespace

oruUiProviders& oruUiProviders::current()
{
    static oruUiProviders p = [] {
        oruControlValue::setCtrlKeyQuery(&ctrlFromProviders);
        return defaults();
    }();
    return p;
}

void oruUiProviders::restoreDefaults()
{
    current() = defaults();
    oruControlValue::setCtrlKeyQuery(&ctrlFromProviders);
}
