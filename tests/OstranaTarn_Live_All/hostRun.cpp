/*
 * Starts child processes, a dummy JACK server among them, and works their X11 windows from
 * outside. The process id ties the two together: a window is found by the id it publishes, then
 * measured, captured as RGB, closed or sent keys. Waits poll and sleep up to a limit, so a program
 * that hangs or shows no window ends in a failed result. A temporary data root supplies skins,
 * resources and options, and goes away with its object.
 */
#include "hostRun.h"

#include "oruXOpenDisplay.h"

#include <chrono>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <jack/jack.h>

void sleepMs(int ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// The process id keeps test programs that run side by side apart: role "probe" in process 4321
// gives "probe_4321". The same role asked for twice in one process gives the same name.
std::string jackClientName(const char* role)
{
    return std::string(role) + "_" + std::to_string(::getpid());
}

// The parent's id is read before the fork so that the child has something to compare with. A
// program that cannot be executed shows up as exit code 127, as in a shell, and a failed fork
// leaves m_pid at -1, which running() reports as not running.
ChildProcess::ChildProcess(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
                           const std::string& outputFile, int deathSignal)
{
    const pid_t parent = ::getpid();
    m_pid = ::fork();
    if (m_pid == 0) {
        // Bound to the thread that forks, which is the test's own: a test killed at its timeout
        // (CTest's SIGKILL) takes its child with it. A parent gone before the call is seen here.
        ::prctl(PR_SET_PDEATHSIG, deathSignal);
        if (::getppid() != parent) ::_exit(127);
        // Added to the inherited environment; the 1 lets an entry replace a variable already set.
        for (const auto& [key, value] : env) ::setenv(key.c_str(), value.c_str(), 1);
        // Both output streams share this one descriptor's file offset, so their text interleaves
        // instead of overwriting. An empty name discards the output.
        const int fd = ::open(outputFile.empty() ? "/dev/null" : outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd >= 0) {
            ::dup2(fd, 1);
            ::dup2(fd, 2);
        }
        // execvp wants a null-terminated array of mutable pointers. They borrow the strings in
        // argv, which live until the new program replaces this image.
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        ::execvp(args[0], args.data());
        ::_exit(127);
    }
}

ChildProcess::~ChildProcess()
{
    if (m_pid > 0 && running()) {
        ::kill(m_pid, SIGKILL);
        // Collects the killed child, which would otherwise remain as a zombie.
        waitExit(5000);
    }
}

// Also does the reaping. The system hands out an exit status once, so it is stored here, and
// m_reaped stops later calls from waiting on an id that may by then belong to another process.
bool ChildProcess::running()
{
    if (m_pid <= 0 || m_reaped) return false;
    int status = 0;
    if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
        m_reaped = true;
        m_status = status;
        return false;
    }
    return true;
}

// Gives the exit code, or 128 plus the signal number: a child killed by SIGKILL (9) gives 137. -1
// stands for a timeout as well as for a child that never started. Only the 20 ms sleeps count
// towards the limit.
int ChildProcess::waitExit(int timeoutMs)
{
    for (int waited = 0; running(); waited += 20) {
        if (waited >= timeoutMs) return -1;
        sleepMs(20);
    }
    if (m_pid <= 0) return -1;
    if (WIFEXITED(m_status)) return WEXITSTATUS(m_status);
    if (WIFSIGNALED(m_status)) return 128 + WTERMSIG(m_status);
    return -1;
}

void ChildProcess::terminate()
{
    if (!running()) return;
    ::kill(m_pid, SIGTERM);
    // -1 alone does not prove the child is alive, so running() is asked again before the harder
    // signal.
    if (waitExit(10000) == -1 && running()) {
        ::kill(m_pid, SIGKILL);
        waitExit(5000);
    }
}

// m_process reads m_outputFile, so the class must declare the file name first: members are
// initialised in the order of declaration.
DummyJackServer::DummyJackServer(const std::string& name, int rateHz, int periodFrames)
    : m_name(name),
      m_outputFile("/tmp/" + name + ".log"),
      m_process({"jackd", "-n", name, "--no-realtime", "-d", "dummy", "-r", std::to_string(rateHz), "-p",
                 std::to_string(periodFrames)},
                {}, m_outputFile, SIGTERM)
{
}

std::string DummyJackServer::output() const
{
    std::ifstream in(m_outputFile);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

DummyJackServer::~DummyJackServer()
{
    // Asks with SIGTERM first; left to its own destructor, m_process would be killed outright. The
    // log goes only after its writer has stopped.
    m_process.terminate();
    std::remove(m_outputFile.c_str());
}

// A live process may not accept clients yet, so readiness means that a client could be opened.
// JackNoStartServer keeps the library from launching a server of its own, and JackServerName makes
// it read the name passed last. A server that exits early ends the wait at once.
bool DummyJackServer::waitReady(int timeoutMs)
{
    for (int waited = 0; waited < timeoutMs; waited += 100) {
        if (!m_process.running()) return false;
        jack_status_t status;
        jack_client_t* probe =
            jack_client_open(jackClientName("ostrana_probe").c_str(), jack_options_t(JackNoStartServer | JackServerName),
                             &status, m_name.c_str());
        if (probe) {
            jack_client_close(probe);
            return true;
        }
        sleepMs(100);
    }
    return false;
}

void WindowGrab::pixel(int x, int y, int& r, int& g, int& b) const
{
    // Rows follow each other without padding, three bytes a pixel: at width 100, x 2, y 1 starts
    // at byte 306. The caller keeps x and y inside the picture.
    const size_t i = (size_t(y) * size_t(width) + size_t(x)) * 3;
    r = rgb[i];
    g = rgb[i + 1];
    b = rgb[i + 2];
}

bool WindowGrab::savePpm(const std::string& path) const
{
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream out(path, std::ios::binary);
    out << "P6\n" << width << " " << height << "\n255\n";
    out.write(reinterpret_cast<const char*>(rgb.data()), std::streamsize(rgb.size()));
    return bool(out);
}

namespace {

// Windows come and go while a test walks them: a request on a vanished one is no failure.
int ignoreXErrors(Display*, XErrorEvent*)
{
    return 0;
}

}  // namespace

XSession::XSession()
{
    m_display = oruXOpenDisplay();
    // The handler holds for the whole process, not just this display. Xlib's default one would
    // exit the test on the first error; with this one, failures show in the return values.
    XSetErrorHandler(&ignoreXErrors);
}

XSession::~XSession()
{
    if (m_display) XCloseDisplay(m_display);
}

namespace {

// Passing True looks the atom up without creating it, so None means that no client has used the
// name. Xlib delivers 32-bit properties as an array of unsigned long, even where that is 64 bits
// wide, hence the cast.
bool windowPid(Display* display, Window window, pid_t& pid)
{
    const Atom atom = XInternAtom(display, "_NET_WM_PID", True);
    if (atom == None) return false;
    Atom type;
    int format;
    unsigned long items, after;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, window, atom, 0, 1, False, XA_CARDINAL, &type, &format, &items, &after, &data) !=
            Success ||
        !data)
        return false;
    const bool found = items == 1;
    if (found) pid = pid_t(*reinterpret_cast<unsigned long*>(data));
    XFree(data);
    return found;
}

// Walks the whole tree, parent before children, because a window manager may put a program's
// window inside a frame of its own.
void collect(Display* display, Window window, std::vector<Window>& out)
{
    out.push_back(window);
    Window root, parent, *children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display, window, &root, &parent, &children, &count)) return;
    for (unsigned int i = 0; i < count; ++i) collect(display, children[i], out);
    if (children) XFree(children);
}

}  // namespace

std::string XSession::title(Window window)
{
    const Atom netName = XInternAtom(m_display, "_NET_WM_NAME", False);
    const Atom utf8 = XInternAtom(m_display, "UTF8_STRING", False);
    Atom type;
    int format;
    unsigned long items, after;
    unsigned char* data = nullptr;
    std::string text;
    // The length counts 32-bit units, so up to 4096 bytes of title are read. XFetchName below
    // serves windows that set only the older property.
    if (XGetWindowProperty(m_display, window, netName, 0, 1024, False, utf8, &type, &format, &items, &after, &data) ==
            Success &&
        data) {
        text.assign(reinterpret_cast<char*>(data), items);
        XFree(data);
        return text;
    }
    char* name = nullptr;
    if (XFetchName(m_display, window, &name) && name) {
        text = name;
        XFree(name);
    }
    return text;
}

std::vector<Window> XSession::windowsOf(pid_t pid, const std::string& wanted)
{
    std::vector<Window> all, found;
    collect(m_display, DefaultRootWindow(m_display), all);
    for (Window w : all) {
        pid_t owner = 0;
        if (!windowPid(m_display, w, owner) || owner != pid) continue;
        XWindowAttributes attributes;
        // IsViewable asks that the ancestors be mapped too, so a window inside a hidden one is
        // skipped.
        if (!XGetWindowAttributes(m_display, w, &attributes) || attributes.map_state != IsViewable) continue;
        if (!wanted.empty() && title(w).find(wanted) == std::string::npos) continue;
        found.push_back(w);
    }
    return found;
}

// Looks every 50 ms, 20 times for a limit of 1000, and gives None when nothing turned up. An empty
// title accepts any visible window of the process.
Window XSession::waitWindow(pid_t pid, const std::string& wanted, int timeoutMs)
{
    for (int waited = 0; waited < timeoutMs; waited += 50) {
        const std::vector<Window> windows = windowsOf(pid, wanted);
        if (!windows.empty()) return windows.front();
        sleepMs(50);
    }
    return None;
}

bool XSession::size(Window window, int& width, int& height)
{
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(m_display, window, &attributes)) return false;
    width = attributes.width;
    height = attributes.height;
    return true;
}

bool XSession::grab(Window window, WindowGrab& out)
{
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(m_display, window, &attributes)) return false;
    // The server refuses this for a window that is not viewable or reaches beyond the screen; the
    // result is then null.
    XImage* image = XGetImage(m_display, window, 0, 0, unsigned(attributes.width), unsigned(attributes.height),
                              AllPlanes, ZPixmap);
    if (!image) return false;
    out.width = attributes.width;
    out.height = attributes.height;
    out.rgb.resize(size_t(out.width) * size_t(out.height) * 3);
    for (int y = 0; y < out.height; ++y)
        for (int x = 0; x < out.width; ++x) {
            const unsigned long p = XGetPixel(image, x, y);
            const size_t i = (size_t(y) * size_t(out.width) + size_t(x)) * 3;
            // The shifts fit pixels laid out as 0xRRGGBB: 0x336699 gives 51, 102, 153.
            out.rgb[i] = uint8_t((p & image->red_mask) >> 16);
            out.rgb[i + 1] = uint8_t((p & image->green_mask) >> 8);
            out.rgb[i + 2] = uint8_t(p & image->blue_mask);
        }
    XDestroyImage(image);
    return true;
}

// Sends the message a window manager sends for its close button, so the program runs its own
// closing code and may still ask or refuse. True means sent, not closed.
bool XSession::closeWindow(Window window)
{
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(m_display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = long(XInternAtom(m_display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    const bool sent = XSendEvent(m_display, window, False, NoEventMask, &event) != 0;
    XSync(m_display, False);
    return sent;
}

bool XSession::pressAlt(Window window, const char* keyName)
{
    // XTest keys go to whichever window has the focus, so it is moved first, and the pause gives
    // the desktop time to settle. Alt goes down first and up last, so the key arrives as a
    // combination.
    XRaiseWindow(m_display, window);
    XSetInputFocus(m_display, window, RevertToParent, CurrentTime);
    XSync(m_display, False);
    sleepMs(200);
    const KeyCode alt = XKeysymToKeycode(m_display, XK_Alt_L);
    const KeyCode key = XKeysymToKeycode(m_display, XStringToKeysym(keyName));
    if (!alt || !key) return false;
    XTestFakeKeyEvent(m_display, alt, True, 0);
    XTestFakeKeyEvent(m_display, key, True, 20);
    XTestFakeKeyEvent(m_display, key, False, 20);
    XTestFakeKeyEvent(m_display, alt, False, 20);
    XSync(m_display, False);
    return true;
}

HostDataRoot::HostDataRoot(const std::string& options)
{
    std::string pattern = "/tmp/ostranaHostXXXXXX";
    if (mkdtemp(pattern.data())) path = pattern;
    std::filesystem::create_directory_symlink(OSTRANA_SKIN_DIR, path + "/skins");
    // The editor's controls take their pictures from resources/ beside skins/, as installed.
    const std::filesystem::path resources = std::filesystem::path(OSTRANA_SKIN_DIR).parent_path() / "resources";
    std::filesystem::create_directory_symlink(resources, path + "/resources");
    std::ofstream(path + "/options.ini") << options;
}

HostDataRoot::~HostDataRoot()
{
    // Removes the links themselves and leaves the skins and resources they point to.
    if (!path.empty()) std::filesystem::remove_all(path);
}

// A missing file gives an empty vector, just as an empty file does.
std::vector<uint8_t> readBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool fileExists(const std::string& path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

std::string readSessionLog(const std::string& dataRoot)
{
    std::ifstream in(dataRoot + "/Session.htm");
    const std::string html((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Each tag becomes a space, so words in neighbouring elements do not run together: "<b>A</b>B"
    // becomes " A B". Entities stay as written.
    return std::regex_replace(html, std::regex("<[^>]*>"), " ");
}
