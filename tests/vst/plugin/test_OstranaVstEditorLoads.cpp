// The shipped plug-in's editor against loads that arrive off the GUI thread: a chunk loaded by a
// host thread, or a MIDI program change that the plug-in's worker loads. Each load replaces
// modules that have panels in the open editor; the editor's GUI thread destroys those panels.
// Closing the editor before it idled once more, then opening it again and idling, must find
// every panel of the old chain gone exactly once (this crashed in the idle after the reopen),
// whatever order loads, closes, opens and idles come in. Run under AddressSanitizer too
// (sanitize/run_sanitized.sh), where a panel freed twice or used after its free fails at once.
// Grabs of the reopened editor are written next to the test program as PPM files.
//
// Everything goes through the plug-in's dispatcher: effEditOpen, effEditIdle, effEditClose,
// effSetChunk and effProcessEvents, in the test host's plain X window. Both engines.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <malloc.h>
#include <unistd.h>

#include "oruSanitizer.h"
#include "oruVst2Host.h"
#include "oruVst2HostWindow.h"
#include "oruVstInstallDir.h"
#include "oruVstLeakSuppressions.h"
#include "oruVstSignal.h"

#if ORU_ASAN
// GTK loads and unloads modules of its own while editors open and close; what they leave has no
// library name left for a suppression to match. Memory errors still fail these tests.
extern "C" const char* __asan_default_options()
{
    return "detect_leaks=0";
}
#endif
// GTK's stack starts threads of its own and is not built for ThreadSanitizer.
extern "C" const char* __tsan_default_options()
{
    return "ignore_noninstrumented_modules=1";
}

namespace {

namespace fs = std::filesystem;

constexpr int kIdlesBeforeLoad = 5;    // the editor has built its panels
constexpr int kIdlesAfterReopen = 40;  // the crash came within the first few
constexpr int kDeadlineMs = 20000;     // for the worker's load; fails with a message, never passes

// The build's factory bank, impulses and reverbs in this process's installation folder: the
// programs are amplifiers and cabinets, whose panels have timers and pictures.
const std::string& installation()
{
    static const std::string folder = [] {
        const std::string& dir = oruVstUseFreshInstallDir();
        const std::string build = OSTRANA_BUILD_ROOT;
        fs::create_directory_symlink(build + "/impulses", dir + "/impulses");
        fs::create_directory_symlink(build + "/reverbs", dir + "/reverbs");
        fs::create_directories(dir + "/factory");
        fs::copy_file(OSTRANA_FACTORY_BANK, dir + "/factory/factory.bank");
        return dir;
    }();
    return folder;
}

// The engine the next instance starts with ("true": the double engine).
void chooseEngine(const char* qualityMode)
{
    if (std::FILE* options = std::fopen((installation() + "/options.ini").c_str(), "wb")) {
        std::fprintf(options, "[options]\r\nqualitymode = %s\r\n", qualityMode);
        std::fclose(options);
    }
}

oruVst2Module* plugin()
{
    static oruVst2Module* module = [] {
        installation();
        std::string error;
        oruVst2Module* loaded = oruVst2Module::load(OSTRANA_VST_SO, error).release();  // stays mapped
        EXPECT_NE(loaded, nullptr) << error;
        return loaded;
    }();
    return module;
}

// One MIDI message in an event list, as a host's audio thread hands it over.
struct MidiEvent {
    explicit MidiEvent(unsigned char status, unsigned char data1)
    {
        event.type = kVstMidiType;
        event.byteSize = sizeof event;
        event.midiData[0] = static_cast<char>(status);
        event.midiData[1] = static_cast<char>(data1);
        list.numEvents = 1;
        list.events[0] = reinterpret_cast<VstEvent*>(&event);
    }
    VstMidiEvent event{};
    VstEvents list{};
};

enum class Load { chunk, programChange };

struct Case {
    const char* name;
    const char* qualityMode;
    Load load;
};

// One instance of the plug-in on the factory bank's first program, with the host's editor window
// of the editor's size. This thread is the GUI thread.
class EditorUnderLoads : public ::testing::TestWithParam<Case> {
protected:
    void SetUp() override
    {
        ASSERT_NE(getenv("DISPLAY"), nullptr) << "the editor tests need an X display (Xvfb)";
        ASSERT_NE(plugin(), nullptr);
        chooseEngine(GetParam().qualityMode);
        ASSERT_TRUE(m_host.start(plugin()->entry()));
        ASSERT_TRUE(m_host.effect()->flags & effFlagsHasEditor);
        ASSERT_EQ(m_host.dispatch(effGetProgram), 0);
        m_names[0] = m_host.text(effGetProgramNameIndexed, 0, kVstMaxProgNameLen).text;
        m_names[1] = m_host.text(effGetProgramNameIndexed, 1, kVstMaxProgNameLen).text;
        ASSERT_NE(m_names[0], m_names[1]) << "the factory bank's first two programs must differ";
        m_chunk = m_host.getChunk(true);
        ASSERT_FALSE(m_chunk.empty());
        ASSERT_TRUE(m_window.ok()) << "cannot connect to the display";
        int width = 0;
        int height = 0;
        ASSERT_TRUE(oruVst2HostWindow::editorSize(m_host, width, height));
        ASSERT_TRUE(m_window.create(width, height));
        m_errorsBefore = m_window.errors();
    }

    void TearDown() override
    {
        m_host.dispatch(effEditClose);
        idle(3);
        m_host.close();
        EXPECT_EQ(m_window.errors(), m_errorsBefore) << "X errors on the host's connection";
    }

    // `count` effEditIdle calls, each with the window's X events drained.
    void idle(int count)
    {
        for (int i = 0; i < count; ++i) m_window.pump(m_host, 0);
    }

    // The current program's name as the host reads it; it changes once the load is complete.
    std::string programName() { return m_host.text(effGetProgramName, 0, kVstMaxProgNameLen).text; }

    // One load on a thread other than this one, complete when this returns. A chunk is loaded
    // by the calling host thread; a program change is loaded by the plug-in's worker, so this
    // waits (without idling the editor) until the program's name says it is in.
    void loadOnce(int program)
    {
        if (GetParam().load == Load::chunk) {
            std::thread host([&] { m_host.setChunk(m_chunk.data(), static_cast<intptr_t>(m_chunk.size()), true); });
            host.join();
            return;
        }
        std::thread audio([&] {
            MidiEvent change(0xC0, static_cast<unsigned char>(program));
            m_host.sendEvents(&change.list);
        });
        audio.join();
        int waited = 0;
        while (programName() != m_names[program] && waited < kDeadlineMs) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            ++waited;
        }
        ASSERT_EQ(programName(), m_names[program]) << "the worker did not load program " << program;
    }

    // The colours of the host window's grab, which is written next to the test program as
    // `name`.ppm for a person to look at.
    size_t drawnColours(const std::string& name)
    {
        const std::vector<uint32_t> pixels = m_window.grab();
        oruVst2HostWindow::savePpm(pixels, m_window.width(), m_window.height(),
                                   name + "_" + GetParam().name + ".ppm");
        return std::set<uint32_t>(pixels.begin(), pixels.end()).size();
    }

    oruVst2Instance m_host;
    oruVst2HostWindow m_window;
    std::vector<uint8_t> m_chunk;
    std::string m_names[2];
    int m_errorsBefore = 0;
};

// Open and idle; one load off the GUI thread; close with no idle in between; open again and
// idle: the editor shows the new chain, and the sound is the plug-in's.
TEST_P(EditorUnderLoads, OneLoadThenCloseBeforeAnIdleThenReopen)
{
    ASSERT_EQ(m_window.openEditor(m_host), 1);
    idle(kIdlesBeforeLoad);
    ASSERT_NO_FATAL_FAILURE(loadOnce(1));
    m_host.dispatch(effEditClose);
    EXPECT_TRUE(m_window.children().empty());
    ASSERT_EQ(m_window.openEditor(m_host), 1);
    idle(kIdlesAfterReopen);
    EXPECT_EQ(m_window.children().size(), 1u);
    EXPECT_GT(drawnColours("editor_reopened_after_a_load"), 64u) << "the reopened editor drew nothing";
    // A second round on the reopened editor, back to the first program.
    ASSERT_NO_FATAL_FAILURE(loadOnce(0));
    m_host.dispatch(effEditClose);
    ASSERT_EQ(m_window.openEditor(m_host), 1);
    idle(kIdlesAfterReopen);
    EXPECT_EQ(m_window.children().size(), 1u);
    m_host.dispatch(effEditClose);
    const double level = oruVstRunSine(m_host, 512, kOruVstRun, kOruVstSettle, 1.0);
    EXPECT_TRUE(std::isfinite(level));
}

// One load off the GUI thread while the editor is open: the idle turns build the new panels a
// few controls at a time, and once they are done the editor looks exactly as one opened anew on
// the loaded program (built in one piece). Bounded by a count of idles.
TEST_P(EditorUnderLoads, PanelsBuiltOverIdleTurnsLookAsPanelsBuiltAtOpening)
{
    constexpr int kIdlesToSettle = 200;  // well beyond what the chain's panels take, a few controls a turn
    ASSERT_EQ(m_window.openEditor(m_host), 1);
    idle(kIdlesBeforeLoad);
    ASSERT_NO_FATAL_FAILURE(loadOnce(1));
    idle(kIdlesToSettle);
    const std::vector<uint32_t> built = m_window.grab();
    oruVst2HostWindow::savePpm(built, m_window.width(), m_window.height(),
                               std::string("editor_built_over_idles_") + GetParam().name + ".ppm");
    m_host.dispatch(effEditClose);
    ASSERT_EQ(m_window.openEditor(m_host), 1);
    idle(kIdlesToSettle);
    const std::vector<uint32_t> opened = m_window.grab();
    oruVst2HostWindow::savePpm(opened, m_window.width(), m_window.height(),
                               std::string("editor_opened_on_the_load_") + GetParam().name + ".ppm");
    ASSERT_EQ(built.size(), opened.size());
    ASSERT_FALSE(built.empty()) << "the grab failed";
    size_t differ = 0;
    for (size_t k = 0; k < built.size(); ++k) differ += built[k] != opened[k] ? 1 : 0;
    EXPECT_EQ(differ, 0u) << "pixels that differ between the editor built over idle turns and the one opened anew";
    EXPECT_GT(std::set<uint32_t>(built.begin(), built.end()).size(), 64u) << "the editor drew nothing";
}

// A host thread loads chunks and sends program changes while this thread opens the editor, idles
// it 0 to 3 times and closes it, for a number of cycles; then the editor opens once more and
// idles. Load k starts once cycle k has started, so every load falls somewhere into the opens,
// idles and closes around it. Bounded by counts: the cycles and the loads.
TEST_P(EditorUnderLoads, LoadsRaceEditorOpenAndClose)
{
    constexpr int kCycles = 24;
    std::atomic<int> cycle{0};
    std::atomic<int> loads{0};
    std::thread host([&] {
        for (int i = 0; i < kCycles; ++i) {
            while (cycle.load() < i) std::this_thread::yield();
            if (GetParam().load == Load::chunk || i % 2 == 0) {
                m_host.setChunk(m_chunk.data(), static_cast<intptr_t>(m_chunk.size()), true);
            } else {
                MidiEvent change(0xC0, static_cast<unsigned char>(i % 4));
                m_host.sendEvents(&change.list);
            }
            loads.fetch_add(1);
        }
    });
    for (int i = 0; i < kCycles; ++i) {
        cycle.store(i);
        ASSERT_EQ(m_window.openEditor(m_host), 1) << "cycle " << i;
        idle(i % 4);
        m_host.dispatch(effEditClose);
    }
    cycle.store(kCycles);
    host.join();
    EXPECT_EQ(loads.load(), kCycles);
    ASSERT_EQ(m_window.openEditor(m_host), 1);
    idle(kIdlesAfterReopen);
    EXPECT_EQ(m_window.children().size(), 1u);
    EXPECT_GT(drawnColours("editor_after_the_race"), 64u) << "the editor drew nothing after the race";
}

// The resident set of this process, MB, once the allocator has handed back the free memory it
// keeps (a load's transient peak would otherwise read as growth).
double residentMb()
{
    malloc_trim(0);
    long pages = 0;
    long resident = 0;
    if (std::FILE* statm = std::fopen("/proc/self/statm", "rb")) {
        if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(statm);
    }
    return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

// The editor under a host's traffic: the audio thread plays blocks of random sizes and sets one
// parameter before each; a host thread sets parameters and, every other call, changes the
// program or loads a chunk; this thread idles the editor all along. Bounded by counts: the host
// thread's calls, and as many idles as they take. Every idle returns (the editor's thread comes
// back, or the test never ends), every block is finite, and the process's resident set after a
// long round of the traffic stays within 10 MB of what it was after a first, shorter round (the
// pictures and panels the programs need are made then).
class EditorUnderTraffic : public EditorUnderLoads {
protected:
    // `calls` host calls of the traffic with the editor idling; the idles it took.
    long traffic(int calls)
    {
        std::atomic<bool> hostDone{false};
        std::thread host([&] {
            AEffect* effect = m_host.effect();
            const int32_t params = std::max(1, effect->numParams);
            for (int i = 0; i < calls; ++i) {
                m_host.setParameter(static_cast<int32_t>((i * 7) % params), static_cast<float>(i % 50) / 49.0f);
                if (i % 4 == 1) m_host.dispatch(effSetProgram, 0, i % 8);
                if (i % 4 == 3) m_host.setChunk(m_chunk.data(), static_cast<intptr_t>(m_chunk.size()), true);
                std::this_thread::sleep_for(std::chrono::milliseconds(3));
            }
            hostDone = true;
        });
        long idles = 0;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kTrafficDeadlineS);
        while (!hostDone.load() && std::chrono::steady_clock::now() < deadline) {
            m_window.pump(m_host, 0);
            ++idles;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        const bool finished = hostDone.load();
        host.join();
        EXPECT_TRUE(finished) << "the host's " << calls << " calls took longer than " << kTrafficDeadlineS
                              << " s with the editor idling";
        return idles;
    }

    static constexpr int kTrafficDeadlineS = 600;  // fails with a message, never passes
};

TEST_P(EditorUnderTraffic, IdlesReturnBlocksStayFiniteMemoryStaysFlat)
{
    std::atomic<bool> stop{false};
    std::atomic<long> blocks{0};
    std::atomic<long> notFinite{0};
    std::thread audio([&] {
        AEffect* effect = m_host.effect();
        const int32_t params = std::max(1, effect->numParams);
        constexpr int kMaxFrames = 256;
        std::vector<float> in[2], out[2];
        for (int c = 0; c < 2; ++c) {
            in[c].assign(kMaxFrames, 0.1f);
            out[c].assign(kMaxFrames, 0.0f);
        }
        float* inputs[2] = {in[0].data(), in[1].data()};
        float* outputs[2] = {out[0].data(), out[1].data()};
        unsigned random = 7;
        for (long b = 0; !stop.load(); ++b) {
            random = random * 1103515245u + 12345u;
            const int frames = 1 + static_cast<int>((random >> 16) % kMaxFrames);
            effect->setParameter(effect, static_cast<int32_t>(b % params), static_cast<float>(b % 100) / 99.0f);
            effect->processReplacing(effect, inputs, outputs, frames);
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < frames; ++i)
                    if (!std::isfinite(out[c][i])) {
                        notFinite.fetch_add(1);
                        c = 2;
                        break;
                    }
            blocks.fetch_add(1);
            std::this_thread::sleep_for(std::chrono::microseconds(frames * 1000000 / 48000));
        }
    });
    ASSERT_EQ(m_window.openEditor(m_host), 1);
    // The resident set is read once the editor has caught up with what the traffic left it (the
    // panels of the last chain set up, the retired ones destroyed).
    const long warmIdles = traffic(400);
    idle(kIdlesAfterReopen);
    const double before = residentMb();
    const long blocksBefore = blocks.load();
    const long idles = traffic(ORU_ASAN ? 400 : 2000);
    idle(kIdlesAfterReopen);
    const double after = residentMb();
    stop = true;
    audio.join();
    EXPECT_GT(warmIdles, 0);
    EXPECT_GT(idles, 0);
    EXPECT_GT(blocks.load(), blocksBefore) << "the audio thread played nothing during the traffic";
    EXPECT_EQ(notFinite.load(), 0) << "blocks with a sample that is not finite";
    EXPECT_EQ(m_window.children().size(), 1u);
    EXPECT_GT(drawnColours("editor_after_the_traffic"), 64u) << "the editor drew nothing after the traffic";
#if !ORU_ASAN
    EXPECT_LE(after, before + 10.0) << "the resident set grew from " << before << " MB to " << after << " MB";
#else
    (void)before;
    (void)after;
#endif
}

INSTANTIATE_TEST_SUITE_P(Engines, EditorUnderTraffic,
                         ::testing::Values(Case{"Float", "false", Load::chunk}, Case{"Double", "true", Load::chunk}),
                         [](const auto& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(Engines, EditorUnderLoads,
                         ::testing::Values(Case{"FloatChunk", "false", Load::chunk},
                                           Case{"FloatProgramChange", "false", Load::programChange},
                                           Case{"DoubleChunk", "true", Load::chunk},
                                           Case{"DoubleProgramChange", "true", Load::programChange}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
