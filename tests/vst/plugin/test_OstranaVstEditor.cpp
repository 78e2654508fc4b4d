// The plug-in's editor inside a plain X window of the test host, on a real display (Xvfb in CI):
// embedding at the GUI offset, open/close cycles, a close behind a modal dialog, mouse and
// keyboard input, host threads while the editor is open, and the host side of the protocol
// against a third-party editor. Grabs are written next to the test program as PPM files.
#include <gtest/gtest.h>

#include <X11/keysym.h>
#include <glib.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "oruVst2Host.h"
#include "oruVst2HostWindow.h"
#include "oruVstInstallDir.h"
#include "oruVstLeakSuppressions.h"
#include "oruSanitizer.h"

#if ORU_ASAN
// GTK loads and unloads modules of its own while the editors open and close; what they leave has
// no library name left for a suppression to match. Memory errors still fail these tests.
extern "C" const char* __asan_default_options()
{
    return "detect_leaks=0";
}
#endif
#include "oruVstSignal.h"
#include "oruVstTestEditor.h"

// GTK's stack (fontconfig, pango, GLib's thread pool) starts threads of its own and is not built
// for ThreadSanitizer, which would then report the memory those libraries hand between their
// threads under locks it cannot see. Accesses from our code stay checked.
extern "C" const char* __tsan_default_options()
{
    return "ignore_noninstrumented_modules=1";
}

namespace {

using namespace oruVstTestEditor;

constexpr int32_t kVendorSelector = 0x19742009;  // the plug-in's private vendor calls
constexpr intptr_t kSetGuiOffsetX = 0;
constexpr intptr_t kSetGuiOffsetY = 1;

class OstranaVstEditor : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        if (s_module != nullptr)
            return;  // loaded for the other suite of this program already
        oruVstUseFreshInstallDir();
        std::string error;
        s_module = oruVst2Module::load(OSTRANA_VST_TEST_SO, error).release();
        ASSERT_NE(s_module, nullptr) << error;
    }

    void SetUp() override
    {
        // These tests are the proof that the editor embeds: without a display they fail, never skip.
        ASSERT_NE(getenv("DISPLAY"), nullptr) << "the editor tests need an X display (Xvfb)";
        ASSERT_TRUE(m_window.ok()) << "cannot connect to the display";
        ASSERT_TRUE(m_host.start(s_module->entry()));
        ASSERT_TRUE(oruVst2HostWindow::editorSize(m_host, m_width, m_height));
        ASSERT_GT(m_width, kTextField.x + kTextField.w);
        ASSERT_GT(m_height, kTextField.y + kTextField.h);
        m_errorsBefore = m_window.errors();
    }

    void TearDown() override
    {
        m_host.dispatch(effEditClose);
        m_window.pump(m_host, 60);
        m_host.close();
        EXPECT_EQ(m_window.errors(), m_errorsBefore) << "X errors on the host's connection";
    }

    // A host window of the editor's size with the editor open in it, idled for `ms`.
    void openInNewWindow(int ms)
    {
        ASSERT_TRUE(m_window.create(m_width, m_height));
        ASSERT_EQ(m_window.openEditor(m_host), 1);
        m_window.pump(m_host, ms);
    }

    void setOffset(int x, int y)
    {
        m_host.dispatch(effVendorSpecific, kVendorSelector, kSetGuiOffsetX, nullptr, static_cast<float>(x));
        m_host.dispatch(effVendorSpecific, kVendorSelector, kSetGuiOffsetY, nullptr, static_cast<float>(y));
    }

    // The host window's children, as the server sees them.
    std::vector<unsigned long> children() { return m_window.children(); }

    static uint32_t at(const std::vector<uint32_t>& pixels, int width, int x, int y)
    {
        return pixels[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)];
    }

    static oruVst2Module* s_module;
    oruVst2Instance m_host;
    oruVst2HostWindow m_window;
    int m_width = 0;
    int m_height = 0;
    int m_errorsBefore = 0;
};

oruVst2Module* OstranaVstEditor::s_module = nullptr;

struct Placement {
    int x, y;
};

class OstranaVstEditorEmbedding : public OstranaVstEditor, public ::testing::WithParamInterface<Placement> {};

// The host window shows the host's background left of and above the offset, and the editor from
// the offset on; the rectangle the host is given never includes the offset.
TEST_P(OstranaVstEditorEmbedding, EditorSitsAtTheOffset)
{
    const Placement offset = GetParam();
    setOffset(offset.x, offset.y);
    int width = 0;
    int height = 0;
    ASSERT_TRUE(oruVst2HostWindow::editorSize(m_host, width, height));
    EXPECT_EQ(width, m_width);
    EXPECT_EQ(height, m_height);

    ASSERT_TRUE(m_window.create(m_width + offset.x, m_height + offset.y));
    ASSERT_EQ(m_window.openEditor(m_host), 1);
    m_window.pump(m_host, 600);
    const std::vector<uint32_t> pixels = m_window.grab();
    ASSERT_EQ(pixels.size(), static_cast<size_t>(m_window.width()) * static_cast<size_t>(m_window.height()));
    oruVst2HostWindow::savePpm(pixels, m_window.width(), m_window.height(),
                               "editor_embedded_" + std::to_string(offset.x) + "_" + std::to_string(offset.y) + ".ppm");

    int outsideWrong = 0;
    int insideEditor = 0;
    for (int y = 0; y < m_window.height(); ++y)
        for (int x = 0; x < m_window.width(); ++x) {
            const bool inside = x >= offset.x && y >= offset.y;
            const uint32_t pixel = at(pixels, m_window.width(), x, y);
            if (!inside && pixel != oruVst2HostWindow::kBackground)
                ++outsideWrong;
            if (inside && pixel == kColour)
                ++insideEditor;
        }
    EXPECT_EQ(outsideWrong, 0);
    // The panel fills the editor apart from its three controls.
    EXPECT_GT(insideEditor, m_width * m_height * 9 / 10);
    // The editor's four corners are the panel's, exactly at the offset and at the far edge.
    for (auto [x, y] : {std::pair{0, 0}, {m_width - 1, 0}, {0, m_height - 1}, {m_width - 1, m_height - 1}})
        EXPECT_EQ(at(pixels, m_window.width(), offset.x + x, offset.y + y), kColour) << x << "," << y;
    EXPECT_EQ(children().size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Offsets, OstranaVstEditorEmbedding,
                         ::testing::Values(Placement{0, 0}, Placement{20, 30}),
                         [](const auto& info) {
                             return "x" + std::to_string(info.param.x) + "y" + std::to_string(info.param.y);
                         });

// Every open builds a new wrapper inside the host's window; every close leaves that window empty.
TEST_F(OstranaVstEditor, OpenCloseTwentyTimesLeavesNoWindowBehind)
{
    ASSERT_TRUE(m_window.create(m_width, m_height));
    std::set<unsigned long> wrappers;
    for (int i = 0; i < 20; ++i) {
        ASSERT_EQ(m_window.openEditor(m_host), 1) << "cycle " << i;
        m_window.pump(m_host, 60);
        const std::vector<unsigned long> inside = children();
        ASSERT_EQ(inside.size(), 1u) << "cycle " << i;
        wrappers.insert(inside.front());
        m_host.dispatch(effEditClose);
        EXPECT_TRUE(children().empty()) << "cycle " << i;
        m_window.pump(m_host, 30);
    }
    EXPECT_EQ(wrappers.size(), 20u);
    // Every open paused processing only while it built the editor: the sine comes through again.
    EXPECT_LT(oruVstRunSine(m_host, 512, kOruVstRun, kOruVstSettle, 1.0), 1e-3);
}

// A host that closes the plug-in with its editor still open (no effEditClose) leaves its window
// empty and the process running.
TEST_F(OstranaVstEditor, PluginClosedWithTheEditorOpen)
{
    ASSERT_NO_FATAL_FAILURE(openInNewWindow(200));
    m_host.close();
    EXPECT_TRUE(children().empty());
    // Deferred destruction runs on the next instance's idle.
    ASSERT_TRUE(m_host.start(s_module->entry()));
    ASSERT_EQ(m_window.openEditor(m_host), 1);
    m_window.pump(m_host, 200);
    EXPECT_EQ(children().size(), 1u);
}

// A host that destroys its window before effEditClose takes our window with it (X destroys
// children with their parent): the close that follows and the next open must still work.
TEST_F(OstranaVstEditor, HostWindowDestroyedBeforeClose)
{
    ASSERT_NO_FATAL_FAILURE(openInNewWindow(200));
    m_window.destroy();
    m_window.pump(m_host, 200);
    m_host.dispatch(effEditClose);
    m_window.pump(m_host, 200);
    ASSERT_NO_FATAL_FAILURE(openInNewWindow(300));
    const std::vector<uint32_t> pixels = m_window.grab();
    ASSERT_FALSE(pixels.empty());
    EXPECT_EQ(at(pixels, m_width, m_width - 5, m_height - 5), kColour);
}

// effEditIdle runs the GLib main context a bounded number of iterations and returns, even when a
// source is always ready: no main loop of its own runs inside the host.
TEST_F(OstranaVstEditor, IdleIsBoundedWhenGLibStaysBusy)
{
    ASSERT_NO_FATAL_FAILURE(openInNewWindow(100));
    int dispatched = 0;
    const guint source = g_idle_add_full(
        G_PRIORITY_HIGH,
        [](gpointer count) -> gboolean {
            ++*static_cast<int*>(count);
            return G_SOURCE_CONTINUE;
        },
        &dispatched, nullptr);
    m_host.dispatch(effEditIdle);
    g_source_remove(source);
    EXPECT_GE(dispatched, 1);
    EXPECT_LE(dispatched, 32);
}

// Two instances show their editors side by side in one process (one wx, one GTK).
TEST_F(OstranaVstEditor, TwoInstancesTwoEditors)
{
    oruVst2Instance second;
    ASSERT_TRUE(second.start(s_module->entry()));
    oruVst2HostWindow other;
    ASSERT_TRUE(m_window.create(m_width, m_height));
    ASSERT_TRUE(other.create(m_width, m_height));
    ASSERT_EQ(m_window.openEditor(m_host), 1);
    ASSERT_EQ(other.openEditor(second), 1);
    m_window.pump(m_host, 200);
    other.pump(second, 200);
    EXPECT_EQ(m_window.children().size(), 1u);
    EXPECT_EQ(other.children().size(), 1u);
    EXPECT_NE(m_window.children(), other.children());
    second.dispatch(effEditClose);
    EXPECT_TRUE(other.children().empty());
    EXPECT_EQ(m_window.children().size(), 1u) << "closing one editor leaves the other open";
    second.close();
}

// A host that passes no window, or an id that names no window, gets 0 and no X error.
TEST_F(OstranaVstEditor, OpenRefusesWhatIsNotAWindow)
{
    ASSERT_TRUE(m_window.create(m_width, m_height));
    EXPECT_EQ(m_host.dispatch(effEditOpen, 0, 0, nullptr), 0);
    EXPECT_EQ(m_window.openEditor(m_host, 0x7FFFFFF0), 0);
    m_window.pump(m_host, 60);
    EXPECT_TRUE(children().empty());
    // The editor still opens afterwards.
    EXPECT_EQ(m_window.openEditor(m_host), 1);
    m_window.pump(m_host, 60);
    EXPECT_EQ(children().size(), 1u);
}

// An XTest click on the editor's control reaches the host as an automation inside an edit gesture.
TEST_F(OstranaVstEditor, ClickOnTheControlAutomatesTheParameter)
{
    ASSERT_NO_FATAL_FAILURE(openInNewWindow(400));
    m_host.clearRecord();
    ASSERT_TRUE(m_window.click(kSetButton.centreX(), kSetButton.centreY()));
    m_window.pump(m_host, 400);
    const std::vector<oruVst2Gesture> gestures = m_host.gestures();
    int automations = 0;
    for (const oruVst2Gesture& gesture : gestures)
        if (gesture.kind == oruVst2Gesture::Automate) {
            ++automations;
            EXPECT_EQ(gesture.index, kParameter);
            EXPECT_FLOAT_EQ(gesture.value, kValue);
            EXPECT_EQ(gesture.thread, std::this_thread::get_id());
        }
    EXPECT_EQ(automations, 1);
    EXPECT_EQ(oruVst2Instance::checkGestures(gestures), "");
}

// The window the editor sits in is never erased: each erase costs a device context made at each
// of its paints, and it is covered whole.
TEST_F(OstranaVstEditor, PaintsEraseNothingUnderTheEditor)
{
    int painted = 0, erased = 0;
    m_host.setVendorHook([&](int32_t index, intptr_t, void*) -> intptr_t {
        painted += index == kPainted ? 1 : 0;
        erased += index == kWrapperErased ? 1 : 0;
        return 1;
    });
    ASSERT_NO_FATAL_FAILURE(openInNewWindow(300));
    ASSERT_TRUE(m_window.click(kTextField.centreX(), kTextField.centreY()));  // the field repaints
    m_window.pump(m_host, 300);
    EXPECT_GT(painted, 0);
    EXPECT_EQ(erased, 0);
    m_host.setVendorHook(nullptr);
}

// Keys typed after a click on the editor reach its text field (the item editor and the file
// selector take typing).
TEST_F(OstranaVstEditor, TypingReachesTheTextField)
{
    std::string typed;
    m_host.setVendorHook([&typed](int32_t index, intptr_t, void* ptr) -> intptr_t {
        if (index == kTextChanged && ptr != nullptr)
            typed = static_cast<const char*>(ptr);
        return 1;
    });
    ASSERT_NO_FATAL_FAILURE(openInNewWindow(400));
    ASSERT_TRUE(m_window.click(kTextField.centreX(), kTextField.centreY()));
    m_window.pump(m_host, 200);
    for (unsigned long key : {XK_o, XK_k, XK_1})
        ASSERT_TRUE(m_window.typeKey(key));
    m_window.pump(m_host, 400);
    EXPECT_EQ(typed, "ok1");
    m_host.setVendorHook(nullptr);
}

// Closing while a modal dialog of the editor is open, then destroying the host's window: the GUI
// survives outside it and shows in the next host window, without X errors.
TEST_F(OstranaVstEditor, CloseBehindAModalDialogThenReopenInANewWindow)
{
    ASSERT_NO_FATAL_FAILURE(openInNewWindow(400));

    bool ran = false;
    size_t leftInOldWindow = 99;
    intptr_t reopened = 0;
    uint32_t shownInNewWindow = 0;
    oruVst2HostWindow& window = m_window;
    oruVst2Instance& host = m_host;
    const int width = m_width;
    const int height = m_height;
    // Runs while the dialog's modal loop runs inside the plug-in.
    m_host.setVendorHook([&](int32_t index, intptr_t, void*) -> intptr_t {
        if (index != kModalOpen || ran)
            return 0;
        ran = true;
        host.dispatch(effEditClose);
        leftInOldWindow = window.children().size();
        window.destroy();
        window.create(width, height);
        reopened = window.openEditor(host);
        window.pump(host, 400);
        const std::vector<uint32_t> pixels = window.grab();
        if (!pixels.empty())
            shownInNewWindow = at(pixels, width, width - 5, height - 5);
        return 1;
    });
    ASSERT_TRUE(m_window.click(kDialogButton.centreX(), kDialogButton.centreY()));
    for (int i = 0; i < 100 && !ran; ++i)
        m_window.pump(m_host, 30);
    m_host.setVendorHook(nullptr);
    ASSERT_TRUE(ran) << "the dialog never opened";
    EXPECT_EQ(leftInOldWindow, 0u);
    EXPECT_EQ(reopened, 1);
    EXPECT_EQ(shownInNewWindow, kColour);

    // The dialog has ended; the surviving GUI still draws and takes input in the new window.
    m_window.pump(m_host, 300);
    const std::vector<uint32_t> pixels = m_window.grab();
    ASSERT_FALSE(pixels.empty());
    oruVst2HostWindow::savePpm(pixels, m_window.width(), m_window.height(), "editor_after_modal_close.ppm");
    EXPECT_EQ(at(pixels, m_width, m_width - 5, m_height - 5), kColour);
    m_host.clearRecord();
    ASSERT_TRUE(m_window.click(kSetButton.centreX(), kSetButton.centreY()));
    m_window.pump(m_host, 300);
    EXPECT_EQ(m_host.countCalls(audioMasterAutomate), 1);
    // A normal close now takes it out and destroys it.
    m_host.dispatch(effEditClose);
    EXPECT_TRUE(children().empty());
}

// Program changes, chunk loads and MIDI program changes arrive on a host thread while the editor
// is open and idles: no wx event is processed off the GUI thread, and the editor opcodes refuse
// that thread.
TEST_F(OstranaVstEditor, HostThreadsTouchNoWindowWhileTheEditorIsOpen)
{
    std::atomic<int> offThread{0};
    m_host.setVendorHook([&offThread](int32_t index, intptr_t, void*) -> intptr_t {
        if (index == kOffThread)
            ++offThread;
        return 0;
    });
    ASSERT_NO_FATAL_FAILURE(openInNewWindow(200));
    const std::vector<uint8_t> chunk = m_host.getChunk(true);
    ASSERT_FALSE(chunk.empty());

    std::atomic<bool> stop{false};
    intptr_t refusedOpen = -1;
    std::thread control([&] {
        refusedOpen = m_window.openEditor(m_host);  // not the GUI thread
        m_host.dispatch(effEditIdle);
        for (int i = 0; !stop; ++i) {
            m_host.setChunk(chunk.data(), static_cast<intptr_t>(chunk.size()), true);
            m_host.dispatch(effSetProgram, 0, i % 4);
            VstMidiEvent change{};
            change.type = kVstMidiType;
            change.byteSize = sizeof change;
            change.midiData[0] = static_cast<char>(0xC0);
            change.midiData[1] = static_cast<char>(i % 8);
            VstEvents events{};
            events.numEvents = 1;
            events.events[0] = reinterpret_cast<VstEvent*>(&change);
            m_host.sendEvents(&events);
        }
    });
    m_window.pump(m_host, 1500);
    stop = true;
    control.join();
    m_window.pump(m_host, 300);
    EXPECT_EQ(refusedOpen, 0);
    EXPECT_EQ(children().size(), 1u);
    EXPECT_EQ(offThread.load(), 0);
    m_host.setVendorHook(nullptr);
}

// The host side of the protocol against a third-party editor that embeds into a plain X window.
TEST(ThirdPartyEditor, EmbedsInTheTestHostsWindow)
{
    ASSERT_NE(getenv("DISPLAY"), nullptr) << "the editor tests need an X display (Xvfb)";
    std::string error;
    std::unique_ptr<oruVst2Module> module =
        oruVst2Module::load(std::string(OSTRANA_DPF_VST_DIR) + "/3BandEQ-vst.so", error);
    ASSERT_NE(module, nullptr) << error;
    oruVst2Instance host;
    ASSERT_TRUE(host.start(module->entry()));
    ASSERT_TRUE(host.effect()->flags & effFlagsHasEditor);
    int width = 0;
    int height = 0;
    ASSERT_TRUE(oruVst2HostWindow::editorSize(host, width, height));
    ASSERT_GT(width, 0);
    ASSERT_GT(height, 0);
    oruVst2HostWindow window;
    ASSERT_TRUE(window.create(width, height));
    ASSERT_EQ(window.openEditor(host), 1);
    window.pump(host, 800);
    EXPECT_FALSE(window.children().empty());
    const std::vector<uint32_t> pixels = window.grab();
    ASSERT_FALSE(pixels.empty());
    oruVst2HostWindow::savePpm(pixels, width, height, "editor_third_party.ppm");
    size_t drawn = 0;
    for (uint32_t pixel : pixels)
        drawn += pixel != oruVst2HostWindow::kBackground ? 1 : 0;
    EXPECT_GT(drawn, pixels.size() / 2) << "the third-party editor drew little or nothing";
    host.dispatch(effEditClose);
    window.pump(host, 60);
    EXPECT_TRUE(window.children().empty());
    host.close();
}

}  // namespace
