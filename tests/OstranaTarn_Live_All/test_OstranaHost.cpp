// The real OstranaHost, run as a person would under an X server: it starts, shows its splash and
// its main window, passes sound through a JACK server, leaves its state files, and quits on
// Alt-X with exit code 0. Window grabs are kept under artefacts/ in the build folder.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <set>
#include <thread>
#include <unistd.h>

#include "hostRun.h"
#include "jackLoopClient.h"
#include "oruAudioApi.h"
#include "oruHostAudio.h"
#include "oruPref.h"
#include "oruWorkDeadline.h"

namespace {

const std::string kHost = OSTRANA_HOST_EXE;
const std::string kArtefacts = OSTRANA_ARTEFACT_DIR;

#define REQUIRE_DISPLAY() \
    if (!std::getenv("DISPLAY") || !XSession().ok()) GTEST_SKIP() << "no X server"

std::map<std::string, std::string> hostEnvironment(const HostDataRoot& root, const std::string& jackServer)
{
    std::map<std::string, std::string> env{{"OSTRANA_INSTALL_DIR", root.path}};
    if (jackServer.empty()) {
        // No JACK: PortAudio then finds no device, and libjack must not start a server of its own.
        env["JACK_DEFAULT_SERVER"] = "ostrana_no_server_" + std::to_string(::getpid());
        env["JACK_NO_START_SERVER"] = "1";
    } else {
        env["JACK_DEFAULT_SERVER"] = jackServer;
    }
    return env;
}

// The main window: the program's mapped top-level window that is neither the splash nor a dialog.
Window waitMainWindow(XSession& x, pid_t pid, int timeoutMs)
{
    for (int waited = 0; waited < timeoutMs; waited += 50) {
        for (Window w : x.windowsOf(pid, "")) {
            const std::string title = x.title(w);
            if (title != "Splash" && title != "Audio devices" && title != "MIDI devices") return w;
        }
        sleepMs(50);
    }
    return None;
}

// Preferences that choose the JACK server's "system" device both ways, with the fingerprint of
// this machine's audio configuration as PortAudio sees it with that server running: the
// program then opens no device dialog.
void storeJackChoices(const std::string& stateFolder, const std::string& jackServer)
{
    ::setenv("JACK_DEFAULT_SERVER", jackServer.c_str(), 1);
    ::setenv("JACK_NO_START_SERVER", "1", 1);
    oruAudioApi& api = oruPortAudio();
    // PortAudio's scan opens a JACK client too, "PortAudio" unless named (see jackClientName);
    // it keeps the pointer, so the name lives as long as the process.
    static const std::string scanName = jackClientName("ostrana_scan");
    api.setJackClientName(scanName.c_str());
    ASSERT_EQ(api.initialize(), paNoError);
    const wxString fingerprint = oruAudioFingerprint(oruAudioConfigurationText(api));
    int system = -1;
    const int jack = api.hostApiTypeIdToIndex(paJACK);
    for (int i = 0; i < api.deviceCount() && system < 0; ++i) {
        oruAudioDeviceInfo info;
        if (api.deviceInfo(i, info) && info.hostApi == jack) system = i;
    }
    api.terminate();
    ASSERT_GE(system, 0) << "PortAudio lists no JACK device";
    oruPref preferences;
    preferences.setString("audio configuration md5", fingerprint);
    preferences.setInt("audio tech", paJACK);
    preferences.setInt("audio device in", system);
    preferences.setInt("audio device out", system);
    preferences.setInt("audio samplerate", 48000);
    preferences.setFile(wxString::FromUTF8((stateFolder + "/preferences.dat").c_str()));
    ASSERT_TRUE(preferences.save());
}

// The milliseconds of oruWorkDeadline's generous deadline, for the waits that take a timeout.
constexpr int kGenerousMs = int(std::chrono::milliseconds(oruWorkDeadline::kGenerous).count());

// Waits for the splash to close itself; false when it is still up at the deadline.
bool waitSplashGone(XSession& x, pid_t pid)
{
    oruWorkDeadline work;
    while (work.wants(!x.windowsOf(pid, "Splash").empty())) sleepMs(100);
    return work.met();
}

// Alt-X once the splash is gone: while it is up it raises itself, which takes the keyboard focus.
int quitWithAltX(XSession& x, ChildProcess& host)
{
    const Window main = waitMainWindow(x, host.pid(), kGenerousMs);
    if (main == None) return -2;
    waitSplashGone(x, host.pid());
    x.pressAlt(main, "x");
    return host.waitExit(kGenerousMs);
}

// Reproducible noise in [-0.2, 0.2]: no period, so the lag of the best match is the latency.
std::vector<float> noise(size_t frames)
{
    std::vector<float> signal(frames);
    uint32_t seed = 12345;
    for (float& s : signal) {
        seed = seed * 1664525u + 1013904223u;
        s = 0.2f * (float(seed >> 8) / float(1u << 24) * 2.0f - 1.0f);
    }
    return signal;
}

// The lag (0 .. maxLag) at which `output` matches `input` best.
size_t bestLag(const std::vector<float>& input, const std::vector<float>& output, size_t maxLag)
{
    size_t best = 0;
    double bestScore = -1.0;
    const size_t window = 8192;
    for (size_t lag = 0; lag <= maxLag; ++lag) {
        double score = 0.0;
        for (size_t n = 0; n < window && n + lag < output.size(); ++n) score += double(output[n + lag]) * input[n];
        if (score > bestScore) {
            bestScore = score;
            best = lag;
        }
    }
    return best;
}

struct Measurement {
    size_t lag = 0;        // frames from what was played to what came back
    double gain[2] = {};   // per channel, least squares
    int badBlocks = 0;     // blocks of 64 frames where output != gain x input
    double worst = 0.0;
};

Measurement measure(const std::vector<float>& input, const JackLoopClient& loop)
{
    Measurement m;
    m.lag = bestLag(input, loop.recorded(0), 8192);
    for (int c = 0; c < 2; ++c) {
        const std::vector<float>& output = loop.recorded(c);
        double xy = 0.0, xx = 0.0;
        for (size_t n = 0; n + m.lag < output.size(); ++n) {
            xy += double(output[n + m.lag]) * input[n];
            xx += double(input[n]) * input[n];
        }
        m.gain[c] = xy / xx;
        for (size_t start = 0; start + m.lag + 64 <= output.size(); start += 64) {
            double blockWorst = 0.0;
            for (size_t n = start; n < start + 64; ++n)
                blockWorst = std::max(blockWorst, std::fabs(double(output[n + m.lag]) - m.gain[c] * input[n]));
            m.worst = std::max(m.worst, blockWorst);
            if (blockWorst > 1e-4) ++m.badBlocks;
        }
    }
    return m;
}

size_t countOf(const std::string& text, const std::string& part)
{
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

// The program on a JACK server of the test's own, with a loop client connected to its ports.
class OstranaHostOnJack : public ::testing::Test {
protected:
    // Fails the test (fatally) when something on the way does not come up.
    void startHost(const std::string& serverName)
    {
        server = std::make_unique<DummyJackServer>(serverName + "_" + std::to_string(::getpid()));
        ASSERT_TRUE(server->waitReady(kGenerousMs)) << "jackd did not start:\n" << server->output();
        root = std::make_unique<HostDataRoot>("log=true\n");
        // PortAudio lists every JACK client with ports as a device: the loop client is there
        // first, as it will be when the program looks.
        loop = std::make_unique<JackLoopClient>(server->name());
        ASSERT_TRUE(loop->ok()) << loop->error() << "\njackd said:\n" << server->output();
        storeJackChoices(root->path, server->name());
        host = std::make_unique<ChildProcess>(std::vector<std::string>{kHost}, hostEnvironment(*root, server->name()),
                                              root->file("output.txt"));
        ASSERT_EQ(loop->sampleRate(), 48000);
        ASSERT_TRUE(loop->connectTo("OstranaHost", kGenerousMs))
            << "OstranaHost never offered its JACK ports:\n" << readSessionLog(root->path);
    }
    void SetUp() override
    {
        if (!std::getenv("DISPLAY") || !XSession().ok()) GTEST_SKIP() << "no X server";
        if (std::system("command -v jackd >/dev/null 2>&1") != 0) GTEST_SKIP() << "no jackd";
    }
    // Ended in reverse: the program before its loop client, data and server.
    void TearDown() override
    {
        host.reset();
        loop.reset();
        root.reset();
        server.reset();
    }

    std::unique_ptr<DummyJackServer> server;
    std::unique_ptr<HostDataRoot> root;
    std::unique_ptr<JackLoopClient> loop;
    std::unique_ptr<ChildProcess> host;
};

TEST_F(OstranaHostOnJack, PassesSoundThroughJack)
{
    startHost("ostrana_test");
    if (HasFatalFailure()) return;
    JackLoopClient& loop = *this->loop;
    HostDataRoot& root = *this->root;
    ChildProcess& host = *this->host;
    // Past the engine's start-up fade-in: a second of the server's frames.
    ASSERT_TRUE(loop.waitFrames(48000)) << oruWorkDeadline().late("the JACK server to run 48000 frames past the fade-in");

    // A loaded machine can make the dummy server miss a cycle (an xrun) or the program silence a
    // block for overload (it says so in its log): such an attempt is repeated. A block that goes
    // wrong without either is a fault of the program.
    const std::vector<float> input = noise(24000);  // half a second: short enough to fall between xruns
    constexpr int kAttempts = 8;
    Measurement m;
    int attempts = 0;
    for (; attempts < kAttempts; ++attempts) {
        const int xrunsBefore = loop.xruns();
        const size_t zeroedBefore = countOf(readSessionLog(root.path), "Zeroed");
        ASSERT_TRUE(loop.playAndRecord(input, kGenerousMs));
        m = measure(input, loop);
        const bool excused = loop.xruns() != xrunsBefore || countOf(readSessionLog(root.path), "Zeroed") != zeroedBefore;
        if (m.badBlocks == 0 || !excused) break;
    }
    for (int c = 0; c < 2; ++c) {
        SCOPED_TRACE(c);
        EXPECT_NEAR(m.gain[c], 1.0, 1e-3) << "the empty chain at its default levels passes the input unchanged";
    }
    // The same gain after the same latency all through: no block lost, doubled or silenced.
    EXPECT_EQ(m.badBlocks, 0) << "latency " << m.lag << " frames, worst difference " << m.worst;
    EXPECT_LT(attempts, kAttempts) << "every attempt met an xrun or an overload";
    RecordProperty("latency_frames", int(m.lag));
    RecordProperty("attempts", attempts + 1);

    XSession x;
    ASSERT_TRUE(x.ok()) << "could not connect to the X server";
    EXPECT_EQ(quitWithAltX(x, host), 0);
    const std::string log = readSessionLog(root.path);
    EXPECT_NE(log.find("Starting JACK stream."), std::string::npos);
    EXPECT_EQ(log.find("MD5 does not match"), std::string::npos) << "the stored choices fit: no device dialog";
    EXPECT_NE(log.find("No midi input devices, disabling midi..."), std::string::npos);
    EXPECT_NE(log.find("Stream closed"), std::string::npos);
    EXPECT_NE(log.find("Audio subsystem unprepared"), std::string::npos);
}

// Waits up to `timeoutMs` for `text` in the session log of this run.
bool waitForLog(const std::string& dataRoot, const std::string& text, int timeoutMs)
{
    for (int waited = 0; waited < timeoutMs; waited += 100) {
        if (readSessionLog(dataRoot).find(text) != std::string::npos) return true;
        sleepMs(100);
    }
    return false;
}

// The choices the device dialog ends with are on disk at once: a program killed afterwards (no
// exit, so nothing is saved on the way out) starts on the same devices without asking again.
TEST_F(OstranaHostOnJack, DeviceChoicesOutliveAKilledProgram)
{
    server = std::make_unique<DummyJackServer>("ostrana_kill_" + std::to_string(::getpid()));
    ASSERT_TRUE(server->waitReady(kGenerousMs)) << "jackd did not start:\n" << server->output();
    root = std::make_unique<HostDataRoot>("log=true\n");
    {
        // Choices made for another machine on JACK: the start asks again, its lists on JACK.
        oruPref stale;
        stale.setString("audio configuration md5", "another machine");
        stale.setInt("audio tech", paJACK);
        stale.setFile(wxString::FromUTF8(root->file("preferences.dat").c_str()));
        ASSERT_TRUE(stale.save());
    }
    XSession x;
    ASSERT_TRUE(x.ok()) << "could not connect to the X server";
    const std::map<std::string, std::string> env = hostEnvironment(*root, server->name());
    host = std::make_unique<ChildProcess>(std::vector<std::string>{kHost}, env, root->file("output1.txt"));
    const Window dialog = x.waitWindow(host->pid(), "Audio devices", kGenerousMs);
    ASSERT_NE(dialog, None) << readSessionLog(root->path);
    // The dialog's first JACK device both ways; ended as its close box ends it, like Done.
    EXPECT_TRUE(x.closeWindow(dialog));
    ASSERT_TRUE(waitForLog(root->path, "Starting JACK stream.", kGenerousMs)) << readSessionLog(root->path);
    ASSERT_EQ(::kill(host->pid(), SIGKILL), 0);
    EXPECT_EQ(host->waitExit(kGenerousMs), 128 + SIGKILL);
    host.reset();
    int32_t input = -1, output = -1;
    {
        oruPref left(wxString::FromUTF8(root->file("preferences.dat").c_str()));
        EXPECT_EQ(left.getInt("audio tech", 0), paJACK);
        input = left.getInt("audio device in", -1);
        output = left.getInt("audio device out", -1);
        left.setFile(wxString());  // read only
    }
    EXPECT_GE(input, 0);
    EXPECT_GE(output, 0);

    std::filesystem::remove(root->file("Session.htm"));  // the killed run's log
    host = std::make_unique<ChildProcess>(std::vector<std::string>{kHost}, env, root->file("output2.txt"));
    ASSERT_TRUE(waitForLog(root->path, "Starting JACK stream.", kGenerousMs)) << readSessionLog(root->path);
    EXPECT_TRUE(x.windowsOf(host->pid(), "Audio devices").empty());
    EXPECT_EQ(quitWithAltX(x, *host), 0);
    EXPECT_EQ(readSessionLog(root->path).find("MD5 does not match"), std::string::npos) << "the start asked again";
    host.reset();
    oruPref after(wxString::FromUTF8(root->file("preferences.dat").c_str()));
    EXPECT_EQ(after.getInt("audio device in", -2), input);
    EXPECT_EQ(after.getInt("audio device out", -2), output);
    after.setFile(wxString());
}

// Pixels of lit meter segments (bright green) and of the lit limiter lamp (bright red).
struct LitPixels {
    int meters = 0;
    int lamp = 0;
};
LitPixels litPixels(const WindowGrab& grab)
{
    LitPixels lit;
    for (int y = 0; y < grab.height; ++y)
        for (int x = 0; x < grab.width; ++x) {
            int r = 0, g = 0, b = 0;
            grab.pixel(x, y, r, g, b);
            lit.meters += g > 170 && r < 150 && b < 150;
            lit.lamp += r > 200 && g < 110 && b < 110;
        }
    return lit;
}

// A tone played into the program through JACK moves the header's meters: louder lights more of
// them, silence none; the main window is grabbed while the tone plays.
TEST_F(OstranaHostOnJack, ATonePlayedThroughJackMovesTheMeters)
{
    startHost("ostrana_meters");
    if (HasFatalFailure()) return;
    JackLoopClient& loop = *this->loop;
    ChildProcess& host = *this->host;
    XSession x;
    ASSERT_TRUE(x.ok());
    const Window main = waitMainWindow(x, host.pid(), kGenerousMs);
    ASSERT_NE(main, None);
    ASSERT_TRUE(waitSplashGone(x, host.pid())) << oruWorkDeadline().late("the splash to close");

    // Two seconds of 440 Hz at the amplitude; the grab once one second of it has played, while
    // the rest plays. The position of the tone before it starts is 0 or the last tone's end.
    const auto grabWhilePlaying = [&](float amplitude, const char* name) {
        std::vector<float> tone(96000);
        for (size_t n = 0; n < tone.size(); ++n) tone[n] = amplitude * std::sin(2.0f * 3.14159265f * 440.0f * float(n) / 48000.0f);
        std::thread player([&] { loop.playAndRecord(tone, kGenerousMs); });
        oruWorkDeadline work;
        while (work.wants(loop.played() < 48000 || loop.played() >= tone.size())) sleepMs(5);
        EXPECT_TRUE(work.met()) << work.late(std::string("the first 48000 frames of the tone for ") + name);
        WindowGrab grab;
        EXPECT_TRUE(x.grab(main, grab));
        player.join();
        grab.savePpm(kArtefacts + "/" + name + ".ppm");
        return litPixels(grab);
    };
    const LitPixels loud = grabWhilePlaying(0.5f, "meters_loud");     // -6 dB
    const LitPixels quiet = grabWhilePlaying(0.02f, "meters_quiet");  // -34 dB
    const LitPixels clipping = grabWhilePlaying(0.95f, "meters_limiting");  // above the limiter's threshold
    // The meters fall back over a second and a half of the server's frames of silence.
    ASSERT_TRUE(loop.waitFrames(72000)) << oruWorkDeadline().late("the JACK server to run 72000 frames of silence");
    WindowGrab silent;
    ASSERT_TRUE(x.grab(main, silent));
    const LitPixels none = litPixels(silent);
    // Three meters of 120 pixels: -6 dB lights about 54/66 of each, -34 dB about 26/66.
    EXPECT_GT(loud.meters, quiet.meters + 300) << loud.meters << " lit pixels loud, " << quiet.meters << " quiet";
    EXPECT_GT(quiet.meters, none.meters + 150) << quiet.meters << " lit pixels quiet, " << none.meters << " silent";
    // The standalone program limits its output: the lamp lights while the limiter works, only then.
    EXPECT_GT(clipping.lamp, none.lamp + 40) << clipping.lamp << " red pixels limiting, " << none.lamp << " silent";
    EXPECT_LT(loud.lamp, none.lamp + 10);
    EXPECT_EQ(quitWithAltX(x, host), 0);
}

// The README's run command starts the program in the build tree. Its first start, with a fresh
// home, finds the program's installation in the build tree (share/ostrana beside it) with the
// factory bank, makes that bank 0 of its state folder and plays its first program. The
// installation is the build's seen through links (every entry but the state a run leaves), the
// program a copy beside it, so the state this first start writes lands in the test's folder.
TEST_F(OstranaHostOnJack, AFirstStartInTheBuildTreePlaysTheFactoryBanksFirstProgram)
{
    namespace fs = std::filesystem;
    std::string pattern = "/tmp/ostranaBuildTreeXXXXXX";
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    const fs::path work = pattern, share = work / "OstranaTarn_Live_All" / "share" / "ostrana";
    struct Cleanup {
        fs::path path;
        ~Cleanup() { fs::remove_all(path); }
    } cleanup{work};
    const std::set<std::string> state = {"banks", "options.ini", "performance.ini", "preferences.dat",
                                         "live_preset.dat", "Session.htm"};
    fs::create_directories(share);
    for (const fs::directory_entry& entry : fs::directory_iterator(OSTRANA_HOST_SHARE))
        if (!state.count(entry.path().filename().string())) fs::create_symlink(entry.path(), share / entry.path().filename());
    ASSERT_TRUE(fs::is_regular_file(share / "factory" / "factory.bank")) << "the build tree's installation has no factory bank";
    for (const char* shipped : {"skins", "resources", "impulses", "reverbs", "userguide.pdf"})
        EXPECT_TRUE(fs::exists(share / shipped)) << shipped << " is missing from the build tree's installation";
    const fs::path program = work / "OstranaTarn_Live_All" / "OstranaHost";
    fs::copy_file(kHost, program);
    // The shipped default options, with the session log on, to read what the start found.
    const std::vector<uint8_t> shipped = readBytes((fs::path(OSTRANA_HOST_SHARE) / "options.ini").string());
    std::string options(shipped.begin(), shipped.end());
    const size_t logAt = options.find("log = false");
    ASSERT_NE(logAt, std::string::npos) << options;
    std::ofstream(share / "options.ini") << options.replace(logAt, 11, "log = true");

    server = std::make_unique<DummyJackServer>("ostrana_first_" + std::to_string(::getpid()));
    ASSERT_TRUE(server->waitReady(kGenerousMs)) << "jackd did not start:\n" << server->output();
    loop = std::make_unique<JackLoopClient>(server->name());
    ASSERT_TRUE(loop->ok()) << loop->error() << "\njackd said:\n" << server->output();
    // The devices a person would choose in the first start's dialog: the JACK server both ways.
    storeJackChoices(share.string(), server->name());
    std::map<std::string, std::string> env{{"OSTRANA_INSTALL_DIR", ""},
                                           {"JACK_DEFAULT_SERVER", server->name()},
                                           {"HOME", (work / "home").string()},
                                           {"XDG_CONFIG_HOME", (work / "config").string()},
                                           {"XDG_DATA_HOME", (work / "data").string()},
                                           {"XDG_CACHE_HOME", (work / "cache").string()}};
    host = std::make_unique<ChildProcess>(std::vector<std::string>{program.string()}, env, (work / "output.txt").string());
    ASSERT_TRUE(loop->connectTo("OstranaHost", kGenerousMs))
        << "OstranaHost never offered its JACK ports:\n" << readSessionLog(share.string());
    // The start's bank line, and a second of the server's frames: past the engine's start-up fade-in.
    EXPECT_TRUE(waitForLog(share.string(), "No bank yet", kGenerousMs)) << oruWorkDeadline().late("the start's bank line");
    ASSERT_TRUE(loop->waitFrames(48000)) << oruWorkDeadline().late("the JACK server to run 48000 frames past the fade-in");

    const std::string log = readSessionLog(share.string());
    EXPECT_NE(log.find("Installation directory " + share.string() + " (from the resources next to the program)"),
              std::string::npos) << log.substr(0, 2000);
    EXPECT_NE(log.find("No bank yet: the factory bank " + share.string() + "/factory/factory.bank is bank 0"), std::string::npos)
        << log.substr(0, 4000);
    EXPECT_TRUE(readBytes((share / "banks" / "0.bank").string()) == readBytes(OSTRANA_FACTORY_BANK))
        << "bank 0 of the state folder is not the factory bank";

    // It plays: a signal in gives a sound out, and not the dry signal an empty chain passes.
    const std::vector<float> input = noise(24000);
    ASSERT_TRUE(loop->playAndRecord(input, kGenerousMs));
    double energy = 0.0;
    for (float v : loop->recorded(0)) energy += double(v) * v;
    const double rms = std::sqrt(energy / double(loop->recorded(0).size()));
    EXPECT_GT(rms, 0.01) << "the first program is silent";
    const Measurement m = measure(input, *loop);
    EXPECT_GT(m.badBlocks, 100) << "the output is the input: no program plays (gain " << m.gain[0] << ")";

    XSession x;
    ASSERT_TRUE(x.ok()) << "could not connect to the X server";
    EXPECT_EQ(quitWithAltX(x, *host), 0);
    host.reset();
    // The bank the first start made stays the user's from now on: the program changed nothing else.
    std::vector<std::string> banks;
    for (const fs::directory_entry& entry : fs::directory_iterator(share / "banks")) banks.push_back(entry.path().filename().string());
    EXPECT_EQ(banks, std::vector<std::string>{"0.bank"});
}

TEST(OstranaHost, StartsShowsItsWindowsAndKeepsItsStateAcrossRuns)
{
    REQUIRE_DISPLAY();
    HostDataRoot root("log=true\n");
    XSession x;
    ASSERT_TRUE(x.ok()) << "could not connect to the X server";
    std::vector<uint8_t> firstPreset;
    {
        ChildProcess host({kHost}, hostEnvironment(root, ""), root.file("output1.txt"));
        const Window splash = x.waitWindow(host.pid(), "Splash", kGenerousMs);
        ASSERT_NE(splash, None);
        const auto splashSeen = std::chrono::steady_clock::now();
        // The window maps before its first paint: about 1 s after start the picture is there.
        WindowGrab splashGrab;
        int r = 0, g = 0, b = 0;
        for (int waited = 0; waited < kGenerousMs && r + g + b == 0; waited += 100) {
            sleepMs(100);
            ASSERT_TRUE(x.grab(splash, splashGrab));
            ASSERT_EQ(splashGrab.width, 500);
            ASSERT_EQ(splashGrab.height, 330);
            splashGrab.pixel(10, 150, r, g, b);  // the picture's field colour, left of the text
        }
        splashGrab.savePpm(kArtefacts + "/splash.ppm");
        EXPECT_NEAR(r, 30, 8);
        EXPECT_NEAR(g, 60, 8);
        EXPECT_NEAR(b, 90, 8);

        // The main window, shown with the editor's size once the editor has told its height.
        const Window main = waitMainWindow(x, host.pid(), kGenerousMs);
        ASSERT_NE(main, None) << oruWorkDeadline().late("the main window");
        EXPECT_TRUE(waitForLog(root.path, "Using module height of", kGenerousMs))
            << oruWorkDeadline().late("the editor's height in the log");
        WindowGrab mainGrab;
        ASSERT_TRUE(x.grab(main, mainGrab));
        mainGrab.savePpm(kArtefacts + "/main_window.ppm");
        const std::string log = readSessionLog(root.path);
        std::smatch rows;
        ASSERT_TRUE(std::regex_search(log, rows, std::regex("Using module height of (\\d+) modules")));
        const int editorHeight = 64 * std::stoi(rows[1]);
        // The client area is the editor's size: 750 pixels plus a vertical scroll bar wide, 64 pixels
        // a module row high; the X window adds the menu bar above it.
        EXPECT_GT(mainGrab.width, 750);
        EXPECT_LE(mainGrab.width, 750 + 40);
        EXPECT_GT(mainGrab.height, editorHeight);
        EXPECT_LE(mainGrab.height, editorHeight + 60);
        EXPECT_EQ(x.title(main).rfind("Tavrel Electronics", 0), 0u) << x.title(main);

        // The splash closes itself after 6 s (checked against the time its window appeared).
        int splashGoneAfterMs = -1;
        for (int waited = 0; waited < 15000; waited += 100) {
            if (x.windowsOf(host.pid(), "Splash").empty()) {
                splashGoneAfterMs = int(std::chrono::duration_cast<std::chrono::milliseconds>(
                                            std::chrono::steady_clock::now() - splashSeen)
                                            .count());
                break;
            }
            sleepMs(100);
        }
        EXPECT_GT(splashGoneAfterMs, 5000);
        EXPECT_LT(splashGoneAfterMs, 9000);

        // A first run asks for the audio devices; closed by its close box, the choices are kept.
        const Window dialog = x.waitWindow(host.pid(), "Audio devices", kGenerousMs);
        ASSERT_NE(dialog, None);
        WindowGrab dialogGrab;
        ASSERT_TRUE(x.grab(dialog, dialogGrab));
        dialogGrab.savePpm(kArtefacts + "/audio_devices_first_run.ppm");
        EXPECT_GE(dialogGrab.width, 250);
        EXPECT_TRUE(x.closeWindow(dialog));
        for (int waited = 0; waited < kGenerousMs && !x.windowsOf(host.pid(), "Audio devices").empty(); waited += 100)
            sleepMs(100);
        EXPECT_TRUE(x.windowsOf(host.pid(), "Audio devices").empty());

        EXPECT_EQ(quitWithAltX(x, host), 0);
        const std::string finalLog = readSessionLog(root.path);
        EXPECT_NE(finalLog.find("Reached 32 bit denormal after 36 iteration."), std::string::npos);
        // The GUI thread flushes denormals to zero: the float that would be the first denormal is 0.
        EXPECT_NE(finalLog.find("Reached zero after 36 iterations."), std::string::npos);
        EXPECT_NE(finalLog.find("Reached 64 bit denormal after 293 iteration."), std::string::npos);
        EXPECT_NE(finalLog.find("MD5 does not match"), std::string::npos);
        EXPECT_NE(finalLog.find("No devices selected!"), std::string::npos);
        EXPECT_TRUE(fileExists(root.file("preferences.dat")));
        firstPreset = readBytes(root.file("live_preset.dat"));
        EXPECT_FALSE(firstPreset.empty());
    }
    {
        // The next start hands the chunk back to the engine, which leaves it as it was; the same
        // audio configuration opens no dialog.
        ChildProcess host({kHost}, hostEnvironment(root, ""), root.file("output2.txt"));
        EXPECT_EQ(quitWithAltX(x, host), 0);
        const std::string log = readSessionLog(root.path);
        EXPECT_EQ(log.find("MD5 does not match"), std::string::npos);
        EXPECT_NE(log.find("did not originate from our internal bank"), std::string::npos);
        EXPECT_EQ(readBytes(root.file("live_preset.dat")), firstPreset);
    }
}

TEST(OstranaHost, FindsTheSkinNextToItsProgramWithoutSetUp)
{
    // A build tree or an unpacked folder runs without set-up: no variable, no setting file, the
    // program two levels under the folder that holds skins/. Copied, not linked, so that the
    // program's own path (which is resolved) is the one in the temporary folder.
    REQUIRE_DISPLAY();
    HostDataRoot root("log=true\n");
    std::filesystem::create_directories(root.path + "/bin/x86_64");
    const std::string program = root.path + "/bin/x86_64/OstranaHost";
    std::filesystem::copy_file(kHost, program);
    auto env = hostEnvironment(root, "");
    env["OSTRANA_INSTALL_DIR"] = "";
    env["XDG_CONFIG_HOME"] = root.path + "/config";
    env["HOME"] = root.path + "/home";
    XSession x;
    ASSERT_TRUE(x.ok()) << "could not connect to the X server";
    ChildProcess host({program}, env, root.file("output.txt"));
    // A first run asks for the audio devices: closed by its close box.
    const Window dialog = x.waitWindow(host.pid(), "Audio devices", kGenerousMs);
    ASSERT_NE(dialog, None);
    EXPECT_TRUE(x.closeWindow(dialog));
    for (int waited = 0; waited < kGenerousMs && !x.windowsOf(host.pid(), "Audio devices").empty(); waited += 100)
        sleepMs(100);
    EXPECT_EQ(quitWithAltX(x, host), 0);
    const std::string log = readSessionLog(root.path);
    EXPECT_NE(log.find("Installation directory " + root.path + " (from the resources next to the program); skins from " + root.path + "/skins"),
              std::string::npos)
        << log.substr(0, 2000);
    EXPECT_TRUE(fileExists(root.file("preferences.dat")));
}

}  // namespace
