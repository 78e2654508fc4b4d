// The shipped plug-in in the two shapes of process that real Linux hosts have, each case in a
// process of its own (CTest runs them apart):
// - a host that makes the instance on one thread and drives the editor from another (Ardour does
//   that with its editors): the editor opens, draws the skinned editor, idles and closes there;
// - a host that runs GTK 2 (Ardour's GUI is a GTK 2 program): the plug-in offers no editor, so the
//   host shows its own controls, processes audio, and leaves the host's toolkit working.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cmath>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "oruVst2Host.h"
#include "oruVst2HostWindow.h"
#include "oruVstInstallDir.h"
#include "oruVstLeakSuppressions.h"
#include "oruVstSignal.h"

namespace {

oruVst2Module* loadPlugin()
{
    oruVstUseFreshInstallDir();  // with the build's skin: the real editor draws
    std::string error;
    oruVst2Module* module = oruVst2Module::load(OSTRANA_VST_SO, error).release();  // stays mapped
    EXPECT_NE(module, nullptr) << error;
    return module;
}

size_t coloursOf(const std::vector<uint32_t>& pixels)
{
    return std::set<uint32_t>(pixels.begin(), pixels.end()).size();
}

TEST(OstranaVstHostShapes, EditorOnAThreadOtherThanTheInstances)
{
    ASSERT_NE(getenv("DISPLAY"), nullptr) << "needs an X display (Xvfb)";
    oruVst2Module* module = loadPlugin();
    ASSERT_NE(module, nullptr);
    oruVst2Instance host;
    ASSERT_TRUE(host.start(module->entry()));  // this thread makes the instance
    ASSERT_TRUE(host.effect()->flags & effFlagsHasEditor);

    struct Result {
        bool sized = false;
        intptr_t opened[2] = {0, 0};
        size_t colours = 0;
        bool emptyAfterClose = false;
    } result;
    std::thread gui([&] {  // the host's editor thread: size, open, idle, close, and again
        oruVst2HostWindow window;
        int width = 0;
        int height = 0;
        result.sized = window.ok() && oruVst2HostWindow::editorSize(host, width, height) && width > 0 && height > 0;
        if (!result.sized || !window.create(width, height))
            return;
        for (intptr_t& opened : result.opened) {
            opened = window.openEditor(host);
            window.pump(host, 1500);
            if (&opened == &result.opened[0])
                result.colours = coloursOf(window.grab());
            host.dispatch(effEditClose);
            window.pump(host, 100);
        }
        result.emptyAfterClose = window.children().empty();
    });
    gui.join();
    ASSERT_TRUE(result.sized);
    EXPECT_EQ(result.opened[0], 1);
    EXPECT_EQ(result.opened[1], 1) << "the editor did not open a second time";
    EXPECT_GT(result.colours, 64u) << "the editor drew nothing (a plain or black window)";
    EXPECT_TRUE(result.emptyAfterClose);
    // The instance's thread still processes; the editor calls from it are refused now.
    EXPECT_LT(oruVstRunSine(host, 512, kOruVstRun, kOruVstSettle, 1.0), 1e-3);
    EXPECT_EQ(host.dispatch(effEditOpen, 0, 0, nullptr), 0);
    host.close();
}

TEST(OstranaVstHostShapes, Gtk2HostGetsItsOwnControlsAndKeepsItsToolkit)
{
    ASSERT_NE(getenv("DISPLAY"), nullptr) << "needs an X display (Xvfb)";
    // The host: GTK 2 in the global scope, started, as a GTK 2 program has it.
    void* gtk2 = dlopen("libgtk-x11-2.0.so.0", RTLD_NOW | RTLD_GLOBAL);
    ASSERT_NE(gtk2, nullptr) << "libgtk2.0-0 is missing (scripts/packages.txt)";
    using InitCheck = int (*)(int*, char***);
    using Iterate = int (*)(int);
    using NewWindow = void* (*)(int);
    auto initCheck = reinterpret_cast<InitCheck>(dlsym(gtk2, "gtk_init_check"));
    auto iterate = reinterpret_cast<Iterate>(dlsym(gtk2, "gtk_main_iteration_do"));
    auto newWindow = reinterpret_cast<NewWindow>(dlsym(gtk2, "gtk_window_new"));
    ASSERT_TRUE(initCheck && iterate && newWindow);
    ASSERT_TRUE(initCheck(nullptr, nullptr));

    oruVst2Module* module = loadPlugin();
    ASSERT_NE(module, nullptr);
    oruVst2Instance host;
    ASSERT_TRUE(host.start(module->entry()));
    EXPECT_EQ(host.effect()->flags & effFlagsHasEditor, 0) << "an editor offered in a GTK 2 process";
    ERect* rect = nullptr;
    EXPECT_EQ(host.dispatch(effEditGetRect, 0, 0, &rect), 0);
    EXPECT_EQ(host.dispatch(effEditOpen, 0, 0, nullptr), 0);
    host.dispatch(effEditIdle);
    host.dispatch(effEditClose);
    // The host's own controls have what they need: names and value texts.
    EXPECT_EQ(host.text(effGetParamName, 0, kVstMaxParamStrLen).text, "PedGain");
    EXPECT_FALSE(host.text(effGetParamDisplay, 0, kVstMaxParamStrLen).text.empty());
    EXPECT_LT(oruVstRunSine(host, 512, kOruVstRun, kOruVstSettle, 1.0), 1e-3);

    // The host's GTK 2 still makes windows and runs its loop.
    EXPECT_NE(newWindow(0), nullptr);
    for (int i = 0; i < 20 && iterate(0); ++i) {
    }
    host.close();
}

}  // namespace
