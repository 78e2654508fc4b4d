#pragma once
// Running the real OstranaHost from a test: a child process with its own data root, the X11
// look-ups and key presses a person would make, and a JACK server of the test's own.
#include <sys/types.h>

#include <csignal>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <X11/Xlib.h>

// A child process; killed (SIGKILL) when the object goes and it still runs. It also gets
// `deathSignal` when the test process ends without ending it (killed at its timeout, say), so
// no server or program of a failed test stays behind.
class ChildProcess {
public:
    ChildProcess(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
                 const std::string& outputFile, int deathSignal = SIGKILL);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t pid() const { return m_pid; }
    bool running();
    // The exit code, -1 on timeout (still running), 128 + signal when killed by one.
    int waitExit(int timeoutMs);
    void terminate();  // SIGTERM, then waits up to 5 s, then SIGKILL

private:
    pid_t m_pid = -1;
    int m_status = -1;
    bool m_reaped = false;
};

// A name for a JACK client of this test process: `role` and the process's ID. The JACK library
// binds a client's notification socket at a path made of the client's name alone, the same for
// every server on the machine: two processes opening clients of one name at the same moment,
// each on a server of its own (two tests, two test runs), unbind each other's socket, and one
// open fails ("Cannot open <name> client").
std::string jackClientName(const char* role);

// A JACK server on the dummy driver under a unique name, ended by its PID; SIGTERM also reaches
// it when the test process dies first.
class DummyJackServer {
public:
    explicit DummyJackServer(const std::string& name, int rateHz = 48000, int periodFrames = 256);
    // SIGTERM to its PID: a killed server would keep its slot in JACK's registry of servers.
    ~DummyJackServer();
    const std::string& name() const { return m_name; }
    // True once a client can connect (waits up to `timeoutMs`).
    bool waitReady(int timeoutMs);
    // What jackd printed (why it did not start: e.g. "Too many servers already active" when
    // servers killed earlier still hold JACK's registry slots).
    std::string output() const;

private:
    std::string m_name;
    std::string m_outputFile;
    ChildProcess m_process;
};

struct WindowGrab {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgb;  // 3 bytes a pixel, rows top-down
    void pixel(int x, int y, int& r, int& g, int& b) const;
    bool savePpm(const std::string& path) const;
};

// The X11 side: windows of one process, grabs and key presses.
class XSession {
public:
    XSession();
    ~XSession();
    bool ok() const { return m_display != nullptr; }

    // The mapped top-level windows of `pid` whose title contains `title` (empty: any).
    std::vector<Window> windowsOf(pid_t pid, const std::string& title);
    // Waits up to `timeoutMs` for one such window.
    Window waitWindow(pid_t pid, const std::string& title, int timeoutMs);
    std::string title(Window window);
    bool size(Window window, int& width, int& height);
    bool grab(Window window, WindowGrab& out);
    // Asks the window to close, as its close box does (WM_DELETE_WINDOW).
    bool closeWindow(Window window);
    // Focuses the window and presses Alt + the key (XTest).
    bool pressAlt(Window window, const char* keyName);

private:
    Display* m_display = nullptr;
};

// A fresh data root for the program: skins linked from the repository, options.ini written.
struct HostDataRoot {
    explicit HostDataRoot(const std::string& options);
    ~HostDataRoot();
    std::string path;
    std::string file(const std::string& name) const { return path + "/" + name; }
};

std::vector<uint8_t> readBytes(const std::string& path);
bool fileExists(const std::string& path);
// The session log's rows as plain text (tags removed).
std::string readSessionLog(const std::string& dataRoot);
void sleepMs(int ms);
