// The shipped plug-in in the two shapes of process that real Linux hosts have, each case in a
// process of its own (CTest runs them apart):
// - a host that makes the instance on one thread and drives the editor from another (Ardour does
//   that with its editors): the editor opens, draws the skinned editor, idles and closes there;
// - a host that runs GTK 2 (Ardour's GUI is a GTK 2 program): the plug-in's code and its GTK 3
//   live in a link-map namespace of their own; the editor draws, takes a click, closes and opens
//   again from the host's editor thread, and the host's toolkit and thread keys keep working;
// - a host whose audio thread keeps calling processReplacing while its editor thread opens,
//   idles and closes the editor of a program with module panels: no block goes silent.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <pthread.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <functional>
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

// The build's factory bank, impulses and reverbs in the test's installation folder, as an
// installation has them: the first program (an amplifier and a cabinet) loads at the start.
void installFactoryBank()
{
    namespace fs = std::filesystem;
    const std::string& folder = oruVstUseFreshInstallDir();
    const std::string build = OSTRANA_BUILD_ROOT;
    fs::create_directory_symlink(build + "/impulses", folder + "/impulses");
    fs::create_directory_symlink(build + "/reverbs", folder + "/reverbs");
    fs::create_directories(folder + "/factory");
    fs::copy_file(OSTRANA_FACTORY_BANK, folder + "/factory/factory.bank");
}

size_t coloursOf(const std::vector<uint32_t>& pixels)
{
    return std::set<uint32_t>(pixels.begin(), pixels.end()).size();
}

// What a host's editor thread sees when it sizes its window to the editor, then opens the editor,
// lets it idle, grabs it and closes it, twice. `whileFirstOpen` runs while the editor is open the
// first time.
struct EditorRounds {
    bool sized = false;
    intptr_t opened[2] = {0, 0};
    size_t colours[2] = {0, 0};
    bool emptyAfterClose = false;
};
using WhileOpen = std::function<void(oruVst2HostWindow&, const std::vector<uint32_t>& pixels, int width, int height)>;
EditorRounds openAndCloseTwice(oruVst2Instance& host, const WhileOpen& whileFirstOpen = {})
{
    EditorRounds result;
    oruVst2HostWindow window;
    int width = 0;
    int height = 0;
    result.sized = window.ok() && oruVst2HostWindow::editorSize(host, width, height) && width > 0 && height > 0 &&
                   window.create(width, height);
    if (!result.sized)
        return result;
    for (int round = 0; round < 2; ++round) {
        result.opened[round] = window.openEditor(host);
        window.pump(host, 1500);
        const std::vector<uint32_t> pixels = window.grab();
        result.colours[round] = coloursOf(pixels);
        if (round == 0 && whileFirstOpen)
            whileFirstOpen(window, pixels, width, height);
        host.dispatch(effEditClose);
        window.pump(host, 100);
    }
    result.emptyAfterClose = window.children().empty();
    return result;
}

TEST(OstranaVstHostShapes, EditorOnAThreadOtherThanTheInstances)
{
    ASSERT_NE(getenv("DISPLAY"), nullptr) << "needs an X display (Xvfb)";
    oruVst2Module* module = loadPlugin();
    ASSERT_NE(module, nullptr);
    oruVst2Instance host;
    ASSERT_TRUE(host.start(module->entry()));  // this thread makes the instance
    ASSERT_TRUE(host.effect()->flags & effFlagsHasEditor);

    EditorRounds result;
    std::thread gui([&] { result = openAndCloseTwice(host); });  // the host's editor thread
    gui.join();
    ASSERT_TRUE(result.sized);
    EXPECT_EQ(result.opened[0], 1);
    EXPECT_EQ(result.opened[1], 1) << "the editor did not open a second time";
    EXPECT_GT(result.colours[0], 64u) << "the editor drew nothing (a plain or black window)";
    EXPECT_TRUE(result.emptyAfterClose);
    // The instance's thread still processes; the editor calls from it are refused now.
    EXPECT_LT(oruVstRunSine(host, 512, kOruVstRun, kOruVstSettle, 1.0), 1e-3);
    EXPECT_EQ(host.dispatch(effEditOpen, 0, 0, nullptr), 0);
    host.close();
}

// Blocks of 256 frames at 48 kHz, paced as an audio device paces them, on a thread of their own
// while the editor thread opens the editor (its skin, the panels of the amplifier and the
// cabinet), idles it and closes it, twice. A block is silent when every output sample is 0.
TEST(OstranaVstHostShapes, OpeningTheEditorSilencesNoBlock)
{
    ASSERT_NE(getenv("DISPLAY"), nullptr) << "needs an X display (Xvfb)";
    installFactoryBank();
    oruVst2Module* module = loadPlugin();
    ASSERT_NE(module, nullptr);
    oruVst2Instance::Settings settings;
    settings.sampleRate = 48000.0f;
    settings.blockSize = 256;
    oruVst2Instance host(settings);
    ASSERT_TRUE(host.start(module->entry()));
    ASSERT_TRUE(host.effect()->flags & effFlagsHasEditor);
    ASSERT_EQ(host.text(effGetProgramName, 0, kVstMaxProgNameLen).text, "Clean Corvane");

    constexpr int32_t kBlock = 256;
    std::atomic<int> phase{0};  // 0 settling, 1 editor at work, 2 done
    int blocksWhileEditing = 0;
    int silentWhileEditing = 0;
    int notFinite = 0;
    std::thread audio([&] {
        const auto period = std::chrono::microseconds(kBlock * 1000000 / 48000);
        auto due = std::chrono::steady_clock::now();
        for (int32_t done = 0; phase.load() < 2; done += kBlock) {
            const auto out = host.process(oruVstSine(kBlock, done), kBlock);
            bool silent = true;
            for (const auto& channel : out)
                for (float s : channel) {
                    silent = silent && s == 0.0f;
                    notFinite += std::isfinite(s) ? 0 : 1;
                }
            if (done >= 2 * kOruVstSettle && phase.load() == 0) phase.store(1);  // faded in: watch from here
            else if (phase.load() == 1) {
                ++blocksWhileEditing;
                silentWhileEditing += silent ? 1 : 0;
            }
            due += period;
            std::this_thread::sleep_until(due);
        }
    });
    intptr_t opened[2] = {0, 0};
    size_t colours = 0;
    std::thread gui([&] {
        while (phase.load() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        oruVst2HostWindow window;
        int width = 0;
        int height = 0;
        if (window.ok() && oruVst2HostWindow::editorSize(host, width, height) && window.create(width, height))
            for (intptr_t& open : opened) {
                open = window.openEditor(host);
                window.pump(host, 500);
                if (&open == &opened[0]) colours = coloursOf(window.grab());
                host.dispatch(effEditClose);
                window.pump(host, 100);
            }
        phase.store(2);
    });
    gui.join();
    audio.join();
    EXPECT_EQ(opened[0], 1);
    EXPECT_EQ(opened[1], 1);
    EXPECT_GT(colours, 64u) << "the editor drew nothing";
    EXPECT_GT(blocksWhileEditing, 20) << "the audio thread hardly ran while the editor opened";
    EXPECT_EQ(silentWhileEditing, 0) << "of " << blocksWhileEditing << " blocks";
    EXPECT_EQ(notFinite, 0);
    host.close();
}

// Ardour closes an editor on its editor thread and deletes the instance on its main thread right
// after. The closed editor's windows (and their timers) must be gone by then: another instance's
// editor keeps the toolkit running on the editor thread.
TEST(OstranaVstHostShapes, InstanceDeletedRightAfterItsEditorClosed)
{
    ASSERT_NE(getenv("DISPLAY"), nullptr) << "needs an X display (Xvfb)";
    installFactoryBank();  // the amplifier's and the cabinet's panels, with their timers
    oruVst2Module* module = loadPlugin();
    ASSERT_NE(module, nullptr);
    oruVst2Instance closing;
    oruVst2Instance staying;
    ASSERT_TRUE(closing.start(module->entry()));
    ASSERT_TRUE(staying.start(module->entry()));
    std::atomic<int> step{0};  // 1 closed, 2 deleted, 3 the other editor drew afterwards
    size_t colours = 0;
    std::thread gui([&] {
        oruVst2HostWindow window;
        int width = 0;
        int height = 0;
        const bool sized = window.ok() && oruVst2HostWindow::editorSize(closing, width, height) && width > 0 &&
                           height > 0 && window.create(width, height) && window.openEditor(closing) == 1;
        if (sized) {
            window.pump(closing, 1000);
            closing.dispatch(effEditClose);
        }
        step = 1;
        while (step.load() != 2) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (!sized || window.openEditor(staying) != 1)
            return;
        window.pump(staying, 1500);
        colours = coloursOf(window.grab());
        staying.dispatch(effEditClose);
        window.pump(staying, 100);
        step = 3;
    });
    while (step.load() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    closing.close();  // this thread, while the editor thread waits
    step = 2;
    gui.join();
    EXPECT_EQ(step.load(), 3) << "the editors did not open";
    EXPECT_GT(colours, 64u);
    staying.close();
}

// Ardour's shape: GTK 2 in the global scope and started before the plug-in loads; the instance is
// made on the host's main thread and the editor is sized, opened, idled, grabbed, clicked and
// closed, twice, from an editor thread of the host's own, while the host's GTK 2 keeps working.
// The host's thread keys keep their values: the plug-in's namespace has a C library of its own,
// whose key table would hand out the host's key numbers again.
TEST(OstranaVstHostShapes, Gtk2HostShowsTheEditorAndKeepsItsToolkit)
{
    ASSERT_NE(getenv("DISPLAY"), nullptr) << "needs an X display (Xvfb)";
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
    pthread_key_t hostKey;
    ASSERT_EQ(pthread_key_create(&hostKey, nullptr), 0);
    int hostValue = 0;
    ASSERT_EQ(pthread_setspecific(hostKey, &hostValue), 0);

    oruVst2Module* module = loadPlugin();
    ASSERT_NE(module, nullptr);
    oruVst2Instance host;
    ASSERT_TRUE(host.start(module->entry()));
    ASSERT_TRUE(host.effect()->flags & effFlagsHasEditor) << "no editor offered in a GTK 2 process";

    EditorRounds result;
    bool clicked = false;
    bool keyKept = false;
    std::thread gui([&] {
        int guiValue = 0;
        pthread_setspecific(hostKey, &guiValue);
        result = openAndCloseTwice(host, [&](oruVst2HostWindow& window, const std::vector<uint32_t>& pixels,
                                             int width, int height) {
            oruVst2HostWindow::savePpm(pixels, width, height, "editor_in_gtk2_host.ppm");
            clicked = window.click(width / 2, height / 2);
            window.pump(host, 300);
        });
        keyKept = pthread_getspecific(hostKey) == &guiValue;
    });
    gui.join();
    ASSERT_TRUE(result.sized);
    EXPECT_EQ(result.opened[0], 1);
    EXPECT_EQ(result.opened[1], 1) << "the editor did not open a second time";
    EXPECT_TRUE(keyKept) << "the editor's thread lost the host's thread key";
    EXPECT_EQ(pthread_getspecific(hostKey), &hostValue) << "the host's thread key lost its value";
    EXPECT_GT(result.colours[0], 64u) << "the editor drew nothing (a plain or black window)";
    EXPECT_GT(result.colours[1], 64u) << "the reopened editor drew nothing";
    EXPECT_TRUE(clicked);
    EXPECT_TRUE(result.emptyAfterClose);
    EXPECT_EQ(host.text(effGetParamName, 0, kVstMaxParamStrLen).text, "PedGain");
    EXPECT_LT(oruVstRunSine(host, 512, kOruVstRun, kOruVstSettle, 1.0), 1e-3);

    // The host's GTK 2 still makes windows and runs its loop.
    EXPECT_NE(newWindow(0), nullptr);
    for (int i = 0; i < 20 && iterate(0); ++i) {
    }
    host.close();
}

}  // namespace
