#pragma once
// oruPopupMenu: the one way the program shows a context menu (the controls' MIDI-learn menu,
// the graph's zoom menu, the panels' face menu). show takes over the menu and delivers the
// chosen item as a menu command event to the window that asked. Until the skinned menu
// window exists, show uses the toolkit's own popup menu (showNative).
//
// Tests replace what show does with a runner (setRunnerForTesting), since the toolkit's menu
// runs a modal loop of its own. GUI thread only.
#include <functional>

class wxMenu;
class wxWindow;

class oruPopupMenu {
public:
    // Shows `menu` at the pointer for `window`; owns and deletes the menu.
    static void show(wxWindow* window, wxMenu* menu);
    // The toolkit's popup menu on `window` at the pointer; deletes the menu when it returns.
    static void showNative(wxWindow* window, wxMenu* menu);

    // What show does instead, while set: the runner gets the window and the menu and owns the
    // menu. An empty function restores the real show.
    using Runner = std::function<void(wxWindow*, wxMenu*)>;
    static void setRunnerForTesting(Runner runner);
};
